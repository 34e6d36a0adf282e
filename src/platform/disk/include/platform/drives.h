// Mounting host directories and disk images as drives A: to E:, and the settings that the
// start-up options give them. Used by the start-up and by tests; the system itself never calls
// these.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/disk.h"
#include "platform/disk/drive_letter.h"
#include "platform/disk/medium.h"
#include "platform/disk/medium_options.h"

// drive: 1 = A .. 5 = E. HOST_DIR is a host directory, or a regular file or block device that
// holds a FAT12/FAT16 disk image; mounting a drive again puts a fresh medium in, its root
// directory current. Returns false with a one-line reason in *error.
bool mount_drive(int drive, const std::string& host_dir, std::string* error);
// Puts MEDIUM into drive 1 = A .. 5 = E as a fresh disk, its root directory current; mount_drive
// picks the medium by what the host path is, tests put in a medium of their own.
bool mount_medium(int drive, std::unique_ptr<Medium> medium, std::string* error);
bool set_drive_capacity(int drive, int64_t bytes, std::string* error);
// What the options of drive 1 = A .. 5 = E ask of its media (--partition, --partitioned): every
// medium that mount_drive puts in from now on, each of a series too, is opened as they say, and
// the media made for the drive are made so.
void set_drive_medium_options(int drive, const MediumOptions& options);
MediumOptions drive_medium_options(int drive);
bool set_current_drive(int drive, std::string* error); // the drive must be mounted
bool set_drive_directory(int drive, const std::string& dos_dir, std::string* error); // "\DIR\SUB"
// Back to no drive at all, current drive C:. Tests only: the drive table is the process's state,
// and every test starts from no drives, which nothing else in the system ever asks for.
void unmount_all_drives();
// The host path of drive 1 = A .. 5 = E's medium, a directory's root or an image file; "" when
// the drive is not mounted.
std::string drive_host_path(int drive);
// The host name, below its drive's root ("SUB/Read me.txt"), of the file that the old PATH names
// on a host directory; false on an image, or when there is no such file.
bool drive_host_name(const char* path, std::string* name);
// The name that a reader of long names shows for the image file PATH: its long-name entries', or
// the case that its case bits give ("readme.txt"); false where that is its 8.3 name itself, or
// its medium keeps no long names.
bool drive_long_name(const char* path, std::string* name);
// The user may have changed any drive's medium from outside: the next service reads it
// afresh (image drives reopen their file and reread boot sector, FAT and directories).
void drives_forget_media();

// A drive that holds a series of media knows its empty disks from the series, which the layer
// that changes the media registers here: true when DRIVE (1 = A) holds a series, with the free
// bytes of an empty disk of it in *bytes (0 when they are not known).
using SeriesEmptyBytes = bool (*)(int drive, uint64_t* bytes);
void drives_set_series_empty_bytes(SeriesEmptyBytes source);
