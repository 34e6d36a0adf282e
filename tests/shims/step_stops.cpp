// A test helper preloaded into the copier (LD_PRELOAD), for a long copy watched step by step:
// while the file named by STEP_STOPS_WHILE exists, the copier stops itself (SIGSTOP) before each
// step of its data, a copy_file_range or a read of a regular file, so that at each SIGCONT it
// moves on by one step and stops again, however loaded the machine is.
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

void stop_while_asked() {
    const char* path = std::getenv("STEP_STOPS_WHILE");
    if (path && ::access(path, F_OK) == 0) ::raise(SIGSTOP);
}

using CopyRange = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int);
using Read = ssize_t (*)(int, void*, size_t);

} // namespace

extern "C" ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset,
                                   size_t length, unsigned int flags) {
    static CopyRange real = reinterpret_cast<CopyRange>(::dlsym(RTLD_NEXT, "copy_file_range"));
    stop_while_asked();
    return real(in, in_offset, out, out_offset, length, flags);
}

extern "C" ssize_t read(int fd, void* data, size_t length) {
    static Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
    struct stat st;
    if (length >= 4096 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) stop_while_asked();
    return real(fd, data, length);
}
