// A test helper preloaded into the copier (LD_PRELOAD): a diskette that fails, on a block device
// standing in for its drive. DEVICE_FAULTS=sync: every fdatasync of a block device fails with EIO,
// as sectors that refuse the data fail once the host's cache goes out to them; =read: every
// pread of one does, as a medium whose first sectors cannot be read. Other files are left alone.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Whether the fault KIND is asked for and FD is a block device.
bool fails(const char* kind, int fd) {
    const char* asked = std::getenv("DEVICE_FAULTS");
    struct stat st;
    if (!asked || std::strcmp(asked, kind) != 0 || ::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode))
        return false;
    errno = EIO;
    return true;
}

template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    return fails("sync", fd) ? -1 : next(fd);
}

extern "C" ssize_t pread64(int fd, void* data, size_t length, off_t offset) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
    return fails("read", fd) ? -1 : next(fd, data, length, offset);
}

extern "C" ssize_t pread(int fd, void* data, size_t length, off_t offset) {
    static const auto next = real<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return fails("read", fd) ? -1 : next(fd, data, length, offset);
}
