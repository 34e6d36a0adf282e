// The two list screens behind the fix-up menu: the source list editor, which takes files off the
// list to copy, and the destination disk manager, which deletes files on the destination.
#pragma once

void edit_source_list();
void manage_destination();
// Fills job.dest_list from the destination directory (normal files, the first 200, sorted).
// When the directory holds no file (or is not there) the old message ends the run; in a tree
// (--recursive) it is said with the bell and the result is false, the list empty.
bool build_destination_list();
