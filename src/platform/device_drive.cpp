// Device drives at the new-disk prompt: the medium let go while the prompt waits, and what is put
// in afterwards looked at before it is used, so that a medium just filled, one that is no DOS disk
// or one of this run's is never written.
#include "platform/device_drive.h"

#include <algorithm>
#include <vector>

#include "platform/disk.h"
#include "platform/disk/device_medium.h"
#include "platform/disk/drive_letter.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/volume_label.h"
#include "platform/drives.h"
#include "platform/screen/stdout.h"

namespace {

struct DeviceDrive {
    std::string label;             // --label, for the blank media it formats
    std::vector<uint32_t> serials; // of each disk of the run, in order: disk 1 first
    FatIdentity filled;            // the medium in the drive when the prompt began
    bool have_filled = false;
    bool waiting = false; // let go, and no medium taken since
    std::string let_go;   // the device let go
};

DeviceDrive devices[DRIVE_COUNT];

// What stops a medium from being used: said of the disk in drive DRIVE at the prompt, and of the
// device as the user named it (SHOWN) at start-up.
std::string refusal(int drive, const std::string& shown, DeviceContent content,
                    const std::string& why) {
    const std::string letter = std::string(1, drive_letter(drive)) + ":";
    const std::string disk = shown.empty() ? "The disk in drive " + letter : "'" + shown + "'";
    switch (content) {
    case DeviceContent::FAT:
        break;
    case DeviceContent::OTHER:
        return disk + " is not a DOS disk; it is left as it is";
    case DeviceContent::NO_MEDIUM:
        return shown.empty() ? "There is no disk in drive " + letter : disk + " holds no medium";
    case DeviceContent::HELD:
        return (shown.empty() ? "Drive " + letter : disk) +
               " is mounted or held by another program";
    case DeviceContent::UNREADABLE:
        return disk + " cannot be read (" + why + ")";
    case DeviceContent::WRITE_PROTECTED:
        return disk + " is write-protected";
    }
    return "";
}

// DRIVE's medium at PATH, made ready: FAT, or formatted when blank (as disk NUMBER of the run).
DeviceContent make_ready(int drive, const std::string& path, int number, bool* formatted,
                         std::string* why) {
    return device_content(path, volume_label_of(devices[drive - 1].label, number), formatted, why);
}

// The disk of the run that DRIVE now holds is the next one.
void count_disk(int drive, const std::string& path) {
    FatIdentity id;
    if (fat_identity(path, &id) && id.serial != 0) devices[drive - 1].serials.push_back(id.serial);
}

} // namespace

bool device_drive_mount(int drive, const std::string& path, std::string* error) {
    if (!check_drive(drive, error)) return false;
    bool formatted = false;
    std::string why;
    const int number = static_cast<int>(devices[drive - 1].serials.size()) + 1;
    const DeviceContent content = make_ready(drive, path, number, &formatted, &why);
    // A write-protected medium is read as it is (a source, or a destination that fails each file
    // as a write does).
    if (content != DeviceContent::WRITE_PROTECTED) *error = refusal(drive, path, content, why);
    if (content != DeviceContent::WRITE_PROTECTED && !error->empty()) return false;
    if (!mount_drive(drive, path, error)) return false;
    count_disk(drive, path);
    return true;
}

void device_drive_set_label(int drive, const std::string& text) {
    if (drive >= 1 && drive <= DRIVE_COUNT) devices[drive - 1].label = text;
}

bool device_drive(int drive) {
    return drive >= 1 && drive <= DRIVE_COUNT && is_device_path(drive_host_path(drive));
}

void device_drive_release(int drive) {
    if (!device_drive(drive)) return;
    DeviceDrive& d = devices[drive - 1];
    // Again after a medium that was not taken: the one filled before stays the one to tell.
    if (!d.waiting) d.have_filled = fat_identity(drive_host_path(drive), &d.filled);
    d.waiting = true;
    d.let_go = drive_host_path(drive);
    drives_forget_media(); // each volume flushes and closes its device as it goes
}

bool device_drive_take(int drive) {
    if (!device_drive(drive)) return true;
    DeviceDrive& d = devices[drive - 1];
    const std::string path = drive_host_path(drive);
    // Another medium of the drive's series went in (Ctrl+F4), looked at as it went in.
    if (path != d.let_go) d.waiting = false;
    if (!d.waiting) return true;
    bool formatted = false;
    std::string why;
    const DeviceContent content =
        make_ready(drive, path, static_cast<int>(d.serials.size()) + 1, &formatted, &why);
    std::string line = refusal(drive, "", content, why);
    FatIdentity id;
    const std::string disk = std::string("The disk in drive ") + drive_letter(drive) + ": ";
    if (line.empty() && fat_identity(path, &id)) {
        const auto known = std::find(d.serials.begin(), d.serials.end(), id.serial);
        if (d.have_filled && id == d.filled)
            line = disk + "is the one just filled";
        else if (id.serial != 0 && known != d.serials.end())
            line =
                disk + "is disk " + std::to_string(known - d.serials.begin() + 1) + " of this run";
    }
    std::string error;
    if (line.empty() && !mount_drive(drive, path, &error)) line = disk + "cannot be used: " + error;
    if (!line.empty()) {
        write_stdout("\n%s", line.c_str());
        return false;
    }
    if (formatted)
        write_stdout("\nThe blank disk in drive %c: was given a file system", drive_letter(drive));
    count_disk(drive, path);
    d.waiting = false;
    return true;
}
