// The percentage of a long copy, drawn with the note on the terminal; the size is the one that
// the source's medium gave at the opening.
#include "copy/progress_note.h"

#include <cstdio>
#include <ctime>

int64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

ProgressNote progress_note_begin(int64_t size) {
    ProgressNote note;
    note.total = size;
    if (terminal_note_possible()) note.next_ms = monotonic_ms() + PROGRESS_NOTE_DELAY_MS;
    return note;
}

void progress_note_step(ProgressNote* note, const unsigned char* buffer, const unsigned char* end) {
    if (end) note->done += end - buffer;
    if (note->next_ms == 0) return;
    const int64_t now = monotonic_ms();
    if (now < note->next_ms) return;
    note->next_ms = now + PROGRESS_NOTE_INTERVAL_MS;
    if (note->total <= 0) {
        note->next_ms = 0;
        return;
    }
    char text[16];
    progress_note_text(note->done, note->total, text, sizeof text);
    terminal_note_show(text);
}

void progress_note_text(int64_t done, int64_t total, char* out, size_t size) {
    // Counts stay far below 2^56, so the product cannot overflow.
    const int64_t percent = total <= 0 || done >= total ? 100 : done < 0 ? 0 : done * 100 / total;
    std::snprintf(out, size, " %d%%", static_cast<int>(percent));
}
