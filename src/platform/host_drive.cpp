// The disk services of the old machine on host directories: drives A: to E: mounted on
// directories, 8.3 names seen case-insensitively, confinement to each drive's root, per-drive
// current directories in memory, searches, free space and the emulated capacity. Every service
// maps its old path with map_path, calls the host and turns a host failure into the old
// machine's error code with dos_error; none does path arithmetic of its own. A drive may instead
// hold a FAT disk image (fat_image.cpp): the same mapping and names, then the image's services.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/changer.h"
#include "platform/disk.h"
#include "platform/drives.h"
#include "platform/fat_image.h"
#include "platform/stream.h"

namespace {

// The old machine's error codes, as its services report them.
enum DosError {
    DOS_OK = 0,
    DOS_FILE_NOT_FOUND = 2,
    DOS_PATH_NOT_FOUND = 3,
    DOS_ACCESS_DENIED = 5,
    DOS_INVALID_DRIVE = 15,
    DOS_NO_MORE_FILES = 18,
    DOS_GENERAL_FAILURE = 31,
};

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

struct Drive {
    bool mounted = false;
    std::string root;                 // real path of the host directory
    int64_t capacity = 0;             // bytes of the emulated disk; 0 = the host's own size
    std::vector<std::string> current; // current directory, 8.3 names from the root
    std::string image_path;           // a disk image's host path; empty for a host directory
    std::shared_ptr<FatVolume> image; // the image's medium; reread when it is forgotten
};

Drive drives[DRIVE_COUNT];
int current_drive = 2; // 0 = A: the old machine starts on C:

// Longest current directory the old machine keeps (its buffer is 64 bytes with the NUL).
constexpr size_t MAX_DIRECTORY_TEXT = 63;

// --- 8.3 names ------------------------------------------------------------------------------

bool is_name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

std::string ascii_upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// An upper-case text that is a whole 8.3 name: 1 to 8 name characters, optionally a dot and 1
// to 3 extension characters.
bool is_83_name(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext)
        if (!is_name_char(static_cast<unsigned char>(c))) return false;
    return true;
}

// The 8.3 name that a path piece names, upper-cased; a name ending in '.' names the file
// without extension. False for anything else, wildcards included.
bool file_name_of(const std::string& piece, std::string* name) {
    std::string upper = ascii_upper(piece);
    if (!upper.empty() && upper.back() == '.' && upper.find('.') == upper.size() - 1)
        upper.pop_back();
    if (!is_83_name(upper)) return false;
    *name = upper;
    return true;
}

// Lays a name out in the 8 + 3 positions of a directory entry, blank padded: '*' fills the
// rest of its field with '?', characters past 8 or 3 are skipped, the name ends at '.', the
// whole at the first character that cannot be part of a file name. Returns that end.
const char* lay_out_name(const char* text, char name[8], char ext[3]) {
    std::memset(name, ' ', 8);
    std::memset(ext, ' ', 3);
    auto field = [&text](char* out, int width) {
        int n = 0;
        for (;; ++text) {
            unsigned char c = static_cast<unsigned char>(*text);
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            if (c == '*') {
                for (; n < width; ++n)
                    out[n] = '?';
            } else if (c == '?' || is_name_char(c)) {
                if (n < width) out[n++] = static_cast<char>(c);
            } else {
                return;
            }
        }
    };
    field(name, 8);
    if (*text == '.') {
        ++text;
        field(ext, 3);
    }
    return text;
}

// --- Host entries ---------------------------------------------------------------------------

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
        int next = piece == ".." ? -1
                                 : ::openat(fd, piece.c_str(),
                                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// --- Names of the directories last scanned ----------------------------------------------------
// A copy looks each new target up twice (is it the source? then the open), and a copy of many files
// looks up every source and target in the same two directories: scanning them each time for case
// twins was most of what copying a small file cost. The names of the directories last scanned are
// kept, and kept true by an inotify watch on each, set before its scan: every entry made, removed
// or renamed there since is applied before they are read again; an overflowed queue, or a directory
// moved, removed or no longer at its path, drops them. Without inotify, on a filesystem that may
// change unheard, or for a directory of very many names, every look-up scans.
struct KnownName {
    std::string name; // 8.3, upper case
    std::string host; // the host entry
};
struct KnownNames {
    bool valid = false; // names is the directory's whole list of 8.3 names
    int watch = -1;     // the watch on dir; -1: the slot is free
    std::string dir;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<KnownName> names; // every entry whose name is an 8.3 name in any case
    uint64_t last_scan = 0;       // the slot scanned longest ago is the one reused
};
KnownNames known[4]; // a copy's source and target directories, and room for a few more
uint64_t scans = 0;
constexpr size_t MAX_KNOWN_NAMES = 4096; // a few hundred KiB per directory
int watch_fd = -1;                       // the inotify instance; -2 once it cannot be had

void drop_watch(KnownNames* k) {
    if (k->watch >= 0) ::inotify_rm_watch(watch_fd, k->watch);
    *k = KnownNames{};
}

// Adds a host entry to a directory's names when it is an 8.3 name in any case; false once too
// many. An entry made while the directory was scanned may be told of twice, by scan and watch.
bool learn_name(KnownNames* k, const char* host, bool maybe_known) {
    std::string upper = ascii_upper(host);
    if (!is_83_name(upper)) return true;
    if (maybe_known)
        for (const KnownName& n : k->names)
            if (n.host == host) return true;
    k->names.push_back({upper, host});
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
    if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && e->len > 0) {
        if (!learn_name(k, e->name, true)) k->valid = false;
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
        ssize_t n = ::read(watch_fd, events, sizeof events);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0 || errno != EAGAIN)
                for (KnownNames& k : known)
                    k.valid = false;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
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

// The names of DIR, brought up to date; nullptr when they are not known.
const std::vector<KnownName>* known_names(const std::string& dir) {
    auto is_dir = [&dir](const KnownNames& k) { return k.valid && k.dir == dir; };
    if (std::none_of(std::begin(known), std::end(known), is_dir)) return nullptr;
    apply_events();
    KnownNames* k = watching(dir);
    return k && k->valid ? &k->names : nullptr;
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
    k->last_scan = ++scans;
    return k;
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

// The host name under which an 8.3 name is visible in a host directory: the upper-case entry
// when there is one, else the byte-wise smallest of the entries that differ from it in case.
bool find_visible(const std::string& dir, const std::string& name, std::string* host_name) {
    struct stat st;
    if (::lstat(join(dir, name).c_str(), &st) == 0) {
        *host_name = name;
        return true;
    }
    if (const std::vector<KnownName>* names = known_names(dir))
        return smallest_twin(*names, name, host_name);
    KnownNames* k = watch_directory(dir);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false, keep = k != nullptr;
    while (dirent* e = ::readdir(d)) {
        if (keep && !learn_name(k, e->d_name, false)) {
            keep = false;
            k->names.clear();
        }
        if (ascii_upper(e->d_name) != name) continue;
        if (!found || std::strcmp(e->d_name, host_name->c_str()) < 0) *host_name = e->d_name;
        found = true;
    }
    ::closedir(d);
    if (k) k->valid = keep;
    return found;
}

struct VisibleName {
    std::string name; // 8.3, upper case
    std::string host; // the host entry that it stands for
};

// Every visible name of a host directory, read afresh, with the case-twin rule applied.
std::vector<VisibleName> visible_names(const std::string& dir) {
    std::vector<VisibleName> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string upper = ascii_upper(e->d_name);
        if (is_83_name(upper)) names.push_back({upper, e->d_name});
    }
    ::closedir(d);
    // Twins sort together; the upper-case one, else the byte-wise smallest, comes first.
    std::sort(names.begin(), names.end(), [](const VisibleName& a, const VisibleName& b) {
        if (a.name != b.name) return a.name < b.name;
        if ((a.host == a.name) != (b.host == b.name)) return a.host == a.name;
        return a.host < b.host;
    });
    names.erase(
        std::unique(names.begin(), names.end(),
                    [](const VisibleName& a, const VisibleName& b) { return a.name == b.name; }),
        names.end());
    return names;
}

enum class Kind { None, File, Directory, Other };

struct Examined {
    Kind kind = Kind::None;
    struct stat st {};
    std::string real; // the host path to use, free of symbolic links at its end
};

// What a host entry is, following a symbolic link only while it stays inside the drive's root
// (one that leads outside is not there at all).
Examined examine(const Drive& drive, const std::string& path) {
    Examined x;
    if (::lstat(path.c_str(), &x.st) != 0) return x;
    x.real = path;
    if (S_ISLNK(x.st.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return Examined{};
        x.real = real;
        std::free(real);
        if (!inside_root(drive.root, x.real) || ::stat(x.real.c_str(), &x.st) != 0)
            return Examined{};
    }
    x.kind = S_ISREG(x.st.st_mode)   ? Kind::File
             : S_ISDIR(x.st.st_mode) ? Kind::Directory
                                     : Kind::Other;
    return x;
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

constexpr int ATTRIBUTE_HIDDEN = 0x02;
constexpr int ATTRIBUTE_SYSTEM = 0x04;

// --- The mapper -----------------------------------------------------------------------------

// An old path taken apart and found on the host: the drive, the directory that holds the last
// piece (as 8.3 names from the root and as a host path) and the last piece itself, upper-cased,
// empty when the path ends in a backslash or is a drive alone.
struct Mapped {
    int drive = 0; // index into drives
    std::vector<std::string> dir;
    std::string host_dir;
    FatDirectory image_dir = 0; // on a disk image, the directory instead of host_dir
    std::string name;
};

// Every volume opened, by the image it lies on. A drive that lets go of its medium while a stream
// still holds it leaves the volume alive with that stream only; mounting the image again must
// find that volume, or two tables would hand out the same free clusters.
struct OpenedImage {
    dev_t dev, rdev;
    ino_t ino;
    std::weak_ptr<FatVolume> volume;
};
std::vector<OpenedImage> opened_images;

// An image mounted on two drives is one medium: both drives share one volume, so that neither
// keeps a table that the other's writes have changed.
std::shared_ptr<FatVolume> open_image(const std::string& path, std::string* error) {
    struct stat st, other;
    bool known = ::stat(path.c_str(), &st) == 0;
    if (known)
        for (const Drive& d : drives)
            if (d.image && ::stat(d.image_path.c_str(), &other) == 0 &&
                other.st_dev == st.st_dev && other.st_ino == st.st_ino &&
                other.st_rdev == st.st_rdev)
                return d.image;
    opened_images.erase(std::remove_if(opened_images.begin(), opened_images.end(),
                                       [](const OpenedImage& o) { return o.volume.expired(); }),
                        opened_images.end());
    if (known)
        for (const OpenedImage& o : opened_images)
            if (o.dev == st.st_dev && o.ino == st.st_ino && o.rdev == st.st_rdev)
                if (std::shared_ptr<FatVolume> v = o.volume.lock()) return v;
    std::shared_ptr<FatVolume> v = fat_open_volume(path, error);
    if (v && known) opened_images.push_back({st.st_dev, st.st_rdev, st.st_ino, v});
    return v;
}

// Whether a host file is a disk image that the run holds: mounted on a drive, or a volume that a
// stream still holds. Written as a host file, it would change beneath its volume.
bool is_held_image(const struct stat& st) {
    struct stat image;
    for (const Drive& d : drives)
        if (!d.image_path.empty() && ::stat(d.image_path.c_str(), &image) == 0 &&
            image.st_dev == st.st_dev && image.st_ino == st.st_ino)
            return true;
    for (const OpenedImage& o : opened_images)
        if (o.dev == st.st_dev && o.ino == st.st_ino && !o.volume.expired()) return true;
    return false;
}

// The medium of an image drive, read afresh when it was forgotten; nullptr when the drive holds
// no image or its image can no longer be read.
FatVolume* volume_of(Drive& drive) {
    if (drive.image_path.empty()) return nullptr;
    std::string error;
    if (!drive.image) drive.image = open_image(drive.image_path, &error);
    return drive.image.get();
}

// What walk finds, on a disk image: the directory that a list of 8.3 names from the root names.
int image_walk(Drive& drive, const std::vector<std::string>& dir, FatDirectory* found) {
    FatVolume* v = volume_of(drive);
    if (!v) return DOS_PATH_NOT_FOUND;
    return fat_find_directory(*v, dir, found);
}

// Finds the host directory of a list of 8.3 names from the drive's root.
int walk(const Drive& drive, const std::vector<std::string>& dir, std::string* host_dir) {
    std::string path = drive.root;
    for (const std::string& name : dir) {
        std::string host;
        if (!find_visible(path, name, &host)) return DOS_PATH_NOT_FOUND;
        Examined x = examine(drive, join(path, host));
        if (x.kind != Kind::Directory) return DOS_PATH_NOT_FOUND;
        path = x.real;
    }
    *host_dir = path;
    return DOS_OK;
}

// Applies one directory piece to a list of names: "." stays, ".." goes up but never above the
// root, anything else must be an 8.3 name.
bool enter_piece(std::vector<std::string>* dir, const std::string& piece) {
    if (piece == ".") return true;
    if (piece == "..") {
        if (!dir->empty()) dir->pop_back();
        return true;
    }
    std::string name;
    if (!file_name_of(piece, &name)) return false;
    dir->push_back(name);
    return true;
}

int map_path(const char* path, Mapped* m) {
    if (!path) return DOS_PATH_NOT_FOUND;
    int drive = current_drive;
    if (path[0] != '\0' && path[1] == ':') {
        char letter = static_cast<char>(path[0] & ~0x20);
        if (letter < 'A' || letter >= 'A' + DRIVE_COUNT) return DOS_INVALID_DRIVE;
        drive = letter - 'A';
        path += 2;
    }
    const Drive& d = drives[drive];
    if (!d.mounted) return DOS_INVALID_DRIVE;
    for (const char* p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || c == '/') return DOS_PATH_NOT_FOUND;
    }
    m->drive = drive;
    m->dir = path[0] == '\\' ? std::vector<std::string>{} : d.current;
    if (path[0] == '\\') ++path;
    std::string rest = path;
    size_t start = 0;
    for (size_t slash; (slash = rest.find('\\', start)) != std::string::npos; start = slash + 1)
        if (!enter_piece(&m->dir, rest.substr(start, slash - start))) return DOS_PATH_NOT_FOUND;
    m->name = ascii_upper(rest.substr(start));
    if (!d.image_path.empty()) return image_walk(drives[drive], m->dir, &m->image_dir);
    return walk(d, m->dir, &m->host_dir);
}

// The visible regular file that a mapped path names.
int find_file(const Mapped& m, std::string* host_name, Examined* x) {
    std::string name;
    if (!file_name_of(m.name, &name)) return DOS_FILE_NOT_FOUND;
    if (!find_visible(m.host_dir, name, host_name)) return DOS_FILE_NOT_FOUND;
    *x = examine(drives[m.drive], join(m.host_dir, *host_name));
    if (x->kind == Kind::None) return DOS_FILE_NOT_FOUND;
    return x->kind == Kind::File ? DOS_OK : DOS_ACCESS_DENIED;
}

std::string directory_text(const std::vector<std::string>& dir) {
    std::string text;
    for (const std::string& name : dir)
        text += (text.empty() ? "" : "\\") + name;
    return text;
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

uint64_t host_free_bytes(const Drive& drive, uint64_t* total) {
    struct statvfs vfs;
    if (::statvfs(drive.root.c_str(), &vfs) != 0) {
        *total = 0;
        return 0;
    }
    *total = uint64_t{vfs.f_blocks} * vfs.f_frsize;
    return uint64_t{vfs.f_bavail} * vfs.f_frsize;
}

// Free bytes of a drive with a capacity, whole clusters: what the disk has left after every file
// on it, but never more than the host itself has.
uint64_t capacity_free_bytes(const Drive& drive) {
    uint64_t cluster = cluster_bytes(static_cast<uint64_t>(drive.capacity));
    uint64_t total_clusters = static_cast<uint64_t>(drive.capacity) / cluster;
    int fd = ::open(drive.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    uint64_t used = fd >= 0 ? used_clusters(fd, cluster) : total_clusters;
    uint64_t left = used < total_clusters ? total_clusters - used : 0;
    uint64_t host_total;
    uint64_t host_clusters = host_free_bytes(drive, &host_total) / cluster;
    return std::min(left, host_clusters) * cluster;
}

// --- Searches -------------------------------------------------------------------------------

struct Match {
    std::string name;
    int32_t size;
};

struct Search {
    uintptr_t id;
    std::vector<Match> matches;
    size_t next = 0;
};

// Open searches, named in a FindRecord by id rather than by address, so that a record of a
// finished, dropped or never started search can never reach freed memory. A caller that stops
// early leaves its search here; the oldest go once there are many.
std::deque<Search> searches;
uintptr_t last_search_id = 0;
constexpr size_t MAX_OPEN_SEARCHES = 32;

void fill_record(FindRecord* record, const Match& match) {
    std::snprintf(record->name, sizeof record->name, "%s", match.name.c_str());
    record->size = match.size;
}

bool matches_pattern(const std::string& name, const char pattern_name[8],
                     const char pattern_ext[3]) {
    char n[8], e[3];
    lay_out_name(name.c_str(), n, e);
    for (int i = 0; i < 8; ++i)
        if (pattern_name[i] != '?' && pattern_name[i] != n[i]) return false;
    for (int i = 0; i < 3; ++i)
        if (pattern_ext[i] != '?' && pattern_ext[i] != e[i]) return false;
    return true;
}

Drive* drive_of(int drive) { // 0 = current, 1 = A
    int index = drive == 0 ? current_drive : drive - 1;
    if (index < 0 || index >= DRIVE_COUNT || !drives[index].mounted) return nullptr;
    return &drives[index];
}

// The search for normal files in a host directory, in byte order of the 8.3 names.
void host_matches(const Drive& drive, const Mapped& m, const char pattern_name[8],
                  const char pattern_ext[3], int attributes, std::vector<Match>* matches) {
    for (const VisibleName& v : visible_names(m.host_dir)) {
        if (!matches_pattern(v.name, pattern_name, pattern_ext)) continue;
        Examined x = examine(drive, join(m.host_dir, v.host));
        if (x.kind != Kind::File || x.st.st_size > INT32_MAX) continue;
        int hidden = dos_attributes(x.real) & (ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM);
        if (hidden & ~attributes) continue;
        matches->push_back({v.name, static_cast<int32_t>(x.st.st_size)});
    }
}

// The search for normal files on an image: files only (no directory or volume label), hidden
// and system ones only when asked for, names that are no valid 8.3 name never.
void image_matches(const Mapped& m, const char pattern_name[8], const char pattern_ext[3],
                   int attributes, std::vector<Match>* matches) {
    FatVolume* v = volume_of(drives[m.drive]);
    std::vector<FatListing> entries;
    if (!v || fat_list_directory(*v, m.image_dir, &entries) != DOS_OK) return;
    for (const FatListing& e : entries) {
        if (e.attributes & (FAT_DIRECTORY | FAT_VOLUME_LABEL)) continue;
        if (e.attributes & (FAT_HIDDEN | FAT_SYSTEM) & ~attributes) continue;
        if (!is_83_name(e.name) || e.size > INT32_MAX) continue;
        if (!matches_pattern(e.name, pattern_name, pattern_ext)) continue;
        matches->push_back({e.name, static_cast<int32_t>(e.size)});
    }
}
} // namespace

// --- Disk services --------------------------------------------------------------------------

int get_current_drive() {
    return current_drive;
}

int get_current_directory(int drive, char* buffer) {
    const Drive* d = drive_of(drive);
    if (!d) return DOS_INVALID_DRIVE;
    if (!buffer) return DOS_GENERAL_FAILURE;
    std::string text = directory_text(d->current);
    std::memcpy(buffer, text.c_str(), text.size() + 1); // never above 63 characters
    return DOS_OK;
}

char* get_working_directory(int size) {
    const Drive* d = drive_of(0);
    if (!d) return nullptr;
    std::string text =
        std::string(1, static_cast<char>('A' + current_drive)) + ":\\" + directory_text(d->current);
    if (size <= 0 || text.size() + 1 > static_cast<size_t>(size)) return nullptr;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

int change_directory(const char* path) {
    if (!path || !*path) return DOS_PATH_NOT_FOUND;
    Mapped m;
    if (int e = map_path(path, &m)) return e;
    std::vector<std::string> dir = m.dir;
    if (!m.name.empty() && !enter_piece(&dir, m.name)) return DOS_PATH_NOT_FOUND;
    std::string host_dir;
    FatDirectory image_dir;
    if (!drives[m.drive].image_path.empty()
            ? image_walk(drives[m.drive], dir, &image_dir) != DOS_OK
            : walk(drives[m.drive], dir, &host_dir) != DOS_OK)
        return DOS_PATH_NOT_FOUND;
    if (directory_text(dir).size() > MAX_DIRECTORY_TEXT) return DOS_PATH_NOT_FOUND;
    drives[m.drive].current = dir;
    return DOS_OK;
}

int find_first(const char* pattern, FindRecord* record, int attributes) {
    record->search = nullptr;
    Mapped m;
    if (int e = map_path(pattern, &m)) return e == DOS_FILE_NOT_FOUND ? DOS_NO_MORE_FILES : e;
    char pattern_name[8], pattern_ext[3];
    if (m.name.empty() || *lay_out_name(m.name.c_str(), pattern_name, pattern_ext) != '\0')
        return DOS_NO_MORE_FILES;
    const Drive& drive = drives[m.drive];
    Search search{++last_search_id, {}, 0};
    if (!drive.image_path.empty()) {
        image_matches(m, pattern_name, pattern_ext, attributes, &search.matches);
    } else {
        host_matches(drive, m, pattern_name, pattern_ext, attributes, &search.matches);
    }
    if (search.matches.empty()) return DOS_NO_MORE_FILES;
    // Host names come in byte order of their 8.3 names, an image's in its order on disk.
    fill_record(record, search.matches[0]);
    search.next = 1;
    record->search = reinterpret_cast<void*>(search.id);
    searches.push_back(std::move(search));
    if (searches.size() > MAX_OPEN_SEARCHES) searches.pop_front();
    return DOS_OK;
}

int find_next(FindRecord* record) {
    uintptr_t id = reinterpret_cast<uintptr_t>(record->search);
    auto it = std::find_if(searches.begin(), searches.end(),
                           [id](const Search& s) { return s.id == id; });
    if (id == 0 || it == searches.end()) return DOS_NO_MORE_FILES;
    if (it->next >= it->matches.size()) {
        searches.erase(it);
        record->search = nullptr;
        return DOS_NO_MORE_FILES;
    }
    fill_record(record, it->matches[it->next++]);
    return DOS_OK;
}

void get_disk_free(int drive, DiskFree* free_space) {
    Drive* d = drive_of(drive);
    if (!d) {
        *free_space = disk_free_figures(0, 0);
        return;
    }
    if (!d->image_path.empty()) {
        FatVolume* v = volume_of(*d);
        *free_space = v ? fat_disk_free(*v) : disk_free_figures(0, 0);
        return;
    }
    uint64_t total;
    uint64_t available = host_free_bytes(*d, &total);
    if (d->capacity > 0) {
        total = static_cast<uint64_t>(d->capacity);
        available = capacity_free_bytes(*d);
    }
    *free_space = disk_free_figures(total, available);
}

int get_empty_disk_free(int drive, DiskFree* free_space) {
    *free_space = disk_free_figures(0, 0);
    const Drive* d = drive_of(drive);
    if (!d) return 0;
    const int number = static_cast<int>(d - drives) + 1;
    uint64_t bytes = 0;
    if (changer_has_series(number)) {
        bytes = changer_empty_disk_bytes(number);
    } else if (d->image_path.empty() && d->capacity > 0) {
        *free_space = disk_free_figures(static_cast<uint64_t>(d->capacity),
                                        static_cast<uint64_t>(d->capacity));
        return 1;
    }
    if (bytes == 0) return 0;
    // Whole clusters of the medium's own, which are no smaller than those the figures pick for
    // these bytes: the figures give them exactly.
    *free_space = disk_free_figures(bytes, bytes);
    return 1;
}

int delete_file(const char* path) {
    Mapped m;
    if (int e = map_path(path, &m)) return e;
    if (!drives[m.drive].image_path.empty()) {
        std::string name;
        FatVolume* v = volume_of(drives[m.drive]);
        if (!v || !file_name_of(m.name, &name)) return DOS_FILE_NOT_FOUND;
        return fat_delete_file(*v, m.image_dir, name);
    }
    std::string host_name;
    Examined x;
    if (int e = find_file(m, &host_name, &x)) return e;
    if (!(x.st.st_mode & S_IWUSR)) return DOS_ACCESS_DENIED; // read-only, also for root
    // A disk image that the run holds would vanish with everything written to it at the end.
    if (is_held_image(x.st)) return DOS_ACCESS_DENIED;
    // The entry goes, not what a link leads to.
    int dir_fd = open_directory_beneath(drives[m.drive].root, m.host_dir);
    if (dir_fd < 0) return DOS_PATH_NOT_FOUND;
    int result = ::unlinkat(dir_fd, host_name.c_str(), 0) == 0 ? DOS_OK : dos_error(errno);
    ::close(dir_fd);
    return result;
}

int parse_file_name(const char* text, ParsedName* parsed, int option) {
    int result = option == 0 ? DOS_OK : DOS_GENERAL_FAILURE;
    if (!text) text = "";
    parsed->drive = 0;
    if (text[0] != '\0' && text[1] == ':') {
        char letter = static_cast<char>(text[0] & ~0x20);
        if (letter >= 'A' && letter <= 'Z') {
            parsed->drive = static_cast<uint8_t>(letter - 'A' + 1);
            if (!drive_of(parsed->drive)) result = -1;
            text += 2;
        }
    }
    lay_out_name(text, parsed->name, parsed->ext);
    return result;
}

int same_file(const char* path_a, const char* path_b) {
    struct stat st[2];
    FatVolume* image[2] = {};
    Mapped mapped[2];
    if (map_path(path_a, &mapped[0]) != DOS_OK || map_path(path_b, &mapped[1]) != DOS_OK) return 0;
    // A file on an image and one in a host directory are never one file: no look-up needed.
    if (drives[mapped[0].drive].image_path.empty() != drives[mapped[1].drive].image_path.empty())
        return 0;
    for (int i = 0; i < 2; ++i) {
        const Mapped& m = mapped[i];
        std::string host_name;
        Examined x;
        if (!drives[m.drive].image_path.empty()) {
            // A file on an image is named by its medium and where its entry lies.
            uint64_t where;
            image[i] = volume_of(drives[m.drive]);
            if (!image[i] || !file_name_of(m.name, &host_name) ||
                !fat_file_identity(*image[i], m.image_dir, host_name, &where))
                return 0;
            st[i] = {};
            st[i].st_ino = where;
            continue;
        }
        if (find_file(m, &host_name, &x) != DOS_OK) return 0;
        st[i] = x.st;
    }
    if (image[0] != image[1]) return 0;
    return st[0].st_dev == st[1].st_dev && st[0].st_ino == st[1].st_ino ? 1 : 0;
}

// --- Streams --------------------------------------------------------------------------------

StreamOpening stream_host_open(const char* path, const char* mode) {
    static const struct {
        const char* mode;
        int flags;
    } modes[] = {
        {"rb", O_RDONLY},
        {"w+b", O_RDWR | O_TRUNC},   // created, or emptied when it exists
        {"ab", O_WRONLY | O_APPEND}, // created if missing; every write at the end
    };
    StreamOpening none{-1, 0, 0};
    int flags = -1;
    for (const auto& row : modes)
        if (mode && std::strcmp(mode, row.mode) == 0) flags = row.flags;
    if (flags < 0) return none;
    bool writing = flags != O_RDONLY;
    Mapped m;
    if (map_path(path, &m) != DOS_OK) return none;
    std::string name, host_name;
    if (!file_name_of(m.name, &name)) return none;
    if (!drives[m.drive].image_path.empty()) {
        FatOpenMode image_mode = !writing            ? FatOpenMode::Read
                                 : (flags & O_TRUNC) ? FatOpenMode::Create
                                                     : FatOpenMode::Append;
        if (!volume_of(drives[m.drive])) return none;
        return fat_open_stream(drives[m.drive].image, m.image_dir, name, image_mode);
    }
    // O_NONBLOCK and O_NOCTTY: should a FIFO or a terminal slip in between the look and the open,
    // the open neither hangs nor takes a controlling terminal; on the regular file that it must
    // turn out to be, the flags change nothing.
    flags |= O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    const std::string& root = drives[m.drive].root;
    int fd;
    bool empty_it = false; // an existing file is emptied only once it is known to be writable
    if (find_visible(m.host_dir, name, &host_name)) {
        Examined x = examine(drives[m.drive], join(m.host_dir, host_name));
        if (x.kind != Kind::File) return none;
        if (writing && !(x.st.st_mode & S_IWUSR)) return none; // read-only, also for root
        empty_it = (flags & O_TRUNC) != 0;
        fd = open_beneath(root, x.real, flags & ~O_TRUNC);
    } else if (writing) {
        fd = open_beneath(root, join(m.host_dir, name), flags | O_CREAT | O_EXCL);
    } else {
        return none;
    }
    if (fd < 0) return none;
    // What was opened is looked at before a byte of it changes. Never written: a disk image that
    // the run holds, also when reached through a link, and a hidden or system file, which the old
    // machine's create service refused.
    struct stat st;
    bool refused = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                   (writing && (is_held_image(st) ||
                                (dos_attributes(fd) & (ATTRIBUTE_HIDDEN | ATTRIBUTE_SYSTEM))));
    if (refused || (empty_it && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return none;
    }
    if (empty_it) st.st_size = 0;
    int64_t room = INT64_MAX;
    const Drive& drive = drives[m.drive];
    if (writing && drive.capacity > 0) {
        // The file may fill the rest of its last cluster and then every free cluster.
        uint64_t cluster = cluster_bytes(static_cast<uint64_t>(drive.capacity));
        uint64_t size = static_cast<uint64_t>(st.st_size);
        uint64_t rounded = (size + cluster - 1) / cluster * cluster;
        room = static_cast<int64_t>(rounded - size + capacity_free_bytes(drive));
    }
    return StreamOpening{fd, writing ? 1 : 0, room};
}

// --- Mounting -------------------------------------------------------------------------------

namespace {
bool check_drive(int drive, std::string* error) {
    if (drive >= 1 && drive <= DRIVE_COUNT) return true;
    *error = "drive must be A: to E:";
    return false;
}
bool check_mounted(int drive, std::string* error) {
    if (!check_drive(drive, error)) return false;
    if (drives[drive - 1].mounted) return true;
    *error = std::string("drive ") + static_cast<char>('A' + drive - 1) + ": is not mounted";
    return false;
}
} // namespace

bool mount_drive(int drive, const std::string& host_dir, std::string* error) {
    if (!check_drive(drive, error)) return false;
    char* real = ::realpath(host_dir.c_str(), nullptr);
    struct stat st;
    if (real && ::stat(real, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        // A disk image: a fresh medium with its root directory current, also on a drive that
        // held one before (streams still open on that one keep it).
        std::string path = real;
        std::free(real);
        // The old medium goes, unless a stream still writes or reads it (open_image then finds it
        // again should the same image be mounted).
        std::shared_ptr<FatVolume>& old = drives[drive - 1].image;
        if (old && !fat_volume_in_use(*old)) old.reset();
        std::shared_ptr<FatVolume> image = open_image(path, error);
        if (!image) return false;
        Drive& d = drives[drive - 1];
        d = Drive{};
        d.mounted = true;
        d.image_path = path;
        d.image = std::move(image);
        return true;
    }
    if (!real || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = real ? "'" + host_dir + "' is neither a directory nor a disk image"
                      : "'" + host_dir + "': " + std::strerror(errno);
        std::free(real);
        return false;
    }
    Drive& d = drives[drive - 1];
    d = Drive{};
    d.mounted = true;
    d.root = real;
    std::free(real);
    return true;
}

bool set_drive_capacity(int drive, int64_t bytes, std::string* error) {
    if (!check_mounted(drive, error)) return false;
    if (!drives[drive - 1].image_path.empty()) {
        *error = std::string("drive ") + static_cast<char>('A' + drive - 1) +
                 ": is a disk image, whose size is its own";
        return false;
    }
    if (bytes < 512) {
        *error = "the size must be at least 512 bytes";
        return false;
    }
    drives[drive - 1].capacity = bytes;
    return true;
}

bool set_current_drive(int drive, std::string* error) {
    if (!check_mounted(drive, error)) return false;
    current_drive = drive - 1;
    return true;
}

bool set_drive_directory(int drive, const std::string& dos_dir, std::string* error) {
    if (!check_mounted(drive, error)) return false;
    std::string path = std::string(1, static_cast<char>('A' + drive - 1)) + ":" +
                       (dos_dir.empty() || dos_dir[0] != '\\' ? "\\" : "") + dos_dir;
    if (change_directory(path.c_str()) == DOS_OK) return true;
    *error = "no directory " + path;
    return false;
}

void drives_forget_media() {
    // Reread at the next service. A medium with a stream open stays: a second volume on the
    // same image would allocate from a table that the stream's writes have left behind.
    for (Drive& d : drives)
        if (d.image && !fat_volume_in_use(*d.image)) d.image.reset();
}

void unmount_all_drives() {
    for (Drive& d : drives)
        d = Drive{};
    current_drive = 2;
    searches.clear();
}

DiskFree disk_free_figures(uint64_t total_bytes, uint64_t free_bytes) {
    constexpr uint64_t SECTOR = 512, MAX_CLUSTERS = 65535, MAX_SECTORS_PER_CLUSTER = 64;
    uint64_t sectors = total_bytes / SECTOR;
    uint64_t per_cluster = 1;
    while (per_cluster < MAX_SECTORS_PER_CLUSTER && sectors / per_cluster > MAX_CLUSTERS)
        per_cluster *= 2;
    uint64_t cluster = SECTOR * per_cluster;
    DiskFree f;
    f.available_clusters = static_cast<uint16_t>(std::min(free_bytes / cluster, MAX_CLUSTERS));
    f.total_clusters = static_cast<uint16_t>(std::min(sectors / per_cluster, MAX_CLUSTERS));
    f.bytes_per_sector = static_cast<uint16_t>(SECTOR);
    f.sectors_per_cluster = static_cast<uint16_t>(per_cluster);
    return f;
}
