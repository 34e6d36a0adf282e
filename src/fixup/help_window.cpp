// Help windows: white on blue text inside a light green on cyan frame with a yellow on red title.
#include "fixup/help_window.h"

#include "platform/console.h"
#include "ui/window.h"

namespace {
enum : int { ATTR_HELP_TEXT = 31, ATTR_HELP_FRAME = 58, ATTR_HELP_TITLE = 78 };
}

TextWindow* open_help_page(const HelpPage& page) {
    TextWindow* window = open_window(page.left, page.top, page.right, page.bottom, ATTR_HELP_TEXT,
                                     ATTR_HELP_FRAME, page.title, ATTR_HELP_TITLE);
    if (window) {
        for (int i = 0; i < page.text_count; ++i)
            console_write("%s", page.texts[i]);
    }
    return window;
}

void show_help_page(const HelpPage& page) {
    TextWindow* window = open_help_page(page);
    if (!window) {
        write_stdout("\nwindow failure");
        wait_key();
        return;
    }
    wait_key();
    close_window(window);
}
