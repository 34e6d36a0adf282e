// Disk images for the image drive tests: made in the test's temporary directory with mkfs.fat
// and filled with mtools, patched byte by byte where a test needs a corrupt or unusual image,
// and checked afterwards with fsck.fat and mtools, the other side's view of the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "host_tree.h"
#include "platform/disk/fat_format.h"
#include "platform/disk/fat_image.h"

class FatImages : public HostTree {
  protected:
    void SetUp() override {
        HostTree::SetUp();
        if (std::system("command -v mkfs.fat mcopy fsck.fat >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "dosfstools and mtools are needed";
    }

    static std::string q(const std::string& text) { return "'" + text + "'"; }

    // The exit status of a shell command, its output in *out when asked for.
    static int sh(const std::string& command, std::string* out = nullptr) {
        FILE* p = ::popen((command + " 2>&1").c_str(), "r");
        if (!p) return -1;
        std::string text;
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;)
            text.append(chunk, n);
        int status = ::pclose(p);
        if (out) *out = text;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A fresh image REL of KIB KiB; OPTIONS go to mkfs.fat.
    std::string image(const std::string& rel, int kib, const std::string& options = "") {
        std::string path = host(rel);
        std::string out;
        EXPECT_EQ(
            sh("mkfs.fat --invariant " + options + " -C " + q(path) + " " + std::to_string(kib),
               &out),
            0)
            << out;
        return path;
    }
    // Puts TEXT onto the image as DOS_NAME ("SUB/NAME.TXT"), with mtools.
    void put(const std::string& img, const std::string& dos_name, const std::string& text) {
        file("put.tmp", text);
        std::string out;
        EXPECT_EQ(
            sh("mcopy -o -i " + q(img) + " " + q(host("put.tmp")) + " " + q("::" + dos_name), &out),
            0)
            << out;
    }
    void mtools(const std::string& command, const std::string& img, const std::string& args) {
        std::string out;
        EXPECT_EQ(sh(command + " -i " + q(img) + " " + args, &out), 0) << out;
    }
    // The bytes of DOS_NAME as mtools reads them.
    std::string mtype(const std::string& img, const std::string& dos_name) {
        std::string out;
        EXPECT_EQ(sh("mtype -i " + q(img) + " " + q("::" + dos_name), &out), 0) << out;
        return out;
    }
    // Every entry of a directory as mtools lists it, hidden ones included, in its order.
    std::vector<std::string> mdir(const std::string& img, const std::string& dir = "") {
        std::string out;
        EXPECT_EQ(sh("mdir -a -b -i " + q(img) + " " + q("::" + dir), &out), 0) << out;
        std::vector<std::string> names;
        for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = out.substr(at, end - at);
            names.push_back(line.substr(line.rfind('/', line.size() - 2) + 1));
        }
        return names;
    }
    // fsck.fat finds nothing wrong; with LOST_CLUSTERS_TOO, unused clusters still allocated
    // (what a copy cut off may leave) are no fault either.
    static void expect_sound(const std::string& img, bool lost_clusters_too = false) {
        std::string out;
        int status = sh("fsck.fat -n " + q(img), &out);
        if (status == 0) return;
        std::string faults;
        for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
            std::string line = out.substr(at, end - at);
            bool benign = line.empty() || line.rfind("fsck.fat", 0) == 0 ||
                          line.find("Leaving filesystem unchanged") != std::string::npos ||
                          line.find(" files, ") != std::string::npos ||
                          (lost_clusters_too && line.rfind("Reclaimed ", 0) == 0);
            if (!benign) faults += line + "\n";
        }
        EXPECT_TRUE(faults.empty() && lost_clusters_too) << out;
    }

    // Byte patches of an image, for corrupt and unusual ones.
    static void patch(const std::string& img, long offset, const std::vector<uint8_t>& bytes) {
        std::fstream f(img, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    static std::vector<uint8_t> peek(const std::string& img, long offset, size_t n) {
        std::ifstream f(img, std::ios::binary);
        f.seekg(offset);
        std::vector<uint8_t> bytes(n);
        f.read(reinterpret_cast<char*>(bytes.data()), static_cast<long>(n));
        return bytes;
    }

    void mount_image(int drive, const std::string& img) {
        std::string error;
        ASSERT_TRUE(mount_drive(drive, img, &error)) << error;
    }

    // Writes TEXT into a new or emptied file PATH through a stream; the close's result.
    static int write_file(const char* path, const std::string& text, const char* mode = "w+b") {
        Stream s = open_stream(path, mode);
        if (!stream_is_open(&s)) return -2;
        for (char c : text)
            if (write_byte(&s, static_cast<unsigned char>(c)) != 1) {
                close_stream(&s);
                return -3;
            }
        return close_stream(&s);
    }
    static std::string read_file(const char* path) {
        Stream s = open_stream(path, "rb");
        std::string text;
        unsigned char c;
        while (read_byte(&s, &c) == 1)
            text += static_cast<char>(c);
        close_stream(&s);
        return text;
    }
    static uint32_t free_bytes(int drive) {
        DiskFree f;
        get_disk_free(drive, &f);
        return uint32_t{f.available_clusters} * f.bytes_per_sector * f.sectors_per_cluster;
    }
};

// Offsets in a 1.44M image made by mkfs.fat: table copies at sectors 1 and 10, the root
// directory at sector 19, cluster 2 at sector 33, clusters of one sector.
constexpr long FLOPPY_FAT = 512;
constexpr long FLOPPY_ROOT = 19 * 512;
constexpr long FLOPPY_DATA = 33 * 512;
