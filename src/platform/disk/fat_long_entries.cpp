// The long names of a FAT12 or FAT16 image's entries: what their slots give them, and the entry
// that a file or directory of a long name is found under or made with (an 8.3 name with case
// bits, or long-name slots beside a free alias).
#include <algorithm>

#include "fat_volume.h"
#include "platform/disk/dos_alias.h"
#include "platform/disk/fat_long_name.h"
#include "platform/names/dos_name.h"
#include "platform/names/unicode.h"

using namespace fat_internal;

namespace {

// The long name that valid long-name slots right before the entry at INDEX give it, and how many
// slots it takes.
bool long_name_at(const std::vector<Slot>& slots, size_t index, std::u16string* name,
                  size_t* used) {
    constexpr size_t MOST = long_slots_for(MAX_LONG_NAME_UNITS);
    const uint8_t* before[MOST];
    size_t count = 0;
    for (size_t i = index; i-- > 0 && count < MOST;)
        before[count++] = slots[i].raw;
    return read_long_slots(before, count, long_name_sum(slots[index].raw), name, used);
}

} // namespace

bool fat_long_name(FatVolume& v, FatDirectory directory, const std::string& name,
                   std::u16string* long_name) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return false;
    const Slot* s = find_entry(*v.code_page, d->slots, name);
    if (!s) return false;
    size_t used;
    if (long_name_at(d->slots, static_cast<size_t>(s - d->slots.data()), long_name, &used))
        return true;
    uint8_t bits = s->raw[entry_field::CASE_BITS] & (CASE_LOWER_BASE | CASE_LOWER_EXT);
    if (bits == 0) return false;
    char key[11];
    key_of_entry(*v.code_page, s->raw, key);
    std::string shown = name_with_case(*v.code_page, name_of_key(key), bits);
    return utf8_to_utf16(v.code_page->to_utf8(shown), long_name);
}

namespace {

// A live entry of a directory by its names: its 8.3 name, and whether valid slots give it a long
// name, in UTF-8 where it has one (empty when it holds an unpaired surrogate).
struct NamedEntry {
    std::string name83;
    bool label = false;
    bool directory = false;
    bool has_long_name = false;
    std::string long_name;
};

std::vector<NamedEntry> named_entries(const CodePage& page, const FatCachedDirectory& d) {
    std::vector<NamedEntry> out;
    for (size_t i = 0; i < d.slots.size(); ++i) {
        const Slot& s = d.slots[i];
        if (is_end_slot(s)) break;
        if (is_no_file(s)) continue;
        char key[11];
        key_of_entry(page, s.raw, key);
        NamedEntry e;
        e.name83 = name_of_key(key);
        e.label = (attributes_of(s) & DOS_VOLUME_LABEL) != 0;
        e.directory = (attributes_of(s) & DOS_DIRECTORY) != 0;
        std::u16string units;
        size_t used;
        e.has_long_name = long_name_at(d.slots, i, &units, &used);
        if (e.has_long_name && !utf16_to_utf8(units, &e.long_name)) e.long_name.clear();
        out.push_back(e);
    }
    return out;
}

// The lowest free alias of HOST_NAME among the 8.3 names of ENTRIES; false when none is free.
bool free_alias(const CodePage& page, const std::vector<NamedEntry>& entries,
                const std::string& host_name, std::string* name83) {
    std::vector<std::string> taken;
    for (const NamedEntry& e : entries)
        taken.push_back(e.name83);
    std::vector<DosAlias> alias = make_dos_aliases(page, taken, {host_name});
    if (alias.empty()) return false;
    *name83 = alias[0].alias;
    return true;
}

} // namespace

namespace {

// How the target of LONG_NAME stands among ENTRIES: the file of that name, compared without case
// (by its long name where valid slots give it one, else by its 8.3 name), *found true; else the
// new entry it needs: an 8.3 name in upper case but for a part in lower case alone keeps that case
// in the entry's case bits, any other name has long-name slots beside its 8.3 name, which is the
// name upper-cased where that is a free 8.3 name, else the lowest free alias. *name83 gets the
// 8.3 name; false when no name is free.
bool long_target(const CodePage& page, const std::vector<NamedEntry>& entries,
                 const std::string& long_name, std::string* name83, NewEntry* extra, bool* found) {
    *found = false;
    for (const NamedEntry& e : entries) {
        if (e.label ||
            !same_long_name(e.has_long_name ? e.long_name : page.to_utf8(e.name83), long_name))
            continue;
        *name83 = e.name83;
        *found = true;
        return true;
    }
    auto is_taken = [&](const std::string& n) {
        return std::any_of(entries.begin(), entries.end(),
                           [&](const NamedEntry& e) { return e.name83 == n; });
    };
    if (case_bits_for(page, long_name, name83, &extra->case_bits) && !is_taken(*name83))
        return true;
    extra->case_bits = 0;
    if (!utf8_to_utf16(long_name, &extra->long_name)) return false;
    *name83 = visible_dos_name(page, long_name);
    return (!name83->empty() && !is_taken(*name83)) || free_alias(page, entries, long_name, name83);
}

} // namespace

StreamOpening fat_open_long(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                            const std::string& long_name, std::string* name83) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const FatCachedDirectory* d = read_directory(*volume, directory);
    if (!d) return none;
    NewEntry extra;
    bool found;
    const CodePage& page = *volume->code_page;
    if (!long_target(page, named_entries(page, *d), long_name, name83, &extra, &found)) return none;
    return open_entry(volume, directory, *name83, OPEN_CREATE, found ? NewEntry{} : extra);
}

size_t fat_long_target_entries(FatVolume& v, FatDirectory directory, const std::string& name83,
                               const std::string& long_name, bool usable) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return 1;
    const std::vector<NamedEntry> entries = named_entries(*v.code_page, *d);
    if (!usable) {
        // The file of that 8.3 name is the target, unless a long name makes it another file.
        for (const NamedEntry& e : entries)
            if (e.name83 == name83) return e.has_long_name ? 1 : 0;
        return 1;
    }
    std::string written83;
    NewEntry extra;
    bool found;
    if (!long_target(*v.code_page, entries, long_name, &written83, &extra, &found)) return 1;
    return found ? 0 : 1 + long_slots_for(extra.long_name.size());
}

StreamOpening fat_open_unnamed(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                               const std::string& host_name, std::string* name83) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const FatCachedDirectory* d = read_directory(*volume, directory);
    if (!d) return none;
    std::vector<NamedEntry> entries = named_entries(*volume->code_page, *d);
    // The 8.3 name stands for another file where a long name is on it.
    for (const NamedEntry& e : entries)
        if (e.name83 == *name83 && e.has_long_name &&
            !free_alias(*volume->code_page, entries, host_name, name83))
            return none;
    return open_entry(volume, directory, *name83, OPEN_CREATE, NewEntry{});
}

int fat_make_long_directory(FatVolume& v, FatDirectory directory, const std::string& long_name,
                            int64_t seconds, std::string* name83) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return DOS_PATH_NOT_FOUND;
    NewEntry extra;
    bool found;
    const CodePage& page = *v.code_page;
    if (!long_target(page, named_entries(page, *d), long_name, name83, &extra, &found))
        return DOS_CANNOT_MAKE;
    if (found)
        return fat_make_directory(v, directory, *name83, seconds); // DOS_OK where a directory
    return make_directory(v, directory, *name83, seconds, extra);
}
