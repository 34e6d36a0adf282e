// Buffered binary byte streams. The per-byte calls are inline and their fast path is a compare
// and a load or store on a Stream that the caller keeps as a local; a copy moves whole runs of
// bytes from one buffer into the other (stream_move_run) and takes the per-byte calls only where
// a buffer is used up, so that it runs as fast as the host's own copy tools. The slow paths
// (refill, write-out) are inline too and call the stream's medium through its table of operations
// with plain values (handle, buffer, length), never with the stream's address, so the compiler may
// keep a local stream's pointers in registers for the whole copy. Opening a stream is the drive
// table's (open_stream, disk.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Large enough that the host sees few, big reads and writes, small enough that both streams'
// buffers stay in the processor's nearest caches between the host's copy into the one and out of
// the other: a copy measured faster with 64 KiB than with 16, 128 or 256 KiB.
constexpr size_t STREAM_BUFFER_SIZE = 64 * 1024;

// What a stream's medium does with its bytes, on plain values: a host file's descriptor, or a
// stream inside a disk image.
struct StreamOps {
    long (*read)(intptr_t handle, unsigned char* buffer, size_t length);      // bytes; 0 at end; -1
    bool (*write)(intptr_t handle, const unsigned char* data, size_t length); // all of it, or false
    int (*close)(intptr_t handle);                                            // 0, or -1
};

// What names one file: equal ids name the same file.
struct FileId {
    const void* space = nullptr; // the volume of an image; nullptr for host file systems
    uint64_t dev = 0, ino = 0;   // host: st_dev, st_ino; image: 0 and where the entry lies
};
inline bool operator==(const FileId& a, const FileId& b) {
    return a.space == b.space && a.dev == b.dev && a.ino == b.ino;
}

struct Stream {
    const StreamOps* ops = nullptr; // nullptr: no stream
    intptr_t handle = -1;           // the medium's name for the open file
    int fd = -1;                    // the host descriptor; -1 when the file is no host file
    bool writing = false;           // opened with "w+b" or "ab"
    bool failed = false;            // a host read or write failed; close_stream reports it
    unsigned char* buffer = nullptr;
    // Reading: the bytes from read_pos to read_end are data not yet handed out.
    unsigned char* read_pos = nullptr;
    unsigned char* read_end = nullptr;
    // Writing: bytes go to write_pos until write_end, the end of the buffer or, on a drive with
    // a capacity, the first byte that would not fit on the disk.
    unsigned char* write_pos = nullptr;
    unsigned char* write_end = nullptr;
    int64_t room = 0; // bytes the file may still take from the start of the buffer (writing)
    FileId id;        // the file that the stream is open on
};

// A stream as its medium opened it, before it has a buffer.
struct StreamOpening {
    const StreamOps* ops; // nullptr when the path cannot be opened in that mode
    intptr_t handle;      // host: the descriptor; image: the image's stream
    int fd;               // the host descriptor, -1 when the file is no host file
    int writing;          // 1 for "w+b" and "ab"
    int64_t room;         // bytes the file may still grow by (INT64_MAX without a capacity)
    FileId id = {};       // the file opened
    bool created = false; // the open made the file, so that it is no file opened before
};
// Buffers of STREAM_BUFFER_SIZE bytes. A released buffer is kept for the next stream, so a copy of
// many small files does not map and fault in fresh memory for every file.
unsigned char* stream_host_buffer(); // nullptr when memory runs out
void stream_host_release(unsigned char* buffer);

// Every stream function is forced inline: one call out of line that takes a stream's address, a
// close included, lets the address escape, and the compiler must then keep the stream in memory
// and reload it after every byte stored through an unsigned char pointer. The fast paths are
// marked likely, so that the register allocator spends its registers on them and spills what only
// the refill and the write-out need.
#define STREAM_INLINE inline __attribute__((always_inline))

STREAM_INLINE bool stream_is_open(const Stream* s) {
    return s->ops != nullptr;
}
// True once a host read or write of the stream has failed (a read failure otherwise looks like
// the end of the data).
STREAM_INLINE bool stream_failed(const Stream* s) {
    return s->failed;
}

STREAM_INLINE void stream_open_window(Stream* s) {
    s->write_pos = s->buffer;
    s->write_end = s->buffer + (s->room < static_cast<int64_t>(STREAM_BUFFER_SIZE)
                                    ? static_cast<size_t>(s->room < 0 ? 0 : s->room)
                                    : STREAM_BUFFER_SIZE);
}

// A stream on what its medium opened: a buffer given, the write window open; no stream, the
// opening closed again, when memory runs out.
STREAM_INLINE Stream stream_from_opening(const StreamOpening& opening) {
    Stream s;
    if (!opening.ops) return s;
    s.buffer = stream_host_buffer();
    if (!s.buffer) {
        opening.ops->close(opening.handle);
        return s;
    }
    s.ops = opening.ops;
    s.handle = opening.handle;
    s.fd = opening.fd;
    s.writing = opening.writing != 0;
    s.room = opening.room;
    s.id = opening.id;
    if (s.writing) stream_open_window(&s);
    return s;
}

STREAM_INLINE int stream_refill(Stream* s, unsigned char* byte) {
    if (!s->ops || s->writing || s->failed) return 0;
    long n = s->ops->read(s->handle, s->buffer, STREAM_BUFFER_SIZE);
    if (n <= 0) {
        if (n < 0) s->failed = true;
        return 0;
    }
    s->read_pos = s->buffer;
    s->read_end = s->buffer + n;
    *byte = *s->read_pos++;
    return 1;
}

// 1 and a byte; 0 at end of data or on failure.
STREAM_INLINE int read_byte(Stream* s, unsigned char* byte) {
    if (__builtin_expect(s->read_pos < s->read_end, 1)) {
        *byte = *s->read_pos++;
        return 1;
    }
    return stream_refill(s, byte);
}

// Writes out the buffer and opens the next window. False when the host write fails or when the
// disk's capacity is reached; the bytes written before stay in the file either way.
STREAM_INLINE bool stream_write_out(Stream* s) {
    size_t used = static_cast<size_t>(s->write_pos - s->buffer);
    if (used > 0) {
        if (!s->ops->write(s->handle, s->buffer, used)) {
            s->failed = true;
            s->write_pos = s->write_end = s->buffer;
            return false;
        }
        s->room -= static_cast<int64_t>(used);
    }
    stream_open_window(s);
    return s->write_end > s->write_pos;
}

STREAM_INLINE int stream_write_slow(Stream* s, unsigned char byte) {
    if (!s->ops || !s->writing || s->failed) return 0;
    if (!stream_write_out(s)) return 0;
    *s->write_pos++ = byte;
    return 1;
}

// 1; 0 on failure, writing out buffered bytes included. On a drive with a capacity the first
// byte that does not fit fails here, not later at the write-out.
STREAM_INLINE int write_byte(Stream* s, unsigned char byte) {
    if (__builtin_expect(s->write_pos < s->write_end, 1)) {
        *s->write_pos++ = byte;
        return 1;
    }
    return stream_write_slow(s, byte);
}

// The copy's run: moves with one memcpy as many bytes as both IN's buffer holds and OUT's open
// window takes, and gives their count. 0 when either is used up (before the first refill both are
// empty, their pointers null): the caller then moves one byte with read_byte and write_byte, whose
// slow paths refill and write out exactly where a byte-at-a-time copy takes them. A run never
// crosses the end of either buffer nor, on a drive with a capacity, the first byte that does not
// fit, so every failure happens at the byte where it would a byte at a time.
STREAM_INLINE size_t stream_move_run(Stream* in, Stream* out) {
    const size_t waiting = static_cast<size_t>(in->read_end - in->read_pos);
    const size_t room = static_cast<size_t>(out->write_end - out->write_pos);
    const size_t n = waiting < room ? waiting : room;
    if (n == 0) return 0;
    std::memcpy(out->write_pos, in->read_pos, n);
    in->read_pos += n;
    out->write_pos += n;
    return n;
}

// 0; other when the final write-out, the host's close or an earlier read or write failed.
STREAM_INLINE int close_stream(Stream* s) {
    if (!s->ops) return -1;
    int result = s->failed ? -1 : 0;
    if (s->writing && !s->failed && s->write_pos > s->buffer &&
        !s->ops->write(s->handle, s->buffer, static_cast<size_t>(s->write_pos - s->buffer)))
        result = -1;
    if (s->ops->close(s->handle) != 0) result = -1;
    stream_host_release(s->buffer);
    *s = Stream{};
    return result;
}
