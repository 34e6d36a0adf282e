// File lists: the source files to copy and the files of the destination directory, each entry an
// 8.3 name and a size, at most 200 entries with an always-empty slot after the last.
#pragma once

#include <cstdint>

#include "platform/disk.h"

constexpr int FILE_LIST_CAPACITY = 200;

struct FileEntry {
    char name[13];
    int32_t size;
    FoundFile found; // what the search found it as: a delete or an open reaches that file or none
};

struct FileList {
    int16_t count;
    FileEntry* entries[FILE_LIST_CAPACITY + 1]; // slot `count` is always empty (nullptr)
};

void add_file_entry(FileList* list, const char* name, int32_t size,
                    const FoundFile* found = nullptr);
void sort_file_list(FileList* list);
void release_file_list(FileList* list);
void remove_file_entry(FileList* list, int index);
