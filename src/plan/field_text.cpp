// Bounded text fields of the copy job: nothing is ever cut silently into another name.
#include "plan/field_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/disk.h"
#include "platform/process.h"
#include "platform/run_record.h"

bool set_field(char* field, size_t size, const char* text) {
    size_t length = std::strlen(text);
    // The length leaves out the terminator, so equality is refused too: an 81-byte field takes at
    // most 80 characters.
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
    // Starts on the old terminator; the extra byte copied brings the new one.
    std::memcpy(field + used, text, length + 1);
    return true;
}

namespace {

// The old messages that refuse a source or a destination: "Invalid source specification",
// "Source Specification C:-R Invalid", "... specificaton".
bool names_a_bad_argument(std::string message) {
    for (char& c : message)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return message.find("invalid") != std::string::npos &&
           message.find("specifica") != std::string::npos;
}

} // namespace

void fail_run(const char* message, const char* hint) {
    write_stdout("%s", message);
    if (hint) write_stderr_line(hint);
    // A user of today's tools who typed "-r" meets the old message about a name "-R".
    const std::string& option = run_record().options.short_option_like;
    if (!option.empty() && names_a_bad_argument(message))
        write_stderr_line("rudivezu: '" + printable_text(option) +
                          "' is read as a name: options begin with -- (see 'rudivezu --help')");
    exit_program(1);
}

void refuse_over_long() {
    fail_run("\nArgument too long");
}

void drive_text(int number, char* field, size_t size) {
    // Shifts to numbering from 1: 0 becomes 1, giving "A:".
    std::snprintf(field, size, "%c:", drive_letter(number + 1));
}
