// Ending the program: one way out that ends standard output and runs the exit handlers once.
#include "platform/process.h"

#include "platform/console.h"

#include <cstdlib>
#include <vector>

namespace {
ExitHook exit_hook = nullptr;
std::vector<void (*)()>& exit_handlers() {
    static std::vector<void (*)()> handlers;
    return handlers;
}
bool handlers_ran = false;
} // namespace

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
    if (exit_hook) {
        exit_hook(status);
        std::abort(); // a hook that returns breaks the contract
    }
    run_exit_handlers();
    std::_Exit(status);
}
