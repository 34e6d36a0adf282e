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
