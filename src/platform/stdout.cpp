// Standard output of the system: formatted text, buffered, flushed before every key wait and at
// exit; a test can capture it instead.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "platform/console.h"
#include "platform/process.h"

namespace {
// While non-null, this string, which the caller owns and must keep alive, receives the text
// instead of descriptor 1.
std::string* sink = nullptr;
std::string pending;
char last_char = '\n';
} // namespace

void capture_stdout(std::string* s) { sink = s; }

static void write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        // A write may take only part of the bytes, so the loop advances by what was accepted.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void stdout_view_ended() {}
void stdout_drop_replay() {}
void stdout_finish() { flush_stdout(); }
void stdout_treat_as_terminal(int) {}

void flush_stdout() {
    if (!pending.empty()) {
        write_all(1, pending.data(), pending.size());
        pending.clear();
    }
}

void write_stdout(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char small[256];
    va_list copy;
    // Formatting consumes an argument list; the copy serves the first pass and leaves ap fresh for
    // a second.
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (n < 0) {
        va_end(ap);
        return;
    }
    // n excludes the terminating null: 255 characters fit, 256 need the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else {
        // Room for the null that vsnprintf writes, trimmed off again below.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&text[0], text.size(), format, ap);
        text.resize(static_cast<size_t>(n));
    }
    va_end(ap);
    if (text.empty()) return;
    if (sink) {
        sink->append(text);
        return;
    }
    last_char = text.back();
    pending.append(text);
    // Tested after appending: 65000 bytes pending plus 1000 go out together as 66000.
    if (pending.size() >= 65536) flush_stdout();
}
