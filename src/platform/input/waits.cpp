// The console's waits, over the keyboard and the terminal driver.
#include "platform/input/waits.h"

#include <cerrno>
#include <ctime>

#include "platform/keyboard.h"
#include "platform/screen/stdout.h"
#include "platform/screen/terminal.h"

void wait_key() {
    flush_stdout();
    dos_wait_key();
}

void delay_ms(int ms) {
    flush_stdout();
    terminal_present();
    if (ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
        terminal_service();
}
