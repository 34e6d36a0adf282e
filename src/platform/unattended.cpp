// Unattended runs: the setting, the record of files that are not whole, and the disk changes
// that such a run makes by itself.
#include "platform/unattended.h"

#include <cstdio>
#include <string>

#include "platform/changer.h"
#include "platform/drives.h"
#include "platform/process.h"

namespace {

bool unattended = false;
bool file_not_whole = false;
bool left_out_said = false;
constexpr int STATUS_ERROR = 1;

// 0 = the current drive, 1 = A.
int drive_of(int drive) {
    return drive == 0 ? get_current_drive() + 1 : drive;
}

} // namespace

void set_run_unattended() {
    unattended = true;
}

bool run_is_unattended() {
    return unattended;
}

void note_file_not_whole() {
    file_not_whole = true;
}

int unattended_end_status(int status) {
    return unattended && status == 0 && file_not_whole ? STATUS_NOT_WHOLE : status;
}

bool drive_holds_series(int drive) {
    return changer_has_series(drive_of(drive));
}

std::string next_disk_unattended(int drive, const std::string& what) {
    std::string name, why;
    if (!changer_next_medium(drive_of(drive), &name, &why))
        end_unattended_run(std::string(1, drive_letter(drive_of(drive))) +
                           ": needs a new disk for " + what + ": " + why);
    return name;
}

void end_unattended_run(const std::string& why) {
    std::string line = "rudivezu: --batch: " + why;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    write_stderr_line(line);
    exit_program(STATUS_ERROR);
}

void note_files_left_out(long count, int capacity) {
    if (left_out_said || count <= 0) return;
    left_out_said = true;
    // Standard output goes first, so that on one terminal the line stands where it happened.
    flush_stdout();
    std::string line = "rudivezu: " + std::to_string(count) + " more matching file" +
                       (count == 1 ? " was" : "s were") + " left out: a list holds " +
                       std::to_string(capacity) + " files\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
