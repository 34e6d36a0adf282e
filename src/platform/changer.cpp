// The disk changer: series of media per drive, the pattern that names and creates new ones, the
// Ctrl+F4 swap at every key wait and the text of its hint, which the key reader shows. A new medium
// is mounted as a fresh disk (root directory current, nothing remembered of the one before), so the
// system, which only measures the new disk, sees exactly what a diskette swap showed it.
#include "platform/changer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/console.h"
#include "platform/device_drive.h"
#include "platform/disk.h"
#include "platform/disk/device_medium.h"
#include "platform/disk/made_media.h"
#include "platform/disk/medium_kinds.h"
#include "platform/disk/number_pattern.h"
#include "platform/disk/volume_label.h"
#include "platform/drives.h"
#include "platform/input/key_wait.h"
#include "platform/keyboard.h"

namespace {

// The last number a pattern gives: a series that long is surely a runaway key.
constexpr int LAST_NUMBER = 99999;
// The hint stands after the new-disk prompt on its line, so it is kept short.
constexpr size_t HINT_LIMIT = 50;

struct Series {
    bool used = false;
    std::vector<std::string> list; // the list form: the media in order
    bool patterned = false;
    NumberPattern pattern;                    // the pattern's path around its conversion
    const MediumKind* pattern_kind = nullptr; // what a pattern makes
    int64_t media_size = 0;                   // bytes of a medium the pattern creates
    int64_t capacity = 0;                     // --capacity for every folder medium; 0 = not given
    int first = 1;                            // the number of a pattern's first medium
    int position = -1; // the medium in the drive: list index, or pattern number - first
    std::string label; // --label: the text of the label of every image the pattern makes
    bool made = false; // the medium in the drive was made by this run
};

Series series[DRIVE_COUNT];
std::string failure; // why the last Ctrl+F4 changed no disk; on the hint line until the next key

// A pattern: one conversion %d or %0Nd, and %% for a percent sign; no other directive, so the
// only text the number can put into a path is its own digits.
bool parse_pattern(const std::string& text, Series* s, std::string* error) {
    if (!parse_number_pattern(text, "pattern", &s->pattern, error)) return false;
    if (!s->pattern.numbered) {
        *error = "a pattern needs a number conversion, %d or %0Nd";
        return false;
    }
    if (text.find(',') != std::string::npos) {
        *error = "a pattern stands alone, not in a list";
        return false;
    }
    s->patterned = true;
    s->pattern_kind = medium_kind_named(text);
    return true;
}

std::string medium_path(const Series& s, int position) {
    if (!s.patterned) return s.list[static_cast<size_t>(position)];
    return number_pattern_text(s.pattern, s.first + position);
}

bool has_next(const Series& s) {
    return s.patterned ? s.first + s.position < LAST_NUMBER
                       : static_cast<size_t>(s.position + 1) < s.list.size();
}

// The last component of a path, as the hint shows a medium.
std::string base_name(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// What an existing path is as a medium; false with the reason, naming it SHOWN, when it is
// of no kind.
bool kind_of(int drive, const std::string& path, const std::string& shown, const MediumKind** kind,
             std::string* error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *error = "'" + shown + "': " + std::strerror(errno);
        return false;
    }
    if ((*kind = medium_kind_held(path, st, drive_medium_options(drive)))) return true;
    *error = "'" + shown + "' is neither a folder nor a disk image";
    return false;
}

// The medium at POSITION, made from the pattern when it does not exist yet. A path that exists is
// used only when it is a medium of the kind the series holds; it is never changed. Reasons name
// it SHOWN; *made tells whether it was made here.
bool prepare(int drive, int position, const std::string& shown, const MediumKind** kind, bool* made,
             std::string* error) {
    const Series& s = series[drive - 1];
    *made = false;
    const std::string path = medium_path(s, position);
    if (!s.patterned) return kind_of(drive, path, shown, kind, error);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
        *kind = s.pattern_kind;
        if (!s.pattern_kind->make(path, shown, static_cast<uint64_t>(s.media_size),
                                  volume_label_of(s.label, s.first + position),
                                  drive_medium_options(drive), made, error))
            return false;
        if (*made) return true;
    }
    if (kind_of(drive, path, shown, kind, error) && *kind == s.pattern_kind) return true;
    if (::stat(path.c_str(), &st) == 0) *error = "'" + shown + "' is not a " + s.pattern_kind->name;
    return false;
}

// A medium of a pattern that was there before: the user sees that it is written into as it is,
// with the files and the label it has. A list names the user's own media and says nothing.
void say_used_as_it_is(int drive, const std::string& path) {
    flush_stdout(); // so that on one terminal the line stands where it happened
    std::string line = std::string("rudivezu: ") + drive_letter(drive) + ": '" + path +
                       "' exists already and is used as it is, not made anew";
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Mounts the medium at POSITION in DRIVE as a fresh disk. At start reasons name the medium as
// the user wrote it; later, on the hint line, by its last component.
bool put_medium_in(int drive, int position, bool at_start, std::string* error) {
    Series& s = series[drive - 1];
    const std::string path = medium_path(s, position);
    const MediumKind* kind;
    const std::string shown = at_start ? path : base_name(path);
    bool made = false;
    if (!prepare(drive, position, shown, &kind, &made, error)) return false;
    if (made) made_medium_add(path);
    // A device's medium is looked at first, and a blank one formatted.
    if (is_device_path(path) ? !device_drive_mount(drive, path, error)
                             : !mount_drive(drive, path, error)) {
        // Its reasons (an image used by another process, say) name the host path.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            const std::string named = "'" + std::string(real) + "'";
            if (error->compare(0, named.size(), named) == 0)
                error->replace(0, named.size(), "'" + shown + "'");
            std::free(real);
        }
        return false;
    }
    const int64_t capacity = s.capacity > 0 ? s.capacity : s.patterned ? s.media_size : 0;
    if (kind->sized_by_capacity && capacity > 0 && !set_drive_capacity(drive, capacity, error))
        return false;
    s.position = position;
    s.made = made;
    if (!made && s.patterned) say_used_as_it_is(drive, path);
    return true;
}

// What the medium at PATH has free when empty (CAPACITY: the size given to a folder); 0 when
// unknown (a folder of the host's own size, no medium there).
uint64_t empty_bytes(int drive, const std::string& path, int64_t capacity) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return 0;
    const MediumKind* kind = medium_kind_taking(st);
    return kind ? kind->empty_bytes(path, capacity, drive_medium_options(drive)) : 0;
}

bool any_series() {
    for (const Series& s : series)
        if (s.used) return true;
    return false;
}

// What the drive table asks of a drive's empty disks when the drive holds a series.
bool series_empty_bytes(int drive, uint64_t* bytes) {
    if (!changer_has_series(drive)) return false;
    *bytes = changer_empty_disk_bytes(drive);
    return true;
}

// What Ctrl+F4 says of the drives that are devices, whose disks are changed by hand; "" for none.
std::string changed_by_hand() {
    std::string letters;
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive)
        if (device_drive(drive))
            letters += std::string(letters.empty() ? "" : ", ") + drive_letter(drive) + ":";
    return letters.empty() ? "" : letters + " no next disk (by hand)";
}

} // namespace

bool changer_set_series(int drive, const std::string& media, std::string* error) {
    if (!check_drive(drive, error)) return false;
    drives_set_series_empty_bytes(series_empty_bytes);
    Series s;
    s.used = true;
    if (media.find('%') != std::string::npos) {
        if (!parse_pattern(media, &s, error)) return false;
    } else {
        size_t start = 0;
        for (;;) {
            const size_t comma = media.find(',', start);
            const std::string path = media.substr(start, comma - start);
            if (path.empty()) {
                *error = "an empty medium in the list";
                return false;
            }
            s.list.push_back(path);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    series[drive - 1] = s;
    return true;
}

bool changer_set_media_size(int drive, int64_t bytes, std::string* error) {
    if (!check_drive(drive, error)) return false;
    Series& s = series[drive - 1];
    if (!s.patterned) {
        *error = drive_said(drive, "has no series pattern");
        return false;
    }
    if (!check_medium_size(bytes, error)) return false;
    // Known now rather than at the first new disk, when the user is in the middle of a copy.
    if (!s.pattern_kind->size_possible(medium_path(s, 0), static_cast<uint64_t>(bytes),
                                       drive_medium_options(drive), error))
        return false;
    s.media_size = bytes;
    return true;
}

bool changer_set_first_number(int drive, int first, std::string* error) {
    if (!check_drive(drive, error)) return false;
    Series& s = series[drive - 1];
    if (!s.patterned) {
        *error = drive_said(drive, "has no series pattern");
        return false;
    }
    if (first < 0 || first > LAST_NUMBER) {
        *error = "the first number must be from 0 to " + std::to_string(LAST_NUMBER);
        return false;
    }
    s.first = first;
    return true;
}

bool changer_set_capacity(int drive, int64_t bytes, std::string* error) {
    if (!check_drive(drive, error)) return false;
    if (!check_medium_size(bytes, error)) return false;
    series[drive - 1].capacity = bytes;
    return true;
}

bool changer_set_label(int drive, const std::string& text, std::string* error) {
    if (!check_drive(drive, error)) return false;
    Series& s = series[drive - 1];
    // Only a pattern makes media; the widest number it can reach is its last.
    if (!volume_label_check(text, s.patterned ? LAST_NUMBER : 1, error)) return false;
    s.label = text;
    return true;
}

bool changer_has_series(int drive) {
    return drive >= 1 && drive <= DRIVE_COUNT && series[drive - 1].used;
}

bool changer_load_first(std::string* error) {
    // Every key forgets the media, series or not, so the hook goes in at every start.
    static const KeyWaitHook KEY_HOOK = {changer_after_key, changer_hint};
    keyboard_set_wait_hook(&KEY_HOOK);
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive) {
        Series& s = series[drive - 1];
        if (!s.used) continue;
        std::string why;
        if (s.patterned && s.media_size == 0)
            why = std::string("a pattern needs --media-size ") + drive_letter(drive) + ":=SIZE";
        else if (s.patterned && s.capacity > 0)
            why = "--capacity and --media-size both size the media; give one";
        const MediumKind* kind;
        for (const std::string& path : s.list)
            if (why.empty() && !kind_of(drive, path, path, &kind, &why)) break;
        if (why.empty()) put_medium_in(drive, 0, true, &why);
        if (!why.empty()) {
            *error = drive_said(drive, why);
            return false;
        }
    }
    return true;
}

bool changer_next_media(std::string* why) {
    bool changed = false;
    std::string kept;
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive) {
        const Series& s = series[drive - 1];
        if (!s.used) continue;
        std::string error;
        if (!has_next(s))
            error = "no disk after " + base_name(medium_path(s, s.position));
        else if (put_medium_in(drive, s.position + 1, false, &error))
            changed = true;
        if (!error.empty()) {
            if (!kept.empty()) kept += "; ";
            kept += std::string(1, drive_letter(drive)) + ": " + error;
        }
    }
    *why = kept;
    return changed;
}

bool changer_next_medium(int drive, std::string* name, std::string* why) {
    if (!changer_has_series(drive)) {
        *why = "it holds no series";
        return false;
    }
    const Series& s = series[drive - 1];
    if (!has_next(s)) {
        *why = "no disk after " + base_name(medium_path(s, s.position));
        return false;
    }
    if (!put_medium_in(drive, s.position + 1, false, why)) return false;
    *name = base_name(medium_path(s, s.position));
    return true;
}

bool changer_medium_is_new(int drive, std::string* name) {
    if (!changer_has_series(drive)) return false;
    const Series& s = series[drive - 1];
    if (s.position < 0 || !s.made) return false;
    *name = base_name(medium_path(s, s.position));
    return true;
}

namespace {

// The part of a pattern that every medium shares as a folder: its head up to the last '/', the
// size of that text in every medium's path, and the folder it names ("." when none).
struct PatternFolder {
    size_t fixed;
    std::string folder;
};

PatternFolder folder_of(const NumberPattern& pattern) {
    const size_t slash = pattern.head.rfind('/');
    if (slash == std::string::npos) return {0, "."};
    return {slash + 1, slash == 0 ? "/" : pattern.head.substr(0, slash)};
}

// The numbers, from the series' first on, whose medium's path from the pattern's folder on
// REL begins with: after the head's own part, each run of digits that REL has there.
std::vector<int> numbers_in(const Series& s, const std::string& rel) {
    const std::string own = s.pattern.head.substr(folder_of(s.pattern).fixed);
    std::vector<int> numbers;
    if (rel.compare(0, own.size(), own) != 0) return numbers;
    long number = 0;
    for (size_t i = own.size(); i < rel.size() && rel[i] >= '0' && rel[i] <= '9'; ++i) {
        number = number * 10 + (rel[i] - '0');
        if (number > LAST_NUMBER) break;
        if (number >= s.first) numbers.push_back(static_cast<int>(number));
    }
    return numbers;
}

} // namespace

std::vector<std::string> changer_existing_media(int drive) {
    if (!changer_has_series(drive)) return {};
    const Series& s = series[drive - 1];
    if (!s.patterned) return s.list;
    // Only a pattern's folder is read: the entries there that begin a medium's path.
    const PatternFolder p = folder_of(s.pattern);
    std::vector<std::string> media;
    DIR* dir = ::opendir(p.folder.c_str());
    if (!dir) return media;
    while (const dirent* e = ::readdir(dir))
        for (int number : numbers_in(s, e->d_name)) {
            const std::string path = number_pattern_text(s.pattern, number);
            const std::string rel = path.substr(p.fixed);
            struct stat st;
            if (rel.compare(0, rel.find('/'), e->d_name) == 0 && ::lstat(path.c_str(), &st) == 0)
                media.push_back(path);
        }
    ::closedir(dir);
    std::sort(media.begin(), media.end());
    return media;
}

bool changer_pattern_medium_of(int drive, const std::string& path, std::string* medium) {
    if (!changer_has_series(drive) || !series[drive - 1].patterned) return false;
    const Series& s = series[drive - 1];
    const PatternFolder p = folder_of(s.pattern);
    char* real = ::realpath(p.folder.c_str(), nullptr);
    if (!real) return false; // no medium can be made there
    std::string prefix = real;
    std::free(real);
    if (prefix != "/") prefix += '/';
    if (path.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rel = path.substr(prefix.size());
    for (int number : numbers_in(s, rel)) {
        const std::string own = number_pattern_text(s.pattern, number).substr(p.fixed);
        if (rel == own || rel.compare(0, own.size() + 1, own + "/") == 0) {
            *medium = prefix + own;
            return true;
        }
    }
    return false;
}

bool changer_medium_name(int drive, std::string* name) {
    if (!changer_has_series(drive)) return false;
    const Series& s = series[drive - 1];
    if (s.position < 0) return false;
    *name = base_name(medium_path(s, s.position));
    return true;
}

uint64_t changer_empty_disk_bytes(int drive) {
    if (!changer_has_series(drive)) return 0;
    const Series& s = series[drive - 1];
    if (s.position < 0) return 0;
    if (s.patterned) {
        const uint64_t fresh = s.pattern_kind->fresh_bytes(static_cast<uint64_t>(s.media_size),
                                                           drive_medium_options(drive));
        return std::max(fresh, empty_bytes(drive, medium_path(s, s.position), s.media_size));
    }
    uint64_t most = 0;
    for (size_t i = static_cast<size_t>(s.position); i < s.list.size(); ++i) {
        const uint64_t bytes = empty_bytes(drive, s.list[i], s.capacity);
        if (bytes == 0) return 0;
        most = std::max(most, bytes);
    }
    return most;
}

std::string changer_hint() {
    if (!any_series() && failure.empty()) return "";
    std::string text = failure.empty() ? "Ctrl+F4 next disk:" : "Ctrl+F4: " + failure;
    if (failure.empty()) {
        const char* separator = " ";
        for (int drive = 1; drive <= DRIVE_COUNT; ++drive) {
            const Series& s = series[drive - 1];
            if (!s.used) continue;
            text += separator + std::string(1, drive_letter(drive)) + ": " +
                    (has_next(s) ? base_name(medium_path(s, s.position + 1)) : "none");
            separator = ", ";
        }
    }
    // Names may hold any byte; none may reach the terminal as a control.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) >= 127) c = '?';
    if (text.size() > HINT_LIMIT) text = text.substr(0, HINT_LIMIT - 3) + "...";
    return text;
}

bool changer_after_key(uint16_t word) {
    drives_forget_media(); // the user may have changed any medium from outside while we waited
    if (word != CHANGER_KEY_WORD || !any_series()) {
        // A device drive has no next disk to put in: the key says so rather than go on.
        failure = word == CHANGER_KEY_WORD ? changed_by_hand() : "";
        return failure.empty();
    }
    std::string why;
    const bool changed = changer_next_media(&why);
    failure = changed ? "" : why;
    return changed;
}

void changer_reset() {
    for (Series& s : series)
        s = Series{};
    failure.clear();
}

bool wait_key_for_new_disk(int drive) {
    const int number = drive == 0 ? get_current_drive() + 1 : drive;
    device_drive_release(number);
    {
        struct Waiting {
            explicit Waiting(int d) { keyboard_disk_wait(d); }
            ~Waiting() { keyboard_disk_wait(0); } // also when the wait ends the run (tests)
        } waiting(number);
        wait_key();
    }
    return device_drive_take(number);
}
