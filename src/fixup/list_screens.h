// The two list screens behind the fix-up menu: the source list editor, which takes files off the
// list to copy, and the destination disk manager, which deletes files on the destination.
#pragma once

void edit_source_list();
void manage_destination();
// Fills job.dest_list from the destination directory (normal files, the first 200, sorted);
// ends the run when the directory holds no file.
void build_destination_list();
