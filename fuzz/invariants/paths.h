// Invariants of reading the source and destination arguments: split_path on every line, then the
// whole command line (one argument a line) through the source and destination parsing and their
// checks, on drive C: (current, in \DOCS) and drive D: over small temporary trees.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "common.h"
#include "plan/copy_job.h"
#include "plan/destination.h"
#include "plan/source_args.h"
#include "platform/disk.h"
#include "platform/drives.h"

namespace fuzz {

// Room for PATH_TEXT_MAX characters and the closing NUL. Both checks below hand split_path fields
// of this size, so it has to stay in step with what split_path may write.
constexpr size_t FIELD = PATH_TEXT_MAX + 1;

// split_path into fields of exactly FIELD bytes: the parts joined give back the upper-cased
// text's pieces, the directory has the form of a directory from the root, and a refusal leaves
// both fields as they were and happens only for a text too long for them.
inline std::string check_split_path(const std::string& text) {
    ExactText input(text);
    // Separate heap blocks of the exact size, so that a write one byte too far leaves the block,
    // where a memory checker can see it, instead of landing in a neighbouring variable.
    char* dir = static_cast<char*>(std::malloc(FIELD));
    char* pattern = static_cast<char*>(std::malloc(FIELD));
    // The fill holds no NUL. A refused split must leave every fill byte in place, and a field that
    // was never terminated shows up as a length of FIELD.
    std::memset(dir, 'd', FIELD);
    std::memset(pattern, 'p', FIELD);
    bool ok = split_path(CodePage::standard(), input.text, dir, pattern);
    std::string d, p;
    std::string why;
    if (!ok) {
        for (size_t i = 0; i < FIELD && why.empty(); ++i)
            if (dir[i] != 'd' || pattern[i] != 'p') why = "a refused split changed the fields";
        // A refusal is a failure only below PATH_TEXT_MAX characters; from that length on, either
        // answer is accepted.
        if (why.empty() && text.size() < PATH_TEXT_MAX) why = "a split of a short text was refused";
    } else {
        // strnlen stops at the end of the block even when no NUL was written. The copies let the
        // blocks be freed before any of the returns below.
        d.assign(dir, strnlen(dir, FIELD));
        p.assign(pattern, strnlen(pattern, FIELD));
        if (d.size() >= FIELD || p.size() >= FIELD) why = "a split overran its field";
    }
    std::free(dir);
    std::free(pattern);
    if (!why.empty() || !ok) return why.empty() ? "" : why + ": " + shown(text);

    std::string u = upper(text);
    auto fail = [&](const char* what) {
        return std::string(what) + ": " + shown(text) + " -> " + shown(d) + " | " + shown(p);
    };
    for (char c : d + p)
        if (c >= 'a' && c <= 'z') return fail("a lower-case letter left");
    // Without a backslash the whole text is the pattern: "a.txt" gives "" and "A.TXT".
    if (text.find('\\') == std::string::npos)
        return d.empty() && p == u ? "" : fail("no backslash");
    if (d.empty() || d.front() != '\\' || d.back() != '\\')
        return fail("not a directory from the root");
    if (d.size() > 1 && d.find("\\\\") != std::string::npos) return fail("an empty piece");
    if (p.find('\\') != std::string::npos) return fail("a backslash in the pattern");
    // Pieces are compared, not texts, because the directory gains backslashes that the input may
    // lack: "docs\old\a.txt" gives "\DOCS\OLD\" and "A.TXT", which join to DOCS, OLD, A.TXT.
    std::vector<std::string> joined = pieces_of(d, '\\');
    if (!p.empty()) joined.push_back(p);
    std::vector<std::string> pieces = pieces_of(u, '\\');
    if (joined != pieces) return fail("the parts do not give back the text");
    // The pattern is the final piece, and never the first one.
    bool final_piece = u.back() != '\\' && pieces.size() >= 2;
    // Fails both ways: a pattern missing where one is due, or present where none is. "\DOCS\A.TXT"
    // has two pieces, so the pattern is A.TXT; "\A.TXT" has one and "\DOCS\" ends in a backslash,
    // so for both the pattern must be empty.
    if (p.empty() == final_piece) return fail("the pattern is not the final piece");
    return "";
}

// The trees are made once and serve every input. reset() puts back the drives, directories and job
// but not the files, so a check that writes below top would have to rebuild them itself.
struct PathsFixture {
    std::string top;
    PathsFixture() : top(make_temp_dir("fuzz-paths")) {
        namespace fs = std::filesystem;
        for (const char* d : {"c/DOCS/OLD", "c/work", "d/SUB"})
            fs::create_directories(fs::path(top) / d);
        for (const char* f : {"c/README.TXT", "c/DOCS/LETTER.TXT", "c/DOCS/a.txt",
                              "c/DOCS/OLD/B.BAK", "d/X.TXT", "d/SUB/Y.TXT"})
            std::ofstream(fs::path(top) / f) << "text\n";
    }
    void reset() {
        fresh_run();
        unmount_all_drives();
        std::string error;
        // Drives count from 1 = A:, so 3 is C: and 4 is D:. The expected values in
        // check_source_and_destination depend on C: being current and standing in \DOCS.
        mount_drive(3, top + "/c", &error);
        mount_drive(4, top + "/d", &error);
        set_current_drive(3, &error);
        set_drive_directory(3, "\\DOCS", &error);
        set_drive_directory(4, "\\SUB", &error);
        // The job is shared by all inputs; without this, fields parsed from the last input could
        // pass for results of this one.
        reset_copy_job();
    }
};

// Every drive's current directory, and which drive is current.
inline std::string directories_now() {
    std::string all = std::to_string(get_current_drive());
    for (int d = 1; d <= DRIVE_COUNT; ++d) {
        char buffer[64] = "";
        // The buffer starts empty for each drive, so a call that writes nothing cannot repeat the
        // previous drive's directory. The result code is kept too, so a drive that starts or stops
        // answering also counts as a change.
        all += "|" + std::to_string(get_current_directory(d, buffer)) + ":" + buffer;
    }
    return all;
}

inline bool is_one_of(const std::string& text, std::initializer_list<const char*> texts) {
    for (const char* t : texts)
        if (text == t) return true;
    return false;
}

// Runs the source parse, source check, destination parse and path check in that order, since each
// works on what earlier ones left in the shared job. A parse that ends with an accepted message
// ends the check with success.
inline std::string check_source_and_destination(const std::vector<std::string>& lines) {
    static PathsFixture fixture;
    fixture.reset();
    std::vector<std::string> args = lines;
    // With the program's name in front, args and argv share their indexes, so job.next_arg can
    // index args directly.
    args.insert(args.begin(), "rudivezu");
    ArgVector argv(args);
    auto fail = [&](const std::string& what) {
        std::string line;
        for (size_t i = 1; i < args.size(); ++i)
            line += " " + shown(args[i]);
        return what + " for" + line;
    };

    Outcome source;
    std::string source_err;
    {
        StderrCatcher catcher;
        source = run_captured([&] { parse_source_args(argv.argc, argv.argv); });
        source_err = catcher.text();
    }
    // Only a run without arguments says, on standard error, how to get help.
    const bool none = source.ended && source.out == "\nYou must enter a source specification.";
    // Checked in both directions: the hint must appear when there are no arguments, and nothing
    // may appear otherwise.
    if (source_err != (none ? "Try 'rudivezu --help' for more information.\n" : ""))
        return fail("the source parse wrote on standard error " + shown(source_err));
    if (source.ended) {
        if (source.status != 1)
            return fail("the source parse ended with status " + std::to_string(source.status));
        if (!is_one_of(source.out, {"\nYou must enter a source specification.",
                                    "\nInvalid source drive specificaton", "\nArgument too long"}))
            return fail("the source parse ended with " + shown(source.out));
        if (none != (argv.argc < 2)) return fail("no source said for a source given");
        return "";
    }
    if (!source.out.empty()) return fail("the source parse printed " + shown(source.out));
    std::string arg = args[1];
    size_t colon = arg.find(':');
    // "d:sub\x.txt" is expected as drive D: and rest "sub\x.txt"; without a colon the drive is C:,
    // the current one.
    std::string drive = colon == std::string::npos ? "C:" : upper(arg.substr(0, 1)) + ":";
    std::string rest = colon == std::string::npos ? arg : arg.substr(colon + 1);
    if (job.source_drive != drive) return fail("source drive " + shown(job.source_drive));
    char dir[FIELD], pattern[FIELD];
    if (!split_path(CodePage::standard(), rest.c_str(), dir, pattern))
        return fail("a source taken whose split was refused");
    std::string want_dir = dir;
    // Only the current drive's empty directory is filled in here: "x.txt" gets "\DOCS\", while
    // "d:x.txt" keeps "".
    if (want_dir.empty() && drive == "C:") want_dir = "\\DOCS\\";
    if (job.source_dir != want_dir) return fail("source directory " + shown(job.source_dir));
    int next = job.next_arg;
    // Must come before the loop and the tests below, which index args by next. The value argc
    // means that no destination was given.
    if (next < 2 || next > argv.argc) return fail("next_arg out of the arguments");
    std::string joined = pattern;
    // For "a.txt", "+b.txt", "d:" the pattern is "A.TXT+B.TXT", next is 3 and concat_mode is 1,
    // which leaves "d:" as the destination.
    for (int i = 2; i < next; ++i) {
        if (args[i][0] != '+') return fail("a continuation argument without '+'");
        joined += upper(args[i]);
    }
    if (next < argv.argc && args[next][0] == '+') return fail("a continuation argument left over");
    if (job.concat_mode != (next > 2 ? 1 : 0)) return fail("concat_mode");
    if (job.source_pattern != joined) return fail("source pattern " + shown(job.source_pattern));

    Outcome check = run_captured([] { check_source_args(); });
    // 22 is the length of either prefix, newline and final space included; the text after it is
    // left free. An accepted ending does not stop here, so the destination parse is still tried.
    if (check.ended &&
        (check.status != 1 || (check.out.compare(0, 22, "\nSource Specification ") != 0 &&
                               check.out.compare(0, 22, "\nSource specification ") != 0)))
        return fail("the source check ended with " + shown(check.out));
    if (!check.ended && !check.out.empty())
        return fail("the source check printed " + shown(check.out));

    Outcome dest = run_captured([&] { parse_destination_args(argv.argc, argv.argv); });
    if (dest.ended) {
        if (dest.status != 1 || !is_one_of(dest.out, {"\nDestination default path = source path",
                                                      "\nInvalid destination drive specificaton",
                                                      "\nArgument too long"}))
            return fail("the destination parse ended with " + shown(dest.out));
        return "";
    }
    if (!dest.out.empty()) return fail("the destination parse printed " + shown(dest.out));
    if (next >= argv.argc) {
        if (std::string(job.dest_drive) != "C:" || std::string(job.dest_dir) != "\\DOCS\\" ||
            std::string(job.dest_pattern) != "*.*")
            return fail("the default destination is not C:\\DOCS\\*.*");
    } else {
        std::string dest_arg = args[next];
        size_t dest_colon = dest_arg.find(':');
        // Unlike the source, a destination without a colon keeps an empty drive, and nothing is
        // filled in from the current directory: "sub\" gives "", "\SUB\" and "".
        std::string dest_drive =
            dest_colon == std::string::npos ? "" : upper(dest_arg.substr(0, 1)) + ":";
        std::string dest_rest =
            dest_colon == std::string::npos ? dest_arg : dest_arg.substr(dest_colon + 1);
        // Overwrites the source's parts, which are no longer needed: want_dir and joined hold
        // copies.
        if (!split_path(CodePage::standard(), dest_rest.c_str(), dir, pattern))
            return fail("a destination taken whose split was refused");
        if (job.dest_drive != dest_drive || job.dest_dir != std::string(dir) ||
            job.dest_pattern != std::string(pattern))
            return fail("destination " + shown(job.dest_drive) + shown(job.dest_dir) +
                        shown(job.dest_pattern));
    }

    std::string before = directories_now();
    Outcome paths = run_captured([] { check_paths(); });
    // Compared before the outcome is looked at, so the directories must be back in place even when
    // the path check ends the run.
    if (directories_now() != before) return fail("the path check left a current directory changed");
    if (paths.ended && (paths.status != 1 ||
                        !is_one_of(paths.out, {"\nInvalid destination path specification",
                                               "\nSource Disk Error \a", "\nSource disk error"})))
        return fail("the path check ended with " + shown(paths.out));
    if (!paths.ended && !paths.out.empty())
        return fail("the path check printed " + shown(paths.out));
    return "";
}

// Each line is first split on its own, then the same lines together form one command line. The
// second check takes its expected values from split_path, so the split's own rules are tested
// first.
inline std::string check_paths_input(const uint8_t* data, size_t size) {
    std::vector<std::string> lines = lines_of(data, size, 8, 200);
    for (const std::string& line : lines)
        if (std::string why = check_split_path(line); !why.empty()) return why;
    return check_source_and_destination(lines);
}

} // namespace fuzz
