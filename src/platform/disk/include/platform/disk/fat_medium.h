// A FAT disk image as the medium of a drive: its volume, opened once and shared by every drive
// that mounts the same image, read afresh after it was forgotten.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/disk/fat_image.h"
#include "platform/disk/medium.h"
#include "platform/disk/medium_options.h"

class FatMedium : public Medium {
  public:
    // The image at PATH (a real path), its file system in partition PARTITION of a hard disk (0:
    // the first FAT12/16 one; see fat_open_volume), or nullptr with a one-line reason.
    static std::unique_ptr<FatMedium> open_image(const std::string& path, std::string* error,
                                                 int partition = 0);
    ~FatMedium() override;
    FatMedium(const FatMedium&) = delete;
    FatMedium& operator=(const FatMedium&) = delete;

    int walk(const std::vector<std::string>& names, MediumDir* dir) override;
    void list(const MediumDir& dir, const char name[8], const char ext[3], int attributes,
              std::vector<Match>* out, size_t most) override;
    StreamOpening open(const MediumDir& dir, const std::string& name83, OpenMode mode) override;
    bool empty(StreamOpening* opening) override { return fat_empty_stream(opening); }
    int remove(const MediumDir& dir, const std::string& name83) override;
    bool identity(const MediumDir& dir, const std::string& name83, FileId* id) override;
    StreamOpening open_written(const MediumDir& dir, const std::string& name83,
                               const FileId& id) override;
    bool long_name(const MediumDir& dir, const std::string& name83, std::string* name,
                   const char** fault) override;
    bool keeps_long_names() const override { return true; }
    StreamOpening open_long(const MediumDir& dir, const std::string& name83,
                            const std::string& long_name, bool usable,
                            std::string* written83) override;
    size_t long_target_entries(const MediumDir& dir, const std::string& name83,
                               const std::string& long_name, bool usable) override;
    bool directory_room(const MediumDir& dir, size_t count) override;
    DiskFree free_space() override;
    bool directory_entries(const MediumDir& dir, DirectoryEntries* entries) override;
    bool counts_directory_entries() const override { return true; }
    bool subdirectories(const MediumDir& dir, std::vector<SubdirMatch>* out,
                        SubdirMatch* self) override;
    int make_directory(const MediumDir& dir, const std::string& name83, int64_t seconds) override;
    int make_long_directory(const MediumDir& dir, const std::string& long_name, int64_t seconds,
                            std::string* name83) override;
    const void* file_space() override { return volume(); }
    const char* fixed_size() const override { return "is a disk image, whose size is its own"; }
    // Drops the volume, unless a stream still writes or reads it: a second volume on the same
    // image would allocate from a table that the stream's writes have left behind.
    void forget() override;

    const std::string& path() const { return path_; }
    std::string host_path() const override { return path_; }

  private:
    FatMedium(std::string path, int partition, std::shared_ptr<FatVolume> volume);
    FatVolume* volume(); // read afresh when forgotten; nullptr when it cannot be read
    static std::shared_ptr<FatVolume> open_volume(const std::string& path, int partition,
                                                  std::string* error);

    std::string path_;
    int partition_; // the hard disk's partition that the medium is, 0 for its first FAT one
    std::shared_ptr<FatVolume> volume_;
};

// The entries that every kind of medium holding a FAT volume of its own size (an image file, a
// device) has in its table: the medium opened in the drive's partition, and the free bytes of
// the volume with nothing on it (CAPACITY left aside: the volume's size is its own).
std::unique_ptr<Medium> fat_kind_open(const std::string& path, const MediumOptions& options,
                                      std::string* error);
uint64_t fat_kind_empty_bytes(const std::string& path, int64_t capacity,
                              const MediumOptions& options);
