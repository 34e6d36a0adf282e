// What the files of the host medium share (host_medium.cpp the medium, its confinement and its
// walk; host_names.cpp the names, case twins and aliases; host_capacity.cpp the attributes and
// the capacity; host_stream.cpp the streams; host_tree.cpp the directories for trees). Only
// those files include it.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "name_cache.h"
#include "platform/disk.h"
#include "platform/disk/dos_alias.h"

namespace host_internal {

inline std::string join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

enum EntryKind { ENTRY_NONE, ENTRY_FILE, ENTRY_DIRECTORY, ENTRY_OTHER };

struct Examined {
    EntryKind kind = ENTRY_NONE;
    struct stat st {};
    std::string real; // the host path to use, free of symbolic links at its end
};

// host_medium.cpp: host failures as the old machine's codes, confinement to the root, the walk.
int dos_error(int host_errno);
int open_directory_beneath(const std::string& root, const std::string& dir);
// Opens PATH (absolute) with FLAGS by a look-up that follows no link anywhere on it: -1 with
// errno, ENOSYS where the kernel has no such open (or denies it).
int open_unlinked(const std::string& path, int flags);
// How a source that a search found is opened: never a link, a FIFO that hangs or a terminal
// taken.
constexpr int FOUND_OPEN_FLAGS = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
int open_beneath(const std::string& root, const std::string& path, int flags);
Examined examine(const std::string& root, const std::string& path);
Examined examine_looked(const std::string& root, const std::string& path, const struct stat& st);
int walk_host(const CodePage& page, const std::string& root, const std::vector<std::string>& dir,
              std::string* host_dir, std::vector<std::string>* steps = nullptr,
              struct stat* last = nullptr);
int find_found(const std::string& root, const std::string& dir, const FoundFile& found,
               Examined* x);

// host_names.cpp: a folder's entries, its case twins and its aliases.
const std::vector<KnownName>* read_entries(const CodePage& page, const std::string& dir,
                                           std::vector<KnownName>* entries, NameScan* scan);
std::vector<const KnownName*> twin_winners(const std::vector<KnownName>& entries);
std::vector<DosAlias> directory_aliases(const CodePage& page, const std::string& root,
                                        const std::string& dir,
                                        const std::vector<KnownName>& entries,
                                        const std::vector<const KnownName*>& winners, bool* stable,
                                        const char* pattern_ext = nullptr);
std::vector<DosAlias> directory_aliases(const CodePage& page, const std::string& root,
                                        const std::string& dir,
                                        const std::vector<KnownName>& entries, bool* stable);
bool is_real_directory(const std::string& dir, const KnownName& e);
std::vector<DosAlias> subdirectory_aliases(const CodePage& page, const std::string& dir,
                                           const std::vector<KnownName>& entries,
                                           const std::vector<DosAlias>& file_aliases);
// FRESH, when given, is DIR's state as a look-up of its path gave it just now.
bool find_visible(const CodePage& page, const std::string& root, const std::string& dir,
                  const std::string& name, std::string* host_name, bool upper_absent = false,
                  bool real_only = false, Examined* looked = nullptr,
                  const struct stat* fresh = nullptr);
// What find_visible's LOOKED tells of PATH when it is the entry it looked at, else examine's.
Examined found_entry(const std::string& root, const std::string& path, const Examined& looked);
bool find_directory_alias(const CodePage& page, const std::string& root, const std::string& dir,
                          const std::string& name, std::string* host_name);
bool directory_alias_table(const CodePage& page, const std::string& root, const std::string& dir,
                           const KnownDirectory** kept, std::vector<DosAlias>* made);

// host_capacity.cpp: the attributes kept in user.DOSATTRIB.
int dos_attributes(const std::string& path);
int dos_attributes(int fd);

} // namespace host_internal
