// A fake keyboard for tests: a script of key words stands in for the terminal.
#pragma once

#include <cstddef>
#include <cstdint>

// The next key reads take these words, in order, instead of the terminal. When the script runs
// out, the read ends the run (exit_program, status 1) rather than wait for a terminal.
void keyboard_script(const uint16_t* words, size_t count);
// Back to the terminal, with no break pending.
void keyboard_script_clear();
