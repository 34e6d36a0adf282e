// Text windows: opening and closing windows over the console model, frames, fields and centred
// lines. Every position here is within the current console window except the saved rectangles.
#include "ui/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/names/code_page.h"

namespace {

int allocations_until_failure = -1;

// Every allocation of the toolkit goes through here so that a test can make one fail.
void* window_alloc(size_t bytes) {
    if (allocations_until_failure == 0) {
        allocations_until_failure = -1;
        return nullptr;
    }
    if (allocations_until_failure > 0) --allocations_until_failure;
    return std::malloc(bytes);
}

bool on_screen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= SCREEN_WIDTH && bottom <= SCREEN_HEIGHT &&
           left <= right && top <= bottom;
}

} // namespace

void fail_window_allocation_after(int n) {
    allocations_until_failure = n;
}

TextWindow* open_window(int left, int top, int right, int bottom, int text_attr, int frame_attr,
                        const char* title, int title_attr) {
    const bool framed = frame_attr != 0;
    const int grow = framed ? 1 : 0;
    // A rectangle off the screen would make save and restore run past the model; refuse it the
    // way an allocation failure is refused, before anything is drawn.
    if (!on_screen(left - grow, top - grow, right + grow, bottom + grow)) return nullptr;
    // With no screen to show it on, a window cannot open: the caller reports a window failure.
    if (!console_can_show()) return nullptr;

    auto* window = static_cast<TextWindow*>(window_alloc(sizeof(TextWindow)));
    if (!window) return nullptr;
    window->left = static_cast<int16_t>(left - grow);
    window->top = static_cast<int16_t>(top - grow);
    window->right = static_cast<int16_t>(right + grow);
    window->bottom = static_cast<int16_t>(bottom + grow);

    const size_t cell_count = static_cast<size_t>(window->right - window->left + 1) *
                              static_cast<size_t>(window->bottom - window->top + 1);
    window->cells = static_cast<Cell*>(window_alloc(cell_count * sizeof(Cell)));
    if (!window->cells) {
        std::free(window);
        return nullptr;
    }

    get_console_state(&window->saved_state);
    save_screen_cells(window->left, window->top, window->right, window->bottom, window->cells);

    if (framed) {
        draw_frame(left - 1, top - 1, right + 1, bottom + 1, frame_attr);
        if (title) {
            // The title's column counts from the console window's left edge, not the frame's;
            // a title too long for the frame starts at column 1.
            int column = (right - left + 2 - static_cast<int>(std::strlen(title))) / 2;
            if (column < 1) column = 1;
            move_cursor(column, top - 1);
            set_text_attribute(title_attr);
            console_write("%s", title);
        }
    }

    set_console_window(left, top, right, bottom);
    set_text_attribute(text_attr);
    clear_console_window();
    return window;
}

void close_window(TextWindow* window) {
    if (!window) return;
    restore_screen_cells(window->left, window->top, window->right, window->bottom, window->cells);
    const ConsoleState& s = window->saved_state;
    set_console_window(s.window_left, s.window_top, s.window_right, s.window_bottom);
    set_text_attribute(s.attribute);
    move_cursor(s.cursor_x, s.cursor_y);
    std::free(window->cells);
    std::free(window);
}

void draw_frame(int left, int top, int right, int bottom, int attr) {
    struct Corner {
        int x, y;
        unsigned char ch;
    };
    const Corner corners[] = {
        {left, top, 0xC9},     // top-left
        {left, bottom, 0xC8},  // bottom-left
        {right, top, 0xBB},    // top-right
        {right, bottom, 0xBC}, // bottom-right
    };
    set_text_attribute(attr);
    for (const Corner& c : corners) {
        move_cursor(c.x, c.y);
        console_put_char(c.ch);
    }
    for (int x = left + 1; x <= right - 1; ++x) {
        move_cursor(x, top);
        console_put_char(0xCD);
        move_cursor(x, bottom);
        console_put_char(0xCD);
    }
    for (int y = top + 1; y <= bottom - 1; ++y) {
        move_cursor(right, y);
        console_put_char(0xBA);
        move_cursor(left, y);
        console_put_char(0xBA);
    }
}

void print_field(int column, int row, int attr, int width, const char* format, ...) {
    char text[FIELD_BUFFER_SIZE + 1];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) length = 0;
    if (length > FIELD_BUFFER_SIZE) length = FIELD_BUFFER_SIZE;
    if (width < 0) width = 0;
    if (width > FIELD_BUFFER_SIZE) width = FIELD_BUFFER_SIZE;
    for (int i = length; i < width; ++i)
        text[i] = ' ';

    set_text_attribute(attr);
    move_cursor(column, row);
    // Character by character: the finished text is not formatted again, so "%" stays "%" and a
    // NUL from a "%c" takes its cell like any other byte.
    for (int i = 0; i < width; ++i)
        console_put_char(static_cast<unsigned char>(text[i]));
}

void print_centered(int row, int attr, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    // "%s" rather than the text as a format: a "%" in a centred text is shown, never expanded.
    print_field(38 - length / 2, row, attr, length, "%s", text);
}

void print_name_field(int column, int row, int attr, int width, const char* name) {
    const CodePage& page = CodePage::run();
    set_text_attribute(attr);
    move_cursor(column, row);
    int used = 0;
    for (const char* p = name; *p != '\0';) {
        const char* next = page.next(p);
        const int n = static_cast<int>(next - p);
        if (used + n > width) break;
        console_put_name_char(p, static_cast<size_t>(n));
        used += n;
        p = next;
    }
    for (; used < width; ++used)
        console_put_char(' ');
}
