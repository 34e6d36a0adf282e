// A test helper preloaded into the copier (LD_PRELOAD), for a kernel without openat2 (older than
// 5.6, or one whose sandbox denies it): that call fails with ENOSYS, every other call of
// syscall() goes on as it is.
#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" long syscall(long number, ...) {
    using Syscall = long (*)(long, ...);
    static Syscall real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& arg : a)
        arg = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_openat2) {
        errno = ENOSYS;
        return -1;
    }
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
