// The text console as a model in memory: 80 x 25 cells, the console window, the shared cursor and
// the current attribute, with the writer that every console output goes through. What shows the
// model registers itself (console_set_display, console_set_hooks); this file tells it only when
// the full-screen view ends.
#include "platform/screen/console_model.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/io/cp437.h"
#include "platform/names/code_page.h"
#include "platform/names/unicode.h"

namespace {

// What a blank terminal has "under the cursor" at start: light grey on black, no blink.
constexpr unsigned char START_ATTRIBUTE = 7;
constexpr int TEXT_MODE_80X25 = 3;

struct Console {
    Cell cells[SCREEN_HEIGHT][SCREEN_WIDTH];
    int left, top, right, bottom; // the console window, screen coordinates, inclusive
    int x, y;                     // the shared cursor, screen coordinates
    unsigned char attr;
    unsigned char normal_attr;
    int bells;
    int saved_rects; // rectangles saved and not yet restored
    bool cursor_visible;
};

Console con;

void reset_model() {
    for (auto& row : con.cells)
        for (auto& cell : row)
            cell = Cell{' ', START_ATTRIBUTE};
    con.left = 1;
    con.top = 1;
    con.right = SCREEN_WIDTH;
    con.bottom = SCREEN_HEIGHT;
    con.x = 1;
    con.y = 1;
    con.attr = START_ATTRIBUTE;
    con.normal_attr = START_ATTRIBUTE & 0x7F;
    con.bells = 0;
    con.saved_rects = 0;
    con.cursor_visible = true;
}

// The model is set up on first use, so a service called from another file's static initialiser
// still finds a blank screen.
bool model_ready = false;
void ensure_model() {
    if (!model_ready) {
        reset_model();
        model_ready = true;
    }
}

bool rect_on_screen(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= SCREEN_WIDTH && bottom <= SCREEN_HEIGHT &&
           left <= right && top <= bottom;
}

Cell& cell_at(int x, int y) {
    return con.cells[y - 1][x - 1];
}

// Scrolls the rectangle up one row; the new bottom row is blank in `attr`.
void scroll_up(int left, int top, int right, int bottom, unsigned char attr) {
    const size_t bytes = static_cast<size_t>(right - left + 1) * sizeof(Cell);
    for (int y = top; y < bottom; ++y)
        std::memmove(&cell_at(left, y), &cell_at(left, y + 1), bytes);
    for (int x = left; x <= right; ++x)
        cell_at(x, bottom) = Cell{' ', attr};
}

void ring_bell() {
    ++con.bells;
}

// Standard output may have left the shared cursor outside a smaller console window; the window's
// writer starts from the nearest cell inside it rather than writing outside the window.
void clamp_cursor_into_window() {
    if (con.x < con.left) con.x = con.left;
    if (con.x > con.right) con.x = con.right;
    if (con.y < con.top) con.y = con.top;
    if (con.y > con.bottom) con.y = con.bottom;
}

void window_new_line() {
    con.x = con.left;
    if (++con.y > con.bottom) {
        scroll_up(con.left, con.top, con.right, con.bottom, con.attr);
        con.y = con.bottom;
    }
}

// The control characters of both writers: the bell, a backspace that stops at the left edge, a
// line feed and a carriage return to the left edge. False for every other character.
bool put_control(unsigned char c, int left_edge, void (*new_line)()) {
    switch (c) {
    case '\a':
        ring_bell();
        return true;
    case '\b':
        if (con.x > left_edge) --con.x;
        return true;
    case '\n':
        new_line();
        return true;
    case '\r':
        con.x = left_edge;
        return true;
    default:
        return false;
    }
}

// The console writer: one character into the console window in the current attribute; with
// CONTROLS false (a name's bytes) every byte takes a cell.
void window_put(unsigned char c, unsigned char face = FACE_CP437, char32_t glyph = 0,
                bool controls = true) {
    clamp_cursor_into_window();
    if (controls && face == FACE_CP437 && put_control(c, con.left, window_new_line)) return;
    cell_at(con.x, con.y) = Cell{c, con.attr, face, glyph};
    if (++con.x > con.right) window_new_line();
}

void screen_new_line() {
    con.x = 1;
    if (++con.y > SCREEN_HEIGHT) {
        con.y = SCREEN_HEIGHT;
        scroll_up(1, 1, SCREEN_WIDTH, SCREEN_HEIGHT, cell_at(1, SCREEN_HEIGHT).attr);
    }
}

// Teletype output of standard output: the whole screen, whatever the console window, and the
// cells keep their attributes. A line feed also returns the carriage, as the old system's
// standard output sent "\r\n" for it. The row scrolled in takes the attribute of the row that
// was at the bottom, as the old video service's teletype output did.
void screen_put(unsigned char c, unsigned char face = FACE_CP437, char32_t glyph = 0,
                bool controls = true) {
    if (con.x < 1 || con.x > SCREEN_WIDTH || con.y < 1 || con.y > SCREEN_HEIGHT) {
        con.x = 1;
        con.y = 1;
    }
    if (controls && face == FACE_CP437 && put_control(c, 1, screen_new_line)) return;
    Cell& cell = cell_at(con.x, con.y);
    cell = Cell{c, cell.attr, face, glyph};
    if (++con.x > SCREEN_WIDTH) screen_new_line();
}

// One character of N bytes at BYTES through PUT (the window's writer or the teletype's): a
// character that code page 437 shows as PAGE has it goes in as it is (a control acts when
// CONTROLS says so), any other as a name's cells, one of two bytes over two cells.
void put_in_page(const CodePage& page, const char* bytes, size_t n, bool controls,
                 void (*put)(unsigned char, unsigned char, char32_t, bool)) {
    const char32_t glyph = console_glyph(page, bytes, n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char face = glyph == 0 ? FACE_CP437
                                   : n == 1   ? FACE_NAME
                                   : i == 0   ? FACE_WIDE
                                              : FACE_WIDE_TAIL;
        put(static_cast<unsigned char>(bytes[i]), face, i == 0 ? glyph : 0, controls);
    }
}

} // namespace

char32_t console_glyph(const CodePage& page, const char* bytes, size_t n) {
    if (n == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) return 0; // ASCII in every page
    std::u32string points;
    if (!decode_utf8(page.to_utf8(bytes, n), &points) || points.size() != 1) return U'\uFFFD';
    const char32_t u = points[0];
    if (u < 0x20 || (u >= 0x7F && u < 0xA0)) return 0;
    if (n == 1 && u == cp437_unicode(static_cast<unsigned char>(bytes[0]))) return 0;
    return u;
}

void set_console_window(int left, int top, int right, int bottom) {
    ensure_model();
    if (!rect_on_screen(left, top, right, bottom)) return;
    con.left = left;
    con.top = top;
    con.right = right;
    con.bottom = bottom;
    con.x = left;
    con.y = top;
}

void clear_console_window() {
    ensure_model();
    for (int y = con.top; y <= con.bottom; ++y)
        for (int x = con.left; x <= con.right; ++x)
            cell_at(x, y) = Cell{' ', con.attr};
    con.x = con.left;
    con.y = con.top;
}

void move_cursor(int column, int row) {
    ensure_model();
    if (column < 1 || row < 1 || column > con.right - con.left + 1 ||
        row > con.bottom - con.top + 1)
        return;
    con.x = con.left + column - 1;
    con.y = con.top + row - 1;
}

void set_text_attribute(int attr) {
    ensure_model();
    con.attr = static_cast<unsigned char>(attr);
}

std::string format_text(const char* format, va_list ap) {
    char small[256];
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, ap);
    text.resize(static_cast<size_t>(n));
    return text;
}

namespace {
// Set by whatever shows the model; constant-initialised, so a registration from another file's
// static initialiser always finds them ready.
const ConsoleDisplay* display = nullptr;
ConsoleHooks hooks[CONSOLE_HOOK_SLOTS] = {};
} // namespace

void console_set_display(const ConsoleDisplay* d) {
    display = d;
}

void console_set_hooks(ConsoleHookSlot slot, const ConsoleHooks& h) {
    hooks[slot] = h;
}

bool console_can_show() {
    return display && display->present();
}

void console_write(const char* format, ...) {
    ensure_model();
    va_list ap;
    va_start(ap, format);
    const std::string text = format_text(format, ap);
    va_end(ap);
    for (char c : text)
        window_put(static_cast<unsigned char>(c));
    // Without a screen to show it on, what is written to the console would be seen by nobody;
    // the error stream is where such a run's console text can still be read. A terminal shows
    // the model only while a window is open: before the first one opens (a window that failed)
    // the terminal shows the normal screen.
    const bool shown = display && display->showing();
    if (!shown) {
        for (const ConsoleHooks& h : hooks)
            if (h.flush) h.flush();
        std::fwrite(text.data(), 1, text.size(), stderr);
        if (!text.empty() && text.back() != '\n') std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

void console_put_char(int c) {
    ensure_model();
    window_put(static_cast<unsigned char>(c));
}

void console_put_name_char(const char* bytes, size_t n) {
    ensure_model();
    if (n < 1 || n > 2) return;
    put_in_page(CodePage::run(), bytes, n, false, window_put);
}

void console_teletype(const char* text, size_t length) {
    ensure_model();
    const CodePage& page = CodePage::run();
    for (size_t i = 0; i < length;) {
        const size_t n =
            page.is_lead(static_cast<unsigned char>(text[i])) && i + 1 < length ? 2 : 1;
        put_in_page(page, text + i, n, true, screen_put);
        i += n;
    }
}

namespace {

// A rectangle off the screen or inverted is neither saved nor restored, and not counted, so a
// bad call cannot overrun the caller's buffer or leave the full-screen view on.
template <typename Store> bool save_cells(int left, int top, int right, int bottom, Store store) {
    ensure_model();
    if (!rect_on_screen(left, top, right, bottom)) return false;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            store(cell_at(x, y));
    ++con.saved_rects;
    return true;
}

template <typename Load> void restore_cells(int left, int top, int right, int bottom, Load load) {
    ensure_model();
    if (!rect_on_screen(left, top, right, bottom)) return;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            load(&cell_at(x, y));
    if (con.saved_rects > 0 && --con.saved_rects == 0) {
        // The last window closed: back to the normal terminal, then what standard output wrote
        // over the view is printed there, in that order.
        for (const ConsoleHooks& h : hooks)
            if (h.view_ended) h.view_ended();
    }
}

} // namespace

void save_screen_cells(int left, int top, int right, int bottom, unsigned char* buffer) {
    if (!buffer) return;
    save_cells(left, top, right, bottom, [&buffer](const Cell& cell) {
        *buffer++ = cell.ch;
        *buffer++ = cell.attr;
    });
}

void restore_screen_cells(int left, int top, int right, int bottom, const unsigned char* buffer) {
    if (!buffer) return;
    restore_cells(left, top, right, bottom, [&buffer](Cell* cell) {
        *cell = Cell{buffer[0], buffer[1]};
        buffer += 2;
    });
}

void save_screen_cells(int left, int top, int right, int bottom, Cell* buffer) {
    if (!buffer) return;
    save_cells(left, top, right, bottom, [&buffer](const Cell& cell) { *buffer++ = cell; });
}

void restore_screen_cells(int left, int top, int right, int bottom, const Cell* buffer) {
    if (!buffer) return;
    restore_cells(left, top, right, bottom, [&buffer](Cell* cell) { *cell = *buffer++; });
}

void get_console_state(ConsoleState* state) {
    ensure_model();
    if (!state) return;
    int x = con.x, y = con.y;
    if (x < con.left) x = con.left;
    if (x > con.right) x = con.right;
    if (y < con.top) y = con.top;
    if (y > con.bottom) y = con.bottom;
    state->window_left = static_cast<uint8_t>(con.left);
    state->window_top = static_cast<uint8_t>(con.top);
    state->window_right = static_cast<uint8_t>(con.right);
    state->window_bottom = static_cast<uint8_t>(con.bottom);
    state->attribute = con.attr;
    state->normal_attribute = con.normal_attr;
    state->display_mode = TEXT_MODE_80X25;
    state->screen_height = SCREEN_HEIGHT;
    state->screen_width = SCREEN_WIDTH;
    state->cursor_x = static_cast<uint8_t>(x - con.left + 1);
    state->cursor_y = static_cast<uint8_t>(y - con.top + 1);
}

void bios_set_cursor_type(int start_line, int end_line) {
    ensure_model();
    // Bit 5 of the start line is the old adapters' other way of switching the cursor off.
    con.cursor_visible = !(start_line > end_line || (start_line & 0x20));
}

const Cell* console_cell(int column, int row) {
    ensure_model();
    if (column < 1 || row < 1 || column > SCREEN_WIDTH || row > SCREEN_HEIGHT) return nullptr;
    return &cell_at(column, row);
}

char32_t cell_unicode(const Cell* row, int column, bool* wide) {
    if (wide) *wide = false;
    const Cell& cell = row[column - 1];
    switch (cell.face) {
    case FACE_NAME:
        return cell.glyph;
    case FACE_WIDE:
        if (column < SCREEN_WIDTH && row[column].face == FACE_WIDE_TAIL) {
            if (wide) *wide = true;
            return cell.glyph;
        }
        return U' ';
    case FACE_WIDE_TAIL:
        return column > 1 && row[column - 2].face == FACE_WIDE ? 0 : U' ';
    default:
        return cp437_unicode(cell.ch);
    }
}

int console_bell_count() {
    ensure_model();
    return con.bells;
}

bool console_cursor_visible() {
    ensure_model();
    return con.cursor_visible;
}

void console_cursor(int* column, int* row) {
    ensure_model();
    *column = con.x;
    *row = con.y;
}

bool console_view_on() {
    ensure_model();
    return con.saved_rects > 0;
}

void console_reset() {
    const bool was_on = model_ready && con.saved_rects > 0;
    reset_model();
    model_ready = true;
    for (const ConsoleHooks& h : hooks)
        if (h.reset) h.reset(was_on);
}
