// The terminal driver: shows the console model on the controlling terminal while the full-screen
// view is on, with raw mode, the alternate screen, a diff of the cells against what the terminal
// shows, and one restore that every way out of the program runs, signals included.
#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/process.h"
#include "platform/terminal_note.h"

namespace {

// Code page 437 as Unicode: the glyphs of the old screen, control characters included.
const char16_t CP437_UNICODE[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020,
    0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
    0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036,
    0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041,
    0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C,
    0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062,
    0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D,
    0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078,
    0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4,
    0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1,
    0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551,
    0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5,
    0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1,
    0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F,
    0x00B2, 0x25A0, 0x00A0,
};

// ASCII stand-ins for a terminal whose locale is not UTF-8: characters 0 to 31, then 127 to 255.
// Every line and corner of a frame becomes - | or +.
const char ASCII_LOW[33] = " @@*****#o#*****><|!PS_|^v><L-^v";
const char ASCII_HIGH[130] = "^"
                             "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
                             "aiounNao?--24!<>"
                             "###|++++++|+++++++++-++++++++-+++++++++++++#####"
                             "aBGpSsutFTOd8fen"
                             "=+><()/~o..Vn2# ";

// PC colour order to ANSI colour order.
const int ANSI_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

const char NOTICE[] = " Please make the terminal at least 80 x 25 ";

void put_glyph(std::string* out, unsigned char ch, bool utf8) {
    if (utf8) {
        append_utf8(out, CP437_UNICODE[ch]);
    } else if (ch < 32) {
        *out += ASCII_LOW[ch];
    } else if (ch >= 127) {
        *out += ASCII_HIGH[ch - 127];
    } else {
        *out += static_cast<char>(ch);
    }
}

void put_number(std::string* out, int n) {
    char digits[12];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && len < 11);
    while (len > 0) *out += digits[--len];
}

void put_cursor_move(std::string* out, int row, int column) {
    *out += "\x1b[";
    put_number(out, row);
    *out += ';';
    put_number(out, column);
    *out += 'H';
}

// The attribute as SGR: always from 0, so a blink that ends is switched off.
void put_sgr(std::string* out, unsigned char attr) {
    *out += "\x1b[0;";
    if (attr & 0x80) *out += "5;";
    const int fg = attr & 0x0F;
    put_number(out, (fg & 8 ? 90 : 30) + ANSI_COLOUR[fg & 7]);
    *out += ';';
    put_number(out, 40 + ANSI_COLOUR[(attr >> 4) & 7]);
    *out += 'm';
}

bool same_cell(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr; }

} // namespace

void build_frame(const TerminalScreen* shown, const TerminalScreen& next,
                 const TerminalGeometry& geometry, std::string* out) {
    const bool small = geometry.rows < SCREEN_HEIGHT || geometry.cols < SCREEN_WIDTH;
    const int rows = small ? (geometry.rows > 1 ? geometry.rows - 1 : 0) : SCREEN_HEIGHT;
    const int cols = geometry.cols < SCREEN_WIDTH ? (geometry.cols > 0 ? geometry.cols : 0)
                                                  : SCREEN_WIDTH;
    const bool whole = !shown || small;
    const size_t start = out->size();
    if (whole) *out += "\x1b[0m\x1b[H\x1b[2J";

    // Where the terminal's cursor stands and which attribute it writes in, 0 / -1 when unknown.
    int at_x = 0, at_y = 0, sgr = -1;
    for (int y = 1; y <= rows; ++y) {
        for (int x = 1; x <= cols; ++x) {
            const Cell& cell = next.cells[y - 1][x - 1];
            if (!whole && same_cell(cell, shown->cells[y - 1][x - 1])) continue;
            if (at_x != x || at_y != y) put_cursor_move(out, y, x);
            if (cell.attr != sgr) {
                put_sgr(out, cell.attr);
                sgr = cell.attr;
            }
            put_glyph(out, cell.ch, geometry.utf8);
            // With autowrap off the cursor stays in the last column.
            at_x = x < geometry.cols ? x + 1 : 0;
            at_y = y;
        }
    }
    if (small && geometry.rows > 0 && geometry.cols > 0) {
        put_cursor_move(out, geometry.rows, 1);
        *out += "\x1b[0;7m";
        const size_t fit = static_cast<size_t>(geometry.cols);
        out->append(NOTICE, std::min(fit, sizeof NOTICE - 1));
        at_x = 0;
    }

    const bool visible = next.cursor_visible && next.cursor_y <= rows && next.cursor_x <= cols &&
                         next.cursor_x >= 1 && next.cursor_y >= 1;
    const bool was_visible = !whole && shown->cursor_visible && shown->cursor_y <= rows &&
                             shown->cursor_x <= cols;
    const bool cursor_moved =
        whole || shown->cursor_x != next.cursor_x || shown->cursor_y != next.cursor_y;
    const bool drew = out->size() != start;
    if (visible && (drew || cursor_moved || !was_visible) &&
        (at_x != next.cursor_x || at_y != next.cursor_y))
        put_cursor_move(out, next.cursor_y, next.cursor_x);
    if (whole || visible != was_visible) *out += visible ? "\x1b[?25h" : "\x1b[?25l";
}

char16_t cp437_unicode(unsigned char ch) { return CP437_UNICODE[ch]; }

void append_utf8(std::string* out, char16_t u) {
    if (u < 0x80) {
        *out += static_cast<char>(u);
    } else if (u < 0x800) {
        *out += static_cast<char>(0xC0 | (u >> 6));
        *out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (u >> 12));
        *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

void capture_console_screen(TerminalScreen* screen) {
    for (int y = 1; y <= SCREEN_HEIGHT; ++y)
        for (int x = 1; x <= SCREEN_WIDTH; ++x) screen->cells[y - 1][x - 1] = *console_cell(x, y);
    console_cursor(&screen->cursor_x, &screen->cursor_y);
    screen->cursor_visible = console_cursor_visible();
}

namespace {

// Entering the view: the alternate screen, autowrap off (so the bottom-right cell never scrolls
// the terminal). Leaving it: the way back, which is also the restore's screen half.
const char ENTER_VIEW[] = "\x1b[?1049h\x1b[?7l";
const char LEAVE_VIEW[] = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

constexpr int NOT_OPENED = -2;

struct Driver {
    int fd = NOT_OPENED;
    bool have_saved = false;
    termios saved{};
    TerminalGeometry geometry{SCREEN_HEIGHT, SCREEN_WIDTH, true};
    int key_depth = 0;
    bool broken = false; // a write failed for good (terminal gone): stop drawing
    TerminalScreen shown{};
    bool shown_valid = false;
    int bells_sent = 0;
    std::string frame;
};

Driver drv;
// Touched by the signal handlers, so kept apart and of the one type they may set.
volatile sig_atomic_t raw_on = 0;
volatile sig_atomic_t view_shown = 0; // the alternate screen is on
volatile sig_atomic_t resize_pending = 0;
volatile sig_atomic_t continue_pending = 0;
std::terminate_handler previous_terminate = nullptr;

// write(2) until done; async-signal-safe.
bool write_fully(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void send(const std::string& bytes) {
    if (drv.fd < 0 || drv.broken || bytes.empty()) return;
    if (!write_fully(drv.fd, bytes.data(), bytes.size())) drv.broken = true;
}

// Async-signal-safe: plain writes and tcsetattr on state the handlers may read.
void restore_now() {
    const int saved_errno = errno;
    const int fd = drv.fd;
    if (fd >= 0) {
        if (view_shown) {
            write_fully(fd, LEAVE_VIEW, sizeof LEAVE_VIEW - 1);
            view_shown = 0;
        }
        terminal_note_restore(); // on the normal screen, where the note was shown
        if (raw_on) {
            if (drv.have_saved) tcsetattr(fd, TCSANOW, &drv.saved);
            raw_on = 0;
        }
    }
    errno = saved_errno;
}

void enter_raw() {
    if (raw_on || drv.fd < 0 || !drv.have_saved) return;
    termios raw = drv.saved;
    // No echo, no line editing, no signals from keys (Ctrl+C is a key as on the old machine), no
    // flow control, CR stays CR. Output processing stays on, so a line feed still returns.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(drv.fd, TCSANOW, &raw) == 0) raw_on = 1;
}

void leave_raw() {
    if (!raw_on) return;
    if (drv.have_saved) tcsetattr(drv.fd, TCSANOW, &drv.saved);
    raw_on = 0;
}

void read_size() {
    winsize ws{};
    if (drv.fd >= 0 && ioctl(drv.fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        drv.geometry.rows = ws.ws_row;
        drv.geometry.cols = ws.ws_col;
    }
}

bool locale_is_utf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string before = current ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, before.c_str());
    return utf8;
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGPIPE (standard output piped to a reader that went
// away): put the terminal back, then die of the same signal. The handler is installed with
// SA_RESETHAND | SA_NODEFER, so the raise takes the default action.
void on_fatal_signal(int sig) {
    restore_now();
    raise(sig);
}

void on_stop_signal(int) {
    const int saved_errno = errno;
    restore_now();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &dfl, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP); // stops here until continued
    sigaction(SIGTSTP, &mine, nullptr);
    continue_pending = 1;
    errno = saved_errno;
}

void on_continue_signal(int) { continue_pending = 1; }
void on_resize_signal(int) { resize_pending = 1; }

void on_terminate() {
    restore_now();
    if (previous_terminate) previous_terminate();
    std::abort();
}

void restore_at_exit() { restore_now(); }

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    // A signal that the invoker ignores (nohup, background jobs, no job control) stays ignored.
    auto ignored = [](int sig) {
        struct sigaction old {};
        return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
    };
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        if (!ignored(sig)) sigaction(sig, &sa, nullptr);
    // No SA_RESTART: a key wait must wake up to redraw.
    sa.sa_flags = 0;
    sa.sa_handler = on_stop_signal;
    if (!ignored(SIGTSTP)) sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = on_continue_signal;
    sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = on_resize_signal;
    sigaction(SIGWINCH, &sa, nullptr);
    previous_terminate = std::set_terminate(on_terminate);
    add_exit_handler(restore_at_exit);
    std::atexit(restore_at_exit);
}

void open_terminal() {
    drv.fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (drv.fd < 0) {
        drv.fd = -1;
        return;
    }
    drv.have_saved = tcgetattr(drv.fd, &drv.saved) == 0;
    drv.geometry.utf8 = locale_is_utf8();
    read_size();
    drv.bells_sent = console_bell_count();
    install_handlers();
}


} // namespace

int terminal_fd() {
    if (drv.fd == NOT_OPENED) open_terminal();
    return drv.fd;
}

int terminal_erase_char() {
    if (terminal_fd() >= 0 && drv.have_saved && drv.saved.c_cc[VERASE] != _POSIX_VDISABLE)
        return drv.saved.c_cc[VERASE];
    return 0x7F;
}

bool terminal_key_mode_begin() {
    if (terminal_fd() < 0) return false;
    ++drv.key_depth;
    enter_raw();
    return true;
}

void terminal_key_mode_end() {
    if (drv.key_depth > 0 && --drv.key_depth == 0 && !view_shown) leave_raw();
}

void terminal_present() {
    if (resize_pending || continue_pending) {
        terminal_service();
        return;
    }
    if (terminal_fd() < 0) return;
    drv.frame.clear();
    if (console_view_on()) {
        if (!view_shown) {
            enter_raw();
            drv.frame += ENTER_VIEW; // the first frame goes out with the switch, in one write
            view_shown = 1;
            drv.shown_valid = false;
        }
        TerminalScreen next;
        capture_console_screen(&next);
        build_frame(drv.shown_valid ? &drv.shown : nullptr, next, drv.geometry, &drv.frame);
        drv.shown = next;
        drv.shown_valid = true;
    }
    // Bells since the last frame go out with it; a burst of them is one bell's worth of noise.
    int bells = console_bell_count() - drv.bells_sent;
    drv.bells_sent = console_bell_count();
    if (bells > 3) bells = 3;
    for (; bells > 0; --bells) drv.frame += '\a';
    send(drv.frame);
}

void terminal_service() {
    if (drv.fd < 0) {
        resize_pending = 0;
        continue_pending = 0;
        return;
    }
    if (continue_pending) {
        continue_pending = 0;
        // Back from a stop: the shell had the terminal meanwhile, so raw mode and the view are
        // entered again and drawn whole. Raw mode is set afresh even when a stop that did not
        // come through our handler (SIGSTOP) left it marked on: the shell may have reset it.
        raw_on = 0;
        if (drv.key_depth > 0 || console_view_on()) enter_raw();
        drv.shown_valid = false;
        resize_pending = 1;
    }
    if (resize_pending) {
        resize_pending = 0;
        read_size();
        drv.shown_valid = false;
    }
    terminal_present();
}

void terminal_restore() { restore_now(); }

void terminal_view_ended() {
    if (view_shown) {
        send(LEAVE_VIEW);
        view_shown = 0;
    }
    drv.shown_valid = false;
    if (drv.key_depth == 0) leave_raw();
}

void terminal_attach(int fd, const TerminalGeometry& geometry) {
    restore_now();
    drv.fd = fd;
    drv.have_saved = fd >= 0 && tcgetattr(fd, &drv.saved) == 0;
    drv.geometry = geometry;
    drv.key_depth = 0;
    drv.broken = false;
    drv.shown_valid = false;
    drv.bells_sent = console_bell_count();
    resize_pending = 0;
    continue_pending = 0;
    if (fd >= 0) install_handlers(); // signals reach the attached terminal as the real one
}
