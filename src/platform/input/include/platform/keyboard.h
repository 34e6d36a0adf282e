// The input wing: keys from the terminal as the old machine's keyboard gave them. This file, its
// main header, holds the keyboard services: the BIOS read-key service (scan code in the high
// byte, character in the low byte), the BIOS data byte that tells an enhanced keyboard, and the
// operating system's input-status call that lets it act on a break. Beside it: the key decoder
// (input/key_decoder.h, pure), the key-wait hook through which the disk changer plugs in from
// above (input/key_wait.h), and the waits (input/waits.h). The wing uses the screen and io wings.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks for one key. Function 0x10 reports words as the enhanced keyboard gives them; 0x00 (and
// any other function) as the old BIOS did: 0xE0 character bytes become 0x00, the keypad's Enter
// and slash get the main keys' scan codes, and keys it never reported are skipped. Reads the
// controlling terminal; with no terminal, or when the terminal is closed, ends the run (status 1)
// with a one-line message on standard error.
//
// A terminal has no Ctrl+Break key: Ctrl+\ stands for it, and is read as the word 0 that the
// BIOS reports for Ctrl+Break, which leaves a break pending. While no window is open the terminal
// shows, after the prompt, the keys that act at the wait (Ctrl+F4 of the disk changer, and
// Ctrl+\); see keyboard_disk_wait for the new-disk prompt.
uint16_t bios_read_key(uint8_t function);
uint8_t bios_data_byte(uint16_t segment, uint16_t offset); // 0x0040:0x0096 has bit 4 set
// Acts on a pending break as the old system's default handling did: the run ends with the
// terminal restored, a line feed and status 130. Then delivers signals that are pending
// (blocked), so that their handling takes place here.
void dos_check_input_status();
// The operating system's key input without echo (the "Hit any key" waits): one key by the old
// read function, then the input-status call. Its own break check makes Ctrl+C a break there too.
void dos_wait_key();
// The new-disk prompt's key waits: while a drive is set (1 = A; 0 = none), a terminal that is not
// standard output shows on its note line that the program waits for a new disk in that drive,
// with the keys that act there.
void keyboard_disk_wait(int drive);
