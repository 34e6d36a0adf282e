// The FDI container as a probe of a disk image: the raw disk after the header, read whatever its
// disk type says, as long as the header agrees with the boot sector that follows it. A header
// that describes another disk than the one it holds is refused rather than guessed around: a
// write through a wrong header would land in the wrong place.
#include "fat_bytes.h"
#include "fdi_header.h"
#include "platform/disk/medium_kinds.h"

namespace {

const char* fdi_windows(const ImageWindow& disk, const uint8_t* first,
                        std::vector<ImageWindow>* out) {
    using namespace boot_field;
    const uint64_t header = get32(first + fdi::HEADER_SIZE);
    // A FAT boot sector begins with a jump, a partition table's sector never gives the header
    // size's field a value: neither is taken for a header.
    if (get32(first + fdi::RESERVED) != 0 || header == 0) return nullptr;
    if (header > disk.bytes()) return "its FDI header is larger than the file";
    uint8_t boot[ImageWindow::FIRST_SECTOR_BYTES];
    if (!disk.read_at(header, boot, sizeof boot) || !(boot[JUMP] == 0xEB || boot[JUMP] == 0xE9))
        return "no boot sector follows its FDI header";
    const uint32_t sector = get16(boot + SECTOR_BYTES);
    if (const char* fault = ImageWindow::sector_bytes_fault(sector)) return fault;
    if (header % sector != 0)
        return "its FDI header's size is not a whole number of the boot sector's sectors";
    if (get32(first + fdi::SECTOR_BYTES) != sector)
        return "its FDI header's bytes a sector are not the boot sector's";
    if (get32(first + fdi::HEADS) != get16(boot + HEADS))
        return "its FDI header's heads are not the boot sector's";
    const uint64_t data = get32(first + fdi::DATA_SIZE);
    ImageWindow raw;
    if (!disk.inner(header, data, sector, &raw))
        return "its FDI header's data size runs past the end of the file";
    out->push_back(raw);
    return nullptr;
}

} // namespace

// The probe in the table of medium_kinds.cpp.
extern const ImageProbe FDI_CONTAINER_PROBE = {fdi_windows};
