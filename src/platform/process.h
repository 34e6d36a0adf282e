// Ending the program and standard output's plumbing. exit_program is the one way out of a run:
// it flushes standard output, runs the platform's exit handlers (terminal restore) once, and ends
// the process. Tests install a hook that throws instead, so an ended run can be inspected.
// Standard output that could not be written is said once on standard error at the end
// ("rudivezu: write error: REASON"), and a run that would end with status 0 ends with 1.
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

// The errno of the first write to standard output that failed since the last call, or 0; the
// next call answers 0 again (exit_program takes it; tests).
int stdout_take_write_error();

// For the end of a run: ends standard output as exit_program does (the terminal put back, the
// text out with its final line feed), then writes LINE and a line feed on standard error, so
// that the two read in order on one terminal or in one file.
void write_stderr_line(const std::string& line);
