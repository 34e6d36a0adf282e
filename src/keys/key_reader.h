// The key reader: one key press from the BIOS keyboard service, translated into one KeyCode
// through the key table (extended keys by scan code, character keys by their character).
#pragma once

#include <cstdint>

#include "keys/key_codes.h"

constexpr int KEY_TABLE_SIZE = 141; // scan codes 0x00..0x8C

// KeyCode of each extended key by its scan code; 0 where the scan code has no code.
extern const uint8_t key_table[KEY_TABLE_SIZE];

// Blocks until a key is pressed. On its first call it picks the enhanced read function when the
// BIOS reports an enhanced keyboard; after each key it lets the system act on a pending break.
KeyCode read_key();

// The translation of one keyboard-service word (scan code high, character low) into a KeyCode.
KeyCode translate_key_word(uint16_t word);
