// The names of the directories last read. A copy looks each new target up (is there a case twin
// or is it the source?), and a copy of many files looks up every target in the same directory:
// reading it each time was most of what copying a small file cost, and grew with the directory.
// The names of the directories last read are kept with the directory's stamp as a stat of its
// path gave it just before the read: inode, size, and modification and change times to the
// nanosecond. Every use stats the path again, and any difference drops the names: whatever
// another process makes, removes or renames there changes the times. A directory's times move in
// the ticks of a coarse clock, so a read in the tick of its stamp cannot tell a change after it in
// that tick: such a read is used once and the directory read again at the next look-up. The run's
// own changes are applied directly and the stamp taken afresh after each. Nothing is kept on a
// filesystem that may change beneath a stamp unseen (network and user-space filesystems).
#include "name_cache.h"

#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unordered_map>
#include <utility>

#include "platform/names/dos_name.h"
#include "platform/names/unicode.h"

struct KnownSlot {
    bool valid = false;       // known is the directory's whole list of names, as of stamp
    bool racy = false;        // read in the tick of its stamp: used by the read's own look-ups only
    bool twins_known = false; // known.twins made from known.names (at the first look-up)
    // Of each long name (long_name_key) among the names, the first host name in byte order; made
    // at the first look-up that asks.
    bool long_keys_known = false;
    std::unordered_map<std::string, std::string> first_of_long_name;
    std::string dir;
    struct stat stamp {};
    KnownDirectory known;
    uint64_t last_used = 0; // the slot used longest ago is the one reused
};

namespace {

// A copy's source and target directories, the directories above them that a tree's walk goes
// through by their aliases, and room for a few more. Never destroyed: a medium that the drive
// table still holds at exit forgets them after this file's statics are gone.
constexpr int SLOT_COUNT = 8;
KnownSlot* const slots = new KnownSlot[SLOT_COUNT];
uint64_t uses = 0;
auto* const reads_of = new std::unordered_map<std::string, uint64_t>;   // never destroyed, as slots
auto* const makings_of = new std::unordered_map<std::string, uint64_t>; // the same

// The longest tick of the clocks that filesystems stamp directories with, and more.
constexpr long TICK_NS = 20 * 1000 * 1000;

bool same_stamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Filesystems whose every change passes through this machine's kernel and its clock.
bool stamps_are_local(const std::string& dir) {
    static const unsigned long local[] = {
        0xEF53,     // ext2, ext3, ext4
        0x58465342, // xfs
        0x9123683E, // btrfs
        0x01021994, // tmpfs
        0xF2F52010, // f2fs
    };
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0) return false;
    for (unsigned long type : local)
        if (static_cast<unsigned long>(fs.f_type) == type) return true;
    return false;
}

// The same for a directory on device DEV, asked once a device: a tree's walk reads many
// directories of each.
bool stamps_are_local(const std::string& dir, dev_t dev) {
    static dev_t last_dev = 0;
    static int last = -1; // -1: none asked yet
    if (last < 0 || dev != last_dev) {
        last = stamps_are_local(dir) ? 1 : 0;
        last_dev = dev;
    }
    return last == 1;
}

// The twin rule for the host entry at position AT of K's names.
void add_twin(KnownDirectory* k, uint32_t at) {
    const KnownName& n = k->names[at];
    if (n.name.empty()) return;
    auto name_at = [k](uint32_t i) -> const std::string& { return k->names[i].name; };
    const uint32_t held = k->twins.position_of(n.name, name_at);
    const KnownName* winner = held == NameIndex::NONE ? nullptr : &k->names[held];
    if (!winner || (!winner->exact && (n.exact || n.host < winner->host)))
        k->twins.keep(at, name_at);
}

void add_long_key(KnownSlot* k, const std::string& host) {
    auto [at, added] = k->first_of_long_name.emplace(long_name_key(host), host);
    if (!added && host < at->second) at->second = host;
}

void add_name(KnownSlot* k, KnownName name) {
    if (name.host[0] == '.') return;
    if (k->long_keys_known) add_long_key(k, name.host);
    k->known.names.push_back(std::move(name));
    if (k->twins_known) add_twin(&k->known, static_cast<uint32_t>(k->known.names.size() - 1));
}

void learn_twins(KnownSlot* k) {
    if (k->twins_known) return;
    k->known.twins.empty_out();
    k->known.twins.make_room(k->known.names.size());
    for (uint32_t i = 0; i < k->known.names.size(); ++i)
        add_twin(&k->known, i);
    k->twins_known = true;
}

bool is_visible(const KnownDirectory& k, const std::string& name) {
    return k.twin_host(name) != nullptr;
}

KnownSlot* slot_of(const std::string& dir) {
    for (KnownSlot* k = slots; k != slots + SLOT_COUNT; ++k)
        if (k->valid && k->dir == dir) return k;
    return nullptr;
}

// After the run's own change in K's directory: the stamp taken afresh, or the names dropped. The
// new stamp is as new as the tick whatever was read before: the names stand as the change left
// them, as they do after every change of the run's own (a copy onto a folder made just before
// it would otherwise read the folder again at every file).
void restamp(KnownSlot* k, int dir_fd = -1) {
    struct stat st;
    const int looked = dir_fd >= 0 ? ::fstat(dir_fd, &st) : ::stat(k->dir.c_str(), &st);
    if (looked != 0 || st.st_ino != k->stamp.st_ino || st.st_dev != k->stamp.st_dev) {
        *k = KnownSlot{};
        return;
    }
    k->stamp = st;
    k->racy = false;
}

} // namespace

void count_directory_read(const std::string& dir) {
    ++(*reads_of)[dir];
}

uint64_t directory_reads_of(const std::string& dir) {
    auto n = reads_of->find(dir);
    return n == reads_of->end() ? 0 : n->second;
}

uint64_t alias_makings_of(const std::string& dir) {
    auto n = makings_of->find(dir);
    return n == makings_of->end() ? 0 : n->second;
}

bool stamp_is_racy(const timespec& stamp, const timespec& read_at) {
    const int64_t s = int64_t{stamp.tv_sec} * 1000000000 + stamp.tv_nsec;
    const int64_t r = int64_t{read_at.tv_sec} * 1000000000 + read_at.tv_nsec;
    return s + TICK_NS >= r;
}

const KnownDirectory* known_directory(const std::string& dir, const struct stat* fresh) {
    KnownSlot* k = slot_of(dir);
    if (!k) return nullptr;
    struct stat st;
    if (fresh) st = *fresh;
    if (k->racy || (!fresh && ::stat(dir.c_str(), &st) != 0) || !same_stamp(st, k->stamp)) {
        *k = KnownSlot{};
        return nullptr;
    }
    k->last_used = ++uses;
    learn_twins(k);
    return &k->known;
}

const std::vector<DosAlias>* keep_aliases(const std::string& dir, std::vector<DosAlias>* aliases) {
    KnownSlot* k = slot_of(dir);
    if (!k) return nullptr;
    ++(*makings_of)[dir];
    KnownDirectory& known = k->known;
    known.alias_list = std::move(*aliases);
    known.aliases.empty_out();
    known.aliases.make_room(known.alias_list.size());
    auto alias_at = [&known](uint32_t i) -> const std::string& {
        return known.alias_list[i].alias;
    };
    for (uint32_t i = 0; i < known.alias_list.size(); ++i)
        known.aliases.keep(i, alias_at);
    k->known.aliases_known = true;
    k->known.directory_aliases_known = false; // made from the files' aliases: made again
    return &k->known.alias_list;
}

bool keep_directory_aliases(const std::string& dir, const std::vector<DosAlias>& aliases) {
    KnownSlot* k = slot_of(dir);
    if (!k || !k->known.aliases_known) return false;
    k->known.directory_aliases.clear();
    k->known.last_directory_alias_host.clear();
    k->known.directory_alias_numbers.clear();
    for (const DosAlias& a : aliases) {
        k->known.directory_aliases.emplace(a.alias, a.host_name);
        k->known.last_directory_alias_host =
            std::max(k->known.last_directory_alias_host, a.host_name);
    }
    k->known.directory_aliases_known = true;
    return true;
}

KnownName known_name(const CodePage& page, const std::string& host, unsigned char type) {
    std::string name = visible_dos_name(page, host);
    // An 8.3 name of ASCII alone is the same in UTF-8.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool exact = !name.empty() && (ascii ? host == name : host == page.to_utf8(name));
    return {std::move(name), host, type, exact};
}

namespace {

// A new directory HOST without an 8.3 name of its own takes the next alias when it sorts after
// every directory that has one, as a fresh making of them all would give it; else they are all
// made again at the next look-up.
void add_directory_alias(const CodePage& page, KnownDirectory* k, const std::string& host) {
    if (!k->directory_aliases_known) return;
    std::string alias;
    auto taken = [k](const std::string& name) {
        return is_visible(*k, name) || k->alias_host(name) != nullptr ||
               k->directory_aliases.count(name) != 0;
    };
    if (host <= k->last_directory_alias_host ||
        !next_dos_alias(page, host, taken, &k->directory_alias_numbers, &alias)) {
        k->directory_aliases_known = false;
        return;
    }
    k->directory_aliases.emplace(alias, host);
    k->last_directory_alias_host = host;
}

} // namespace

void note_made(const CodePage& page, const std::string& dir, const std::string& host,
               unsigned char type, int dir_fd) {
    KnownSlot* k = slot_of(dir);
    if (!k) return;
    KnownName made = known_name(page, host, type);
    const std::string name = made.name;
    learn_twins(k);
    // A new twin may take a name from another; a file without an 8.3 name takes an alias, which
    // may be one that a directory had. A name of the ~N form takes an alias's place only where
    // it is one: every other alias is the lowest free one still (each alias given is free of the
    // new name, and every lower one stays taken), so a run that makes name after name of that
    // form beside many long names does not make all their aliases again at each.
    const bool own_name = !name.empty();
    KnownDirectory& known = k->known;
    if ((own_name && is_visible(known, name)) || (!own_name && type != DT_DIR)) {
        known.aliases_known = known.directory_aliases_known = false;
    } else if (host.find('~') != std::string::npos) {
        if (!own_name || known.alias_host(name))
            known.aliases_known = known.directory_aliases_known = false;
        else if (known.directory_aliases_known && known.directory_aliases.count(name))
            known.directory_aliases_known = false;
    }
    add_name(k, std::move(made));
    if (!own_name && k->known.aliases_known) add_directory_alias(page, &k->known, host);
    restamp(k, dir_fd);
}

void note_dated(const std::string& dir) {
    if (KnownSlot* k = slot_of(dir)) restamp(k);
}

void note_removed(const std::string& dir, const std::string& host) {
    KnownSlot* k = slot_of(dir);
    if (!k) return;
    std::vector<KnownName>& names = k->known.names;
    auto gone = std::find_if(names.begin(), names.end(),
                             [&host](const KnownName& n) { return n.host == host; });
    if (gone == names.end()) {
        *k = KnownSlot{};
        return;
    }
    names.erase(gone);
    k->known.twins.empty_out(); // the positions after it moved: made again at the next look-up
    k->twins_known = false;
    k->first_of_long_name.clear();
    k->long_keys_known = false;
    // The aliases after it in byte order move down.
    k->known.aliases_known = k->known.directory_aliases_known = false;
    restamp(k);
}

bool known_directory_name(const CodePage& page, const std::string& dir, const std::string& host,
                          std::string* name83) {
    const KnownDirectory* k = known_directory(dir);
    if (!k) return false;
    const std::string name = visible_dos_name(page, host);
    const std::string* twin = name.empty() ? nullptr : k->twin_host(name);
    if (twin && *twin == host) {
        *name83 = name;
        return true;
    }
    if (!k->directory_aliases_known) return false;
    for (const auto& [alias, named] : k->directory_aliases)
        if (named == host) {
            *name83 = alias;
            return true;
        }
    return false;
}

bool earlier_long_name(const std::string& dir, const std::string& host) {
    KnownSlot* k = slot_of(dir);
    if (!k) return false;
    if (!k->long_keys_known) {
        k->first_of_long_name.reserve(k->known.names.size());
        for (const KnownName& n : k->known.names)
            add_long_key(k, n.host);
        k->long_keys_known = true;
    }
    auto first = k->first_of_long_name.find(long_name_key(host));
    return first != k->first_of_long_name.end() && first->second < host;
}

void forget_known_names() {
    for (KnownSlot* k = slots; k != slots + SLOT_COUNT; ++k)
        *k = KnownSlot{};
}

void forget_known_names_below(const std::string& root) {
    for (KnownSlot* k = slots; k != slots + SLOT_COUNT; ++k)
        if (root == "/" || k->dir == root ||
            (k->dir.size() > root.size() && k->dir.compare(0, root.size(), root) == 0 &&
             k->dir[root.size()] == '/'))
            *k = KnownSlot{};
}

namespace {

// The slot for DIR's names, emptied and stamped with LOOKED (DIR's state as looked at just now),
// else with a stat of it: the one it had, or the one used longest ago. nullptr where DIR cannot be
// looked at or its stamps prove nothing.
KnownSlot* stamped_slot(const std::string& dir, const struct stat* looked) {
    struct stat st;
    if (looked)
        st = *looked;
    else if (::stat(dir.c_str(), &st) != 0)
        return nullptr;
    if (!stamps_are_local(dir, st.st_dev)) return nullptr;
    KnownSlot* k = slot_of(dir);
    if (!k)
        k = std::min_element(slots, slots + SLOT_COUNT, [](const KnownSlot& a, const KnownSlot& b) {
            return a.last_used < b.last_used;
        });
    *k = KnownSlot{};
    k->dir = dir;
    k->stamp = st;
    k->last_used = ++uses;
    return k;
}

} // namespace

void note_new_directory(const std::string& dir, const struct stat* looked) {
    if (KnownSlot* k = stamped_slot(dir, looked)) k->valid = true;
}

NameScan::NameScan(const std::string& dir, const struct stat* fresh)
    : slot_(stamped_slot(dir, fresh)) {
    if (!slot_) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    slot_->racy =
        stamp_is_racy(slot_->stamp.st_mtim, now) || stamp_is_racy(slot_->stamp.st_ctim, now);
}

const std::vector<KnownName>* NameScan::finish(std::vector<KnownName>* names) {
    if (!slot_) return nullptr;
    slot_->known.names = std::move(*names);
    slot_->valid = true;
    return &slot_->known.names;
}
