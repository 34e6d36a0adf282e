// The terminal driver: shows the console model on the controlling terminal while the full-screen
// view is on, with raw mode, the alternate screen, a diff of the cells against what the terminal
// shows, and one restore that every way out of the program runs, signals included.
#include "platform/screen/terminal.h"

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

#include "platform/io/exit_path.h"
#include "platform/io/posix_io.h"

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

// The note's part of the restore (terminal_set_restore_step); null until the note registers it.
void (*restore_step)() = nullptr;

void send(const std::string& bytes) {
    if (drv.fd < 0 || drv.broken || bytes.empty()) return;
    if (!write_all(drv.fd, bytes.data(), bytes.size())) drv.broken = true;
}

// Async-signal-safe: plain writes and tcsetattr on state the handlers may read.
void restore_now() {
    const int saved_errno = errno;
    const int fd = drv.fd;
    if (fd >= 0) {
        if (view_shown) {
            write_all(fd, LEAVE_VIEW, sizeof LEAVE_VIEW - 1);
            view_shown = 0;
        }
        if (restore_step) restore_step(); // on the normal screen, where the note was shown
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

void on_continue_signal(int) {
    continue_pending = 1;
}
void on_resize_signal(int) {
    resize_pending = 1;
}

void on_terminate() {
    restore_now();
    if (previous_terminate) previous_terminate();
    std::abort();
}

void restore_at_exit() {
    restore_now();
}

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGPIPE (standard output piped to a reader that went
    // away) put the terminal back before the run dies of them.
    add_signal_step(restore_now);
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a key wait must wake up to redraw.
    sa.sa_handler = on_stop_signal;
    // A stop that the invoker ignores (no job control) stays ignored.
    struct sigaction old {};
    if (sigaction(SIGTSTP, nullptr, &old) != 0 || old.sa_handler != SIG_IGN)
        sigaction(SIGTSTP, &sa, nullptr);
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

bool display_present() {
    return terminal_fd() >= 0;
}
bool display_showing() {
    return console_view_on() && terminal_fd() >= 0;
}
const ConsoleDisplay DISPLAY = {display_present, display_showing};

void reset_view(bool was_on) {
    if (was_on) terminal_view_ended();
}

// The console sits below the driver and must reach it before anything has opened the terminal,
// which stays lazy (terminal_fd). The setters only store pointers, so the order in which files
// are initialised does not matter. Standard output calls terminal_restore, so this file is in
// every program that writes to standard output.
[[maybe_unused]] const bool registered =
    (console_set_display(&DISPLAY),
     console_set_hooks(CONSOLE_HOOKS_TERMINAL,
                       ConsoleHooks{terminal_view_ended, reset_view, nullptr}),
     true);

} // namespace

const ConsoleDisplay* terminal_display() {
    return &DISPLAY;
}

void terminal_set_restore_step(void (*step)()) {
    restore_step = step;
}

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
    for (; bells > 0; --bells)
        drv.frame += '\a';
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

void terminal_restore() {
    restore_now();
}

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
