// A medium held in memory, to test the drive table on its own and to make failures that a host
// directory or an image can hardly be brought to: an open that fails, a write that fails at byte
// N, a read that fails after N bytes, a close that fails, any free space. Its state is shared with
// the test, which may look at it and change it while the medium is mounted. Mount it with
// mount_medium(drive, std::make_unique<FakeMedium>(state), &error).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/medium.h"

struct FakeFile {
    std::string name; // 8.3, upper case
    std::string bytes;
    int attributes = 0;   // DOS_READ_ONLY, DOS_HIDDEN, DOS_SYSTEM
    int64_t seconds = -1; // the modification time, seconds since 1970; -1: none kept
};

struct FakeState {
    // The directories, each by its 8.3 names from the root ("" is the root, "SUB\\DEEP" below
    // it), its files in the order that a search lists them.
    std::vector<std::pair<std::string, std::vector<FakeFile>>> dirs = {{"", {}}};
    std::vector<std::string> calls; // "walk SUB", "list SUB", "open SUB NAME.TXT w", ...
    bool fail_open = false;
    int64_t fail_write_at = -1; // a write that would take a file past this many bytes fails
    int64_t fail_read_at = -1;  // reads hand out this many bytes of a file, then fail
    int64_t flip_read_at = -1;  // the byte at this offset of a file reads back inverted
    bool fail_close = false;
    size_t read_most = 0;       // a read hands out at most this many bytes; 0: all it is asked
    bool offers_copy = false;   // streams of the medium move bytes between them themselves
    int64_t copy_stops_at = -1; // ... and stop short once they have moved this many in all
    int64_t copied = 0;         // the bytes so moved
    const char* fixed_size = nullptr; // the medium's reason to refuse a capacity
    int64_t capacity = 0;             // the capacity last set
    DiskFree free_space{100, 200, 512, 1};
    int open_streams = 0;

    FakeFile& add(const std::string& dir, const std::string& name, const std::string& bytes = "",
                  int attributes = 0);
    std::vector<FakeFile>* files(const std::string& dir);
    FakeFile* find(const std::string& dir, const std::string& name);
};

class FakeMedium : public Medium {
  public:
    explicit FakeMedium(std::shared_ptr<FakeState> state) : state_(std::move(state)) {}
    int walk(const std::vector<std::string>& names, MediumDir* dir) override;
    void list(const MediumDir& dir, const char name[8], const char ext[3], int attributes,
              std::vector<Match>* out, size_t most) override;
    StreamOpening open(const MediumDir& dir, const std::string& name83, OpenMode mode) override;
    bool empty(StreamOpening* opening) override;
    int remove(const MediumDir& dir, const std::string& name83) override;
    bool identity(const MediumDir& dir, const std::string& name83, FileId* id) override;
    DiskFree free_space() override;
    const void* file_space() override { return state_.get(); }
    std::string host_path() const override { return ""; }
    const char* fixed_size() const override { return state_->fixed_size; }
    void set_capacity(int64_t bytes) override;
    void forget() override;

  private:
    FileId id_of(const std::string& dir, const FakeFile& file); // the same for open and identity
    std::shared_ptr<FakeState> state_;
};
