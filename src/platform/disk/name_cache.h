// The names of the host directories last scanned, kept true by inotify watches, so that a look-up
// of a name in one of them needs no scan of the directory.
#pragma once

#include <string>
#include <vector>

#include "platform/disk/dos_alias.h"

struct KnownNames;

struct KnownName {
    std::string name;   // 8.3, upper case; "" when the host name is none in any case
    std::string host;   // the host entry; never one that begins with a dot
    unsigned char type; // its d_type; DT_UNKNOWN when an event told of it
};

// The names of DIR, every inotify event heard so far applied first; nullptr when they are not
// known. With ALIASES, *aliases is what keep_aliases kept for these names, nullptr when nothing
// was kept or an event has changed the names since.
const std::vector<KnownName>* known_names(const std::string& dir,
                                          const std::vector<DosAlias>** aliases = nullptr);
// Keeps the aliases of DIR's names as known_names last gave them, until the next event there.
void keep_aliases(const std::string& dir, std::vector<DosAlias> aliases);

// A scan of a host directory that learns its names: a watch is put on DIR first, then every entry
// read is added, and finish() makes the names known once the whole directory was read. A scan
// left unfinished (the directory could not be read), too many names, or no watch to be had,
// leaves the names of DIR unknown.
class NameScan {
  public:
    explicit NameScan(const std::string& dir);
    void add(const char* host, unsigned char type);
    void finish();

  private:
    KnownNames* slot_;
    bool keep_;
};
