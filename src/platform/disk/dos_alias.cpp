// Short aliases for host names that are no 8.3 names.
#include "platform/disk/dos_alias.h"

#include "platform/disk/dos_name.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace {

// The characters of TEXT from BEGIN to END allowed in an 8.3 name, upper-cased, at most LIMIT.
std::string allowed_part(const std::string& text, size_t begin, size_t end, size_t limit) {
    std::string part;
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (part.size() == limit) break;
        char u = ascii_upper(c);
        if (is_name_char(static_cast<unsigned char>(u))) part += u;
    }
    return part;
}

// The widest number that still leaves "~N" within the 8 characters of a name.
constexpr int MAX_DIGITS = 7;

} // namespace

bool is_visible_dos_name(const std::string& host_name) {
    return is_83_name(ascii_upper(host_name));
}

bool needs_dos_alias(const std::string& host_name, HostEntryKind kind, bool lost_case_twin) {
    if (kind != HOST_REGULAR_FILE || host_name.empty() || host_name[0] == '.') return false;
    return lost_case_twin || !is_visible_dos_name(host_name);
}

bool next_dos_alias(const std::string& host, const std::function<bool(const std::string&)>& taken,
                    DosAliasNumbers* numbers, std::string* alias) {
    size_t dot = host.rfind('.');
    std::string stem = allowed_part(host, 0, std::min(dot, host.size()), 8);
    std::string ext = dot == std::string::npos ? "" : allowed_part(host, dot + 1, host.size(), 3);
    if (stem.empty()) stem = "_";
    std::string suffix = ext.empty() ? "" : "." + ext;

    long first = 1;
    for (int digits = 1; digits <= MAX_DIGITS; ++digits, first *= 10) {
        std::string prefix = stem.substr(0, static_cast<size_t>(8 - 1 - digits));
        // '.' never stands in a stem or an extension, so the key cannot be read two ways.
        std::string key = std::to_string(digits) + "." + ext + "." + prefix;
        long& n = numbers->emplace(key, first).first->second;
        for (; n < first * 10; ++n) {
            *alias = prefix + "~" + std::to_string(n) + suffix;
            if (!taken(*alias)) return true;
        }
    }
    return false;
}

std::vector<DosAlias> make_dos_aliases(const std::vector<std::string>& visible_names,
                                       std::vector<std::string> host_names) {
    std::sort(host_names.begin(), host_names.end());
    host_names.erase(std::unique(host_names.begin(), host_names.end()), host_names.end());

    std::unordered_set<std::string> taken;
    for (const std::string& v : visible_names)
        taken.insert(ascii_upper(v));
    auto is_taken = [&taken](const std::string& name) { return taken.count(name) != 0; };

    DosAliasNumbers numbers;
    std::vector<DosAlias> aliases;
    aliases.reserve(host_names.size());
    std::string alias;
    for (const std::string& host : host_names) {
        if (!next_dos_alias(host, is_taken, &numbers, &alias)) continue;
        taken.insert(alias);
        aliases.push_back({host, alias});
    }
    return aliases;
}
