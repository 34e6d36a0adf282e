// The contract that every medium keeps, one suite run over each: a host directory, a FAT disk
// image (a whole file, and a hard disk's partition) and the fake in memory. A new medium gets a
// harness here and is held to the same cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/dos_codes.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/fat_medium.h"
#include "platform/disk/host_medium.h"
#include "platform/names/dos_name.h"
#include "support/fake_medium.h"

namespace {

// A file that a medium starts with: its directory ("" the root, or "SUB"), its 8.3 name and its
// bytes.
struct Seed {
    std::string dir, name, bytes;
};

// 2001-02-03 04:05:06 UTC, an even second: every medium keeps it exactly.
constexpr int64_t OLD_TIME = 981173106;

// A temporary host directory, for the host medium and for the image file.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rudivezu-contract.XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void write_host_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() -
                  (std::chrono::system_clock::now() -
                   std::chrono::system_clock::from_time_t(static_cast<std::time_t>(OLD_TIME))));
}

// What a medium's suite needs beyond the Medium interface: making the medium with its first
// files, and the medium's own ways to limit its room; a file's time its streams give. Each is what
// a test of that medium alone would use.
class Harness {
  public:
    virtual ~Harness() = default;
    // The medium holding SEEDS, or nullptr with a reason in *skip when it cannot be made here.
    // BYTES > 0: a write that would take the medium's files past about that many bytes fails.
    virtual std::unique_ptr<Medium> make(const std::vector<Seed>& seeds, int64_t bytes,
                                         std::string* skip) = 0;
    // The modification time that a reading stream of the medium gives; false when it keeps none.
    static bool time_of(const StreamOpening& reading, int64_t* seconds) {
        timespec when{};
        if (!reading.ops->time || !reading.ops->time(reading.handle, &when)) return false;
        *seconds = static_cast<int64_t>(when.tv_sec);
        return true;
    }
};

class HostHarness : public Harness {
  public:
    std::unique_ptr<Medium> make(const std::vector<Seed>& seeds, int64_t bytes,
                                 std::string*) override {
        for (const Seed& s : seeds)
            write_host_file(root() + "/" + (s.dir.empty() ? "" : s.dir + "/") + s.name, s.bytes);
        std::filesystem::create_directories(root() + "/SUB");
        // The host's own free space changes with whatever else the machine does: a capacity
        // makes it the medium's alone.
        auto medium = std::make_unique<HostMedium>(root());
        medium->set_capacity(bytes > 0 ? bytes : 1440 * 1024);
        return medium;
    }

  private:
    std::string root() const { return std::filesystem::canonical(temp_.path()).string(); }
    TempDir temp_;
};

// A FAT image: the whole file (PARTITIONED false), or the one partition of a hard disk's table
// from 1 MiB on, with more of the disk after it, so that the image's window lies at a base offset
// and ends before the file does.
template <bool PARTITIONED> class ImageHarness : public Harness {
  public:
    std::unique_ptr<Medium> make(const std::vector<Seed>& seeds, int64_t bytes,
                                 std::string* skip) override {
        if (std::system("command -v mkfs.fat mcopy mmd >/dev/null 2>&1") != 0) {
            *skip = "dosfstools and mtools are needed";
            return nullptr;
        }
        std::string img = temp_.path() + "/disk.img";
        int kib = bytes > 0 ? static_cast<int>(bytes / 1024) : 1440;
        std::string q = "'" + img + "'", fs = q;
        if (PARTITIONED) {
            if (!partitioned_disk(img, kib)) return nullptr;
            fs = "'" + img + "@@1M'";
        } else if (!run("mkfs.fat --invariant -C " + q + " " + std::to_string(kib))) {
            return nullptr;
        }
        if (!run("mmd -i " + fs + " ::SUB")) return nullptr;
        for (const Seed& s : seeds) {
            std::string file = temp_.path() + "/seed.tmp";
            write_host_file(file, s.bytes);
            std::string to = "::" + (s.dir.empty() ? "" : s.dir + "/") + s.name;
            if (!run("mcopy -m -o -i " + fs + " '" + file + "' '" + to + "'")) return nullptr;
        }
        std::string error;
        std::unique_ptr<FatMedium> medium = FatMedium::open_image(img, &error);
        if (!medium) ADD_FAILURE() << error;
        return medium;
    }

  private:
    static bool run(const std::string& command) {
        if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
        ADD_FAILURE() << command;
        return false;
    }
    // A disk of 1 MiB, a file system of KIB KiB and 64 KiB more, with a table whose first entry
    // is a FAT16 partition of the file system's sectors from sector 2048.
    static bool partitioned_disk(const std::string& img, int kib) {
        const uint32_t sectors = static_cast<uint32_t>(kib) * 2;
        std::vector<char> disk((size_t{1} << 20) + size_t(kib) * 1024 + 65536, 0);
        char* entry = &disk[446];
        entry[4] = 0x06;
        for (int i = 0; i < 4; ++i) {
            entry[8 + i] = static_cast<char>(2048 >> (8 * i));
            entry[12 + i] = static_cast<char>(sectors >> (8 * i));
        }
        disk[510] = 0x55;
        disk[511] = static_cast<char>(0xAA);
        std::ofstream(img, std::ios::binary).write(disk.data(), static_cast<long>(disk.size()));
        return run("mkfs.fat --invariant --offset 2048 '" + img + "' " + std::to_string(kib));
    }
    TempDir temp_;
};

class FakeHarness : public Harness {
  public:
    std::unique_ptr<Medium> make(const std::vector<Seed>& seeds, int64_t bytes,
                                 std::string*) override {
        auto state = std::make_shared<FakeState>();
        state->dirs.push_back({"SUB", {}});
        for (const Seed& s : seeds)
            state->add(s.dir, s.name, s.bytes).seconds = OLD_TIME;
        if (bytes > 0) state->fail_write_at = bytes;
        return std::make_unique<FakeMedium>(state);
    }
};

template <typename H> class MediumContract : public ::testing::Test {
  protected:
    // The medium with SEEDS; the test is skipped when it cannot be made here.
    Medium* medium(const std::vector<Seed>& seeds = {}, int64_t bytes = 0) {
        std::string skip;
        medium_ = harness_.make(seeds, bytes, &skip);
        if (!medium_ && !skip.empty()) {
            skipped_ = skip;
            return nullptr;
        }
        EXPECT_NE(medium_, nullptr);
        return medium_.get();
    }
    const std::string& skipped() const { return skipped_; }

    MediumDir dir(const std::string& name = "") {
        MediumDir d;
        std::vector<std::string> names;
        if (!name.empty()) names.push_back(name);
        EXPECT_EQ(medium_->walk(names, &d), DOS_OK) << name;
        return d;
    }

    // The names that PATTERN matches in D, sorted: the order of a listing is the medium's own.
    std::vector<std::string> names(const MediumDir& d, const char* pattern = "*.*",
                                   size_t most = SIZE_MAX) {
        char name[8], ext[3];
        lay_out_name(CodePage::standard(), pattern, name, ext);
        std::vector<Match> found;
        medium_->list(d, name, ext, 0, &found, most);
        std::vector<std::string> out;
        for (const Match& m : found)
            out.push_back(m.name + "=" + std::to_string(m.size));
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string read(const MediumDir& d, const std::string& name) {
        Stream s = stream_from_opening(medium_->open(d, name, OPEN_READ));
        EXPECT_TRUE(stream_is_open(&s)) << name;
        std::string text;
        unsigned char c;
        while (read_byte(&s, &c) == 1)
            text += static_cast<char>(c);
        EXPECT_FALSE(stream_failed(&s));
        close_stream(&s);
        return text;
    }

    // Writes TEXT through a stream of OPENING; the number of bytes taken before a write failed,
    // and the close's result in *closed.
    static size_t write(const StreamOpening& opening, const std::string& text, int* closed) {
        Stream s = stream_from_opening(opening);
        EXPECT_TRUE(stream_is_open(&s));
        size_t taken = 0;
        while (taken < text.size() && write_byte(&s, static_cast<unsigned char>(text[taken])) == 1)
            ++taken;
        *closed = close_stream(&s);
        return taken;
    }
    void create(const MediumDir& d, const std::string& name, const std::string& text) {
        StreamOpening opening = medium_->open(d, name, OPEN_CREATE);
        ASSERT_NE(opening.ops, nullptr) << name;
        if (!opening.created) {
            ASSERT_TRUE(medium_->empty(&opening));
        }
        int closed;
        EXPECT_EQ(write(opening, text, &closed), text.size());
        EXPECT_EQ(closed, 0);
    }

    static uint64_t free_bytes(const DiskFree& f) {
        return uint64_t{f.available_clusters} * f.bytes_per_sector * f.sectors_per_cluster;
    }

    H harness_;
    std::unique_ptr<Medium> medium_;
    std::string skipped_;
};

#define MEDIUM_OR_SKIP(...)                                                                        \
    Medium* m = this->medium(__VA_ARGS__);                                                         \
    if (!m && !this->skipped().empty()) {                                                          \
        GTEST_SKIP() << this->skipped();                                                           \
    }                                                                                              \
    ASSERT_NE(m, nullptr)

using Media = ::testing::Types<HostHarness, ImageHarness<false>, ImageHarness<true>, FakeHarness>;
class MediumName {
  public:
    template <typename T> static std::string GetName(int) {
        if (std::is_same<T, HostHarness>()) return "Host";
        if (std::is_same<T, ImageHarness<false>>()) return "Image";
        if (std::is_same<T, ImageHarness<true>>()) return "Partition";
        return "Fake";
    }
};
TYPED_TEST_SUITE(MediumContract, Media, MediumName);

TYPED_TEST(MediumContract, WalksToItsDirectoriesAndNoOthers) {
    MEDIUM_OR_SKIP();
    MediumDir d;
    EXPECT_EQ(m->walk({}, &d), DOS_OK);
    EXPECT_EQ(m->walk({"SUB"}, &d), DOS_OK);
    EXPECT_EQ(m->walk({"NOPE"}, &d), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(m->walk({"SUB", "NOPE"}, &d), DOS_PATH_NOT_FOUND);
}

TYPED_TEST(MediumContract, ListsTheMatchingFilesOfOneDirectoryWithTheirSizes) {
    MEDIUM_OR_SKIP({{"", "A.TXT", "abc"},
                    {"", "B.DOC", ""},
                    {"", "LONGNAME.TXT", "12345"},
                    {"SUB", "C.TXT", "x"}});
    MediumDir root = this->dir();
    using V = std::vector<std::string>;
    EXPECT_EQ(this->names(root), (V{"A.TXT=3", "B.DOC=0", "LONGNAME.TXT=5"}));
    EXPECT_EQ(this->names(root, "*.TXT"), (V{"A.TXT=3", "LONGNAME.TXT=5"}));
    EXPECT_EQ(this->names(root, "?.*"), (V{"A.TXT=3", "B.DOC=0"}));
    EXPECT_EQ(this->names(root, "NONE.*"), V{});
    EXPECT_EQ(this->names(root, "*.*", 1).size(), 1u);
    EXPECT_EQ(this->names(this->dir("SUB")), V{"C.TXT=1"});
}

TYPED_TEST(MediumContract, OpensForReadingOnlyAFileThatIsThere) {
    MEDIUM_OR_SKIP({{"SUB", "DATA.BIN", std::string("a\0\xff\r\nz", 6)}});
    MediumDir sub = this->dir("SUB");
    EXPECT_EQ(this->read(sub, "DATA.BIN"), std::string("a\0\xff\r\nz", 6));
    StreamOpening opening = m->open(sub, "DATA.BIN", OPEN_READ);
    EXPECT_EQ(opening.writing, 0);
    opening.ops->close(opening.handle);
    EXPECT_EQ(m->open(sub, "MISSING.BIN", OPEN_READ).ops, nullptr);
    EXPECT_EQ(m->open(this->dir(), "DATA.BIN", OPEN_READ).ops, nullptr);
}

TYPED_TEST(MediumContract, CreateMakesANewFileAndEmptiesAnOldOneOnlyWhenAsked) {
    MEDIUM_OR_SKIP({{"", "OLD.TXT", "old bytes"}});
    MediumDir root = this->dir();
    StreamOpening fresh = m->open(root, "NEW.TXT", OPEN_CREATE);
    ASSERT_NE(fresh.ops, nullptr);
    EXPECT_TRUE(fresh.created);
    EXPECT_EQ(fresh.writing, 1);
    int closed;
    EXPECT_EQ(this->write(fresh, "new", &closed), 3u);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(this->read(root, "NEW.TXT"), "new");

    StreamOpening old = m->open(root, "OLD.TXT", OPEN_CREATE);
    ASSERT_NE(old.ops, nullptr);
    EXPECT_FALSE(old.created);
    EXPECT_EQ(this->names(root, "OLD.TXT"), std::vector<std::string>{"OLD.TXT=9"});
    ASSERT_TRUE(m->empty(&old));
    EXPECT_EQ(this->write(old, "x", &closed), 1u);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(this->read(root, "OLD.TXT"), "x");
}

TYPED_TEST(MediumContract, AppendWritesAtTheEndAndCreatesAMissingFile) {
    MEDIUM_OR_SKIP({{"SUB", "LOG.TXT", "one"}});
    MediumDir sub = this->dir("SUB");
    int closed;
    StreamOpening more = m->open(sub, "LOG.TXT", OPEN_APPEND);
    ASSERT_NE(more.ops, nullptr);
    EXPECT_FALSE(more.created);
    EXPECT_EQ(this->write(more, " two", &closed), 4u);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(this->read(sub, "LOG.TXT"), "one two");

    StreamOpening fresh = m->open(sub, "NEW.LOG", OPEN_APPEND);
    ASSERT_NE(fresh.ops, nullptr);
    EXPECT_TRUE(fresh.created);
    EXPECT_EQ(this->write(fresh, "start", &closed), 5u);
    EXPECT_EQ(this->read(sub, "NEW.LOG"), "start");
}

TYPED_TEST(MediumContract, RemoveTakesTheFileAwayOnce) {
    MEDIUM_OR_SKIP({{"", "GONE.TXT", "bytes"}, {"", "KEPT.TXT", "k"}});
    MediumDir root = this->dir();
    EXPECT_EQ(m->remove(root, "GONE.TXT"), DOS_OK);
    EXPECT_EQ(this->names(root), std::vector<std::string>{"KEPT.TXT=1"});
    EXPECT_EQ(m->open(root, "GONE.TXT", OPEN_READ).ops, nullptr);
    EXPECT_EQ(m->remove(root, "GONE.TXT"), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(this->read(root, "KEPT.TXT"), "k");
}

TYPED_TEST(MediumContract, IdentityNamesOneFileTheSameWayAsItsOpening) {
    MEDIUM_OR_SKIP({{"", "ONE.TXT", "1"}, {"", "TWO.TXT", "2"}, {"SUB", "ONE.TXT", "1"}});
    MediumDir root = this->dir(), sub = this->dir("SUB");
    FileId one, again, two, other;
    ASSERT_TRUE(m->identity(root, "ONE.TXT", &one));
    ASSERT_TRUE(m->identity(root, "ONE.TXT", &again));
    ASSERT_TRUE(m->identity(root, "TWO.TXT", &two));
    ASSERT_TRUE(m->identity(sub, "ONE.TXT", &other));
    EXPECT_TRUE(one == again);
    EXPECT_FALSE(one == two);
    EXPECT_FALSE(one == other);
    EXPECT_EQ(one.space, m->file_space());
    FileId missing;
    EXPECT_FALSE(m->identity(root, "NONE.TXT", &missing));

    StreamOpening opening = m->open(root, "ONE.TXT", OPEN_READ);
    ASSERT_NE(opening.ops, nullptr);
    EXPECT_TRUE(opening.id == one);
    opening.ops->close(opening.handle);
}

TYPED_TEST(MediumContract, FreeSpaceIsSaneAndComesBackWhenAFileGoes) {
    MEDIUM_OR_SKIP();
    DiskFree before = m->free_space();
    EXPECT_GT(before.bytes_per_sector * before.sectors_per_cluster, 0);
    EXPECT_LE(before.available_clusters, before.total_clusters);
    MediumDir root = this->dir();
    this->create(root, "BIG.BIN", std::string(20000, 'b'));
    DiskFree during = m->free_space();
    EXPECT_LE(this->free_bytes(during), this->free_bytes(before));
    EXPECT_EQ(m->remove(root, "BIG.BIN"), DOS_OK);
    EXPECT_EQ(this->free_bytes(m->free_space()), this->free_bytes(before));
}

TYPED_TEST(MediumContract, ATargetTakesItsSourcesTimeAtTheClose) {
    MEDIUM_OR_SKIP({{"", "SOURCE.TXT", "dated"}});
    MediumDir root = this->dir();
    StreamOpening probe = m->open(root, "SOURCE.TXT", OPEN_READ);
    ASSERT_NE(probe.ops, nullptr);
    int64_t seconds = 0;
    bool keeps_times = this->harness_.time_of(probe, &seconds);
    probe.ops->close(probe.handle);
    if (!keeps_times) GTEST_SKIP() << "this medium keeps no file times";
    EXPECT_EQ(seconds, OLD_TIME);

    Stream in = stream_from_opening(m->open(root, "SOURCE.TXT", OPEN_READ));
    Stream out = stream_from_opening(m->open(root, "TARGET.TXT", OPEN_CREATE));
    stream_take_time(&out, &in);
    unsigned char c;
    while (read_byte(&in, &c) == 1)
        write_byte(&out, c);
    close_stream(&in);
    EXPECT_EQ(close_stream(&out), 0);

    StreamOpening target = m->open(root, "TARGET.TXT", OPEN_READ);
    ASSERT_NE(target.ops, nullptr);
    int64_t target_seconds = 0;
    EXPECT_TRUE(this->harness_.time_of(target, &target_seconds));
    target.ops->close(target.handle);
    EXPECT_EQ(target_seconds, OLD_TIME);
    EXPECT_EQ(this->read(root, "TARGET.TXT"), "dated");
}

// A write that the medium cannot take fails, at the byte where its room ends or at the write-out
// that a device refuses: the file keeps a part of what was written from its start and never more
// than the medium could take, and the medium's other files are as they were.
TYPED_TEST(MediumContract, AWriteFailsWhereTheRoomEndsAndKeepsTheBytesBefore) {
    const int64_t limit = 160 * 1024;
    MEDIUM_OR_SKIP({{"", "OTHER.TXT", "other"}}, limit);
    MediumDir root = this->dir();
    std::string text(static_cast<size_t>(limit) * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 23);
    StreamOpening opening = m->open(root, "FULL.BIN", OPEN_CREATE);
    ASSERT_NE(opening.ops, nullptr);
    int closed = 0;
    size_t taken = this->write(opening, text, &closed);
    EXPECT_TRUE(taken < text.size() || closed != 0);
    std::string kept = this->read(root, "FULL.BIN");
    EXPECT_LE(kept.size(), static_cast<size_t>(limit));
    EXPECT_GT(kept.size(), static_cast<size_t>(limit) / 2);
    EXPECT_EQ(kept, text.substr(0, kept.size()));
    EXPECT_EQ(this->read(root, "OTHER.TXT"), "other");
}

} // namespace
