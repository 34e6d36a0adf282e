// Bounded text fields of the copy job: nothing is ever cut silently into another name.
#include "plan/field_text.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"

bool set_field(char* field, size_t size, const char* text) {
    size_t length = std::strlen(text);
    if (length >= size) {
        return false;
    }
    std::memcpy(field, text, length + 1);
    return true;
}

bool append_field(char* field, size_t size, const char* text) {
    size_t used = std::strlen(field);
    size_t length = std::strlen(text);
    if (used + length >= size) {
        return false;
    }
    std::memcpy(field + used, text, length + 1);
    return true;
}

void fail_run(const char* message, const char* hint) {
    write_stdout("%s", message);
    if (hint) write_stderr_line(hint);
    exit_program(1);
}

void refuse_over_long() {
    fail_run("\nArgument too long");
}

void drive_text(int number, char* field, size_t size) {
    std::snprintf(field, size, "%c:", drive_letter(number + 1));
}
