// The names of the host directories last read, kept while each directory's stamp (its inode,
// size and change and modification times) stays as it was, so that a look-up of a name in one of
// them needs no read of the directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include "platform/disk/dos_alias.h"

struct KnownName {
    std::string name;   // 8.3, upper case; "" when the host name is none in any case
    std::string host;   // the host entry; never one that begins with a dot
    unsigned char type; // its d_type
    bool exact;         // the host name is the 8.3 name itself (in UTF-8), no other case of it
};

// The entry of host name HOST (UTF-8) of type TYPE, its 8.3 name seen in PAGE.
KnownName known_name(const CodePage& page, const std::string& host, unsigned char type);

// Positions in a list of names, found by the name at each (which the caller's KEY gives for a
// position): a look-up table of a few bytes a name beside the names themselves, which a folder of
// many thousands of names would otherwise hold twice.
class NameIndex {
  public:
    static constexpr uint32_t NONE = UINT32_MAX;
    // The position held for NAME, or NONE.
    template <class Key> uint32_t position_of(const std::string& name, const Key& key) const {
        const size_t slot = slot_of(name, key);
        return slot == NO_SLOT ? NONE : slots_[slot];
    }
    // Holds AT for NAME (KEY(AT)), or puts AT in place of the position held for it.
    template <class Key> void keep(uint32_t at, const Key& key) {
        if ((held_ + 1) * 2 > slots_.size()) grow(key);
        const std::string& name = key(at);
        size_t s = std::hash<std::string>{}(name) & (slots_.size() - 1);
        while (slots_[s] != NONE && key(slots_[s]) != name)
            s = (s + 1) & (slots_.size() - 1);
        if (slots_[s] == NONE) ++held_;
        slots_[s] = at;
    }
    void empty_out() {
        slots_ = std::vector<uint32_t>();
        held_ = 0;
    }
    void make_room(size_t names) {
        size_t size = 16;
        while (size < names * 2)
            size *= 2;
        if (size > slots_.size()) slots_.assign(size, NONE), held_ = 0;
    }

  private:
    static constexpr size_t NO_SLOT = SIZE_MAX;
    template <class Key> size_t slot_of(const std::string& name, const Key& key) const {
        if (slots_.empty()) return NO_SLOT;
        for (size_t s = std::hash<std::string>{}(name) & (slots_.size() - 1);;
             s = (s + 1) & (slots_.size() - 1)) {
            if (slots_[s] == NONE) return NO_SLOT;
            if (key(slots_[s]) == name) return s;
        }
    }
    template <class Key> void grow(const Key& key) {
        std::vector<uint32_t> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, NONE);
        held_ = 0;
        for (uint32_t at : old)
            if (at != NONE) keep(at, key);
    }
    std::vector<uint32_t> slots_; // a power of two of them, at most half held
    size_t held_ = 0;
};

// What is known of one directory: its names, the host entry that each 8.3 name stands for (the
// upper-case entry, else the byte-wise smallest of its case twins), and its aliases once made.
struct KnownDirectory {
    std::vector<KnownName> names; // every entry whose name does not begin with a dot
    NameIndex twins;              // 8.3 name -> the position in names of its host entry
    bool aliases_known = false;
    std::vector<DosAlias> alias_list; // when aliases_known
    NameIndex aliases;                // alias -> its position in alias_list
    // The host entry that the 8.3 name NAME stands for, the regular file that the alias NAME
    // stands for (where the aliases are known); nullptr when none.
    const std::string* twin_host(const std::string& name) const {
        const uint32_t at = twins.position_of(
            name, [this](uint32_t i) -> const std::string& { return names[i].name; });
        return at == NameIndex::NONE ? nullptr : &names[at].host;
    }
    const std::string* alias_host(const std::string& name) const {
        if (!aliases_known) return nullptr;
        const uint32_t at = aliases.position_of(
            name, [this](uint32_t i) -> const std::string& { return alias_list[i].alias; });
        return at == NameIndex::NONE ? nullptr : &alias_list[at].host_name;
    }
    // The directories' aliases, made after the files' and dropped with them. A directory that the
    // run makes and that sorts after every one of them takes the next alias without the others
    // being made again: they stay as they are.
    bool directory_aliases_known = false;
    std::unordered_map<std::string, std::string> directory_aliases; // alias -> host name
    std::string last_directory_alias_host; // the greatest host name among them
    DosAliasNumbers directory_alias_numbers;
};

// What is known of DIR, when it was read whole and its stamp is still the one it had then (or
// after the run's own last change there); nullptr otherwise.
// FRESH, when given, is DIR's state as a look-up of its path gave it just now, in place of another.
const KnownDirectory* known_directory(const std::string& dir, const struct stat* fresh = nullptr);
// Keeps the aliases of DIR's names as known_directory last gave them, until DIR changes: *ALIASES
// moved into what is kept, which is returned; nullptr, *ALIASES as it was, when nothing of DIR is
// kept.
const std::vector<DosAlias>* keep_aliases(const std::string& dir, std::vector<DosAlias>* aliases);
// Keeps the aliases of DIR's directories, made from the file aliases kept, until DIR changes or
// the file aliases are made again; false when nothing of DIR is kept.
bool keep_directory_aliases(const std::string& dir, const std::vector<DosAlias>& aliases);
// The run's own changes in DIR, applied to what is known of it. DIR_FD, when given, is DIR held
// open, whose stamp is taken from it without a look-up of the path (the next service's walk looks
// the path up).
void note_made(const CodePage& page, const std::string& dir, const std::string& host,
               unsigned char type, int dir_fd = -1);
void note_removed(const std::string& dir, const std::string& host);
// The run has set the times of directory DIR itself: its names stand as they were.
void note_dated(const std::string& dir);
// The run has just made directory DIR (and set its times): it holds no names, known as the run's
// own changes are, without a read. LOOKED, when given, is DIR's state as looked at just now.
void note_new_directory(const std::string& dir, const struct stat* looked = nullptr);
// The 8.3 name under which the kept names of DIR show directory HOST: its own or its twin's, else
// its alias where the directories' aliases are known; false when that is not known.
bool known_directory_name(const CodePage& page, const std::string& dir, const std::string& host,
                          std::string* name83);
// Whether another host entry among the names of DIR that known_directory has just given sorts
// before HOST and is the same long name (same_long_name): each name's long name is made once, not
// compared with every other name's at each look-up.
bool earlier_long_name(const std::string& dir, const std::string& host);
// Drops everything known: the next look-up reads each directory afresh.
void forget_known_names();
// Drops what is known of ROOT and the directories below it.
void forget_known_names_below(const std::string& root);

// Counts a read of the whole host directory DIR; how many there were (what the tests of what is
// kept look at).
void count_directory_read(const std::string& dir);
uint64_t directory_reads_of(const std::string& dir);
// How many times the aliases of DIR's files were made and kept.
uint64_t alias_makings_of(const std::string& dir);

// Whether a directory read at READ_AT whose stamp was STAMP may have changed after the read with
// the stamp left as it was: a stamp as new as the clock's tick at the read proves nothing.
bool stamp_is_racy(const timespec& stamp, const timespec& read_at);

// A read of a host directory that learns its names: its stamp is taken first, and finish() makes
// the names known once the whole directory was read, moving them into what is kept. A read
// left unfinished (the directory could not be read), a directory on a filesystem that may change
// beneath a stamp unseen, or one whose stamp is racy at its read, leaves the names of DIR unknown
// for the next look-up.
class NameScan {
  public:
    // FRESH, when given, is DIR's state as a look-up of its path gave it just now.
    explicit NameScan(const std::string& dir, const struct stat* fresh = nullptr);
    // Keeps *NAMES, moved; what is kept, or nullptr (*NAMES left as it was) when nothing is.
    const std::vector<KnownName>* finish(std::vector<KnownName>* names);

  private:
    struct KnownSlot* slot_;
};
