// Ending the program: one way out that ends standard output and runs the exit handlers once.
#include "platform/io/exit_path.h"

#include <csignal>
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
// Steps are few (the terminal's restore, the media made) and must be read by a handler at any
// moment, so they stand in fixed arrays and each count grows only once its step is in place.
constexpr int STEP_LIMIT = 8;
using Step = void (*)();
Step signal_steps[STEP_LIMIT];
volatile sig_atomic_t signal_step_count = 0;
Step failure_steps[STEP_LIMIT];
int failure_step_count = 0;

// Installed with SA_RESETHAND | SA_NODEFER, so that the raise takes the default action and the
// process ends of the same signal, with the status that tells it.
void on_ending_signal(int sig) {
    for (int i = signal_step_count; i-- > 0;)
        signal_steps[i]();
    raise(sig);
}

void install_ending_handler() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_ending_signal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        // A signal that the invoker ignores (nohup, background jobs, no job control) stays so.
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
}

void run_failure_steps() {
    for (int i = failure_step_count; i-- > 0;)
        failure_steps[i]();
}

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

void add_signal_step(void (*step)()) {
    if (signal_step_count >= STEP_LIMIT) std::abort(); // a new step needs a larger array
    signal_steps[signal_step_count] = step;
    if (signal_step_count++ == 0) install_ending_handler();
}

void add_failure_step(void (*step)()) {
    if (failure_step_count >= STEP_LIMIT) std::abort();
    failure_steps[failure_step_count++] = step;
    add_signal_step(step);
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
    if (status != 0 && status != STATUS_NOT_WHOLE) run_failure_steps();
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
