// The media made by the run, kept where a signal handler can read them: fixed slots, each filled
// before the count takes it in, and the clean-up uses nothing but calls that are safe there.
#include "platform/disk/made_media.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disk/fat_format.h"
#include "platform/io/exit_path.h"
#include "platform/io/signals_held.h"

namespace {

struct Made {
    char path[PATH_MAX];
    dev_t device;
    ino_t inode; // a number that a file put in its place may well get again
    bool folder;
    uint32_t serial; // an image's volume serial, of its own in the run
};

// A run leaves few media empty behind it (Ctrl+F4 past a disk that gets nothing); one that made
// more has the ones written on put out of the slots first, and past that keeps the rest.
constexpr int LIMIT = 32;
Made made[LIMIT];
volatile sig_atomic_t count = 0;

// Whether PATH is an image as the format made it, with its serial in *SERIAL; false for any
// other file.
bool image_as_made(const char* path, struct stat* st, uint32_t* serial) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool fresh =
        ::fstat(fd, st) == 0 && S_ISREG(st->st_mode) && fat_image_as_made(fd, serial);
    ::close(fd);
    return fresh;
}

// Whether M is still the medium the run made and holds nothing made on it; for a folder the
// removal itself tells, as only an empty one goes.
bool as_made(const Made& m) {
    struct stat st;
    if (m.folder)
        return ::lstat(m.path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == m.device &&
               st.st_ino == m.inode;
    uint32_t serial;
    return image_as_made(m.path, &st, &serial) && st.st_dev == m.device && st.st_ino == m.inode &&
           serial == m.serial;
}

// The failure step: async-signal-safe.
void take_away_unused() {
    for (int i = 0; i < count; ++i)
        if (as_made(made[i])) {
            if (made[i].folder)
                ::rmdir(made[i].path);
            else
                ::unlink(made[i].path);
        }
}

// Room for one more: the slots of media that are gone or written on go.
bool make_room() {
    SignalsHeld held{AllSignals{}};
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (as_made(made[i])) made[kept++] = made[i];
    count = kept;
    return count < LIMIT;
}

} // namespace

void made_medium_add(const std::string& path) {
    struct stat st;
    uint32_t serial = 0;
    if (::lstat(path.c_str(), &st) != 0 ||
        (!S_ISDIR(st.st_mode) && !image_as_made(path.c_str(), &st, &serial)))
        return;
    // Kept whole, so that it names the medium whatever the working directory is at the end.
    char* real = ::realpath(path.c_str(), nullptr);
    const std::string whole = real ? real : path;
    std::free(real);
    if (whole.size() >= PATH_MAX || (count == LIMIT && !make_room())) return;
    static bool registered = false;
    if (!registered) add_failure_step(take_away_unused);
    registered = true;
    Made& m = made[count];
    std::memcpy(m.path, whole.c_str(), whole.size() + 1);
    m.device = st.st_dev;
    m.inode = st.st_ino;
    m.folder = S_ISDIR(st.st_mode);
    m.serial = serial;
    count = count + 1;
}
