// What a part above the keyboard adds to every key wait: the disk changer plugs in here, so that
// Ctrl+F4 works at each wait without the keyboard knowing of disks.
#pragma once

#include <cstdint>
#include <string>

struct KeyWaitHook {
    // After every key read: false when the key is to be taken as no key at all (the wait goes on).
    bool (*after)(uint16_t word);
    // The part's keys for the hint shown while a key is awaited outside the view ("" for none).
    std::string (*hint)();
};
// Null: no hook; every key counts and the hint has the break key alone.
void keyboard_set_wait_hook(const KeyWaitHook* hook);

// Where the keys come from: a source hands out one key word per call, or ends the run (it must
// not return without a word); null, the terminal. A seam that stays for tests, which stand a
// script of words in for the terminal: a terminal on a pipe cannot serve, because an ESC followed
// by a key already waiting decodes as Alt and that key, and some words (the old BIOS forms) have
// no bytes that a terminal sends. Going back to the terminal also forgets a pending break.
using KeySource = uint16_t (*)();
void keyboard_set_source(KeySource source);
