// Placeholder until the full-screen fix-up menu lands: a job that does not fit ends the run.
#include "fixup/fixup_menu.h"

#include "platform/console.h"
#include "platform/process.h"

int fixup_menu() {
    write_stdout("\nThe files do not fit on the destination");
    exit_program(1);
}

void fixup_help() {}
