// The ground of the platform: the host calls that every wing makes, retried when a signal
// interrupts them and carried on until the whole length is done. Uses nothing but the C library.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all LENGTH bytes; false when the host fails a write or writes nothing (a full disk among
// others). Async-signal-safe.
bool write_all(int fd, const void* data, size_t length);
// One read of up to LENGTH bytes: their count, 0 at the end, -1 on failure.
long read_some(int fd, void* buffer, size_t length);
// The whole of LENGTH bytes at OFFSET; false on a failure or when the file ends first.
bool pread_all(int fd, uint64_t offset, void* data, size_t length);
bool pwrite_all(int fd, uint64_t offset, const void* data, size_t length);
// Closes FD: 0, or -1. A close interrupted by a signal has still released the descriptor on
// Linux, so it counts as done and is never retried.
int close_descriptor(int fd);
