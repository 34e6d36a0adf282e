// The frame builder and the driver's output: frames are played on a tiny terminal interpreter
// here, so a diff is judged by what it leaves on the screen and by how many bytes it takes; the
// driver is attached to a packet socket, so each write arrives as one packet.
#include <gtest/gtest.h>

#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/screen/console_model.h"
#include "platform/screen/stdout.h"
#include "platform/screen/terminal.h"

namespace {

// The part of an xterm that frames use: CUP, ED 2, SGR, DECTCEM, plain glyphs (UTF-8 sequences
// kept whole). Each cell remembers its glyph and the SGR parameters in force when written.
struct Term {
    int rows, cols;
    std::vector<std::string> glyph, sgr;
    int x = 1, y = 1;
    std::string pen = "0";
    bool cursor_visible = true;
    int bells = 0;
    int moves = 0; // CUP sequences seen

    Term(int r, int c) : rows(r), cols(c), glyph(r * c, " "), sgr(r * c, "0") {}

    void play(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size();) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b) {
                ASSERT_LT(i + 1, bytes.size());
                ASSERT_EQ('[', bytes[i + 1]);
                size_t j = i + 2;
                while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e))
                    ++j;
                ASSERT_LT(j, bytes.size());
                control(bytes.substr(i + 2, j - i - 2), bytes[j]);
                i = j + 1;
            } else if (c == '\a') {
                ++bells;
                ++i;
            } else {
                size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                ASSERT_GE(c, 0x20) << "raw control byte in a frame";
                ASSERT_TRUE(x >= 1 && x <= cols && y >= 1 && y <= rows) << x << "," << y;
                glyph[(y - 1) * cols + x - 1] = bytes.substr(i, len);
                sgr[(y - 1) * cols + x - 1] = pen;
                if (x < cols) ++x; // autowrap is off in the view
                i += len;
            }
        }
    }

    void control(const std::string& params, char final) {
        if (final == 'H') {
            ++moves;
            const size_t semi = params.find(';');
            y = params.empty() ? 1 : std::stoi(params.substr(0, semi));
            x = params.empty() ? 1 : std::stoi(params.substr(semi + 1));
        } else if (final == 'J') {
            glyph.assign(rows * cols, " ");
            sgr.assign(rows * cols, "0");
        } else if (final == 'm') {
            pen = params;
        } else if (params == "?25" && (final == 'h' || final == 'l')) {
            cursor_visible = final == 'h';
        }
    }

    const std::string& at(int col, int row) const { return glyph[(row - 1) * cols + col - 1]; }
    const std::string& pen_at(int col, int row) const { return sgr[(row - 1) * cols + col - 1]; }
};

TerminalScreen blank_screen(unsigned char attr = 7) {
    TerminalScreen s{};
    for (auto& row : s.cells)
        for (auto& cell : row)
            cell = Cell{' ', attr};
    s.cursor_x = 1;
    s.cursor_y = 1;
    s.cursor_visible = true;
    return s;
}

const TerminalGeometry FULL_UTF8{25, 80, true};

std::string frame(const TerminalScreen* shown, const TerminalScreen& next,
                  const TerminalGeometry& geometry = FULL_UTF8) {
    std::string out;
    build_frame(shown, next, geometry, &out);
    return out;
}

} // namespace

TEST(TerminalFrame, AWholeFramePaintsEveryCellAndADiffOnlyTheChangedOnes) {
    TerminalScreen before = blank_screen(0x6F);
    for (int x = 0; x < 80; ++x)
        before.cells[3][x] = Cell{static_cast<unsigned char>('A' + x % 26), 0x1F};
    Term term(25, 80);
    term.play(frame(nullptr, before));
    EXPECT_EQ("B", term.at(2, 4));
    EXPECT_EQ("0;97;44", term.pen_at(2, 4));
    EXPECT_EQ("0;97;43", term.pen_at(80, 25)); // brown is ANSI 3

    TerminalScreen after = before;
    for (int x = 20; x < 60; ++x)
        after.cells[9][x].attr = 0x4F; // a 40-cell highlight bar
    after.cells[20][5] = Cell{'Q', 0x6F};
    const std::string diff = frame(&before, after);
    term.moves = 0;
    term.play(diff);
    EXPECT_EQ(3, term.moves); // one placement per run of changed cells, one for the cursor
    EXPECT_EQ("0;97;41", term.pen_at(21, 10));
    EXPECT_EQ("0;97;41", term.pen_at(60, 10));
    EXPECT_EQ("0;97;43", term.pen_at(61, 10));
    EXPECT_EQ("Q", term.at(6, 21));
    // The 41 changed cells and little else: two colour changes and three moves.
    EXPECT_LE(diff.size(), 41u + 2 * 10 + 3 * 8);

    EXPECT_EQ("", frame(&after, after)); // nothing changed, nothing sent
}

TEST(TerminalFrame, PcColoursMapToAnsiWithBrightForegroundsAndBlink) {
    const struct {
        unsigned char attr;
        const char* sgr;
    } cases[] = {
        {0x07, "0;37;40"}, {0x0F, "0;97;40"}, {0x1F, "0;97;44"},   {0x4F, "0;97;41"},
        {0x2F, "0;97;42"}, {0x3A, "0;92;46"}, {0x4E, "0;93;41"},   {0x35, "0;35;46"},
        {0x30, "0;30;46"}, {0x0E, "0;93;40"}, {0x1C, "0;91;44"},   {0x3F, "0;97;46"},
        {0x6F, "0;97;43"}, {0x71, "0;34;47"}, {0x8C, "0;5;91;40"}, {0xF9, "0;5;94;47"},
    };
    for (const auto& c : cases) {
        TerminalScreen s = blank_screen();
        s.cells[0][0].attr = c.attr;
        Term term(25, 80);
        term.play(frame(nullptr, s));
        EXPECT_EQ(c.sgr, term.pen_at(1, 1)) << "attribute " << int(c.attr);
    }
}

TEST(TerminalFrame, GlyphsAreCodePage437InUtf8OrAsciiStandIns) {
    TerminalScreen s = blank_screen();
    const unsigned char row[] = {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xBC, 9, 'a', 0x82, 0xB1, 0, 255};
    for (size_t i = 0; i < sizeof row; ++i)
        s.cells[0][i].ch = row[i];
    const char* utf8[] = {"╔", "═", "╗", "║", "╚", "╝", "○", "a", "é", "▒", " ", "\u00A0"};
    const char* ascii[] = {"+", "-", "+", "|", "+", "+", "o", "a", "e", "#", " ", " "};
    Term u(25, 80), a(25, 80);
    u.play(frame(nullptr, s));
    a.play(frame(nullptr, s, TerminalGeometry{25, 80, false}));
    for (size_t i = 0; i < sizeof row; ++i) {
        EXPECT_EQ(utf8[i], u.at(static_cast<int>(i) + 1, 1)) << "character " << int(row[i]);
        EXPECT_EQ(ascii[i], a.at(static_cast<int>(i) + 1, 1)) << "character " << int(row[i]);
    }
    // Every ASCII stand-in is one printable byte.
    for (int ch = 0; ch < 256; ++ch) {
        TerminalScreen one = blank_screen();
        one.cells[0][0].ch = static_cast<unsigned char>(ch);
        Term t(25, 80);
        t.play(frame(nullptr, one, TerminalGeometry{25, 80, false}));
        ASSERT_EQ(1u, t.at(1, 1).size()) << ch;
        ASSERT_LT(static_cast<unsigned char>(t.at(1, 1)[0]), 0x7F) << ch;
    }
}

TEST(TerminalFrame, CursorFollowsTheModelAndItsVisibility) {
    TerminalScreen a = blank_screen();
    a.cursor_x = 10;
    a.cursor_y = 5;
    Term term(25, 80);
    term.play(frame(nullptr, a));
    EXPECT_TRUE(term.cursor_visible);
    EXPECT_EQ(10, term.x);
    EXPECT_EQ(5, term.y);

    TerminalScreen b = a;
    b.cursor_visible = false;
    EXPECT_EQ("\x1b[?25l", frame(&a, b)); // hiding costs nothing else
    term.play(frame(&a, b));
    EXPECT_FALSE(term.cursor_visible);

    TerminalScreen c = b;
    c.cursor_x = 30;
    EXPECT_EQ("", frame(&b, c)); // a hidden cursor that moves is not followed
    c.cursor_visible = true;
    term.play(frame(&b, c));
    EXPECT_TRUE(term.cursor_visible);
    EXPECT_EQ(30, term.x);

    TerminalScreen d = c;
    d.cells[0][0].ch = 'x'; // drawing elsewhere puts the cursor back where it belongs
    term.play(frame(&c, d));
    EXPECT_EQ(30, term.x);
    EXPECT_EQ(5, term.y);
}

TEST(TerminalFrame, ASmallTerminalShowsWhatFitsAndANotice) {
    TerminalScreen s = blank_screen();
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            s.cells[y][x].ch = static_cast<unsigned char>('a' + (x + y) % 26);
    s.cursor_x = 75; // off the small terminal
    s.cursor_y = 3;
    Term term(20, 60); // the interpreter fails on any glyph placed outside it
    const std::string out = frame(&s, s, TerminalGeometry{20, 60, true}); // always whole
    term.play(out);
    EXPECT_EQ("a", term.at(1, 1));
    EXPECT_EQ(std::string(1, static_cast<char>('a' + (59 + 18) % 26)), term.at(60, 19));
    std::string notice;
    for (int x = 1; x <= 60; ++x)
        notice += term.at(x, 20);
    EXPECT_NE(std::string::npos, notice.find("80 x 25")) << notice;
    EXPECT_FALSE(term.cursor_visible);

    Term narrow(25, 10);
    narrow.play(frame(nullptr, s, TerminalGeometry{25, 10, true}));
    EXPECT_EQ("j", narrow.at(10, 1));
}

// --- the driver, attached to a packet socket ---------------------------------------------------

namespace {

class Driver : public ::testing::Test {
  protected:
    int sv[2] = {-1, -1};
    void SetUp() override {
        console_reset();
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv));
        terminal_attach(sv[0], FULL_UTF8);
    }
    void TearDown() override {
        console_reset();
        terminal_attach(-1, FULL_UTF8);
        close(sv[0]);
        close(sv[1]);
    }
    // Every write the driver made since the last call, one string each.
    std::vector<std::string> writes() {
        std::vector<std::string> out;
        pollfd p{sv[1], POLLIN, 0};
        while (poll(&p, 1, 0) == 1) {
            std::string buf(1 << 16, '\0');
            const ssize_t n = recv(sv[1], &buf[0], buf.size(), 0);
            if (n <= 0) break;
            buf.resize(static_cast<size_t>(n));
            out.push_back(buf);
        }
        return out;
    }
};

} // namespace

TEST_F(Driver, NothingIsDrawnWhileNoWindowIsOpen) {
    console_write("hello");
    terminal_present();
    EXPECT_TRUE(writes().empty());
    console_put_char('\a'); // a bell is still the terminal's bell
    terminal_present();
    EXPECT_EQ(std::vector<std::string>({"\a"}), writes());
}

TEST_F(Driver, TheViewIsOneWriteAFrameFromTheFirstSaveToTheLastRestore) {
    std::vector<unsigned char> under(80 * 25 * 2);
    save_screen_cells(1, 1, 80, 25, under.data());
    set_text_attribute(0x6F);
    clear_console_window();
    terminal_present();
    auto w = writes();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ(0u, w[0].find("\x1b[?1049h")); // the alternate screen comes with the first frame
    Term term(25, 80);
    term.play(w[0].substr(w[0].find("\x1b[?7l") + 5));
    EXPECT_EQ("0;97;43", term.pen_at(80, 25));

    move_cursor(21, 10);
    set_text_attribute(0x4F);
    console_write("%-40s", "highlighted");
    console_put_char('\a');
    terminal_present();
    w = writes();
    ASSERT_EQ(1u, w.size());
    term.moves = 0;
    term.play(w[0]);
    EXPECT_EQ(1, term.moves); // one run of cells; the cursor is already after it
    EXPECT_EQ(1, term.bells);
    EXPECT_EQ("h", term.at(21, 10));
    EXPECT_EQ("0;97;41", term.pen_at(60, 10));

    terminal_present();
    EXPECT_TRUE(writes().empty());

    restore_screen_cells(1, 1, 80, 25, under.data());
    w = writes(); // the normal screen is back at once, not at the next present
    ASSERT_EQ(1u, w.size());
    EXPECT_NE(std::string::npos, w[0].find("\x1b[?1049l"));
    EXPECT_NE(std::string::npos, w[0].find("\x1b[?25h"));
    terminal_present();
    EXPECT_TRUE(writes().empty());
    terminal_restore(); // nothing left to undo
    EXPECT_TRUE(writes().empty());
}

TEST_F(Driver, RestoreLeavesTheViewOnceAndTheNextPresentComesBack) {
    unsigned char under[4];
    save_screen_cells(1, 1, 2, 1, under);
    terminal_present();
    writes();
    terminal_restore();
    terminal_restore();
    auto w = writes();
    ASSERT_EQ(1u, w.size());
    EXPECT_EQ("\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l", w[0]);
    terminal_present(); // a run that goes on after a stop: the whole view again
    w = writes();
    ASSERT_EQ(1u, w.size());
    EXPECT_NE(std::string::npos, w[0].find("\x1b[2J"));
}

TEST(TerminalNone, WithoutATerminalTheViewStaysInTheModel) {
    console_reset();
    terminal_attach(-1, FULL_UTF8);
    EXPECT_EQ(-1, terminal_fd());
    EXPECT_FALSE(terminal_key_mode_begin());
    unsigned char under[2];
    save_screen_cells(5, 5, 5, 5, under);
    console_write("x");
    terminal_present();
    terminal_service();
    restore_screen_cells(5, 5, 5, 5, under);
    terminal_restore();
    EXPECT_EQ(0x7F, terminal_erase_char());
    console_reset();
}

namespace {
void put_name(TerminalScreen* s, int x, int y, const char* bytes, char32_t glyph) {
    const bool wide = bytes[1] != '\0';
    Cell& first = s->cells[y - 1][x - 1];
    first.ch = static_cast<unsigned char>(bytes[0]);
    first.face = wide ? FACE_WIDE : FACE_NAME;
    first.glyph = glyph;
    if (wide)
        s->cells[y - 1][x] =
            Cell{static_cast<unsigned char>(bytes[1]), first.attr, FACE_WIDE_TAIL, 0};
}
} // namespace

TEST(TerminalFrame, NamesShowTheirPagesCharactersFramesStayCodePage437) {
    TerminalScreen s = blank_screen();
    s.cells[0][0].ch = 0xBA; // in 932 this byte is a katakana: a frame is still a frame
    put_name(&s, 2, 1, "\x84", U'\u0414');
    s.cells[0][2].ch = 0xCD;
    put_name(&s, 4, 1, "\x83\x5C", U'\u30BD');
    put_name(&s, 6, 1, "\xB1", U'\uFF71');
    s.cells[0][6].ch = 0xBA;
    const char* utf8[] = {"║", "Д", "═", "ソ", " ", "ｱ", "║"};
    const char* ascii[] = {"|", "?", "-", "?", "?", "?", "|"};
    Term u(25, 80), a(25, 80);
    const std::string out = frame(nullptr, s);
    u.play(out);
    a.play(frame(nullptr, s, TerminalGeometry{25, 80, false}));
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(utf8[i], u.at(i + 1, 1)) << "cell " << i + 1;
        EXPECT_EQ(ascii[i], a.at(i + 1, 1)) << "cell " << i + 1;
    }
    // The wide character is sent once, over blanks: a terminal that takes it for one cell wide
    // shows nothing stale beside it, and the next character is placed, not left to follow.
    EXPECT_NE(std::string::npos, out.find("  \x1b[1;4H\u30BD\x1b[1;6H")) << out;
    EXPECT_EQ(out.find("ソ"), out.rfind("ソ"));
}

TEST(TerminalFrame, AWideCharacterIsDrawnAgainWhenEitherHalfChanges) {
    TerminalScreen before = blank_screen();
    put_name(&before, 10, 1, "\x83\x5C", U'\u30BD');
    put_name(&before, 20, 1, "\x83\x74", U'\u30D5');
    Term term(25, 80);
    term.play(frame(nullptr, before));

    TerminalScreen after = before;
    after.cells[0][10] = Cell{'x', 7}; // the second half of the first written over
    after.cells[0][18] = Cell{'y', 7}; // beside the second, which stays
    put_name(&after, 30, 1, "\x83\x67", U'\u30C8');
    const std::string diff = frame(&before, after);
    term.play(diff);
    EXPECT_EQ(" ", term.at(10, 1)); // its first half alone is no character
    EXPECT_EQ("x", term.at(11, 1));
    EXPECT_EQ("y", term.at(19, 1));
    EXPECT_EQ("フ", term.at(20, 1));
    EXPECT_EQ("ト", term.at(30, 1));
    EXPECT_EQ(std::string::npos, diff.find("フ")); // neither of its halves changed
    EXPECT_EQ("", frame(&after, after));

    // A wide character that the terminal's last column would cut is a blank there.
    Term narrow(25, 10);
    narrow.play(frame(nullptr, before, TerminalGeometry{25, 10, true}));
    EXPECT_EQ(" ", narrow.at(10, 1));
}
