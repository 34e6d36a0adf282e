// Invariants of the terminal key decoder. On the input as one burst of bytes: decode_key takes
// only bytes that it was given, waits only while it was told more may come, and a key it decides
// is decided by the bytes it takes. Through a pipe and wait_key_word: every input ends, each key
// takes at least one byte, the keys are those of the burst decoded whole, and every word reads
// as a character, a code of the key table or 0.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common.h"
#include "keys/key_reader.h"
#include "platform/input/key_decoder.h"

namespace fuzz {

inline std::string word_text(const DecodeResult& r) {
    char text[64];
    std::snprintf(text, sizeof text, "status %d word %04X used %zu", static_cast<int>(r.status),
                  r.word, r.used);
    return text;
}

inline bool same_result(const DecodeResult& a, const DecodeResult& b) {
    return a.status == b.status && a.used == b.used &&
           (a.status != DECODE_WORD || a.word == b.word);
}

// One call of decode_key on a heap copy of exactly `count` bytes.
inline DecodeResult decode_exact(const uint8_t* bytes, size_t count, uint8_t erase, bool complete) {
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(count == 0 ? 1 : count));
    if (count > 0) std::memcpy(copy, bytes, count);
    DecodeResult r = decode_key(copy, count, erase, complete);
    std::free(copy);
    return r;
}

inline std::string check_decode(const uint8_t* bytes, size_t count, uint8_t erase) {
    for (bool complete : {false, true}) {
        DecodeResult r = decode_exact(bytes, count, erase, complete);
        auto fail = [&](const char* what) {
            std::string input(reinterpret_cast<const char*>(bytes), count < 64 ? count : 64);
            return std::string(what) + ": " + shown(input) + (complete ? " (complete) " : " ") +
                   word_text(r);
        };
        if (r.status == DECODE_NEED_MORE) {
            if (complete && count > 0)
                return fail("waits for more after being told none will come");
            if (r.used != 0) return fail("waits and takes bytes");
            continue;
        }
        if (r.used == 0 || r.used > count) return fail("takes no byte or more than it was given");
        if (r.status != DECODE_WORD) continue;
        // The bytes a key took, and they alone, with nothing more to come, give the same key. (An
        // unknown sequence is told by the byte that breaks it off, which it does not take.)
        DecodeResult alone = decode_exact(bytes, r.used, erase, true);
        if (!same_result(alone, r))
            return fail(("the bytes taken alone give " + word_text(alone)).c_str());
        KeyCode code = translate_key_word(r.word);
        if (code > 255) return fail("a key code above 255");
        uint8_t character = static_cast<uint8_t>(r.word & 0xFF);
        uint8_t scan = static_cast<uint8_t>(r.word >> 8);
        if (character != 0 && character != 0xE0 && code != character)
            return fail("a character key not its character");
        if ((character == 0 || character == 0xE0) && scan < KEY_TABLE_SIZE &&
            code != key_table[scan])
            return fail("an extended key not through the key table");
        // A byte of plain ASCII is a key of its own.
        if (bytes[0] < 0x80 && bytes[0] != 0x1B) {
            uint8_t want = bytes[0] == erase ? 8 : bytes[0];
            if (r.used != 1 || code != want) return fail("a plain byte is not its own key");
        }
    }
    return "";
}

// The keys of the whole burst decoded by decode_key alone, as far as no sequence is longer than
// the reader's pending buffer (past that the reader drops what it cannot hold).
inline std::vector<uint16_t> burst_words(const uint8_t* bytes, size_t count, uint8_t erase,
                                         bool* whole) {
    std::vector<uint16_t> words;
    *whole = true;
    for (size_t at = 0; at < count;) {
        DecodeResult r = decode_key(bytes + at, count - at, erase, false);
        if (r.status == DECODE_NEED_MORE) r = decode_key(bytes + at, count - at, erase, true);
        if (r.used >= KeyDecoder::CAPACITY || (r.status == DECODE_NEED_MORE)) {
            *whole = false;
            break;
        }
        if (r.status == DECODE_WORD) words.push_back(r.word);
        at += r.used;
    }
    return words;
}

inline std::string check_keys(const uint8_t* data, size_t size) {
    if (size > 1024) size = 1024; // well within one pipe's buffer, so that the writer never blocks
    // The pure decoder at the start of every key of the burst, with either erase character.
    for (uint8_t erase : {uint8_t{0x7F}, uint8_t{0x08}})
        for (size_t at = 0; at < size;) {
            if (std::string why = check_decode(data + at, size - at, erase); !why.empty())
                return why;
            at += decode_key(data + at, size - at, erase, true).used;
        }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "";
    if (size > 0 && ::write(fds[1], data, size) != static_cast<ssize_t>(size)) {
        ::close(fds[0]);
        ::close(fds[1]);
        return "";
    }
    ::close(fds[1]);
    KeyDecoder decoder;
    std::vector<uint16_t> words;
    std::string why;
    for (size_t calls = 0;; ++calls) {
        if (calls > size + 1) {
            why = "the reader does not come to the end of its input";
            break;
        }
        KeyWait w = wait_key_word(fds[0], decoder, 0);
        if (w.status == KEY_WAIT_CLOSED) break;
        if (w.status != KEY_WAIT_WORD) {
            why = "the reader stopped without a key or the end";
            break;
        }
        words.push_back(w.word);
    }
    ::close(fds[0]);
    if (!why.empty())
        return why + ": " + shown(std::string(reinterpret_cast<const char*>(data), size));
    if (decoder.count != 0) return "bytes left pending at the end of the input";
    bool whole;
    std::vector<uint16_t> burst = burst_words(data, size, 0x7F, &whole);
    if (whole && burst != words) {
        std::string both;
        for (uint16_t w : words)
            both += " " + std::to_string(w);
        both += " /";
        for (uint16_t w : burst)
            both += " " + std::to_string(w);
        return "the reader's keys are not the burst's:" + both + " for " +
               shown(std::string(reinterpret_cast<const char*>(data), size));
    }
    return "";
}

} // namespace fuzz
