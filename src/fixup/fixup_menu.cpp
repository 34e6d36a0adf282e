// The fix-up menu and its help. The menu only dispatches: the list screens change the lists and
// totals, the program flow decides afterwards whether the job fits.
#include "fixup/fixup_menu.h"

#include <cstring>
#include <string>

#include "copy/copy_driver.h"
#include "fixup/help_window.h"
#include "fixup/list_screens.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/unattended.h"
#include "ui/window.h"

const MenuDef fixup_menu_def = {
    5,
    40,
    "12345",
    {
        "Edit Source List",
        "Destination Disk Management",
        "Enable Multiple Disk Destination",
        "Try Copy",
        "Abort Copy",
    },
    " Rudivezu Menu ",
    " Select Action From The Menu ",
};

namespace {

enum : int { ATTR_MENU_SCREEN = 111, ATTR_REFUSED = 79 };

// Multiple-disk copies ask for a new disk, which only makes sense on a diskette drive; the
// drive text is compared as it stands, so a destination without a drive is refused.
bool diskette_destination() {
    return std::strcmp(job.dest_drive, "A:") == 0 || std::strcmp(job.dest_drive, "B:") == 0;
}

} // namespace

void choose_multiple_disks() {
    if (diskette_destination()) {
        job.multi_disk = 1;
        return;
    }
    print_field(1, 25, ATTR_REFUSED, 40, "%s", "Multiple disk copies to A: and B: only\a");
    delay_ms(2000);
}

bool unattended_job_fits() {
    if (job.bytes_needed > job.bytes_available) return false;
    const int64_t entries = destination_free_entries();
    return entries < 0 || copy_entries_fit(entries);
}

void fixup_unattended() {
    const int drive = drive_number(job.dest_drive);
    if (diskette_destination() && (drive_holds_series(drive) || drive_is_device(drive))) {
        job.multi_disk = 1;
        return;
    }
    std::string why = "the files need " + std::to_string(job.bytes_needed) + " bytes and " +
                      job.dest_drive + " has " + std::to_string(job.bytes_available) + " free; ";
    if (job.bytes_needed <= job.bytes_available)
        why = "the files need " + std::to_string(copy_new_entries()) + " new entries and " +
              job.dest_drive + job.dest_dir + " has " + std::to_string(destination_free_entries()) +
              " free; ";
    why += diskette_destination() ? std::string(job.dest_drive) + " holds no --series to span"
                                  : "multiple-disk copies go to A: and B: only";
    note_job_aborted(); // the manifest's lines for the files it leaves
    end_unattended_run(why + "; nothing copied");
}

int fixup_menu() {
    TextWindow* window = open_window(1, 1, 80, 25, 15, 0, nullptr, 0);
    if (!window) {
        console_write("\nWindow failure");
        if (!console_can_show())
            write_stderr_line(
                "rudivezu: the fix-up menu needs a terminal; --batch copies without one");
        exit_program(1);
    }
    // 1 is no hot key, so the first pass starts the bar on the first item; later passes start
    // it on the item chosen last.
    KeyCode previous = 1;
    int result = -1;
    while (result < 0) {
        set_text_attribute(ATTR_MENU_SCREEN);
        clear_console_window();
        draw_menu(fixup_menu_def);
        previous = run_menu(fixup_menu_def, previous, fixup_help);
        switch (previous) {
        case '1':
            edit_source_list();
            break;
        case '2':
            manage_destination();
            break;
        case '3':
            choose_multiple_disks();
            break;
        case '4':
            result = 0;
            break;
        case '5':
            result = 1;
            break;
        default:
            break;
        }
    }
    close_window(window);
    return result;
}

namespace {
const char* const FIXUP_HELP_TEXTS[] = {
    "\n You may select from the menu by entering the number of your choice",
    "\n or by using the up and down arrow keys to highlight your choice",
    "\n and then pressing return.  The ESC key will always return to the",
    "\n previous operating level.  F1 will give help (this screen).",
    "\n 1. Edit Source List - This option allows you to delete items from",
    "\n    the list of files selected by your source specification.  For",
    "\n    instance, if you entered '*.*', you will see a directory of all",
    "\n    files on the source path. The files are not deleted from disk,",
    "\n    but only from the list of files to be copied.",
    "\n 2. Destination Disk Management - This option allows you to delete",
    "\n    files from the destination path to create space for the copy.",
    "\n    The files are removed from disk.",
    "\n 3. Enable Multiple Disk Destination - Allows the copy to ask for",
    "\n    a new disk when the next file to be copied won't fit on the",
    "\n    current disk.",
    "\n 4. Try Copy - self-explainitory",
    "\n 5. Abort Copy - self-explainitory",
    "\n\n Hit any key to continue",
};
} // namespace

const HelpPage fixup_help_page = {2, 2, 70, 21, "Vorsel Help", FIXUP_HELP_TEXTS, 18};

void fixup_help() {
    show_help_page(fixup_help_page);
}
