// Bytes the terminal driver writes: per keystroke that moves a 40-cell highlight bar over a
// full-screen menu, and for a full redraw, in UTF-8 and in ASCII. Run it and read the figures;
// each present is also counted in writes, which should be one per frame.
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/console.h"
#include "platform/screen/terminal.h"

namespace {

struct Sent {
    size_t bytes = 0;
    int writes = 0;
};

// Everything the driver sent since the last call; the packet socket keeps one write a packet.
Sent take(int fd) {
    Sent s;
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n <= 0) break;
        s.bytes += static_cast<size_t>(n);
        ++s.writes;
    }
    return s;
}

void paint_bar(int row, int attr) {
    set_text_attribute(attr);
    move_cursor(21, row);
    console_write("%-40s", "  Item text of the highlighted line");
}

void run(bool utf8) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
        std::perror("socketpair");
        return;
    }
    console_reset();
    terminal_attach(sv[0], TerminalGeometry{25, 80, utf8});

    std::vector<unsigned char> under(SCREEN_WIDTH * SCREEN_HEIGHT * 2);
    save_screen_cells(1, 1, SCREEN_WIDTH, SCREEN_HEIGHT, under.data());
    set_text_attribute(0x6F);
    clear_console_window();
    set_text_attribute(0x35);
    for (int x = 19; x <= 61; ++x) {
        move_cursor(x, 5);
        console_put_char(0xCD);
        move_cursor(x, 17);
        console_put_char(0xCD);
    }
    for (int row = 7; row <= 15; row += 2)
        paint_bar(row, 0x0F);
    bios_set_cursor_type(8, 7);
    terminal_present();
    const Sent first = take(sv[1]);

    const int keystrokes = 1000;
    Sent moves;
    int row = 7;
    for (int i = 0; i < keystrokes; ++i) {
        paint_bar(row, 0x0F);
        row = row == 15 ? 7 : row + 2;
        paint_bar(row, 0x3F);
        terminal_present();
        const Sent s = take(sv[1]);
        moves.bytes += s.bytes;
        moves.writes += s.writes;
    }

    TerminalScreen screen;
    capture_console_screen(&screen);
    std::string full;
    build_frame(nullptr, screen, TerminalGeometry{25, 80, utf8}, &full);

    std::printf("%-6s first frame (switch + whole screen): %6zu bytes in %d write(s)\n",
                utf8 ? "UTF-8" : "ASCII", first.bytes, first.writes);
    std::printf("%-6s full redraw:                          %6zu bytes\n", utf8 ? "UTF-8" : "ASCII",
                full.size());
    std::printf(
        "%-6s highlight move (2 x 40 cells):        %6.1f bytes, %.2f writes per keystroke\n",
        utf8 ? "UTF-8" : "ASCII", static_cast<double>(moves.bytes) / keystrokes,
        static_cast<double>(moves.writes) / keystrokes);

    restore_screen_cells(1, 1, SCREEN_WIDTH, SCREEN_HEIGHT, under.data());
    terminal_attach(-1, TerminalGeometry{25, 80, utf8});
    close(sv[0]);
    close(sv[1]);
}

} // namespace

int main() {
    run(true);
    run(false);
    return 0;
}
