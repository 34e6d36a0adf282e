// Block devices as drives: what is in the drive, and the device kind of the table. A device is
// someone's disk: it is opened exclusively (which a mounted one refuses), written only where it
// holds a FAT file system or is blank by a strict rule, and flushed when it is let go.
#include "platform/disk/device_medium.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "platform/disk/fat_format.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/fat_medium.h"
#include "platform/disk/medium_kind.h"
#include "platform/io/posix_io.h"

namespace {

// The part of a medium that shows whether it is blank.
constexpr size_t BLANK_SPAN = 64 * 1024;
constexpr unsigned LOOP_MAJOR = 7;

// What the kernel says of the device RDEV in its folder of /sys ("" when it says nothing).
std::string sys_text(dev_t rdev, const char* what) {
    const std::string path = "/sys/dev/block/" + std::to_string(major(rdev)) + ":" +
                             std::to_string(minor(rdev)) + "/" + what;
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

bool sys_has(dev_t rdev, const char* what) {
    struct stat st;
    const std::string path = "/sys/dev/block/" + std::to_string(major(rdev)) + ":" +
                             std::to_string(minor(rdev)) + "/" + what;
    return ::stat(path.c_str(), &st) == 0;
}

// Every byte of the span the same, and one that a new or freshly formatted diskette holds.
bool all_blank(const unsigned char* first, size_t length) {
    if (length == 0 || (first[0] != 0x00 && first[0] != 0xF6)) return false;
    return std::all_of(first, first + length, [&](unsigned char b) { return b == first[0]; });
}

DeviceContent open_failed(int error, std::string* why) {
    *why = std::strerror(error);
    switch (error) {
    case ENOMEDIUM:
    case ENXIO:
        return DeviceContent::NO_MEDIUM;
    case EBUSY:
        return DeviceContent::HELD;
    case EROFS:
    case EACCES:
    case EPERM:
        return DeviceContent::WRITE_PROTECTED;
    default:
        return DeviceContent::UNREADABLE;
    }
}

} // namespace

bool is_device_path(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool blank_medium(dev_t rdev, uint64_t bytes, const unsigned char* first, size_t length) {
    if (length < std::min<uint64_t>(bytes, BLANK_SPAN) || !all_blank(first, length)) return false;
    // A partition or a compressed-memory device may begin with zeros and is never a diskette.
    if (sys_has(rdev, "partition") || sys_text(rdev, "uevent").find("zram") != std::string::npos ||
        sys_has(rdev, "comp_algorithm"))
        return false;
    return fat_is_diskette_size(bytes) || major(rdev) == LOOP_MAJOR ||
           sys_text(rdev, "removable") == "1";
}

DeviceContent device_content(const std::string& path, const std::string& label, bool* formatted,
                             std::string* why) {
    *formatted = false;
    why->clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        // Opened for reading where writing is refused: still held, or no medium, says more.
        if (error == EROFS || error == EACCES || error == EPERM) {
            const int ro = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NOCTTY);
            if (ro < 0) return open_failed(errno, why);
            ::close(ro);
        }
        return open_failed(error, why);
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    uint64_t bytes = 0;
    int read_only = 0;
    if (::fstat(fd, &st) != 0 || ::ioctl(fd, BLKGETSIZE64, &bytes) != 0 || bytes == 0)
        return DeviceContent::NO_MEDIUM;
    if (::ioctl(fd, BLKROGET, &read_only) == 0 && read_only) return DeviceContent::WRITE_PROTECTED;
    std::vector<unsigned char> first(static_cast<size_t>(std::min<uint64_t>(bytes, BLANK_SPAN)));
    if (!pread_all(fd, 0, first.data(), first.size())) {
        *why = std::strerror(errno ? errno : EIO);
        return DeviceContent::UNREADABLE;
    }
    if (fat_is_image(path)) return DeviceContent::FAT;
    if (!blank_medium(st.st_rdev, bytes, first.data(), first.size())) return DeviceContent::OTHER;
    std::string error;
    if (!fat_format_device(fd, bytes, label, &error)) {
        *why = error;
        return DeviceContent::UNREADABLE;
    }
    ::ioctl(fd, BLKFLSBUF, 0);
    *formatted = true;
    return DeviceContent::FAT;
}

namespace {

bool device_takes(const struct stat& st) {
    return S_ISBLK(st.st_mode);
}

// What is in a device is looked at when it goes in.
bool device_holds(const std::string& path, const struct stat& st, const MediumOptions& options) {
    (void)path, (void)options;
    return S_ISBLK(st.st_mode);
}

// A pattern names files and folders, never devices.
bool device_named(const std::string& path) {
    (void)path;
    return false;
}

uint64_t device_fresh_bytes(uint64_t bytes, const MediumOptions& options) {
    (void)options; // a blank medium gets a file system of its own size, never partitioned
    return fat_fresh_free_bytes(bytes);
}

bool device_size_possible(const std::string& path, uint64_t bytes, const MediumOptions& options,
                          std::string* error) {
    (void)path, (void)bytes, (void)options;
    *error = "a device has the size of its medium";
    return false;
}

bool device_make(const std::string& path, const std::string& shown, uint64_t bytes,
                 const std::string& label, const MediumOptions& options, bool* made,
                 std::string* error) {
    (void)path, (void)bytes, (void)label, (void)options;
    *made = false;
    *error = "'" + shown + "' is a device, which is not made";
    return false;
}

} // namespace

// The kind in the table of medium_kinds.cpp.
extern const MediumKind DEVICE_KIND = {
    "device", device_takes,         device_holds,       device_named,         fat_kind_open,
    false,    fat_kind_empty_bytes, device_fresh_bytes, device_size_possible, device_make,
};
