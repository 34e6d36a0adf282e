// The fix-up menu: the full-screen dialogue opened while the job does not fit, from which the
// user edits the source list, makes room on the destination, allows several disks, tries the
// copy or aborts.
#pragma once

#include "fixup/help_window.h"
#include "ui/menu.h"

extern const MenuDef fixup_menu_def;

// The fits test of an unattended run: the files fit by bytes, and the destination directory has
// an entry for every new target.
bool unattended_job_fits();

int fixup_menu(); // 0 = try the copy, 1 = abort
void fixup_help();
// Choice 3: allows several disks on a diskette drive, else shows the refusal on the bottom line.
void choose_multiple_disks();
// What a run with no one at the keyboard does in place of the menu: choice 3 where the
// destination is a diskette drive that holds a series of disks to change by itself; anywhere else
// the run ends before a file is copied (status 1).
void fixup_unattended();
extern const HelpPage fixup_help_page;
