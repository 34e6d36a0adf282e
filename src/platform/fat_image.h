// FAT12 and FAT16 disk images (diskettes and small hard disks, 512-byte sectors) as the medium
// of a drive: formatting, recognising and reading and writing them in place. host_drive.cpp
// maps paths and names and hands the services of an image drive to the functions here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"

// Writes a fresh, empty FAT12/FAT16 file system of `bytes` bytes (the standard diskette
// geometries for 360K/720K/1.2M/1.44M/2.88M, else a sensible FAT16 layout) into a new file
// at host_path; false with a one-line reason when it cannot (exists already, bad size...).
bool fat_format_image(const std::string& host_path, uint64_t bytes, std::string* error);
// Whether fat_format_image can make an image of `bytes` bytes; false with the reason if not.
bool fat_size_possible(uint64_t bytes, std::string* error);
// True when host_path is a regular file or block device that holds a FAT12/16 file system.
bool fat_is_image(const std::string& host_path);
// The free bytes of an empty disk: of the fresh file system that fat_format_image makes of
// `bytes` bytes, or of the file system in the image at host_path with every cluster free; 0 when
// there is no such file system.
uint64_t fat_fresh_free_bytes(uint64_t bytes);
uint64_t fat_empty_free_bytes(const std::string& host_path);

// An opened image: its geometry and its file allocation table, kept in memory while the medium
// stays in. Open streams share it with the drive, so a medium forgotten or remounted while a
// stream is open stays valid for that stream.
struct FatVolume;

// Opens the image at host_path for reading and writing, or for reading only when the host allows
// no more or the file has no owner-write permission (a write-protected diskette, also for root);
// nullptr with a one-line reason when it is not a FAT12/16 image, is cut short or is locked by
// another process. The volume holds a flock(2) lock on the image until it closes: exclusive, or
// shared when write-protected. A hard disk image with a partition table holds its file system in
// its first FAT12/16 partition.
std::shared_ptr<FatVolume> fat_open_volume(const std::string& host_path, std::string* error);

// Whether a stream is open on the volume.
bool fat_volume_in_use(const FatVolume& volume);

// The old machine's error codes that the image services give (0 = success).
enum FatError {
    FAT_OK = 0,
    FAT_FILE_NOT_FOUND = 2,
    FAT_PATH_NOT_FOUND = 3,
    FAT_ACCESS_DENIED = 5,
    FAT_GENERAL_FAILURE = 31,
};

// Directory entry attributes.
constexpr uint8_t FAT_READ_ONLY = 0x01;
constexpr uint8_t FAT_HIDDEN = 0x02;
constexpr uint8_t FAT_SYSTEM = 0x04;
constexpr uint8_t FAT_VOLUME_LABEL = 0x08;
constexpr uint8_t FAT_DIRECTORY = 0x10;
constexpr uint8_t FAT_ARCHIVE = 0x20;

// A directory is named by its first cluster; 0 is the root directory.
using FatDirectory = uint32_t;

// The directory that a list of 8.3 names from the root leads to.
int fat_find_directory(FatVolume& volume, const std::vector<std::string>& names,
                       FatDirectory* directory);

// One entry of a directory, in the order on disk: long-name slots, deleted entries and "." and
// ".." are left out. `name` is the entry's name in "NAME.EXT" form, letters upper-cased, a
// leading 0x05 read as the 0xE5 that it stands for; it may still be no valid 8.3 name.
struct FatListing {
    std::string name;
    uint8_t attributes;
    uint32_t size;
};
int fat_list_directory(FatVolume& volume, FatDirectory directory, std::vector<FatListing>* out);

// NAME is an upper-case 8.3 name ("NAME.EXT" or "NAME"). Deleting frees the file's clusters;
// a read-only file, a directory, a volume label or a file with a stream open is refused.
int fat_delete_file(FatVolume& volume, FatDirectory directory, const std::string& name);

// Where a regular file's directory entry lies, which names the file on this medium; false when
// there is no such file.
bool fat_file_identity(FatVolume& volume, FatDirectory directory, const std::string& name,
                       uint64_t* where);

// Free space in the image's own cluster figures.
DiskFree fat_disk_free(FatVolume& volume);

// --- Streams --------------------------------------------------------------------------------
// Descriptors of streams on images start far above any the host hands out, so that the stream
// calls tell them from host descriptors with one compare, on their slow path only.
constexpr int FAT_STREAM_FD_BASE = 1 << 24;
inline bool fat_is_stream(int fd) {
    return fd >= FAT_STREAM_FD_BASE;
}

enum class FatOpenMode { Read, Create, Append }; // "rb", "w+b" (created or emptied), "ab"

// Opens NAME in DIRECTORY: {descriptor, writing, room}, descriptor -1 on failure. Creating
// fails when the directory has no free entry and cannot grow ("root directory full"); room is
// what the file may still grow by before the disk is full.
struct StreamOpening fat_open_stream(const std::shared_ptr<FatVolume>& volume,
                                     FatDirectory directory, const std::string& name,
                                     FatOpenMode mode);
long fat_stream_read(int fd, unsigned char* buffer, size_t length);      // bytes; 0 at end; -1
bool fat_stream_write(int fd, const unsigned char* data, size_t length); // all of it, or false
int fat_stream_close(int fd);                                            // 0, or -1
