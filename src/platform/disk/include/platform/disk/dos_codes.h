// The old machine's error codes, as its disk services report them, and the attribute bits of
// its directory entries. Every medium answers in these.
#pragma once

#include <cstdint>

enum DosError : int {
    DOS_OK = 0,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_DRIVE = 15,
    DOS_NO_MORE_FILES = 18,
    DOS_GENERAL_FAILURE = 31,
    DOS_CANNOT_MAKE = 82, // no room for a new directory: no free entry or cluster
};

// Directory entry attributes.
constexpr uint8_t DOS_READ_ONLY = 0x01;
constexpr uint8_t DOS_HIDDEN = 0x02;
constexpr uint8_t DOS_SYSTEM = 0x04;
constexpr uint8_t DOS_VOLUME_LABEL = 0x08;
constexpr uint8_t DOS_DIRECTORY = 0x10;
constexpr uint8_t DOS_ARCHIVE = 0x20;
