// Bounded text fields of the copy job: copying and appending that refuse, rather than cut or
// overrun, a text too long for its field.
#pragma once

#include <cstddef>

// Copies or appends `text` into a field of `size` bytes (terminator included). Returns false,
// leaving the field unchanged, when the result would not fit.
bool set_field(char* field, size_t size, const char* text);
bool append_field(char* field, size_t size, const char* text);

// Prints an error message of the planning or the copy (it begins with "\n") and ends the run
// with exit status 1; a HINT for the user of today goes after it on standard error as one line.
[[noreturn]] void fail_run(const char* message, const char* hint = nullptr);

// The one refusal of an over-long argument, directory, pattern chain or composed path: prints
// the message and ends the run with exit status 1.
[[noreturn]] void refuse_over_long();

// The letter of drive `number` (0 = A) followed by a colon, as a drive text.
void drive_text(int number, char* field, size_t size);
