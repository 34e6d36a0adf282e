// KeyCode values: a character key's own code, 128 and above for extended keys, 0 for none.
// The extended codes follow a scheme: rows of ten for F1..F10 plain, Shift, Ctrl and Alt; the
// cursor block around 138..158 with Ctrl adding 32; Alt with a letter or digit is 0x80 plus it.
#pragma once

#include <cstdint>

using KeyCode = uint16_t; // 0..255, upper byte 0

// clang-format off
enum : KeyCode {
    KEY_NONE = 0,
    KEY_BACKSPACE = 8,
    KEY_TAB = 9,
    KEY_ENTER = 13,
    KEY_ESC = 27,
    KEY_F1 = 128, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10,
    KEY_HOME = 138, KEY_LEFT = 139, KEY_END = 140, KEY_UP = 141, KEY_DOWN = 142,
    KEY_SHIFT_TAB = 143,
    KEY_SHIFT_F1 = 144, KEY_SHIFT_F2, KEY_SHIFT_F3, KEY_SHIFT_F4, KEY_SHIFT_F5, KEY_SHIFT_F6,
    KEY_SHIFT_F7, KEY_SHIFT_F8, KEY_SHIFT_F9, KEY_SHIFT_F10,
    KEY_PGUP = 154, KEY_RIGHT = 155, KEY_PGDN = 156, KEY_INS = 157, KEY_DEL = 158,
    KEY_CTRL_F1 = 160, KEY_CTRL_F2, KEY_CTRL_F3, KEY_CTRL_F4, KEY_CTRL_F5, KEY_CTRL_F6,
    KEY_CTRL_F7, KEY_CTRL_F8, KEY_CTRL_F9, KEY_CTRL_F10,
    KEY_CTRL_HOME = 170, KEY_CTRL_LEFT = 171, KEY_CTRL_END = 172,
    KEY_CTRL_PRTSC = 174,
    KEY_ALT_0 = 176, KEY_ALT_1, KEY_ALT_2, KEY_ALT_3, KEY_ALT_4, KEY_ALT_5, KEY_ALT_6,
    KEY_ALT_7, KEY_ALT_8, KEY_ALT_9,
    KEY_CTRL_PGUP = 186, KEY_CTRL_RIGHT = 187, KEY_CTRL_PGDN = 188,
    KEY_ALT_MINUS = 189, KEY_ALT_EQUALS = 190,
    // Alt+letter is 0x80 + the upper-case letter.
    KEY_ALT_A = 193, KEY_ALT_B, KEY_ALT_C, KEY_ALT_D, KEY_ALT_E, KEY_ALT_F, KEY_ALT_G,
    KEY_ALT_H, KEY_ALT_I, KEY_ALT_J, KEY_ALT_K, KEY_ALT_L, KEY_ALT_M, KEY_ALT_N, KEY_ALT_O,
    KEY_ALT_P, KEY_ALT_Q, KEY_ALT_R, KEY_ALT_S, KEY_ALT_T, KEY_ALT_U, KEY_ALT_V, KEY_ALT_W,
    KEY_ALT_X, KEY_ALT_Y, KEY_ALT_Z,
    KEY_ALT_F1 = 224, KEY_ALT_F2, KEY_ALT_F3, KEY_ALT_F4, KEY_ALT_F5, KEY_ALT_F6, KEY_ALT_F7,
    KEY_ALT_F8, KEY_ALT_F9, KEY_ALT_F10,
    KEY_F11 = 240, KEY_F12, KEY_SHIFT_F11, KEY_SHIFT_F12, KEY_CTRL_F11, KEY_CTRL_F12,
    KEY_ALT_F11, KEY_ALT_F12,
};
// clang-format on
