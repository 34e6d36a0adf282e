// A host directory as the medium of a drive: the drive sees the 8.3 names below its root, and
// nothing outside it. A capacity makes it a disk of that size.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk/medium.h"

class HostMedium : public Medium {
  public:
    explicit HostMedium(std::string root) : root_(std::move(root)) {} // a real path
    int walk(const std::vector<std::string>& names, MediumDir* dir) override;
    void list(const MediumDir& dir, const char name[8], const char ext[3], int attributes,
              std::vector<Match>* out) override;
    StreamOpening open(const MediumDir& dir, const std::string& name83, OpenMode mode) override;
    int remove(const MediumDir& dir, const std::string& name83) override;
    bool identity(const MediumDir& dir, const std::string& name83, FileId* id) override;
    DiskFree free_space() override;
    void set_capacity(int64_t bytes) override { capacity_ = bytes; }
    uint64_t empty_bytes() const override { return static_cast<uint64_t>(capacity_); }

  private:
    std::string root_;     // real path of the host directory
    int64_t capacity_ = 0; // bytes of the emulated disk; 0 = the host's own size
};

// The operations of a stream on a host file, whose handle is its descriptor.
const StreamOps* host_stream_ops();
// The modification time of the host file that a reading stream's HANDLE reads, as it was opened;
// false when it is none.
bool host_stream_time(intptr_t handle, timespec* when);
// The host file that a writing stream's HANDLE writes gets WHEN as its modification time at its
// close, after its last write.
void host_stream_keep_time(intptr_t handle, const timespec& when);
