// A host directory as a drive's medium: 8.3 names seen case-insensitively (case twins by a fixed
// rule), confinement to the drive's root, the old machine's attributes from user.DOSATTRIB, and
// the emulated capacity. Every host failure becomes the old machine's error code in dos_error.
// This file keeps the medium itself: the confinement, the walk, the folders kept open, long
// names, deletes and a file's identity; host_internal.h says where the rest lies.
#include "platform/disk/host_medium.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "host_internal.h"
#include "name_cache.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/held_files.h"
#include "platform/names/unicode.h"

using namespace host_internal;

namespace {

bool inside_root(const std::string& root, const std::string& real) {
    if (root == "/") return true;
    return real == root || (real.size() > root.size() && real.compare(0, root.size(), root) == 0 &&
                            real[root.size()] == '/');
}

// PATH split at its last '/' into the directory and the entry in it.
std::pair<std::string, std::string> split_host_path(const std::string& path) {
    size_t slash = path.rfind('/');
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The visible regular file that an 8.3 name names in a host directory.
int find_file(const CodePage& page, const std::string& root, const std::string& dir,
              const std::string& name, std::string* host_name, Examined* x) {
    Examined looked;
    if (!find_visible(page, root, dir, name, host_name, false, false, &looked))
        return DOS_FILE_NOT_FOUND;
    *x = found_entry(root, join(dir, *host_name), looked);
    if (x->kind == ENTRY_NONE) return DOS_FILE_NOT_FOUND;
    return x->kind == ENTRY_FILE ? DOS_OK : DOS_ACCESS_DENIED;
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

namespace host_internal {

int open_unlinked(const std::string& path, int flags) {
#ifdef SYS_openat2
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
#else
    (void)path, (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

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

// A host directory below the drive's root, opened from the root one component at a time without
// following any symbolic link. DIR is free of links when it is looked at (walk and examine give
// it so); should another hand swap one of its components for a link before the open or delete
// that follows, the walk fails rather than follow it outside the root. -1 on failure.
int open_directory_beneath(const std::string& root, const std::string& dir) {
    if (!inside_root(root, dir)) return -1;
    const bool climbs = dir.find("/../") != std::string::npos ||
                        (dir.size() >= 3 && dir.compare(dir.size() - 3, 3, "/..") == 0);
    if (climbs) return -1;
    // The same in one look-up where the kernel can follow no link on the whole path (the root's
    // own path is real, so free of them); where it cannot, or a link lies on the root's own
    // path, one component at a time.
    int fd = open_unlinked(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 || errno == ENOENT || errno == ENOTDIR) return fd;
    fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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

// What a host entry is, following a symbolic link only while it stays inside the drive's root
// (one that leads outside is not there at all).
Examined examine(const std::string& root, const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return Examined{};
    return examine_looked(root, path, st);
}

// What examine tells of PATH from ST, its own lstat just taken.
Examined examine_looked(const std::string& root, const std::string& path, const struct stat& st) {
    Examined x;
    x.st = st;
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

// Finds the host directory of a list of 8.3 names from the drive's root. STEPS, when given,
// gets the host name of each piece, or is cleared when a piece went through a link.
int walk_host(const CodePage& page, const std::string& root, const std::vector<std::string>& dir,
              std::string* host_dir, std::vector<std::string>* steps, struct stat* last) {
    std::string path = root;
    if (steps) steps->clear();
    bool linked = false;
    for (const std::string& name : dir) {
        std::string host;
        Examined x;
        if (!find_visible(page, root, path, name, &host, false, false, &x) &&
            !find_directory_alias(page, root, path, name, &host))
            return DOS_PATH_NOT_FOUND;
        x = found_entry(root, join(path, host), x);
        if (x.kind != ENTRY_DIRECTORY) return DOS_PATH_NOT_FOUND;
        if (last) *last = x.st; // the real path's own look, as its path has no link left
        linked = linked || x.real != join(path, host);
        if (steps) steps->push_back(host);
        path = x.real;
    }
    if (steps && linked) steps->clear();
    *host_dir = path;
    return DOS_OK;
}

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

} // namespace host_internal

namespace {

// Whether the host entry HOST of directory PARENT is still the one that the 8.3 name NAME stands
// for there. An upper-case entry always keeps its name, and its going is seen by the look-up of
// the path below it; any other (a case twin, a directory's alias) stands while the names kept of
// PARENT do, which their stamp proves.
bool step_stands(const CodePage& page, const std::string& parent, const std::string& name,
                 const std::string& host) {
    if (host == page.to_utf8(name)) return true;
    const KnownDirectory* k = known_directory(parent);
    if (!k) return false;
    if (const std::string* twin = k->twin_host(name)) return *twin == host;
    if (!k->aliases_known || k->alias_host(name) || !k->directory_aliases_known) return false;
    auto alias = k->directory_aliases.find(name);
    return alias != k->directory_aliases.end() && alias->second == host;
}

} // namespace

// A directory walked to once is held: the next walk to it looks up its host path alone (a look-up
// that the kernel makes component by component), and it stands while that finds the directory of
// the same device and inode, each piece still names the entry it named, and no piece went through
// a link. A directory renamed away, replaced or shadowed by a new case twin from outside is
// walked to again from the root, as every walk was.
void HostMedium::drop_checked() {
    if (checked_.file_fd >= 0) ::close(checked_.file_fd);
    checked_ = Checked{};
}

int HostMedium::walk(const std::vector<std::string>& names, MediumDir* dir) {
    drop_checked();
    if (names.empty()) {
        dir->host = root_;
        struct stat st;
        if (::lstat(root_.c_str(), &st) == 0) checked_ = Checked{root_, st};
        return DOS_OK;
    }
    if (HeldWalk* h = standing_walk(names)) {
        struct stat st;
        if (::lstat(h->host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == h->dev &&
            st.st_ino == h->ino) {
            h->last_used = ++walks_;
            dir->host = h->host;
            checked_ = Checked{h->host, st};
            checked_.held = h;
            return DOS_OK;
        }
    }
    std::vector<std::string> steps;
    struct stat st;
    if (int e = walk_host(code_page(), root_, names, &dir->host, &steps, &st)) return e;
    checked_ = Checked{dir->host, st};
    if (steps.empty()) return DOS_OK; // through a link: walked again each time
    checked_.held = hold_walk(names, std::move(steps), dir->host, st);
    return DOS_OK;
}

HostMedium::HeldWalk* HostMedium::hold_walk(const std::vector<std::string>& names,
                                            std::vector<std::string> steps, const std::string& host,
                                            const struct stat& st) {
    HeldWalk* slot =
        std::min_element(held_, held_ + HELD_WALKS, [](const HeldWalk& a, const HeldWalk& b) {
            return a.last_used < b.last_used;
        });
    for (HeldWalk& h : held_)
        if (h.names == names) slot = &h;
    bool exact = true;
    for (size_t i = 0; exact && i < names.size(); ++i)
        exact = steps[i] == code_page().to_utf8(names[i]);
    *slot = HeldWalk{names, std::move(steps), host, st.st_dev, st.st_ino, ++walks_, exact};
    return slot;
}

HostMedium::HeldWalk* HostMedium::standing_walk(const std::vector<std::string>& names) {
    for (HeldWalk& h : held_) {
        if (h.names != names || h.steps.empty()) continue;
        if (h.exact) return &h;
        std::string parent = root_;
        for (size_t i = 0; i < names.size(); ++i) {
            if (!step_stands(code_page(), parent, names[i], h.steps[i])) return nullptr;
            parent = join(parent, h.steps[i]);
        }
        return &h;
    }
    return nullptr;
}

// A source in a folder held is opened by its own path: its look-up proves the folder as the
// look-up of the folder's path would, leading to that very file, which the open through no link
// then finds again (open_found checks what it opened). Any other answer (no such file there,
// another one, a link on the way) leaves it to the walk as every other service has it.
int HostMedium::walk_to_found(const std::vector<std::string>& names, const FoundFile& found,
                              MediumDir* dir) {
    drop_checked();
    HeldWalk* h = names.empty() || found.host.empty() ? nullptr : standing_walk(names);
    const std::string path = h ? join(h->host, found.host) : std::string();
    struct stat st;
    if (h && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<uint64_t>(st.st_dev) == found.dev &&
        static_cast<uint64_t>(st.st_ino) == found.ino) {
        const int fd = open_unlinked(path, FOUND_OPEN_FLAGS);
        if (fd >= 0) {
            h->last_used = ++walks_;
            dir->host = h->host;
            checked_ = Checked{h->host, st};
            checked_.file = found.host;
            checked_.file_fd = fd;
            return DOS_OK;
        }
    }
    return walk(names, dir);
}

const struct stat* HostMedium::fresh_stamp(const std::string& dir) {
    if (checked_.stamp_used || checked_.host.empty() || checked_.host != dir ||
        !checked_.file.empty())
        return nullptr;
    checked_.stamp_used = true; // proves the directory's state once, at the service that walked
    return &checked_.st;
}

HostMedium::~HostMedium() {
    forget();
}

void HostMedium::forget() {
    forget_known_names_below(root_); // another drive's folders stay as their stamps tell
    close_kept();
    for (HeldWalk& h : held_)
        h = HeldWalk{};
    drop_checked();
}

void HostMedium::close_kept() {
    for (KeptDirectory& k : kept_) {
        if (k.fd >= 0) ::close(k.fd);
        k = KeptDirectory{};
    }
}

int HostMedium::directory_fd(const std::string& dir) {
    // A folder kept open is the one that the path names, as this service's walk found it (a
    // folder removed and made again, from outside or by the run, is another); else it is opened
    // again.
    // A walk that stood by a file's own look-up proves no folder.
    const bool walked = !checked_.host.empty() && checked_.host == dir && checked_.file.empty();
    for (KeptDirectory& k : kept_) {
        if (k.fd < 0 || k.dir != dir) continue;
        if (walked && k.dev == checked_.st.st_dev && k.ino == checked_.st.st_ino) return k.fd;
        ::close(k.fd);
        k = KeptDirectory{};
    }
    int fd = open_directory_beneath(root_, dir);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) st = {};
    keep_directory_fd(dir, fd, st);
    return fd;
}

void HostMedium::keep_directory_fd(const std::string& dir, int fd, const struct stat& st) {
    KeptDirectory& k = kept_[next_kept_++ % KEPT];
    if (k.fd >= 0) ::close(k.fd);
    k = KeptDirectory{dir, fd, st.st_dev, st.st_ino};
}

// Long names compare without case: of host files whose names differ in case alone, only the
// first in byte order may keep its name as a long name, or a copy of the other would replace it.
bool HostMedium::long_name(const MediumDir& dir, const std::string& name83, std::string* name,
                           const char** fault) {
    *fault = nullptr;
    Examined x;
    if (find_file(code_page(), root_, dir.host, name83, name, &x) != DOS_OK) return false;
    if (*name != name83) *fault = twin_fault(dir, *name);
    return true;
}

// The host name that the search found is the file's name: no look-up by its 8.3 name.
bool HostMedium::found_long_name(const MediumDir& dir, const std::string& name83,
                                 const FoundFile& found, std::string* name, const char** fault) {
    if (found.host.empty()) return long_name(dir, name83, name, fault);
    *name = found.host;
    *fault = *name == name83 ? nullptr : twin_fault(dir, *name);
    return true;
}

const char* HostMedium::twin_fault(const MediumDir& dir, const std::string& host) {
    const char* const twin = "differs in case alone from another file's name on its folder";
    if (known_directory(dir.host)) return earlier_long_name(dir.host, host) ? twin : nullptr;
    std::vector<KnownName> scanned;
    NameScan scan(dir.host);
    const std::vector<KnownName>* names = read_entries(code_page(), dir.host, &scanned, &scan);
    if (names)
        for (const KnownName& k : *names)
            if (k.host < host && same_long_name(k.host, host)) return twin;
    return nullptr;
}

int HostMedium::remove(const MediumDir& dir, const std::string& name) {
    std::string host_name;
    Examined x;
    if (int e = find_file(code_page(), root_, dir.host, name, &host_name, &x)) return e;
    return remove_examined(root_, dir.host, host_name, x);
}

int HostMedium::remove_found(const MediumDir& dir, const std::string& name,
                             const FoundFile& found) {
    if (found.host.empty()) return remove(dir, name);
    Examined x;
    if (int e = find_found(root_, dir.host, found, &x)) return e;
    return remove_examined(root_, dir.host, found.host, x);
}

bool HostMedium::identity(const MediumDir& dir, const std::string& name, FileId* id) {
    std::string host_name;
    Examined x;
    if (find_file(code_page(), root_, dir.host, name, &host_name, &x) != DOS_OK) return false;
    *id = FileId{nullptr, static_cast<uint64_t>(x.st.st_dev), static_cast<uint64_t>(x.st.st_ino)};
    return true;
}

bool HostMedium::host_name(const MediumDir& dir, const std::string& name83, std::string* name) {
    std::string host;
    Examined x;
    if (find_file(code_page(), root_, dir.host, name83, &host, &x) != DOS_OK) return false;
    *name = below_root(join(dir.host, host));
    return true;
}

bool HostMedium::found_host_name(const MediumDir& dir, const std::string& name83,
                                 const FoundFile* found, std::string* name) {
    if (!found || found->host.empty()) return host_name(dir, name83, name);
    *name = below_root(join(dir.host, found->host));
    return true;
}

std::string HostMedium::below_root(const std::string& path) const {
    std::string name = path.compare(0, root_.size(), root_) == 0 ? path.substr(root_.size()) : path;
    if (!name.empty() && name[0] == '/') name.erase(0, 1);
    return name;
}
