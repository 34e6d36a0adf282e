// What every invariant check shares: the input cut into lines, texts shown with their control
// bytes escaped, runs of code that may end the program, and standard error caught for a while.
// Each check returns "" when every invariant held, else what broke; the fuzz targets abort on it
// and the regression tests report it.
#pragma once

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/long_name_targets.h"
#include "platform/names/code_page.h"
#include "platform/process.h"
#include "platform/run_record.h"

namespace fuzz {

// Each input is a run of its own, as each run of the program is a process of its own: what one
// input's options set (the record's flags and short option, the code page, long names) is gone
// before the next, also when the checks of several targets share one process.
inline void fresh_run() {
    run_record() = RunRecord{};
    CodePage::unselect();
    drives_set_long_names(false);
}

// At most `max_lines` lines of at most `max_length` bytes each, cut at line feeds; a NUL ends the
// line it stands in, as it would end a C text. The limits keep one input cheap, not the code safe.
inline std::vector<std::string> lines_of(const uint8_t* data, size_t size, size_t max_lines = 16,
                                         size_t max_length = 400) {
    std::vector<std::string> lines;
    std::string line;
    bool cut = false;
    for (size_t i = 0; i < size && lines.size() < max_lines; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
            cut = false;
        } else if (data[i] == 0) {
            cut = true;
        } else if (!cut && line.size() < max_length) {
            line += static_cast<char>(data[i]);
        }
    }
    // A last line without its line feed counts too; a text file's final line feed adds none.
    if (size > 0 && data[size - 1] != '\n' && lines.size() < max_lines) lines.push_back(line);
    return lines;
}

// The text with every byte outside printable ASCII as \xNN, for messages.
inline std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

inline std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A copy of the text in a heap block of exactly its length and the NUL, so that a read past
// the terminator is caught by the address sanitizer.
struct ExactText {
    char* text;
    explicit ExactText(const std::string& s) : text(static_cast<char*>(std::malloc(s.size() + 1))) {
        std::memcpy(text, s.c_str(), s.size() + 1);
    }
    ~ExactText() { std::free(text); }
    ExactText(const ExactText&) = delete;
    ExactText& operator=(const ExactText&) = delete;
};

// An argument vector of separately allocated texts, argv[argc] a null pointer and nothing after
// it, so that a read past the end of either is caught.
struct ArgVector {
    std::vector<char*> owned;
    char** argv = nullptr;
    int argc = 0;
    explicit ArgVector(const std::vector<std::string>& args) : argc(static_cast<int>(args.size())) {
        argv = static_cast<char**>(std::malloc(sizeof(char*) * (args.size() + 1)));
        for (size_t i = 0; i < args.size(); ++i) {
            argv[i] = static_cast<char*>(std::malloc(args[i].size() + 1));
            std::memcpy(argv[i], args[i].c_str(), args[i].size() + 1);
        }
        argv[args.size()] = nullptr;
    }
    ~ArgVector() {
        for (int i = 0; i < argc; ++i)
            std::free(argv[i]);
        std::free(argv);
    }
    ArgVector(const ArgVector&) = delete;
    ArgVector& operator=(const ArgVector&) = delete;
};

[[noreturn]] inline void throw_exit(int status) {
    throw ProgramExit{status};
}

// How a piece of code that may end the run came out, with what it wrote on standard output.
struct Outcome {
    bool ended = false;
    int status = 0;
    std::string out;
};

template <class Code> Outcome run_captured(Code code) {
    Outcome o;
    set_exit_hook(throw_exit);
    capture_stdout(&o.out);
    try {
        code();
    } catch (const ProgramExit& e) {
        o.ended = true;
        o.status = e.status;
    }
    capture_stdout(nullptr);
    return o;
}

// Standard error (descriptor 2) goes to a memory file while this lives; text() reads it back.
struct StderrCatcher {
    int saved = -1;
    int memory = -1;
    StderrCatcher() {
        std::fflush(stderr);
        memory = ::memfd_create("stderr", MFD_CLOEXEC);
        saved = ::dup(2);
        if (memory >= 0 && saved >= 0) ::dup2(memory, 2);
    }
    std::string text() {
        std::fflush(stderr);
        std::string all;
        char buffer[4096];
        for (off_t at = 0;;) {
            ssize_t n = ::pread(memory, buffer, sizeof buffer, at);
            if (n <= 0) break;
            all.append(buffer, static_cast<size_t>(n));
            at += n;
        }
        return all;
    }
    ~StderrCatcher() {
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
        if (memory >= 0) ::close(memory);
    }
    StderrCatcher(const StderrCatcher&) = delete;
    StderrCatcher& operator=(const StderrCatcher&) = delete;
};

// A valid character of an 8.3 name once upper-cased, as the disk system accepts it. The checks
// keep their own copy of the rule, so that they do not take the word of the code they check.
inline bool is_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
}

// A whole 8.3 name in upper case: 1 to 8 name characters, optionally '.' and 1 to 3 more.
inline bool is_83_name(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext)
        if (!is_name_char(static_cast<unsigned char>(c))) return false;
    return true;
}

// The pieces of a text between separators, empty pieces skipped.
inline std::vector<std::string> pieces_of(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text) {
        if (c == separator) {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(piece);
    return pieces;
}

// A fresh temporary directory, removed with everything in it when the process ends normally.
inline std::string make_temp_dir(const char* tag) {
    struct Removal {
        std::vector<std::string> dirs;
        ~Removal() {
            std::error_code ignored;
            for (const std::string& d : dirs)
                std::filesystem::remove_all(d, ignored);
        }
    };
    static Removal removal;
    std::string templ =
        (std::filesystem::temp_directory_path() / (std::string("rudivezu-") + tag + ".XXXXXX"))
            .string();
    if (!::mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    removal.dirs.push_back(templ);
    return templ;
}

inline bool is_inside(const std::string& root, const std::string& path) {
    return path == root || path.compare(0, root.size() + 1, root + "/") == 0;
}

// Whether the names from a drive's root, each matched case-insensitively, lead to a directory
// that realpath places under the root (trying every case twin).
inline bool reaches_inside(const std::string& root, const std::string& at,
                           const std::vector<std::string>& names, size_t next) {
    char* real = ::realpath(at.c_str(), nullptr);
    bool inside = real && is_inside(root, real);
    std::free(real);
    if (!inside) return false;
    if (next == names.size()) return true;
    DIR* d = ::opendir(at.c_str());
    if (!d) return false;
    std::vector<std::string> candidates;
    while (dirent* e = ::readdir(d))
        if (upper(e->d_name) == names[next]) candidates.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& c : candidates)
        if (reaches_inside(root, at + "/" + c, names, next + 1)) return true;
    return false;
}

} // namespace fuzz
