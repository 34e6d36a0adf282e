// The old machine's keyboard services, emulated over the terminal: the BIOS read-key service
// (scan code in the high byte, character in the low byte), the BIOS data byte that tells an
// enhanced keyboard, and the operating system's input-status call that lets it act on a break.
#pragma once

#include <cstddef>
#include <cstdint>

uint16_t bios_read_key(uint8_t function); // functions 0x00 and 0x10; blocks for one key
uint8_t bios_data_byte(uint16_t segment, uint16_t offset); // 0x0040:0x0096 has bit 4 set
void dos_check_input_status();

// Tests: the next key reads take these words, in order, instead of the terminal. When a script
// is set and runs out, the read ends the run (exit_program) rather than wait for a terminal.
void keyboard_script(const uint16_t* words, size_t count);
void keyboard_script_clear();
