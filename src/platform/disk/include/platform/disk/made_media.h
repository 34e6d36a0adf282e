// The media that a run made (new disk images, new folders of a series). A run that ends in
// failure takes away each one on which it made no file or directory, so that an empty disk it
// made is never left for the next run to take as a medium of its own; a run that ends well, or
// whole but for some files, keeps them all.
#pragma once

#include <string>

// PATH, just made by this run, is taken away again at a failed end (exit_path.h's failure steps,
// signals included) while it is still as made: an image with no root entry but its label, an
// empty folder, and the same file (device and inode) as when it was made.
void made_medium_add(const std::string& path);
