// The source of the copy job: drive, directory and pattern from the command line, continuation
// arguments joined into the pattern, and a check of every joined part against the disk.
#include "plan/source_args.h"

#include <cstring>
#include <string>
#include <vector>

#include "plan/copy_job.h"
#include "plan/field_text.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/startup.h"

namespace {

// Answers of get_current_directory are far shorter than this; what does not fit the job's
// directory field is refused below, not cut.
constexpr int CURRENT_DIR_BUFFER = 256;

// The pieces of a text split at `separator`, empty pieces skipped, each with where it starts.
struct Piece {
    std::string text;
    size_t start;
};

std::vector<Piece> split_pieces(const CodePage& page, const char* text, char separator) {
    std::vector<Piece> pieces;
    const std::string whole = text;
    size_t start = 0;
    for (size_t end; start <= whole.size(); start = end + 1) {
        end = page.find(whole, separator, start);
        if (end == std::string::npos) end = whole.size();
        if (end > start) {
            pieces.push_back({whole.substr(start, end - start), start});
        }
    }
    return pieces;
}

} // namespace

std::vector<std::string> pattern_parts(const char* pattern) {
    std::vector<std::string> parts;
    const CodePage& page = drive_code_page(drive_of_letter(job.source_drive[0]));
    for (const Piece& piece : split_pieces(page, pattern, '+')) {
        parts.push_back(piece.text);
    }
    return parts;
}

bool split_path(const CodePage& page, const char* text, char* dir, char* pattern) {
    std::string new_dir;
    std::string new_pattern;
    const char* last = page.find_last(text, '\\');
    if (last == nullptr) {
        new_pattern = text;
    } else {
        size_t final_start = static_cast<size_t>(last - text) + 1;
        std::vector<Piece> pieces = split_pieces(page, text, '\\');
        new_dir = "\\";
        for (size_t i = 0; i < pieces.size(); i++) {
            // The first piece is a directory even when nothing follows it: \LETTER.TXT names a
            // directory LETTER.TXT. Kept on purpose: a destination B:\DIR sends the copies into
            // \DIR, and a source \LETTER.TXT names no file and is refused by the check.
            if (i > 0 && pieces[i].start == final_start) {
                new_pattern = pieces[i].text;
            } else {
                new_dir += pieces[i].text + "\\";
            }
        }
    }
    if (new_dir.size() > PATH_TEXT_MAX || new_pattern.size() > PATH_TEXT_MAX) {
        return false;
    }
    std::memcpy(dir, new_dir.c_str(), new_dir.size() + 1);
    std::memcpy(pattern, new_pattern.c_str(), new_pattern.size() + 1);
    page.upper_in_place(dir);
    page.upper_in_place(pattern);
    return true;
}

int split_drive(const char* argument, char* drive, const char** rest) {
    const char* colon = std::strchr(argument, ':');
    if (colon == nullptr) {
        *rest = argument;
        return 0;
    }
    // Nothing before the colon (":X" or "::") is no drive at all, and is refused like a drive
    // part of several characters.
    if (colon - argument != 1) {
        return -1;
    }
    drive[0] = drive_code_page(0).upper(argument[0]);
    drive[1] = ':';
    drive[2] = '\0';
    *rest = colon + 1;
    return 1;
}

void current_directory_field(char* dir) {
    char current[CURRENT_DIR_BUFFER] = "";
    if (get_current_directory(0, current) != 0) {
        write_stdout("\nCurrent directory error");
        dir[0] = '\0';
        return;
    }
    current[CURRENT_DIR_BUFFER - 1] = '\0';
    if (current[0] == '\0') {
        dir[0] = '\0';
        return;
    }
    std::string composed = std::string("\\") + current + "\\";
    if (!set_field(dir, PATH_TEXT_MAX + 1, composed.c_str())) {
        refuse_over_long();
    }
}

void parse_source_args(int argc, char** argv) {
    if (argc < 2) {
        // The old message as it was, and for the user of today the way to the help.
        fail_run("\nYou must enter a source specification.",
                 "Try 'rudivezu --help' for more information.");
    }
    const char* rest = nullptr;
    int has_drive = split_drive(argv[1], job.source_drive, &rest);
    if (has_drive < 0) {
        fail_run("\nInvalid source drive specificaton");
    }
    if (has_drive == 0) {
        drive_text(get_current_drive(), job.source_drive, sizeof job.source_drive);
    }
    if (std::strlen(rest) > PATH_TEXT_MAX ||
        !split_path(drive_code_page(drive_of_letter(job.source_drive[0])), rest, job.source_dir,
                    job.source_pattern)) {
        refuse_over_long();
    }
    if (job.source_dir[0] == '\0' && job.source_drive[0] - 'A' == get_current_drive()) {
        current_directory_field(job.source_dir);
    }
    // A character that the code page does not hold names no file: never a pattern of others.
    bool lost = argument_lost_characters(argv[1]);

    job.next_arg = 2;
    while (job.next_arg < argc && argv[job.next_arg][0] == '+') {
        job.concat_mode = 1;
        lost = lost || argument_lost_characters(argv[job.next_arg]);
        if (!append_field(job.source_pattern, sizeof job.source_pattern, argv[job.next_arg])) {
            refuse_over_long();
        }
        drive_code_page(drive_of_letter(job.source_drive[0])).upper_in_place(job.source_pattern);
        job.next_arg++;
    }
    if (lost) {
        fail_run(("\nSource Specification " + std::string(job.source_drive) + job.source_dir +
                  job.source_pattern + " Invalid")
                     .c_str());
    }
}

bool first_normal_file(const char* path, FindRecord* first) {
    return find_first_only(path, first, 0) == 0;
}

void check_source_args() {
    std::vector<std::string> parts = pattern_parts(job.source_pattern);
    if (parts.empty()) {
        parts.push_back(""); // the drive and directory alone: found nothing, refused below
    }
    for (size_t i = 0; i < parts.size(); i++) {
        std::string path = std::string(job.source_drive) + job.source_dir + parts[i];
        FindRecord found;
        if (!first_normal_file(path.c_str(), &found)) {
            fail_run((i == 0 ? "\nSource Specification " + path + " Invalid"
                             : "\nSource specification " + path + " invalid")
                         .c_str());
        }
    }
}
