// A framed, titled window over the console, shown until a key is pressed: the end-to-end tests
// drive it in a terminal to see the view drawn and the terminal put back on every way out.
// Usage: window_demo [--error | --throw] [PIDFILE]: the process id is written to PIDFILE once the
// window is open; after the key, --error ends the run with an error while the window is still
// open and --throw leaves an exception uncaught there.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

#include "platform/console.h"
#include "platform/process.h"
#include "ui/window.h"

int main(int argc, char** argv) {
    const bool error = argc > 1 && std::strcmp(argv[1], "--error") == 0;
    const bool unhandled = argc > 1 && std::strcmp(argv[1], "--throw") == 0;
    if (error || unhandled) {
        --argc;
        ++argv;
    }
    TextWindow* window = open_window(2, 2, 66, 12, 0x1F, 0x3A, " Demo Window ", 0x4E);
    if (!window) {
        // As the fix-up menu reports it: through the console, which without a terminal is the
        // error stream.
        console_write("\nWindow failure");
        exit_program(1);
    }
    print_field(3, 3, 0x1F, 30, "Press any key to close");
    print_field(3, 5, 0x4F, 12, "highlighted");
    write_stdout("\nwritten during the view");
    if (argc > 1) {
        if (FILE* f = std::fopen(argv[1], "w")) {
            std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
            std::fclose(f);
        }
    }
    wait_key();
    if (error) {
        write_stdout("\nError while the window is open");
        exit_program(1);
    }
    if (unhandled) throw std::runtime_error("left uncaught on purpose");
    close_window(window);
    write_stdout("\nwindow closed");
    exit_program(0);
}
