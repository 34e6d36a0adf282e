// Free space: the cluster figures of a disk of any size, the host's own free space, and the
// emulated capacity with its full disk at exactly the first byte that does not fit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "host_tree.h"
#include "platform/disk.h"
#include "platform/drives.h"
#include "platform/stream.h"

namespace {

uint32_t free_bytes(const DiskFree& f) {
    return uint32_t{f.available_clusters} * f.bytes_per_sector * f.sectors_per_cluster;
}

// Writes N bytes of 'x'; returns how many were taken before the first failure.
long write_bytes(Stream* s, long n) {
    for (long i = 0; i < n; ++i)
        if (!write_byte(s, 'x')) return i;
    return n;
}

} // namespace

TEST(DiskFreeFigures, ClusterSizeAndClampForEveryDiskSize) {
    constexpr uint64_t K = 1024, M = K * K, G = K * M;
    struct Case {
        uint64_t total, free;
        uint16_t available, clusters, per_cluster;
    } cases[] = {
        {0, 0, 0, 0, 1},
        {360 * K, 360 * K, 720, 720, 1},
        {1440 * K, 1000, 1, 2880, 1},                // part of a cluster is not free
        {65535 * 512, 65535 * 512, 65535, 65535, 1}, // the most that one sector per cluster holds
        {65536 * 512, 512, 0, 32768, 2},
        {32 * M, 32 * M, 32768, 32768, 2},
        {1 * G, 100 * M, 3200, 32768, 64},
        {2 * G, 2 * G, 65535, 65535, 64},
        {4 * G, 3 * G, 65535, 65535, 64}, // clamped: never more than 2,147,450,880 bytes
        {1024 * G, 1024 * G, 65535, 65535, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.total) + " / " + std::to_string(c.free));
        DiskFree f = disk_free_figures(c.total, c.free);
        EXPECT_EQ(f.bytes_per_sector, 512);
        EXPECT_EQ(f.sectors_per_cluster, c.per_cluster);
        EXPECT_EQ(f.total_clusters, c.clusters);
        EXPECT_EQ(f.available_clusters, c.available);
        EXPECT_LE(free_bytes(f), 2147450880u);
    }
}

TEST_F(HostTree, FreeSpaceWithoutCapacityIsTheHostsOwn) {
    mount(1, "a");
    struct statvfs vfs;
    ASSERT_EQ(::statvfs(host("a").c_str(), &vfs), 0);
    DiskFree expected = disk_free_figures(uint64_t{vfs.f_blocks} * vfs.f_frsize,
                                          uint64_t{vfs.f_bavail} * vfs.f_frsize);
    DiskFree f;
    get_disk_free(1, &f);
    EXPECT_EQ(f.total_clusters, expected.total_clusters);
    EXPECT_EQ(f.sectors_per_cluster, expected.sectors_per_cluster);
    // Other programs and tests write to the host meanwhile; a wrong unit or clamp is off by far
    // more.
    EXPECT_NEAR(f.available_clusters, expected.available_clusters, 64);
    get_disk_free(2, &f); // not mounted: an empty disk, no failure
    EXPECT_EQ(free_bytes(f), 0u);
}

TEST_F(HostTree, CapacityCountsEveryFileInWholeClusters) {
    mount(2, "b");
    std::string error;
    ASSERT_TRUE(set_drive_capacity(2, 10 * 512, &error)) << error; // 10 clusters of 512 bytes
    file("b/ONE", "1");                                            // 1 cluster
    file("b/.invisible", std::string(600, 'i'));   // 2: invisible files take room too
    file("b/SUB/DEEP.BIN", std::string(512, 'd')); // 1
    file("b/EMPTY");                               // 0
    DiskFree f;
    get_disk_free(2, &f);
    EXPECT_EQ(f.total_clusters, 10);
    EXPECT_EQ(f.available_clusters, 6);

    // A new file fills the free clusters exactly; the next byte fails at once.
    Stream s = open_stream("B:\\NEW.BIN", "w+b");
    ASSERT_TRUE(stream_is_open(&s));
    EXPECT_EQ(write_bytes(&s, 6 * 512 + 1), 6 * 512);
    EXPECT_EQ(write_byte(&s, 'x'), 0);
    EXPECT_EQ(close_stream(&s), 0);
    EXPECT_EQ(content("b/NEW.BIN").size(), 6u * 512);
    get_disk_free(2, &f);
    EXPECT_EQ(f.available_clusters, 0);

    // On a full disk a file may still fill the rest of its last cluster.
    s = open_stream("B:\\ONE", "ab");
    ASSERT_TRUE(stream_is_open(&s));
    EXPECT_EQ(write_bytes(&s, 512), 511);
    close_stream(&s);
    EXPECT_EQ(content("b/ONE").size(), 512u);

    // Emptying a file gives its clusters back before the writing starts.
    s = open_stream("B:\\NEW.BIN", "w+b");
    ASSERT_TRUE(stream_is_open(&s));
    EXPECT_EQ(write_bytes(&s, 6 * 512 + 1), 6 * 512);
    close_stream(&s);

    s = open_stream("B:\\EMPTY", "ab");
    EXPECT_EQ(write_bytes(&s, 1), 0); // nothing at all left
    EXPECT_EQ(close_stream(&s), 0);
    EXPECT_EQ(content("b/EMPTY"), "");
}

TEST_F(HostTree, CapacityLargerThanABufferFailsAtTheFirstByteBeyond) {
    mount(2, "b");
    std::string error;
    const long size = 3 * static_cast<long>(STREAM_BUFFER_SIZE) + 5 * 512;
    ASSERT_TRUE(set_drive_capacity(2, size, &error)) << error;
    DiskFree f;
    get_disk_free(2, &f);
    ASSERT_EQ(free_bytes(f), static_cast<uint32_t>(size));
    Stream s = open_stream("B:\\BIG.BIN", "w+b");
    EXPECT_EQ(write_bytes(&s, size + 10), size);
    EXPECT_EQ(close_stream(&s), 0);
    EXPECT_EQ(content("b/BIG.BIN").size(), static_cast<size_t>(size));
}

namespace {

// Makes LEVELS nested directories D below the host directory DIR, one inside the next, with a
// file of SIZE bytes (sparse) in the deepest.
void nest(const std::string& dir, int levels, off_t size) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, "D", 0755), 0);
        int next = ::openat(fd, "D", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(fd = next, 0);
    }
    int file = ::openat(fd, "DEEP.BIN", O_WRONLY | O_CREAT, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    EXPECT_EQ(::ftruncate(file, size), 0);
    ::close(file);
}

} // namespace

// Files count however deep they lie: a disk of 720 clusters with 1,000,000 bytes 101 levels down
// has none left. A walk that held a descriptor per level would lose the bottom of a deeper tree
// than the process may open files.
TEST_F(HostTree, CapacityCountsFilesAtEveryDepth) {
    mount(2, "b");
    std::string error;
    ASSERT_TRUE(set_drive_capacity(2, 360 * 1024, &error)) << error;
    nest(host("b"), 101, 1000000);
    DiskFree f;
    get_disk_free(2, &f);
    EXPECT_EQ(f.available_clusters, 0);
    std::filesystem::remove_all(host("b/D"));

    nest(host("b"), 400, 300 * 1024);
    struct rlimit saved, few;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    few = saved;
    few.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
    get_disk_free(2, &f);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(f.available_clusters, 120);
}

// A tree mounted into itself is counted once, not once for every way into it.
TEST_F(HostTree, CapacityCountsATreeMountedIntoItselfOnce) {
    mount(2, "b");
    std::string error;
    ASSERT_TRUE(set_drive_capacity(2, 360 * 1024, &error)) << error;
    file("b/DATA.BIN", std::string(100 * 1024, 'd'));
    dir("b/SUB/LOOP");
    // A bind mount takes no file system type; "none" rather than a null one keeps memcheck from
    // reading the null pointer as a string.
    if (::geteuid() != 0 || ::mount(host("b").c_str(), host("b/SUB/LOOP").c_str(), "none",
                                    MS_BIND | MS_REC, nullptr) != 0)
        GTEST_SKIP() << "a bind mount needs root and a system that allows it";
    DiskFree f;
    get_disk_free(2, &f);
    ::umount2(host("b/SUB/LOOP").c_str(), MNT_DETACH);
    EXPECT_EQ(f.available_clusters, 720 - 100 * 2);
}

TEST_F(HostTree, CapacityNeedsAMountedDriveAndASector) {
    mount(1, "a");
    std::string error;
    EXPECT_FALSE(set_drive_capacity(2, 360 * 1024, &error));
    EXPECT_NE(error.find("B:"), std::string::npos);
    EXPECT_FALSE(set_drive_capacity(1, 0, &error));
    EXPECT_FALSE(set_drive_capacity(6, 1024, &error));
}
