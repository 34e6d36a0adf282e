// Copies under their sources' long names (--long-names): the target that a copy from one source
// under its own name opens, the directory that a tree's copy makes, the entries that they take,
// and the restores from an image onto a host folder, where two sources may ask for one host name.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/dos_alias.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/long_name_targets.h"
#include "platform/disk/medium.h"
#include "platform/drives.h"
#include "platform/names/dos_name.h"
#include "platform/names/name_faults.h"
#include "platform/names/unicode.h"

#include "drive_table.h"

using namespace drive_table;

namespace {
bool long_names = false; // --long-names
} // namespace

namespace {

// The name that a copy's source has beside its 8.3 name, looked up by its path on the medium that
// holds it.
bool source_long_name(const Mapped& source, const std::string& name83, std::string* name,
                      const char** fault) {
    return drives[source.drive].medium->long_name(source.where, name83, name, fault);
}

// One line on standard error for a name that is not used: the source at SOURCE_PATH (NAME beside
// its 8.3 name, when given) has WHOSE name ("long name") that FAULT says may not stand, and the
// WHAT is written under UNDER instead; the name as a line may show it. A directory made again
// for every job below it says so once.
void say_name_unused(const char* source_path, std::string name, const char* whose,
                     const char* fault, const char* what, const std::string& under) {
    static std::set<std::string> said;
    name = printable_name(name);
    std::string line = "rudivezu: --long-names: " + CodePage::run().to_utf8(source_path) +
                       (name.empty() ? "" : ": '" + name + "'") + ": its " + whose + " " + fault +
                       "; the " + what + " is written under " + under + "\n";
    if (std::strcmp(what, "directory") == 0 && !said.insert(line).second) return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void say_long_name_unused(const char* source_path, const std::string& name, const char* fault,
                          const char* what = "file") {
    say_name_unused(source_path, name, "long name", fault, what, "its 8.3 name");
}

// --- Restores -------------------------------------------------------------------------------

// With long names on, an image's files and directories go onto a host folder under their long
// names; an image may hold two entries of one long name (compared without case, as the image's
// own readers compare them), or a long name that is another entry's 8.3 name. A host name that
// the run wrote for one source is never the target of another: the later one goes under its 8.3
// name, or where that is taken too under the lowest alias free of the run's own names (what the
// run wrote: drive_table::restored).

constexpr const char* FILE_TAKEN = "is the name of a file that this run wrote from another source";
constexpr const char* DIRECTORY_TAKEN =
    "is the name of a directory that this run made from another source";

bool restores_onto_host(const Medium& to, const Medium& from) {
    return long_names && !to.keeps_long_names() && from.keeps_long_names();
}

// What names a source for what the run wrote: its medium's serial and its path, or for a
// directory where its copy goes (the host folder above it) and its 8.3 name.
std::string restore_key(unsigned serial, const std::string& where, const std::string& name) {
    return std::to_string(serial) + '\n' + where + '\n' + name;
}

// What the run wrote under HOST_NAME in host folder DIR for a source other than SOURCE; nullptr
// where it wrote nothing.
const Restored* restored_for_another(const std::string& dir, const std::string& host_name,
                                     const std::string& source) {
    auto folder = restored.find(dir);
    if (folder == restored.end()) return nullptr;
    auto found = folder->second.find(long_name_key(host_name));
    return found != folder->second.end() && found->second.source != source ? &found->second
                                                                           : nullptr;
}

// The lowest alias of NAME under which the run wrote nothing in DIR for another source than
// SOURCE; "" when none is free.
std::string restore_alias(const CodePage& page, const std::string& dir, const std::string& name,
                          const std::string& source) {
    std::vector<std::string> taken;
    for (const auto& written : restored[dir])
        if (written.second.source != source)
            taken.push_back(visible_dos_name(page, written.second.host_name));
    for (;;) {
        std::vector<DosAlias> alias = make_dos_aliases(page, taken, {name});
        if (alias.empty()) return "";
        // Upper-casing beyond ASCII may make another name of the run's this one.
        if (!restored_for_another(dir, page.to_utf8(alias[0].alias), source)) return alias[0].alias;
        taken.push_back(alias[0].alias);
    }
}

// How a restore's source is named on the host folder DIR: by LONG_NAME (usable: no fault) where
// the run wrote nothing else under it, else by NAME83 where it wrote nothing else under that,
// else by an alias (*name83 changed; "" when none is free). A name passed over is said on
// standard error for SOURCE_PATH, the WHAT written. True for the long name.
bool restore_name(const CodePage& page, const std::string& dir, const std::string& source,
                  const std::string& long_name, bool usable, std::string* name83,
                  const char* source_path, const char* what) {
    const Restored* other = usable ? restored_for_another(dir, long_name, source) : nullptr;
    if (usable && !other) return true;
    const Restored* under83 = restored_for_another(dir, page.to_utf8(*name83), source);
    if (!under83) {
        if (other)
            say_long_name_unused(source_path, long_name,
                                 other->directory ? DIRECTORY_TAKEN : FILE_TAKEN, what);
        return false;
    }
    const char* taken = (other ? other : under83)->directory ? DIRECTORY_TAKEN : FILE_TAKEN;
    *name83 =
        restore_alias(page, dir, long_name.empty() ? page.to_utf8(*name83) : long_name, source);
    say_name_unused(source_path, other ? long_name : "", other ? "long name" : "8.3 name", taken,
                    what, name83->empty() ? "no name" : page.to_utf8(*name83));
    return false;
}

void note_restored(const std::string& dir, const std::string& host_name, const std::string& source,
                   bool directory) {
    restored[dir][long_name_key(host_name)] = Restored{host_name, source, directory};
}

} // namespace

namespace {

// A copy from SOURCE_PATH to PATH under its source's own name with long names on, on or from a
// medium that keeps them. LONG_NAME where a long name goes with it: a source whose long name is
// not its 8.3 name (or one that cannot stand, FAULT saying why).
struct LongTarget {
    Mapped target, from;
    std::string name83, name;
    const char* fault = nullptr;
    bool named = false;
    bool long_name = false;
    Medium* to = nullptr;
};
// SOURCE, where given, is the file open at SOURCE_PATH: the source found by its open a moment ago
// is not walked to again.
bool own_name_target(const char* path, const char* source_path, LongTarget* t,
                     const FileId* source = nullptr) {
    if (!long_names) return false;
    const FoundFile* found = nullptr;
    const Mapped* opened = source ? source_just_opened(source_path, *source, &found) : nullptr;
    if (opened) t->from = *opened;
    std::string source83;
    if (map_path(path, &t->target) != DOS_OK ||
        (!opened && map_path(source_path, &t->from) != DOS_OK) ||
        !file_name_of(*t->target.page, t->target.name, &t->name83) ||
        !file_name_of(*t->from.page, t->from.name, &source83) || t->name83 != source83)
        return false;
    t->to = drives[t->target.drive].medium.get();
    // Long names live on images: they are written onto one, and read from one onto a host folder.
    if (!t->to->keeps_long_names() && !drives[t->from.drive].medium->keeps_long_names())
        return false;
    // The file just opened is the one that its search found: its name is the one found.
    t->named = found ? drives[t->from.drive].medium->found_long_name(t->from.where, source83,
                                                                     *found, &t->name, &t->fault)
                     : source_long_name(t->from, source83, &t->name, &t->fault);
    t->long_name = t->fault || (t->named && t->name != t->name83);
    if (t->long_name && !t->fault)
        t->fault = t->to->keeps_long_names() ? long_name_fault(t->name) : host_name_fault(t->name);
    return true;
}
// False where the target is named by its path alone.
bool long_target_of(const char* path, const char* source_path, LongTarget* t) {
    return own_name_target(path, source_path, t) && t->long_name;
}

// PATH (in PAGE) with its last piece NAME83.
std::string path_with_name(const CodePage& page, const char* path, const std::string& name83) {
    const char* piece = page.find_last(path, '\\');
    piece = piece ? piece + 1 : path[0] != '\0' && path[1] == ':' ? path + 2 : path;
    return std::string(path, static_cast<size_t>(piece - path)) + name83;
}

// The target of T opened under its long name (or on an image, one that may not stand under a
// free alias); WRITTEN gets the 8.3 path it has there.
StreamOpening open_long_target(const LongTarget& t, const char* path, const char* source_path,
                               const FileId& source, int* onto_itself, char* written, size_t size) {
    Medium& to = *t.to;
    *onto_itself = 0;
    std::string written83;
    StreamOpening opening = to.open_long(t.target.where, t.name83, t.named ? t.name : t.name83,
                                         t.fault == nullptr, &written83);
    const std::string shown = path_with_name(*t.target.page, path, written83);
    std::snprintf(written, size, "%s", shown.c_str());
    opening = unless_onto_itself(opening, source_path, shown.c_str(), source, onto_itself);
    if (opening.ops && !opening.created) to.empty(&opening);
    return opening;
}

// The target of a restore's file T (see Restored).
StreamOpening open_restore_target(const LongTarget& t, const char* path, const char* source_path,
                                  const FileId& source, int* onto_itself, char* written,
                                  size_t size) {
    const std::string& dir = t.target.where.host;
    const std::string key = restore_key(drives[t.from.drive].serial, source_path, "");
    if (t.long_name && t.fault) say_long_name_unused(source_path, t.name, t.fault);
    std::string name83 = t.name83;
    const bool by_long = restore_name(*t.target.page, dir, key, t.named ? t.name : "",
                                      t.long_name && !t.fault, &name83, source_path, "file");
    StreamOpening opening{nullptr, -1, -1, 0, 0};
    if (by_long) {
        opening = open_long_target(t, path, source_path, source, onto_itself, written, size);
    } else if (!name83.empty()) {
        const std::string target = path_with_name(*t.target.page, path, name83);
        std::snprintf(written, size, "%s", target.c_str());
        opening = drive_open_target(target.c_str(), "w+b", source_path, source, onto_itself);
    }
    if (opening.ops)
        note_restored(dir, by_long ? t.name : t.target.page->to_utf8(name83), key, false);
    return opening;
}

} // namespace

size_t target_new_entries(const char* path, const char* source_path) {
    LongTarget t;
    if (!source_path || !long_target_of(path, source_path, &t) ||
        (t.fault && !t.to->keeps_long_names()))
        return entry_exists(path) ? 0 : 1;
    return t.to->long_target_entries(t.target.where, t.name83, t.named ? t.name : t.name83,
                                     t.fault == nullptr);
}

int directory_has_room(const char* path, size_t count) {
    Mapped m;
    if (map_path(path, &m) != DOS_OK) return 1;
    return drives[m.drive].medium->directory_room(m.where, count) ? 1 : 0;
}

StreamOpening drive_open_named_target(const char* path, const char* source_path,
                                      const FileId& source, int* onto_itself, char* written,
                                      size_t size) {
    std::snprintf(written, size, "%s", path);
    LongTarget t;
    if (own_name_target(path, source_path, &t, &source) &&
        restores_onto_host(*t.to, *drives[t.from.drive].medium))
        return open_restore_target(t, path, source_path, source, onto_itself, written, size);
    if (!t.long_name) return drive_open_target(path, "w+b", source_path, source, onto_itself);
    if (t.fault) {
        say_long_name_unused(source_path, t.name, t.fault);
        // On a host folder the 8.3 name is the target; on an image it never is the file of
        // another long name.
        if (!t.to->keeps_long_names())
            return drive_open_target(path, "w+b", source_path, source, onto_itself);
    }
    return open_long_target(t, path, source_path, source, onto_itself, written, size);
}

namespace {

// The directory of a restore (see Restored), made in M's directory as make_named_directory
// makes it.
int make_restore_directory(const char* path, const Mapped& m, const std::string& name,
                           int64_t seconds, const Drive& from, const std::string& long_name,
                           const char* fault, char* name83) {
    Medium& to = *drives[m.drive].medium;
    const std::string& dir = m.where.host;
    const std::string key = restore_key(from.serial, dir, name);
    const bool has_long = !long_name.empty() && long_name != name;
    if (has_long && !fault) fault = host_name_fault(long_name);
    if (has_long && fault) say_long_name_unused(path, long_name, fault, "directory");
    std::string made = name;
    const bool by_long = restore_name(*m.page, dir, key, has_long ? long_name : "",
                                      has_long && !fault, &made, path, "directory");
    int result = DOS_CANNOT_MAKE;
    if (by_long) {
        std::string written;
        result = to.make_long_directory(m.where, long_name, seconds, &written);
        if (result == DOS_OK) std::snprintf(name83, 13, "%s", written.c_str());
    } else if (!made.empty()) {
        result = make_directory(path_with_name(*m.page, path, made).c_str(), seconds);
        if (result == DOS_OK) std::snprintf(name83, 13, "%s", made.c_str());
    }
    if (result == DOS_OK)
        note_restored(dir, by_long ? long_name : m.page->to_utf8(made), key, true);
    return result;
}

} // namespace

int make_named_directory(const char* path, int64_t seconds, int source_drive,
                         const std::string& long_name, const char* fault, char* name83) {
    Mapped m;
    std::string name;
    if (map_path(path, &m) == DOS_OK && file_name_of(*m.page, m.name, &name))
        std::snprintf(name83, 13, "%s", name.c_str());
    else
        return make_directory(path, seconds);
    Medium& to = *drives[m.drive].medium;
    const Drive* from = drive_of(source_drive);
    if (from && restores_onto_host(to, *from->medium))
        return make_restore_directory(path, m, name, seconds, *from, long_name, fault, name83);
    // Long names live on images: they are written onto one, and read from one onto a host folder.
    // The walk just made stands for the make: no wait lies between them.
    if (!long_names || long_name.empty() || long_name == name || !from ||
        (!to.keeps_long_names() && !from->medium->keeps_long_names()))
        return to.make_directory(m.where, name, seconds);
    if (!fault)
        fault = to.keeps_long_names() ? long_name_fault(long_name) : host_name_fault(long_name);
    if (fault) {
        say_long_name_unused(path, long_name, fault, "directory");
        return to.make_directory(m.where, name, seconds);
    }
    std::string written;
    const int result = to.make_long_directory(m.where, long_name, seconds, &written);
    if (result == DOS_OK) std::snprintf(name83, 13, "%s", written.c_str());
    return result;
}

void drives_set_long_names(bool on) {
    long_names = on;
}
