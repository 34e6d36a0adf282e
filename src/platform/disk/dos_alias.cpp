// Short aliases for host names that are no 8.3 names.
#include "platform/disk/dos_alias.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

bool is_alias_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

char upper_char(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upper_text(std::string text) {
    for (char& c : text)
        c = upper_char(c);
    return text;
}

// The characters of TEXT allowed in an 8.3 name, upper-cased, at most LIMIT of them.
std::string allowed_part(const std::string& text, size_t limit) {
    std::string part;
    for (char c : text) {
        if (part.size() == limit) break;
        char u = upper_char(c);
        if (is_alias_char(static_cast<unsigned char>(u))) part += u;
    }
    return part;
}

// The widest number that still leaves "~N" within the 8 characters of a name.
constexpr int MAX_DIGITS = 7;

} // namespace

bool is_visible_dos_name(const std::string& host_name) {
    std::string name = upper_text(host_name);
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext)
        if (!is_alias_char(static_cast<unsigned char>(c))) return false;
    return true;
}

bool needs_dos_alias(const std::string& host_name, HostEntryKind kind, bool lost_case_twin) {
    if (kind != HostEntryKind::regular_file || host_name.empty() || host_name[0] == '.')
        return false;
    return lost_case_twin || !is_visible_dos_name(host_name);
}

std::vector<DosAlias> make_dos_aliases(const std::vector<std::string>& visible_names,
                                       std::vector<std::string> host_names) {
    std::sort(host_names.begin(), host_names.end());
    host_names.erase(std::unique(host_names.begin(), host_names.end()), host_names.end());

    std::unordered_set<std::string> taken;
    for (const std::string& v : visible_names)
        taken.insert(upper_text(v));

    // For each stem prefix, extension and width of N, the lowest N of that width not yet known to
    // be taken: every N below it gave a taken name, and taken names stay taken. A taken name has
    // the form of at most one such key, so each is stepped over at most once, whatever the stems.
    std::unordered_map<std::string, long> next_number;

    std::vector<DosAlias> aliases;
    aliases.reserve(host_names.size());
    for (const std::string& host : host_names) {
        size_t dot = host.rfind('.');
        std::string stem = allowed_part(host.substr(0, dot), 8);
        std::string ext = dot == std::string::npos ? "" : allowed_part(host.substr(dot + 1), 3);
        if (stem.empty()) stem = "_";
        std::string suffix = ext.empty() ? "" : "." + ext;

        long first = 1;
        for (int digits = 1; digits <= MAX_DIGITS; ++digits, first *= 10) {
            std::string prefix = stem.substr(0, static_cast<size_t>(8 - 1 - digits));
            // '.' never stands in a stem or an extension, so the key cannot be read two ways.
            std::string key = std::to_string(digits) + "." + ext + "." + prefix;
            auto slot = next_number.emplace(key, first).first;
            long& n = slot->second;
            std::string alias;
            for (; n < first * 10; ++n) {
                alias = prefix + "~" + std::to_string(n) + suffix;
                if (taken.count(alias) == 0) break;
            }
            if (n == first * 10) continue;
            taken.insert(alias);
            aliases.push_back({host, alias});
            break;
        }
    }
    return aliases;
}
