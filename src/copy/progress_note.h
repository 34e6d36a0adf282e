// The percentage of a long copy, drawn with the note on the terminal (the screen wing's) after the
// copy's progress line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/screen/terminal_note.h"

// The percentage of one file's copy, shown after its progress line once the copy has taken more
// than half a second, redrawn a few times a second at most. A plain record that the copy keeps as
// a local and steps at every refill of the source's buffer, the only time it leaves its fast path.
struct ProgressNote {
    int64_t total = -1;  // the source's size in bytes as it was opened; -1: not known
    int64_t done = 0;    // bytes handed out of the source's buffer so far
    int64_t next_ms = 0; // monotonic milliseconds when the note is due; 0: never
};
constexpr int64_t PROGRESS_NOTE_DELAY_MS = 500;
constexpr int64_t PROGRESS_NOTE_INTERVAL_MS = 250;

// Starts the note for a source stream of SIZE bytes (Stream::size) opened from its start; off for
// the file when no note can be shown.
ProgressNote progress_note_begin(int64_t size);
// At a refill: the buffer's bytes from buffer to end have all been handed out (end null before
// the first refill). Draws the percentage when it is due; a source of unknown or zero size shows
// none.
void progress_note_step(ProgressNote* note, const unsigned char* buffer, const unsigned char* end);
// The text of a percentage: " 42%", rounded down; bytes past the size count as 100.
void progress_note_text(int64_t done, int64_t total, char* out, size_t size);
int64_t monotonic_ms();
