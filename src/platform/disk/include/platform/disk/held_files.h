// Host files that the run holds as something other than a host file, such as a disk image that a
// drive mounts or the manifest the run writes: written or deleted as host files they would change
// beneath what holds them. Each holder registers its test here; the host medium asks.
#pragma once

#include <sys/stat.h>

// Whether the medium holds the host file that ST describes.
using HeldFileTest = bool (*)(const struct stat& st);
void held_files_register(HeldFileTest test); // registering the same test again adds nothing
bool host_file_is_held(const struct stat& st);
