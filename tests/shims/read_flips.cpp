// A test helper preloaded into the copier (LD_PRELOAD), for a read-back that differs from what was
// written: every read or pread of the file whose path ends in READ_FLIP_FILE hands out the byte
// at offset READ_FLIP_AT of that file inverted, while the file itself stays as it was written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

using Read = ssize_t (*)(int, void*, size_t);
using Pread = ssize_t (*)(int, void*, size_t, off_t);

bool is_flipped_file(int fd) {
    const char* name = std::getenv("READ_FLIP_FILE");
    if (!name || !*name) return false;
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n < 0) return false;
    path[n] = '\0';
    const size_t length = std::strlen(name);
    return static_cast<size_t>(n) >= length && std::strcmp(path + n - length, name) == 0;
}

// The bytes DATA[0, GOT) were read from OFFSET of FD.
void flip(int fd, void* data, ssize_t got, off_t offset) {
    const char* at = std::getenv("READ_FLIP_AT");
    if (got <= 0 || !at || !is_flipped_file(fd)) return;
    const off_t target = std::atoll(at);
    if (target >= offset && target < offset + got)
        static_cast<unsigned char*>(data)[target - offset] ^= 0xFF;
}

} // namespace

extern "C" ssize_t read(int fd, void* data, size_t length) {
    static Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    const ssize_t got = real(fd, data, length);
    if (offset >= 0) flip(fd, data, got, offset);
    return got;
}

extern "C" ssize_t pread(int fd, void* data, size_t length, off_t offset) {
    static Pread real = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread"));
    const ssize_t got = real(fd, data, length, offset);
    flip(fd, data, got, offset);
    return got;
}

extern "C" ssize_t pread64(int fd, void* data, size_t length, off_t offset) {
    static Pread real = reinterpret_cast<Pread>(::dlsym(RTLD_NEXT, "pread64"));
    const ssize_t got = real(fd, data, length, offset);
    flip(fd, data, got, offset);
    return got;
}
