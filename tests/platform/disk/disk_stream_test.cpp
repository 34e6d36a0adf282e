// Byte streams: binary copies byte for byte, the three modes, streams that cannot read or write,
// host failures at refill, write-out and close, and the case twins that an open must find although
// the names of its directory were read before they came.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "host_tree.h"
#include "platform/disk/host_medium.h"
#include "platform/stream.h"

namespace {

// Copies SOURCE to TARGET a byte at a time, as the copier does; false on a failed write.
bool copy(const char* source, const char* target, const char* mode) {
    Stream in = open_stream(source, "rb");
    Stream out = open_stream(target, mode);
    bool ok = stream_is_open(&in) && stream_is_open(&out);
    unsigned char c;
    while (ok && read_byte(&in, &c))
        ok = write_byte(&out, c) == 1;
    if (stream_is_open(&in)) ok = close_stream(&in) == 0 && ok;
    if (stream_is_open(&out)) ok = close_stream(&out) == 0 && ok;
    return ok;
}

// A stream over a descriptor that no drive reaches, to drive the host's failures.
Stream stream_on(int fd, bool writing) {
    return stream_from_opening(host_stream_on(fd, writing));
}

} // namespace

TEST_F(HostTree, StreamsCopyEveryByteUnchanged) {
    mount(1, "a");
    std::string all_bytes;
    for (int i = 0; i < 256; ++i)
        all_bytes += static_cast<char>(i);
    std::string large(2 * STREAM_BUFFER_SIZE + 3, '\0');
    std::mt19937 random(7);
    for (char& c : large)
        c = static_cast<char>(random());
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"end-of-file character", "ab\x1a"
                                  "cd\x1a"},
        {"line ends", "one\r\ntwo\r\n\n\r"},
        {"every byte", all_bytes},
        {"across buffers", large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        file("a/SOURCE", c.bytes);
        EXPECT_TRUE(copy("A:SOURCE", "A:TARGET", "w+b"));
        EXPECT_EQ(content("a/TARGET"), c.bytes);
    }
}

TEST_F(HostTree, CreateEmptiesAndAppendAddsAtTheEnd) {
    mount(1, "a");
    file("a/ONE", "one");
    file("a/OLD", "old contents");
    EXPECT_TRUE(copy("A:ONE", "A:OLD", "w+b"));
    EXPECT_EQ(content("a/OLD"), "one");
    EXPECT_TRUE(copy("A:ONE", "A:OLD", "ab"));
    EXPECT_TRUE(copy("A:ONE", "A:NEW", "ab")); // created when missing
    EXPECT_EQ(content("a/OLD"), "oneone");
    EXPECT_EQ(content("a/NEW"), "one");
}

TEST_F(HostTree, StreamsOnlyDoWhatTheirModeAllows) {
    mount(1, "a");
    file("a/DATA", "d");
    for (const char* mode : {"r", "w", "wb", "a", "r+b", "", "RB"}) {
        SCOPED_TRACE(mode);
        Stream s = open_stream("A:DATA", mode);
        EXPECT_FALSE(stream_is_open(&s));
    }
    EXPECT_EQ(content("a/DATA"), "d");

    Stream none = open_stream("A:MISSING", "rb");
    unsigned char c;
    EXPECT_EQ(read_byte(&none, &c), 0);
    EXPECT_EQ(write_byte(&none, 'x'), 0);
    EXPECT_NE(close_stream(&none), 0);

    Stream in = open_stream("A:DATA", "rb");
    EXPECT_EQ(write_byte(&in, 'x'), 0);
    EXPECT_EQ(close_stream(&in), 0);
    Stream out = open_stream("A:DATA", "w+b");
    EXPECT_EQ(read_byte(&out, &c), 0);
    EXPECT_EQ(close_stream(&out), 0);
}

// A copy looks its new target up twice, at the check against its source and at the open; an entry
// that another hand makes between the two must still be what the open finds.
TEST_F(HostTree, ATargetLookedUpAsMissingIsSeenAfreshWhenATwinComesBetween) {
    auto moved_in = [this](const char* to, int (*how)(const char*, const char*)) {
        file("elsewhere", "t");
        ASSERT_EQ(how(host("elsewhere").c_str(), host(to).c_str()), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* target; // the host file that the open must write to
    } cases[] = {
        {"nothing made", [] {}, "a/NEW"},
        {"another name made", [this] { file("a/other", "o"); }, "a/NEW"},
        {"twin created", [this] { file("a/new", "t"); }, "a/new"},
        {"twin renamed in", [&] { moved_in("a/New", ::rename); }, "a/New"},
        {"twin linked", [&] { moved_in("a/nEW", ::link); }, "a/nEW"},
        {"twin made and removed",
         [this] {
             file("a/new", "t");
             std::filesystem::remove(host("a/new"));
         },
         "a/NEW"},
        {"twin made and renamed away",
         [this] {
             file("a/new", "t");
             std::filesystem::rename(host("a/new"), host("gone"));
         },
         "a/NEW"},
        {"directory replaced",
         [this] {
             ASSERT_EQ(::rename(host("a").c_str(), host("old").c_str()), 0);
             file("a/new", "t");
         },
         "a/new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(host("a"));
        std::filesystem::remove_all(host("old"));
        std::filesystem::remove_all(host("gone"));
        mount(1, "a");
        file("a/SRC", "s");
        EXPECT_EQ(same_file("A:SRC", "A:NEW"), 0);
        c.make();
        std::string before = content(c.target);
        Stream s = open_stream("A:NEW", "ab");
        ASSERT_TRUE(stream_is_open(&s));
        EXPECT_EQ(write_byte(&s, 'x'), 1);
        EXPECT_EQ(close_stream(&s), 0);
        EXPECT_EQ(content(c.target), before + "x");
        EXPECT_EQ(exists("a/NEW"), std::string(c.target) == "a/NEW");
    }
}

// Names are kept for a few directories at once; each must follow its own directory's changes,
// whether it is still kept or was let go for another.
TEST_F(HostTree, TwinsAreFollowedInManyDirectoriesAtOnce) {
    mount(1, "a");
    const int dirs = 7;
    auto readable = [](const std::string& path) {
        Stream s = open_stream(path.c_str(), "rb");
        bool open = stream_is_open(&s);
        if (open) close_stream(&s);
        return open;
    };
    for (int i = 0; i < dirs; ++i)
        file("a/d" + std::to_string(i) + "/old.txt", "o");
    for (int i = 0; i < dirs; ++i) {
        SCOPED_TRACE(i);
        std::string dir = "A:\\D" + std::to_string(i) + "\\";
        EXPECT_TRUE(readable(dir + "OLD.TXT"));
        EXPECT_FALSE(readable(dir + "NEW.TXT"));
    }
    for (int i = 0; i < dirs; ++i) {
        std::string dir = "a/d" + std::to_string(i) + "/";
        std::filesystem::rename(host(dir + "old.txt"), host(dir + "new.txt"));
    }
    for (int i = dirs - 1; i >= 0; --i) {
        SCOPED_TRACE(i);
        std::string dir = "A:\\D" + std::to_string(i) + "\\";
        EXPECT_FALSE(readable(dir + "OLD.TXT"));
        EXPECT_TRUE(readable(dir + "NEW.TXT"));
    }
}

TEST_F(HostTree, TwinsAreFoundInADirectoryOfManyNames) {
    mount(1, "a");
    for (int i = 0; i < 5000; ++i) // more names than are kept between look-ups
        std::ofstream(host("a/f" + std::to_string(i) + ".txt"));
    file("a/f4999.txt", "last");
    for (int round = 0; round < 2; ++round) {
        Stream in = open_stream("A:F4999.TXT", "rb");
        unsigned char c;
        ASSERT_TRUE(stream_is_open(&in));
        EXPECT_EQ(read_byte(&in, &c), 1);
        EXPECT_EQ(c, 'l');
        EXPECT_EQ(close_stream(&in), 0);
    }
    EXPECT_EQ(same_file("A:F4999.TXT", "A:NEW"), 0);
    file("a/new", "t");
    Stream out = open_stream("A:NEW", "ab");
    EXPECT_EQ(write_byte(&out, 'x'), 1);
    EXPECT_EQ(close_stream(&out), 0);
    EXPECT_EQ(content("a/new"), "tx");
    EXPECT_FALSE(exists("a/NEW"));
}

TEST(StreamFailures, AFullDeviceFailsAtTheWriteOutAndAtClose) {
    int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    Stream s = stream_on(fd, true);
    for (size_t i = 0; i < STREAM_BUFFER_SIZE; ++i)
        ASSERT_EQ(write_byte(&s, 'x'), 1);
    EXPECT_EQ(write_byte(&s, 'x'), 0); // the write-out fails here
    EXPECT_TRUE(stream_failed(&s));
    EXPECT_EQ(write_byte(&s, 'x'), 0);
    EXPECT_NE(close_stream(&s), 0);

    s = stream_on(::open("/dev/full", O_WRONLY | O_CLOEXEC), true);
    EXPECT_EQ(write_byte(&s, 'x'), 1);
    EXPECT_NE(close_stream(&s), 0); // the final write-out fails
}

TEST(StreamFailures, AFailedReadIsToldFromTheEndOfData) {
    std::string dir = (std::filesystem::temp_directory_path() / "rudivezu-stream.XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    Stream s =
        stream_on(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), false); // read() fails
    unsigned char c;
    EXPECT_EQ(read_byte(&s, &c), 0);
    EXPECT_TRUE(stream_failed(&s));
    EXPECT_NE(close_stream(&s), 0);
    ::rmdir(dir.c_str());
}

// Buffers on a page, also those handed out again: the host's string copy in and out of buffers
// that lie apart modulo 32 or 64 bytes runs several times slower on some processors.
TEST(StreamBuffers, EveryBufferStartsOnAPage) {
    std::vector<unsigned char*> buffers;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 4; ++i)
            buffers.push_back(stream_host_buffer());
        for (unsigned char* b : buffers) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % STREAM_BUFFER_ALIGN, 0u);
            stream_host_release(b);
        }
        buffers.clear();
    }
}

// Twins made, removed and renamed in random order between look-ups: every open must read the twin
// that the fixed rule picks from the directory as it stands, never one that the names kept from
// an earlier look-up remember.
TEST_F(HostTree, LookUpsFollowEveryChangeOfTwins) {
    mount(1, "a");
    mount(2, "b");
    file("b/OTHER", "o");
    const std::vector<std::string> twins = {"T.X", "T.x", "t.X", "t.x"}; // in byte order
    std::mt19937 random(11);
    for (int step = 0; step < 400; ++step) {
        const std::string& name = twins[random() % twins.size()];
        const std::string& other = twins[random() % twins.size()];
        switch (random() % 3) {
        case 0:
            file("a/" + name, name);
            break;
        case 1:
            std::filesystem::remove(host("a/" + name));
            break;
        case 2:
            if (exists("a/" + name)) {
                std::filesystem::rename(host("a/" + name), host("a/" + other));
                file("a/" + other, other); // its content names it again
            }
            break;
        }
        std::string expected; // the upper-case twin, else the byte-wise smallest: the first
        for (const std::string& t : twins)
            if (expected.empty() && exists("a/" + t)) expected = t;
        SCOPED_TRACE(step);
        Stream s = open_stream("A:T.X", "rb");
        std::string got;
        for (unsigned char c; read_byte(&s, &c);)
            got += static_cast<char>(c);
        if (stream_is_open(&s)) close_stream(&s);
        ASSERT_EQ(got, expected);
        if (step % 7 == 0) { // another directory's turn
            EXPECT_EQ(same_file("B:OTHER", "B:NONE"), 0);
        }
    }
}
