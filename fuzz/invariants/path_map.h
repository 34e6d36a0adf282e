// Invariants of the mapping of old paths onto host directories, through the disk services that use
// it. The input is a list of operations, one a line: a letter (c change directory, f search,
// r w a open for reading, creating or appending, d delete, s same file, g current directories)
// and an old path. The drives lie over a small tree with case twins, a long name, a read-only
// file, a FIFO, hidden and system files and symbolic links, some of which lead outside: whatever
// the path, what a service reaches lies under its drive's root (checked with realpath), names
// found are real names or aliases by the checks' own alias rule, an alias opens the file it stands
// for, and nothing outside that root changes.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common.h"
#include "names.h"
#include "platform/disk.h"
#include "platform/drives.h"

namespace fuzz {

// Every entry below a host directory, links not followed: type, mode, content or link text.
using TreeState = std::map<std::string, std::string>;

inline void record_tree(const std::string& top, const std::string& rel, TreeState* state) {
    std::string path = rel.empty() ? top : top + "/" + rel;
    DIR* d = ::opendir(path.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    ::closedir(d);
    for (const std::string& name : names) {
        std::string r = rel.empty() ? name : rel + "/" + name;
        std::string full = top + "/" + r;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0) continue;
        std::string what = std::to_string(st.st_mode) + " ";
        if (S_ISREG(st.st_mode)) {
            std::ifstream in(full, std::ios::binary);
            what += std::string(std::istreambuf_iterator<char>(in), {});
        } else if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            ssize_t n = ::readlink(full.c_str(), target, sizeof target);
            what += n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
        }
        (*state)[r] = what;
        if (S_ISDIR(st.st_mode)) record_tree(top, r, state);
    }
}

struct MapFixture {
    std::string top;         // real path of the temporary directory
    std::string roots[6];    // real path of each drive's root, by drive number 1 = A; "" unmounted
    std::string relative[6]; // the same below top
    TreeState pristine;

    MapFixture() {
        char* real = ::realpath(make_temp_dir("fuzz-map").c_str(), nullptr);
        top = real;
        std::free(real);
        build();
        record_tree(top, "", &pristine);
        relative[3] = "root";
        relative[4] = "root/SUB";
        relative[5] = "root/DOCS/OLD";
        for (int d = 3; d <= 5; ++d)
            roots[d] = top + "/" + relative[d];
    }

    void build() {
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::remove_all(top + "/root", ignored);
        fs::remove_all(top + "/outside", ignored);
        for (const char* d : {"root/DOCS/OLD", "root/SUB", "outside/INNER"})
            fs::create_directories(top + "/" + d);
        const char* files[][2] = {
            {"root/README.TXT", "readme"},          {"root/lower.txt", "lower"},
            {"root/TWIN.TXT", "twin upper"},        {"root/twin.txt", "twin lower"},
            {"root/RO.TXT", "read-only"},           {"root/long name.txt", "long name"},
            {"root/DOCS/LETTER.TXT", "letter"},     {"root/DOCS/OLD/A.TXT", "a"},
            {"root/SUB/SUBFILE.TXT", "sub"},        {"outside/SECRET.TXT", "secret"},
            {"outside/INNER/HIDDEN.TXT", "hidden"},
        };
        for (const auto& f : files)
            std::ofstream(top + "/" + f[0], std::ios::binary) << f[1];
        ::chmod((top + "/root/RO.TXT").c_str(), 0444);
        const char* links[][2] = {
            {"root/IN.LNK", "README.TXT"},
            {"root/INDIR", "DOCS"},
            {"root/OUT.LNK", "../outside/SECRET.TXT"},
            {"root/OUTDIR", "../outside"},
            {"root/LOOP", "LOOP"},
            {"root/DANGLE.LNK", "NOWHERE"},
            {"root/SUB/SUBUP", ".."},
            {"root/SUB/UP.TXT", "../README.TXT"},
            {"root/DOCS/OLD/BACK", "../../OUTDIR"},
        };
        for (const auto& l : links)
            ::symlink(l[1], (top + "/" + l[0]).c_str());
        ::symlink((top + "/outside/SECRET.TXT").c_str(), (top + "/root/ABS.LNK").c_str());
        ::mkfifo((top + "/root/PIPE.TXT").c_str(), 0644);
        // Hidden and system files, where the host keeps extended attributes: never searched.
        for (const char* f : {"root/HIDDEN.SYS", "root/SYSTEM.SYS"}) {
            std::ofstream(top + "/" + f) << "attributes";
            const char* value = f[5] == 'H' ? "0x2" : "0x4";
            ::setxattr((top + "/" + f).c_str(), "user.DOSATTRIB", value, 3, 0);
        }
    }

    // The tree as the last input left it, when known.
    TreeState last;
    bool last_known = false;

    void reset() {
        if (!last_known) record_tree(top, "", &last);
        if (last != pristine) build();
        last = pristine;
        last_known = true;
        unmount_all_drives();
        std::string error;
        for (int d = 3; d <= 5; ++d)
            mount_drive(d, roots[d], &error);
        set_current_drive(3, &error);
    }

    // The drive that an old path names: its own letter, else the current drive. 0 when none.
    int drive_of(const std::string& path) const {
        int drive = get_current_drive() + 1;
        if (path.size() >= 2 && path[1] == ':') {
            char letter = static_cast<char>(path[0] & ~0x20);
            drive = letter >= 'A' && letter <= 'E' ? letter - 'A' + 1 : 0;
        }
        return drive;
    }
};

// The regular host files under TOP, links not followed, by device and inode: what the checks find
// a stream's file among, by the identity that the stream carries, since no descriptor leaves the
// medium.
using RegularFiles = std::map<std::pair<uint64_t, uint64_t>, std::string>;
inline RegularFiles regular_files(const std::string& top) {
    namespace fs = std::filesystem;
    RegularFiles files;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(top, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        struct stat st;
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files[{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}] =
                it->path().string();
    }
    return files;
}

// The path of the file that a stream opened on ID: that identity among AFTER, or, for a file that
// the open made (which a host stream names by no identity), the one file of AFTER not in BEFORE;
// "" when there is none.
inline std::string path_of_file(const RegularFiles& before, const RegularFiles& after,
                                const FileId& id) {
    if (id.dev != 0 || id.ino != 0) {
        auto found = after.find({id.dev, id.ino});
        return found == after.end() ? "" : found->second;
    }
    std::string made;
    for (const auto& [key, path] : after)
        if (!before.count(key)) {
            if (!made.empty()) return "";
            made = path;
        }
    return made;
}

// The aliases of host directory DIR below ROOT by the checks' own rule (names.h): alias -> host
// name. A link is a regular file when it leads to one inside the root.
inline std::map<std::string, std::string> aliases_in(const std::string& root,
                                                     const std::string& dir) {
    std::vector<std::string> hosts;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            hosts.push_back(e->d_name);
        ::closedir(d);
    }
    std::vector<std::string> visible, needing;
    for (const std::string& h : hosts)
        if (is_83_name(upper(h))) visible.push_back(upper(h));
    for (const std::string& h : hosts) {
        std::string path = dir + "/" + h;
        char* real = ::realpath(path.c_str(), nullptr);
        struct stat st;
        bool regular =
            real && is_inside(root, real) && ::stat(real, &st) == 0 && S_ISREG(st.st_mode);
        std::free(real);
        // The twin that has the name: the upper-case one, else the byte-wise smallest.
        bool twin_has_name = false;
        if (is_83_name(upper(h)))
            for (const std::string& other : hosts)
                if (other != h && upper(other) == upper(h) &&
                    (other == upper(h) || (h != upper(h) && other < h)))
                    twin_has_name = true;
        if (oracle_needs_alias(h, regular, twin_has_name)) needing.push_back(h);
    }
    std::map<std::string, std::string> by_alias;
    for (const auto& [host, alias] : oracle_aliases(visible, needing))
        by_alias[alias] = host;
    return by_alias;
}

// The upper-case names and the aliases of every directory below ROOT, links not followed.
inline void names_and_aliases_below(const std::string& root, std::vector<std::string>* names) {
    TreeState state;
    record_tree(root, "", &state);
    std::vector<std::string> dirs = {root};
    for (const auto& entry : state) {
        size_t slash = entry.first.rfind('/');
        names->push_back(
            upper(slash == std::string::npos ? entry.first : entry.first.substr(slash + 1)));
        if (S_ISDIR(std::stoul(entry.second))) dirs.push_back(root + "/" + entry.first);
    }
    for (const std::string& d : dirs)
        for (const auto& alias : aliases_in(root, d))
            names->push_back(alias.first);
}

inline std::string check_changes(const MapFixture& f, const TreeState& before,
                                 const TreeState& after, int drive) {
    std::vector<std::string> changed;
    for (const auto& entry : before) {
        auto it = after.find(entry.first);
        if (it == after.end() || it->second != entry.second) changed.push_back(entry.first);
    }
    for (const auto& entry : after)
        if (before.find(entry.first) == before.end()) changed.push_back(entry.first);
    for (const std::string& path : changed) {
        if (drive < 1 || f.relative[drive].empty() || !is_inside(f.relative[drive], path) ||
            path == f.relative[drive])
            return "a change outside the drive's root: " + path;
        auto was = before.find(path);
        auto now = after.find(path);
        if (now != after.end() && !S_ISREG(std::stoul(now->second)))
            return "something other than a regular file made or changed: " + path;
        if (was == before.end()) continue;
        mode_t mode = static_cast<mode_t>(std::stoul(was->second));
        if (S_ISREG(mode) && !(mode & S_IWUSR)) return "a read-only file changed: " + path;
        if (S_ISLNK(mode)) {
            // Only a link that stays inside may go (the entry, not what it leads to).
            std::string target = was->second.substr(was->second.find(' ') + 1);
            std::string dir = path.substr(0, path.rfind('/'));
            std::string led = target[0] == '/' ? target : f.top + "/" + dir + "/" + target;
            char* real = ::realpath(led.c_str(), nullptr);
            bool inside = real && is_inside(f.roots[drive], real);
            std::free(real);
            if (now != after.end() || !inside) return "a link changed: " + path;
        } else if (!S_ISREG(mode)) {
            return "something other than a regular file changed: " + path;
        }
    }
    return "";
}

inline std::string path_map_operations(MapFixture& f, const uint8_t* data, size_t size) {
    for (const std::string& line : lines_of(data, size, 12, 160)) {
        if (line.empty()) continue;
        const char ops[] = "cfrwadsg";
        char op =
            std::strchr(ops, line[0]) ? line[0] : ops[static_cast<unsigned char>(line[0]) % 8];
        std::string path = line.substr(1);
        int drive = f.drive_of(path);
        bool mounted = drive >= 1 && !f.roots[drive].empty();
        auto fail = [&](const std::string& what) {
            return what + " (operation " + std::string(1, op) + " on " + shown(path) + ")";
        };
        // The tree is recorded around every service that may change it; what changed in between,
        // under services that only look, shows when it is next recorded.
        bool may_change = op == 'w' || op == 'a' || op == 'd';
        TreeState before, after;
        if (may_change) {
            record_tree(f.top, "", &before);
            if (before != f.last) return fail("a service that only looks changed the tree");
        }
        ExactText input(path);
        switch (op) {
        case 'c': {
            if (change_directory(input.text) != 0) break;
            if (!mounted) return fail("a directory entered on a drive that does not exist");
            char buffer[64];
            if (get_current_directory(drive, buffer) != 0)
                return fail("no current directory after entering one");
            std::vector<std::string> names = pieces_of(buffer, '\\');
            for (const std::string& n : names)
                if (!is_83_name(n)) return fail("a current directory piece that is no 8.3 name");
            if (!reaches_inside(f.roots[drive], f.roots[drive], names, 0))
                return fail(std::string("the current directory is not under the root: ") + buffer);
            break;
        }
        case 'f': {
            std::vector<std::string> allowed;
            if (mounted) names_and_aliases_below(f.roots[drive], &allowed);
            FindRecord r;
            int count = 0;
            for (int e = find_first(input.text, &r, 0); e == 0 && count < 100;
                 e = find_next(&r), ++count) {
                if (!mounted) return fail("a match on a drive that does not exist");
                if (!is_83_name(r.name))
                    return fail(std::string("a match that is no 8.3 name: ") + shown(r.name));
                if (std::strcmp(r.name, "HIDDEN.SYS") == 0 ||
                    std::strcmp(r.name, "SYSTEM.SYS") == 0)
                    return fail(std::string("a search for normal files found ") + r.name);
                if (std::find(allowed.begin(), allowed.end(), r.name) == allowed.end())
                    return fail(std::string("a match that is no name or alias under the root: ") +
                                r.name);
                if (r.size < 0) return fail("a negative size");
            }
            if (count >= 100) return fail("a search that does not end");
            break;
        }
        case 'r':
        case 'w':
        case 'a': {
            const char* mode = op == 'r' ? "rb" : op == 'w' ? "w+b" : "ab";
            const RegularFiles before_open = regular_files(f.top);
            Stream s = open_stream(input.text, mode);
            if (!stream_is_open(&s)) break;
            const std::string found = path_of_file(before_open, regular_files(f.top), s.id);
            bool regular = !found.empty();
            bool inside = mounted && regular && is_inside(f.roots[drive], found);
            std::string where = regular ? found : "?";
            if (op != 'r') {
                write_byte(&s, 'W');
                write_byte(&s, '\n');
            } else {
                unsigned char byte;
                while (read_byte(&s, &byte)) {
                }
            }
            close_stream(&s);
            if (!regular) return fail("a stream on something other than a regular file");
            if (!inside)
                return fail("a stream opened outside the drive's root: " +
                            where.substr(f.top.size()));
            // A name that is an alias in the directory reached, and no real name there, opened
            // the host file that the alias stands for.
            size_t cut = path.find_last_of("\\:");
            std::string piece = upper(cut == std::string::npos ? path : path.substr(cut + 1));
            std::string dir = where.substr(0, where.rfind('/'));
            std::map<std::string, std::string> aliases = aliases_in(f.roots[drive], dir);
            auto alias = aliases.find(piece);
            struct stat real_name;
            if (alias != aliases.end() && ::lstat((dir + "/" + piece).c_str(), &real_name) != 0 &&
                where.substr(where.rfind('/') + 1) != alias->second)
                return fail("an alias opened " + where.substr(f.top.size()) + ", not " +
                            shown(alias->second));
            break;
        }
        case 'd':
            delete_file(input.text);
            break;
        case 's':
            // No path of D: or E: reaches C:'s README.TXT: the links to it lead outside their
            // roots.
            if (same_file(input.text, "C:\\README.TXT") && drive != 3)
                return fail("the same file as C:\\README.TXT from another drive");
            break;
        case 'g':
            for (int d = 0; d <= DRIVE_COUNT; ++d) {
                char buffer[64];
                if (get_current_directory(d, buffer) == 0 && std::strlen(buffer) > 63)
                    return fail("a current directory longer than its buffer");
            }
            break;
        }
        if (!may_change) continue;
        record_tree(f.top, "", &after);
        f.last = after;
        if (std::string why = check_changes(f, before, after, drive); !why.empty())
            return fail(why);
    }
    TreeState end;
    record_tree(f.top, "", &end);
    if (end != f.last) return "a service that only looks changed the tree";
    return "";
}

inline std::string check_path_map(const uint8_t* data, size_t size) {
    static MapFixture f;
    f.reset();
    std::string why = path_map_operations(f, data, size);
    if (!why.empty()) f.last_known = false; // the tree is looked at afresh before the next input
    return why;
}

} // namespace fuzz
