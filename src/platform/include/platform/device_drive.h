// Drives that are block devices, whose medium the user changes by hand: at the new-disk prompt
// the device is let go while the key is awaited and what is in the drive after it is looked at
// before a byte is written (device_medium.h says what it may hold).
#pragma once

#include <string>

// Mounts the device at PATH on DRIVE: a blank medium first gets a file system, labelled by the
// drive's label (device_drive_set_label). False with a one-line reason naming PATH.
bool device_drive_mount(int drive, const std::string& path, std::string* error);
// The label TEXT (checked; its number conversion gets the disk's number in the run) of every blank
// medium that device drive DRIVE formats.
void device_drive_set_label(int drive, const std::string& text);
// Whether DRIVE (1 = A) holds a device.
bool device_drive(int drive);
// Before the new-disk prompt waits: what was written is on the medium and the device is closed,
// so that the medium may be taken out (a loop device detached).
void device_drive_release(int drive);
// After the key: true when the drive now holds a medium to go on with, mounted as a fresh disk;
// false when it holds none, after one line on standard output saying why (the one just filled, a
// disk of this run, no medium, one that is not a DOS disk, held, unreadable, write-protected).
// A drive that is no device always goes on.
bool device_drive_take(int drive);
