// A transient note on the terminal, right of the cursor: the percentage of a long copy, a hint
// while a prompt waits. It never goes to standard output and leaves the terminal showing what it
// would have shown without it.
#pragma once

#include <cstddef>
#include <cstdint>

// Shows text (printable ASCII) after the cursor, the cursor staying where it is; replaces a note
// already shown. Shown only when standard output is the terminal the run is on, no window is open
// and the text fits on the rest of the cursor's line (a note that wrapped could not be taken back
// exactly); otherwise a no-op, and a note already shown is erased.
void terminal_note_show(const char* text);
// Erases the note; a no-op when none is shown.
void terminal_note_clear();
// Whether a note could be shown now (the terminal, standard output and view conditions above).
bool terminal_note_possible();
// How many characters a note shown now may have; 0 when none can be shown.
size_t terminal_note_room();

// The note line, for when standard output goes elsewhere and the terminal has no prompt to put a
// note after: the text takes the terminal's cursor line from its first column, cut short of the
// last column, and the cursor stays in that first column. Shown only when there is a terminal, no
// window is open and standard output is not that terminal; otherwise a no-op, and a note already
// shown is erased. Replaced, erased and restored as a note is.
void terminal_note_line(const char* text);
// How many characters the note line may have now; 0 when it cannot be shown.
size_t terminal_note_line_room();

// Standard output calls this with every chunk just before it writes it to its descriptor: a note
// is erased first, so the text lands where it would have without it, and the note keeps track of
// the column that the text leaves the cursor in.
void terminal_note_before_stdout(const char* data, size_t length);

// The terminal restore's part (exit, error exit, signals): erases a shown note. Async-signal-safe
// and idempotent.
void terminal_note_restore();
