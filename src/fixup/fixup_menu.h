// The fix-up menu: the full-screen dialogue opened while the job does not fit, from which the
// user edits the source list, makes room on the destination, allows several disks, tries the
// copy or aborts.
#pragma once

#include "fixup/help_window.h"
#include "ui/menu.h"

extern const MenuDef fixup_menu_def;

int fixup_menu(); // 0 = try the copy, 1 = abort
void fixup_help();
extern const HelpPage fixup_help_page;
