// Runs over whole trees: the lines that such a run says on standard error of its own.
#include "platform/tree_run.h"

#include <cstdio>

#include "platform/process.h"
#include "platform/unattended.h"

namespace {
constexpr int STATUS_BAD_INVOCATION = 2;
} // namespace

void refuse_recursive_join() {
    flush_stdout();
    exit_with_error(STATUS_BAD_INVOCATION,
                    "--recursive: files cannot be joined (+ or one target name) across a tree");
}

void note_directory_skipped(const std::string& path, const std::string& reason) {
    flush_stdout();
    std::string line = "rudivezu: directory skipped: " + path + ": " + reason;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    note_file_not_whole();
}
