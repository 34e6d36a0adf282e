// The terminal key decoder. Three tables drive it: the scan code of each ASCII byte on the US
// keyboard, the BIOS words of each cursor, editing and function key under Shift, Ctrl and Alt,
// and the escape sequences that xterm, tmux, rxvt and the Linux console send for those keys.
#include "platform/input/key_decoder.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>

#include "platform/io/cp437.h"

namespace {
constexpr uint8_t ESC = 0x1B;

// Scan code of each ASCII byte on the US keyboard; a control character is Ctrl with the key that
// makes it. The BIOS word is the scan code with the byte itself as the character.
// clang-format off
const uint8_t ascii_scan[128] = {
    // ^@    ^A    ^B    ^C    ^D    ^E    ^F    ^G
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    // ^H    Tab   ^J    ^K    ^L    Enter ^N    ^O
    0x23, 0x0F, 0x24, 0x25, 0x26, 0x1C, 0x31, 0x18,
    // ^P    ^Q    ^R    ^S    ^T    ^U    ^V    ^W
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    // ^X    ^Y    ^Z    Esc   ^\    ^]    ^^    ^_
    0x2D, 0x15, 0x2C, 0x01, 0x2B, 0x1B, 0x07, 0x0C,
    // ' '   !     "     #     $     %     &     '
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,
    // (     )     *     +     ,     -     .     /
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    // 0     1     2     3     4     5     6     7
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
    // 8     9     :     ;     <     =     >     ?
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    // @     A     B     C     D     E     F     G
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    // H     I     J     K     L     M     N     O
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // P     Q     R     S     T     U     V     W
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    // X     Y     Z     [     backslash ]  ^     _
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    // `     a     b     c     d     e     f     g
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,
    // h     i     j     k     l     m     n     o
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // p     q     r     s     t     u     v     w
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,
    // x     y     z     {     |     }     ~     DEL (Ctrl+Backspace)
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, 0x0E,
};
// clang-format on

// The keys that terminals send as escape sequences.
// clang-format off
enum Key : uint8_t {
    K_UP, K_DOWN, K_RIGHT, K_LEFT, K_HOME, K_END, K_PGUP, K_PGDN, K_INS, K_DEL, K_PAD_5,
    K_F1, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12,
    K_BACKTAB, K_PAD_ENTER, K_PAD_SLASH, K_PAD_STAR, K_PAD_MINUS, K_PAD_PLUS, K_PAD_DOT,
    K_PAD_0, K_PAD_1, K_PAD_2, K_PAD_3, K_PAD_4, K_PAD_6, K_PAD_7, K_PAD_8, K_PAD_9,
};
// clang-format on

// What an enhanced BIOS reports for each key, plain and with Shift, Ctrl or Alt. The separate
// cursor keys carry 0xE0; their Alt forms carry 0 and scan codes of their own.
struct KeyForms {
    uint16_t plain, shift, ctrl, alt;
};
const KeyForms key_forms[] = {
    {0x48E0, 0x48E0, 0x8DE0, 0x9800}, // K_UP
    {0x50E0, 0x50E0, 0x91E0, 0xA000}, // K_DOWN
    {0x4DE0, 0x4DE0, 0x74E0, 0x9D00}, // K_RIGHT
    {0x4BE0, 0x4BE0, 0x73E0, 0x9B00}, // K_LEFT
    {0x47E0, 0x47E0, 0x77E0, 0x9700}, // K_HOME
    {0x4FE0, 0x4FE0, 0x75E0, 0x9F00}, // K_END
    {0x49E0, 0x49E0, 0x84E0, 0x9900}, // K_PGUP
    {0x51E0, 0x51E0, 0x76E0, 0xA100}, // K_PGDN
    {0x52E0, 0x52E0, 0x92E0, 0xA200}, // K_INS
    {0x53E0, 0x53E0, 0x93E0, 0xA300}, // K_DEL
    {0x4C00, 0x4C00, 0x8F00, 0x4C00}, // K_PAD_5 (keypad 5 without Num Lock)
    {0x3B00, 0x5400, 0x5E00, 0x6800}, // K_F1
    {0x3C00, 0x5500, 0x5F00, 0x6900}, // K_F2
    {0x3D00, 0x5600, 0x6000, 0x6A00}, // K_F3
    {0x3E00, 0x5700, 0x6100, 0x6B00}, // K_F4
    {0x3F00, 0x5800, 0x6200, 0x6C00}, // K_F5
    {0x4000, 0x5900, 0x6300, 0x6D00}, // K_F6
    {0x4100, 0x5A00, 0x6400, 0x6E00}, // K_F7
    {0x4200, 0x5B00, 0x6500, 0x6F00}, // K_F8
    {0x4300, 0x5C00, 0x6600, 0x7000}, // K_F9
    {0x4400, 0x5D00, 0x6700, 0x7100}, // K_F10
    {0x8500, 0x8700, 0x8900, 0x8B00}, // K_F11
    {0x8600, 0x8800, 0x8A00, 0x8C00}, // K_F12
    {0x0F00, 0x0F00, 0x9400, 0xA500}, // K_BACKTAB (Shift+Tab)
    {0xE00D, 0xE00D, 0xE00A, 0xA600}, // K_PAD_ENTER
    {0xE02F, 0xE02F, 0x9500, 0xA400}, // K_PAD_SLASH
    {0x372A, 0x372A, 0x9600, 0x3700}, // K_PAD_STAR
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00}, // K_PAD_MINUS
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00}, // K_PAD_PLUS
    {0x532E, 0x532E, 0x9300, 0x532E}, // K_PAD_DOT (Num Lock on)
    {0x5230, 0x5230, 0x9200, 0x5230}, // K_PAD_0
    {0x4F31, 0x4F31, 0x7500, 0x4F31}, // K_PAD_1
    {0x5032, 0x5032, 0x9100, 0x5032}, // K_PAD_2
    {0x5133, 0x5133, 0x7600, 0x5133}, // K_PAD_3
    {0x4B34, 0x4B34, 0x7300, 0x4B34}, // K_PAD_4
    {0x4D36, 0x4D36, 0x7400, 0x4D36}, // K_PAD_6
    {0x4737, 0x4737, 0x7700, 0x4737}, // K_PAD_7
    {0x4838, 0x4838, 0x8D00, 0x4838}, // K_PAD_8
    {0x4939, 0x4939, 0x8400, 0x4939}, // K_PAD_9
};

// Modifier bits, as the xterm parameter carries them (its value minus 1); Meta counts as Alt.
constexpr uint8_t MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4, MOD_META = 8;

enum Intro : uint8_t {
    INTRO_CSI,   // ESC [
    INTRO_SS3,   // ESC O
    INTRO_LINUX, // ESC [ [ : the Linux console's F1..F5
};

// One escape sequence: introducer, final byte, the first parameter (1 where the sequence has
// none), the modifiers the sequence itself means, and the key.
struct SequenceRow {
    Intro intro;
    char final;
    uint8_t number;
    uint8_t mods;
    Key key;
};
// clang-format off
const SequenceRow sequences[] = {
    // Cursor keys: normal and application mode, xterm's CSI 1;m forms take the modifier.
    {INTRO_CSI, 'A', 1, 0, K_UP},         {INTRO_SS3, 'A', 1, 0, K_UP},
    {INTRO_CSI, 'B', 1, 0, K_DOWN},       {INTRO_SS3, 'B', 1, 0, K_DOWN},
    {INTRO_CSI, 'C', 1, 0, K_RIGHT},      {INTRO_SS3, 'C', 1, 0, K_RIGHT},
    {INTRO_CSI, 'D', 1, 0, K_LEFT},       {INTRO_SS3, 'D', 1, 0, K_LEFT},
    // Home and End in both encodings: letters (xterm) and numbers (VT220, tmux, the Linux
    // console; rxvt uses 7 and 8).
    {INTRO_CSI, 'H', 1, 0, K_HOME},       {INTRO_SS3, 'H', 1, 0, K_HOME},
    {INTRO_CSI, 'F', 1, 0, K_END},        {INTRO_SS3, 'F', 1, 0, K_END},
    {INTRO_CSI, '~', 1, 0, K_HOME},       {INTRO_CSI, '~', 7, 0, K_HOME},
    {INTRO_CSI, '~', 4, 0, K_END},        {INTRO_CSI, '~', 8, 0, K_END},
    {INTRO_CSI, '~', 2, 0, K_INS},        {INTRO_CSI, '~', 3, 0, K_DEL},
    {INTRO_CSI, '~', 5, 0, K_PGUP},       {INTRO_CSI, '~', 6, 0, K_PGDN},
    // Keypad 5 without Num Lock: xterm, and G on the Linux console.
    {INTRO_CSI, 'E', 1, 0, K_PAD_5},      {INTRO_SS3, 'E', 1, 0, K_PAD_5},
    {INTRO_CSI, 'G', 1, 0, K_PAD_5},
    // F1..F4: SS3 plain, CSI 1;m with a modifier, CSI 11~..14~ on rxvt and older xterm.
    {INTRO_SS3, 'P', 1, 0, K_F1},         {INTRO_CSI, 'P', 1, 0, K_F1},
    {INTRO_CSI, '~', 11, 0, K_F1},
    {INTRO_SS3, 'Q', 1, 0, K_F2},         {INTRO_CSI, 'Q', 1, 0, K_F2},
    {INTRO_CSI, '~', 12, 0, K_F2},
    {INTRO_SS3, 'R', 1, 0, K_F3},         {INTRO_CSI, 'R', 1, 0, K_F3},
    {INTRO_CSI, '~', 13, 0, K_F3},
    {INTRO_SS3, 'S', 1, 0, K_F4},         {INTRO_CSI, 'S', 1, 0, K_F4},
    {INTRO_CSI, '~', 14, 0, K_F4},
    {INTRO_CSI, '~', 15, 0, K_F5},        {INTRO_CSI, '~', 17, 0, K_F6},
    {INTRO_CSI, '~', 18, 0, K_F7},
    {INTRO_CSI, '~', 19, 0, K_F8},        {INTRO_CSI, '~', 20, 0, K_F9},
    {INTRO_CSI, '~', 21, 0, K_F10},
    {INTRO_CSI, '~', 23, 0, K_F11},       {INTRO_CSI, '~', 24, 0, K_F12},
    // The Linux console: F1..F5, and Shift+F3..F10 as numbers of their own (its Shift+F1 and
    // Shift+F2 are the same as F11 and F12).
    {INTRO_LINUX, 'A', 1, 0, K_F1},       {INTRO_LINUX, 'B', 1, 0, K_F2},
    {INTRO_LINUX, 'C', 1, 0, K_F3},
    {INTRO_LINUX, 'D', 1, 0, K_F4},       {INTRO_LINUX, 'E', 1, 0, K_F5},
    {INTRO_CSI, '~', 25, MOD_SHIFT, K_F3},{INTRO_CSI, '~', 26, MOD_SHIFT, K_F4},
    {INTRO_CSI, '~', 28, MOD_SHIFT, K_F5},{INTRO_CSI, '~', 29, MOD_SHIFT, K_F6},
    {INTRO_CSI, '~', 31, MOD_SHIFT, K_F7},{INTRO_CSI, '~', 32, MOD_SHIFT, K_F8},
    {INTRO_CSI, '~', 33, MOD_SHIFT, K_F9},{INTRO_CSI, '~', 34, MOD_SHIFT, K_F10},
    // rxvt: Shift with the cursor keys as lower-case CSI, Ctrl as lower-case SS3.
    {INTRO_CSI, 'a', 1, MOD_SHIFT, K_UP}, {INTRO_CSI, 'b', 1, MOD_SHIFT, K_DOWN},
    {INTRO_CSI, 'c', 1, MOD_SHIFT, K_RIGHT},{INTRO_CSI, 'd', 1, MOD_SHIFT, K_LEFT},
    {INTRO_SS3, 'a', 1, MOD_CTRL, K_UP},  {INTRO_SS3, 'b', 1, MOD_CTRL, K_DOWN},
    {INTRO_SS3, 'c', 1, MOD_CTRL, K_RIGHT},{INTRO_SS3, 'd', 1, MOD_CTRL, K_LEFT},
    {INTRO_CSI, 'Z', 1, 0, K_BACKTAB},
    // The keypad in application mode.
    {INTRO_SS3, 'M', 1, 0, K_PAD_ENTER},  {INTRO_SS3, 'o', 1, 0, K_PAD_SLASH},
    {INTRO_SS3, 'j', 1, 0, K_PAD_STAR},
    {INTRO_SS3, 'm', 1, 0, K_PAD_MINUS},  {INTRO_SS3, 'k', 1, 0, K_PAD_PLUS},
    {INTRO_SS3, 'n', 1, 0, K_PAD_DOT},
    {INTRO_SS3, 'p', 1, 0, K_PAD_0},      {INTRO_SS3, 'q', 1, 0, K_PAD_1},
    {INTRO_SS3, 'r', 1, 0, K_PAD_2},
    {INTRO_SS3, 's', 1, 0, K_PAD_3},      {INTRO_SS3, 't', 1, 0, K_PAD_4},
    {INTRO_SS3, 'u', 1, 0, K_PAD_5},
    {INTRO_SS3, 'v', 1, 0, K_PAD_6},      {INTRO_SS3, 'w', 1, 0, K_PAD_7},
    {INTRO_SS3, 'x', 1, 0, K_PAD_8},
    {INTRO_SS3, 'y', 1, 0, K_PAD_9},
};
// clang-format on

// rxvt marks modifiers on the numbered keys by the final byte instead of a parameter.
struct SuffixRow {
    char final;
    uint8_t mods;
};
const SuffixRow rxvt_suffixes[] = {
    {'$', MOD_SHIFT},
    {'^', MOD_CTRL},
    {'@', MOD_CTRL | MOD_SHIFT},
};

uint16_t pick_form(Key key, uint8_t mods) {
    const KeyForms& forms = key_forms[key];
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if (mods & (MOD_ALT | MOD_META)) return forms.alt;
    if (mods & MOD_CTRL) return forms.ctrl;
    if (mods & MOD_SHIFT) return forms.shift;
    return forms.plain;
}

uint16_t byte_word(uint8_t byte, uint8_t erase) {
    if (byte == erase) return 0x0E08; // Backspace
    return static_cast<uint16_t>(ascii_scan[byte] << 8 | byte);
}

// Alt with a key that sends one byte: the character becomes 0 and the top row's digits, minus
// and equals move to scan codes of their own.
uint16_t alt_byte_word(uint8_t byte, uint8_t erase) {
    if (byte == erase) return 0x0E00; // Alt+Backspace
    if (byte == '\t') return 0xA500;  // Alt+Tab
    if (byte == ' ') return 0x3920;   // Alt+Space keeps its character
    const uint8_t scan = ascii_scan[byte];
    if (scan >= 0x02 && scan <= 0x0D) return static_cast<uint16_t>((scan + 0x76) << 8);
    return static_cast<uint16_t>(scan << 8);
}

enum Parse : uint8_t { PARSE_DONE, PARSE_INCOMPLETE, PARSE_INVALID };

struct ParsedSequence {
    Parse parse;
    size_t length; // done: the whole sequence; invalid: the bytes before the offending one
    bool known;
    Key key;
    uint8_t mods;
};

bool is_final(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}

// Reads "n" or "n;m" (digits only, each part possibly empty) into number and modifier.
bool parse_parameters(const uint8_t* p, size_t n, unsigned& number, unsigned& modifier) {
    unsigned values[2] = {0, 0};
    bool given[2] = {false, false};
    size_t part = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == ';') {
            if (++part > 1) return false;
            continue;
        }
        if (p[i] < '0' || p[i] > '9') return false; // private markers, sub-parameters
        values[part] = values[part] * 10 + (p[i] - '0');
        given[part] = true;
        if (values[part] > 999) return false;
    }
    number = given[0] ? values[0] : 1;
    modifier = given[1] ? values[1] : 1;
    return true;
}

// Parses an escape sequence at s[0] == ESC, s[1] == '[' or 'O'.
ParsedSequence parse_sequence(const uint8_t* s, size_t count) {
    ParsedSequence out{PARSE_INCOMPLETE, 0, false, K_UP, 0};
    Intro intro = s[1] == 'O' ? INTRO_SS3 : INTRO_CSI;
    size_t i = 2;
    if (intro == INTRO_CSI && i < count && s[i] == '[') {
        intro = INTRO_LINUX;
        ++i;
    }
    const size_t params = i;
    if (intro != INTRO_LINUX)
        while (i < count && s[i] >= 0x30 && s[i] <= 0x3F)
            ++i;
    const size_t params_end = i;
    bool intermediates = false;
    // rxvt's '$' ends a sequence although it is an intermediate byte by the standard.
    if (intro == INTRO_CSI)
        while (i < count && s[i] >= 0x20 && s[i] <= 0x2F && s[i] != '$') {
            intermediates = true;
            ++i;
        }
    if (i >= count) return out;
    const uint8_t final = s[i];
    if (!is_final(final) && !(intro == INTRO_CSI && final == '$')) {
        out.parse = PARSE_INVALID;
        out.length = i;
        return out;
    }
    out.parse = PARSE_DONE;
    out.length = i + 1;

    unsigned number = 1, modifier = 1;
    if (intermediates || !parse_parameters(s + params, params_end - params, number, modifier))
        return out;
    // SS3 with one parameter (ESC O 2 P) carries only the modifier.
    if (intro == INTRO_SS3 && params_end > params &&
        std::memchr(s + params, ';', params_end - params) == nullptr) {
        modifier = number;
        number = 1;
    }
    if (modifier < 1 || modifier > 16) return out;
    uint8_t mods = static_cast<uint8_t>(modifier - 1);
    char row_final = static_cast<char>(final);
    if (intro == INTRO_CSI)
        for (const SuffixRow& suffix : rxvt_suffixes)
            if (final == suffix.final) {
                row_final = '~';
                mods |= suffix.mods;
            }
    for (const SequenceRow& row : sequences) {
        if (row.intro == intro && row.final == row_final && row.number == number) {
            out.known = true;
            out.key = row.key;
            out.mods = mods | row.mods;
            return out;
        }
    }
    return out;
}

DecodeResult key(uint16_t word, size_t used) {
    return {DECODE_WORD, word, used};
}
DecodeResult swallow(size_t used) {
    return {DECODE_SWALLOWED, 0, used};
}
DecodeResult need_more() {
    return {DECODE_NEED_MORE, 0, 0};
}

// A sequence at s (ESC, then '[' or 'O'), with Alt added when an ESC came before it.
DecodeResult decode_sequence(const uint8_t* s, size_t count, size_t prefix, bool alt,
                             bool complete) {
    const ParsedSequence seq = parse_sequence(s, count);
    switch (seq.parse) {
    case PARSE_INCOMPLETE:
        return complete ? swallow(prefix + count) : need_more();
    case PARSE_INVALID:
        return swallow(prefix + seq.length);
    case PARSE_DONE:
        break;
    }
    if (!seq.known) return swallow(prefix + seq.length);
    return key(pick_form(seq.key, seq.mods | (alt ? MOD_ALT : 0)), prefix + seq.length);
}

// UTF-8 input: a character of code page 437 arrives as that character with scan code 0, as Alt
// with keypad digits entered it; anything else has no key.
DecodeResult decode_utf8(const uint8_t* s, size_t count, bool complete) {
    const uint8_t lead = s[0];
    size_t length;
    uint32_t cp;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return swallow(1); // a stray continuation byte or a byte UTF-8 never uses
    }
    for (size_t i = 1; i < length; ++i) {
        if (i >= count) return complete ? swallow(count) : need_more();
        if ((s[i] & 0xC0) != 0x80) return swallow(i);
        cp = cp << 6 | (s[i] & 0x3F);
    }
    if (cp < least) return swallow(length);
    // Only the upper half: the lower half's glyphs stand for control characters and ASCII.
    for (int c = 0x80; c <= 0xFF; ++c)
        if (cp437_unicode(static_cast<unsigned char>(c)) == cp)
            return key(static_cast<uint16_t>(c), length);
    return swallow(length);
}

DecodeResult decode_escape(const uint8_t* s, size_t count, uint8_t erase, bool complete) {
    if (count == 1) return complete ? key(0x011B, 1) : need_more(); // the ESC key
    const uint8_t next = s[1];
    if (next == '[' || next == 'O') {
        // ESC [ or ESC O that goes no further was Alt+[ or Alt+O.
        if (count == 2 && complete) return key(alt_byte_word(next, erase), 2);
        return decode_sequence(s, count, 0, false, complete);
    }
    if (next == ESC) {
        // ESC before a sequence is Alt with that key (rxvt's Alt+cursor keys). Otherwise the
        // first ESC is the ESC key on its own: a double ESC within the timeout comes from a
        // program sending keys, or a paste, and means two ESC keys (back out of two screens).
        // Read as Alt+Esc it would be a key that no screen acts on (it has no code, and the old
        // read function never reports it), while ESC is the key every screen answers.
        if (count == 2) return complete ? key(0x011B, 1) : need_more();
        if (s[2] == '[' || s[2] == 'O') {
            if (count == 3 && complete) return key(0x011B, 1); // then Alt+[ or Alt+O
            return decode_sequence(s + 1, count - 1, 1, true, complete);
        }
        return key(0x011B, 1);
    }
    if (next >= 0x80) {
        // Alt with a character beyond ASCII has no BIOS word: swallow it with its ESC.
        const DecodeResult r = decode_utf8(s + 1, count - 1, complete);
        if (r.status == DECODE_NEED_MORE) return r;
        return swallow(1 + r.used);
    }
    return key(alt_byte_word(next, erase), 2);
}
} // namespace

DecodeResult decode_key(const uint8_t* bytes, size_t count, uint8_t erase, bool complete) {
    if (count == 0) return need_more();
    const uint8_t first = bytes[0];
    if (first == ESC) return decode_escape(bytes, count, erase, complete);
    if (first >= 0x80) return decode_utf8(bytes, count, complete);
    return key(byte_word(first, erase), 1);
}

namespace {
void consume(KeyDecoder& d, size_t used) {
    if (used > d.count) used = d.count;
    std::memmove(d.pending, d.pending + used, d.count - used);
    d.count -= used;
}

// The tail of an overlong sequence: parameters and intermediates, then its final byte.
void drop_skipped(KeyDecoder& d) {
    size_t i = 0;
    while (d.skipping && i < d.count) {
        const uint8_t b = d.pending[i];
        if (b >= 0x20 && b <= 0x3F) {
            ++i;
        } else {
            if (is_final(b)) ++i;
            d.skipping = false;
        }
    }
    consume(d, i);
}
} // namespace

KeyWait wait_key_word(int fd, KeyDecoder& d, int esc_timeout_ms, const sigset_t* wait_mask) {
    if (fd < 0) return {KEY_WAIT_CLOSED, 0}; // poll would wait on it for ever
    for (;;) {
        drop_skipped(d);
        if (d.count == 0) d.timed_out = false;
        if (d.count > 0 && !d.skipping) {
            const DecodeResult r = decode_key(d.pending, d.count, d.erase, d.timed_out);
            if (r.status != DECODE_NEED_MORE) {
                consume(d, r.used);
                if (r.status == DECODE_WORD) return {KEY_WAIT_WORD, r.word};
                continue;
            }
            if (d.count == KeyDecoder::CAPACITY) {
                // No key is this long: drop it, and the rest of it as it comes.
                d.count = 0;
                d.skipping = true;
                continue;
            }
        }
        pollfd p{fd, POLLIN, 0};
        const timespec timeout{esc_timeout_ms / 1000, (esc_timeout_ms % 1000) * 1000000L};
        const int ready = ppoll(&p, 1, d.count > 0 ? &timeout : nullptr, wait_mask);
        if (ready < 0) {
            if (errno == EINTR) return {KEY_WAIT_INTERRUPTED, 0};
            return {KEY_WAIT_CLOSED, 0};
        }
        ssize_t got = 0;
        if (ready > 0) {
            // One byte at a time: what follows the key stays in the terminal, so keys typed
            // ahead of the run's last read reach the shell instead of being lost at exit.
            got = read(fd, d.pending + d.count, 1);
            if (got > 0) {
                d.count += static_cast<size_t>(got);
                continue;
            }
            if (got < 0 && errno == EINTR) return {KEY_WAIT_INTERRUPTED, 0};
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (d.count == 0) return {KEY_WAIT_CLOSED, 0};
            // End of input behind a begun sequence: nothing more will come, as after a timeout.
        }
        // The rest of the sequence did not come in time: what is pending is decoded as it
        // stands, down to its last byte, before anything newer is read.
        d.timed_out = true;
    }
}
