// The key reader and the key table. The table is indexed by the scan code that a standard PC
// keyboard sends; extended keys arrive with a character byte of 0x00 (or 0xE0 for the enhanced
// keyboard's separate cursor and editing keys) and are looked up here.
#include "keys/key_reader.h"

#include "platform/keyboard.h"

const uint8_t key_table[KEY_TABLE_SIZE] = {
    0,              // 0x00
    0,              // 0x01 Alt+Esc
    0,              // 0x02
    0,              // 0x03 Ctrl+2 (character 0)
    0,              // 0x04
    0,              // 0x05
    0,              // 0x06
    0,              // 0x07
    0,              // 0x08
    0,              // 0x09
    0,              // 0x0A
    0,              // 0x0B
    0,              // 0x0C
    0,              // 0x0D
    0,              // 0x0E Alt+Backspace
    KEY_SHIFT_TAB,  // 0x0F Shift+Tab
    KEY_ALT_Q,      // 0x10 Alt+Q
    KEY_ALT_W,      // 0x11 Alt+W
    KEY_ALT_E,      // 0x12 Alt+E
    KEY_ALT_R,      // 0x13 Alt+R
    KEY_ALT_T,      // 0x14 Alt+T
    KEY_ALT_Y,      // 0x15 Alt+Y
    KEY_ALT_U,      // 0x16 Alt+U
    KEY_ALT_I,      // 0x17 Alt+I
    KEY_ALT_O,      // 0x18 Alt+O
    KEY_ALT_P,      // 0x19 Alt+P
    0,              // 0x1A Alt+[
    0,              // 0x1B Alt+]
    0,              // 0x1C Alt+Enter
    0,              // 0x1D
    KEY_ALT_A,      // 0x1E Alt+A
    KEY_ALT_S,      // 0x1F Alt+S
    KEY_ALT_D,      // 0x20 Alt+D
    KEY_ALT_F,      // 0x21 Alt+F
    KEY_ALT_G,      // 0x22 Alt+G
    KEY_ALT_H,      // 0x23 Alt+H
    KEY_ALT_J,      // 0x24 Alt+J
    KEY_ALT_K,      // 0x25 Alt+K
    KEY_ALT_L,      // 0x26 Alt+L
    0,              // 0x27 Alt+;
    0,              // 0x28 Alt+'
    0,              // 0x29 Alt+`
    0,              // 0x2A
    0,              // 0x2B Alt+backslash
    KEY_ALT_Z,      // 0x2C Alt+Z
    KEY_ALT_X,      // 0x2D Alt+X
    KEY_ALT_C,      // 0x2E Alt+C
    KEY_ALT_V,      // 0x2F Alt+V
    KEY_ALT_B,      // 0x30 Alt+B
    KEY_ALT_N,      // 0x31 Alt+N
    KEY_ALT_M,      // 0x32 Alt+M
    0,              // 0x33 Alt+,
    0,              // 0x34 Alt+.
    0,              // 0x35 Alt+/
    0,              // 0x36
    0,              // 0x37 Alt+keypad *
    0,              // 0x38
    0,              // 0x39
    0,              // 0x3A
    KEY_F1,         // 0x3B F1
    KEY_F2,         // 0x3C F2
    KEY_F3,         // 0x3D F3
    KEY_F4,         // 0x3E F4
    KEY_F5,         // 0x3F F5
    KEY_F6,         // 0x40 F6
    KEY_F7,         // 0x41 F7
    KEY_F8,         // 0x42 F8
    KEY_F9,         // 0x43 F9
    KEY_F10,        // 0x44 F10
    0,              // 0x45
    0,              // 0x46
    KEY_HOME,       // 0x47 Home
    KEY_UP,         // 0x48 Up
    KEY_PGUP,       // 0x49 PgUp
    0,              // 0x4A Alt+keypad -
    KEY_LEFT,       // 0x4B Left
    0,              // 0x4C keypad 5
    KEY_RIGHT,      // 0x4D Right
    0,              // 0x4E Alt+keypad +
    KEY_END,        // 0x4F End
    KEY_DOWN,       // 0x50 Down
    KEY_PGDN,       // 0x51 PgDn
    KEY_INS,        // 0x52 Ins
    KEY_DEL,        // 0x53 Del
    KEY_SHIFT_F1,   // 0x54 Shift+F1
    KEY_SHIFT_F2,   // 0x55 Shift+F2
    KEY_SHIFT_F3,   // 0x56 Shift+F3
    KEY_SHIFT_F4,   // 0x57 Shift+F4
    KEY_SHIFT_F5,   // 0x58 Shift+F5
    KEY_SHIFT_F6,   // 0x59 Shift+F6
    KEY_SHIFT_F7,   // 0x5A Shift+F7
    KEY_SHIFT_F8,   // 0x5B Shift+F8
    KEY_SHIFT_F9,   // 0x5C Shift+F9
    KEY_SHIFT_F10,  // 0x5D Shift+F10
    KEY_CTRL_F1,    // 0x5E Ctrl+F1
    KEY_CTRL_F2,    // 0x5F Ctrl+F2
    KEY_CTRL_F3,    // 0x60 Ctrl+F3
    KEY_CTRL_F4,    // 0x61 Ctrl+F4
    KEY_CTRL_F5,    // 0x62 Ctrl+F5
    KEY_CTRL_F6,    // 0x63 Ctrl+F6
    KEY_CTRL_F7,    // 0x64 Ctrl+F7
    KEY_CTRL_F8,    // 0x65 Ctrl+F8
    KEY_CTRL_F9,    // 0x66 Ctrl+F9
    KEY_CTRL_F10,   // 0x67 Ctrl+F10
    KEY_ALT_F1,     // 0x68 Alt+F1
    KEY_ALT_F2,     // 0x69 Alt+F2
    KEY_ALT_F3,     // 0x6A Alt+F3
    KEY_ALT_F4,     // 0x6B Alt+F4
    KEY_ALT_F5,     // 0x6C Alt+F5
    KEY_ALT_F6,     // 0x6D Alt+F6
    KEY_ALT_F7,     // 0x6E Alt+F7
    KEY_ALT_F8,     // 0x6F Alt+F8
    KEY_ALT_F9,     // 0x70 Alt+F9
    KEY_ALT_F10,    // 0x71 Alt+F10
    KEY_CTRL_PRTSC, // 0x72 Ctrl+PrtSc
    KEY_CTRL_LEFT,  // 0x73 Ctrl+Left
    KEY_CTRL_RIGHT, // 0x74 Ctrl+Right
    KEY_CTRL_END,   // 0x75 Ctrl+End
    KEY_CTRL_PGDN,  // 0x76 Ctrl+PgDn
    KEY_CTRL_HOME,  // 0x77 Ctrl+Home
    KEY_ALT_1,      // 0x78 Alt+1
    KEY_ALT_2,      // 0x79 Alt+2
    KEY_ALT_3,      // 0x7A Alt+3
    KEY_ALT_4,      // 0x7B Alt+4
    KEY_ALT_5,      // 0x7C Alt+5
    KEY_ALT_6,      // 0x7D Alt+6
    KEY_ALT_7,      // 0x7E Alt+7
    KEY_ALT_8,      // 0x7F Alt+8
    KEY_ALT_9,      // 0x80 Alt+9
    KEY_ALT_0,      // 0x81 Alt+0
    KEY_ALT_MINUS,  // 0x82 Alt+minus
    KEY_ALT_EQUALS, // 0x83 Alt+equals
    KEY_CTRL_PGUP,  // 0x84 Ctrl+PgUp
    KEY_F11,        // 0x85 F11
    KEY_F12,        // 0x86 F12
    KEY_SHIFT_F11,  // 0x87 Shift+F11
    KEY_SHIFT_F12,  // 0x88 Shift+F12
    KEY_CTRL_F11,   // 0x89 Ctrl+F11
    KEY_CTRL_F12,   // 0x8A Ctrl+F12
    KEY_ALT_F11,    // 0x8B Alt+F11
    KEY_ALT_F12,    // 0x8C Alt+F12
};

namespace {
// Decided by the first read of the run and kept: 0x00 is the old read function, 0x10 the
// enhanced one that also reports the separate cursor keys and F11/F12.
uint8_t read_function = 0x00;
bool enhanced_checked = false;

constexpr uint8_t ENHANCED_KEYBOARD_BIT = 0x10;
} // namespace

KeyCode translate_key_word(uint16_t word) {
    if (word == 0) return 0; // the service's word for Ctrl+Break
    const uint8_t character = word & 0xFF;
    const uint8_t scan = word >> 8;
    if (character != 0x00 && character != 0xE0) return character;
    // Scan codes past the table come only from the enhanced function (Ctrl+Up, the Alt+cursor
    // keys, Alt+Tab, ...); they have no code, like any other unnamed key.
    if (scan >= KEY_TABLE_SIZE) return 0;
    return key_table[scan];
}

KeyCode read_key() {
    if (!enhanced_checked) {
        enhanced_checked = true;
        if (bios_data_byte(0x0040, 0x0096) & ENHANCED_KEYBOARD_BIT) read_function = 0x10;
    }
    const KeyCode key = translate_key_word(bios_read_key(read_function));
    dos_check_input_status();
    return key;
}
