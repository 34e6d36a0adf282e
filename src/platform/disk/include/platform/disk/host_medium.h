// A host directory as the medium of a drive: the drive sees the 8.3 names below its root, and
// nothing outside it. A capacity makes it a disk of that size.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "platform/disk/medium.h"

class HostMedium : public Medium {
  public:
    explicit HostMedium(std::string root) : root_(std::move(root)) {} // a real path
    ~HostMedium() override;
    HostMedium(const HostMedium&) = delete;
    HostMedium& operator=(const HostMedium&) = delete;
    int walk(const std::vector<std::string>& names, MediumDir* dir) override;
    int walk_to_found(const std::vector<std::string>& names, const FoundFile& found,
                      MediumDir* dir) override;
    void list(const MediumDir& dir, const char name[8], const char ext[3], int attributes,
              std::vector<Match>* out, size_t most) override;
    StreamOpening open(const MediumDir& dir, const std::string& name83, OpenMode mode) override;
    bool empty(StreamOpening* opening) override;
    int remove(const MediumDir& dir, const std::string& name83) override;
    int remove_found(const MediumDir& dir, const std::string& name83,
                     const FoundFile& found) override;
    StreamOpening open_found(const MediumDir& dir, const std::string& name83,
                             const FoundFile& found) override;
    bool identity(const MediumDir& dir, const std::string& name83, FileId* id) override;
    bool long_name(const MediumDir& dir, const std::string& name83, std::string* name,
                   const char** fault) override;
    bool found_long_name(const MediumDir& dir, const std::string& name83, const FoundFile& found,
                         std::string* name, const char** fault) override;
    StreamOpening open_long(const MediumDir& dir, const std::string& name83,
                            const std::string& long_name, bool usable,
                            std::string* written83) override;
    // The file that this medium last opened for writing as ID, where it was written.
    StreamOpening open_written(const MediumDir& dir, const std::string& name83,
                               const FileId& id) override;
    DiskFree free_space() override;
    bool subdirectories(const MediumDir& dir, std::vector<SubdirMatch>* out,
                        SubdirMatch* self) override;
    void left_out(const MediumDir& dir, const char name[8], const char ext[3],
                  std::vector<LeftOutEntry>* out) override;
    int make_directory(const MediumDir& dir, const std::string& name83, int64_t seconds) override;
    int make_long_directory(const MediumDir& dir, const std::string& long_name, int64_t seconds,
                            std::string* name83) override;
    void date_directory(const MediumDir& dir, const std::string& name83, int64_t seconds) override;
    const void* file_space() override { return nullptr; }
    std::string host_path() const override { return root_; }
    bool host_name(const MediumDir& dir, const std::string& name83, std::string* name) override;
    bool found_host_name(const MediumDir& dir, const std::string& name83, const FoundFile* found,
                         std::string* name) override;
    void set_capacity(int64_t bytes) override { capacity_ = bytes; }
    uint64_t empty_bytes() const override { return static_cast<uint64_t>(capacity_); }
    // Lets go of the directories kept open and of the names known in them: the user may have
    // swapped or changed them meanwhile. A measure of the free space does so too; a search lets
    // go of the directories and reads the names of its own afresh.
    void forget() override;

  private:
    // A directory below the root, opened from the root without following links, kept open for
    // the opens in it until the medium is forgotten; -1 when it cannot be opened.
    int directory_fd(const std::string& dir);
    // Keeps FD, open on directory DIR as ST describes it, for directory_fd.
    void keep_directory_fd(const std::string& dir, int fd, const struct stat& st);
    // Dates the directory of host name HOST_NAME in DIR as date_directory does.
    void date_host_directory(const MediumDir& dir, const std::string& host_name, int64_t seconds);
    int64_t room_after(int64_t size); // what a file of SIZE bytes may grow by
    // The opening of FD (-1: none), which the open CREATED, once it is known to be a file that
    // may be read or written.
    StreamOpening opened(int fd, bool created, bool writing);
    void close_kept();                                     // lets go of the directories kept open
    std::string below_root(const std::string& path) const; // "SUB/Read me" of a real PATH
    // Why host name HOST of DIR may not stand as a long name (a case twin before it), or nullptr.
    const char* twin_fault(const MediumDir& dir, const std::string& host);
    // The names of host directory DIR, kept or read (host_tree.cpp).
    const std::vector<struct KnownName>* kept_names(const std::string& dir, const struct stat* st,
                                                    std::vector<struct KnownName>* read);
    // The state of host directory DIR as the walk of this service found it, once; nullptr when
    // it did not walk to DIR.
    const struct stat* fresh_stamp(const std::string& dir);
    // Keeps where the file of OPENING, opened for writing, was opened (PATH, a real path), for
    // its read-back.
    void note_written(const StreamOpening& opening, const std::string& path);

    std::string root_;     // real path of the host directory
    int64_t capacity_ = 0; // bytes of the emulated disk; 0 = the host's own size
    struct KeptDirectory {
        std::string dir;
        int fd = -1;
        dev_t dev = 0; // what it is, where its walk is held
        ino_t ino = 0;
    };
    // The directories walked to, each by its 8.3 names from the root, the host name of each
    // piece (none: not held), its host path and what it was then (HostMedium::walk).
    struct HeldWalk {
        std::vector<std::string> names, steps;
        std::string host;
        dev_t dev = 0;
        ino_t ino = 0;
        uint64_t last_used = 0;
        bool exact = false; // every piece is the upper-case entry itself, which keeps its name
    };
    static constexpr int HELD_WALKS = 8; // a job's source and target, and the folders above
    HeldWalk held_[HELD_WALKS];
    uint64_t walks_ = 0;
    // The state of the directory that the current service walked to, as the walk's look-up of
    // its path found it.
    struct Checked {
        std::string host;
        struct stat st {};
        bool stamp_used = false; // fresh_stamp gave it
        // Not empty: the walk stood by the look-up of this file's path in it (walk_to_found), st
        // is the file's, and file_fd the file opened by that path, for open_found to take.
        std::string file = {};
        int file_fd = -1;
        HeldWalk* held = nullptr; // the walk held for it, where there is one
    };
    // Holds the walk of NAMES (by the host names STEPS) to HOST, which ST describes.
    HeldWalk* hold_walk(const std::vector<std::string>& names, std::vector<std::string> steps,
                        const std::string& host, const struct stat& st);
    void drop_checked(); // checked_ emptied, a file opened for it and not taken closed
    // The held walk of NAMES whose every piece still names the entry it named; nullptr when none.
    HeldWalk* standing_walk(const std::vector<std::string>& names);
    Checked checked_;
    static constexpr unsigned KEPT = 4; // a copy's source and target, and the folders above them
    KeptDirectory kept_[KEPT];
    unsigned next_kept_ = 0;
    // The files last opened for writing: a read-back follows each target's close.
    struct WrittenFile {
        uint64_t dev, ino;
        std::string path;
    };
    static constexpr size_t WRITTEN_KEPT = 8;
    std::vector<WrittenFile> written_;
};

// A stream's opening on the host descriptor FD, which no drive reaches (a pipe, a full device),
// for tests of the host's failures; it keeps no time, and its close closes FD.
StreamOpening host_stream_on(int fd, bool writing);
