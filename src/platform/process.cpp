// Ending the program: one way out that flushes standard output and runs the exit handlers once.
#include "platform/process.h"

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
    flush_stdout();
    if (exit_hook) {
        exit_hook(status);
        std::abort(); // a hook that returns breaks the contract
    }
    run_exit_handlers();
    std::_Exit(status);
}
