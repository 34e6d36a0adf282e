// Unattended runs: the notes of files that are not whole in the run's record, what the run says of
// them at its end, and the disk changes that such a run makes by itself.
#include "platform/unattended.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/changer.h"
#include "platform/device_drive.h"
#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/drives.h"
#include "platform/process.h"

namespace {

constexpr int STATUS_ERROR = 1;
constexpr int STATUS_BAD_OPTIONS = 2;

void (*end_note)() = nullptr; // set_unattended_end_note's

RunOutcome& outcome() {
    return run_record().outcome;
}

// 0 = the current drive, 1 = A.
int drive_of(int drive) {
    return drive == 0 ? get_current_drive() + 1 : drive;
}

// Names come from disks and the command line: no control character reaches the error stream.
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return text;
}

// The end of an unattended run that cannot go on, WHY in UTF-8.
[[noreturn]] void end_run(const std::string& why) {
    write_stderr_line(printable("rudivezu: --batch: " + why));
    if (void (*note)() = std::exchange(end_note, nullptr)) note();
    exit_program(STATUS_ERROR);
}

} // namespace

void set_run_packs(int drive, int64_t empty_entries) {
    RunOptions& o = run_record().options;
    if (drive < 1 || drive > 2) return;
    o.pack = true;
    o.packs_onto[drive] = true;
    o.packed_empty_entries[drive] = empty_entries;
}

bool run_packs_onto(int drive, int64_t* empty_entries) {
    const RunOptions& o = run_record().options;
    const int number = drive_of(drive);
    if (number < 1 || number > 2 || !o.packs_onto[number]) return false;
    *empty_entries = o.packed_empty_entries[number];
    return true;
}

void refuse_pack(const std::string& why) {
    exit_with_error(STATUS_BAD_OPTIONS, "--pack: " + why);
}

const char* not_whole_text(NotWhole reason) {
    // clang-format off
    switch (reason) {
    case NotWhole::CANNOT_OPEN: return "cannot be opened";
    case NotWhole::CANNOT_READ: return "cannot be read";
    case NotWhole::CANNOT_WRITE: return "cannot be written";
    case NotWhole::CANNOT_CLOSE: return "cannot be closed";
    case NotWhole::LARGER_THAN_EMPTY_DISK: return "larger than an empty disk";
    case NotWhole::DIRECTORY_FULL: return "directory full";
    case NotWhole::ONTO_ITSELF: return "copy onto itself";
    case NotWhole::FAILED_READ_BACK: return "failed read-back";
    }
    // clang-format on
    return "not whole";
}

void note_file_not_whole() {
    outcome().file_not_whole = true;
}

void note_file_not_whole(const std::string& file, NotWhole reason) {
    outcome().file_not_whole = true;
    outcome().not_whole.push_back({CodePage::run().to_utf8(file), reason});
}

const std::vector<FileNotWhole>& files_not_whole() {
    return outcome().not_whole;
}

void note_directory_full(const std::string& directory, uint32_t held) {
    for (const auto& known : outcome().full_directories)
        if (known.first == CodePage::run().to_utf8(directory)) return;
    outcome().full_directories.emplace_back(CodePage::run().to_utf8(directory), held);
}

int unattended_end_status(int status) {
    const RunOutcome& o = outcome();
    for (const auto& [directory, held] : o.full_directories)
        write_stderr_line(printable("rudivezu: " + directory + " is full: its directory holds " +
                                    std::to_string(held) + " entries"));
    if (!run_record().options.unattended || status != 0 || !o.file_not_whole) return status;
    for (const FileNotWhole& f : o.not_whole)
        write_stderr_line(
            printable("rudivezu: not copied whole: " + f.file + ": " + not_whole_text(f.reason)));
    return STATUS_NOT_WHOLE;
}

bool drive_holds_series(int drive) {
    return changer_has_series(drive_of(drive));
}

void note_medium_written() {
    outcome().medium_written = true;
}

bool drive_is_device(int drive) {
    return device_drive(drive_of(drive));
}

std::string next_disk_unattended(int drive, const std::string& what) {
    outcome().medium_written = false;
    std::string name, why, lost;
    if (!changer_has_series(drive_of(drive)) && drive_is_device(drive))
        end_unattended_run(std::string(1, drive_letter(drive_of(drive))) + ": is full for " + what +
                           ": its disk is changed by hand, which --batch does not wait for");
    if (!changer_next_medium(drive_of(drive), &name, &why))
        end_run(std::string(1, drive_letter(drive_of(drive))) + ": needs a new disk for " +
                CodePage::run().to_utf8(what) + ": " + why);
    // A host name, as the system's text holds it: in the code page.
    return CodePage::run().bytes_of(name, '?', true, &lost);
}

void end_if_new_disk_lacks_room(int drive, const std::string& what, long size, long free) {
    const int number = drive_of(drive);
    std::string name;
    // Empty: made by this run, and nothing written onto it since it went in (no file and no
    // directory of a tree, in any directory of it).
    if (outcome().medium_written || !changer_medium_is_new(number, &name)) return;
    end_run(std::string(1, drive_letter(number)) + ": " + name + " is a new, empty disk with " +
            std::to_string(free) + " bytes free; " + CodePage::run().to_utf8(what) + " needs " +
            std::to_string(size));
}

void set_unattended_end_note(void (*note)()) {
    end_note = note;
}

void end_unattended_run(const std::string& why) {
    end_run(CodePage::run().to_utf8(why));
}

void note_files_left_out(long count, int capacity) {
    if (outcome().files_left_out_said || count <= 0) return;
    outcome().files_left_out_said = true;
    // Standard output goes first, so that on one terminal the line stands where it happened.
    flush_stdout();
    std::string line = "rudivezu: " + std::to_string(count) + " more matching file" +
                       (count == 1 ? " was" : "s were") + " left out: a list holds " +
                       std::to_string(capacity) + " files\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
