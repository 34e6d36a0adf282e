// The help windows of the fix-up dialogue: a framed window of texts over the current screen,
// held until a key is pressed, then closed so that the screen beneath comes back.
#pragma once

struct HelpPage {
    int left, top, right, bottom; // the text area, screen coordinates
    const char* title;
    const char* const* texts; // each written as it stands, one after the other
    int text_count;
};

// Opens the page's window and writes its texts; nullptr when the window cannot be opened.
struct TextWindow;
TextWindow* open_help_page(const HelpPage& page);
// The whole help: the page until a key is pressed. When the window cannot be opened,
// "\nwindow failure" goes to standard output and a key is awaited all the same, so the user
// sees the message before the screen carries on.
void show_help_page(const HelpPage& page);
