// Buffered binary byte streams. The per-byte calls are inline and their fast path is a compare
// and a load or store on a Stream that the caller keeps as a local, so that a byte-at-a-time copy
// runs close to the host's own copy tools. The slow paths (refill, write-out) call the host with
// plain values and never take the stream's address out of line.
#pragma once

#include <cstdint>

struct Stream {
    int fd = -1; // -1: no stream
    // The disk helper owns the rest of this record; see stream.cpp.
};

Stream open_stream(const char* path, const char* mode); // "rb", "w+b" or "ab"
inline bool stream_is_open(const Stream* s) { return s->fd >= 0; }
int read_byte(Stream* s, unsigned char* byte); // 1 and a byte; 0 at end of data or on failure
int write_byte(Stream* s, unsigned char byte); // 1; 0 on failure, write-out included
int close_stream(Stream* s);                   // 0; other on failure, final write-out included
