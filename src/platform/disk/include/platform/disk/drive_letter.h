// Drive letters: the drives there are, the letter of each, and the messages about them that the
// start-up options and the changer give.
#pragma once

#include <cstdint>
#include <string>

constexpr int DRIVE_COUNT = 5; // A: to E:

// 1 to 26 for a letter A to Z or a to z, else 0.
inline int drive_of_letter(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}
// The letter of a drive, 1 = A.
inline char drive_letter(int drive) {
    return static_cast<char>('A' + drive - 1);
}
// True for drives 1 to DRIVE_COUNT; else false and "drive must be A: to E:".
bool check_drive(int drive, std::string* error);
// "drive X: " followed by WHAT.
std::string drive_said(int drive, const std::string& what);
// True for a medium of at least one sector; else false and the reason.
bool check_medium_size(int64_t bytes, std::string* error);
