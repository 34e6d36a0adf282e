// The source file list: which files are listed, in what order, and what their sizes add up to.
#include "plan/source_list.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstdio>

#include "../../src/platform/disk/name_cache.h"
#include "plan/copier_run.h"
#include "plan/copy_job.h"
#include "plan/source_args.h"
#include "platform/run_record.h"

namespace {

class SourceList : public CopierRun {
  protected:
    // Plans the source of `args` and lists it; the exit status when that ended the run, else -1.
    int list(std::vector<std::string> args) {
        CommandLine line(std::move(args));
        return status_of([&] {
            parse_source_args(line.argc(), line.argv.data());
            check_source_args();
            build_source_list();
        });
    }

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (int i = 0; job.source_list.entries[i] != nullptr; i++) {
            result.push_back(job.source_list.entries[i]->name);
        }
        return result;
    }
};

TEST_F(SourceList, ListsAtMost200ButCountsTheSizesOfAll) {
    for (int files : {200, 201}) {
        for (int i = 0; i < files; i++) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03d.DAT", i);
            put(1, name, std::string(static_cast<size_t>(i % 7), 'x'));
        }
        reset_copy_job();
        ASSERT_EQ(list({"A:*.DAT"}), -1) << out;
        EXPECT_EQ(job.source_list.count, 200);
        EXPECT_EQ(job.source_list.entries[200], nullptr);
        EXPECT_STREQ(job.source_list.entries[199]->name, "F199.DAT");
        int32_t total = 0;
        for (int i = 0; i < files; i++)
            total += i % 7;
        EXPECT_EQ(job.bytes_needed, total) << files;
    }
}

TEST_F(SourceList, ListsNormalFilesOnlySortedByName) {
    put(1, "B.TXT", "bb");
    put(1, "A.TXT", "");
    put(1, "C.TXT", "ccc");
    put(1, "D.TXT", "dddd");
    put(1, "E.TXT", "eeeee");
    std::filesystem::create_directory(host(1, "SUB.TXT"));
    bool attributes = setxattr(host(1, "D.TXT").c_str(), "user.DOSATTRIB", "0x2", 3, 0) == 0 &&
                      setxattr(host(1, "E.TXT").c_str(), "user.DOSATTRIB", "0x4", 3, 0) == 0;
    ASSERT_EQ(list({"A:*.TXT"}), -1) << out;
    if (attributes) {
        EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
        EXPECT_EQ(job.bytes_needed, 5);
    } else {
        // No extended attributes on this file system: the hidden and system files are plain files.
        EXPECT_EQ(names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"}));
    }
    EXPECT_EQ(job.source_list.entries[0]->size, 0);
}

TEST_F(SourceList, ContinuationsListTheFirstMatchOfEachPartInNameOrder) {
    for (const char* name : {"A1.TXT", "A2.TXT", "A3.TXT", "B.TXT", "C.TXT"}) {
        put(1, name, name);
    }
    ASSERT_EQ(list({"C.TXT", "+A?.TXT", "+B.TXT", "+C.TXT"}), -1) << out;
    EXPECT_EQ(names(), (std::vector<std::string>{"A1.TXT", "B.TXT", "C.TXT", "C.TXT"}));
    EXPECT_EQ(job.bytes_needed, 6 + 5 + 5 + 5);

    reset_copy_job();
    ASSERT_EQ(list({"A?.TXT", "+B.TXT"}), -1) << out; // a wildcard source is one part too
    EXPECT_EQ(names(), (std::vector<std::string>{"A1.TXT", "B.TXT"}));
}

// Files of the largest listed size add up past 2 GiB: the total stops at the largest signed
// 32-bit number instead of wrapping into a small or negative figure that would seem to fit.
TEST_F(SourceList, TotalSaturatesInsteadOfWrapping) {
    for (const char* name : {"BIG1.DAT", "BIG2.DAT"}) {
        put(1, name, "");
        std::filesystem::resize_file(host(1, name), 1536u * 1024 * 1024);
    }
    ASSERT_EQ(list({"A:*.DAT"}), -1) << out;
    EXPECT_EQ(job.source_list.count, 2);
    EXPECT_EQ(job.bytes_needed, 2147483647);
    EXPECT_EQ(add_bytes(2147483647, 2147483647), 2147483647);
    EXPECT_EQ(add_bytes(100, 23), 123);
}

// The check of a single pattern is the listing's own search: a flat copy reads and sorts its
// source folder once, where the check and the list read it each.
// Each entry keeps the file that it was found as, also in the further lists of a --batch run.
TEST_F(SourceList, EntriesKeepTheFileTheyWereFoundAs) {
    put(1, "Long Name.txt", "long");
    put(1, "a.txt", "a");
    for (bool unattended : {false, true}) {
        reset_copy_job();
        run_record().options.unattended = unattended;
        const int status = list({"A:*.TXT"});
        run_record().options.unattended = false;
        ASSERT_EQ(status, -1) << out;
        ASSERT_EQ(names(), (std::vector<std::string>{"A.TXT", "LONGNA~1.TXT"}));
        EXPECT_STREQ(job.source_list.entries[0]->found.host.c_str(), "a.txt") << unattended;
        EXPECT_STREQ(job.source_list.entries[1]->found.host.c_str(), "Long Name.txt") << unattended;
    }
}

TEST_F(SourceList, AFlatCopyReadsItsSourceFolderOnce) {
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"})
        put(1, name, name);
    const std::string folder = std::filesystem::canonical(host(1, "")).string();
    const uint64_t before = directory_reads_of(folder);
    ASSERT_EQ(run({"A:*.TXT", "B:"}), 0) << out;
    EXPECT_EQ(directory_reads_of(folder) - before, 1u);
    EXPECT_EQ(get(2, "C.TXT"), "C.TXT");
}

} // namespace
