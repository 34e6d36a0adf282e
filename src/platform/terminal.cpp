// The terminal driver: shows the console model on the controlling terminal. (Being built.)
#include "platform/terminal.h"

int terminal_fd() { return -1; }
bool terminal_key_mode_begin() { return false; }
void terminal_key_mode_end() {}
void terminal_present() {}
void terminal_service() {}
void terminal_restore() {}
void terminal_view_ended() {}
