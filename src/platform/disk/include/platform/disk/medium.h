// What differs between the media a drive may hold, a host directory and a FAT disk image. The
// drive table maps an old path to a directory of the medium and hands every service to it; it
// never asks which kind of medium it holds. This is the usual drive layer: a base class with one
// subclass per medium, a virtual call once per service and never per byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/dos_codes.h"
#include "platform/names/code_page.h"

enum OpenMode : uint8_t {
    OPEN_READ,   // "rb"
    OPEN_CREATE, // "w+b": created, or opened at its start and emptied by empty() (drive table)
    OPEN_APPEND, // "ab": created if missing; every write at the end
};

// A directory as the medium's walk found it; each medium reads its own field.
struct MediumDir {
    std::string host;     // host directory: its host path, free of symbolic links
    uint32_t cluster = 0; // FAT image: its first cluster, 0 = the root
};

// One file that a search found: its 8.3 name, its size and what the medium found it as.
struct Match {
    std::string name;
    int32_t size;
    FoundFile found{};
};

// A subdirectory that a tree's walk found: its 8.3 name, what names it on its medium (a host
// folder's device and inode, an image's first cluster), so that a walk enters it once, its
// modification time in seconds (-1 when it has none), and the name it has beside its 8.3 name
// in UTF-8 (a host name, an image's long name or case bits; empty when none), and why that name
// may not stand as a long name where it may not (nullptr otherwise).
struct SubdirMatch {
    std::string name;
    uint64_t device = 0, inode = 0;
    int64_t seconds = -1;
    std::string long_name;
    const char* long_name_fault = nullptr;
    // Of the directory itself (subdirectories' *SELF): why it cannot be read whole ("Permission
    // denied", "its cluster chain is broken"); empty when it can; and whether it may hold what a
    // tree passes over (left_out), false where the read showed none.
    std::string fault = {};
    bool may_pass_over = true;
};

class Medium {
  public:
    virtual ~Medium() = default;
    // The directory that a list of 8.3 names from the root leads to: DOS_OK, or
    // DOS_PATH_NOT_FOUND.
    virtual int walk(const std::vector<std::string>& names, MediumDir* dir) = 0;
    // The same walk for an open of the file that a search found there as FOUND, which a medium
    // may prove its directory by.
    virtual int walk_to_found(const std::vector<std::string>& names, const FoundFile& found,
                              MediumDir* dir) {
        (void)found;
        return walk(names, dir);
    }
    // The normal files of DIR that match the laid-out pattern, hidden and system ones only as
    // ATTRIBUTES allows, in the medium's order (a host directory: byte order of the 8.3 names; an
    // image: its order on disk); the first MOST of them.
    virtual void list(const MediumDir& dir, const char name[8], const char ext[3], int attributes,
                      std::vector<Match>* out, size_t most) = 0;
    // NAME83 is an upper-case 8.3 name. The opening's ops are nullptr when the file cannot be
    // opened in that mode. OPEN_CREATE leaves an existing file as it is until empty(), so that
    // the caller may first make sure that it is not a file it reads.
    virtual StreamOpening open(const MediumDir& dir, const std::string& name83, OpenMode mode) = 0;
    // Empties a file that OPEN_CREATE opened and did not create, the room that it may grow by
    // set afresh; false, the opening closed and its ops nullptr, when it cannot be emptied.
    virtual bool empty(StreamOpening* opening) = 0;
    virtual int remove(const MediumDir& dir, const std::string& name83) = 0;
    // The file that the search found as FOUND, deleted or opened for reading while it is still
    // that file. A medium whose 8.3 names stand still keeps nothing and goes by the name.
    virtual int remove_found(const MediumDir& dir, const std::string& name83,
                             const FoundFile& found) {
        (void)found;
        return remove(dir, name83);
    }
    virtual StreamOpening open_found(const MediumDir& dir, const std::string& name83,
                                     const FoundFile& found) {
        (void)found;
        return open(dir, name83, OPEN_READ);
    }
    // Opens for reading the file that was written as ID, its target's path being DIR and
    // NAME83, while it is still that file; else no stream. What the stream reads comes from the
    // medium itself, never from what the medium keeps in memory of the copy, and nothing kept is
    // dropped for it. A medium whose 8.3 names stand for its files alone goes by the name.
    virtual StreamOpening open_written(const MediumDir& dir, const std::string& name83,
                                       const FileId& id) {
        (void)id;
        return open(dir, name83, OPEN_READ);
    }
    // False when there is no such regular file.
    virtual bool identity(const MediumDir& dir, const std::string& name83, FileId* id) = 0;
    // Long names (--long-names). The name that file NAME83 has beside its 8.3 name, in UTF-8: a
    // host file's host name, an image file's long name or the case that its case bits show; false
    // when there is none to give. *fault says why a name given, or one held that cannot be given,
    // may not stand as a long name, and is nullptr otherwise.
    virtual bool long_name(const MediumDir& dir, const std::string& name83, std::string* name,
                           const char** fault) {
        (void)dir, (void)name83, (void)name;
        *fault = nullptr;
        return false;
    }
    // Whether the medium keeps long names beside its 8.3 names (an image's long-name slots).
    virtual bool keeps_long_names() const { return false; }
    // long_name of the file that a search found there as FOUND.
    virtual bool found_long_name(const MediumDir& dir, const std::string& name83,
                                 const FoundFile& found, std::string* name, const char** fault) {
        (void)found;
        return long_name(dir, name83, name, fault);
    }
    // Opens, for OPEN_CREATE, the target of a copy that keeps its source's name LONG_NAME (UTF-8,
    // checked by the caller), the 8.3 name NAME83 being the source's: the file of that name, or a
    // new one; *written83 gets the 8.3 name that the file has on this medium. A name that may not
    // be a long name (USABLE false) is given none, and never replaces the file of another long
    // name that stands under NAME83.
    virtual StreamOpening open_long(const MediumDir& dir, const std::string& name83,
                                    const std::string& long_name, bool usable,
                                    std::string* written83) {
        (void)long_name, (void)usable;
        *written83 = name83;
        return open(dir, name83, OPEN_CREATE);
    }
    // How many directory entries the target that open_long would open needs: 0 where it finds a
    // file, else 1 and the long-name slots that go before the entry.
    virtual size_t long_target_entries(const MediumDir& dir, const std::string& name83,
                                       const std::string& long_name, bool usable) {
        (void)long_name, (void)usable;
        FileId id;
        return identity(dir, name83, &id) ? 0 : 1;
    }
    // Whether DIR has room for COUNT new entries in a row (where directory_entries gives figures).
    virtual bool directory_room(const MediumDir& dir, size_t count) {
        (void)dir, (void)count;
        return true;
    }
    virtual DiskFree free_space() = 0;
    // The entries of DIR where a directory holds a fixed number of them (an image's root; a
    // subdirectory as far as the free clusters let it grow): true with the figures. False where
    // a directory always has room for one more (a host folder).
    virtual bool directory_entries(const MediumDir& dir, DirectoryEntries* entries) {
        (void)dir;
        (void)entries;
        return false;
    }
    // Whether directory_entries can be true for any directory: where it cannot, the path is not
    // walked to only to learn that.
    virtual bool counts_directory_entries() const { return false; }
    // The space that the ids of its files are named in (FileId::space): files of two media with
    // different spaces are never one, and need no look-up to tell.
    virtual const void* file_space() = 0;
    // Why the medium's size cannot be set (--capacity), or nullptr when it can.
    virtual const char* fixed_size() const { return nullptr; }
    virtual void set_capacity(int64_t bytes) { (void)bytes; }
    // The bytes that this medium has free when empty, where every disk that the drive may hold is
    // of its size (an emulated disk of a set capacity); 0 when another disk there may hold any
    // amount.
    virtual uint64_t empty_bytes() const { return 0; }
    // The subdirectories of DIR, in byte order of their 8.3 names, none reached through a
    // symbolic link; *SELF what names DIR itself. False when DIR cannot be read; where it cannot
    // be read whole, self->fault says why, and what was read is given.
    virtual bool subdirectories(const MediumDir& dir, std::vector<SubdirMatch>* out,
                                SubdirMatch* self) {
        (void)dir, (void)out, (void)self;
        return false;
    }
    // What a tree passes over in DIR for the laid-out pattern (list_left_out of disk.h).
    virtual void left_out(const MediumDir& dir, const char name[8], const char ext[3],
                          std::vector<LeftOutEntry>* out) {
        (void)dir, (void)name, (void)ext, (void)out;
    }
    // Makes the directory NAME83 in DIR dated SECONDS (-1: the time of the copy): DOS_OK, also
    // when it is a directory already; DOS_CANNOT_MAKE when there is no room for it (no cluster,
    // no entry), DOS_ACCESS_DENIED when a name that is no directory is in the way.
    virtual int make_directory(const MediumDir& dir, const std::string& name83, int64_t seconds) {
        (void)dir, (void)name83, (void)seconds;
        return DOS_ACCESS_DENIED;
    }
    // As make_directory for the directory of the long name LONG_NAME (checked by the caller): the
    // one of that name, or a new one that keeps it; *name83 gets the 8.3 name it is found by.
    virtual int make_long_directory(const MediumDir& dir, const std::string& long_name,
                                    int64_t seconds, std::string* name83) {
        (void)dir, (void)long_name, (void)seconds, (void)name83;
        return DOS_ACCESS_DENIED;
    }
    // The directory NAME83 of DIR takes SECONDS as its time again, where writing files into it
    // changed it (a host folder); an image's entry keeps its time by itself.
    virtual void date_directory(const MediumDir& dir, const std::string& name83, int64_t seconds) {
        (void)dir, (void)name83, (void)seconds;
    }
    // The host path that holds the medium: a host directory's root, an image's file.
    virtual std::string host_path() const = 0;
    // The host name of the file NAME83 in DIR as a path below the medium's root ("SUB/Read me");
    // false where its files have no host name of their own (an image) or there is no such file.
    virtual bool host_name(const MediumDir& dir, const std::string& name83, std::string* name) {
        (void)dir;
        (void)name83;
        (void)name;
        return false;
    }
    // As host_name, for the file that a search found as FOUND (nullptr: none kept): from what the
    // search found where that names it, with no look-up.
    virtual bool found_host_name(const MediumDir& dir, const std::string& name83,
                                 const FoundFile* found, std::string* name) {
        (void)found;
        return host_name(dir, name83, name);
    }
    // The medium may have been changed from outside: read it afresh at the next service.
    virtual void forget() {}
    // The code page of its names: every 8.3 name of the medium is read, upper-cased, compared and
    // laid out in it, and every path on it scanned.
    const CodePage& code_page() const { return *code_page_; }

  protected:
    const CodePage* code_page_ = &CodePage::run();
};
