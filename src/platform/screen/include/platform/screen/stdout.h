// Standard output of the system: formatted text, written at once to a terminal and buffered when
// redirected, flushed before every key wait and at exit. While the full-screen view is on and
// standard output is the terminal, the text goes into the view at the shared cursor instead and
// is printed again once the view ends. Its end of a run is registered with the exit path.
#pragma once

#include <cstddef>
#include <string>

// The system's text: bytes in the run's code page, written out in UTF-8.
void write_stdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text of the platform's own, UTF-8 already (the help).
void write_stdout_text(const std::string& utf8);
void flush_stdout(); // before every key wait and at exit

// A test hook that stays in the product: while a sink is set, write_stdout appends to it instead
// of writing standard output. Tests compare standard output as the system wrote it, before the
// exit path's final line feed and without a redirected descriptor's large buffering; a
// descriptor standing in for standard output would change what they compare.
void capture_stdout(std::string* sink);

// The errno of the first write to standard output that failed since the last call, or 0; the
// next call answers 0 again (exit_program takes it; tests).
int stdout_take_write_error();

// The descriptor that standard output writes to: 1, whose kind (a terminal or redirected) is
// looked at once, on first use. stdout_attach makes it FD and looks at FD's kind at once, as
// terminal_attach does for the terminal; tests attach a pseudo-terminal or a pipe.
void stdout_attach(int fd);
int stdout_fd();
// Whether standard output is a terminal, as it was first found (or attached).
bool stdout_is_terminal();

// Called with every chunk just before it goes to the descriptor (the note on the terminal is
// erased first and keeps track of the cursor's column); null until the note registers it.
void stdout_set_before_write(void (*before)(const char* data, size_t length));
