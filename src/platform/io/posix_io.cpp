// Whole reads and writes on descriptors, retried after a signal and after a short transfer.
#include "platform/io/posix_io.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The whole of LENGTH bytes at OFFSET through pread or pwrite.
template <typename Transfer, typename Byte>
bool whole_at(Transfer transfer, int fd, uint64_t offset, Byte* p, size_t length) {
    while (length > 0) {
        ssize_t n = transfer(fd, p, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool write_all(int fd, const void* data, size_t length) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false; // ENOSPC among others: the disk is full, as a full diskette is
        }
        if (n == 0) return false;
        p += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

long read_some(int fd, void* buffer, size_t length) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, length);
        if (n >= 0) return static_cast<long>(n);
        if (errno != EINTR) return -1;
    }
}

bool pread_all(int fd, uint64_t offset, void* data, size_t length) {
    return whole_at(::pread, fd, offset, static_cast<unsigned char*>(data), length);
}

bool pwrite_all(int fd, uint64_t offset, const void* data, size_t length) {
    return whole_at(::pwrite, fd, offset, static_cast<const unsigned char*>(data), length);
}

int close_descriptor(int fd) {
    return ::close(fd) == 0 || errno == EINTR ? 0 : -1;
}
