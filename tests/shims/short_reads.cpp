// A test helper preloaded into the copier (LD_PRELOAD), for a filesystem that gives a regular
// file's bytes in reads shorter than asked before its end, as one in user space may: every read
// of a regular file hands out at most SHORT_READ_MOST bytes.
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buffer, size_t length) {
    using Read = ssize_t (*)(int, void*, size_t);
    static Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "read"));
    const char* most = std::getenv("SHORT_READ_MOST");
    struct stat st;
    if (most && *most && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const size_t cap = static_cast<size_t>(std::atol(most));
        if (cap > 0 && length > cap) length = cap;
    }
    return real(fd, buffer, length);
}
