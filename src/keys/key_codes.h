// KeyCode values: a character key's own code, 128 and above for extended keys, 0 for none.
#pragma once

#include <cstdint>

using KeyCode = uint16_t; // 0..255, upper byte 0

enum : KeyCode {
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESC = 27,
    KEY_F1 = 128, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10,
    KEY_HOME = 138, KEY_LEFT = 139, KEY_END = 140, KEY_UP = 141, KEY_DOWN = 142,
    KEY_SHIFT_TAB = 143,
    KEY_SHIFT_F1 = 144, // .. KEY_SHIFT_F10 = 153
    KEY_PGUP = 154, KEY_RIGHT = 155, KEY_PGDN = 156, KEY_INS = 157, KEY_DEL = 158,
    KEY_CTRL_F1 = 160, // .. KEY_CTRL_F10 = 169
    KEY_CTRL_HOME = 170, KEY_CTRL_LEFT = 171, KEY_CTRL_END = 172,
    KEY_CTRL_PRTSC = 174,
    KEY_ALT_0 = 176, KEY_ALT_1 = 177, // .. KEY_ALT_9 = 185
    KEY_CTRL_PGUP = 186, KEY_CTRL_RIGHT = 187, KEY_CTRL_PGDN = 188,
    KEY_ALT_MINUS = 189, KEY_ALT_EQUALS = 190,
    KEY_ALT_F1 = 224, // .. KEY_ALT_F10 = 233
    KEY_F11 = 240, KEY_F12, KEY_SHIFT_F11, KEY_SHIFT_F12, KEY_CTRL_F11, KEY_CTRL_F12,
    KEY_ALT_F11, KEY_ALT_F12,
};
// Alt+letter is 0x80 + the upper-case letter (KEY_ALT_A = 193 .. KEY_ALT_Z = 218).
