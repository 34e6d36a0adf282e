// What differs between the media a drive may hold, a host directory and a FAT disk image. The
// drive table maps an old path to a directory of the medium and hands every service to it; it
// never asks which kind of medium it holds. This is the usual drive layer: a base class with one
// subclass per medium, a virtual call once per service and never per byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/disk.h"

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

// One file that a search found: its 8.3 name and its size.
struct Match {
    std::string name;
    int32_t size;
};

class Medium {
  public:
    virtual ~Medium() = default;
    // The directory that a list of 8.3 names from the root leads to: DOS_OK, or
    // DOS_PATH_NOT_FOUND.
    virtual int walk(const std::vector<std::string>& names, MediumDir* dir) = 0;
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
    // False when there is no such regular file.
    virtual bool identity(const MediumDir& dir, const std::string& name83, FileId* id) = 0;
    virtual DiskFree free_space() = 0;
    // The entries of DIR where a directory holds a fixed number of them (an image's root; a
    // subdirectory as far as the free clusters let it grow): true with the figures. False where
    // a directory always has room for one more (a host folder).
    virtual bool directory_entries(const MediumDir& dir, DirectoryEntries* entries) {
        (void)dir;
        (void)entries;
        return false;
    }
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
    // The medium may have been changed from outside: read it afresh at the next service.
    virtual void forget() {}
};
