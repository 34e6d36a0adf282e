// Streams on host files: the opens for reading, writing, appending and under a long name, with
// their refusals, and the stream operations on an open descriptor.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "host_internal.h"
#include "name_cache.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/file_time.h"
#include "platform/disk/held_files.h"
#include "platform/disk/host_medium.h"
#include "platform/io/posix_io.h"

using namespace host_internal;

namespace {

// An open host file: its descriptor, and its time (a reading stream's file's modification time
// as it was opened, a writing stream's time to give its file at its close). The stream's handle
// names it; the descriptor never leaves the medium.
struct HostStream {
    int fd;
    timespec when;
    bool timed;        // when holds a time
    bool set_at_close; // a writing stream's
    bool regular;      // on a regular file, of SIZE bytes at its open
    int64_t size;
    int64_t read = 0;    // the bytes read so far
    bool at_end = false; // the last read was its end
};

HostStream* host_stream(intptr_t handle) {
    return reinterpret_cast<HostStream*>(handle);
}

// A regular file that gives fewer bytes than asked, once all that it held at its open is read, has
// no more: its end is not read again. Short of that size a short read is no end (a filesystem in
// user space may give one anywhere), and the reads go on until one gives nothing.
long host_read(intptr_t handle, unsigned char* buffer, size_t length) {
    HostStream* s = host_stream(handle);
    if (s->at_end) return 0;
    const long n = read_some(s->fd, buffer, length);
    if (n > 0) s->read += n;
    if (s->regular && n >= 0 && static_cast<size_t>(n) < length && s->read >= s->size)
        s->at_end = true;
    return n;
}
bool host_write(intptr_t handle, const unsigned char* data, size_t length) {
    return write_all(host_stream(handle)->fd, data, length);
}

int host_close(intptr_t handle) {
    HostStream* s = host_stream(handle);
    // After the last write, which would set the time of the copy again. A time that cannot be set
    // (a file that another user owns) leaves the data as whole as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, s->when};
    if (s->set_at_close) ::futimens(s->fd, times);
    const int result = close_descriptor(s->fd);
    delete s;
    return result;
}

bool host_time(intptr_t handle, timespec* when) {
    const HostStream* s = host_stream(handle);
    if (!s->timed || s->set_at_close) return false;
    *when = s->when;
    return true;
}

void host_keep_time(intptr_t handle, const timespec& when) {
    HostStream* s = host_stream(handle);
    s->when = when;
    s->timed = s->set_at_close = true;
}

// Within one file system the kernel moves the bytes itself, as the host's own copy tools have it;
// a target opened for appending, another file system or a full disk stops it, and the buffers go
// on from there.
long host_copy(intptr_t from, intptr_t to, size_t length) {
    const int in = host_stream(from)->fd, out = host_stream(to)->fd;
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, length - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}
const StreamOps HOST_STREAM_OPS = {host_read, host_write,     host_close,
                                   host_time, host_keep_time, host_copy};

// The opening of a stream on FD, of SIZE bytes: its time is WHEN where TIMED, given at the close
// where SET_AT_CLOSE; REGULAR where FD is a regular file's.
StreamOpening host_opening(int fd, int64_t size, bool writing, const timespec& when, bool timed,
                           bool set_at_close, bool regular = true) {
    HostStream* s = new HostStream{fd, when, timed, set_at_close, regular, size};
    return StreamOpening{&HOST_STREAM_OPS, reinterpret_cast<intptr_t>(s), size, writing ? 1 : 0, 0};
}

} // namespace

StreamOpening host_stream_on(int fd, bool writing) {
    StreamOpening opening = host_opening(fd, -1, writing, timespec{}, false, false, false);
    opening.room = INT64_MAX;
    return opening;
}

StreamOpening HostMedium::open(const MediumDir& dir, const std::string& name, OpenMode mode) {
    static const int flags_of[] = {
        O_RDONLY,           // OPEN_READ
        O_RDWR,             // OPEN_CREATE: created, or emptied by empty() when it exists
        O_WRONLY | O_APPEND // OPEN_APPEND: created if missing; every write at the end
    };
    StreamOpening none{nullptr, -1, -1, 0, 0};
    int flags = flags_of[mode];
    bool writing = mode != OPEN_READ;
    std::string host_name;
    // O_NONBLOCK and O_NOCTTY: should a FIFO or a terminal slip in between the look and the open,
    // the open neither hangs nor takes a controlling terminal; on the regular file that it must
    // turn out to be, the flags change nothing.
    flags |= O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd;
    bool created = false;
    int dir_fd = directory_fd(dir.host);
    if (dir_fd < 0) return none;
    const std::string exact = code_page().to_utf8(name); // the name in the host's characters
    // A new target where the names kept show no entry of its 8.3 name in any case is made at
    // once; should one have come meanwhile, it is looked up as any other.
    if (writing) {
        const KnownDirectory* known = known_directory(dir.host, fresh_stamp(dir.host));
        if (known && !known->twin_host(name)) {
            fd = ::openat(dir_fd, exact.c_str(), flags | O_CREAT | O_EXCL, 0666);
            if (fd >= 0 || errno != EEXIST) {
                if (fd >= 0) note_made(code_page(), dir.host, exact, DT_REG, dir_fd);
                StreamOpening opening = opened(fd, fd >= 0, writing);
                note_written(opening, join(dir.host, exact));
                return opening;
            }
        }
    }
    struct stat st;
    const bool upper = ::fstatat(dir_fd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool upper_absent = !upper && errno == ENOENT;
    std::string path = join(dir.host, exact);
    if (upper && S_ISREG(st.st_mode)) {
        // The upper-case entry itself, a regular file: the look-up is that one look.
        if (writing && !(st.st_mode & S_IWUSR)) return none; // read-only, also for root
        fd = ::openat(dir_fd, exact.c_str(), flags);
    } else if (find_visible(code_page(), root_, dir.host, name, &host_name, upper_absent,
                            writing)) {
        // A target is the file of its literal 8.3 name, a case twin included, made if missing:
        // a long-named file whose alias it is keeps its bytes and takes another alias.
        Examined x = examine(root_, join(dir.host, host_name));
        if (x.kind != ENTRY_FILE) return none;
        if (writing && !(x.st.st_mode & S_IWUSR)) return none; // read-only, also for root
        path = x.real;
        fd = open_beneath(root_, path, flags);
    } else if (writing) {
        fd = ::openat(dir_fd, exact.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created = true;
        if (fd >= 0) note_made(code_page(), dir.host, exact, DT_REG, dir_fd);
    } else {
        return none;
    }
    StreamOpening opening = opened(fd, created, writing);
    if (writing) note_written(opening, path);
    return opening;
}

void HostMedium::note_written(const StreamOpening& opening, const std::string& path) {
    if (!opening.ops) return;
    if (written_.size() == WRITTEN_KEPT) written_.erase(written_.begin());
    written_.push_back({opening.id.dev, opening.id.ino, path});
}

StreamOpening HostMedium::open_written(const MediumDir& dir, const std::string& name83,
                                       const FileId& id) {
    (void)dir, (void)name83;
    StreamOpening none{nullptr, -1, -1, 0, 0};
    auto w = std::find_if(written_.rbegin(), written_.rend(), [&id](const WrittenFile& f) {
        return f.dev == id.dev && f.ino == id.ino;
    });
    if (w == written_.rend() || id.space != nullptr) return none;
    // The path is where it was written; what is there now is still that file, or no stream.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    StreamOpening opening = opened(open_beneath(root_, w->path, flags), false, false);
    if (opening.ops && !(opening.id == id)) {
        opening.ops->close(opening.handle);
        return none;
    }
    return opening;
}

StreamOpening HostMedium::opened(int fd, bool created, bool writing) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    struct stat st;
    if (fd < 0) return none;
    // What was opened is looked at before a byte of it changes. Never written: a disk image that
    // the run holds, also when reached through a link, and a hidden or system file, which the old
    // machine's create service refused. A file that the open made is none of them.
    if (created) {
        // Empty and new: what it is matters only to a read-back, which finds it by that.
        if (!drive_reads_back() || ::fstat(fd, &st) != 0) st = {};
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
               (writing &&
                (host_file_is_held(st) || (dos_attributes(fd) & (DOS_HIDDEN | DOS_SYSTEM))))) {
        close_descriptor(fd);
        return none;
    }
    // A source's time is kept for its target; with a fixed copy time, a target gets that one.
    const bool fixed = writing && copy_time_is_fixed();
    StreamOpening opening =
        host_opening(fd, st.st_size, writing, fixed ? timespec{copy_time(), 0} : st.st_mtim,
                     !writing || fixed, fixed);
    opening.room = writing ? room_after(st.st_size) : 0;
    opening.id =
        FileId{nullptr, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    opening.created = created;
    return opening;
}

// The file of that exact host name is the target, never one that an alias stands for: the name
// is the long name itself. Opened as open() opens a visible file, with the same refusals.
StreamOpening HostMedium::open_long(const MediumDir& dir, const std::string& name83,
                                    const std::string& long_name, bool usable,
                                    std::string* written83) {
    *written83 = name83;
    if (!usable) return open(dir, name83, OPEN_CREATE);
    int dir_fd = directory_fd(dir.host);
    if (dir_fd < 0) return StreamOpening{nullptr, -1, -1, 0, 0};
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    struct stat st;
    StreamOpening opening;
    if (::fstatat(dir_fd, long_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))
            return StreamOpening{nullptr, -1, -1, 0, 0};
        opening = opened(::openat(dir_fd, long_name.c_str(), flags), false, true);
    } else {
        opening =
            opened(::openat(dir_fd, long_name.c_str(), flags | O_CREAT | O_EXCL, 0666), true, true);
    }
    note_written(opening, join(dir.host, long_name));
    return opening;
}

bool HostMedium::empty(StreamOpening* opening) {
    HostStream* s = host_stream(opening->handle);
    if (::ftruncate(s->fd, 0) != 0) {
        close_descriptor(s->fd);
        delete s;
        *opening = StreamOpening{nullptr, -1, -1, 0, 0};
        return false;
    }
    opening->size = 0;
    opening->room = room_after(0);
    return true;
}

StreamOpening HostMedium::open_found(const MediumDir& dir, const std::string& name,
                                     const FoundFile& found) {
    if (found.host.empty()) return open(dir, name, OPEN_READ);
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const int flags = FOUND_OPEN_FLAGS;
    // Looked at in the directory kept open before it is opened there, so that nothing but the
    // regular file found is ever opened (an open of a device may act on it); a link is followed
    // inside the root. A walk that stood by the file's own look-up has opened it so just now.
    struct stat st;
    int fd = -1;
    if (checked_.file_fd >= 0 && checked_.host == dir.host && checked_.file == found.host)
        std::swap(fd, checked_.file_fd);
    if (fd < 0) {
        const int dir_fd = directory_fd(dir.host);
        if (dir_fd >= 0 && ::fstatat(dir_fd, found.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != found.dev ||
                static_cast<uint64_t>(st.st_ino) != found.ino)
                return none;
            fd = ::openat(dir_fd, found.host.c_str(), flags);
        } else {
            Examined x;
            if (find_found(root_, dir.host, found, &x) != DOS_OK) return none;
            fd = open_beneath(root_, x.real, flags);
        }
    }
    // What was opened is still the file that was found, or the open fails as a source that
    // cannot be opened does.
    if (fd < 0) return none;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_dev) != found.dev ||
        static_cast<uint64_t>(st.st_ino) != found.ino) {
        close_descriptor(fd);
        return none;
    }
    StreamOpening opening = host_opening(fd, st.st_size, false, st.st_mtim, true, false);
    opening.id =
        FileId{nullptr, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return opening;
}
