// The names of a host folder as the drive shows them: its 8.3 names, case twins by a fixed rule,
// the aliases of long-named files and directories kept with the name cache, and the search.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "host_internal.h"
#include "name_cache.h"
#include "platform/disk/dos_alias.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/host_medium.h"
#include "platform/names/dos_name.h"

using namespace host_internal;

namespace {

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

// Whether entry E has an 8.3 name that another entry, its case twin, shows instead (WINNERS as
// twin_winners gives them).
bool lost_case_twin(const std::vector<const KnownName*>& winners, const KnownName& e) {
    if (e.name.empty()) return false;
    auto w = std::lower_bound(
        winners.begin(), winners.end(), e.name,
        [](const KnownName* k, const std::string& name) { return k->name < name; });
    return (*w)->host != e.host;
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

} // namespace

namespace {

// One record of the kernel's directory read (getdents64).
struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1]; // as long as the record, ended by a zero byte
};

} // namespace

namespace host_internal {

// The entries of a host directory as the name cache keeps them, read afresh into *ENTRIES; where
// they are then (SCAN, when given, keeps them, and they move there), nullptr when the directory
// cannot be read (errno says why). A read that fails part way is no read: its names are not kept.
// Read with the kernel's own call into a buffer of the program's: the C library's directory
// stream would look at the directory once more to size its buffer.
const std::vector<KnownName>* read_entries(const CodePage& page, const std::string& dir,
                                           std::vector<KnownName>* entries, NameScan* scan) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    count_directory_read(dir);
    alignas(8) static unsigned char buffer[32768];
    int failed = 0;
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = n < 0 ? errno : 0;
            break;
        }
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const Dirent64*>(buffer + at);
            at += e->d_reclen;
            if (e->d_name[0] == '.') continue;
            entries->push_back(known_name(page, e->d_name, e->d_type));
        }
    }
    ::close(fd);
    if (failed != 0) {
        entries->clear();
        errno = failed;
        return nullptr;
    }
    if (scan)
        if (const std::vector<KnownName>* kept = scan->finish(entries)) return kept;
    return entries;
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
        if (a->exact != b->exact) return a->exact;
        return a->host < b->host;
    });
    names.erase(
        std::unique(names.begin(), names.end(),
                    [](const KnownName* a, const KnownName* b) { return a->name == b->name; }),
        names.end());
    return names;
}

// The aliases of the regular files among ENTRIES of host directory DIR that have no 8.3 name of
// their own: names that are none, and the case twins that lost theirs. d_type tells a regular
// file; a link (or an entry of unknown type) is what it leads to inside the root, which may change
// unheard: *STABLE is then false, and the aliases are not to be kept.
// WINNERS are twin_winners(ENTRIES). With PATTERN_EXT (a search's, laid out in 3 positions), only
// the aliases whose extension it matches are made, the same as among all (an alias is free or
// taken among those of its own extension alone): they are not all, and are not to be kept.
std::vector<DosAlias> directory_aliases(const CodePage& page, const std::string& root,
                                        const std::string& dir,
                                        const std::vector<KnownName>& entries,
                                        const std::vector<const KnownName*>& winners, bool* stable,
                                        const char* pattern_ext) {
    *stable = true;
    static const char any_name[8] = {'?', '?', '?', '?', '?', '?', '?', '?'};
    std::vector<std::string> visible, needing;
    for (const KnownName& e : entries) {
        // An upper-case entry always keeps its name; only another one may have lost it.
        const bool lost = !e.exact && lost_case_twin(winners, e);
        // A visible 8.3 name of its own; the rest need an alias where they are regular files (the
        // names kept are never empty and never begin with a dot).
        if (!e.name.empty() && !lost) continue;
        if (pattern_ext) {
            const std::string ext = dos_alias_extension(page, e.host);
            if (!matches_pattern(page, ext.empty() ? "_" : "_." + ext, any_name, pattern_ext))
                continue;
        }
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
    return make_dos_aliases(page, visible, std::move(needing));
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
std::vector<DosAlias> subdirectory_aliases(const CodePage& page, const std::string& dir,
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
    return make_dos_aliases(page, taken, std::move(needing));
}

std::vector<DosAlias> directory_aliases(const CodePage& page, const std::string& root,
                                        const std::string& dir,
                                        const std::vector<KnownName>& entries, bool* stable) {
    return directory_aliases(page, root, dir, entries, twin_winners(entries), stable);
}

// The host name under which an 8.3 name is visible in a host directory: the upper-case entry
// when there is one, else the byte-wise smallest of the entries that differ from it in case,
// else the regular file whose alias it is. Only a name with a '~' can be an alias. A caller that
// has just found no upper-case entry says so (UPPER_ABSENT), and it is not looked for again; one
// that writes asks for REAL_ONLY: a write never goes through an alias. LOOKED, when given, keeps
// the upper-case entry's look, so that the caller's examine of it in the same step is not a
// second one.
bool find_visible(const CodePage& page, const std::string& root, const std::string& dir,
                  const std::string& original, std::string* host_name, bool upper_absent,
                  bool real_only, Examined* looked, const struct stat* fresh) {
    struct stat st;
    const std::string exact = page.to_utf8(original);
    std::string path = join(dir, exact);
    if (!upper_absent && ::lstat(path.c_str(), &st) == 0) {
        *host_name = exact;
        if (looked) {
            looked->st = st;
            looked->real = std::move(path);
        }
        return true;
    }
    // The names kept are upper-cased through the page; the name asked for may hold the page's
    // small letters, as a name read from a disk keeps them.
    const std::string name = page.upper(original);
    if (const KnownDirectory* known = known_directory(dir, fresh)) {
        if (const std::string* twin = known->twin_host(name)) {
            *host_name = *twin;
            return true;
        }
        if (real_only || page.find(name, '~') == std::string::npos) return false;
        if (!known->aliases_known) {
            bool stable;
            std::vector<DosAlias> aliases =
                directory_aliases(page, root, dir, known->names, &stable);
            if (!stable) return alias_host(aliases, name, host_name);
            keep_aliases(dir, &aliases); // made once, kept until the directory changes
        }
        const std::string* alias = known->alias_host(name);
        if (!alias) return false;
        *host_name = *alias;
        return true;
    }
    std::vector<KnownName> read;
    NameScan scan(dir, fresh);
    const std::vector<KnownName>* names = read_entries(page, dir, &read, &scan);
    if (!names) return false;
    if (smallest_twin(*names, name, host_name)) return true;
    if (real_only || page.find(name, '~') == std::string::npos) return false;
    bool stable;
    std::vector<DosAlias> aliases = directory_aliases(page, root, dir, *names, &stable);
    bool found = alias_host(aliases, name, host_name);
    if (stable) keep_aliases(dir, &aliases);
    return found;
}

Examined found_entry(const std::string& root, const std::string& path, const Examined& looked) {
    return looked.real == path ? examine_looked(root, path, looked.st) : examine(root, path);
}

// The long-named directory of host directory DIR that NAME is the alias of.
// The aliases of the directories of DIR: those kept with its names (*KEPT), else made into *MADE
// (*KEPT null) and kept there where they can be; false when DIR cannot be read.
bool directory_alias_table(const CodePage& page, const std::string& root, const std::string& dir,
                           const KnownDirectory** kept, std::vector<DosAlias>* made) {
    // Every open below a long-named directory walks through its alias: the aliases are made once
    // and kept with the directory's names, as the files' are.
    std::vector<KnownName> read;
    const std::vector<KnownName>* entries = nullptr;
    *kept = known_directory(dir);
    if (*kept) {
        if ((*kept)->directory_aliases_known) return true;
        entries = &(*kept)->names; // kept as it is: only the aliases are set below
    } else {
        NameScan scan(dir);
        entries = read_entries(page, dir, &read, &scan);
        if (!entries) return false;
    }
    bool stable;
    std::vector<DosAlias> files = directory_aliases(page, root, dir, *entries, &stable);
    *made = subdirectory_aliases(page, dir, *entries, files);
    // An entry of unknown type is looked at to tell a directory, which may change unheard.
    stable = stable && std::none_of(entries->begin(), entries->end(),
                                    [](const KnownName& e) { return e.type == DT_UNKNOWN; });
    // What is kept now is what was made: the look-up goes by *MADE, and a read in the tick of the
    // stamp is not looked at again.
    *kept = nullptr;
    if (stable && keep_aliases(dir, &files)) keep_directory_aliases(dir, *made);
    return true;
}

bool find_directory_alias(const CodePage& page, const std::string& root, const std::string& dir,
                          const std::string& name, std::string* host_name) {
    if (page.find(name, '~') == std::string::npos) return false;
    const KnownDirectory* kept;
    std::vector<DosAlias> made;
    if (!directory_alias_table(page, root, dir, &kept, &made)) return false;
    if (!kept) return alias_host(made, name, host_name);
    auto alias = kept->directory_aliases.find(name);
    if (alias == kept->directory_aliases.end()) return false;
    *host_name = alias->second;
    return true;
}

} // namespace host_internal

// The search for normal files in a host directory, in byte order of the 8.3 names.
void HostMedium::list(const MediumDir& dir, const char pattern_name[8], const char pattern_ext[3],
                      int attributes, std::vector<Match>* matches, size_t most) {
    // A search sees the folder as it is: its names as kept while its stamp shows it unchanged,
    // else read afresh, and its aliases made again unless they are kept with those names. What
    // the search reads, the look-ups after it need not read again.
    const struct stat* fresh = fresh_stamp(dir.host);
    const KnownDirectory* known = known_directory(dir.host, fresh);
    std::vector<KnownName> read;
    const std::vector<KnownName>* found = known ? &known->names : nullptr;
    if (!found) {
        NameScan scan(dir.host, fresh);
        found = read_entries(code_page(), dir.host, &read, &scan);
    }
    if (!found) return;
    const std::vector<KnownName>& entries = *found;
    // The real names and the aliases that match, in byte order of the 8.3 names: the real names
    // come sorted, the aliases are sorted apart and merged in. Only a match is looked at on the
    // host, and only as many as are asked for.
    using Named = std::pair<const std::string*, const std::string*>; // 8.3 name, host name
    auto by_name = [](const Named& a, const Named& b) { return *a.first < *b.first; };
    auto matching = [&](const std::string& name) {
        return matches_pattern(code_page(), name, pattern_name, pattern_ext);
    };
    std::vector<const KnownName*> winners = twin_winners(entries);
    std::vector<Named> real, aliased, names;
    for (const KnownName* w : winners)
        if (matching(w->name)) real.emplace_back(&w->name, &w->host);
    std::vector<DosAlias> made;
    const std::vector<DosAlias>* aliases = &made;
    if (known && known->aliases_known) {
        aliases = &known->alias_list;
    } else {
        // A pattern of one extension (`*.DAT`) needs only the aliases of that extension: among
        // thousands of long names, the others are not made (nor kept, as they are not all).
        const bool one_extension =
            std::any_of(pattern_ext, pattern_ext + 3, [](char c) { return c != '?'; });
        bool stable;
        made = directory_aliases(code_page(), root_, dir.host, entries, winners, &stable,
                                 one_extension ? pattern_ext : nullptr);
        const std::vector<DosAlias>* kept =
            stable && !one_extension ? keep_aliases(dir.host, &made) : nullptr;
        if (kept) aliases = kept;
    }
    for (const DosAlias& a : *aliases)
        if (matching(a.alias)) aliased.emplace_back(&a.alias, &a.host_name);
    std::sort(aliased.begin(), aliased.end(), by_name);
    names.reserve(real.size() + aliased.size());
    std::merge(real.begin(), real.end(), aliased.begin(), aliased.end(), std::back_inserter(names),
               by_name);
    matches->reserve(matches->size() + std::min(most, names.size()));
    for (const auto& [name_of, host] : names) {
        const std::string& name = *name_of;
        if (matches->size() >= most) break;
        Examined x = examine(root_, join(dir.host, *host));
        if (x.kind != ENTRY_FILE || x.st.st_size > INT32_MAX) continue;
        int hidden = dos_attributes(x.real) & (DOS_HIDDEN | DOS_SYSTEM);
        if (hidden & ~attributes) continue;
        Match match{listed_dos_name(code_page(), *host, name), static_cast<int32_t>(x.st.st_size)};
        match.found.host = *host;
        match.found.dev = static_cast<uint64_t>(x.st.st_dev);
        match.found.ino = static_cast<uint64_t>(x.st.st_ino);
        matches->push_back(std::move(match));
    }
}
