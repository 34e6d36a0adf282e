// The key reader: the key table, the translation of BIOS words into KeyCode values, the choice
// of the read function on the first call, and decoded terminal keys through the table.
#include "keys/key_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/input/key_decoder.h"
#include "platform/keyboard.h"
#include "support/key_script.h"

namespace {
TEST(KeyTable, HoldsOneHundredAndFourDistinctCodes) {
    std::set<uint8_t> seen;
    int non_zero = 0;
    for (int scan = 0; scan < KEY_TABLE_SIZE; ++scan) {
        if (key_table[scan] == 0) continue;
        ++non_zero;
        EXPECT_TRUE(seen.insert(key_table[scan]).second) << "scan code " << scan;
        EXPECT_GE(key_table[scan], 128) << "scan code " << scan;
    }
    EXPECT_EQ(non_zero, 104);
}

TEST(KeyReader, TranslatesBiosWords) {
    struct {
        uint16_t word;
        KeyCode key;
        const char* what;
    } const cases[] = {
        {0x1E61, 'a', "a character key keeps its character"},
        {0x1C0D, KEY_ENTER, "Enter"},
        {0x011B, KEY_ESC, "ESC"},
        {0x0E08, KEY_BACKSPACE, "Backspace"},
        {0x0F09, KEY_TAB, "Tab"},
        {0x2E03, 3, "Ctrl+C is character 3"},
        {0x0F00, KEY_SHIFT_TAB, "Shift+Tab"},
        {0x4800, KEY_UP, "keypad Up"},
        {0x48E0, KEY_UP, "grey Up"},
        {0x53E0, KEY_DEL, "grey Del"},
        {0x73E0, KEY_CTRL_LEFT, "Ctrl+grey Left"},
        {0x3B00, KEY_F1, "F1"},
        {0x8C00, KEY_ALT_F12, "Alt+F12, the last entry"},
        {0x2D00, KEY_ALT_X, "Alt+X"},
        {0x8100, KEY_ALT_0, "Alt+0"},
        {0xE00D, KEY_ENTER, "keypad Enter"},
        {0xE02F, '/', "keypad slash"},
        {0x0080, KEY_F1, "character 128 cannot be told from F1"},
        {0x00E0, 0, "character 0xE0 with scan code 0"},
        {0x0300, 0, "Ctrl+2"},
        {0x0100, 0, "Alt+Esc has no entry"},
        {0x4C00, 0, "keypad 5 has no entry"},
        {0x8DE0, 0, "Ctrl+Up, past the table"},
        {0xA500, 0, "Alt+Tab, past the table"},
        {0xFF00, 0, "the highest scan code"},
        {0x0000, 0, "the break word"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(translate_key_word(c.word), c.key);
    }
}

// Terminal keys through the decoder and the table: the two tables must agree.
TEST(KeyReader, TerminalKeysGiveTheirCodes) {
    struct {
        std::string bytes;
        KeyCode key;
    } const cases[] = {
        // clang-format off
        {"\x1bOP", KEY_F1},          {"\x1b[21~", KEY_F10},      {"\x1b[24~", KEY_F12},
        {"\x1b[1;2P", KEY_SHIFT_F1}, {"\x1b[1;5R", KEY_CTRL_F3}, {"\x1b[15;3~", KEY_ALT_F5},
        {"\x1b[A", KEY_UP},          {"\x1b[B", KEY_DOWN},       {"\x1b[C", KEY_RIGHT},
        {"\x1b[D", KEY_LEFT},        {"\x1b[1~", KEY_HOME},      {"\x1b[F", KEY_END},
        {"\x1b[5~", KEY_PGUP},       {"\x1b[6;5~", KEY_CTRL_PGDN}, {"\x1b[2~", KEY_INS},
        {"\x1b[3~", KEY_DEL},        {"\x1b[1;5H", KEY_CTRL_HOME}, {"\x1b[Z", KEY_SHIFT_TAB},
        {"\x1b" "5", KEY_ALT_5},     {"\x1b-", KEY_ALT_MINUS},   {"\x1b\r", 0},
        {"\r", KEY_ENTER},           {"\x1b", KEY_ESC},          {"\x7f", KEY_BACKSPACE},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
        const DecodeResult r = decode_key(p, c.bytes.size(), 0x7F, true);
        ASSERT_EQ(r.status, DECODE_WORD);
        EXPECT_EQ(translate_key_word(r.word), c.key);
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const uint8_t alt[] = {0x1B, static_cast<uint8_t>(letter)};
        const DecodeResult r = decode_key(alt, 2, 0x7F, true);
        EXPECT_EQ(translate_key_word(r.word), 0x80 + letter - 'a' + 'A') << letter;
    }
}

// The first call of the run picks the enhanced function, which reports Ctrl+Up (no code) and
// F11; the old function would have skipped both and read the 'a'.
TEST(KeyReader, FirstCallPicksTheEnhancedFunction) {
    const uint16_t words[] = {0x8DE0, 0x8500, 0x1E61};
    keyboard_script(words, 3);
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), KEY_F11);
    EXPECT_EQ(read_key(), 'a');
    keyboard_script_clear();
}
} // namespace
