// Drive letters and the messages about them.
#include "platform/disk/drive_letter.h"

// Checks drive numbers and medium sizes, setting *error only on failure, and puts the drive's
// letter before a message about it.
bool check_drive(int drive, std::string* error) {
    // Drives count from 1 for A:, so 0, which drive_of takes as the current drive, is refused
    // here.
    if (drive >= 1 && drive <= DRIVE_COUNT) return true;
    *error = "drive must be A: to E:";
    return false;
}

std::string drive_said(int drive, const std::string& what) {
    return std::string("drive ") + drive_letter(drive) + ": " + what;
}

bool check_medium_size(int64_t bytes, std::string* error) {
    if (bytes >= 512) return true;
    *error = "the size must be at least 512 bytes";
    return false;
}
