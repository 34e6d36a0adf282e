// A fake display for the console: the model itself stands as the display, always present and
// always showing, so that windows open and console text stays off standard error in tests that
// have no terminal.
#pragma once

void use_model_display();
// Back to the terminal driver as the display, as in the program.
void use_terminal_display();
