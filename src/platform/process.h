// Ending the program and standard output's plumbing. exit_program is the one way out of a run:
// it flushes standard output, runs the platform's exit handlers (terminal restore) once, and ends
// the process. Tests install a hook that throws instead, so an ended run can be inspected.
#pragma once

#include <string>

[[noreturn]] void exit_program(int status);

using ExitHook = void (*)(int status); // must not return: tests throw ProgramExit
void set_exit_hook(ExitHook hook);
struct ProgramExit {
    int status;
};

// Handlers run once, last registered first, by exit_program and at a normal end.
void add_exit_handler(void (*handler)());
void run_exit_handlers();

// While a sink is set, write_stdout appends to it instead of writing standard output (tests).
void capture_stdout(std::string* sink);
void flush_stdout(); // before every key wait and at exit
