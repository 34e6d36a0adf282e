// A checker of VHD files for the end-to-end tests, written apart from the program's own reading
// of them: the footer at the end of the file (else, for a dynamic disk, its copy at the start),
// its checksum, a dynamic disk's header and its checksum, and every entry of the block table for
// the disk's blocks: inside the file and before its footer, clear of the footer's copy, the
// header, the table and every other block. Prints one line of what it finds ("dynamic, 5 blocks,
// footer at the end") or of what is wrong, and ends with status 0 when the file is sound, 1 when
// it is not, 2 when it cannot be read.
//
//   vhd_check FILE
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<uint8_t> file;

uint64_t big(size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | file.at(at + i);
    return v;
}

// Whether the 512 bytes (or BYTES) at AT hold COOKIE and the format's checksum, stored at
// CHECKSUM within them: the complement of the sum of every other byte.
bool sound(size_t at, size_t bytes, const char* cookie, size_t checksum) {
    if (at + bytes > file.size() || std::memcmp(&file[at], cookie, 8) != 0) return false;
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; ++i)
        if (i < checksum || i >= checksum + 4) sum += file[at + i];
    return static_cast<uint32_t>(~sum) == big(at + checksum, 4);
}

int wrong(const std::string& what) {
    std::printf("wrong: %s\n", what.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vhd_check FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "vhd_check: cannot open %s\n", argv[1]);
        return 2;
    }
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (file.size() < 512) return wrong("shorter than a footer");
    const size_t end_footer = file.size() - 512;
    const bool at_end = sound(end_footer, 512, "conectix", 64);
    const bool at_start = sound(0, 512, "conectix", 64);
    const size_t footer = at_end ? end_footer : 0;
    if (!at_end && !(at_start && big(60, 4) == 3))
        return wrong("no footer at the end, nor a dynamic disk's copy at the start");
    const uint64_t disk = big(footer + 48, 8);
    const uint64_t type = big(footer + 60, 4);
    const std::string where = at_end ? "footer at the end" : "footer only at the start";
    if (type == 2) {
        if (disk + 512 > file.size()) return wrong("a fixed disk longer than the file");
        std::printf("fixed, %llu bytes, %s\n", static_cast<unsigned long long>(disk),
                    where.c_str());
        return 0;
    }
    if (type != 3) return wrong("disk type " + std::to_string(type));
    if (at_end && at_start && std::memcmp(&file[0], &file[end_footer], 512) != 0)
        return wrong("the footer and its copy differ");
    const uint64_t header = big(footer + 16, 8);
    if (header > file.size() || !sound(header, 1024, "cxsparse", 36))
        return wrong("no sound dynamic header");
    const uint64_t table = big(header + 16, 8), entries = big(header + 28, 4);
    const uint64_t block = big(header + 32, 4);
    if (block == 0 || (block & (block - 1)) != 0 || block % 512 != 0)
        return wrong("block size " + std::to_string(block));
    const uint64_t blocks = (disk + block - 1) / block;
    const uint64_t table_bytes = (blocks * 4 + 511) / 512 * 512;
    if (entries < blocks) return wrong("a table shorter than the disk");
    if (table + table_bytes > file.size()) return wrong("a table past the end of the file");
    const uint64_t bitmap = (block / 512 / 8 + 511) / 512 * 512;
    const uint64_t limit = at_end ? end_footer : file.size();
    std::vector<std::pair<uint64_t, uint64_t>> spans = {
        {0, 512}, {header, header + 1024}, {table, table + table_bytes}};
    size_t allocated = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t entry = big(table + b * 4, 4);
        if (entry == 0xFFFFFFFF) continue;
        const uint64_t first = entry * 512, last = first + bitmap + block;
        if (last > limit)
            return wrong("block " + std::to_string(b) + " runs past the end of the file");
        spans.push_back({first, last});
        ++allocated;
    }
    std::sort(spans.begin(), spans.end());
    uint64_t reach = 0;
    for (const auto& span : spans) {
        if (span.first < reach) return wrong("two spans of the file overlap");
        reach = std::max(reach, span.second);
    }
    std::printf("dynamic, %zu blocks, %s\n", allocated, where.c_str());
    return 0;
}
