// Drive letters: the drives there are, the letter of each, and the messages about them that the
// start-up options and the changer give.
#pragma once

#include <cstdint>
#include <string>

#include "platform/io/drive_letters.h"

constexpr int DRIVE_COUNT = 5; // A: to E:

// True for drives 1 to DRIVE_COUNT; else false and "drive must be A: to E:".
bool check_drive(int drive, std::string* error);
// "drive X: " followed by WHAT.
std::string drive_said(int drive, const std::string& what);
// True for a medium of at least one sector; else false and the reason.
bool check_medium_size(int64_t bytes, std::string* error);
