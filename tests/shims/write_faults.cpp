// A test helper preloaded into the copier (LD_PRELOAD), for the disk image writes: every pwrite
// is logged as "OFFSET LENGTH" on a line of WRITE_FAULTS_LOG, and the one numbered
// WRITE_FAULTS_AT (from 1) fails with EIO (WRITE_FAULTS=eio) or raises SIGTERM (WRITE_FAULTS=term)
// or SIGKILL (WRITE_FAULTS=kill) halfway through its bytes, so that a signal lands inside exactly
// that write, or is killed before any of its bytes go in (WRITE_FAULTS=stop: a SIGKILL that lands
// between two writes). An ftruncate (the size of a new image) counts as a write too, logged as
// "truncate LENGTH"; its fault comes before it takes effect.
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

void log_line(const char* line, int n) {
    const char* path = std::getenv("WRITE_FAULTS_LOG");
    if (!path) return;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) < 0) {
        // a lost log line only shortens the test's list of writes
    }
    ::close(fd);
}

// The fault asked for at this write, counted from 1: "eio", "term", "kill", "stop", or nullptr.
const char* fault_now() {
    long number = ++writes;
    const char* at = std::getenv("WRITE_FAULTS_AT");
    const char* kind = std::getenv("WRITE_FAULTS");
    return at && kind && std::atol(at) == number ? kind : nullptr;
}

void raise_fault(const char* kind) {
    ::raise(std::strcmp(kind, "term") == 0 ? SIGTERM : SIGKILL);
}

ssize_t faulty(Pwrite real, int fd, const void* data, size_t length, off_t offset) {
    char line[64];
    const int n =
        std::snprintf(line, sizeof line, "%lld %zu\n", static_cast<long long>(offset), length);
    log_line(line, n);
    const char* kind = fault_now();
    if (!kind) return real(fd, data, length, offset);
    if (std::strcmp(kind, "eio") == 0) {
        errno = EIO;
        return -1;
    }
    if (std::strcmp(kind, "stop") == 0) raise_fault(kind);
    // A signal in the middle: the first half is on the disk when it arrives.
    size_t half = length / 2;
    ssize_t first = half > 0 ? real(fd, data, half, offset) : 0;
    if (first != static_cast<ssize_t>(half)) return first;
    raise_fault(kind);
    ssize_t rest = real(fd, static_cast<const char*>(data) + half, length - half,
                        offset + static_cast<off_t>(half));
    return rest < 0 ? first : first + rest;
}

using Ftruncate = int (*)(int, off_t);

int faulty_truncate(Ftruncate real, int fd, off_t length) {
    char line[64];
    const int n =
        std::snprintf(line, sizeof line, "truncate %lld\n", static_cast<long long>(length));
    log_line(line, n);
    const char* kind = fault_now();
    if (!kind) return real(fd, length);
    if (std::strcmp(kind, "eio") == 0) {
        errno = EIO;
        return -1;
    }
    raise_fault(kind);
    return real(fd, length);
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

extern "C" int ftruncate(int fd, off_t length) {
    static Ftruncate real = reinterpret_cast<Ftruncate>(::dlsym(RTLD_NEXT, "ftruncate"));
    return faulty_truncate(real, fd, length);
}

extern "C" int ftruncate64(int fd, off_t length) {
    static Ftruncate real = reinterpret_cast<Ftruncate>(::dlsym(RTLD_NEXT, "ftruncate64"));
    return faulty_truncate(real, fd, length);
}
