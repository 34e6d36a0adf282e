// The manifest of manifest.h: where each line's figures come from, and the one write per line.
#include "platform/manifest.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/changer.h"
#include "platform/disk.h"
#include "platform/disk/held_files.h"
#include "platform/drives.h"
#include "platform/io/posix_io.h"
#include "platform/names/code_page.h"
#include "platform/process.h"
#include "platform/stream.h"

namespace {

int manifest_fd = -1;
std::string manifest_given;    // FILE as the option names it
struct stat manifest_identity; // what it is: its device and inode
bool manifest_emptied = false; // a regular file of its own, emptied at the open
off_t manifest_length = 0;     // the bytes of its whole lines
bool write_failed = false;     // a line could not be written: said once, the run ends with 1
constexpr int STATUS_ERROR = 1;

// Standard output goes first, so that on one terminal the line stands where it happened; a
// control character in a name the user gave is shown as '?'.
void say_line(const std::string& text) {
    flush_stdout();
    std::string line = "rudivezu: " + text;
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// Written or deleted as a target, the manifest would lose its lines.
bool is_manifest(const struct stat& st) {
    return manifest_fd >= 0 && st.st_dev == manifest_identity.st_dev &&
           st.st_ino == manifest_identity.st_ino;
}

// The host name of SOURCE below its drive's root; false for a file of an image. The one place the
// manifest learns it.
bool source_host_of(const std::string& source, std::string* host) {
    return drive_host_name(source.c_str(), host);
}

// The name that a reader of long names shows for TARGET on its image, read after its close; false
// where it shows the 8.3 name.
bool long_name_of(const std::string& target, std::string* name) {
    return !target.empty() && drive_long_name(target.c_str(), name);
}

// The length of the valid UTF-8 sequence at TEXT[I], or 0 when none starts there.
size_t utf8_length(const std::string& text, size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    size_t n;
    unsigned min;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    unsigned code = c & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

std::string hex_of(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string json_or_null(bool given, const std::string& text) {
    return given ? json_string(text) : "null";
}

// The real path FILE would have: its directory's real path and its own name. "" when its
// directory does not exist.
std::string real_path_of(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    char* real = ::realpath(dir.c_str(), nullptr);
    if (!real) return "";
    std::string path = real;
    std::free(real);
    return (path == "/" ? "" : path) + "/" + name;
}

// True when PATH is ROOT or lies below it.
bool inside(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (root == "/") return true;
    return path == root || (path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool same_file(const struct stat& a, const struct stat& b) {
    return (a.st_dev == b.st_dev && a.st_ino == b.st_ino) ||
           (S_ISBLK(a.st_mode) && S_ISBLK(b.st_mode) && a.st_rdev == b.st_rdev);
}

// The file that standard output or standard error of the run already writes to.
bool is_standard_output(const struct stat& st) {
    struct stat out;
    for (int fd : {1, 2})
        if (::fstat(fd, &out) == 0 && S_ISREG(out.st_mode) && same_file(out, st)) return true;
    return false;
}

// FILE, whose real path is PATH, lies on a drive or a medium that a series puts in later, where
// it would be listed and copied, or is a medium that a pattern would make or use.
bool refused_by_path(const std::string& file, const std::string& path, std::string* error) {
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive) {
        const std::string on = " drive " + std::string(1, drive_letter(drive)) + ":";
        bool on_medium = inside(path, drive_host_path(drive));
        for (const std::string& medium : changer_existing_media(drive))
            if (char* real = ::realpath(medium.c_str(), nullptr)) {
                on_medium = on_medium || inside(path, real);
                std::free(real);
            }
        std::string medium;
        if (on_medium)
            *error = "lies on" + on + " (it would be copied)";
        else if (changer_pattern_medium_of(drive, path, &medium))
            *error = (medium == path ? "is a medium that" : "lies on a medium that") + on +
                     "'s series would make or use";
        else
            continue;
        *error = "'" + file + "': " + *error + "; write it outside every drive";
        return true;
    }
    return false;
}

// FILE, opened as ST, is under another name a drive's medium or one that a series puts in later;
// or has other names at all, which its emptying would empty too (a source among them, maybe).
bool refused_by_identity(const std::string& file, const struct stat& st, std::string* error) {
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return false;
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive) {
        const std::string of = "drive " + std::string(1, drive_letter(drive)) + ":'s ";
        struct stat medium;
        const std::string in_drive = drive_host_path(drive);
        if (!in_drive.empty() && ::stat(in_drive.c_str(), &medium) == 0 && same_file(medium, st))
            *error = "is " + of + "medium";
        for (const std::string& later : changer_existing_media(drive))
            if (error->empty() && ::stat(later.c_str(), &medium) == 0 && same_file(medium, st))
                *error = "is a medium of " + of + "series";
        if (error->empty()) continue;
        *error = "'" + file + "': " + *error + " under another name; write it outside every drive";
        return true;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink > 1 && st.st_size > 0 && !is_standard_output(st)) {
        *error = "'" + file +
                 "': has other names (hard links), which emptying it would empty too; name a file "
                 "of its own";
        return true;
    }
    return false;
}

} // namespace

std::string json_string(const std::string& text, bool* valid) {
    std::string out = "\"";
    bool all_valid = true;
    for (size_t i = 0; i < text.size();) {
        const size_t n = utf8_length(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD
            all_valid = false;
            i++;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    if (valid) *valid = all_valid;
    return out + "\"";
}

bool manifest_open(const std::string& file, std::string* error) {
    if (file.empty()) {
        *error = "'': no file named";
        return false;
    }
    std::string path = real_path_of(file);
    if (path.empty()) {
        *error = "'" + file + "': cannot be made: its directory does not exist";
        return false;
    }
    // A manifest that is a link already counts where the link leads.
    if (char* target = ::realpath(file.c_str(), nullptr)) {
        path = target;
        std::free(target);
    }
    // By its name first, before it is made: what a drive would list, or a series make.
    if (refused_by_path(file, path, error)) return false;
    // Never emptied by the open: what it is decides first.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        *error = "'" + file + "': cannot be made: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    auto refuse = [&](const std::string& why) {
        if (!why.empty()) *error = "'" + file + "': " + why;
        ::close(fd);
        return false;
    };
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (refused_by_identity(file, st, error)) return refuse("");
    // A FIFO, a device or the run's own standard output is written as it is, at its end.
    const bool own = S_ISREG(st.st_mode) && !is_standard_output(st);
    if (own && ::ftruncate(fd, 0) != 0)
        return refuse(std::string("cannot be emptied: ") + std::strerror(errno));
    if (S_ISREG(st.st_mode) && !own) ::fcntl(fd, F_SETFL, O_APPEND);
    manifest_close();
    manifest_fd = fd;
    manifest_given = file;
    manifest_identity = st;
    manifest_emptied = own;
    held_files_register(is_manifest);
    return true;
}

bool manifest_is_open() {
    return manifest_fd >= 0;
}

void manifest_close() {
    if (manifest_fd >= 0) ::close(manifest_fd);
    manifest_fd = -1;
    manifest_given.clear();
    manifest_emptied = false;
    manifest_length = 0;
    write_failed = false;
}

bool manifest_met_as_source(const FileId& id, const std::string& source) {
    if (manifest_fd < 0 || id.space != nullptr ||
        id.dev != static_cast<uint64_t>(manifest_identity.st_dev) ||
        id.ino != static_cast<uint64_t>(manifest_identity.st_ino))
        return false;
    say_line(CodePage::run().to_utf8(source) + " is the manifest (--manifest " + manifest_given +
             "): not copied");
    return true;
}

int manifest_end_status(int status) {
    return write_failed && (status == 0 || status == STATUS_NOT_WHOLE) ? STATUS_ERROR : status;
}

namespace {

// One line, its keys in their order: HOST nullptr for a source without a host name, SOURCE and
// TARGET "" for none, NUMBER the destination drive (1 = A), LONG_NAME nullptr for none.
std::string line_of(const std::string* host, const std::string& source, const std::string& target,
                    int number, int64_t bytes, const std::string* long_name, const char* reason) {
    std::string medium;
    bool valid = true;
    std::string line = "{\"source_host\":" + (host ? json_string(*host, &valid) : "null");
    if (!valid) line += ",\"source_host_hex\":\"" + hex_of(*host) + "\"";
    // The system's paths are in the code page's bytes; the manifest is UTF-8.
    const CodePage& page = CodePage::run();
    line += ",\"source\":" + json_or_null(!source.empty(), page.to_utf8(source));
    line += ",\"target\":" + json_or_null(!target.empty(), page.to_utf8(target));
    line += ",\"drive\":" + json_string(std::string(1, drive_letter(number)) + ":");
    line += ",\"medium\":" + json_or_null(changer_medium_name(number, &medium), medium);
    line += ",\"bytes\":" + std::to_string(bytes);
    line += ",\"long_name\":" + json_or_null(long_name != nullptr, long_name ? *long_name : "");
    line += std::string(",\"whole\":") + (reason ? "false" : "true");
    line += ",\"reason\":" + json_or_null(reason != nullptr, reason ? reason : "");
    return line + "}\n";
}

void write_line(const std::string& line) {
    // One write: a run ended at any point leaves whole lines only. A manifest that can no longer
    // be written does not stop the copy; it is said once, and holds the lines before the failure.
    if (write_failed) return;
    errno = ENOSPC; // what a write that writes nothing means
    if (write_all(manifest_fd, line.data(), line.size())) {
        manifest_length += static_cast<off_t>(line.size());
        return;
    }
    write_failed = true;
    say_line("--manifest " + manifest_given + ": write error: " + std::strerror(errno));
    // A line cut short would be no line: a file of the manifest's own keeps the whole ones.
    if (manifest_emptied && ::ftruncate(manifest_fd, manifest_length) != 0) {
        // the line stays cut; the failure is said already
    }
}

int destination_number(int drive) {
    return drive == 0 ? get_current_drive() + 1 : drive;
}

} // namespace

void manifest_file(const std::string& source, const std::string& target, int drive, int64_t bytes,
                   const char* reason, const std::string* source_host) {
    if (manifest_fd < 0) return;
    const int number = !target.empty() && target.size() >= 2 && target[1] == ':'
                           ? drive_of_letter(target[0])
                           : destination_number(drive);
    std::string host, long_name;
    const bool from_host =
        source_host ? !(host = *source_host).empty() : source_host_of(source, &host);
    const bool named = long_name_of(target, &long_name);
    write_line(line_of(from_host ? &host : nullptr, source, target, number, bytes,
                       named ? &long_name : nullptr, reason));
}

void manifest_entry(const std::string* source_host, const std::string& source, int drive,
                    const char* reason) {
    if (manifest_fd < 0) return;
    write_line(line_of(source_host, source, "", destination_number(drive), 0, nullptr, reason));
}
