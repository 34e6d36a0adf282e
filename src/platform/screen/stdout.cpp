// Standard output of the system; a test can capture it. A write that fails (a full disk, an I/O
// error) loses that text and whatever follows, but not the run: the first error is kept for
// exit_program, which reports it.
#include "platform/screen/stdout.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "platform/io/exit_path.h"
#include "platform/names/code_page.h"
#include "platform/screen/console_model.h"
#include "platform/screen/terminal.h"

namespace {
std::string* sink = nullptr;
std::string pending;
std::string replay; // what went into the view, bells left out, to be printed when it ends
bool wrote_any = false;
char last_char = '\n'; // of what went to the descriptor
int out_fd = 1;
int out_is_terminal = -1; // -1: not looked at yet
bool finish_registered = false;
int write_error = 0; // errno of the first write to the descriptor that failed
void (*before_write)(const char*, size_t) = nullptr;

// Writes all of it, or keeps the first error. Apart from io's write_all on purpose: a descriptor
// that the invoker left non-blocking is waited on rather than given up, and the error is kept.
void write_waiting(int fd, const char* p, size_t n) {
    while (n > 0 && write_error == 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd ready{fd, POLLOUT, 0};
                if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
            }
            write_error = errno;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void stdout_finish();
void finish_at_exit() {
    stdout_finish();
}

void emit(const std::string& text) {
    if (text.empty()) return;
    if (sink) {
        sink->append(text);
        return;
    }
    if (!finish_registered) {
        finish_registered = true;
        std::atexit(finish_at_exit); // a run that returns from main ends its output too
    }
    wrote_any = true;
    last_char = text.back();
    pending.append(text);
    // On a terminal the user watches progress as it is made (a long copy between "copy from"
    // and " done"); a file or pipe takes it in large writes.
    if (stdout_is_terminal() || pending.size() >= 65536) flush_stdout();
}
} // namespace

void capture_stdout(std::string* s) {
    sink = s;
}

void stdout_attach(int fd) {
    out_fd = fd;
    out_is_terminal = isatty(fd) == 1;
}

// Looked at once, on first use, so that the answer holds for the whole run.
bool stdout_is_terminal() {
    if (out_is_terminal < 0) out_is_terminal = isatty(out_fd) == 1;
    return out_is_terminal == 1;
}

int stdout_fd() {
    return out_fd;
}

int stdout_take_write_error() {
    const int error = write_error;
    write_error = 0;
    return error;
}

void flush_stdout() {
    if (!pending.empty()) {
        if (before_write) before_write(pending.data(), pending.size());
        write_waiting(out_fd, pending.data(), pending.size());
        pending.clear();
    }
}

void stdout_set_before_write(void (*before)(const char*, size_t)) {
    before_write = before;
}

namespace {

// Prints, in the normal terminal, what was written into the view.
void stdout_view_ended() {
    emit(replay);
    replay.clear();
    flush_stdout();
}

void drop_replay(bool) {
    replay.clear();
}

// The end of a run: the terminal is put back first, then the replay, then the buffer goes out
// with a final line feed when the output did not end in one.
void stdout_finish() {
    // The normal screen first, so the replay and the rest land where the user can read them.
    terminal_restore();
    emit(replay);
    replay.clear();
    if (!sink && wrote_any && last_char != '\n') emit("\n");
    flush_stdout();
}

// Standard output sits above the exit path and beside the console, and must reach both before
// the first byte is written. The setters only store pointers, so the order in which files are
// initialised does not matter; write_stdout brings this file into every program that writes.
[[maybe_unused]] const bool registered =
    (set_output_ends(OutputEnds{flush_stdout, stdout_finish, stdout_take_write_error}),
     console_set_hooks(CONSOLE_HOOKS_OUTPUT,
                       ConsoleHooks{stdout_view_ended, drop_replay, flush_stdout}),
     true);

} // namespace

namespace {

// TEXT as the system wrote it (BYTES, in the run's code page, for the view) and in UTF-8.
void write_out(const std::string& bytes, const std::string& utf8) {
    if (bytes.empty()) return;
    if (!console_view_on()) {
        emit(utf8);
        return;
    }
    if (stdout_is_terminal()) {
        console_teletype(bytes.data(), bytes.size());
        for (char c : utf8)
            if (c != '\a') replay += c;
        return;
    }
    // Redirected: the message goes to the file as it is; its bells still ring on the view.
    emit(utf8);
    for (char c : bytes)
        if (c == '\a') console_teletype("\a", 1);
}

} // namespace

void write_stdout(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const std::string text = format_text(format, ap);
    va_end(ap);
    // The system writes its names in the code page's bytes; standard output is UTF-8.
    write_out(text, CodePage::run().to_utf8(text));
}

void write_stdout_text(const std::string& utf8) {
    write_out(utf8, utf8);
}
