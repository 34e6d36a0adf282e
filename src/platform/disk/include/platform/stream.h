// Buffered binary byte streams. The per-byte calls are inline and their fast path is a compare
// and a load or store on a Stream that the caller keeps as a local; a copy writes the bytes out of
// the buffer they were read into (stream_pass_run), or has the kernel move them where the medium
// can (stream_kernel_run), and moves them from one buffer into the other (stream_move_run) only
// where a window's edge cuts a run, so that it runs as fast as the host's own copy tools; every
// failure stays at the byte where a byte-at-a-time copy has it. The slow paths
// (refill, write-out) are inline too and call the stream's medium through its table of operations
// with plain values (handle, buffer, length), never with the stream's address, so the compiler may
// keep a local stream's pointers in registers for the whole copy. Opening a stream is the drive
// table's (open_stream, disk.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

// Large enough that the host sees few, big reads and writes, small enough that both streams'
// buffers stay in the processor's nearest caches between the host's copy into the one and out of
// the other: a copy measured faster with 64 KiB than with 16, 128 or 256 KiB.
constexpr size_t STREAM_BUFFER_SIZE = 64 * 1024;
constexpr size_t STREAM_BUFFER_ALIGN = 4096; // each buffer starts on a page

// What a stream's medium does with its bytes and its file's time, on plain values: the handle is
// the medium's own record of the open file (a host file, a stream inside a disk image).
struct StreamOps {
    long (*read)(intptr_t handle, unsigned char* buffer, size_t length);      // bytes; 0 at end; -1
    bool (*write)(intptr_t handle, const unsigned char* data, size_t length); // all of it, or false
    int (*close)(intptr_t handle);                                            // 0, or -1
    // The modification time of a reading stream's file as it was opened; false when it has none
    // to give (nullptr: the medium keeps no times).
    bool (*time)(intptr_t handle, timespec* when);
    // A writing stream's file takes WHEN as its modification time at its close, after its last
    // write, instead of the time of the copy (nullptr: the medium keeps no times).
    void (*keep_time)(intptr_t handle, const timespec& when);
    // Optional (nullptr: none): moves up to LENGTH bytes from the one open file into the other,
    // both of this medium, inside the host's kernel, and gives how many moved. Fewer at the
    // source's end and at any failure: the caller goes on through the buffers from there, where
    // every failure shows itself again at its byte.
    long (*copy)(intptr_t from, intptr_t to, size_t length) = nullptr;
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
    int64_t size = -1;              // the file's bytes when it was opened; -1: not known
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
    // The bytes of the window before write_from went out already, straight from a source's
    // buffer or moved in the kernel; a write-out writes from here.
    unsigned char* write_from = nullptr;
    int64_t room = 0; // bytes the file may still take from the start of the buffer (writing)
    FileId id;        // the file that the stream is open on
};

// A stream as its medium opened it, before it has a buffer.
struct StreamOpening {
    const StreamOps* ops; // nullptr when the path cannot be opened in that mode
    intptr_t handle;      // the medium's record of the open file
    int64_t size;         // the file's bytes as it was opened; -1 when not known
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
    s->write_pos = s->write_from = s->buffer;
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
    s.size = opening.size;
    s.writing = opening.writing != 0;
    s.room = opening.room;
    s.id = opening.id;
    if (s.writing) stream_open_window(&s);
    return s;
}

// Reads the next bufferful into a used-up source. False at end of data or on failure.
STREAM_INLINE bool stream_fill(Stream* s) {
    if (!s->ops || s->writing || s->failed) return false;
    long n = s->ops->read(s->handle, s->buffer, STREAM_BUFFER_SIZE);
    if (n <= 0) {
        if (n < 0) s->failed = true;
        return false;
    }
    s->read_pos = s->buffer;
    s->read_end = s->buffer + n;
    return true;
}

STREAM_INLINE int stream_refill(Stream* s, unsigned char* byte) {
    if (!stream_fill(s)) return 0;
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
    const size_t pending = static_cast<size_t>(s->write_pos - s->write_from);
    if (pending > 0 && !s->ops->write(s->handle, s->write_from, pending)) {
        s->failed = true;
        s->write_pos = s->write_end = s->write_from = s->buffer;
        return false;
    }
    s->room -= s->write_pos - s->buffer;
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

// The run that a window's edge cuts (and the whole copy of a caller that has no other): moves
// with one memcpy as many bytes as both IN's buffer holds and OUT's open window takes, and gives
// their count. 0 when either is used up (before the first refill both are empty, their pointers
// null): the caller then refills (stream_fill) or writes out (stream_next_window), or moves one
// byte with read_byte and write_byte, whose slow paths refill and write out exactly where a
// byte-at-a-time copy takes them. A run never crosses the end of either buffer nor, on a drive
// with a capacity, the first byte that does not fit, so every failure happens at the byte where
// it would a byte at a time.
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

// A full window's write-out, as the next byte of a byte-at-a-time copy brings it, without the
// byte: false, as write_byte fails, when the host write fails or the capacity is reached.
STREAM_INLINE bool stream_next_window(Stream* out) {
    if (!out->ops || !out->writing || out->failed) return false;
    return stream_write_out(out);
}

// The bytes waiting in IN's buffer go out from there, with no copy into OUT's buffer, when OUT
// has none waiting and its window takes them all. The window moves on over them as if they had
// been stored in it, so that its write-out and every failure stay where a byte-at-a-time copy has
// them: a host write that fails here leaves the rest of the window to be filled, and the failure
// is told at the byte after it (write_byte, stream_next_window) or at the close, as there. False
// when the bytes cannot go this way.
STREAM_INLINE bool stream_pass_run(Stream* in, Stream* out) {
    const size_t waiting = static_cast<size_t>(in->read_end - in->read_pos);
    if (waiting == 0 || out->write_pos != out->write_from ||
        waiting > static_cast<size_t>(out->write_end - out->write_pos))
        return false;
    if (!out->failed && !out->ops->write(out->handle, in->read_pos, waiting)) out->failed = true;
    in->read_pos = in->read_end;
    out->write_pos += waiting;
    out->write_from = out->write_pos;
    return true;
}

// Tells OUT that N more of its bytes went into its file past the buffer: its windows move on as
// if the bytes had been stored in them and written out, window by window. N stays within the
// room, so no window opens past the capacity.
STREAM_INLINE void stream_sent(Stream* out, size_t n) {
    for (;;) {
        const size_t left = static_cast<size_t>(out->write_end - out->write_pos);
        if (n <= left) {
            out->write_pos += n;
            out->write_from = out->write_pos;
            return;
        }
        n -= left;
        out->room -= out->write_end - out->buffer;
        stream_open_window(out);
    }
}

// The bytes that the kernel may move next from IN into OUT, at most MOST: none unless both are of
// one medium that offers the copy, IN's buffer is used up and OUT has no bytes waiting, and never
// past OUT's room.
STREAM_INLINE size_t stream_kernel_room(const Stream* in, const Stream* out, size_t most) {
    if (!in->ops || in->ops != out->ops || !in->ops->copy || in->failed || out->failed ||
        in->read_pos != in->read_end || out->write_pos != out->write_from)
        return 0;
    const int64_t room = out->room - (out->write_pos - out->buffer);
    if (room <= 0) return 0;
    return static_cast<uint64_t>(room) < most ? static_cast<size_t>(room) : most;
}

// Moves up to LENGTH bytes (see stream_kernel_room) inside the kernel and gives how many moved;
// fewer at the source's end or where the kernel cannot go on, and the copy then goes on through
// the buffers from there.
STREAM_INLINE size_t stream_kernel_run(Stream* in, Stream* out, size_t length) {
    const long moved = in->ops->copy(in->handle, out->handle, length);
    if (moved <= 0) return 0;
    stream_sent(out, static_cast<size_t>(moved));
    return static_cast<size_t>(moved);
}

// The file that OUT writes takes the modification time of the file that IN reads, instead of the
// time of the copy, when it is closed (a FAT entry keeps it in 2-second steps). Nothing changes
// when IN's medium gives no time or OUT's keeps none. Called once both are open.
STREAM_INLINE void stream_take_time(Stream* out, const Stream* in) {
    if (!stream_is_open(out) || !out->writing || !stream_is_open(in) || in->writing ||
        !in->ops->time || !out->ops->keep_time)
        return;
    timespec when{};
    if (in->ops->time(in->handle, &when)) out->ops->keep_time(out->handle, when);
}

// 0; other when the final write-out, the host's close or an earlier read or write failed.
STREAM_INLINE int close_stream(Stream* s) {
    if (!s->ops) return -1;
    int result = s->failed ? -1 : 0;
    if (s->writing && !s->failed && s->write_pos > s->write_from &&
        !s->ops->write(s->handle, s->write_from, static_cast<size_t>(s->write_pos - s->write_from)))
        result = -1;
    if (s->ops->close(s->handle) != 0) result = -1;
    stream_host_release(s->buffer);
    *s = Stream{};
    return result;
}
