// The key script, as the keyboard's source of words.
#include "support/key_script.h"

#include <vector>

#include "platform/input/key_wait.h"
#include "platform/io/exit_path.h"

namespace {
std::vector<uint16_t> words;
// Index of the next word to hand out; equals words.size() once the script is used up.
size_t next = 0;

uint16_t next_word() {
    if (next >= words.size()) exit_with_error(1, "the keyboard script ran out of keys");
    return words[next++];
}
} // namespace

void keyboard_script(const uint16_t* script, size_t count) {
    // Copies the words, so the caller's array need not outlive this call; unread words of an
    // earlier script are dropped.
    words.assign(script, script + count);
    next = 0;
    keyboard_set_source(next_word);
}

void keyboard_script_clear() {
    keyboard_set_source(nullptr);
    words.clear();
    next = 0;
}
