// The names of the host directories last read, kept while each directory's stamp (its inode,
// size and change and modification times) stays as it was, so that a look-up of a name in one of
// them needs no read of the directory.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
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

// The host entry that an 8.3 name stands for among its case twins, and whether it is exact.
struct Twin {
    std::string host;
    bool exact;
};

// What is known of one directory: its names, the host entry that each 8.3 name stands for (the
// upper-case entry, else the byte-wise smallest of its case twins), and its aliases once made.
struct KnownDirectory {
    std::vector<KnownName> names;                // every entry whose name does not begin with a dot
    std::unordered_map<std::string, Twin> twins; // by 8.3 name, once asked for
    bool aliases_known = false;
    std::vector<DosAlias> alias_list;                     // when aliases_known
    std::unordered_map<std::string, std::string> aliases; // alias -> host name, the same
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
const KnownDirectory* known_directory(const std::string& dir);
// Keeps the aliases of DIR's names as known_directory last gave them, until DIR changes: *ALIASES
// moved into what is kept, which is returned; nullptr, *ALIASES as it was, when nothing of DIR is
// kept.
const std::vector<DosAlias>* keep_aliases(const std::string& dir, std::vector<DosAlias>* aliases);
// Keeps the aliases of DIR's directories, made from the file aliases kept, until DIR changes or
// the file aliases are made again; false when nothing of DIR is kept.
bool keep_directory_aliases(const std::string& dir, const std::vector<DosAlias>& aliases);
// The run's own changes in DIR, applied to what is known of it.
void note_made(const CodePage& page, const std::string& dir, const std::string& host,
               unsigned char type);
void note_removed(const std::string& dir, const std::string& host);
// The run has set the times of directory DIR itself: its names stand as they were.
void note_dated(const std::string& dir);
// The 8.3 name under which the kept names of DIR show directory HOST: its own or its twin's, else
// its alias where the directories' aliases are known; false when that is not known.
bool known_directory_name(const CodePage& page, const std::string& dir, const std::string& host,
                          std::string* name83);
// Drops everything known: the next look-up reads each directory afresh.
void forget_known_names();
// Drops what is known of ROOT and the directories below it.
void forget_known_names_below(const std::string& root);

// Counts a read of the whole host directory DIR; how many there were (what the tests of what is
// kept look at).
void count_directory_read(const std::string& dir);
uint64_t directory_reads_of(const std::string& dir);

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
    explicit NameScan(const std::string& dir);
    // Keeps *NAMES, moved; what is kept, or nullptr (*NAMES left as it was) when nothing is.
    const std::vector<KnownName>* finish(std::vector<KnownName>* names);

  private:
    struct KnownSlot* slot_;
};
