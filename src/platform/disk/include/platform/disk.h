// The disk wing: the disk and file services of the old machine, drives A: to E: on host
// directories or FAT disk images, per-drive current directories, 8.3 directory search, free
// space, deletion, name parsing and buffered binary byte streams. It uses only the names and io
// wings;
// nothing above the platform knows what a drive's medium is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk/drive_letter.h"
#include "platform/names/code_page.h"
#include "platform/stream.h"

// What a search found a file as, unseen above the platform and filled by its medium: on a host
// directory, the host name and its device and inode, so that a delete or an open through the
// entry reaches that file or none, whatever its 8.3 name leads to by then. An empty host name:
// nothing kept, the 8.3 name alone names the file.
struct FoundFile {
    std::string host; // as long as the name is: a folder's every match holds one
    uint64_t dev = 0;
    uint64_t ino = 0;
};

// One match of a directory search. `name` is the 8.3 name in upper case, '.' only before an
// extension. The remaining fields are the search's own state, kept between find_first and
// find_next; callers use only `name` and `size`.
struct FindRecord {
    char name[13];
    int32_t size;
    FoundFile found; // what the search found it as
    void* search;    // names the search's state, released when find_next reports no more; a search
                     // left unfinished is released later by the platform, never by the caller
};

// Free space of a drive, in the old machine's 16-bit figures.
struct DiskFree {
    uint16_t available_clusters;
    uint16_t total_clusters;
    uint16_t bytes_per_sector;
    uint16_t sectors_per_cluster;
};

// The old machine's figures for a disk of total_bytes with free_bytes free: 512-byte sectors,
// the smallest power of two up to 64 sectors per cluster that keeps the total within 65,535
// clusters, both cluster counts clamped to 65,535 (so their product never wraps 32 bits).
DiskFree disk_free_figures(uint64_t total_bytes, uint64_t free_bytes);

// The entries of a directory that holds a fixed number of them: how many it holds now, and for
// how many more files it has room (a subdirectory of an image grows while a cluster is free; then
// `growing` is set: the next file's entry takes a cluster of the free space).
struct DirectoryEntries {
    uint32_t held;
    uint32_t free;
    bool growing;
};

// A name parsed into the 8 + 3 positions of a directory entry, blank padded.
struct ParsedName {
    uint8_t drive; // 0 = none given, 1 = A
    char name[8];
    char ext[3];
};

int get_current_drive(); // 0 = A
// The code page that the names on DRIVE's medium (0 = current, 1 = A) are in, and that a path
// on it is scanned and upper-cased in; the standard one where no medium is.
const CodePage& drive_code_page(int drive);
int get_current_directory(int drive, char* buffer); // drive 0 = current, 1 = A; buffer of 64+
char* get_working_directory(int size);              // "C:\DIR"; caller frees with free()
int change_directory(const char* path);             // 0 on success
int find_first(const char* pattern, FindRecord* record, int attributes); // 0 and the first match
int find_next(FindRecord* record);                                       // 0 and the next match
// How many more matches find_next gives RECORD's search (0 when it has none left).
size_t find_matches_left(const FindRecord* record);
// 0 and the first match alone, as find_first gives it, with no search left to run out: a look
// for a file that needs no more than the first does not examine every other match.
int find_first_only(const char* pattern, FindRecord* record, int attributes);
void get_disk_free(int drive, DiskFree* free_space);
// The free space of an empty disk in the drive (0 = current, 1 = A), in get_disk_free's figures:
// 1 when every disk the drive can hold is known (a drive of a fixed capacity, a series of media
// that are sized or formatted alike), 0 when an empty disk there may hold any amount (a host
// directory, or an image that may be swapped for any other). The multiple-disk copy asks it
// before it prompts for a new disk, so that a file that no disk can hold is not asked for again
// and again.
int get_empty_disk_free(int drive, DiskFree* free_space);
// 1 and the figures of the directory that holds PATH's last piece (a target path, or a
// directory and a pattern) when it holds a fixed number of entries, that directory's full text
// (B:\ or B:\SUB) in DIRECTORY, 80 bytes; 0 when it always has room for one more (a host folder)
// or cannot be found.
int get_directory_entries(const char* path, DirectoryEntries* entries, char* directory);
// 1 when PATH names an entry of its directory already (a file created there replaces it and takes
// no new entry), else 0.
int entry_exists(const char* path);
int delete_file(const char* path); // 0 on success
// Deletes the file that a search found as FOUND in PATH's directory (nullptr: by PATH's name),
// while it is still that file; else nothing, and not 0.
int delete_found_file(const char* path, const FoundFile* found);
int parse_file_name(const char* text, ParsedName* parsed, int option); // 0 on success

// One subdirectory that list_directories found: its 8.3 name, what names it on its medium (the
// same pair for a folder reached twice, as one mounted into itself) and its time in seconds (-1
// when it has none).
struct DirectoryRecord {
    char name[13];
    uint64_t device, inode;
    int64_t seconds;
    std::string long_name;       // beside its 8.3 name, in UTF-8; empty when none
    const char* long_name_fault; // why it may not stand as a long name; nullptr when it may
    // Of PATH itself (list_directories' *SELF): why it cannot be read whole, empty when it can;
    // and its host path below the drive's root ("SUB/Inner", "" for the root), where it has one
    // (ON_HOST).
    std::string fault;
    bool on_host;
    std::string host;
    bool may_pass_over; // *SELF: false where its read showed nothing that a tree passes over
};
// The subdirectories of the directory PATH ("A:\SUB\", "A:SUB\" or "A:"), in byte order of
// their 8.3 names, none reached through a symbolic link; *SELF names PATH itself. 0 on success.
// A directory that cannot be read whole has self->fault set: with 0 and what was read (an image's
// entries before a broken chain), or with an error when nothing could be read.
int list_directories(const char* path, std::vector<DirectoryRecord>* out, DirectoryRecord* self);
// What a tree's walk passes over in a directory of a host folder, that a copy would otherwise
// take: links to directories (never walked), links that lead nowhere, links that lead outside
// the drive's root, and entries that are neither regular files nor directories (FIFOs, sockets,
// devices).
enum class LeftOutKind : uint8_t { DIRECTORY_LINK, BROKEN_LINK, OUTSIDE_LINK, NOT_REGULAR };
constexpr int LEFT_OUT_KINDS = 4;
struct LeftOutEntry {
    LeftOutKind kind;
    std::string name83; // its own 8.3 name; empty when it has none
    std::string host;   // its host path below the drive's root ("SUB/my pipe")
};
// The entries of the directory of PATTERN ("A:\SUB\*.TXT") that a tree passes over, in byte
// order of their host names: each whose name (or the alias a file of its name would get) matches
// the pattern, and every link to a directory, which the walk would otherwise enter. 0 on success;
// a medium that holds nothing but files and directories (an image) gives none.
int list_left_out(const char* pattern, std::vector<LeftOutEntry>* out);

// Makes the directory PATH ("B:\SUB\NEW"), dated SECONDS (-1: the time of the copy). 0 also
// when it is a directory already; 82 when the disk has no room for it (no cluster, or no entry
// in the directory above), 5 when a name that is no directory is in the way, 3 when the
// directory above is not there.
int make_directory(const char* path, int64_t seconds);
// The directory PATH takes SECONDS as its time again once files were written into it (a host
// folder dates a directory by its last change); nothing happens where the time stays by itself.
void date_directory(const char* path, int64_t seconds);
// A number that changes whenever another medium is put into DRIVE (0 = current, 1 = A): what was
// made on the medium before may not be on the one in the drive now.
unsigned medium_serial(int drive);

// 1 when both paths name one existing file (on a host directory: the same device and inode), else
// 0. The copy asks this before it opens a target, so that a file is never emptied or appended
// onto itself.
int same_file(const char* path_a, const char* path_b);

// Opens PATH in MODE ("rb", "w+b" or "ab") on its drive's medium. Each drive_open_* below has its
// open_*_stream, the opening made into the stream (drive_streams.cpp).
StreamOpening drive_open_stream(const char* path, const char* mode);
Stream open_stream(const char* path, const char* mode);

// Opens for reading the file that a search found as FOUND in PATH's directory (nullptr: by
// PATH's name), while it is still that file; else no stream. With HOST_NAME, an opened file's
// host name below its drive's root goes there ("SUB/Read me"; "" where it has none, as on an
// image), from what the search found where that names it.
StreamOpening drive_open_found(const char* path, const FoundFile* found,
                               std::string* host_name = nullptr);
Stream open_found_stream(const char* path, const FoundFile* found,
                         std::string* host_name = nullptr);

// Opens for reading the file that a copy wrote as WRITTEN (its stream's id), PATH being the path
// the copy named it by, while it is still that file: never another that the name stands for now.
// What it reads comes from the medium afresh (on an image: the entry, the chain and the clusters
// from the image file), never from what the copy left in memory, which stays for the next file.
StreamOpening drive_open_written(const char* path, const FileId& written);
// Whether the run reads back what it writes (drive_open_written): only then does a medium learn
// what each file that it makes is, which costs a look more a file on a host folder.
void set_drive_reads_back(bool on);
bool drive_reads_back();
Stream open_written_stream(const char* path, const FileId& written);

// Opens the target PATH of a copy in MODE ("w+b" or "ab") out of line, the copy's source, at
// SOURCE_PATH, open as the file SOURCE. *onto_itself is 1, and no stream opened, when the target
// is that same file, which is then left exactly as it was: "w+b" empties a target only once it
// is known to be another file.
StreamOpening drive_open_target(const char* path, const char* mode, const char* source_path,
                                const FileId& source, int* onto_itself);
Stream open_target_stream(const char* path, const char* mode, const char* source_path,
                          const Stream* source, int* onto_itself);
