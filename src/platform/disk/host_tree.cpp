// A host folder's directories for a tree's copy: the subdirectories its walk enters, and the
// directories it makes, under 8.3 names or long names, with their times.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host_internal.h"
#include "name_cache.h"
#include "platform/disk/dos_alias.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/file_time.h"
#include "platform/disk/host_medium.h"
#include "platform/names/dos_name.h"
#include "platform/names/unicode.h"

using namespace host_internal;

// The names of host directory DIR: those kept while its stamp (ST, where a stat was just made)
// shows it unchanged, else read afresh into *READ and kept where they can be; nullptr when it
// cannot be read.
const std::vector<KnownName>* HostMedium::kept_names(const std::string& dir, const struct stat* st,
                                                     std::vector<KnownName>* read) {
    if (const KnownDirectory* known = known_directory(dir, st)) return &known->names;
    NameScan scan(dir, st);
    return read_entries(code_page(), dir, read, &scan);
}

// The subdirectories that a tree's walk enters: the real directories among the visible names and
// the directories' aliases, never a link.
bool HostMedium::subdirectories(const MediumDir& dir, std::vector<SubdirMatch>* out,
                                SubdirMatch* self) {
    std::vector<KnownName> read;
    struct stat st;
    const std::vector<KnownName>* listed = nullptr;
    const struct stat* fresh = fresh_stamp(dir.host);
    if (fresh) st = *fresh;
    if (fresh || ::stat(dir.host.c_str(), &st) == 0) listed = kept_names(dir.host, &st, &read);
    if (!listed) {
        self->fault = std::strerror(errno);
        return false;
    }
    const std::vector<KnownName>& entries = *listed;
    *self = SubdirMatch{"", static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_mtime), ""};
    // Names that can be read but not looked up: none of its entries can be told or opened.
    if (::access(dir.host.c_str(), X_OK) != 0) self->fault = std::strerror(errno);
    // Only what is neither a regular file nor a directory is passed over (left_out); a folder that
    // holds no directory (as most of a tree's) has none to give, nor aliases to make.
    self->may_pass_over = std::any_of(entries.begin(), entries.end(), [](const KnownName& k) {
        return k.type != DT_REG && k.type != DT_DIR;
    });
    if (std::none_of(entries.begin(), entries.end(), [](const KnownName& k) {
            return k.type == DT_DIR || k.type == DT_UNKNOWN || k.type == DT_LNK;
        }))
        return true;
    std::vector<std::pair<std::string, std::string>> names; // 8.3 name, host name
    for (const KnownName* w : twin_winners(entries))
        if (is_real_directory(dir.host, *w))
            names.emplace_back(listed_dos_name(code_page(), w->host, w->name), w->host);
    bool stable;
    std::vector<DosAlias> files = directory_aliases(code_page(), root_, dir.host, entries, &stable);
    for (const DosAlias& a : subdirectory_aliases(code_page(), dir.host, entries, files))
        names.emplace_back(a.alias, a.host_name);
    std::sort(names.begin(), names.end());
    // Long names compare without case: of directories whose names differ in case alone, the
    // first in byte order keeps its name, or the other's files would go into its copy. Nor may
    // one take the long name of a file there that sorts first: that file is copied under it.
    // Each name's key once, and the first host name of each key.
    std::unordered_map<std::string, std::string> first_directory, first_entry;
    auto keep_first = [](std::unordered_map<std::string, std::string>* first,
                         const std::string& host) {
        auto [at, added] = first->emplace(long_name_key(host), host);
        if (!added && host < at->second) at->second = host;
        return at->first;
    };
    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const auto& named : names)
        keys.push_back(keep_first(&first_directory, named.second));
    for (const KnownName& k : entries)
        keep_first(&first_entry, k.host);
    for (size_t i = 0; i < names.size(); i++) {
        const std::string& name = names[i].first;
        const std::string& host = names[i].second;
        if (::lstat(join(dir.host, host).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        out->push_back({name, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<int64_t>(st.st_mtime),
                        host == code_page().to_utf8(name) ? "" : host});
        if (first_directory[keys[i]] < host)
            out->back().long_name_fault =
                "differs in case alone from another directory's name on its folder";
        else if (first_entry[keys[i]] < host)
            out->back().long_name_fault =
                "differs in case alone from another file's name on its folder";
    }
    return true;
}

// What a tree passes over here: every entry but the regular files (links to them inside the root
// included) and the real directories. A name that is no 8.3 name of its own is matched by the
// alias that a file of that name would get.
void HostMedium::left_out(const MediumDir& dir, const char pattern_name[8],
                          const char pattern_ext[3], std::vector<LeftOutEntry>* out) {
    std::vector<KnownName> read;
    const std::vector<KnownName>* listed = kept_names(dir.host, fresh_stamp(dir.host), &read);
    if (!listed) return;
    const std::vector<KnownName>& entries = *listed;
    const std::vector<const KnownName*> winners = twin_winners(entries);
    std::string below = dir.host.size() > root_.size() ? dir.host.substr(root_.size()) : "";
    if (!below.empty() && below[0] == '/') below.erase(0, 1);
    std::vector<LeftOutEntry> found;
    std::vector<bool> directory; // the entry leads to a directory: it is never matched by name
    for (const KnownName& e : entries) {
        if (e.type == DT_REG || e.type == DT_DIR) continue; // neither can be left out
        const std::string path = join(dir.host, e.host);
        const Examined x = examine(root_, path);
        struct stat st, target;
        if (x.kind == ENTRY_FILE || ::lstat(path.c_str(), &st) != 0) continue;
        if (x.kind == ENTRY_DIRECTORY && !S_ISLNK(st.st_mode)) continue;
        const bool leads = ::stat(path.c_str(), &target) == 0;
        // examine follows a link only inside the root: one that leads somewhere else is none.
        const LeftOutKind kind = x.kind == ENTRY_DIRECTORY ? LeftOutKind::DIRECTORY_LINK
                                 : x.kind == ENTRY_OTHER   ? LeftOutKind::NOT_REGULAR
                                 : leads                   ? LeftOutKind::OUTSIDE_LINK
                                                           : LeftOutKind::BROKEN_LINK;
        const bool own_name = std::any_of(winners.begin(), winners.end(),
                                          [&](const KnownName* w) { return w == &e; });
        found.push_back(
            {kind, own_name ? e.name : "", below.empty() ? e.host : below + "/" + e.host});
        directory.push_back(leads && S_ISDIR(target.st_mode));
    }
    if (found.empty()) return;
    std::vector<std::string> taken, unnamed;
    for (const KnownName* w : winners)
        taken.push_back(w->name);
    bool stable;
    for (const DosAlias& a :
         directory_aliases(code_page(), root_, dir.host, entries, winners, &stable))
        taken.push_back(a.alias);
    for (const LeftOutEntry& f : found)
        if (f.name83.empty()) unnamed.push_back(f.host.substr(f.host.rfind('/') + 1));
    const std::vector<DosAlias> aliases = make_dos_aliases(code_page(), taken, unnamed);
    for (size_t i = 0; i < found.size(); ++i) {
        std::string name = found[i].name83;
        const std::string host = found[i].host.substr(found[i].host.rfind('/') + 1);
        for (const DosAlias& a : aliases)
            if (name.empty() && a.host_name == host) name = a.alias;
        if (directory[i] ||
            (!name.empty() && matches_pattern(code_page(), name, pattern_name, pattern_ext)))
            out->push_back(found[i]);
    }
    std::sort(out->begin(), out->end(),
              [](const LeftOutEntry& a, const LeftOutEntry& b) { return a.host < b.host; });
}

// A new directory gets the upper-case name, as a new file does; an entry of that name in any case
// that is a directory (or a link to one inside the root) is the one meant. As a file's write, it
// never goes through an alias: the long-named file whose alias NAME was takes another.
int HostMedium::make_directory(const MediumDir& dir, const std::string& name, int64_t seconds) {
    // Where the names kept show no entry of that name in any case, it is made at once; should one
    // have come meanwhile, it is looked up as any other.
    const struct stat* fresh = fresh_stamp(dir.host);
    const KnownDirectory* known = known_directory(dir.host, fresh);
    const bool absent = known && !known->twin_host(name);
    const std::string host = code_page().to_utf8(name); // the name in the host's characters
    int dir_fd = absent ? directory_fd(dir.host) : -1;
    if (dir_fd < 0 || ::mkdirat(dir_fd, host.c_str(), 0777) != 0) {
        std::string host_name;
        Examined looked;
        if (find_visible(code_page(), root_, dir.host, name, &host_name, false, true, &looked,
                         fresh))
            return found_entry(root_, join(dir.host, host_name), looked).kind == ENTRY_DIRECTORY
                       ? DOS_OK
                       : DOS_ACCESS_DENIED;
        if (dir_fd < 0) dir_fd = directory_fd(dir.host);
        if (dir_fd < 0) return DOS_PATH_NOT_FOUND;
        if (::mkdirat(dir_fd, host.c_str(), 0777) != 0)
            return errno == ENOSPC || errno == EDQUOT ? DOS_CANNOT_MAKE : dos_error(errno);
    }
    note_made(code_page(), dir.host, host, DT_DIR, dir_fd);
    date_host_directory(dir, host, seconds); // made under that name just now: no look-up
    // Held open from here, for the files that go into it next, and known empty.
    const int made_fd =
        ::openat(dir_fd, host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (made_fd >= 0 && ::fstat(made_fd, &st) == 0) {
        const std::string made = join(dir.host, host);
        note_new_directory(made, &st);
        keep_directory_fd(made, made_fd, st);
        // And walked to from here on as the walk to its folder held, with its own name added.
        if (checked_.held && checked_.host == dir.host) {
            std::vector<std::string> names = checked_.held->names, steps = checked_.held->steps;
            names.push_back(name);
            steps.push_back(host);
            hold_walk(names, std::move(steps), made, st);
        }
    } else if (made_fd >= 0) {
        ::close(made_fd);
    }
    return DOS_OK;
}

// A directory made under its long name is the one of that exact host name; its 8.3 name is the
// one the folder's walk finds it by, its alias where it has one.
int HostMedium::make_long_directory(const MediumDir& dir, const std::string& long_name,
                                    int64_t seconds, std::string* name83) {
    // The folder's names and aliases known before the directory is made, they take it after: the
    // next alias follows from them, with no read of the folder for every directory made there.
    const KnownDirectory* kept;
    std::vector<DosAlias> made;
    directory_alias_table(code_page(), root_, dir.host, &kept, &made);
    int dir_fd = open_directory_beneath(root_, dir.host);
    if (dir_fd < 0) return DOS_PATH_NOT_FOUND;
    int result = DOS_OK;
    struct stat st;
    const bool existed = ::fstatat(dir_fd, long_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed) {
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
    close_kept(); // the folder kept open for this directory's files may be the one just made
    if (result != DOS_OK) return result;
    // Made here: the names kept of the folder take it, and its alias follows from them.
    if (!existed) {
        note_made(code_page(), dir.host, long_name, DT_DIR);
        note_new_directory(join(dir.host, long_name));
    }
    if (known_directory_name(code_page(), dir.host, long_name, name83)) return DOS_OK;
    // Made before others (or a twin of one): the aliases are made again from the names kept.
    if (directory_alias_table(code_page(), root_, dir.host, &kept, &made) &&
        known_directory_name(code_page(), dir.host, long_name, name83))
        return DOS_OK;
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
    // A directory made under its long name is found by its alias. The names kept, where the walk
    // shows them current, tell the entry without a look.
    std::string host_name;
    const KnownDirectory* known = known_directory(dir.host, fresh_stamp(dir.host));
    const std::string* twin = known ? known->twin_host(name) : nullptr;
    if (twin) {
        host_name = *twin;
    } else if (!find_visible(code_page(), root_, dir.host, name, &host_name) &&
               !find_directory_alias(code_page(), root_, dir.host, name, &host_name))
        host_name = code_page().to_utf8(name);
    date_host_directory(dir, host_name, seconds);
}

void HostMedium::date_host_directory(const MediumDir& dir, const std::string& host_name,
                                     int64_t seconds) {
    if (seconds < 0 && !copy_time_is_fixed()) return;
    int dir_fd = directory_fd(dir.host);
    if (dir_fd < 0) return;
    const time_t when = static_cast<time_t>(seconds >= 0 ? seconds : copy_time());
    const timespec times[2] = {{when, 0}, {when, 0}};
    if (::utimensat(dir_fd, host_name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0)
        note_dated(join(dir.host, host_name));
}
