// FAT12 and FAT16 disk images (diskettes and small hard disks, in sectors of 512 to 4096 bytes as
// their boot sectors say, raw or in a container): recognising them and reading and writing them
// in place. The FAT medium (fat_medium.h) maps a drive's paths onto them; making a new image is
// fat_format.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/medium.h"

// True when host_path is a regular file or block device that holds a FAT12/16 file system: at its
// start, else in the partition PARTITION of its partition table (0: its first FAT12/16 one).
bool fat_is_image(const std::string& host_path, int partition = 0);
// The free bytes of that file system with every cluster free; 0 when there is none.
uint64_t fat_empty_free_bytes(const std::string& host_path, int partition = 0);

// What tells one medium from another when a drive's medium is changed by hand: its volume serial
// and label (0 and "" when the boot sector has none) and a check sum of its root directory.
struct FatIdentity {
    uint32_t serial = 0;
    std::string label;
    uint64_t root = 0;
    bool operator==(const FatIdentity& o) const {
        return serial == o.serial && label == o.label && root == o.root;
    }
};
// The identity of the file system on the host file at HOST_PATH, read without holding it; false
// when it holds none.
bool fat_identity(const std::string& host_path, FatIdentity* id, int partition = 0);

// An opened image: its geometry and its file allocation table, kept in memory while the medium
// stays in. Open streams share it with the drive, so a medium forgotten or remounted while a
// stream is open stays valid for that stream.
struct FatVolume;

// Opens the image at host_path for reading and writing, or for reading only when the host allows
// no more or the file has no owner-write permission (a write-protected diskette, also for root);
// nullptr with a one-line reason when it is not a FAT12/16 image, is cut short or is locked by
// another process. The volume holds a flock(2) lock on the image until it closes: exclusive, or
// shared when write-protected. A hard disk image with a partition table holds its file system in
// the partition PARTITION (1 to 4 the primary entries, 5 on the logical drives), or for 0 in its
// first FAT12/16 partition; a partition that is missing, of another type or cut off behind a
// broken chain of logical drives is refused, the reason naming the image and the partition.
// BESIDE, where given, is a volume of the run on the same file (another partition of the disk),
// whose open file and lock the new volume shares.
std::shared_ptr<FatVolume> fat_open_volume(const std::string& host_path, std::string* error,
                                           int partition = 0, const FatVolume* beside = nullptr);
// Where the volume's file system starts in its image file, which tells two partitions apart.
uint64_t fat_volume_start(const FatVolume& volume);

// Whether a stream is open on the volume.
bool fat_volume_in_use(const FatVolume& volume);
// The code page that the names on the volume are in.
const CodePage& fat_volume_code_page(const FatVolume& volume);

// The image services answer in the old machine's codes (dos_codes.h), DOS_OK on success.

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
    uint32_t first = 0;          // its first cluster
    uint16_t time = 0, date = 0; // its write time and date fields
};
// A directory whose chain breaks off lists the entries of the clusters before the break, and
// *BROKEN (when given) says why it stops there; it is nullptr for a sound one. Nothing is written
// into such a directory.
int fat_list_directory(FatVolume& volume, FatDirectory directory, std::vector<FatListing>* out,
                       const char** broken = nullptr);

// Makes the subdirectory NAME (upper-case 8.3) in DIRECTORY, dated SECONDS, with its "." and
// ".." entries: its cluster goes into the table first, then its entry into the directory above,
// so a cut leaves at most a lost cluster. DOS_OK, also when NAME is a directory already;
// DOS_CANNOT_MAKE when there is no free cluster or entry, DOS_ACCESS_DENIED when another entry
// has the name or the image is write-protected.
int fat_make_directory(FatVolume& volume, FatDirectory directory, const std::string& name,
                       int64_t seconds);
// As fat_make_directory for the directory of LONG_NAME (UTF-8, a valid long name): the entry
// whose long name it is, compared without case, else a new directory named as fat_open_long
// names a new file (case bits, or long-name slots beside a free alias). *name83 gets its 8.3 name.
int fat_make_long_directory(FatVolume& volume, FatDirectory directory, const std::string& long_name,
                            int64_t seconds, std::string* name83);

// NAME is an upper-case 8.3 name ("NAME.EXT" or "NAME"). Deleting frees the file's clusters;
// a read-only file, a directory, a volume label or a file with a stream open is refused.
int fat_delete_file(FatVolume& volume, FatDirectory directory, const std::string& name);

// Whether DIRECTORY has room for a new entry and LONG_SLOTS long-name slots right before it
// (long_slots_for, fat_long_name.h): free slots in a row, or clusters for a subdirectory to grow
// by. Nothing changes.
bool fat_directory_room(FatVolume& volume, FatDirectory directory, size_t long_slots);

// Where a regular file's directory entry lies, which names the file on this medium; false when
// there is no such file.
bool fat_file_identity(FatVolume& volume, FatDirectory directory, const std::string& name,
                       uint64_t* where);

// How many entries DIRECTORY holds and how many more files it has room for (a subdirectory as far
// as the free clusters let it grow); false when it cannot be read.
bool fat_directory_entries(FatVolume& volume, FatDirectory directory, DirectoryEntries* entries);

// Free space in the image's own cluster figures.
DiskFree fat_disk_free(FatVolume& volume);

// --- Streams --------------------------------------------------------------------------------

// Opens for reading the file NAME whose directory entry lies at ENTRY (as fat_file_identity
// gives it) from the image file alone: the entry, its chain's entries in the table and its
// clusters are read as the image holds them now, never from what the volume keeps, and nothing
// kept is dropped. No stream when the entry there is no longer a regular file of that name; a
// read fails where the chain breaks off before the file's end or runs on past it.
StreamOpening fat_open_read_back(const std::shared_ptr<FatVolume>& volume, const std::string& name,
                                 uint64_t entry);
// Opens NAME in DIRECTORY. Creating fails when the directory has no free entry and cannot grow
// ("root directory full"); room is what the file may still grow by before the disk is full. The
// opening's handle is the image's stream, its fd -1: the file has no host descriptor.
StreamOpening fat_open_stream(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                              const std::string& name, OpenMode mode);
// The long name of NAME (UTF-16): what valid long-name slots right before its entry hold (their
// check sum its entry's, their slots in order), else its 8.3 name as its case bits show it; false
// when it has neither, as an 8.3 name in upper case alone.
bool fat_long_name(FatVolume& volume, FatDirectory directory, const std::string& name,
                   std::u16string* long_name);
// Opens for OPEN_CREATE the file of LONG_NAME (UTF-8, a valid long name) in DIRECTORY, found
// without case by the long names of its files, else made: under its 8.3 name with case bits when
// that keeps it, else with long-name slots and a short name free in the directory by the alias
// rule. *name83 gets the 8.3 name opened. A directory without room for every slot that the name
// needs is full: nothing opens.
StreamOpening fat_open_long(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                            const std::string& long_name, std::string* name83);
// How many entries a new target needs that fat_open_long (USABLE) or fat_open_unnamed would open
// for LONG_NAME under NAME83: 0 where it finds a file, else the entry and its long-name slots.
size_t fat_long_target_entries(FatVolume& volume, FatDirectory directory, const std::string& name83,
                               const std::string& long_name, bool usable);
// Opens for OPEN_CREATE the target of HOST_NAME, which may be no long name, under its 8.3 name
// *NAME83, with no long-name slots: unless the file of that name has a long name, and so is
// another file, when a new one takes the lowest free alias of HOST_NAME (*name83 then says it).
StreamOpening fat_open_unnamed(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                               const std::string& host_name, std::string* name83);
// Empties the existing file that fat_open_stream opened with OPEN_CREATE (Medium::empty).
bool fat_empty_stream(StreamOpening* opening);
