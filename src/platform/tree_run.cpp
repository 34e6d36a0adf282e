// Runs over whole trees: the lines that such a run says on standard error of its own.
#include "platform/tree_run.h"

#include <cstdio>

#include "platform/manifest.h"
#include "platform/names/code_page.h"
#include "platform/process.h"
#include "platform/unattended.h"

namespace {

constexpr int STATUS_BAD_INVOCATION = 2;

// One line on standard error after what standard output holds, no control character in it.
void say(std::string line) {
    flush_stdout();
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

struct KindText {
    const char* reason; // the manifest's
    const char* one;
    const char* many;
};
const KindText KIND_TEXTS[LEFT_OUT_KINDS] = {
    {"link to a directory", "link to a directory", "links to directories"},
    {"broken link", "broken link", "broken links"},
    {"link leading outside the drive's root", "link leading outside the drive's root",
     "links leading outside the drive's root"},
    {"not a regular file", "entry that is not a regular file",
     "entries that are not regular files"},
};
long left_out_counts[LEFT_OUT_KINDS] = {};

} // namespace

void refuse_recursive_join() {
    flush_stdout();
    exit_with_error(STATUS_BAD_INVOCATION,
                    "--recursive: files cannot be joined (+ or one target name) across a tree");
}

void note_directory_skipped(const std::string& path, const std::string& reason) {
    say("rudivezu: directory skipped: " + CodePage::run().to_utf8(path) + ": " + reason);
    note_file_not_whole();
}

void note_directory_unreadable(const std::string& path, const std::string& source,
                               const std::string* host, const std::string& reason, int drive) {
    say("rudivezu: directory cannot be read: " + CodePage::run().to_utf8(path) + ": " + reason);
    manifest_entry(host, source, drive, "directory cannot be read");
    note_file_not_whole();
}

void note_left_out(const LeftOutEntry& entry, const std::string& source_dir, int drive) {
    const int kind = static_cast<int>(entry.kind);
    left_out_counts[kind]++;
    manifest_entry(&entry.host, entry.name83.empty() ? "" : source_dir + entry.name83, drive,
                   KIND_TEXTS[kind].reason);
}

void say_left_out() {
    std::string counts;
    for (int kind = 0; kind < LEFT_OUT_KINDS; ++kind) {
        const long n = left_out_counts[kind];
        if (n == 0) continue;
        counts += (counts.empty() ? "" : ", ") + std::to_string(n) + " " +
                  (n == 1 ? KIND_TEXTS[kind].one : KIND_TEXTS[kind].many);
        left_out_counts[kind] = 0;
    }
    if (!counts.empty()) say("rudivezu: left out of the tree: " + counts);
}
