// The names of the host directories last scanned, kept true by inotify watches, so that a look-up
// of a name in one of them needs no scan of the directory.
#pragma once

#include <string>
#include <vector>

struct KnownNames;

struct KnownName {
    std::string name; // 8.3, upper case
    std::string host; // the host entry
};

// The names of DIR, every inotify event heard so far applied first; nullptr when they are not
// known.
const std::vector<KnownName>* known_names(const std::string& dir);

// A scan of a host directory that learns its names: a watch is put on DIR first, then every entry
// read is added, and finish() makes the names known once the whole directory was read. A scan
// left unfinished (the directory could not be read), too many names, or no watch to be had,
// leaves the names of DIR unknown.
class NameScan {
  public:
    explicit NameScan(const std::string& dir);
    void add(const char* host);
    void finish();

  private:
    KnownNames* slot_;
    bool keep_;
};
