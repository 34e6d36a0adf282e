// A FAT disk image as a drive's medium: the drive's paths mapped onto the image's directories,
// and one volume per image for the whole run.
#include "platform/disk/fat_medium.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <strings.h>
#include <utility>

#include "platform/disk/dos_codes.h"
#include "platform/disk/fat_format.h"
#include "platform/disk/fat_long_name.h"
#include "platform/disk/file_time.h"
#include "platform/disk/held_files.h"
#include "platform/disk/medium_kind.h"
#include "platform/names/dos_name.h"
#include "platform/names/unicode.h"

namespace {

// Every FAT medium there is, that is every image mounted on a drive.
std::vector<const FatMedium*> media;

// Every volume opened, by the image it lies on. A drive that lets go of its medium while a stream
// still holds it leaves the volume alive with that stream only; mounting the image again must
// find that volume, or two tables would hand out the same free clusters.
struct OpenedImage {
    dev_t dev, rdev;
    ino_t ino;
    int partition; // as the medium asked for it
    std::weak_ptr<FatVolume> volume;
};
std::vector<OpenedImage> opened_images;

} // namespace

FatMedium::FatMedium(std::string path, int partition, std::shared_ptr<FatVolume> volume)
    : path_(std::move(path)), partition_(partition), volume_(std::move(volume)) {
    code_page_ = &fat_volume_code_page(*volume_);
    media.push_back(this);
}

FatMedium::~FatMedium() {
    media.erase(std::remove(media.begin(), media.end(), this), media.end());
}

namespace {

// Whether a host file is a disk image that the run holds: mounted on a drive, or a volume that a
// stream still holds.
bool image_is_held(const struct stat& st) {
    struct stat image;
    for (const FatMedium* m : media)
        if (::stat(m->path().c_str(), &image) == 0 && image.st_dev == st.st_dev &&
            image.st_ino == st.st_ino)
            return true;
    for (const OpenedImage& o : opened_images)
        if (o.dev == st.st_dev && o.ino == st.st_ino && !o.volume.expired()) return true;
    return false;
}

} // namespace

std::unique_ptr<FatMedium> FatMedium::open_image(const std::string& path, std::string* error,
                                                 int partition) {
    held_files_register(image_is_held);
    std::shared_ptr<FatVolume> volume = open_volume(path, partition, error);
    if (!volume) return nullptr;
    return std::unique_ptr<FatMedium>(new FatMedium(path, partition, std::move(volume)));
}

// An image mounted on two drives is one medium: both drives share one volume, so that neither
// keeps a table that the other's writes have changed. Each mounted image's path is looked at
// afresh (what it names now), then the volumes that streams still hold. Two partitions of one
// hard disk are two volumes on one open file: the partition asked for is found through a volume
// of the run that holds the file, and shared when it is that volume's own.
std::shared_ptr<FatVolume> FatMedium::open_volume(const std::string& path, int partition,
                                                  std::string* error) {
    struct stat st, other;
    // The volumes of the run on this file, the one asked for (the same partition) first.
    std::vector<std::shared_ptr<FatVolume>> same_file;
    const bool known = ::stat(path.c_str(), &st) == 0;
    if (known)
        for (const FatMedium* m : media)
            if (m->volume_ && ::stat(m->path_.c_str(), &other) == 0 && other.st_dev == st.st_dev &&
                other.st_ino == st.st_ino && other.st_rdev == st.st_rdev) {
                if (m->partition_ == partition) return m->volume_;
                same_file.push_back(m->volume_);
            }
    opened_images.erase(std::remove_if(opened_images.begin(), opened_images.end(),
                                       [](const OpenedImage& o) { return o.volume.expired(); }),
                        opened_images.end());
    if (known)
        for (const OpenedImage& o : opened_images)
            if (o.dev == st.st_dev && o.ino == st.st_ino && o.rdev == st.st_rdev)
                if (std::shared_ptr<FatVolume> v = o.volume.lock()) {
                    if (o.partition == partition) return v;
                    same_file.push_back(v);
                }
    std::shared_ptr<FatVolume> v =
        fat_open_volume(path, error, partition, same_file.empty() ? nullptr : same_file[0].get());
    if (!v) return nullptr;
    // Asked for by another number (its first FAT partition, say), a partition already open.
    for (const std::shared_ptr<FatVolume>& held : same_file)
        if (fat_volume_start(*held) == fat_volume_start(*v)) return held;
    if (known) opened_images.push_back({st.st_dev, st.st_rdev, st.st_ino, partition, v});
    return v;
}

FatVolume* FatMedium::volume() {
    std::string error;
    if (!volume_) volume_ = open_volume(path_, partition_, &error);
    return volume_.get();
}

void FatMedium::forget() {
    if (volume_ && !fat_volume_in_use(*volume_)) volume_.reset();
}

int FatMedium::walk(const std::vector<std::string>& names, MediumDir* dir) {
    FatVolume* v = volume();
    if (!v) return DOS_PATH_NOT_FOUND;
    return fat_find_directory(*v, names, &dir->cluster);
}

// Files only (no directory or volume label), hidden and system ones only when asked for, names
// that are no valid 8.3 name never; in the order on disk.
void FatMedium::list(const MediumDir& dir, const char pattern_name[8], const char pattern_ext[3],
                     int attributes, std::vector<Match>* matches, size_t most) {
    FatVolume* v = volume();
    std::vector<FatListing> entries;
    if (!v || fat_list_directory(*v, dir.cluster, &entries) != DOS_OK) return;
    for (const FatListing& e : entries) {
        if (matches->size() >= most) break;
        if (e.attributes & (DOS_DIRECTORY | DOS_VOLUME_LABEL)) continue;
        if (e.attributes & (DOS_HIDDEN | DOS_SYSTEM) & ~attributes) continue;
        if (!is_83_name(code_page(), e.name) || e.size > INT32_MAX) continue;
        if (!matches_pattern(code_page(), e.name, pattern_name, pattern_ext)) continue;
        matches->push_back({e.name, static_cast<int32_t>(e.size)});
    }
}

StreamOpening FatMedium::open(const MediumDir& dir, const std::string& name, OpenMode mode) {
    if (!volume()) return StreamOpening{nullptr, -1, -1, 0, 0};
    return fat_open_stream(volume_, dir.cluster, name, mode);
}

// The entry that was written, where it lay: what the read-back reads of it comes from the image
// file, and what the volume keeps stays for the files that follow.
StreamOpening FatMedium::open_written(const MediumDir& dir, const std::string& name,
                                      const FileId& id) {
    (void)dir;
    if (!volume()) return StreamOpening{nullptr, -1, -1, 0, 0};
    return fat_open_read_back(volume_, name, id.ino);
}

int FatMedium::remove(const MediumDir& dir, const std::string& name) {
    FatVolume* v = volume();
    if (!v) return DOS_FILE_NOT_FOUND;
    return fat_delete_file(*v, dir.cluster, name);
}

// A file on an image is named by its volume and where its entry lies.
bool FatMedium::identity(const MediumDir& dir, const std::string& name, FileId* id) {
    FatVolume* v = volume();
    uint64_t where;
    if (!v || !fat_file_identity(*v, dir.cluster, name, &where)) return false;
    *id = FileId{v, 0, where};
    return true;
}

bool FatMedium::long_name(const MediumDir& dir, const std::string& name83, std::string* name,
                          const char** fault) {
    *fault = nullptr;
    FatVolume* v = volume();
    std::u16string units;
    if (!v || !fat_long_name(*v, dir.cluster, name83, &units)) return false;
    if (utf16_to_utf8(units, name)) return true;
    *fault = "holds an unpaired surrogate";
    return false;
}

StreamOpening FatMedium::open_long(const MediumDir& dir, const std::string& name83,
                                   const std::string& long_name, bool usable,
                                   std::string* written83) {
    *written83 = name83;
    if (!volume()) return StreamOpening{nullptr, -1, -1, 0, 0};
    return usable ? fat_open_long(volume_, dir.cluster, long_name, written83)
                  : fat_open_unnamed(volume_, dir.cluster, long_name, written83);
}

size_t FatMedium::long_target_entries(const MediumDir& dir, const std::string& name83,
                                      const std::string& long_name, bool usable) {
    FatVolume* v = volume();
    return v ? fat_long_target_entries(*v, dir.cluster, name83, long_name, usable) : 1;
}

bool FatMedium::directory_room(const MediumDir& dir, size_t count) {
    FatVolume* v = volume();
    return v && count > 0 && fat_directory_room(*v, dir.cluster, count - 1);
}

DiskFree FatMedium::free_space() {
    FatVolume* v = volume();
    return v ? fat_disk_free(*v) : disk_free_figures(0, 0);
}

bool FatMedium::directory_entries(const MediumDir& dir, DirectoryEntries* entries) {
    FatVolume* v = volume();
    return v && fat_directory_entries(*v, dir.cluster, entries);
}

// A subdirectory is named by its volume and first cluster, which also keeps a damaged image whose
// entry leads back up from being walked without end.
bool FatMedium::subdirectories(const MediumDir& dir, std::vector<SubdirMatch>* out,
                               SubdirMatch* self) {
    FatVolume* v = volume();
    std::vector<FatListing> entries;
    const char* broken = nullptr;
    if (!v || fat_list_directory(*v, dir.cluster, &entries, &broken) != DOS_OK) return false;
    // The volume stands where a host folder has its device: two images' clusters are never one.
    const uint64_t volume_key = reinterpret_cast<uintptr_t>(v);
    for (const FatListing& e : entries) {
        if ((e.attributes & (DOS_DIRECTORY | DOS_VOLUME_LABEL)) != DOS_DIRECTORY) continue;
        if (!is_83_name(code_page(), e.name) || e.first == 0) continue;
        int64_t seconds = -1;
        if (!fat_fields_time(e.time, e.date, &seconds)) seconds = -1;
        SubdirMatch match{e.name, volume_key, e.first, seconds, ""};
        std::u16string units;
        if (fat_long_name(*v, dir.cluster, e.name, &units) &&
            !utf16_to_utf8(units, &match.long_name))
            match.long_name.clear();
        out->push_back(match);
    }
    std::sort(out->begin(), out->end(),
              [](const SubdirMatch& a, const SubdirMatch& b) { return a.name < b.name; });
    *self = SubdirMatch{"", volume_key, dir.cluster, -1, ""};
    if (broken) self->fault = broken;
    return true;
}

int FatMedium::make_directory(const MediumDir& dir, const std::string& name, int64_t seconds) {
    FatVolume* v = volume();
    if (!v) return DOS_PATH_NOT_FOUND;
    return fat_make_directory(*v, dir.cluster, name, seconds);
}

int FatMedium::make_long_directory(const MediumDir& dir, const std::string& long_name,
                                   int64_t seconds, std::string* name83) {
    FatVolume* v = volume();
    if (!v) return DOS_PATH_NOT_FOUND;
    return fat_make_long_directory(*v, dir.cluster, long_name, seconds, name83);
}

namespace {

bool image_takes(const struct stat& st) {
    return S_ISREG(st.st_mode);
}

bool image_holds(const std::string& path, const struct stat& st, const MediumOptions& options) {
    return S_ISREG(st.st_mode) && fat_is_image(path, options.partition);
}

bool image_named(const std::string& path) {
    static const char* const extensions[] = {".img", ".ima", ".vfd", ".flp",
                                             ".hdm", ".fdi", ".vhd"};
    for (const char* ext : extensions) {
        const size_t n = std::strlen(ext);
        if (path.size() > n && strncasecmp(path.c_str() + path.size() - n, ext, n) == 0 &&
            path[path.size() - n - 1] != '/')
            return true;
    }
    return false;
}

uint64_t image_fresh_bytes(uint64_t bytes, const MediumOptions& options) {
    return fat_fresh_free_bytes(bytes, options);
}

bool image_size_possible(const std::string& path, uint64_t bytes, const MediumOptions& options,
                         std::string* error) {
    return fat_size_possible(path, bytes, error, options);
}

// The format never takes a name that a file has, so no existing file is ever formatted over,
// and takes away what it made when it fails.
bool image_make(const std::string& path, const std::string& shown, uint64_t bytes,
                const std::string& label, const MediumOptions& options, bool* made,
                std::string* error) {
    bool taken = false;
    if ((*made = fat_format_image(path, bytes, label, error, &taken, options))) return true;
    if (taken) return true; // another process made it first: the caller sees what is there
    // The format names the host path; reasons here name the medium as they show it.
    const std::string named = "'" + path + "': ";
    if (error->compare(0, named.size(), named) == 0) error->erase(0, named.size());
    *error = "'" + shown + "' cannot be made: " + *error;
    return false;
}

} // namespace

std::unique_ptr<Medium> fat_kind_open(const std::string& path, const MediumOptions& options,
                                      std::string* error) {
    return FatMedium::open_image(path, error, options.partition);
}

uint64_t fat_kind_empty_bytes(const std::string& path, int64_t capacity,
                              const MediumOptions& options) {
    (void)capacity;
    return fat_empty_free_bytes(path, options.partition);
}

// The kind in the table of medium_kinds.cpp.
extern const MediumKind FAT_IMAGE_KIND = {
    "disk image", image_takes,          image_holds,       image_named,         fat_kind_open,
    false,        fat_kind_empty_bytes, image_fresh_bytes, image_size_possible, image_make,
};
