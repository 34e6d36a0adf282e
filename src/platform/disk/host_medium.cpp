// A host directory as a drive's medium: 8.3 names seen case-insensitively (case twins by a fixed
// rule), confinement to the drive's root, the old machine's attributes from user.DOSATTRIB, and
// the emulated capacity. Every host failure becomes the old machine's error code in dos_error.
#include "platform/disk/host_medium.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "name_cache.h"
#include "platform/disk/dos_alias.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/dos_name.h"
#include "platform/disk/fat_long_name.h"
#include "platform/disk/file_time.h"
#include "platform/disk/held_files.h"
#include "platform/io/posix_io.h"

namespace {

// The one translation of host failures into the old machine's codes.
int dos_error(int host_errno) {
    static const struct {
        int host;
        int dos;
    } table[] = {
        {ENOENT, DOS_FILE_NOT_FOUND},       {ENOTDIR, DOS_PATH_NOT_FOUND},
        {ENAMETOOLONG, DOS_PATH_NOT_FOUND}, {ELOOP, DOS_PATH_NOT_FOUND},
        {EACCES, DOS_ACCESS_DENIED},        {EPERM, DOS_ACCESS_DENIED},
        {EROFS, DOS_ACCESS_DENIED},         {EEXIST, DOS_ACCESS_DENIED},
        {EISDIR, DOS_ACCESS_DENIED},        {ETXTBSY, DOS_ACCESS_DENIED},
        {EBUSY, DOS_ACCESS_DENIED},
    };
    for (const auto& row : table)
        if (row.host == host_errno) return row.dos;
    return DOS_GENERAL_FAILURE;
}

bool inside_root(const std::string& root, const std::string& real) {
    if (root == "/") return true;
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            real[root.size()] == '/');
}

std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// A host directory below the drive's root, opened from the root one component at a time without
// following any symbolic link. DIR is free of links when it is looked at (walk and examine give
// it so); should another hand swap one of its components for a link before the open or delete
// that follows, the walk fails rather than follow it outside the root. -1 on failure.
int open_directory_beneath(const std::string& root, const std::string& dir) {
    if (!inside_root(root, dir)) return -1;
    int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (size_t at = root.size(); fd >= 0 && at < dir.size();) {
        if (dir[at] == '/') {
            ++at;
            continue;
        }
        size_t end = std::min(dir.find('/', at), dir.size());
        std::string piece = dir.substr(at, end - at);
        int next = piece == ".."
                       ? -1
                       : ::openat(fd, piece.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        at = end;
    }
    return fd;
}

// PATH split at its last '/' into the directory and the entry in it.
std::pair<std::string, std::string> split_host_path(const std::string& path) {
    size_t slash = path.rfind('/');
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Opens (or, with O_CREAT, makes) the host entry PATH below the root through
// open_directory_beneath; the entry itself is never a link followed (flags hold O_NOFOLLOW).
int open_beneath(const std::string& root, const std::string& path, int flags) {
    auto [dir, entry] = split_host_path(path);
    int dir_fd = open_directory_beneath(root, dir);
    if (dir_fd < 0) return -1;
    int fd = ::openat(dir_fd, entry.c_str(), flags, 0666);
    int saved = errno;
    ::close(dir_fd);
    errno = saved;
    return fd;
}

// The byte-wise smallest host entry among those that NAME stands for.
bool smallest_twin(const std::vector<KnownName>& names, const std::string& name,
                   std::string* host_name) {
    bool found = false;
    for (const KnownName& k : names) {
        if (k.name != name) continue;
        if (!found || k.host < *host_name) *host_name = k.host;
        found = true;
    }
    return found;
}

// The entries of a host directory as the name cache keeps them, read afresh into *ENTRIES; where
// they are then (SCAN, when given, keeps them, and they move there), nullptr when the directory
// cannot be read.
const std::vector<KnownName>* read_entries(const std::string& dir, std::vector<KnownName>* entries,
                                           NameScan* scan) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return nullptr;
    count_directory_read(dir);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::string upper = ascii_upper(e->d_name);
        entries->push_back({is_83_name(upper) ? upper : std::string(), e->d_name, e->d_type});
    }
    ::closedir(d);
    if (scan)
        if (const std::vector<KnownName>* kept = scan->finish(entries)) return kept;
    return entries;
}

enum EntryKind { ENTRY_NONE, ENTRY_FILE, ENTRY_DIRECTORY, ENTRY_OTHER };

struct Examined {
    EntryKind kind = ENTRY_NONE;
    struct stat st {};
    std::string real; // the host path to use, free of symbolic links at its end
};

// What a host entry is, following a symbolic link only while it stays inside the drive's root
// (one that leads outside is not there at all).
Examined examine(const std::string& root, const std::string& path) {
    Examined x;
    if (::lstat(path.c_str(), &x.st) != 0) return x;
    x.real = path;
    if (S_ISLNK(x.st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return Examined{};
        x.real = real;
        std::free(real);
        if (!inside_root(root, x.real) || ::stat(x.real.c_str(), &x.st) != 0) return Examined{};
    }
    x.kind = S_ISREG(x.st.st_mode)   ? ENTRY_FILE
             : S_ISDIR(x.st.st_mode) ? ENTRY_DIRECTORY
                                     : ENTRY_OTHER;
    return x;
}

// The host entries that a directory's 8.3 names stand for: for each name of ENTRIES, the
// upper-case entry when there is one, else the byte-wise smallest of its case twins.
std::vector<const KnownName*> twin_winners(const std::vector<KnownName>& entries) {
    std::vector<const KnownName*> names;
    for (const KnownName& e : entries)
        if (!e.name.empty()) names.push_back(&e);
    // Twins sort together; the upper-case one, else the byte-wise smallest, comes first.
    std::sort(names.begin(), names.end(), [](const KnownName* a, const KnownName* b) {
        if (int order = a->name.compare(b->name)) return order < 0;
        if ((a->host == a->name) != (b->host == b->name)) return a->host == a->name;
        return a->host < b->host;
    });
    names.erase(
        std::unique(names.begin(), names.end(),
                    [](const KnownName* a, const KnownName* b) { return a->name == b->name; }),
        names.end());
    return names;
}

// Whether entry E has an 8.3 name that another entry, its case twin, shows instead (WINNERS as
// twin_winners gives them).
bool lost_case_twin(const std::vector<const KnownName*>& winners, const KnownName& e) {
    if (e.name.empty()) return false;
    auto w = std::lower_bound(
        winners.begin(), winners.end(), e.name,
        [](const KnownName* k, const std::string& name) { return k->name < name; });
    return (*w)->host != e.host;
}

// The aliases of the regular files among ENTRIES of host directory DIR that have no 8.3 name of
// their own: names that are none, and the case twins that lost theirs. d_type tells a regular
// file; a link (or an entry of unknown type) is what it leads to inside the root, which may change
// unheard: *STABLE is then false, and the aliases are not to be kept.
// WINNERS are twin_winners(ENTRIES).
std::vector<DosAlias> directory_aliases(const std::string& root, const std::string& dir,
                                        const std::vector<KnownName>& entries,
                                        const std::vector<const KnownName*>& winners,
                                        bool* stable) {
    *stable = true;
    std::vector<std::string> visible, needing;
    for (const KnownName& e : entries) {
        // An upper-case entry always keeps its name; only another one may have lost it.
        const bool lost = e.host != e.name && lost_case_twin(winners, e);
        if (!e.name.empty() && !lost) continue; // a visible 8.3 name of its own
        if (!needs_dos_alias(e.host, HOST_REGULAR_FILE, lost)) continue;
        if (e.type != DT_REG) {
            if (e.type != DT_LNK && e.type != DT_UNKNOWN) continue;
            *stable = false;
            if (examine(root, join(dir, e.host)).kind != ENTRY_FILE) continue;
        }
        needing.push_back(e.host);
    }
    if (needing.empty()) return {};
    visible.reserve(winners.size());
    for (const KnownName* w : winners)
        visible.push_back(w->name);
    return make_dos_aliases(visible, std::move(needing));
}

// Whether the host entry NAME of DIR is a directory itself, not a link to one.
bool is_real_directory(const std::string& dir, const KnownName& e) {
    if (e.type == DT_DIR) return true;
    struct stat st;
    return (e.type == DT_UNKNOWN || e.type == DT_LNK) &&
           ::lstat(join(dir, e.host).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The aliases of the directories among ENTRIES of DIR that have no 8.3 name of their own, by the
// files' rule, given after the files have theirs (FILE_ALIASES), so that no file's alias depends
// on a directory. A link to a directory gets none: a tree's walk does not enter it.
std::vector<DosAlias> subdirectory_aliases(const std::string& dir,
                                           const std::vector<KnownName>& entries,
                                           const std::vector<DosAlias>& file_aliases) {
    std::vector<const KnownName*> winners = twin_winners(entries);
    std::vector<std::string> taken, needing;
    for (const KnownName& e : entries)
        if ((e.name.empty() || lost_case_twin(winners, e)) && is_real_directory(dir, e))
            needing.push_back(e.host);
    if (needing.empty()) return {};
    for (const KnownName* w : winners)
        taken.push_back(w->name);
    for (const DosAlias& a : file_aliases)
        taken.push_back(a.alias);
    return make_dos_aliases(taken, std::move(needing));
}

std::vector<DosAlias> directory_aliases(const std::string& root, const std::string& dir,
                                        const std::vector<KnownName>& entries, bool* stable) {
    return directory_aliases(root, dir, entries, twin_winners(entries), stable);
}

bool alias_host(const std::vector<DosAlias>& aliases, const std::string& name,
                std::string* host_name) {
    for (const DosAlias& a : aliases) {
        if (a.alias != name) continue;
        *host_name = a.host_name;
        return true;
    }
    return false;
}

// The host name under which an 8.3 name is visible in a host directory: the upper-case entry
// when there is one, else the byte-wise smallest of the entries that differ from it in case,
// else the regular file whose alias it is. Only a name with a '~' can be an alias. A caller that
// has just found no upper-case entry says so (UPPER_ABSENT), and it is not looked for again; one
// that writes asks for REAL_ONLY: a write never goes through an alias.
bool find_visible(const std::string& root, const std::string& dir, const std::string& name,
                  std::string* host_name, bool upper_absent = false, bool real_only = false) {
    struct stat st;
    if (!upper_absent && ::lstat(join(dir, name).c_str(), &st) == 0) {
        *host_name = name;
        return true;
    }
    if (const KnownDirectory* known = known_directory(dir)) {
        auto twin = known->twins.find(name);
        if (twin != known->twins.end()) {
            *host_name = twin->second;
            return true;
        }
        if (real_only || name.find('~') == std::string::npos) return false;
        if (!known->aliases_known) {
            bool stable;
            std::vector<DosAlias> aliases = directory_aliases(root, dir, known->names, &stable);
            if (!stable) return alias_host(aliases, name, host_name);
            keep_aliases(dir, &aliases); // made once, kept until the directory changes
        }
        auto alias = known->aliases.find(name);
        if (alias == known->aliases.end()) return false;
        *host_name = alias->second;
        return true;
    }
    std::vector<KnownName> read;
    NameScan scan(dir);
    const std::vector<KnownName>* names = read_entries(dir, &read, &scan);
    if (!names) return false;
    if (smallest_twin(*names, name, host_name)) return true;
    if (real_only || name.find('~') == std::string::npos) return false;
    bool stable;
    std::vector<DosAlias> aliases = directory_aliases(root, dir, *names, &stable);
    bool found = alias_host(aliases, name, host_name);
    if (stable) keep_aliases(dir, &aliases);
    return found;
}

// The attribute byte that other emulators of the old machine keep in user.DOSATTRIB, from the N
// bytes of it read into TEXT (which has room for one more); 0 when there is none.
int attribute_byte(char* text, ssize_t n) {
    if (n <= 0) return 0;
    text[n] = '\0';
    if (std::strncmp(text, "0x", 2) != 0) return 0;
    return static_cast<int>(std::strtoul(text + 2, nullptr, 16) & 0xFF);
}
int dos_attributes(const std::string& path) {
    char text[32];
    return attribute_byte(text, ::getxattr(path.c_str(), "user.DOSATTRIB", text, sizeof text - 1));
}
int dos_attributes(int fd) {
    char text[32];
    return attribute_byte(text, ::fgetxattr(fd, "user.DOSATTRIB", text, sizeof text - 1));
}

// The long-named directory of host directory DIR that NAME is the alias of.
bool find_directory_alias(const std::string& root, const std::string& dir, const std::string& name,
                          std::string* host_name) {
    if (name.find('~') == std::string::npos) return false;
    // Every open below a long-named directory walks through its alias: the aliases are made once
    // and kept with the directory's names, as the files' are.
    std::vector<KnownName> read;
    const std::vector<KnownName>* entries = nullptr;
    if (const KnownDirectory* known = known_directory(dir)) {
        if (known->directory_aliases_known) {
            auto alias = known->directory_aliases.find(name);
            if (alias == known->directory_aliases.end()) return false;
            *host_name = alias->second;
            return true;
        }
        entries = &known->names; // kept as it is: only the aliases are set below
    } else {
        NameScan scan(dir);
        entries = read_entries(dir, &read, &scan);
        if (!entries) return false;
    }
    bool stable;
    std::vector<DosAlias> files = directory_aliases(root, dir, *entries, &stable);
    std::vector<DosAlias> directories = subdirectory_aliases(dir, *entries, files);
    const bool found = alias_host(directories, name, host_name);
    // An entry of unknown type is looked at to tell a directory, which may change unheard.
    stable = stable && std::none_of(entries->begin(), entries->end(),
                                    [](const KnownName& e) { return e.type == DT_UNKNOWN; });
    if (stable && keep_aliases(dir, &files)) keep_directory_aliases(dir, directories);
    return found;
}

// Finds the host directory of a list of 8.3 names from the drive's root.
int walk_host(const std::string& root, const std::vector<std::string>& dir, std::string* host_dir) {
    std::string path = root;
    for (const std::string& name : dir) {
        std::string host;
        if (!find_visible(root, path, name, &host) &&
            !find_directory_alias(root, path, name, &host))
            return DOS_PATH_NOT_FOUND;
        Examined x = examine(root, join(path, host));
        if (x.kind != ENTRY_DIRECTORY) return DOS_PATH_NOT_FOUND;
        path = x.real;
    }
    *host_dir = path;
    return DOS_OK;
}

// The visible regular file that an 8.3 name names in a host directory.
int find_file(const std::string& root, const std::string& dir, const std::string& name,
              std::string* host_name, Examined* x) {
    if (!find_visible(root, dir, name, host_name)) return DOS_FILE_NOT_FOUND;
    *x = examine(root, join(dir, *host_name));
    if (x->kind == ENTRY_NONE) return DOS_FILE_NOT_FOUND;
    return x->kind == ENTRY_FILE ? DOS_OK : DOS_ACCESS_DENIED;
}

// --- Capacity -------------------------------------------------------------------------------

uint64_t cluster_bytes(uint64_t total_bytes) {
    DiskFree f = disk_free_figures(total_bytes, 0);
    return uint64_t{f.bytes_per_sector} * f.sectors_per_cluster;
}

// Clusters that the regular files below a host directory take, visible or not, at every depth.
// Symbolic links are not followed: what they lead to is counted where it lies, if on this disk at
// all. A directory met before (a tree mounted into itself) is not counted again. The walk keeps
// its place in a list of its own, not on the stack, and holds one directory open at a time (two
// while it steps): it reads a directory whole, goes into each of its subdirectories, and comes
// back up through "..", which must be the directory it came from; should that have moved away
// meanwhile, the rest of the tree cannot be found again and the count ends there. Takes dir_fd.
uint64_t used_clusters(int dir_fd, uint64_t cluster) {
    struct Level {
        dev_t dev;
        ino_t ino;
        std::vector<std::string> subdirectories; // still to be walked
    };
    std::vector<Level> levels;
    std::set<std::pair<dev_t, ino_t>> seen;
    uint64_t used = 0;
    DIR* here = nullptr; // the directory of levels.back()
    // Counts the files of the directory open at FD and makes it the one walked; false, FD closed
    // and the walk where it was, when it was met before or cannot be read.
    auto enter = [&](int fd) {
        struct stat st;
        DIR* d = nullptr;
        if (::fstat(fd, &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second ||
            !(d = ::fdopendir(fd))) {
            ::close(fd);
            return false;
        }
        Level level{st.st_dev, st.st_ino, {}};
        while (dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            struct stat entry;
            if (::fstatat(fd, e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(entry.st_mode)) {
                used += (static_cast<uint64_t>(entry.st_size) + cluster - 1) / cluster;
            } else if (S_ISDIR(entry.st_mode)) {
                level.subdirectories.push_back(e->d_name);
            }
        }
        if (here) ::closedir(here);
        here = d;
        levels.push_back(std::move(level));
        return true;
    };
    enter(dir_fd);
    while (!levels.empty()) {
        std::vector<std::string>& pending = levels.back().subdirectories;
        if (!pending.empty()) {
            std::string name = std::move(pending.back());
            pending.pop_back();
            int sub = ::openat(::dirfd(here), name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) enter(sub);
            continue;
        }
        levels.pop_back();
        if (levels.empty()) break;
        int up = ::openat(::dirfd(here), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::closedir(here);
        here = nullptr;
        struct stat st;
        if (up < 0 || ::fstat(up, &st) != 0 || st.st_dev != levels.back().dev ||
            st.st_ino != levels.back().ino || !(here = ::fdopendir(up))) {
            if (up >= 0) ::close(up);
            break;
        }
    }
    if (here) ::closedir(here);
    return used;
}

uint64_t host_free_bytes(const std::string& root, uint64_t* total) {
    struct statvfs vfs;
    if (::statvfs(root.c_str(), &vfs) != 0) {
        *total = 0;
        return 0;
    }
    *total = uint64_t{vfs.f_blocks} * vfs.f_frsize;
    return uint64_t{vfs.f_bavail} * vfs.f_frsize;
}

// Free bytes of a drive with a capacity, whole clusters: what the disk has left after every file
// on it, but never more than the host itself has.
uint64_t capacity_free_bytes(const std::string& root, int64_t capacity) {
    uint64_t cluster = cluster_bytes(static_cast<uint64_t>(capacity));
    uint64_t total_clusters = static_cast<uint64_t>(capacity) / cluster;
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    uint64_t used = fd >= 0 ? used_clusters(fd, cluster) : total_clusters;
    uint64_t left = used < total_clusters ? total_clusters - used : 0;
    uint64_t host_total;
    uint64_t host_clusters = host_free_bytes(root, &host_total) / cluster;
    return std::min(left, host_clusters) * cluster;
}

// --- Streams --------------------------------------------------------------------------------

// An open host file: its descriptor, and its time (a reading stream's file's modification time
// as it was opened, a writing stream's time to give its file at its close). The stream's handle
// names it; the descriptor never leaves the medium.
struct HostStream {
    int fd;
    timespec when;
    bool timed;        // when holds a time
    bool set_at_close; // a writing stream's
};

HostStream* host_stream(intptr_t handle) {
    return reinterpret_cast<HostStream*>(handle);
}

long host_read(intptr_t handle, unsigned char* buffer, size_t length) {
    return read_some(host_stream(handle)->fd, buffer, length);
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
// where SET_AT_CLOSE.
StreamOpening host_opening(int fd, int64_t size, bool writing, const timespec& when, bool timed,
                           bool set_at_close) {
    HostStream* s = new HostStream{fd, when, timed, set_at_close};
    return StreamOpening{&HOST_STREAM_OPS, reinterpret_cast<intptr_t>(s), size, writing ? 1 : 0, 0};
}

} // namespace

StreamOpening host_stream_on(int fd, bool writing) {
    StreamOpening opening = host_opening(fd, -1, writing, timespec{}, false, false);
    opening.room = INT64_MAX;
    return opening;
}

int HostMedium::walk(const std::vector<std::string>& names, MediumDir* dir) {
    return walk_host(root_, names, &dir->host);
}

// The search for normal files in a host directory, in byte order of the 8.3 names.
void HostMedium::list(const MediumDir& dir, const char pattern_name[8], const char pattern_ext[3],
                      int attributes, std::vector<Match>* matches, size_t most) {
    // A search, as a measure of the free space, looks at the folders afresh: it reads the names
    // again, and its aliases are made again unless the directory's stamp shows it unchanged since
    // they were made. What the search reads, the look-ups after it need not read again.
    close_kept();
    const KnownDirectory* known = known_directory(dir.host);
    std::vector<KnownName> read;
    std::optional<NameScan> scan;
    if (!known) scan.emplace(dir.host);
    const std::vector<KnownName>* found = read_entries(dir.host, &read, scan ? &*scan : nullptr);
    if (!found) return;
    const std::vector<KnownName>& entries = *found;
    // The real names and the aliases, in byte order of the 8.3 names: the real names come sorted,
    // the aliases are sorted apart and merged in.
    using Named = std::pair<const std::string*, const std::string*>; // 8.3 name, host name
    auto by_name = [](const Named& a, const Named& b) { return *a.first < *b.first; };
    std::vector<const KnownName*> winners = twin_winners(entries);
    std::vector<Named> real, aliased, names;
    real.reserve(winners.size());
    for (const KnownName* w : winners)
        real.emplace_back(&w->name, &w->host);
    std::vector<DosAlias> made;
    const std::vector<DosAlias>* aliases = &made;
    if (known && known->aliases_known) {
        aliases = &known->alias_list;
    } else {
        bool stable;
        made = directory_aliases(root_, dir.host, entries, winners, &stable);
        const std::vector<DosAlias>* kept = stable ? keep_aliases(dir.host, &made) : nullptr;
        if (kept) aliases = kept;
    }
    for (const DosAlias& a : *aliases)
        aliased.emplace_back(&a.alias, &a.host_name);
    std::sort(aliased.begin(), aliased.end(), by_name);
    names.reserve(real.size() + aliased.size());
    std::merge(real.begin(), real.end(), aliased.begin(), aliased.end(), std::back_inserter(names),
               by_name);
    for (const auto& [name_of, host] : names) {
        const std::string& name = *name_of;
        if (matches->size() >= most) break;
        if (!matches_pattern(name, pattern_name, pattern_ext)) continue;
        Examined x = examine(root_, join(dir.host, *host));
        if (x.kind != ENTRY_FILE || x.st.st_size > INT32_MAX) continue;
        int hidden = dos_attributes(x.real) & (DOS_HIDDEN | DOS_SYSTEM);
        if (hidden & ~attributes) continue;
        Match match{name, static_cast<int32_t>(x.st.st_size)};
        std::snprintf(match.found.host, sizeof match.found.host, "%s", host->c_str());
        match.found.dev = static_cast<uint64_t>(x.st.st_dev);
        match.found.ino = static_cast<uint64_t>(x.st.st_ino);
        matches->push_back(std::move(match));
    }
}

HostMedium::~HostMedium() {
    forget();
}

void HostMedium::forget() {
    forget_known_names_below(root_); // another drive's folders stay as their stamps tell
    close_kept();
}

void HostMedium::close_kept() {
    for (KeptDirectory& k : kept_) {
        if (k.fd >= 0) ::close(k.fd);
        k = KeptDirectory{};
    }
}

int HostMedium::directory_fd(const std::string& dir) {
    for (const KeptDirectory& k : kept_)
        if (k.fd >= 0 && k.dir == dir) return k.fd;
    int fd = open_directory_beneath(root_, dir);
    if (fd < 0) return -1;
    KeptDirectory& k = kept_[next_kept_++ % 2];
    if (k.fd >= 0) ::close(k.fd);
    k = KeptDirectory{dir, fd};
    return fd;
}

int64_t HostMedium::room_after(int64_t size) {
    if (capacity_ <= 0) return INT64_MAX;
    // The file may fill the rest of its last cluster and then every free cluster.
    uint64_t cluster = cluster_bytes(static_cast<uint64_t>(capacity_));
    uint64_t bytes = static_cast<uint64_t>(size);
    uint64_t rounded = (bytes + cluster - 1) / cluster * cluster;
    return static_cast<int64_t>(rounded - bytes + capacity_free_bytes(root_, capacity_));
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
    struct stat st;
    const bool upper = ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool upper_absent = !upper && errno == ENOENT;
    if (upper && S_ISREG(st.st_mode)) {
        // The upper-case entry itself, a regular file: the look-up is that one look.
        if (writing && !(st.st_mode & S_IWUSR)) return none; // read-only, also for root
        fd = ::openat(dir_fd, name.c_str(), flags);
    } else if (find_visible(root_, dir.host, name, &host_name, upper_absent, writing)) {
        // A target is the file of its literal 8.3 name, a case twin included, made if missing:
        // a long-named file whose alias it is keeps its bytes and takes another alias.
        Examined x = examine(root_, join(dir.host, host_name));
        if (x.kind != ENTRY_FILE) return none;
        if (writing && !(x.st.st_mode & S_IWUSR)) return none; // read-only, also for root
        fd = open_beneath(root_, x.real, flags);
    } else if (writing) {
        fd = ::openat(dir_fd, name.c_str(), flags | O_CREAT | O_EXCL, 0666);
        created = true;
        if (fd >= 0) note_made(dir.host, name, DT_REG);
    } else {
        return none;
    }
    return opened(fd, created, writing);
}

StreamOpening HostMedium::opened(int fd, bool created, bool writing) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    struct stat st;
    if (fd < 0) return none;
    // What was opened is looked at before a byte of it changes. Never written: a disk image that
    // the run holds, also when reached through a link, and a hidden or system file, which the old
    // machine's create service refused. A file that the open made is none of them.
    if (created) {
        st = {};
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

// Long names compare without case: of host files whose names differ in case alone, only the
// first in byte order may keep its name as a long name, or a copy of the other would replace it.
bool HostMedium::long_name(const MediumDir& dir, const std::string& name83, std::string* name,
                           const char** fault) {
    *fault = nullptr;
    Examined x;
    if (find_file(root_, dir.host, name83, name, &x) != DOS_OK) return false;
    if (*name == name83) return true;
    std::vector<KnownName> scanned;
    const KnownDirectory* known = known_directory(dir.host);
    const std::vector<KnownName>* names = known ? &known->names : nullptr;
    if (!names) {
        NameScan scan(dir.host);
        names = read_entries(dir.host, &scanned, &scan); // where they are kept now
    }
    auto may_match = [&](const std::string& other) {
        unsigned char a = static_cast<unsigned char>(other[0]);
        unsigned char b = static_cast<unsigned char>((*name)[0]);
        return a >= 128 || b >= 128 ||
               ascii_upper(static_cast<char>(a)) == ascii_upper(static_cast<char>(b));
    };
    if (names)
        for (const KnownName& k : *names)
            if (k.host < *name && may_match(k.host) && same_long_name(k.host, *name)) {
                *fault = "differs in case alone from another file's name on its folder";
                break;
            }
    return true;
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
    if (::fstatat(dir_fd, long_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR))
            return StreamOpening{nullptr, -1, -1, 0, 0};
        return opened(::openat(dir_fd, long_name.c_str(), flags), false, true);
    }
    return opened(::openat(dir_fd, long_name.c_str(), flags | O_CREAT | O_EXCL, 0666), true, true);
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

namespace {

// The host file that a search found as FOUND in DIR while it is still that file: the host name
// leads to a regular file of the same device and inode.
int find_found(const std::string& root, const std::string& dir, const FoundFile& found,
               Examined* x) {
    *x = examine(root, join(dir, found.host));
    if (x->kind != ENTRY_FILE || static_cast<uint64_t>(x->st.st_dev) != found.dev ||
        static_cast<uint64_t>(x->st.st_ino) != found.ino)
        return DOS_FILE_NOT_FOUND;
    return DOS_OK;
}

// Deletes the host entry HOST_NAME of DIR, examined as X, unless it is read-only or held.
int remove_examined(const std::string& root, const std::string& dir, const std::string& host_name,
                    const Examined& x) {
    if (!(x.st.st_mode & S_IWUSR)) return DOS_ACCESS_DENIED; // read-only, also for root
    // A disk image that the run holds would vanish with everything written to it at the end.
    if (host_file_is_held(x.st)) return DOS_ACCESS_DENIED;
    // The entry goes, not what a link leads to.
    int dir_fd = open_directory_beneath(root, dir);
    if (dir_fd < 0) return DOS_PATH_NOT_FOUND;
    int result = ::unlinkat(dir_fd, host_name.c_str(), 0) == 0 ? DOS_OK : dos_error(errno);
    ::close(dir_fd);
    if (result == DOS_OK) note_removed(dir, host_name);
    return result;
}

} // namespace

int HostMedium::remove(const MediumDir& dir, const std::string& name) {
    std::string host_name;
    Examined x;
    if (int e = find_file(root_, dir.host, name, &host_name, &x)) return e;
    return remove_examined(root_, dir.host, host_name, x);
}

int HostMedium::remove_found(const MediumDir& dir, const std::string& name,
                             const FoundFile& found) {
    if (!found.host[0]) return remove(dir, name);
    Examined x;
    if (int e = find_found(root_, dir.host, found, &x)) return e;
    return remove_examined(root_, dir.host, found.host, x);
}

StreamOpening HostMedium::open_found(const MediumDir& dir, const std::string& name,
                                     const FoundFile& found) {
    if (!found.host[0]) return open(dir, name, OPEN_READ);
    StreamOpening none{nullptr, -1, -1, 0, 0};
    Examined x;
    if (find_found(root_, dir.host, found, &x) != DOS_OK) return none;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    if (x.real == join(dir.host, found.host)) { // no link: opened in the directory kept open
        int dir_fd = directory_fd(dir.host);
        if (dir_fd >= 0) fd = ::openat(dir_fd, found.host, flags);
    } else {
        fd = open_beneath(root_, x.real, flags);
    }
    struct stat st;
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

bool HostMedium::identity(const MediumDir& dir, const std::string& name, FileId* id) {
    std::string host_name;
    Examined x;
    if (find_file(root_, dir.host, name, &host_name, &x) != DOS_OK) return false;
    *id = FileId{nullptr, static_cast<uint64_t>(x.st.st_dev), static_cast<uint64_t>(x.st.st_ino)};
    return true;
}

bool HostMedium::host_name(const MediumDir& dir, const std::string& name83, std::string* name) {
    std::string host;
    Examined x;
    if (find_file(root_, dir.host, name83, &host, &x) != DOS_OK) return false;
    const std::string path = join(dir.host, host);
    *name = path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : path;
    if (!name->empty() && (*name)[0] == '/') name->erase(0, 1);
    return true;
}

DiskFree HostMedium::free_space() {
    // The folder kept open is opened again; the names kept stand while their stamps do (a
    // tree's every job measures the space, and would read its destination's parent again).
    close_kept();
    uint64_t total;
    uint64_t available = host_free_bytes(root_, &total);
    if (capacity_ > 0) {
        total = static_cast<uint64_t>(capacity_);
        available = capacity_free_bytes(root_, capacity_);
    }
    return disk_free_figures(total, available);
}

// The subdirectories that a tree's walk enters: the real directories among the visible names and
// the directories' aliases, never a link.
bool HostMedium::subdirectories(const MediumDir& dir, std::vector<SubdirMatch>* out,
                                SubdirMatch* self) {
    std::vector<KnownName> entries;
    struct stat st;
    if (::stat(dir.host.c_str(), &st) != 0 || !read_entries(dir.host, &entries, nullptr))
        return false;
    *self = SubdirMatch{"", static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_mtime), ""};
    std::vector<std::pair<std::string, std::string>> names; // 8.3 name, host name
    for (const KnownName* w : twin_winners(entries))
        if (is_real_directory(dir.host, *w)) names.emplace_back(w->name, w->host);
    bool stable;
    std::vector<DosAlias> files = directory_aliases(root_, dir.host, entries, &stable);
    for (const DosAlias& a : subdirectory_aliases(dir.host, entries, files))
        names.emplace_back(a.alias, a.host_name);
    std::sort(names.begin(), names.end());
    for (const auto& [name, host] : names) {
        if (::lstat(join(dir.host, host).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        out->push_back({name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_mtime), host == name ? "" : host});
        // Long names compare without case: of directories whose names differ in case alone, the
        // first in byte order keeps its name, or the other's files would go into its copy.
        for (const auto& other : names)
            if (other.second < host && same_long_name(other.second, host))
                out->back().long_name_fault =
                    "differs in case alone from another directory's name on its folder";
    }
    return true;
}

// A new directory gets the upper-case name, as a new file does; an entry of that name in any case
// that is a directory (or a link to one inside the root) is the one meant.
int HostMedium::make_directory(const MediumDir& dir, const std::string& name, int64_t seconds) {
    std::string host_name;
    if (find_visible(root_, dir.host, name, &host_name))
        return examine(root_, join(dir.host, host_name)).kind == ENTRY_DIRECTORY
                   ? DOS_OK
                   : DOS_ACCESS_DENIED;
    int dir_fd = open_directory_beneath(root_, dir.host);
    if (dir_fd < 0) return DOS_PATH_NOT_FOUND;
    int result = DOS_OK;
    if (::mkdirat(dir_fd, name.c_str(), 0777) != 0) {
        result = errno == ENOSPC || errno == EDQUOT ? DOS_CANNOT_MAKE : dos_error(errno);
    } else {
        date_directory(dir, name, seconds);
        note_made(dir.host, name, DT_DIR);
    }
    ::close(dir_fd);
    close_kept(); // the folder kept open for this directory's files may be the one just made
    return result;
}

// A directory made under its long name is the one of that exact host name; its 8.3 name is the
// one the folder's walk finds it by, its alias where it has one.
int HostMedium::make_long_directory(const MediumDir& dir, const std::string& long_name,
                                    int64_t seconds, std::string* name83) {
    int dir_fd = open_directory_beneath(root_, dir.host);
    if (dir_fd < 0) return DOS_PATH_NOT_FOUND;
    int result = DOS_OK;
    struct stat st;
    if (::fstatat(dir_fd, long_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISDIR(st.st_mode)) result = DOS_ACCESS_DENIED;
    } else if (::mkdirat(dir_fd, long_name.c_str(), 0777) != 0 ||
               ::fstatat(dir_fd, long_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        result = errno == ENOSPC || errno == EDQUOT ? DOS_CANNOT_MAKE : dos_error(errno);
    } else if (seconds >= 0 || copy_time_is_fixed()) {
        const time_t when = static_cast<time_t>(seconds >= 0 ? seconds : copy_time());
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(dir_fd, long_name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    ::close(dir_fd);
    forget();
    if (result != DOS_OK) return result;
    std::vector<SubdirMatch> found;
    SubdirMatch self;
    if (!subdirectories(dir, &found, &self)) return DOS_PATH_NOT_FOUND;
    for (const SubdirMatch& m : found)
        if (m.device == static_cast<uint64_t>(st.st_dev) &&
            m.inode == static_cast<uint64_t>(st.st_ino)) {
            *name83 = m.name;
            return DOS_OK;
        }
    return DOS_ACCESS_DENIED; // made, but not to be reached under any 8.3 name
}

void HostMedium::date_directory(const MediumDir& dir, const std::string& name, int64_t seconds) {
    if (seconds < 0 && !copy_time_is_fixed()) return;
    // A directory made under its long name is found by its alias.
    std::string host_name = name;
    if (!find_visible(root_, dir.host, name, &host_name) &&
        !find_directory_alias(root_, dir.host, name, &host_name))
        host_name = name;
    int dir_fd = open_directory_beneath(root_, dir.host);
    if (dir_fd < 0) return;
    const time_t when = static_cast<time_t>(seconds >= 0 ? seconds : copy_time());
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(dir_fd, host_name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    ::close(dir_fd);
}
