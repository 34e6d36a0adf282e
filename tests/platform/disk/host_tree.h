// A fresh temporary host directory per test, with helpers to lay out files and mount parts of it
// as drives; every drive is unmounted again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/drives.h"
#include "platform/stream.h"

// The names that a directory search for normal files reports, in its order.
inline std::vector<std::string> listing(const char* pattern) {
    std::vector<std::string> names;
    FindRecord r;
    for (int e = find_first(pattern, &r, 0); e == 0; e = find_next(&r))
        names.push_back(r.name);
    return names;
}

// The bytes of the file at the old PATH, read through a stream; "" when it cannot be opened.
inline std::string read_all(const char* path) {
    Stream s = open_stream(path, "rb");
    std::string text;
    unsigned char c;
    while (read_byte(&s, &c))
        text += static_cast<char>(c);
    close_stream(&s);
    return text;
}

class HostTree : public ::testing::Test {
  protected:
    std::string top; // the temporary directory; drives are mounted on directories below it

    void SetUp() override {
        unmount_all_drives();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rudivezu-disk.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        top = pattern;
    }
    void TearDown() override {
        unmount_all_drives();
        std::error_code ec;
        std::filesystem::remove_all(top, ec);
    }

    std::string host(const std::string& rel) const { return top + "/" + rel; }

    // Creates host file REL (and its directories) holding TEXT.
    void file(const std::string& rel, const std::string& text = "") const {
        std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
        std::ofstream(host(rel), std::ios::binary) << text;
    }
    void dir(const std::string& rel) const { std::filesystem::create_directories(host(rel)); }

    std::string content(const std::string& rel) const {
        std::ifstream in(host(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& rel) const {
        return std::filesystem::exists(std::filesystem::symlink_status(host(rel)));
    }

    // Mounts host directory REL (created if missing) as drive 1 = A .. 5 = E.
    void mount(int drive, const std::string& rel) const {
        dir(rel);
        std::string error;
        ASSERT_TRUE(mount_drive(drive, host(rel), &error)) << error;
    }
};
