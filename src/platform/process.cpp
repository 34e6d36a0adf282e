// Ending the program: one way out that ends standard output and runs the exit handlers once.
#include "platform/process.h"

#include "platform/console.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {
ExitHook exit_hook = nullptr;
std::vector<void (*)()>& exit_handlers() {
    static std::vector<void (*)()> handlers;
    return handlers;
}
bool handlers_ran = false;
constexpr int STATUS_ERROR = 1;

void write_stderr(const std::string& text) {
    const char* p = text.data();
    size_t n = text.size();
    while (n > 0) {
        ssize_t w = ::write(2, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return; // standard error itself failing has no one left to tell
        p += w;
        n -= static_cast<size_t>(w);
    }
}
} // namespace

void write_stderr_line(const std::string& line) {
    stdout_finish();
    write_stderr(line + "\n");
}

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void add_exit_handler(void (*handler)()) { exit_handlers().push_back(handler); }

void run_exit_handlers() {
    if (handlers_ran) return;
    handlers_ran = true;
    auto& handlers = exit_handlers();
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)();
}

void exit_program(int status) {
    // Puts the terminal back before the last output, which includes what was written over the
    // full-screen view, so an error that ends the run while a window is open is still read.
    stdout_finish();
    // The copy went on without its messages; the end says that they were lost. A run that ends
    // with an error status of its own keeps it.
    if (const int error = stdout_take_write_error()) {
        write_stderr(std::string("rudivezu: write error: ") + std::strerror(error) + "\n");
        if (status == 0) status = STATUS_ERROR;
    }
    if (exit_hook) {
        exit_hook(status);
        std::abort(); // a hook that returns breaks the contract
    }
    run_exit_handlers();
    std::_Exit(status);
}
