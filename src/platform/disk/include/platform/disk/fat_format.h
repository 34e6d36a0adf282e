// Making new FAT12/FAT16 disk images: the standard diskettes by their sizes, else a layout worked
// out for a small hard disk; raw, or in an FDI container.
#pragma once

#include <cstdint>
#include <string>

// Writes a fresh, empty FAT12/FAT16 file system of `bytes` bytes (the standard diskette
// geometries for 160K/180K/320K/360K/720K/1.2M/1.44M/1.68M DMF/2.88M and 1232K, the 1.2M diskette
// of 1024-byte sectors, else a sensible hard-disk layout) into a new file at host_path, raw or,
// when the name ends in .fdi (in any case; 1232K alone), after an FDI header, with a volume
// serial that no other image of the run has and LABEL (a checked volume label, see
// volume_label.h; "" for none) in the boot sector and the root directory. The image is made whole
// under a hidden name beside it (".NAME.XXXXXX") and then takes its name, never over a file that
// has it: the name shows a whole image or nothing. False with a one-line reason when it cannot
// (exists already, bad size...), and then no file is left behind; *TAKEN (where given) tells
// that the name was found taken, before or at the end.
bool fat_format_image(const std::string& host_path, uint64_t bytes, const std::string& label,
                      std::string* error, bool* taken = nullptr);
inline bool fat_format_image(const std::string& host_path, uint64_t bytes, std::string* error) {
    return fat_format_image(host_path, bytes, "", error);
}
// Whether the image open on FD is still as fat_format_image made it: no root directory entry but
// the label's, so no file or directory was ever made on it; *SERIAL gets its volume serial, which
// tells it from another image put under its name. Async-signal-safe (reads alone).
bool fat_image_as_made(int fd, uint32_t* serial);
// Whether fat_format_image can make an image of `bytes` bytes at HOST_PATH (a pattern's path
// will do: only its name's ending counts); false with the reason if not.
bool fat_size_possible(const std::string& host_path, uint64_t bytes, std::string* error);
// The free bytes of the fresh file system that fat_format_image makes of `bytes` bytes; 0 when
// it makes none of that size.
uint64_t fat_fresh_free_bytes(uint64_t bytes);
