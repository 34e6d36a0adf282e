// The drive table: drives A: to E: and the medium each holds, per-drive current directories in
// memory, the mapper from old paths to a medium's directories, and the searches. Every service
// maps its old path with map_path and hands the rest to the drive's medium, never asking which
// kind of medium it is; only mount_drive picks one, by what the host path is.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/dos_alias.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/medium.h"
#include "platform/disk/medium_kinds.h"
#include "platform/drives.h"
#include "platform/names/dos_name.h"
#include "platform/names/name_faults.h"
#include "platform/names/unicode.h"

namespace {

struct Drive {
    std::unique_ptr<Medium> medium;   // nullptr: not mounted
    std::vector<std::string> current; // current directory, 8.3 names from the root
    unsigned serial = 0;              // which medium this is, of all put in during the run
};
unsigned media_put_in = 0;

Drive drives[DRIVE_COUNT];
int current_drive = 2; // 0 = A: the old machine starts on C:
SeriesEmptyBytes series_source = nullptr;
bool long_names = false; // --long-names

// Longest current directory the old machine keeps (its buffer is 64 bytes with the NUL).
constexpr size_t MAX_DIRECTORY_TEXT = 63;

// --- The mapper -----------------------------------------------------------------------------

// An old path taken apart and found on its medium: the drive, the directory that holds the last
// piece (as 8.3 names from the root and as the medium found it) and the last piece itself,
// upper-cased, empty when the path ends in a backslash or is a drive alone.
struct Mapped {
    int drive = 0;                  // index into drives
    const CodePage* page = nullptr; // its medium's
    std::vector<std::string> dir;
    MediumDir where;
    std::string name;
};

// Applies one directory piece to a list of names: "." stays, ".." goes up but never above the
// root, anything else must be an 8.3 name.
bool enter_piece(const CodePage& page, std::vector<std::string>* dir, const std::string& piece) {
    if (piece == ".") return true;
    if (piece == "..") {
        if (!dir->empty()) dir->pop_back();
        return true;
    }
    std::string name;
    if (!file_name_of(page, piece, &name)) return false;
    dir->push_back(name);
    return true;
}

int map_path(const char* path, Mapped* m) {
    if (!path) return DOS_PATH_NOT_FOUND;
    int drive = current_drive;
    if (path[0] != '\0' && path[1] == ':') {
        int letter = drive_of_letter(path[0]);
        if (letter < 1 || letter > DRIVE_COUNT) return DOS_INVALID_DRIVE;
        drive = letter - 1;
        path += 2;
    }
    const Drive& d = drives[drive];
    if (!d.medium) return DOS_INVALID_DRIVE;
    for (const char* p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || c == '/') return DOS_PATH_NOT_FOUND;
    }
    const CodePage& page = d.medium->code_page();
    m->drive = drive;
    m->page = &page;
    m->dir = path[0] == '\\' ? std::vector<std::string>{} : d.current;
    if (path[0] == '\\') ++path;
    std::string rest = path;
    size_t start = 0;
    for (size_t slash; (slash = page.find(rest, '\\', start)) != std::string::npos;
         start = slash + 1)
        if (!enter_piece(page, &m->dir, rest.substr(start, slash - start)))
            return DOS_PATH_NOT_FOUND;
    m->name = page.upper(rest.substr(start));
    return d.medium->walk(m->dir, &m->where);
}

std::string directory_text(const std::vector<std::string>& dir) {
    std::string text;
    for (const std::string& name : dir)
        text += (text.empty() ? "" : "\\") + name;
    return text;
}

// --- Searches -------------------------------------------------------------------------------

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
    record->found = match.found;
}

Drive* drive_of(int drive) { // 0 = current, 1 = A
    int index = drive == 0 ? current_drive : drive - 1;
    if (index < 0 || index >= DRIVE_COUNT || !drives[index].medium) return nullptr;
    return &drives[index];
}

} // namespace

// --- Disk services --------------------------------------------------------------------------

int get_current_drive() {
    return current_drive;
}

const CodePage& drive_code_page(int drive) {
    const Drive* d = drive_of(drive);
    return d ? d->medium->code_page() : CodePage::standard();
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
        std::string(1, drive_letter(current_drive + 1)) + ":\\" + directory_text(d->current);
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
    if (!m.name.empty() && !enter_piece(*m.page, &dir, m.name)) return DOS_PATH_NOT_FOUND;
    MediumDir found;
    if (drives[m.drive].medium->walk(dir, &found) != DOS_OK) return DOS_PATH_NOT_FOUND;
    if (directory_text(dir).size() > MAX_DIRECTORY_TEXT) return DOS_PATH_NOT_FOUND;
    drives[m.drive].current = dir;
    return DOS_OK;
}

namespace {

// The last piece of a mapped pattern laid out in 8 + 3 positions; false when it is none.
bool laid_out_pattern(const Mapped& m, char pattern_name[8], char pattern_ext[3]) {
    return !m.name.empty() &&
           *lay_out_name(*m.page, m.name.c_str(), pattern_name, pattern_ext) == '\0';
}

// The first MOST matches of PATTERN on its medium; DOS_OK, or why there are none.
int search_matches(const char* pattern, int attributes, size_t most, std::vector<Match>* out) {
    Mapped m;
    if (int e = map_path(pattern, &m)) return e == DOS_FILE_NOT_FOUND ? DOS_NO_MORE_FILES : e;
    char pattern_name[8], pattern_ext[3];
    if (!laid_out_pattern(m, pattern_name, pattern_ext)) return DOS_NO_MORE_FILES;
    drives[m.drive].medium->list(m.where, pattern_name, pattern_ext, attributes, out, most);
    return out->empty() ? DOS_NO_MORE_FILES : DOS_OK;
}

} // namespace

int find_first_only(const char* pattern, FindRecord* record, int attributes) {
    record->search = nullptr;
    std::vector<Match> first;
    if (int e = search_matches(pattern, attributes, 1, &first)) return e;
    fill_record(record, first[0]);
    return DOS_OK;
}

int find_first(const char* pattern, FindRecord* record, int attributes) {
    record->search = nullptr;
    Search search{++last_search_id, {}, 0};
    if (int e = search_matches(pattern, attributes, SIZE_MAX, &search.matches)) return e;
    // In the medium's order: host names in byte order of their 8.3 names, an image's on disk.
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
    *free_space = d ? d->medium->free_space() : disk_free_figures(0, 0);
}

int get_empty_disk_free(int drive, DiskFree* free_space) {
    *free_space = disk_free_figures(0, 0);
    Drive* d = drive_of(drive);
    if (!d) return 0;
    uint64_t bytes = 0;
    const int number = static_cast<int>(d - drives) + 1;
    if (!series_source || !series_source(number, &bytes)) bytes = d->medium->empty_bytes();
    if (bytes == 0) return 0;
    // Whole clusters of the medium's own, which are no smaller than those the figures pick for
    // these bytes: the figures give them exactly.
    *free_space = disk_free_figures(bytes, bytes);
    return 1;
}

int get_directory_entries(const char* path, DirectoryEntries* entries, char* directory) {
    Mapped m;
    if (map_path(path, &m) != DOS_OK) return 0;
    if (!drives[m.drive].medium->directory_entries(m.where, entries)) return 0;
    std::snprintf(directory, 80, "%c:\\%s", drive_letter(m.drive + 1),
                  directory_text(m.dir).c_str());
    return 1;
}

int entry_exists(const char* path) {
    Mapped m;
    std::string name;
    FileId id;
    if (map_path(path, &m) != DOS_OK || !file_name_of(*m.page, m.name, &name)) return 0;
    return drives[m.drive].medium->identity(m.where, name, &id) ? 1 : 0;
}

void drives_set_series_empty_bytes(SeriesEmptyBytes source) {
    series_source = source;
}

int delete_file(const char* path) {
    Mapped m;
    if (int e = map_path(path, &m)) return e;
    std::string name;
    if (!file_name_of(*m.page, m.name, &name)) return DOS_FILE_NOT_FOUND;
    return drives[m.drive].medium->remove(m.where, name);
}

int list_directories(const char* path, std::vector<DirectoryRecord>* out, DirectoryRecord* self) {
    out->clear();
    *self = DirectoryRecord{};
    Mapped m;
    if (int e = map_path(path, &m)) return e;
    MediumDir where = m.where;
    if (!m.name.empty()) {
        std::vector<std::string> dir = m.dir;
        if (!enter_piece(*m.page, &dir, m.name)) return DOS_PATH_NOT_FOUND;
        if (int e = drives[m.drive].medium->walk(dir, &where)) return e;
    }
    std::vector<SubdirMatch> found;
    SubdirMatch itself;
    const bool read = drives[m.drive].medium->subdirectories(where, &found, &itself);
    auto record = [](const SubdirMatch& match) {
        DirectoryRecord r{};
        std::snprintf(r.name, sizeof r.name, "%s", match.name.c_str());
        r.device = match.device;
        r.inode = match.inode;
        r.seconds = match.seconds;
        r.long_name = match.long_name;
        r.long_name_fault = match.long_name_fault;
        return r;
    };
    for (const SubdirMatch& match : found)
        out->push_back(record(match));
    *self = record(itself);
    self->fault = itself.fault;
    // The medium's host path, where it has one, is its root: what lies below it is the name.
    const std::string root = drives[m.drive].medium->host_path();
    self->on_host = !where.host.empty();
    const size_t below = root == "/" ? 1 : root.size() + 1;
    if (self->on_host && where.host.compare(0, root.size(), root) == 0)
        self->host = where.host.substr(std::min(where.host.size(), below));
    return read ? DOS_OK : DOS_PATH_NOT_FOUND;
}

int list_left_out(const char* pattern, std::vector<LeftOutEntry>* out) {
    out->clear();
    Mapped m;
    if (int e = map_path(pattern, &m)) return e;
    char pattern_name[8], pattern_ext[3];
    if (!laid_out_pattern(m, pattern_name, pattern_ext)) return DOS_OK;
    drives[m.drive].medium->left_out(m.where, pattern_name, pattern_ext, out);
    return DOS_OK;
}

int make_directory(const char* path, int64_t seconds) {
    Mapped m;
    if (int e = map_path(path, &m)) return e;
    std::string name;
    if (!file_name_of(*m.page, m.name, &name)) return DOS_PATH_NOT_FOUND;
    return drives[m.drive].medium->make_directory(m.where, name, seconds);
}

void date_directory(const char* path, int64_t seconds) {
    Mapped m;
    std::string name;
    if (map_path(path, &m) == DOS_OK && file_name_of(*m.page, m.name, &name))
        drives[m.drive].medium->date_directory(m.where, name, seconds);
}

unsigned medium_serial(int drive) {
    const Drive* d = drive_of(drive);
    return d ? d->serial : 0;
}

int delete_found_file(const char* path, const FoundFile* found) {
    Mapped m;
    if (int e = map_path(path, &m)) return e;
    std::string name;
    if (!file_name_of(*m.page, m.name, &name)) return DOS_FILE_NOT_FOUND;
    Medium& medium = *drives[m.drive].medium;
    return found ? medium.remove_found(m.where, name, *found) : medium.remove(m.where, name);
}

int parse_file_name(const char* text, ParsedName* parsed, int option) {
    int result = option == 0 ? DOS_OK : DOS_GENERAL_FAILURE;
    if (!text) text = "";
    parsed->drive = 0;
    if (text[0] != '\0' && text[1] == ':') {
        if (int letter = drive_of_letter(text[0])) {
            parsed->drive = static_cast<uint8_t>(letter);
            if (!drive_of(parsed->drive)) result = -1;
            text += 2;
        }
    }
    lay_out_name(drive_code_page(parsed->drive), text, parsed->name, parsed->ext);
    return result;
}

int same_file(const char* path_a, const char* path_b) {
    Mapped mapped[2];
    if (map_path(path_a, &mapped[0]) != DOS_OK || map_path(path_b, &mapped[1]) != DOS_OK) return 0;
    // Files named in two spaces (a host file system and an image, two images) are never one.
    if (drives[mapped[0].drive].medium->file_space() !=
        drives[mapped[1].drive].medium->file_space())
        return 0;
    FileId id[2];
    for (int i = 0; i < 2; ++i) {
        std::string name;
        if (!file_name_of(*mapped[i].page, mapped[i].name, &name) ||
            !drives[mapped[i].drive].medium->identity(mapped[i].where, name, &id[i]))
            return 0;
    }
    return id[0] == id[1] ? 1 : 0;
}

namespace {

// PATH opened in MODE on its medium, an existing file not yet emptied by "w+b"; *medium the
// medium, for the emptying.
StreamOpening open_unemptied(const char* path, const char* mode, OpenMode* open, Medium** medium) {
    static const struct {
        const char* mode;
        OpenMode open;
    } modes[] = {{"rb", OPEN_READ}, {"w+b", OPEN_CREATE}, {"ab", OPEN_APPEND}};
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const OpenMode* found = nullptr;
    for (const auto& row : modes)
        if (mode && std::strcmp(mode, row.mode) == 0) found = &row.open;
    if (!found) return none;
    *open = *found;
    Mapped m;
    if (map_path(path, &m) != DOS_OK) return none;
    std::string name;
    if (!file_name_of(*m.page, m.name, &name)) return none;
    *medium = drives[m.drive].medium.get();
    return (*medium)->open(m.where, name, *found);
}

// Whether PATH names, on its medium, the file that is open as SOURCE.
bool target_is_source(const char* path, const FileId& source) {
    Mapped m;
    std::string name;
    FileId id;
    if (map_path(path, &m) != DOS_OK || !file_name_of(*m.page, m.name, &name)) return false;
    Medium& medium = *drives[m.drive].medium;
    return medium.file_space() == source.space && medium.identity(m.where, name, &id) &&
           id == source;
}

} // namespace

StreamOpening drive_open_stream(const char* path, const char* mode) {
    OpenMode open;
    Medium* medium = nullptr;
    StreamOpening opening = open_unemptied(path, mode, &open, &medium);
    if (opening.ops && open == OPEN_CREATE && !opening.created) medium->empty(&opening);
    return opening;
}

StreamOpening drive_open_found(const char* path, const FoundFile* found) {
    if (!found) return drive_open_stream(path, "rb");
    Mapped m;
    std::string name;
    if (map_path(path, &m) != DOS_OK || !file_name_of(*m.page, m.name, &name))
        return StreamOpening{nullptr, -1, -1, 0, 0};
    return drives[m.drive].medium->open_found(m.where, name, *found);
}

StreamOpening drive_open_written(const char* path, const FileId& written) {
    Mapped m;
    std::string name;
    if (map_path(path, &m) != DOS_OK || !file_name_of(*m.page, m.name, &name))
        return StreamOpening{nullptr, -1, -1, 0, 0};
    return drives[m.drive].medium->open_written(m.where, name, written);
}

StreamOpening drive_open_target(const char* path, const char* mode, const char* source_path,
                                const FileId& source, int* onto_itself) {
    *onto_itself = 0;
    // A target is written under its literal name, never through an alias; a target named by the
    // alias of its very source is still a copy onto itself.
    if (std::strchr(path, '~') && target_is_source(path, source)) {
        *onto_itself = 1;
        return StreamOpening{nullptr, -1, -1, 0, 0};
    }
    OpenMode open;
    Medium* medium = nullptr;
    StreamOpening opening = open_unemptied(path, mode, &open, &medium);
    if (!opening.ops) {
        // A medium may refuse to write a file that a stream reads: then it is asked by name.
        *onto_itself = same_file(source_path, path);
        return opening;
    }
    if (!opening.created && opening.id == source) {
        opening.ops->close(opening.handle);
        *onto_itself = 1;
        return StreamOpening{nullptr, -1, -1, 0, 0};
    }
    if (open == OPEN_CREATE && !opening.created) medium->empty(&opening);
    return opening;
}

namespace {

// The name that a copy's source has beside its 8.3 name, on the medium that holds it. The source
// is looked up again by its path here; once a listed entry carries what its search found (the host
// name among it) to the open, the name is to come from there instead.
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
    std::string line = "rudivezu: --long-names: " + std::string(source_path) +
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
// name, or where that is taken too under the lowest alias free of the run's own names. What the
// run wrote in each host folder, by the long_name_key of the host name.
struct Restored {
    std::string host_name;
    std::string source; // restore_key of what it was written for
    bool directory;
};
std::map<std::string, std::map<std::string, Restored>> restored; // by the folder's host path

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
        if (written.second.source != source) taken.push_back(written.second.host_name);
    for (;;) {
        std::vector<DosAlias> alias = make_dos_aliases(page, taken, {name});
        if (alias.empty()) return "";
        // Upper-casing beyond ASCII may make another name of the run's this one.
        if (!restored_for_another(dir, alias[0].alias, source)) return alias[0].alias;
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
    const Restored* under83 = restored_for_another(dir, *name83, source);
    if (!under83) {
        if (other)
            say_long_name_unused(source_path, long_name,
                                 other->directory ? DIRECTORY_TAKEN : FILE_TAKEN, what);
        return false;
    }
    const char* taken = (other ? other : under83)->directory ? DIRECTORY_TAKEN : FILE_TAKEN;
    *name83 = restore_alias(page, dir, long_name.empty() ? *name83 : long_name, source);
    say_name_unused(source_path, other ? long_name : "", other ? "long name" : "8.3 name", taken,
                    what, name83->empty() ? "no name" : *name83);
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
bool own_name_target(const char* path, const char* source_path, LongTarget* t) {
    std::string source83;
    if (!long_names || map_path(path, &t->target) != DOS_OK ||
        map_path(source_path, &t->from) != DOS_OK ||
        !file_name_of(*t->target.page, t->target.name, &t->name83) ||
        !file_name_of(*t->from.page, t->from.name, &source83) || t->name83 != source83)
        return false;
    t->to = drives[t->target.drive].medium.get();
    // Long names live on images: they are written onto one, and read from one onto a host folder.
    if (!t->to->keeps_long_names() && !drives[t->from.drive].medium->keeps_long_names())
        return false;
    t->named = source_long_name(t->from, source83, &t->name, &t->fault);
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
    if (!opening.ops) {
        // An image refuses to write a file that a stream reads: then it is asked by name.
        *onto_itself = same_file(source_path, shown.c_str());
        return opening;
    }
    if (!opening.created && opening.id == source) {
        opening.ops->close(opening.handle);
        *onto_itself = 1;
        return StreamOpening{nullptr, -1, -1, 0, 0};
    }
    if (!opening.created) to.empty(&opening);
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
    if (opening.ops) note_restored(dir, by_long ? t.name : name83, key, false);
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
    if (own_name_target(path, source_path, &t) &&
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
    if (result == DOS_OK) note_restored(dir, by_long ? long_name : made, key, true);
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
    if (!long_names || long_name.empty() || long_name == name || !from ||
        (!to.keeps_long_names() && !from->medium->keeps_long_names()))
        return make_directory(path, seconds);
    if (!fault)
        fault = to.keeps_long_names() ? long_name_fault(long_name) : host_name_fault(long_name);
    if (fault) {
        say_long_name_unused(path, long_name, fault, "directory");
        return make_directory(path, seconds);
    }
    std::string written;
    const int result = to.make_long_directory(m.where, long_name, seconds, &written);
    if (result == DOS_OK) std::snprintf(name83, 13, "%s", written.c_str());
    return result;
}

void drives_set_long_names(bool on) {
    long_names = on;
}

// --- Mounting -------------------------------------------------------------------------------

namespace {
bool check_mounted(int drive, std::string* error) {
    if (!check_drive(drive, error)) return false;
    if (drives[drive - 1].medium) return true;
    *error = drive_said(drive, "is not mounted");
    return false;
}
} // namespace

bool mount_medium(int drive, std::unique_ptr<Medium> medium, std::string* error) {
    if (!check_drive(drive, error)) return false;
    Drive& d = drives[drive - 1];
    d = Drive{};
    d.medium = std::move(medium);
    d.serial = ++media_put_in;
    return true;
}

// The one place that picks a medium: by what the host path is, from the table of kinds.
bool mount_drive(int drive, const std::string& host_dir, std::string* error) {
    if (!check_drive(drive, error)) return false;
    char* real = ::realpath(host_dir.c_str(), nullptr);
    struct stat st;
    const MediumKind* kind = real && ::stat(real, &st) == 0 ? medium_kind_taking(st) : nullptr;
    if (!kind) {
        *error = real ? "'" + host_dir + "' is neither a directory nor a disk image"
                      : "'" + host_dir + "': " + std::strerror(errno);
        std::free(real);
        return false;
    }
    // A fresh medium with its root directory current, also on a drive that held one before.
    const std::string path = real;
    std::free(real);
    // The old medium lets go of what it holds, unless a stream still writes or reads it (the new
    // one then finds it again should the same image be mounted).
    if (drives[drive - 1].medium) drives[drive - 1].medium->forget();
    std::unique_ptr<Medium> medium = kind->open(path, error);
    if (!medium) return false;
    return mount_medium(drive, std::move(medium), error);
}

bool set_drive_capacity(int drive, int64_t bytes, std::string* error) {
    if (!check_mounted(drive, error)) return false;
    Medium& medium = *drives[drive - 1].medium;
    if (const char* why = medium.fixed_size()) {
        *error = drive_said(drive, why);
        return false;
    }
    if (!check_medium_size(bytes, error)) return false;
    medium.set_capacity(bytes);
    return true;
}

bool set_current_drive(int drive, std::string* error) {
    if (!check_mounted(drive, error)) return false;
    current_drive = drive - 1;
    return true;
}

bool set_drive_directory(int drive, const std::string& dos_dir, std::string* error) {
    if (!check_mounted(drive, error)) return false;
    std::string path = std::string(1, drive_letter(drive)) + ":" +
                       (dos_dir.empty() || dos_dir[0] != '\\' ? "\\" : "") + dos_dir;
    if (change_directory(path.c_str()) == DOS_OK) return true;
    *error = "no directory " + path;
    return false;
}

void drives_forget_media() {
    // Reread at the next service; a medium that a stream still holds stays (FatMedium::forget).
    for (Drive& d : drives)
        if (d.medium) d.medium->forget();
}

std::string drive_host_path(int drive) {
    if (drive < 1 || drive > DRIVE_COUNT || !drives[drive - 1].medium) return "";
    return drives[drive - 1].medium->host_path();
}

bool drive_host_name(const char* path, std::string* name) {
    Mapped m;
    if (map_path(path, &m) != DOS_OK) return false;
    std::string name83;
    if (!file_name_of(*m.page, m.name, &name83)) return false;
    return drives[m.drive].medium->host_name(m.where, name83, name);
}

bool drive_long_name(const char* path, std::string* name) {
    Mapped m;
    std::string name83;
    if (map_path(path, &m) != DOS_OK || !file_name_of(*m.page, m.name, &name83)) return false;
    Medium& medium = *drives[m.drive].medium;
    const char* fault = nullptr;
    if (!medium.keeps_long_names() || !medium.long_name(m.where, name83, name, &fault))
        return false;
    // Long-name entries that spell the 8.3 name itself show nothing else.
    return *name != name83;
}

void forget_medium_of(const char* path) {
    Mapped m;
    if (map_path(path, &m) == DOS_OK) drives[m.drive].medium->forget();
}

void unmount_all_drives() {
    for (Drive& d : drives)
        d = Drive{};
    current_drive = 2;
    searches.clear();
    restored.clear();
}
