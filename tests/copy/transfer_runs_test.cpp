// The copy moves runs of bytes from buffer to buffer; a byte at a time, each byte read and written
// by a call of its own, is what it must be indistinguishable from. Both copies run over a table of
// cases, each in a fresh pair of drives, and must print the same, count the same and leave the
// same bytes in the target: sizes around the buffer's size, capacities that end inside a buffer
// and on its end, host writes that fail at a set byte (a file size limit, a full file system), a
// source that fails part way, and host directories and disk images on both sides.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "copy/progress_note.h"
#include "copy/transfer.h"
#include "plan/copy_job.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/disk/fat_format.h"
#include "platform/drives.h"
#include "platform/process.h"
#include "platform/stream.h"
#include "support/fake_medium.h"

namespace {

// The copy a byte at a time, as copy_one_file was before it moved runs: the oracle.
void byte_loop_copy(const char* source, const char* target, int mode) {
    Stream in = open_stream(source, "rb");
    if (!stream_is_open(&in)) {
        write_stdout("\nUnable to open input file %s", source);
        return;
    }
    if (same_file(source, target)) {
        close_stream(&in);
        write_stdout("\nUnable to copy %s onto itself", source);
        return;
    }
    Stream out = open_stream(target, mode == COPY_CREATE ? "w+b" : "ab");
    if (!stream_is_open(&out)) {
        write_stdout("\nUnable to open output file %s", target);
        close_stream(&in);
        return;
    }
    write_stdout("\ncopy from %s to %s", source, target);
    ProgressNote progress = progress_note_begin(in.size);
    unsigned char byte;
    for (;;) {
        if (in.read_pos >= in.read_end) progress_note_step(&progress, in.buffer, in.read_end);
        if (read_byte(&in, &byte) != 1) break;
        if (write_byte(&out, byte) != 1) {
            write_stdout("\nError writing %s", target);
            close_stream(&in);
            close_stream(&out);
            return;
        }
    }
    if (stream_failed(&in)) {
        write_stdout("\nError reading %s", source);
        close_stream(&in);
        close_stream(&out);
        return;
    }
    if (close_stream(&in) != 0) write_stdout("\nError closing source file");
    if (close_stream(&out) != 0) {
        write_stdout("\nError closing destination file");
        return;
    }
    write_stdout(" done");
    job.files_copied++;
}

using Copy = void (*)(const char*, const char*, int);
const FoundFile* found_source = nullptr; // what a search found the source as, where one did
// The product's copy as the oracle's twin: the plain copy, with the time of the copy.
void run_loop_copy(const char* source, const char* target, int mode) {
    copy_one_file(source, target, mode, false, found_source);
}

// FAKE: a medium in memory whose streams move bytes between them themselves, as a host's kernel
// does, and stop short where the case says.
enum class Source { HOST, IMAGE, FAILING, FAKE };
enum class Target { HOST, IMAGE, FULL_FS, FAKE };

struct Case {
    Source source;
    Target target;
    size_t size;
    int mode;               // COPY_CREATE, or COPY_APPEND onto a target of 100 bytes
    int64_t capacity = 0;   // of a host target; 0: none
    int64_t size_limit = 0; // RLIMIT_FSIZE during the copy; 0: none
    int64_t fail_read_at = -1;
    size_t read_most = 0;       // FAKE: the most that one read hands out
    int64_t copy_stops_at = -1; // FAKE: the medium's own moves stop short after this many
    int64_t fail_write_at = -1; // FAKE target: a write past this many bytes fails
    // Host folders: both files in a subfolder that searches read before the copy (its names
    // kept, its walk held), and the source opened as the search found it.
    bool searched = false;
};

std::string describe(const Case& c) {
    static const char* sources[] = {"host", "image", "failing", "fake"};
    static const char* targets[] = {"host", "image", "full", "fake"};
    return std::string(sources[static_cast<int>(c.source)]) + "->" +
           targets[static_cast<int>(c.target)] + " size " + std::to_string(c.size) +
           (c.mode == COPY_CREATE ? " create" : " append") + " capacity " +
           std::to_string(c.capacity) + " limit " + std::to_string(c.size_limit) +
           " read fails at " + std::to_string(c.fail_read_at) + " reads of " +
           std::to_string(c.read_most) + " moves stop at " + std::to_string(c.copy_stops_at) +
           " write fails at " + std::to_string(c.fail_write_at) + (c.searched ? " searched" : "");
}

struct Outcome {
    std::string out;
    int copied = 0;
    bool exists = false;
    std::string target;
};

std::string bytes_of(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + (i >> 9) + seed) & 0xFF);
    return bytes;
}

bool write_through_streams(const char* path, const std::string& bytes) {
    Stream s = open_stream(path, "w+b");
    if (!stream_is_open(&s)) return false;
    for (char c : bytes)
        if (write_byte(&s, static_cast<unsigned char>(c)) != 1) {
            close_stream(&s);
            return false;
        }
    return close_stream(&s) == 0;
}

bool read_through_streams(const char* path, std::string* bytes) {
    Stream s = open_stream(path, "rb");
    if (!stream_is_open(&s)) return false;
    unsigned char c;
    while (read_byte(&s, &c) == 1)
        bytes->push_back(static_cast<char>(c));
    close_stream(&s);
    return true;
}

class TransferRuns : public ::testing::Test {
  protected:
    std::filesystem::path root;
    std::filesystem::path full_fs;          // a small tmpfs, when one could be mounted
    std::shared_ptr<FakeState> fake_target; // the last FAKE target's

    void SetUp() override {
        std::string templ =
            (std::filesystem::temp_directory_path() / "rudivezu-runs.XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root = templ;
    }
    void TearDown() override {
        capture_stdout(nullptr);
        unmount_all_drives();
        reset_copy_job();
        if (!full_fs.empty()) ::umount(full_fs.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // A tmpfs of 100 KiB (25 pages), or the reason why there is none.
    std::string mount_full_fs() {
        std::filesystem::path dir = root / "full";
        std::filesystem::create_directory(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=100k") != 0)
            return std::string("no tmpfs can be mounted here: ") + std::strerror(errno);
        full_fs = dir;
        return "";
    }

    // Runs COPY over the case in fresh drives: A: the source S.DAT, B: the target T.DAT.
    Outcome run(const Case& c, Copy copy) {
        unmount_all_drives();
        reset_copy_job();
        std::filesystem::path here = root / "run";
        std::error_code ignored;
        std::filesystem::remove_all(here, ignored);
        std::filesystem::create_directory(here);
        std::string error;
        const std::string source = bytes_of(c.size, 7);
        const std::string below = c.searched ? "SUB" : "";
        const std::string from = c.searched ? "A:\\SUB\\S.DAT" : "A:S.DAT";
        const std::string to = c.searched ? "B:\\SUB\\T.DAT" : "B:T.DAT";
        switch (c.source) {
        case Source::HOST:
            std::filesystem::create_directories(here / "a" / below);
            std::ofstream(here / "a" / below / "S.DAT", std::ios::binary) << source;
            EXPECT_TRUE(mount_drive(1, (here / "a").string(), &error)) << error;
            break;
        case Source::IMAGE:
            EXPECT_TRUE(fat_format_image((here / "a.img").string(), 1474560, &error)) << error;
            EXPECT_TRUE(mount_drive(1, (here / "a.img").string(), &error)) << error;
            EXPECT_TRUE(write_through_streams("A:S.DAT", source));
            break;
        case Source::FAILING:
        case Source::FAKE: {
            auto state = std::make_shared<FakeState>();
            state->add("", "S.DAT", source);
            state->fail_read_at = c.fail_read_at;
            state->read_most = c.read_most;
            state->offers_copy = c.source == Source::FAKE;
            state->copy_stops_at = c.copy_stops_at;
            EXPECT_TRUE(mount_medium(1, std::make_unique<FakeMedium>(state), &error)) << error;
            break;
        }
        }
        switch (c.target) {
        case Target::HOST:
            std::filesystem::create_directories(here / "b" / below);
            EXPECT_TRUE(mount_drive(2, (here / "b").string(), &error)) << error;
            break;
        case Target::IMAGE:
            EXPECT_TRUE(fat_format_image((here / "b.img").string(), 1474560, &error)) << error;
            EXPECT_TRUE(mount_drive(2, (here / "b.img").string(), &error)) << error;
            break;
        case Target::FULL_FS:
            for (const auto& entry : std::filesystem::directory_iterator(full_fs))
                std::filesystem::remove_all(entry.path());
            EXPECT_TRUE(mount_drive(2, full_fs.string(), &error)) << error;
            break;
        case Target::FAKE:
            fake_target = std::make_shared<FakeState>();
            fake_target->fail_write_at = c.fail_write_at;
            EXPECT_TRUE(mount_medium(2, std::make_unique<FakeMedium>(fake_target), &error))
                << error;
            break;
        }
        if (c.mode == COPY_APPEND) {
            EXPECT_TRUE(write_through_streams(to.c_str(), bytes_of(100, 3)));
        }
        if (c.capacity > 0) {
            EXPECT_TRUE(set_drive_capacity(2, c.capacity, &error)) << error;
        }
        FindRecord found{};
        found_source = nullptr;
        if (c.searched) {
            // Past the tick of the folders' last change, so that what the searches read is kept.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            FindRecord target_folder;
            find_first("B:\\SUB\\*.*", &target_folder, 0);
            EXPECT_EQ(find_first(from.c_str(), &found, 0), 0);
            found_source = &found.found;
        }

        Outcome o;
        capture_stdout(&o.out);
        struct rlimit saved;
        getrlimit(RLIMIT_FSIZE, &saved);
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.size_limit > 0) {
            struct rlimit small = saved;
            small.rlim_cur = static_cast<rlim_t>(c.size_limit);
            EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        copy(from.c_str(), to.c_str(), c.mode);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        capture_stdout(nullptr);
        found_source = nullptr;
        o.copied = job.files_copied;
        o.exists = read_through_streams(to.c_str(), &o.target);
        return o;
    }

    // Both copies over every case, which must agree; the outputs seen, to show what was covered.
    std::vector<std::string> expect_same(const std::vector<Case>& cases) {
        std::vector<std::string> seen;
        for (const Case& c : cases) {
            Outcome bytes = run(c, byte_loop_copy);
            Outcome runs = run(c, run_loop_copy);
            EXPECT_EQ(runs.out, bytes.out) << describe(c);
            EXPECT_EQ(runs.copied, bytes.copied) << describe(c);
            EXPECT_EQ(runs.exists, bytes.exists) << describe(c);
            EXPECT_TRUE(runs.target == bytes.target) << describe(c) << ": " << runs.target.size()
                                                     << " bytes against " << bytes.target.size();
            seen.push_back(bytes.out);
        }
        return seen;
    }
};

const size_t SIZES[] = {0, 1, 65535, 65536, 65537, 131071, 131072, 131073};

bool any_has(const std::vector<std::string>& outs, const char* text) {
    for (const std::string& out : outs)
        if (out.find(text) != std::string::npos) return true;
    return false;
}

TEST_F(TransferRuns, HostAndImageStreamsAgreeAtEverySize) {
    std::vector<Case> cases;
    for (Source s : {Source::HOST, Source::IMAGE})
        for (Target t : {Target::HOST, Target::IMAGE})
            for (size_t size : SIZES)
                for (int mode : {COPY_CREATE, COPY_APPEND})
                    cases.push_back({s, t, size, mode});
    std::vector<std::string> outs = expect_same(cases);
    EXPECT_FALSE(any_has(outs, "Error")); // every one copied
}

// Host folders as a run meets them after its searches: the source opened as found, the target's
// folder walked to as held and the target made where its names are kept.
TEST_F(TransferRuns, FoldersKeptBySearchesAgree) {
    std::vector<Case> cases;
    for (size_t size : SIZES)
        for (int mode : {COPY_CREATE, COPY_APPEND}) {
            Case c{Source::HOST, Target::HOST, size, mode};
            c.searched = true;
            cases.push_back(c);
            c.capacity = 100 * 1024;
            cases.push_back(c);
        }
    std::vector<std::string> outs = expect_same(cases);
    EXPECT_TRUE(any_has(outs, " done"));
    EXPECT_TRUE(any_has(outs, "Error writing"));
}

// A capacity of 100 KiB ends inside the second buffer, one of 128 KiB on its end; a file size
// limit fails the host's write part way, inside a buffer or on its end.
TEST_F(TransferRuns, WritesFailAtTheSameByte) {
    std::vector<Case> cases;
    for (Source s : {Source::HOST, Source::IMAGE})
        for (size_t size : SIZES)
            for (int mode : {COPY_CREATE, COPY_APPEND}) {
                for (int64_t capacity : {100 * 1024, 128 * 1024})
                    cases.push_back({s, Target::HOST, size, mode, capacity});
                for (int64_t limit : {100000, 131072})
                    cases.push_back({s, Target::HOST, size, mode, 0, limit});
            }
    std::vector<std::string> outs = expect_same(cases);
    EXPECT_TRUE(any_has(outs, "Error writing"));
    EXPECT_TRUE(any_has(outs, "Error closing destination file"));
}

TEST_F(TransferRuns, ASourceThatFailsPartWay) {
    std::vector<Case> cases;
    for (Target t : {Target::HOST, Target::IMAGE})
        for (size_t size : SIZES)
            for (int64_t at : {0, 1, 65536, 100000})
                cases.push_back({Source::FAILING, t, size, COPY_CREATE, 0, 0, at});
    std::vector<std::string> outs = expect_same(cases);
    EXPECT_TRUE(any_has(outs, "Error reading"));
}

TEST_F(TransferRuns, AFullFileSystem) {
    std::string why = mount_full_fs();
    if (!why.empty()) GTEST_SKIP() << why;
    std::vector<Case> cases;
    for (Source s : {Source::HOST, Source::IMAGE})
        for (size_t size : SIZES)
            for (int mode : {COPY_CREATE, COPY_APPEND})
                cases.push_back({s, Target::FULL_FS, size, mode});
    std::vector<std::string> outs = expect_same(cases);
    EXPECT_TRUE(any_has(outs, "Error "));
}

// The kernel moves a host file's bytes after its first bufferful, in steps of 8 MiB: a capacity, a
// file size limit and a full file system that stop it inside a step, and the buffers that go on
// from there, must fail at the byte and with the words of a byte-at-a-time copy.
TEST_F(TransferRuns, MovesInTheKernelFailAtTheSameByte) {
    const size_t big = 8 * 1024 * 1024 + 65536 + 7;
    std::vector<Case> cases;
    for (size_t size : {size_t{300000}, size_t{5 * 1024 * 1024 + 65537}, big}) {
        cases.push_back({Source::HOST, Target::HOST, size, COPY_CREATE});
        for (int64_t capacity : {200 * 1024, 5 * 1024 * 1024, 9 * 1024 * 1024})
            cases.push_back({Source::HOST, Target::HOST, size, COPY_CREATE, capacity});
        for (int64_t limit : {200000, 5 * 1024 * 1024 + 3, 8 * 1024 * 1024 + 65536})
            cases.push_back({Source::HOST, Target::HOST, size, COPY_CREATE, 0, limit});
    }
    std::vector<std::string> outs = expect_same(cases);
    EXPECT_TRUE(any_has(outs, "Error writing"));
    EXPECT_TRUE(any_has(outs, "Error closing destination file"));
}

// A medium's own moves that stop short anywhere (the source's end, a write limit, a move that
// stops for no reason the copy sees), and reads that hand out less than a bufferful, so that runs
// start and end inside the target's windows: the same bytes, words and counts as a byte at a time.
TEST_F(TransferRuns, AMediumsOwnMovesAndShortReadsAgree) {
    std::vector<Case> cases;
    for (size_t size :
         {size_t{65536}, size_t{65537}, size_t{131072}, size_t{150000}, size_t{300000}})
        for (size_t most : {size_t{0}, size_t{1000}, size_t{65535}})
            for (int64_t stops : {-1, 0, 70000, 131072})
                for (int64_t fails : {-1, 100000, 131072, 196608})
                    cases.push_back({Source::FAKE, Target::FAKE, size, COPY_CREATE, 0, 0, -1, most,
                                     stops, fails});
    bool moved = false;
    for (const Case& c : cases) {
        expect_same({c});
        for (const std::string& call : fake_target->calls)
            moved = moved || (call.rfind("copy ", 0) == 0 && call != "copy 0");
    }
    EXPECT_TRUE(moved); // the medium's moves were taken
}

} // namespace

// The target is opened before it is known to be the source: it must be left exactly as it was,
// on a host directory (also reached through a second drive on the same folder) and on an image.
TEST_F(TransferRuns, ACopyOntoItselfLeavesTheSource) {
    const std::string bytes = bytes_of(70000, 5);
    std::string error;
    for (bool image : {false, true})
        for (const char* target : {"A:S.DAT", "A:\\s.dat", "C:S.DAT"})
            for (int mode : {COPY_CREATE, COPY_APPEND})
                for (Copy copy : {byte_loop_copy, run_loop_copy}) {
                    unmount_all_drives();
                    reset_copy_job();
                    std::filesystem::path here = root / "self";
                    std::filesystem::remove_all(here);
                    std::filesystem::create_directory(here);
                    std::string medium = (here / (image ? "a.img" : "a")).string();
                    if (image) {
                        ASSERT_TRUE(fat_format_image(medium, 1474560, &error)) << error;
                    } else {
                        std::filesystem::create_directory(medium);
                    }
                    ASSERT_TRUE(mount_drive(1, medium, &error)) << error;
                    ASSERT_TRUE(mount_drive(3, medium, &error)) << error;
                    ASSERT_TRUE(write_through_streams("A:S.DAT", bytes));
                    std::string out;
                    capture_stdout(&out);
                    copy("A:S.DAT", target, mode);
                    capture_stdout(nullptr);
                    std::string after;
                    ASSERT_TRUE(read_through_streams("A:S.DAT", &after));
                    EXPECT_EQ(out, "\nUnable to copy A:S.DAT onto itself") << target;
                    EXPECT_TRUE(after == bytes) << target << " image " << image;
                    EXPECT_EQ(job.files_copied, 0);
                }
}
