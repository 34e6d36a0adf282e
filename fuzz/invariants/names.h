// Invariants of the 8.3 name services: parse_file_name lays any text out in blank-padded fields
// of valid characters and fails only for a drive that does not exist; target_name merges a name
// with a pattern into a name of at most 12 characters that the disk system can take.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common.h"
#include "copy/copy_driver.h"
#include "platform/disk.h"
#include "platform/drives.h"

namespace fuzz {

// Drives A: and C: exist, the others do not.
inline void mount_name_drives() {
    static std::string top = make_temp_dir("fuzz-names");
    unmount_all_drives();
    std::string error;
    mount_drive(1, top, &error);
    mount_drive(3, top, &error);
}

// A field of the layout: valid characters or '?', then blanks to its end.
inline bool is_laid_out(const char* field, int width) {
    int i = 0;
    for (; i < width && field[i] != ' '; ++i)
        if (field[i] != '?' && !is_name_char(static_cast<unsigned char>(field[i]))) return false;
    for (; i < width; ++i)
        if (field[i] != ' ') return false;
    return true;
}

inline std::string field_text(const char* field, int width) {
    std::string text(field, static_cast<size_t>(width));
    return text.substr(0, text.find(' '));
}

inline std::string laid_out(const ParsedName& p) {
    std::string ext = field_text(p.ext, 3);
    return field_text(p.name, 8) + (ext.empty() ? "" : "." + ext);
}

inline std::string check_parse_file_name(const std::string& text) {
    mount_name_drives();
    ExactText input(text);
    ParsedName parsed;
    std::memset(&parsed, 'x', sizeof parsed);
    int result = parse_file_name(input.text, &parsed, 0);
    auto fail = [&](const char* what) {
        return std::string(what) + ": " + shown(text) + " -> " + std::to_string(result) + " " +
               std::to_string(parsed.drive) + " [" + shown(std::string(parsed.name, 8)) + "][" +
               shown(std::string(parsed.ext, 3)) + "]";
    };
    char letter = text.size() >= 2 && text[1] == ':' ? static_cast<char>(text[0] & ~0x20) : 0;
    bool has_drive = letter >= 'A' && letter <= 'Z';
    if (parsed.drive != (has_drive ? letter - 'A' + 1 : 0)) return fail("drive byte");
    bool drive_exists = !has_drive || letter == 'A' || letter == 'C';
    if ((result == 0) != drive_exists) return fail("the result is not the drive's existence");
    if (!is_laid_out(parsed.name, 8) || !is_laid_out(parsed.ext, 3))
        return fail("fields not laid out");
    // The layout is its own parse: its text read again gives the same fields.
    ParsedName again;
    std::string rebuilt = laid_out(parsed);
    parse_file_name(rebuilt.c_str(), &again, 0);
    if (std::memcmp(again.name, parsed.name, 8) != 0 || std::memcmp(again.ext, parsed.ext, 3) != 0)
        return fail("the layout read again differs");
    // A plain name of valid characters stands in the name field as it is, cut to 8.
    std::string rest = upper(text.substr(has_drive ? 2 : 0));
    bool plain = !rest.empty();
    for (char c : rest)
        plain &= is_name_char(static_cast<unsigned char>(c));
    if (plain &&
        (field_text(parsed.name, 8) != rest.substr(0, 8) || field_text(parsed.ext, 3) != ""))
        return fail("a plain name not laid out as it is");
    return "";
}

// Input: the source name, a line feed, the pattern (else "*.*").
inline std::string check_target_name(const uint8_t* data, size_t size) {
    mount_name_drives();
    std::vector<std::string> lines = lines_of(data, size, 2, 200);
    std::string source = lines.empty() ? "" : lines[0];
    std::string pattern_text = lines.size() > 1 ? lines[1] : "*.*";
    ParsedName pattern;
    if (parse_file_name(pattern_text.c_str(), &pattern, 0) != 0) return "";
    ExactText input(source);
    char* target = static_cast<char*>(std::malloc(13));
    bool ok = target_name(input.text, &pattern, target);
    std::string t(target, strnlen(target, 13));
    std::free(target);
    auto fail = [&](const char* what) {
        return std::string(what) + ": " + shown(source) + " with " + shown(pattern_text) + " -> " +
               shown(t);
    };
    ParsedName parsed_source;
    if (ok != (parse_file_name(source.c_str(), &parsed_source, 0) == 0)) return fail("result");
    if (!ok) return t.empty() ? "" : fail("a failed merge left a name");
    if (t.size() > 12) return fail("longer than 12");
    size_t dot = t.find('.');
    if (dot == std::string::npos || t.find('.', dot + 1) != std::string::npos)
        return fail("not one '.'");
    if (dot > 8 || t.size() - dot - 1 > 3) return fail("not 8.3");
    for (char c : t)
        if (c != '.' && c != '?' && !is_name_char(static_cast<unsigned char>(c)))
            return fail("a bad character");
    // The merged name read again gives the positions back with the blanks closed up.
    ParsedName merged;
    parse_file_name(t.c_str(), &merged, 0);
    std::string want = t.substr(0, dot) + (dot + 1 < t.size() ? t.substr(dot) : "");
    if (laid_out(merged) != want) return fail("the merged name does not read back");
    // An all-'?' pattern keeps the source's positions; one without '?' ignores the source.
    std::string positions(pattern.name, 8);
    positions.append(pattern.ext, 3);
    if (positions == "???????????" &&
        t != field_text(parsed_source.name, 8) + "." + field_text(parsed_source.ext, 3))
        return fail("an all-'?' pattern changed the name");
    if (positions.find('?') == std::string::npos) {
        char other[13];
        target_name("ZZZZZZZZ.ZZZ", &pattern, other);
        if (t != other) return fail("a pattern without '?' depends on the source");
    }
    return "";
}

// The alias rule of host directories, kept apart from the drive's own for the same reason as
// is_83_name: a regular file whose name is no visible 8.3 name, or whose case twin has the name,
// is seen as STEM~N.EXT. Names that begin with a dot, and everything but regular files, are not.
inline bool oracle_needs_alias(const std::string& host, bool regular_file, bool twin_has_name) {
    if (!regular_file || host.empty() || host.front() == '.') return false;
    return twin_has_name || !is_83_name(upper(host));
}

// Host name -> alias for the names of one directory that need one, by the plain reading of the
// rule: split at the last dot, keep the valid characters upper-cased ("_" for an empty stem, at
// most 3 for the extension), then in byte order of the host names the lowest N from 1 whose
// name (the stem cut to fit 8 with "~N") is neither a visible name nor an alias given before.
inline std::map<std::string, std::string> oracle_aliases(const std::vector<std::string>& visible,
                                                         const std::vector<std::string>& needing) {
    std::set<std::string> taken(visible.begin(), visible.end());
    std::set<std::string> hosts(needing.begin(), needing.end());
    std::map<std::string, std::string> aliases;
    auto valid_upper = [](const std::string& text) {
        std::string kept;
        for (char c : upper(text))
            if (is_name_char(static_cast<unsigned char>(c))) kept += c;
        return kept;
    };
    for (const std::string& host : hosts) {
        size_t dot = host.find_last_of('.');
        std::string stem = valid_upper(dot == std::string::npos ? host : host.substr(0, dot));
        std::string ext = dot == std::string::npos ? "" : valid_upper(host.substr(dot + 1));
        if (stem.empty()) stem = "_";
        ext = ext.substr(0, 3);
        for (unsigned long n = 1;; ++n) {
            std::string number = "~" + std::to_string(n);
            if (number.size() > 8) break; // no room left: the file stays without a name
            std::string name = stem.substr(0, std::min(stem.size(), 8 - number.size())) + number;
            if (!ext.empty()) name += "." + ext;
            if (taken.insert(name).second) {
                aliases[host] = name;
                break;
            }
        }
    }
    return aliases;
}

} // namespace fuzz
