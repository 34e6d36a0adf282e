// Ending the program. exit_program is the one way out of a run: it ends standard output, runs the
// platform's exit handlers (terminal restore) once, and ends the process. Tests install a hook
// that throws instead, so an ended run can be inspected. Standard output that could not be
// written is said once on standard error at the end ("rudivezu: write error: REASON"), and a run
// that would end with status 0 (or STATUS_NOT_WHOLE) ends with 1. Standard output itself sits above
// this file and registers its ends (set_output_ends).
#pragma once

#include <string>

[[noreturn]] void exit_program(int status);

// The end of an unattended run that went to its end while some matching file is not whole on the
// destination.
constexpr int STATUS_NOT_WHOLE = 3;

// A test hook that stays in the product: exit_program never returns, so a test that looks at an
// ended run in its own process needs the end to come back as an exception; a fake cannot stand
// in for the process's end. Real ends are tested in forked children.
using ExitHook = void (*)(int status); // must not return: tests throw ProgramExit
void set_exit_hook(ExitHook hook);
struct ProgramExit {
    int status;
};

// Handlers run once, last registered first, by exit_program and at a normal end.
void add_exit_handler(void (*handler)());
void run_exit_handlers();

// What a signal that ends the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE; one that the
// invoker ignores stays ignored) does before the process dies of it: STEP, async-signal-safe, runs
// from the handler, last registered first. The first step installs the handler.
void add_signal_step(void (*step)());
// What a run that ends in failure does last: STEP, async-signal-safe, runs from exit_program when
// the status is neither 0 nor STATUS_NOT_WHOLE (before a test's exit hook too), and from the
// handler of a signal that ends the run, as add_signal_step's.
void add_failure_step(void (*step)());

// Standard output's part of the end of a run: flush sends what is buffered; finish ends the
// output (the terminal put back, the text out with its final line feed); take_write_error gives
// the errno of the first failed write since the last call, or 0. Any of them may be null.
struct OutputEnds {
    void (*flush)();
    void (*finish)();
    int (*take_write_error)();
};
void set_output_ends(const OutputEnds& ends);

// For the end of a run: ends standard output as exit_program does, then writes LINE and a line
// feed on standard error, so that the two read in order on one terminal or in one file.
void write_stderr_line(const std::string& line);

// TEXT with each control character shown as '?': a name of the user's in a line of standard error.
std::string printable_text(std::string text);

// The platform's one fatal exit: standard output flushed, "rudivezu: MESSAGE" on standard error
// as one line (each control character shown as '?'), then exit_program(status).
[[noreturn]] void exit_with_error(int status, const std::string& message);
