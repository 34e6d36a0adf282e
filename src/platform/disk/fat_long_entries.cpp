// The long names of a FAT12 or FAT16 image's entries: what their slots give them, and the entry
// that a file or directory of a long name is found under or made with (an 8.3 name with case
// bits, or long-name slots beside a free alias).
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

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
    std::string shown = name_with_case(*v.code_page, name_of_entry(*v.code_page, s->raw), bits);
    return utf8_to_utf16(v.code_page->to_utf8(shown), long_name);
}

// The names of a directory's live entries (no long-name slots, no "." or "..", up to its end
// mark), made once and looked up by name: a copy of many files into one directory asks them of
// every file, and a folder of thousands would otherwise be read again for each.
struct FatNames {
    // A live entry by its names: its 8.3 name, and whether valid slots give it a long name, in
    // UTF-8 where it has one (empty when it holds an unpaired surrogate).
    struct Entry {
        std::string name83;
        bool label = false;
        bool has_long_name = false;
        std::string long_name;
        size_t slot = 0; // its index among the directory's slots
    };
    std::vector<Entry> entries;
    // The first entry in the directory's order, but labels, by what it is compared by: the
    // long_name_key of its long name, or of its 8.3 name where it has none.
    std::unordered_map<std::string, size_t> by_key;
    // The first entry of each 8.3 name, by the name upper-cased through the page.
    std::unordered_map<std::string, size_t> by_name83;
    size_t end = 0; // the index of the end mark (or the count of slots): no entry lies past it
    // The lowest alias numbers not known to be taken; valid while names are only added.
    mutable DosAliasNumbers numbers;
};

namespace {

using NamedEntry = FatNames::Entry;

bool is_long_raw(const uint8_t* raw) {
    return (raw[entry_field::ATTRIBUTES] & ATTRIBUTE_BITS) == LONG_SLOT_ATTRIBUTES;
}

void add_entry(const CodePage& page, const FatCachedDirectory& d, size_t index, FatNames* names) {
    const Slot& s = d.slots[index];
    char key[11];
    key_of_entry(page, s.raw, key);
    NamedEntry e;
    e.name83 = name_of_entry(page, s.raw);
    e.label = (attributes_of(s) & DOS_VOLUME_LABEL) != 0;
    std::u16string units;
    size_t used;
    e.has_long_name = long_name_at(d.slots, index, &units, &used);
    if (e.has_long_name && !utf16_to_utf8(units, &e.long_name)) e.long_name.clear();
    e.slot = index;
    const size_t at = names->entries.size();
    names->entries.push_back(std::move(e));
    const NamedEntry& added = names->entries.back();
    auto first = [&](std::unordered_map<std::string, size_t>* map, const std::string& name) {
        auto [it, made] = map->emplace(name, at);
        if (!made && names->entries[it->second].slot > added.slot) it->second = at;
    };
    if (!added.label)
        first(&names->by_key,
              long_name_key(added.has_long_name ? added.long_name : page.to_utf8(added.name83)));
    first(&names->by_name83, name_of_key(key));
}

const FatNames& names_of(const CodePage& page, const FatCachedDirectory& d) {
    if (d.names) return *d.names;
    auto names = std::make_shared<FatNames>();
    size_t i = 0;
    for (; i < d.slots.size() && !is_end_slot(d.slots[i]); ++i)
        if (!is_no_file(d.slots[i])) add_entry(page, d, i, names.get());
    names->end = i;
    d.names = names;
    return *names;
}

// The lowest free alias of HOST_NAME among the 8.3 names of NAMES; false when none is free.
bool free_alias(const CodePage& page, const FatNames& names, const std::string& host_name,
                std::string* name83) {
    auto taken = [&](const std::string& n) { return names.by_name83.count(n) != 0; };
    return next_dos_alias(page, host_name, taken, &names.numbers, name83);
}

} // namespace

namespace fat_internal {

// A new name's slots and entry going into free ones, as a new file or directory takes them, keep
// the names in step: the end mark moves on over free slots, and an entry joins them, its
// long-name slots in already. Any other change of a name (an entry or a long-name slot deleted or
// changed, an end mark put before entries or moved over what is not free) makes them again when
// next asked for.
void names_after_change(const CodePage& page, FatCachedDirectory& d, size_t index,
                        const uint8_t* before) {
    FatNames& names = *d.names;
    const Slot& now = d.slots[index];
    const bool long_slot = is_long_raw(before) || is_long_name(now);
    // A size, a time or a first cluster names nothing.
    if (std::memcmp(before, now.raw, long_slot ? ENTRY : entry_field::ATTRIBUTES + 1) == 0) return;
    if (index > names.end) return; // past the end mark: no entry
    const bool next_end = index + 1 >= d.slots.size() || is_end_slot(d.slots[index + 1]);
    const bool next_unused = index + 1 >= d.slots.size() || is_unused(d.slots[index + 1]);
    if (is_end_slot(now)) {
        if (index < names.end) d.names.reset(); // an end mark before entries
        return;
    }
    if (!(before[entry_field::NAME] == MARK_END || before[entry_field::NAME] == MARK_FREE) ||
        (index == names.end && !next_end) || (is_long_name(now) && !next_unused)) {
        d.names.reset();
        return;
    }
    if (index == names.end) names.end = index + 1;
    if (!is_no_file(now)) add_entry(page, d, index, &names);
}

} // namespace fat_internal

namespace {

// How the target of LONG_NAME stands among ENTRIES: the file of that name, compared without case
// (by its long name where valid slots give it one, else by its 8.3 name), *found true; else the
// new entry it needs: an 8.3 name in upper case but for a part in lower case alone keeps that case
// in the entry's case bits, any other name has long-name slots beside its 8.3 name, which is the
// name upper-cased where that is a free 8.3 name, else the lowest free alias. *name83 gets the
// 8.3 name; false when no name is free.
bool long_target(const CodePage& page, const FatNames& names, const std::string& long_name,
                 std::string* name83, NewEntry* extra, bool* found) {
    auto same = names.by_key.find(long_name_key(long_name));
    *found = same != names.by_key.end();
    if (*found) {
        *name83 = names.entries[same->second].name83;
        return true;
    }
    auto is_taken = [&](const std::string& n) { return names.by_name83.count(n) != 0; };
    if (case_bits_for(page, long_name, name83, &extra->case_bits) && !is_taken(*name83))
        return true;
    extra->case_bits = 0;
    if (!utf8_to_utf16(long_name, &extra->long_name)) return false;
    *name83 = visible_dos_name(page, long_name);
    return (!name83->empty() && !is_taken(*name83)) || free_alias(page, names, long_name, name83);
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
    if (!long_target(page, names_of(page, *d), long_name, name83, &extra, &found)) return none;
    return open_entry(volume, directory, *name83, OPEN_CREATE, found ? NewEntry{} : extra);
}

size_t fat_long_target_entries(FatVolume& v, FatDirectory directory, const std::string& name83,
                               const std::string& long_name, bool usable) {
    const FatCachedDirectory* d = read_directory(v, directory);
    if (!d) return 1;
    const CodePage& page = *v.code_page;
    const FatNames& names = names_of(page, *d);
    if (!usable) {
        // The file of that 8.3 name is the target, unless a long name makes it another file.
        auto same = names.by_name83.find(page.upper(name83));
        return same == names.by_name83.end() || names.entries[same->second].has_long_name ? 1 : 0;
    }
    std::string written83;
    NewEntry extra;
    bool found;
    if (!long_target(page, names, long_name, &written83, &extra, &found)) return 1;
    return found ? 0 : 1 + long_slots_for(extra.long_name.size());
}

StreamOpening fat_open_unnamed(const std::shared_ptr<FatVolume>& volume, FatDirectory directory,
                               const std::string& host_name, std::string* name83) {
    StreamOpening none{nullptr, -1, -1, 0, 0};
    const FatCachedDirectory* d = read_directory(*volume, directory);
    if (!d) return none;
    const CodePage& page = *volume->code_page;
    const FatNames& names = names_of(page, *d);
    // The 8.3 name stands for another file where a long name is on it.
    for (const NamedEntry& e : names.entries)
        if (page.upper(e.name83) == page.upper(*name83) && e.has_long_name &&
            !free_alias(page, names, host_name, name83))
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
    if (!long_target(page, names_of(page, *d), long_name, name83, &extra, &found))
        return DOS_CANNOT_MAKE;
    if (found)
        return fat_make_directory(v, directory, *name83, seconds); // DOS_OK where a directory
    return make_directory(v, directory, *name83, seconds, extra);
}
