// Test fixture of the copier: host temporary directories mounted as drives A: and B: (A: current),
// a fresh copy job, captured standard output, and runs of the program entry that end by
// exception instead of exiting.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "plan/copy_job.h"
#include "platform/drives.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "support/key_script.h"
#include "support/test_support.h"

class CopierRun : public ::testing::Test {
  protected:
    std::filesystem::path root;
    std::string out; // standard output of the run

    void SetUp() override {
        throw_on_exit();
        unmount_all_drives();
        reset_copy_job();
        keyboard_script_clear();
        std::string templ =
            (std::filesystem::temp_directory_path() / "rudivezu-test.XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        root = templ;
        for (int drive : {1, 2}) {
            std::filesystem::create_directory(host(drive, ""));
            std::string error;
            ASSERT_TRUE(mount_drive(drive, host(drive, "").string(), &error)) << error;
        }
        std::string error;
        ASSERT_TRUE(set_current_drive(1, &error)) << error;
        capture_stdout(&out);
    }

    void TearDown() override {
        capture_stdout(nullptr);
        keyboard_script_clear();
        reset_copy_job();
        unmount_all_drives();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // The host path of `relative` ("DOCS/A.TXT") on drive 1 = A or 2 = B.
    std::filesystem::path host(int drive, const std::string& relative) const {
        return root / std::string(1, static_cast<char>('A' + drive - 1)) / relative;
    }

    void put(int drive, const std::string& relative, const std::string& content) const {
        std::filesystem::create_directories(host(drive, relative).parent_path());
        std::ofstream(host(drive, relative), std::ios::binary) << content;
    }

    std::string get(int drive, const std::string& relative) const {
        std::ifstream in(host(drive, relative), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool has(int drive, const std::string& relative) const {
        return std::filesystem::exists(host(drive, relative));
    }

    // The names in a drive's host directory, sorted ("" = its root).
    std::vector<std::string> listing(int drive, const std::string& relative = "") const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(host(drive, relative))) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The old command line `args` with the program name added, as the entry receives it.
    struct CommandLine {
        std::vector<std::string> texts;
        std::vector<char*> argv;
        explicit CommandLine(std::vector<std::string> args) : texts(std::move(args)) {
            texts.insert(texts.begin(), "rudivezu");
            for (std::string& text : texts)
                argv.push_back(text.data());
            argv.push_back(nullptr);
        }
        int argc() const { return static_cast<int>(texts.size()); }
    };

    // Runs the program entry with the old command line `args`; the entry's result, or the
    // status that ended the run.
    int run(std::vector<std::string> args) {
        CommandLine line(std::move(args));
        try {
            return program_entry(line.argc(), line.argv.data());
        } catch (const ProgramExit& exit) {
            return exit.status;
        }
    }

    // A fresh run of `args` must end with status 1 and print `message` alone.
    void expect_refused(const std::vector<std::string>& args, const std::string& message) {
        reset_copy_job();
        out.clear();
        EXPECT_EQ(run(args), 1) << message;
        EXPECT_EQ(out, message);
    }

    // Calls `step` (a planning or copy operation), returning -1 when it returned and the exit
    // status when it ended the run.
    template <typename Step> int status_of(Step step) {
        try {
            step();
            return -1;
        } catch (const ProgramExit& exit) {
            return exit.status;
        }
    }
};
