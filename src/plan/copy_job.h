// The copy job: the one record of the run, read and written directly by every subsystem.
#pragma once

#include <cstdint>

#include "plan/file_list.h"

constexpr int DRIVE_TEXT_MAX = 4; // "A:" and room to spare
constexpr int PATH_TEXT_MAX = 80; // directories and patterns

struct CopyJob {
    char source_drive[DRIVE_TEXT_MAX + 1];
    char source_dir[PATH_TEXT_MAX + 1];
    char source_pattern[PATH_TEXT_MAX + 1];
    char dest_drive[DRIVE_TEXT_MAX + 1];
    char dest_dir[PATH_TEXT_MAX + 1];
    char dest_pattern[PATH_TEXT_MAX + 1];
    int32_t bytes_needed;
    int32_t bytes_available;
    int16_t concat_mode;
    int16_t multi_disk;
    int16_t files_copied;
    int16_t next_arg;
    FileList source_list;
    FileList dest_list;
};

extern CopyJob job;

void reset_copy_job(); // every text empty, every number 0, both lists empty (start of a run, tests)
