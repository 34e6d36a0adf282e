// File lists: appending found files, sorting them by name, removing one and releasing them all.
// Every entry is its own allocation owned by the list, and slot `count` is kept empty at all times.
#include "plan/file_list.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "plan/field_text.h"

void add_file_entry(FileList* list, const char* name, int32_t size, const FoundFile* found) {
    if (list->count >= FILE_LIST_CAPACITY) {
        return; // a full list silently drops the file; its size is still counted by the caller
    }
    FileEntry* entry = new (std::nothrow) FileEntry;
    if (entry == nullptr) {
        fail_run("\n\aOut of Memory");
    }
    // Names come from the directory search (at most 12 characters); cut anything longer rather
    // than overrun the entry.
    std::strncpy(entry->name, name, sizeof entry->name - 1);
    entry->name[sizeof entry->name - 1] = '\0';
    entry->size = size;
    entry->found = found ? *found : FoundFile{};
    list->entries[list->count] = entry;
    list->count++;
    list->entries[list->count] = nullptr;
}

void sort_file_list(FileList* list) {
    // Byte-wise order, each character taken as an unsigned byte, a prefix first: strcmp's order.
    std::sort(
        list->entries, list->entries + list->count,
        [](const FileEntry* a, const FileEntry* b) { return std::strcmp(a->name, b->name) < 0; });
}

void release_file_list(FileList* list) {
    for (int i = 0; i < list->count; i++) {
        delete list->entries[i];
        list->entries[i] = nullptr;
    }
    list->count = 0;
    list->entries[0] = nullptr;
}

void remove_file_entry(FileList* list, int index) {
    if (index < 0 || index >= list->count) {
        return;
    }
    delete list->entries[index];
    // Close the gap; the old last slot becomes the new empty end slot.
    for (int i = index; i < list->count; i++) {
        list->entries[i] = list->entries[i + 1];
    }
    list->count--;
    list->entries[list->count] = nullptr;
}
