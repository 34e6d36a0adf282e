// Source list editor and destination disk manager: a title, the pick grid, the totals line and a
// key line on the fix-up menu's whole-screen window. F2 removes the highlighted file; the totals
// follow every removal so the user can watch the job come to fit.
#include "fixup/list_screens.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "copy/transfer.h"
#include "fixup/pick_list.h"
#include "plan/copy_job.h"
#include "plan/field_text.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/run_record.h"
#include "ui/window.h"

namespace {

enum : int { ATTR_SCREEN = 111, ATTR_TITLE = 79, ATTR_TOTALS = 79, ATTR_KEY_LINE = 47 };

struct ListScreen {
    const char* title;
    const char* key_line;
};
const ListScreen SOURCE_SCREEN = {" Source Directory Pick List ",
                                  "F1 - Help  F2 - Remove from list  ESC - Return to Menu"};
const ListScreen DESTINATION_SCREEN = {" Destination Directory List ",
                                       "F1 - Help  F2 - Remove from disk  ESC - Return to Menu"};

void draw_screen(const ListScreen& screen) {
    set_text_attribute(ATTR_SCREEN);
    clear_console_window();
    print_centered(1, ATTR_TITLE, screen.title);
    print_field(1, 23, ATTR_KEY_LINE, 56, "%s", screen.key_line);
}

void draw_totals() {
    print_field(1, 20, ATTR_TOTALS, 35, "%7ld Needed  %7ld Available",
                static_cast<long>(job.bytes_needed), static_cast<long>(job.bytes_available));
}

// The totals are 32-bit; a sum that would pass their range stops at its end instead of wrapping.
int32_t clamped_sum(int32_t a, int64_t b) {
    const int64_t sum = a + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

// Runs the pick list over `list` until ESC; each F2 on an entry goes to `remove`, which takes
// that entry off the list or rings the bell. F3 and F4 only bring the highlight back to the
// top-left cell.
template <typename Remove> void run_list_screen(FileList* list, Remove remove) {
    int first_visible = 0;
    KeyCode key = 0;
    do {
        draw_totals();
        const int index = pick_from_list(list, &first_visible, &key);
        if (key == KEY_F2 && index >= 0 && index < list->count) remove(index);
    } while (key != KEY_ESC);
}

void empty_list(FileList* list) {
    release_file_list(list);
    *list = FileList{};
}

} // namespace

void edit_source_list() {
    draw_screen(SOURCE_SCREEN);
    run_list_screen(&job.source_list, [](int index) {
        const FileEntry* entry = job.source_list.entries[index];
        job.bytes_needed = clamped_sum(job.bytes_needed, -int64_t{entry->size});
        note_not_copied(std::string(job.source_drive) + job.source_dir + entry->name, "",
                        entry->size, "taken off the list");
        remove_file_entry(&job.source_list, index);
    });
}

void manage_destination() {
    if (!build_destination_list()) return;
    draw_screen(DESTINATION_SCREEN);
    run_list_screen(&job.dest_list, [](int index) {
        const FileEntry* entry = job.dest_list.entries[index];
        char path[DRIVE_TEXT_MAX + PATH_TEXT_MAX + sizeof entry->name + 1];
        std::snprintf(path, sizeof path, "%s%s%s", job.dest_drive, job.dest_dir, entry->name);
        // A file that stays on the disk (read-only, its directory not writable, or no longer the
        // file that was listed) keeps its place in the list and its room: crediting it would
        // promise room that is not there.
        if (delete_found_file(path, &entry->found) != 0) {
            ring_bell();
            return;
        }
        job.bytes_available = clamped_sum(job.bytes_available, entry->size);
        remove_file_entry(&job.dest_list, index);
    });
    empty_list(&job.dest_list);
}

bool build_destination_list() {
    char pattern[DRIVE_TEXT_MAX + PATH_TEXT_MAX + 4];
    std::snprintf(pattern, sizeof pattern, "%s%s*.*", job.dest_drive, job.dest_dir);
    empty_list(&job.dest_list);
    FindRecord found{};
    if (find_first(pattern, &found, 0) != 0) {
        // A tree's directory is made only when its first file is about to be written, so an
        // empty or missing one is the usual case there: the run goes on from the menu.
        if (!run_record().options.recursive) fail_run("\nInvalid destin specification");
        write_stdout("\nInvalid destin specification");
        ring_bell();
        return false;
    }
    // The search runs to its end even once the list is full, so that it releases its state;
    // add_file_entry leaves a full list as it is.
    do {
        add_file_entry(&job.dest_list, found.name, found.size, &found.found);
    } while (find_next(&found) == 0);
    sort_file_list(&job.dest_list);
    return true;
}
