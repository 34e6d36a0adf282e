// Short aliases for host names that are no 8.3 names.
#include "platform/disk/dos_alias.h"

#include "platform/names/dos_name.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace {

// The characters of TEXT from BEGIN to END allowed in an 8.3 name, upper-cased, at most LIMIT
// bytes (a character of two bytes whole or not at all).
std::string allowed_part(const CodePage& page, const std::string& text, size_t begin, size_t end,
                         size_t limit) {
    std::string part;
    for (size_t i = begin, after; i < end && part.size() < limit; i = after) {
        after = page.next(text, i);
        if (after - i == 2) {
            if (part.size() + 2 > limit) break;
            if (page.is_name_char(static_cast<unsigned char>(text[i]))) part.append(text, i, 2);
        } else {
            char u = page.upper(text[i]);
            if (page.is_name_char(static_cast<unsigned char>(u))) part += u;
        }
    }
    return part;
}

// The widest number that still leaves "~N" within the 8 characters of a name.
constexpr int MAX_DIGITS = 7;

} // namespace

// Upper-casing keeps every byte in its place: a name longer than "NAMENAME.EXT" is none, as most
// long names of a folder are, and is not upper-cased to find that out.
constexpr size_t MOST_83_BYTES = 12;

bool is_visible_dos_name(const CodePage& page, const std::string& host_name) {
    return host_name.size() <= MOST_83_BYTES && is_83_name(page, page.upper(host_name));
}

std::string visible_dos_name(const CodePage& page, const std::string& host_name) {
    if (host_name.size() > MOST_83_BYTES) return std::string();
    std::string upper = page.upper(host_name);
    return is_83_name(page, upper) ? upper : std::string();
}

bool needs_dos_alias(const CodePage& page, const std::string& host_name, HostEntryKind kind,
                     bool lost_case_twin) {
    if (kind != HOST_REGULAR_FILE || host_name.empty() || host_name[0] == '.') return false;
    return lost_case_twin || !is_visible_dos_name(page, host_name);
}

bool next_dos_alias(const CodePage& page, const std::string& host,
                    const std::function<bool(const std::string&)>& taken, DosAliasNumbers* numbers,
                    std::string* alias) {
    size_t dot = host.rfind('.');
    std::string stem = allowed_part(page, host, 0, std::min(dot, host.size()), 8);
    std::string ext =
        dot == std::string::npos ? "" : allowed_part(page, host, dot + 1, host.size(), 3);
    if (stem.empty()) stem = "_";
    // A folder of many thousands of long names makes as many aliases: each is built in place,
    // and the number of its stem looked up without making a key that is there already.
    std::string key;
    long first = 1;
    for (int digits = 1; digits <= MAX_DIGITS; ++digits, first *= 10) {
        const size_t prefix = std::min(stem.size(), static_cast<size_t>(8 - 1 - digits));
        // '.' never stands in a stem or an extension, so the key cannot be read two ways.
        key.assign(1, static_cast<char>('0' + digits));
        key.append(".").append(ext).append(".").append(stem, 0, prefix);
        auto held = numbers->find(key);
        if (held == numbers->end()) held = numbers->emplace(key, first).first;
        long& n = held->second;
        char number[MAX_DIGITS];
        for (; n < first * 10; ++n) {
            long rest = n; // DIGITS digits, as the range of N gives them
            for (int i = digits - 1; i >= 0; --i, rest /= 10)
                number[i] = static_cast<char>('0' + rest % 10);
            alias->assign(stem, 0, prefix);
            alias->append(1, '~').append(number, static_cast<size_t>(digits));
            if (!ext.empty()) alias->append(1, '.').append(ext);
            if (!taken(*alias)) return true;
        }
    }
    return false;
}

std::vector<DosAlias> make_dos_aliases(const CodePage& page,
                                       const std::vector<std::string>& visible_names,
                                       std::vector<std::string> host_names) {
    std::sort(host_names.begin(), host_names.end());
    host_names.erase(std::unique(host_names.begin(), host_names.end()), host_names.end());

    std::unordered_set<std::string> taken;
    taken.reserve(visible_names.size() + host_names.size());
    for (const std::string& v : visible_names)
        taken.insert(page.upper(v));
    auto is_taken = [&taken](const std::string& name) { return taken.count(name) != 0; };

    DosAliasNumbers numbers;
    std::vector<DosAlias> aliases;
    aliases.reserve(host_names.size());
    std::string alias;
    for (const std::string& host : host_names) {
        if (!next_dos_alias(page, host, is_taken, &numbers, &alias)) continue;
        taken.insert(alias);
        aliases.push_back({host, alias});
    }
    return aliases;
}
