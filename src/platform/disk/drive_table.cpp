// The drive table: drives A: to E: and the medium each holds, per-drive current directories in
// memory, the mapper from old paths to a medium's directories, and the searches. Every service
// maps its old path with map_path and hands the rest to the drive's medium, never asking which
// kind of medium it is; only mount_drive picks one, by what the host path is. The openings of
// files are drive_openings.cpp's; copies under long names, and the restores onto host folders,
// are long_name_targets.cpp's.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/disk/medium.h"
#include "platform/disk/medium_kinds.h"
#include "platform/drives.h"
#include "platform/names/dos_name.h"

#include "drive_table.h"

using namespace drive_table;

Drive drive_table::drives[DRIVE_COUNT];
std::map<std::string, std::map<std::string, Restored>> drive_table::restored;

namespace {

unsigned media_put_in = 0;
unsigned long paths_mapped = 0; // map_path's calls that reached a drive

MediumOptions options_of[DRIVE_COUNT]; // each drive's, kept across the media put in
int current_drive = 2;                 // 0 = A: the old machine starts on C:
SeriesEmptyBytes series_source = nullptr;

// Longest current directory the old machine keeps (its buffer is 64 bytes with the NUL).
constexpr size_t MAX_DIRECTORY_TEXT = 63;

// --- The mapper -----------------------------------------------------------------------------

// The directory pieces of a path, as mapped: for the drive, the medium put in it and its page,
// the text before the last backslash (that backslash included), from the drive's current
// directory BASE.
struct MappedDirectory {
    int drive = -1;
    unsigned serial = 0;
    const CodePage* page = nullptr;
    std::vector<std::string> base; // empty from the root
    std::string text;
    std::vector<std::string> dir;
};
constexpr unsigned MAPPED_DIRECTORIES = 4;
MappedDirectory mapped_directories[MAPPED_DIRECTORIES];
unsigned next_mapped = 0;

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

// The pieces of directory TEXT (ending in a backslash, or empty) of a path on DRIVE, from the root
// or from the drive's current directory, into *DIR: a copy maps the directories of its source and
// its target again for every file, so they are those of one of the last few mapped. False when a
// piece is no 8.3 name.
bool directory_pieces(int drive, const CodePage& page, bool from_root, const std::string& text,
                      std::vector<std::string>* dir) {
    const Drive& d = drives[drive];
    const std::vector<std::string> base = from_root ? std::vector<std::string>{} : d.current;
    for (const MappedDirectory& k : mapped_directories)
        if (k.drive == drive && k.serial == d.serial && k.page == &page && k.text == text &&
            k.base == base) {
            *dir = k.dir;
            return true;
        }
    *dir = base;
    for (size_t at = 0, slash; at < text.size(); at = slash + 1) {
        slash = page.find(text, '\\', at);
        if (!enter_piece(page, dir, text.substr(at, slash - at))) return false;
    }
    mapped_directories[next_mapped++ % MAPPED_DIRECTORIES] =
        MappedDirectory{drive, d.serial, &page, base, text, *dir};
    return true;
}

} // namespace

namespace {

// The drive (0 for A:) that PATH names, the current one without a letter; -1 for no drive.
int drive_of_path(const char* path) {
    if (path[0] == '\0' || path[1] != ':') return current_drive;
    int letter = drive_of_letter(path[0]);
    return letter < 1 || letter > DRIVE_COUNT ? -1 : letter - 1;
}

} // namespace

int drive_table::map_path(const char* path, Mapped* m, const FoundFile* found) {
    if (!path) return DOS_PATH_NOT_FOUND;
    int drive = drive_of_path(path);
    if (drive < 0) return DOS_INVALID_DRIVE;
    if (path[0] != '\0' && path[1] == ':') path += 2;
    const Drive& d = drives[drive];
    ++paths_mapped;
    if (!d.medium) return DOS_INVALID_DRIVE;
    for (const char* p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || c == '/') return DOS_PATH_NOT_FOUND;
    }
    const CodePage& page = d.medium->code_page();
    m->drive = drive;
    m->page = &page;
    const bool from_root = path[0] == '\\';
    if (from_root) ++path;
    std::string rest = path;
    size_t start = 0;
    for (size_t slash; (slash = page.find(rest, '\\', start)) != std::string::npos;)
        start = slash + 1;
    if (!directory_pieces(drive, page, from_root, rest.substr(0, start), &m->dir))
        return DOS_PATH_NOT_FOUND;
    m->name = page.upper_ascii(rest.substr(start));
    return found ? d.medium->walk_to_found(m->dir, *found, &m->where)
                 : d.medium->walk(m->dir, &m->where);
}

namespace {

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

// The match moves into the record: a search hands out each match once, and a folder's thousands
// of host names are not held twice.
void fill_record(FindRecord* record, Match& match) {
    std::snprintf(record->name, sizeof record->name, "%s", match.name.c_str());
    record->size = match.size;
    record->found = std::move(match.found);
}

// The source that drive_open_found opened last (see source_just_opened).
struct OpenedSource {
    std::string path;
    Mapped m;
    FileId id;
    unsigned serial = 0;
    unsigned long mapped = 0; // paths_mapped right after its open
    bool by_search = false;   // found holds what the search found
    FoundFile found;
};
OpenedSource opened_source;

} // namespace

void drive_table::note_source_opened(const char* path, const Mapped& m, const FileId& id,
                                     const FoundFile* found) {
    opened_source = OpenedSource{
        path, m, id, drives[m.drive].serial, paths_mapped, !!found, found ? *found : FoundFile{}};
}

const Mapped* drive_table::source_just_opened(const char* path, const FileId& id,
                                              const FoundFile** found) {
    const OpenedSource& o = opened_source;
    if (found) *found = nullptr;
    if (o.path.empty() || o.mapped != paths_mapped || o.path != path || !(o.id == id) ||
        !drives[o.m.drive].medium || drives[o.m.drive].serial != o.serial)
        return nullptr;
    if (found && o.by_search) *found = &o.found;
    return &o.m;
}

Drive* drive_table::drive_of(int drive) {
    int index = drive == 0 ? current_drive : drive - 1;
    if (index < 0 || index >= DRIVE_COUNT || !drives[index].medium) return nullptr;
    return &drives[index];
}

// --- Disk services --------------------------------------------------------------------------

int get_current_drive() {
    return current_drive;
}

const CodePage& drive_code_page(int drive) {
    const Drive* d = drive_of(drive);
    return d ? d->medium->code_page() : CodePage::run();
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

size_t find_matches_left(const FindRecord* record) {
    uintptr_t id = reinterpret_cast<uintptr_t>(record->search);
    auto it = std::find_if(searches.begin(), searches.end(),
                           [id](const Search& s) { return s.id == id; });
    return id == 0 || it == searches.end() ? 0 : it->matches.size() - it->next;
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
    const int drive = path ? drive_of_path(path) : -1;
    if (drive < 0 || !drives[drive].medium || !drives[drive].medium->counts_directory_entries())
        return 0;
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
    self->may_pass_over = itself.may_pass_over;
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
    std::unique_ptr<Medium> medium = kind->open(path, options_of[drive - 1], error);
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
    // A drive whose medium keeps no long names needs no walk of the path to say so.
    const bool lettered = path && path[0] != '\0' && path[1] == ':';
    const Drive* d = drive_of(lettered ? drive_of_letter(path[0]) : 0);
    if (!d || !d->medium->keeps_long_names()) return false;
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

void set_drive_medium_options(int drive, const MediumOptions& options) {
    if (drive >= 1 && drive <= DRIVE_COUNT) options_of[drive - 1] = options;
}

MediumOptions drive_medium_options(int drive) {
    return drive >= 1 && drive <= DRIVE_COUNT ? options_of[drive - 1] : MediumOptions{};
}

void unmount_all_drives() {
    for (Drive& d : drives)
        d = Drive{};
    for (MediumOptions& o : options_of)
        o = MediumOptions{};
    current_drive = 2;
    searches.clear();
    restored.clear();
}
