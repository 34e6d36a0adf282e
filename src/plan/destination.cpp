// The destination of the copy job, and the path check that leaves every drive's current
// directory as it was found.
#include "plan/destination.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "plan/copy_job.h"
#include "plan/field_text.h"
#include "plan/source_args.h"
#include "platform/disk.h"
#include "platform/disk/long_name_targets.h"
#include "platform/startup.h"

namespace {

constexpr int CURRENT_DIR_BUFFER = 256;
constexpr int WORKING_DIR_SIZE = 100;

// Drive numbers of the disk services, 1 = A, for a drive text's letter (upper case); 0 when the
// letter is none that a drive can have, so that no service is asked about it.
int letter_drive(const char* drive) {
    return drive_of_letter(drive[0]);
}

// The old arithmetic: 16-bit figures multiplied in 32 bits.
int32_t free_bytes_of(const DiskFree& free_space) {
    uint32_t bytes = uint32_t{free_space.available_clusters} * free_space.bytes_per_sector *
                     free_space.sectors_per_cluster;
    return static_cast<int32_t>(bytes);
}

} // namespace

void parse_destination_args(int argc, char** argv) {
    if (job.next_arg >= argc) {
        current_directory_field(job.dest_dir);
        drive_text(get_current_drive(), job.dest_drive, sizeof job.dest_drive);
        // Texts, compared exactly: two spellings of one directory are not recognised here.
        if (std::string(job.dest_drive) + job.dest_dir ==
            std::string(job.source_drive) + job.source_dir) {
            fail_run("\nDestination default path = source path");
        }
        std::strcpy(job.dest_pattern, "*.*");
        return;
    }
    const char* argument = argv[job.next_arg];
    const char* rest = nullptr;
    if (split_drive(argument, job.dest_drive, &rest) < 0) {
        fail_run("\nInvalid destination drive specificaton");
    }
    if (std::strlen(rest) > PATH_TEXT_MAX ||
        !split_path(drive_code_page(letter_drive(job.dest_drive)), rest, job.dest_dir,
                    job.dest_pattern)) {
        refuse_over_long();
    }
    // A character that the code page does not hold names no directory or file to write.
    if (argument_lost_characters(argument)) {
        fail_run("\nInvalid destination path specification");
    }
}

void check_paths() {
    char* working = get_working_directory(WORKING_DIR_SIZE);
    if (working == nullptr) {
        fail_run("\nSource Disk Error \a");
    }
    bool other_drive = job.dest_drive[0] != '\0' && job.dest_drive[0] - 'A' != get_current_drive();
    char other_dir[CURRENT_DIR_BUFFER] = "";
    if (other_drive) {
        int drive = letter_drive(job.dest_drive);
        if (drive == 0 || get_current_directory(drive, other_dir) != 0) {
            std::free(working);
            fail_run("\nInvalid destination path specification");
        }
        other_dir[CURRENT_DIR_BUFFER - 1] = '\0';
    }

    std::string test =
        std::string(job.dest_drive) + (job.dest_dir[0] != '\0' ? job.dest_dir : "\\");
    // A root (B:\) or a drive-less top-level directory of up to two characters (\XY\) keeps its
    // backslash; every longer path is entered without it.
    if (test.size() > 4 && drive_code_page(letter_drive(job.dest_drive)).ends_with(test, '\\')) {
        test.pop_back();
    }
    if (change_directory(test.c_str()) != 0) {
        std::free(working);
        fail_run("\nInvalid destination path specification");
    }
    int back = change_directory(working);
    std::free(working);
    if (back != 0) {
        fail_run("\nSource disk error");
    }
    if (other_drive) {
        std::string previous = std::string(job.dest_drive) + "\\" + other_dir;
        if (change_directory(previous.c_str()) != 0) {
            fail_run("\nSource disk error");
        }
    }
}

int drive_number(const char* drive) {
    static const char* const DRIVES[] = {"", "A:", "B:", "C:", "D:", "E:"};
    for (int i = 0; i < 6; i++) {
        if (std::strcmp(drive, DRIVES[i]) == 0) {
            return i;
        }
    }
    fail_run("\nInvalid drive specification");
}

int32_t destination_free_bytes() {
    DiskFree free_space{};
    get_disk_free(drive_number(job.dest_drive), &free_space);
    return free_bytes_of(free_space);
}

int32_t destination_empty_disk_bytes() {
    DiskFree free_space{};
    if (!get_empty_disk_free(drive_number(job.dest_drive), &free_space)) return -1;
    return free_bytes_of(free_space);
}

bool target_has_entry(const char* target, const char* source, DirectoryEntries* entries,
                      char* directory) {
    if (!get_directory_entries(target, entries, directory)) return true;
    const size_t needed = target_new_entries(target, source);
    return needed == 0 || directory_has_room(target, needed);
}

int32_t target_free_bytes(const char* target, const char* source) {
    DiskFree free_space{};
    get_disk_free(drive_number(job.dest_drive), &free_space);
    int32_t bytes = free_bytes_of(free_space);
    DirectoryEntries entries{};
    char directory[80];
    // A full directory is a full disk; one that must grow for the entry gives it a cluster.
    if (!target_has_entry(target, source, &entries, directory)) return 0;
    if (entries.growing && target_new_entries(target, source) > 0) {
        const int32_t cluster = free_space.bytes_per_sector * free_space.sectors_per_cluster;
        bytes = bytes > cluster ? bytes - cluster : 0;
    }
    return bytes;
}

int64_t destination_free_entries() {
    DirectoryEntries entries{};
    char directory[80];
    std::string path = std::string(job.dest_drive) + job.dest_dir;
    if (get_directory_entries(path.c_str(), &entries, directory)) return entries.free;
    // Not there yet: it is made in the nearest directory above that is, which needs an entry.
    const CodePage& page = drive_code_page(letter_drive(job.dest_drive));
    while (path.size() > std::strlen(job.dest_drive) + 1 && page.ends_with(path, '\\')) {
        path.pop_back();
        // The directory above ends at the last backslash, or at the drive's colon.
        size_t cut = std::string::npos;
        for (char end : {'\\', ':'})
            if (const char* at = page.find_last(path.c_str(), end))
                if (cut == std::string::npos || static_cast<size_t>(at - path.c_str()) > cut)
                    cut = static_cast<size_t>(at - path.c_str());
        if (cut == std::string::npos) break;
        const std::string made = path;
        path.resize(cut + 1);
        if (get_directory_entries(path.c_str(), &entries, directory))
            return target_has_entry(made.c_str(), nullptr, &entries, directory) ? -1 : 0;
    }
    return -1;
}
