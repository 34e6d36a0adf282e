// The fix-up menu: the full-screen dialogue opened while the job does not fit.
#pragma once

int fixup_menu(); // 0 = try the copy, 1 = abort
void fixup_help();
