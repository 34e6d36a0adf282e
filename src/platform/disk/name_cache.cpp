// The names of the directories last scanned. A copy looks each new target up twice (is it the
// source? then the open), and a copy of many files looks up every source and target in the same
// two directories: scanning them each time for case twins was most of what copying a small file
// cost. The names of the directories last scanned are kept, and kept true by an inotify watch on
// each, set before its scan: every entry made, removed or renamed there since is applied before
// they are read again; an overflowed queue, or a directory moved, removed or no longer at its
// path, drops them. Without inotify, on a filesystem that may change unheard, or for a directory
// of very many names, every look-up scans.
#include "name_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "platform/disk/dos_name.h"
#include "platform/io/posix_io.h"

struct KnownNames {
    bool valid = false; // names is the directory's whole list of 8.3 names
    int watch = -1;     // the watch on dir; -1: the slot is free
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<KnownName> names;  // every entry whose name does not begin with a dot
    std::vector<DosAlias> aliases; // of these names, when aliases_known
    bool aliases_known = false;
    uint64_t last_scan = 0; // the slot scanned longest ago is the one reused
};

namespace {

KnownNames known[4]; // a copy's source and target directories, and room for a few more
uint64_t scans = 0;
constexpr size_t MAX_KNOWN_NAMES = 4096; // a few hundred KiB per directory
int watch_fd = -1;                       // the inotify instance; -2 once it cannot be had

void drop_watch(KnownNames* k) {
    if (k->watch >= 0) ::inotify_rm_watch(watch_fd, k->watch);
    *k = KnownNames{};
}

// Adds a host entry to a directory's names unless it begins with a dot (never seen, under any
// name); false once too many. An entry made while the directory was scanned may be told of twice,
// by scan and watch.
bool learn_name(KnownNames* k, const char* host, unsigned char type, bool maybe_known) {
    if (host[0] == '.') return true;
    std::string upper = ascii_upper(host);
    if (maybe_known)
        for (const KnownName& n : k->names)
            if (n.host == host) return true;
    k->names.push_back({is_83_name(upper) ? upper : std::string(), host, type});
    return k->names.size() <= MAX_KNOWN_NAMES;
}

void apply_event(const inotify_event* e) {
    if (e->mask & IN_Q_OVERFLOW) {
        for (KnownNames& k : known)
            k.valid = false;
        return;
    }
    KnownNames* k = std::find_if(std::begin(known), std::end(known),
                                 [e](const KnownNames& k) { return k.watch == e->wd; });
    if (k == std::end(known)) return; // a directory given up before
    k->aliases_known = false;
    if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0) {
        if (!learn_name(k, e->name, (e->mask & IN_ISDIR) ? DT_DIR : DT_UNKNOWN, true))
            k->valid = false;
    } else if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) && e->len > 0) {
        auto gone = [e](const KnownName& n) { return n.host == e->name; };
        k->names.erase(std::remove_if(k->names.begin(), k->names.end(), gone), k->names.end());
    } else {
        // Moved, removed or unmounted: given up, for a new directory at the same path may even
        // get the old one's inode number. A dropped watch is the kernel's to remove.
        if (e->mask & IN_IGNORED) k->watch = -1;
        drop_watch(k);
    }
}

// Applies every event queued so far.
void apply_events() {
    alignas(inotify_event) char events[4096];
    for (;;) {
        long n = read_some(watch_fd, events, sizeof events);
        if (n <= 0) {
            if (n == 0 || errno != EAGAIN)
                for (KnownNames& k : known)
                    k.valid = false;
            return;
        }
        for (long at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<long>(sizeof(inotify_event) + e->len);
            apply_event(e);
        }
    }
}

// Filesystems whose every change passes through this machine's kernel, so that inotify hears of
// it; a network or user-space filesystem may change beneath the watch unheard.
bool changes_are_heard(int fd) {
    static const unsigned long local[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0x01021994, // tmpfs
        0xF2F52010, // f2fs
    };
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0) return false;
    for (unsigned long type : local)
        if (static_cast<unsigned long>(fs.f_type) == type) return true;
    return false;
}

// The slot watching DIR, when DIR is still the directory it watches.
KnownNames* watching(const std::string& dir) {
    for (KnownNames& k : known) {
        if (k.watch < 0 || k.dir != dir) continue;
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0 && st.st_dev == k.dev && st.st_ino == k.ino) return &k;
        drop_watch(&k);
    }
    return nullptr;
}

// Puts a watch on DIR before it is scanned, forgetting the names known of it before; nullptr when
// the host gives no watch.
KnownNames* watch_directory(const std::string& dir) {
    if (watch_fd == -2) return nullptr;
    if (watch_fd < 0) {
        watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_fd < 0) {
            watch_fd = -2;
            return nullptr;
        }
    }
    apply_events(); // gives up the watches whose directories went
    KnownNames* k = watching(dir);
    if (!k) {
        k = std::min_element(
            std::begin(known), std::end(known),
            [](const KnownNames& a, const KnownNames& b) { return a.last_scan < b.last_scan; });
        drop_watch(k);
        int wd = ::inotify_add_watch(watch_fd, dir.c_str(),
                                     IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        // Another path to a directory already watched gets that watch: the other slot lets go.
        for (KnownNames& other : known)
            if (wd >= 0 && other.watch == wd) other = KnownNames{};
        k->watch = wd;
        // The watch is on whatever the path led to when it was set; what is opened after it must
        // be that directory still, or a swap in between would leave the watch on another one.
        struct stat st;
        int fd = wd < 0 ? -1 : ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool usable = fd >= 0 && ::fstat(fd, &st) == 0 && changes_are_heard(fd);
        if (fd >= 0) ::close(fd);
        if (!usable) {
            drop_watch(k);
            return nullptr;
        }
        k->dir = dir;
        k->dev = st.st_dev;
        k->ino = st.st_ino;
    }
    k->valid = false;
    k->names.clear();
    k->aliases_known = false;
    k->last_scan = ++scans;
    return k;
}

} // namespace

const std::vector<KnownName>* known_names(const std::string& dir,
                                          const std::vector<DosAlias>** aliases) {
    if (aliases) *aliases = nullptr;
    auto is_dir = [&dir](const KnownNames& k) { return k.valid && k.dir == dir; };
    if (std::none_of(std::begin(known), std::end(known), is_dir)) return nullptr;
    apply_events();
    KnownNames* k = watching(dir);
    if (!k || !k->valid) return nullptr;
    if (aliases && k->aliases_known) *aliases = &k->aliases;
    return &k->names;
}

void keep_aliases(const std::string& dir, std::vector<DosAlias> aliases) {
    for (KnownNames& k : known) {
        if (!k.valid || k.dir != dir) continue;
        k.aliases = std::move(aliases);
        k.aliases_known = true;
        return;
    }
}

NameScan::NameScan(const std::string& dir) : slot_(watch_directory(dir)), keep_(slot_ != nullptr) {}

void NameScan::add(const char* host, unsigned char type) {
    if (keep_ && !learn_name(slot_, host, type, false)) {
        keep_ = false;
        slot_->names.clear();
    }
}

void NameScan::finish() {
    if (slot_) slot_->valid = keep_;
}
