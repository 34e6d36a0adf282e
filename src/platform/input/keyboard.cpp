// The BIOS keyboard services over the terminal: keys come from the controlling terminal through
// the key decoder, or from another source in tests; the read functions 0x00 and 0x10 differ as the
// old and the enhanced BIOS do.
#include "platform/keyboard.h"

#include <signal.h>

#include <string>

#include "platform/input/key_decoder.h"
#include "platform/input/key_wait.h"
#include "platform/io/drive_letters.h"
#include "platform/io/exit_path.h"
#include "platform/io/signals_held.h"
#include "platform/screen/stdout.h"
#include "platform/screen/terminal.h"
#include "platform/screen/terminal_note.h"

namespace {
KeySource key_source = nullptr;

KeyDecoder terminal_decoder;
bool erase_known = false;

// The BIOS reports Ctrl+Break as the word 0; a terminal has no such key, and Ctrl+\ stands for it.
constexpr uint16_t BREAK_WORD = 0x0000;
constexpr uint16_t CTRL_BACKSLASH_WORD = 0x2B1C;
constexpr uint8_t CTRL_C = 0x03;
bool break_pending = false;
int disk_wait_drive = 0; // the drive of the new-disk prompt that waits, 1 = A; 0 = none
const KeyWaitHook* wait_hook = nullptr;

[[noreturn]] void end_run(const char* message) {
    exit_with_error(1, message);
}

// The Backspace key sends the terminal's erase character, as the terminal had it when found.
void learn_erase_character() {
    if (erase_known) return;
    erase_known = true;
    const int erase = terminal_erase_char();
    // A printable erase character cannot be told from its key: Backspace stays DEL then.
    if ((erase > 0 && erase < 0x20 && erase != 0x1B) || erase == 0x7F)
        terminal_decoder.erase = static_cast<uint8_t>(erase);
}

// The keys that act at a key wait, "[...]" in at most `room` characters: the disk changer's hint,
// cut short when it must be, and the break key, which always stays; "" when not even that fits.
std::string key_hint(size_t room) {
    static const std::string BREAK_KEY = "Ctrl+\\ ends]";
    const std::string changer = wait_hook && wait_hook->hint ? wait_hook->hint() : "";
    const std::string whole = "[" + (changer.empty() ? "" : changer + "; ") + BREAK_KEY;
    if (whole.size() <= room) return whole;
    const size_t around = std::string("[...; ").size() + BREAK_KEY.size();
    if (!changer.empty() && room > around) {
        return "[" + changer.substr(0, room - around) + "...; " + BREAK_KEY;
    }
    return room > BREAK_KEY.size() ? "[" + BREAK_KEY : "";
}

// The note while a key is awaited and no window is open: on the terminal that is standard output,
// the keys after the prompt; on a terminal that is not, at the new-disk prompt, a line that says
// what the program waits for, since the prompt itself went elsewhere.
void show_key_note() {
    if (terminal_note_possible()) {
        const size_t room = terminal_note_room();
        const std::string hint = room > 2 ? key_hint(room - 2) : "";
        terminal_note_show(hint.empty() ? "" : ("  " + hint).c_str());
    } else if (disk_wait_drive > 0) {
        const std::string line =
            std::string("Waiting for a new disk in ") + drive_letter(disk_wait_drive) + ":";
        const size_t room = terminal_note_line_room();
        const std::string hint = room > line.size() + 2 ? key_hint(room - line.size() - 2) : "";
        terminal_note_line((hint.empty() ? line : line + "  " + hint).c_str());
    }
}

uint16_t terminal_word() {
    flush_stdout();
    // The signals after which the view is drawn again (resize, stop and continue) are blocked for
    // the whole key read and taken only while it waits: one that came after the last frame but
    // before the wait would otherwise leave the view undrawn until the next key.
    SignalsHeld held{SIGWINCH, SIGTSTP, SIGCONT};
    const sigset_t while_waiting = held.before_with_held_open();
    terminal_present();
    const int fd = terminal_fd();
    if (fd < 0 || !terminal_key_mode_begin()) end_run("no terminal to read a key from");
    learn_erase_character();
    show_key_note();
    for (;;) {
        const KeyWait wait = wait_key_word(fd, terminal_decoder, ESC_TIMEOUT_MS, &while_waiting);
        if (wait.status == KEY_WAIT_WORD) {
            terminal_key_mode_end();
            if (wait.word != CTRL_BACKSLASH_WORD) return wait.word;
            break_pending = true;
            return BREAK_WORD;
        }
        if (wait.status == KEY_WAIT_CLOSED) {
            terminal_key_mode_end();
            end_run("the terminal was closed while waiting for a key");
        }
        terminal_service(); // a resize or a continue after a stop: redraw, then wait on
        // A stop took the note line away; a note after the prompt stays away, since the shell
        // has written where it stood.
        if (!terminal_note_possible()) show_key_note();
    }
}

uint16_t next_word() {
    return key_source ? key_source() : terminal_word();
}

// What the old read function (0x00) makes of a word of the enhanced keyboard: the keypad's
// Enter and slash get their main-keyboard scan codes, the separate cursor keys lose their 0xE0,
// and the keys it never reported are skipped (false).
bool old_bios_word(uint16_t& word) {
    const uint8_t scan = word >> 8;
    const uint8_t character = word & 0xFF;
    if (scan == 0xE0) {
        word =
            (character == 0x0D || character == 0x0A) ? (0x1C00 | character) : (0x3500 | character);
        return true;
    }
    if (scan > 0x84) return false; // F11, F12 and their forms, Ctrl/Alt cursor keys, Alt+Tab
    if (character == 0xE0 && scan != 0) {
        word = static_cast<uint16_t>(scan << 8);
        return true;
    }
    if (character == 0x00) {
        // Alt with keys that the old keyboard had no extended code for.
        static const uint8_t enhanced_only[] = {
            0x01, // Alt+Esc
            0x0E, // Alt+Backspace
            0x1A, // Alt+[
            0x1B, // Alt+]
            0x1C, // Alt+Enter
            0x27, // Alt+;
            0x28, // Alt+'
            0x29, // Alt+`
            0x2B, // Alt+backslash
            0x33, // Alt+,
            0x34, // Alt+.
            0x35, // Alt+/
            0x37, // Alt+keypad *
            0x4A, // Alt+keypad -
            0x4C, // keypad 5
            0x4E, // Alt+keypad +
        };
        for (uint8_t s : enhanced_only)
            if (scan == s) return false;
    }
    return true;
}

// The old system's default handling of a break ended the program on the spot; here the terminal
// is put back first and a line feed ends the line that the break came on.
[[noreturn]] void end_by_break() {
    break_pending = false;
    write_stdout("\n");
    exit_program(130);
}
} // namespace

uint16_t bios_read_key(uint8_t function) {
    for (;;) {
        // Every key wait passes here, so the disk changer's key works at each of them.
        uint16_t word = next_word();
        terminal_note_clear(); // the hint of the wait goes with its key
        if (wait_hook && wait_hook->after && !wait_hook->after(word)) continue;
        if (function == 0x10 || old_bios_word(word)) return word;
    }
}

uint8_t bios_data_byte(uint16_t segment, uint16_t offset) {
    // Keyboard status byte 3: bit 4 tells an enhanced keyboard, which a terminal always is.
    if (segment == 0x0040 && offset == 0x0096) return 0x10;
    return 0;
}

void dos_check_input_status() {
    if (break_pending) end_by_break();
    // A signal that arrived while blocked is delivered now, so that its handler (which restores
    // the terminal and ends the run) acts at this point, as a pending break did.
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    sigset_t unblock;
    sigemptyset(&unblock);
    bool any = false;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT}) {
        if (sigismember(&pending, sig) == 1) {
            sigaddset(&unblock, sig);
            any = true;
        }
    }
    if (!any) return;
    sigset_t old;
    sigprocmask(SIG_UNBLOCK, &unblock, &old);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void dos_wait_key() {
    if ((bios_read_key(0x00) & 0xFF) == CTRL_C) break_pending = true;
    dos_check_input_status();
}

void keyboard_set_wait_hook(const KeyWaitHook* hook) {
    wait_hook = hook;
}

void keyboard_disk_wait(int drive) {
    disk_wait_drive = drive;
}

void keyboard_set_source(KeySource source) {
    key_source = source;
    if (!source) break_pending = false;
}
