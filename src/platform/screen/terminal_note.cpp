// The transient note right of the terminal's cursor. The note is the text, an erase to the end of
// the line and as many backspaces as the text is long, so the cursor never leaves the place where
// standard output left it; erasing it is one erase to the end of the line, which a signal handler
// can send too.
#include "platform/screen/terminal_note.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/io/posix_io.h"
#include "platform/io/signals_held.h"
#include "platform/screen/console_model.h"
#include "platform/screen/stdout.h"
#include "platform/screen/terminal.h"

namespace {

const char ERASE[] = "\x1b[K";

// The descriptor that the shown note went to, -1 when none is shown; read by the restore in
// signal handlers.
volatile sig_atomic_t shown_fd = -1;
std::string shown_text;
// Characters that standard output put on the terminal's current line since it began, wrapped
// lines included; -1 when a byte of unknown width came (the note then stays off until a new line).
long column = 0;
constexpr long COLUMN_LIMIT = 1L << 30;

// Sends bytes with the ending signals held, so that a handler's restore sees the note either
// wholly shown or wholly gone, never half-way.
void send_held(int fd, const std::string& bytes, int now_shown_fd) {
    SignalsHeld held{SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
    shown_fd = now_shown_fd;
    write_all(fd, bytes.data(), bytes.size());
}

bool printable(const char* text) {
    for (const char* p = text; *p; ++p)
        if (*p < 0x20 || *p > 0x7E) return false;
    return true;
}

int terminal_width(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return SCREEN_WIDTH;
}

// How long a note may be between the cursor and the right margin, the cursor not passing into the
// last column (where the terminal's pending wrap would make the backspaces miss).
size_t room_after_cursor(int fd) {
    if (column < 0) return 0;
    const long width = terminal_width(fd);
    const long at = column % width;
    if (column > 0 && at == 0) return 0; // the line ended at the margin: the wrap is pending
    return static_cast<size_t>(width - at - 1);
}

// The terminal for the note line: there, no window open, and not standard output; else -1.
int note_line_fd() {
    if (console_view_on() || terminal_note_possible()) return -1;
    return terminal_fd();
}

} // namespace

bool terminal_note_possible() {
    const int out_fd = stdout_fd();
    if (console_view_on() || !stdout_is_terminal()) return false;
    const int fd = terminal_fd();
    if (fd < 0) return false;
    // The driver's /dev/tty stats as /dev/tty, not as the device behind it: both descriptors
    // then name the session's controlling terminal. A terminal handed to the driver (tests)
    // compares as a device.
    const pid_t session = getsid(0);
    if (tcgetsid(out_fd) == session && tcgetsid(fd) == session) return true;
    struct stat out = {};
    struct stat tty = {};
    if (fstat(out_fd, &out) != 0 || fstat(fd, &tty) != 0) return false;
    return S_ISCHR(out.st_mode) && S_ISCHR(tty.st_mode) && out.st_rdev == tty.st_rdev;
}

void terminal_note_show(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    flush_stdout(); // the note comes after everything written so far
    const int fd = n > 0 && printable(text) && terminal_note_possible() ? terminal_fd() : -1;
    if (fd < 0 || n > room_after_cursor(fd)) {
        terminal_note_clear();
        return;
    }
    if (shown_fd == fd && shown_text == text) return;
    if (shown_fd >= 0 && shown_fd != fd) terminal_note_clear();
    std::string bytes(text);
    bytes += ERASE; // what is left of a longer note
    bytes.append(n, '\b');
    send_held(fd, bytes, fd);
    shown_text = text;
}

size_t terminal_note_room() {
    flush_stdout(); // the column that the note would start in
    return terminal_note_possible() ? room_after_cursor(terminal_fd()) : 0;
}

void terminal_note_line(const char* text) {
    flush_stdout();
    const int fd = note_line_fd();
    std::string line = fd >= 0 && text ? text : "";
    if (!line.empty()) line.resize(std::min(line.size(), terminal_note_line_room()));
    if (line.empty() || !printable(line.c_str())) {
        terminal_note_clear();
        return;
    }
    const std::string shown = "\r" + line; // told from a note after the cursor of the same text
    if (shown_fd == fd && shown_text == shown) return;
    if (shown_fd >= 0 && shown_fd != fd) terminal_note_clear();
    // A longer line shown before goes with the erase; the cursor ends in the first column.
    send_held(fd, shown + ERASE + "\r", fd);
    shown_text = shown;
}

size_t terminal_note_line_room() {
    const int fd = note_line_fd();
    return fd < 0 ? 0 : static_cast<size_t>(terminal_width(fd) - 1);
}

void terminal_note_clear() {
    const int fd = shown_fd;
    if (fd < 0) return;
    send_held(fd, ERASE, -1);
    shown_text.clear();
}

void terminal_note_restore() {
    const int fd = shown_fd;
    if (fd < 0) return;
    const int saved_errno = errno;
    shown_fd = -1;
    write_all(fd, ERASE, sizeof ERASE - 1); // async-signal-safe
    errno = saved_errno;
}

void terminal_note_before_stdout(const char* data, size_t length) {
    if (length == 0) return;
    terminal_note_clear();
    // Only what follows the last line start counts.
    size_t from = length;
    while (from > 0 && data[from - 1] != '\n' && data[from - 1] != '\r')
        --from;
    if (from > 0) column = 0;
    for (size_t i = from; i < length && column >= 0; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (++column > COLUMN_LIMIT) column = -1;
        } else if (c != '\a') { // a bell does not move; anything else may
            column = -1;
        }
    }
}

namespace {
// The note sits above the driver and standard output, which must reach it before anything has
// been shown. The setters only store pointers, so the order in which files are initialised does
// not matter; the key reader and the copy's progress bring this file into the program.
[[maybe_unused]] const bool registered =
    (terminal_set_restore_step(terminal_note_restore),
     stdout_set_before_write(terminal_note_before_stdout), true);
} // namespace
