// The disk plans of --pack: name order as the copy fills disks by itself, first-fit decreasing
// over the same measure of clusters and directory entries, and the order the copy then takes.
#include "copy/disk_pack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int64_t K = 1024;

// Disks of CLUSTERS clusters of 1 KiB and ENTRIES root entries, the first one empty too.
PackShape disks(int64_t clusters, int64_t entries) {
    PackShape shape;
    shape.cluster_bytes = K;
    shape.first = shape.empty = {clusters, entries, 0, false};
    return shape;
}

TEST(DiskPack, PlansInNameOrderAndPacked) {
    struct Case {
        const char* what;
        std::vector<int64_t> sizes;
        PackShape shape;
        std::vector<int> in_order, packed;
    } cases[] = {
        {"a large file early leaves room that packing fills",
         {60 * K, 100 * K, 60 * K, 90 * K, 50 * K},
         disks(156, 64),
         {0, 1, 2, 2, 3},
         {1, 0, 2, 1, 0}},
        {"sizes count in whole clusters", {K + 1, K + 1, 1}, disks(4, 64), {0, 0, 1}, {0, 0, 1}},
        {"a full root is a full disk",
         {1, 1, 1, 1, 1},
         disks(100, 2),
         {0, 0, 1, 1, 2},
         {0, 0, 1, 1, 2}},
        {"a file larger than an empty disk is on none",
         {5 * K, 20 * K, 5 * K},
         disks(10, 64),
         {0, -1, 0},
         {0, -1, 0}},
        {"nothing to place", {}, disks(10, 64), {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plan_disks(c.sizes, c.shape, false), c.in_order) << c.what;
        EXPECT_EQ(plan_disks(c.sizes, c.shape, true), c.packed) << c.what;
    }
}

// The first disk is the one in the drive, with what it has left; a subdirectory that each new disk
// must be given takes a root entry and the clusters its entries fill.
TEST(DiskPack, TheDiskInTheDriveAndTheDirectoriesADiskMustHold) {
    PackShape shape = disks(10, 64);
    shape.first = {3, 64, 0, false};
    EXPECT_EQ(plan_disks({4 * K, 3 * K}, shape, false), (std::vector<int>{1, 1}));
    EXPECT_EQ(plan_disks({4 * K, 3 * K}, shape, true), (std::vector<int>{1, 0}));
    shape = disks(10, 64);
    shape.empty.missing_levels = 2;
    // Two levels take 2 clusters on an empty disk: 8 are left, less what the entries of the
    // deepest take beyond its first cluster.
    EXPECT_EQ(plan_disks({8 * K, 7 * K}, shape, false), (std::vector<int>{0, 1}));
    shape.first = {100, 38, 0, false};
    shape.empty = {100, 1, 1, false};
    const std::vector<int> plan = plan_disks(std::vector<int64_t>(40, 1), shape, false);
    EXPECT_EQ(plan[37], 0);
    EXPECT_EQ(plan[38], 1) << "the first disk's directory is full; a new one takes one root entry";
    EXPECT_EQ(plan[39], 1);
}

// The disk in the drive may lack the target directory, which then takes a cluster there as well;
// a subdirectory that is there takes a free cluster for entries beyond its free ones.
TEST(DiskPack, WhatTheDiskInTheDriveMustBeGiven) {
    struct Case {
        const char* what;
        DiskRoom first;
        std::vector<int64_t> sizes;
        std::vector<int> in_order;
    } cases[] = {
        {"the directory is there", {10, 64, 0, true}, {5 * K, 5 * K}, {0, 0}},
        {"the directory is made first", {10, 64, 1, false}, {5 * K, 5 * K}, {0, 1}},
        {"a full subdirectory grows", {10, 0, 0, true}, {5 * K, 5 * K}, {0, 1}},
        {"a subdirectory with free entries", {10, 2, 0, true}, {5 * K, 5 * K}, {0, 0}},
        {"a full root", {10, 0, 1, false}, {K}, {1}},
    };
    for (const Case& c : cases) {
        PackShape shape = disks(10, 64);
        shape.first = c.first;
        EXPECT_EQ(plan_disks(c.sizes, shape, false), c.in_order) << c.what;
    }
}

TEST(DiskPack, TheCopyTakesThePackedPlanOnlyWhenItNeedsFewerDisks) {
    const std::vector<int64_t> mixed = {60 * K, 100 * K, 60 * K, 90 * K, 50 * K};
    DiskOrder order = pack_order(mixed, disks(156, 64));
    EXPECT_EQ(order.files, (std::vector<int>{1, 4, 0, 3, 2})); // each disk's files in name order
    EXPECT_EQ(order.next_disk_before, (std::vector<bool>{false, false, true, false, true}));
    // Packing gains nothing here: name order, and the copy finds its own disk changes.
    order = pack_order({K, 100 * K, K}, disks(156, 64));
    EXPECT_EQ(order.files, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(order.next_disk_before, (std::vector<bool>{false, false, false}));
    // A file on no disk goes with the first disk's files, where the copy reports it.
    order = pack_order({6 * K, 300 * K, 5 * K, 4 * K, 5 * K}, disks(10, 64));
    EXPECT_EQ(order.files, (std::vector<int>{0, 1, 3, 2, 4}));
    EXPECT_EQ(order.next_disk_before, (std::vector<bool>{false, false, false, true, false}));
}

} // namespace
