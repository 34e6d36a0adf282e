// The host's side of the byte streams: whole reads and writes on a descriptor, retried when a
// signal interrupts them, or handed to the disk image that a stream lies on. Opening is in
// host_drive.cpp, where paths are mapped.
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "platform/fat_image.h"
#include "platform/stream.h"

long stream_host_read(int fd, unsigned char* buffer, size_t length) {
    if (fat_is_stream(fd)) return fat_stream_read(fd, buffer, length);
    for (;;) {
        ssize_t n = ::read(fd, buffer, length);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

bool stream_host_write(int fd, const unsigned char* data, size_t length) {
    if (fat_is_stream(fd)) return fat_stream_write(fd, data, length);
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false; // ENOSPC among others: the disk is full, as a full diskette is
        }
        if (n == 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

int stream_host_close(int fd) {
    if (fat_is_stream(fd)) return fat_stream_close(fd);
    // A close interrupted by a signal has still released the descriptor on Linux: no retry.
    return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
}

namespace {
// Two streams are open at most while a file is copied; more spare buffers would only hold memory.
unsigned char* spare_buffers[2];
} // namespace

unsigned char* stream_host_buffer() {
    for (unsigned char*& spare : spare_buffers) {
        if (spare) {
            unsigned char* buffer = spare;
            spare = nullptr;
            return buffer;
        }
    }
    return static_cast<unsigned char*>(std::malloc(STREAM_BUFFER_SIZE));
}

void stream_host_release(unsigned char* buffer) {
    if (!buffer) return;
    for (unsigned char*& spare : spare_buffers) {
        if (!spare) {
            spare = buffer;
            return;
        }
    }
    std::free(buffer);
}
