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
#include "platform/drives.h"
#include "platform/io/posix_io.h"

namespace {

int manifest_fd = -1;

// The host name of SOURCE below its drive's root; false for a file of an image. The one place the
// manifest learns it.
bool source_host_of(const std::string& source, std::string* host) {
    return drive_host_name(source.c_str(), host);
}

// The long name that the image holds for TARGET, read after its close; false when none was
// written (its 8.3 name alone, or one that the case bits keep).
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
    for (int drive = 1; drive <= DRIVE_COUNT; ++drive) {
        // A medium that a list puts in later would hold it just as well.
        bool on_medium = inside(path, drive_host_path(drive));
        for (const std::string& medium : changer_listed_media(drive))
            if (char* real = ::realpath(medium.c_str(), nullptr)) {
                on_medium = on_medium || inside(path, real);
                std::free(real);
            }
        if (!on_medium) continue;
        *error = "'" + file + "': lies on drive " + std::string(1, drive_letter(drive)) +
                 ": (it would be copied); write it outside every drive";
        return false;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        *error = "'" + file + "': cannot be made: " + std::strerror(errno);
        return false;
    }
    manifest_close();
    manifest_fd = fd;
    return true;
}

bool manifest_is_open() {
    return manifest_fd >= 0;
}

void manifest_close() {
    if (manifest_fd >= 0) ::close(manifest_fd);
    manifest_fd = -1;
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
    line += ",\"source\":" + json_or_null(!source.empty(), source);
    line += ",\"target\":" + json_or_null(!target.empty(), target);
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
    // be written does not stop the copy.
    (void)write_all(manifest_fd, line.data(), line.size());
}

int destination_number(int drive) {
    return drive == 0 ? get_current_drive() + 1 : drive;
}

} // namespace

void manifest_file(const std::string& source, const std::string& target, int drive, int64_t bytes,
                   const char* reason) {
    if (manifest_fd < 0) return;
    const int number = !target.empty() && target.size() >= 2 && target[1] == ':'
                           ? drive_of_letter(target[0])
                           : destination_number(drive);
    std::string host, long_name;
    const bool from_host = source_host_of(source, &host);
    const bool named = long_name_of(target, &long_name);
    write_line(line_of(from_host ? &host : nullptr, source, target, number, bytes,
                       named ? &long_name : nullptr, reason));
}

void manifest_entry(const std::string* source_host, const std::string& source, int drive,
                    const char* reason) {
    if (manifest_fd < 0) return;
    write_line(line_of(source_host, source, "", destination_number(drive), 0, nullptr, reason));
}
