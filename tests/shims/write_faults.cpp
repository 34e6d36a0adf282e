// A test helper preloaded into the copier (LD_PRELOAD), for the disk image writes: every pwrite
// is logged as "OFFSET LENGTH" on a line of WRITE_FAULTS_LOG, and the one numbered
// WRITE_FAULTS_AT (from 1) fails with EIO (WRITE_FAULTS=eio) or raises SIGTERM (WRITE_FAULTS=term)
// or SIGKILL (WRITE_FAULTS=kill) halfway through its bytes, so that a signal lands inside exactly
// that write, or is killed before any of its bytes go in (WRITE_FAULTS=stop: a SIGKILL that lands
// between two writes).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Pwrite = ssize_t (*)(int, const void*, size_t, off_t);

long writes = 0;

void log_write(off_t offset, size_t length) {
    const char* path = std::getenv("WRITE_FAULTS_LOG");
    if (!path) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[64];
    int n = std::snprintf(line, sizeof line, "%lld %zu\n", static_cast<long long>(offset), length);
    if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) < 0) {
        // a lost log line only shortens the test's list of writes
    }
    ::close(fd);
}

ssize_t faulty(Pwrite real, int fd, const void* data, size_t length, off_t offset) {
    long number = ++writes;
    log_write(offset, length);
    const char* at = std::getenv("WRITE_FAULTS_AT");
    const char* kind = std::getenv("WRITE_FAULTS");
    if (!at || !kind || std::atol(at) != number) return real(fd, data, length, offset);
    if (std::strcmp(kind, "eio") == 0) {
        errno = EIO;
        return -1;
    }
    if (std::strcmp(kind, "stop") == 0) ::raise(SIGKILL);
    // A signal in the middle: the first half is on the disk when it arrives.
    size_t half = length / 2;
    ssize_t first = half > 0 ? real(fd, data, half, offset) : 0;
    if (first != static_cast<ssize_t>(half)) return first;
    ::raise(std::strcmp(kind, "kill") == 0 ? SIGKILL : SIGTERM);
    ssize_t rest = real(fd, static_cast<const char*>(data) + half, length - half,
                        offset + static_cast<off_t>(half));
    return rest < 0 ? first : first + rest;
}

} // namespace

extern "C" ssize_t pwrite(int fd, const void* data, size_t length, off_t offset) {
    static Pwrite real = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite"));
    return faulty(real, fd, data, length, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t length, off_t offset) {
    static Pwrite real = reinterpret_cast<Pwrite>(::dlsym(RTLD_NEXT, "pwrite64"));
    return faulty(real, fd, data, length, offset);
}
