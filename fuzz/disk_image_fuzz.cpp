// Fuzz target for FAT disk images read and written through the media registry: every input goes
// through the invariant checks that the regression tests share, and a broken invariant aborts the
// run. The target is linked with pread wrapped (fuzz/CMakeLists.txt), so that a read of the
// watched image past its end is seen.
#include <sys/stat.h>
#include <unistd.h>

#include "invariants.h"

extern "C" ssize_t __real_pread(int fd, void* buffer, size_t length, off_t offset);
extern "C" ssize_t __real_pread64(int fd, void* buffer, size_t length, off_t offset);

namespace {

void watch_read(int fd, size_t length, off_t offset) {
    fuzz::ReadWatch& watch = fuzz::read_watch();
    struct stat st;
    if (watch.ino != 0 && ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_ino) == watch.ino &&
        static_cast<uint64_t>(st.st_dev) == watch.dev && offset >= 0 &&
        static_cast<uint64_t>(offset) + length > static_cast<uint64_t>(st.st_size) &&
        watch.past_end++ == 0) {
        watch.offset = static_cast<uint64_t>(offset);
        watch.length = length;
        watch.size = static_cast<uint64_t>(st.st_size);
    }
}

} // namespace

extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t length, off_t offset) {
    watch_read(fd, length, offset);
    return __real_pread(fd, buffer, length, offset);
}

extern "C" ssize_t __wrap_pread64(int fd, void* buffer, size_t length, off_t offset) {
    watch_read(fd, length, offset);
    return __real_pread64(fd, buffer, length, offset);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::abort_on(fuzz::check_disk_image(data, size));
    return 0;
}
