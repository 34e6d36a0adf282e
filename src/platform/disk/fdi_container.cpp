// Reading the FDI container: the raw disk after the header, read whatever its disk type says, as
// long as the header agrees with the boot sector that follows it. A header that describes another
// disk than the one it holds is refused rather than guessed around: a write through a wrong
// header would land in the wrong place.
#include "fdi_container.h"

#include "fat_bytes.h"

namespace fdi {

bool container(const ImageWindow& file, const uint8_t* first, ImageWindow* disk,
               const char** reason) {
    using namespace boot_field;
    *reason = nullptr;
    const uint64_t header = get32(first + HEADER_SIZE);
    // A FAT boot sector begins with a jump, a partition table's sector never gives the header
    // size's field a value: neither is taken for a header.
    if (get32(first + RESERVED) != 0 || header == 0) return false;
    if (header > file.bytes()) {
        *reason = "its FDI header is larger than the file";
        return true;
    }
    uint8_t boot[ImageWindow::FIRST_SECTOR_BYTES];
    if (!file.read_at(header, boot, sizeof boot) || !(boot[JUMP] == 0xEB || boot[JUMP] == 0xE9)) {
        *reason = "no boot sector follows its FDI header";
        return true;
    }
    const uint32_t sector = get16(boot + boot_field::SECTOR_BYTES);
    if ((*reason = ImageWindow::sector_bytes_fault(sector))) return true;
    if (header % sector != 0)
        *reason = "its FDI header's size is not a whole number of the boot sector's sectors";
    else if (get32(first + SECTOR_BYTES) != sector)
        *reason = "its FDI header's bytes a sector are not the boot sector's";
    else if (get32(first + HEADS) != get16(boot + boot_field::HEADS))
        *reason = "its FDI header's heads are not the boot sector's";
    else if (!file.inner(header, get32(first + DATA_SIZE), sector, disk))
        *reason = "its FDI header's data size runs past the end of the file";
    return true;
}

} // namespace fdi
