// Ending the program: one way out that ends standard output and runs the exit handlers once.
#include "platform/io/exit_path.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/io/posix_io.h"

namespace {
ExitHook exit_hook = nullptr;
std::vector<void (*)()>& exit_handlers() {
    static std::vector<void (*)()> handlers;
    return handlers;
}
bool handlers_ran = false;
constexpr int STATUS_ERROR = 1;
// Set by standard output when it is linked in; constant-initialised, so a registration from
// another file's static initialiser always finds it ready.
OutputEnds output_ends = {nullptr, nullptr, nullptr};

void finish_output() {
    if (output_ends.finish) output_ends.finish();
}

// Standard error itself failing has no one left to tell.
void write_stderr(const std::string& text) {
    write_all(2, text.data(), text.size());
}
} // namespace

void set_output_ends(const OutputEnds& ends) {
    output_ends = ends;
}

void write_stderr_line(const std::string& line) {
    finish_output();
    write_stderr(line + "\n");
}

void set_exit_hook(ExitHook hook) {
    exit_hook = hook;
}

void add_exit_handler(void (*handler)()) {
    exit_handlers().push_back(handler);
}

void run_exit_handlers() {
    if (handlers_ran) return;
    handlers_ran = true;
    auto& handlers = exit_handlers();
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        (*it)();
}

void exit_program(int status) {
    // Puts the terminal back before the last output, which includes what was written over the
    // full-screen view, so an error that ends the run while a window is open is still read.
    finish_output();
    // The copy went on without its messages; the end says that they were lost. A run that ends
    // with an error status of its own keeps it; one that ended normally, whole or not, is now an
    // error of the system.
    if (const int error = output_ends.take_write_error ? output_ends.take_write_error() : 0) {
        write_stderr(std::string("rudivezu: write error: ") + std::strerror(error) + "\n");
        if (status == 0 || status == STATUS_NOT_WHOLE) status = STATUS_ERROR;
    }
    if (exit_hook) {
        exit_hook(status);
        std::abort(); // a hook that returns breaks the contract
    }
    run_exit_handlers();
    std::_Exit(status);
}

std::string printable_text(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return text;
}

void exit_with_error(int status, const std::string& message) {
    if (output_ends.flush) output_ends.flush();
    // A message may hold any byte of the user's; a line feed or other control character in it
    // must neither break the one line nor reach the terminal as a control.
    write_stderr(printable_text("rudivezu: " + message) + "\n");
    exit_program(status);
}
