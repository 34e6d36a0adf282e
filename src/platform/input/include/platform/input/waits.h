// The console's waits: for a key, and the pause. Both flush standard output first, since they are
// the only moments when the user sees what was written.
#pragma once

void wait_key();
void delay_ms(int ms);
