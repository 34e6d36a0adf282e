// A test helper preloaded into the copier (LD_PRELOAD): every fdatasync of a block device fails
// with EIO, as a diskette whose sectors refuse the data fails once the host's cache goes out to
// it. Other files are synced as they are.
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int fdatasync(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
        errno = EIO;
        return -1;
    }
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fdatasync"));
    return real ? real(fd) : 0;
}
