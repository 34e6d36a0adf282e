// The terminal key decoder: bytes from a terminal in raw mode become the words that a PC
// keyboard's BIOS service reports (scan code high byte, character low byte, 0xE0 as the character
// of the enhanced keyboard's separate cursor and editing keys).
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

enum DecodeStatus : uint8_t {
    DECODE_WORD,      // one key: `word` holds it
    DECODE_NEED_MORE, // the bytes so far begin a sequence: wait for more, or for the ESC timeout
    DECODE_SWALLOWED, // an unknown sequence or a byte with no key: `used` bytes dropped, no key
};

struct DecodeResult {
    DecodeStatus status;
    uint16_t word;
    size_t used; // bytes taken from the front of the input (0 with need_more)
};

// Decodes the key at the front of bytes[0..count). erase is the terminal's erase character (the
// Backspace key). With complete set, no more bytes are coming (the ESC timeout passed): a lone
// ESC is the ESC key, ESC and an unfinished sequence are resolved or swallowed, never need_more.
// Pure: no state, no input or output.
DecodeResult decode_key(const uint8_t* bytes, size_t count, uint8_t erase, bool complete);

// Bytes read but not yet decoded, carried from one key read to the next: the key under way, or
// what a key decoded at the ESC timeout left over. Bytes are read one at a time, so nothing past
// the key being decoded is taken from the terminal.
struct KeyDecoder {
    static constexpr size_t CAPACITY = 64;
    uint8_t pending[CAPACITY];
    size_t count = 0;
    uint8_t erase = 0x7F;
    bool skipping = false;  // inside an overlong sequence: drop bytes up to its final byte
    bool timed_out = false; // the pending bytes waited out the ESC timeout: nothing more is theirs
};

enum KeyWaitStatus : uint8_t {
    KEY_WAIT_WORD,        // a key was read
    KEY_WAIT_INTERRUPTED, // a signal interrupted the wait; call again to go on
    KEY_WAIT_CLOSED,      // end of file or an error on the descriptor
};

struct KeyWait {
    KeyWaitStatus status;
    uint16_t word;
};

constexpr int ESC_TIMEOUT_MS = 35;

// Reads from fd (a terminal, or a pipe in tests) until one key is decoded. Blocks while nothing
// is pending; waits at most esc_timeout_ms for the rest of a sequence that has begun. With
// wait_mask, the signal mask is that one while blocked, and only then: a caller that blocks the
// signals it acts on cannot miss one that comes just before the wait.
KeyWait wait_key_word(int fd, KeyDecoder& decoder, int esc_timeout_ms = ESC_TIMEOUT_MS,
                      const sigset_t* wait_mask = nullptr);
