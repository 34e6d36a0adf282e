// Short aliases for host names that are no 8.3 names.
#include "platform/disk/dos_alias.h"

#include "platform/names/dos_name.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {

// Stands in a host name's bytes for a character that is kept out of its 8.3 name: a byte that no
// 8.3 name holds and that is neither a dot nor a '~'.
constexpr char LEFT_OUT = '\x01';

// HOST (UTF-8) in PAGE's bytes, the letters beyond ASCII where LETTERS, each character left out
// as LEFT_OUT; *WHOLE tells whether every character was kept.
std::string page_form(const CodePage& page, const std::string& host, bool letters, bool* whole) {
    std::string lost;
    std::string bytes = page.bytes_of(host, LEFT_OUT, letters, &lost);
    *whole = lost.empty();
    return bytes;
}

// The characters of TEXT (page bytes) from BEGIN to END allowed in an 8.3 name, upper-cased, at
// most LIMIT bytes (a character of two bytes whole or not at all).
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

// The first LIMIT bytes of TEXT or fewer: a character of two bytes whole or not at all.
std::string cut(const CodePage& page, const std::string& text, size_t limit) {
    size_t end = 0;
    while (end < text.size() && page.next(text, end) <= limit)
        end = page.next(text, end);
    return text.substr(0, end);
}

bool is_ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// Whether HOST_NAME has the form of a name that the run writes from an entry's bytes: ASCII
// letters, all capitals (a name without any is more likely the user's own).
bool written_from_entry(const std::string& host_name) {
    bool capital = false;
    for (char c : host_name) {
        if (c >= 'a' && c <= 'z') return false;
        capital = capital || (c >= 'A' && c <= 'Z');
    }
    return capital;
}

// The widest number that still leaves "~N" within the 8 characters of a name.
constexpr int MAX_DIGITS = 7;

} // namespace

bool host_name_bytes(const CodePage& page, const std::string& host_name, std::string* bytes) {
    bool whole;
    *bytes = page_form(page, host_name, true, &whole);
    if (!whole) return false;
    // Without a page chosen, names are seen as they have always been, ASCII letters in any case,
    // and a name beyond ASCII only all in upper case or as the run itself writes one from an 8.3
    // name: its ASCII letters in upper case, the page's own as the entry holds them.
    if (CodePage::chosen()) return true;
    return std::all_of(bytes->begin(), bytes->end(), is_ascii) || page.upper(*bytes) == *bytes ||
           written_from_entry(host_name);
}

std::string listed_dos_name(const CodePage& page, const std::string& host_name,
                            const std::string& name83) {
    std::string bytes;
    if (std::all_of(host_name.begin(), host_name.end(), is_ascii) ||
        !written_from_entry(host_name) || !host_name_bytes(page, host_name, &bytes) ||
        page.upper(bytes) != name83)
        return name83;
    return bytes;
}

std::string visible_dos_name(const CodePage& page, const std::string& host_name) {
    // Each character takes a byte of the page at least: a name of more characters than
    // "NAMENAME.EXT" is none, as most long names of a folder are, and is not turned into the
    // page's bytes to find that out.
    size_t characters = 0;
    bool ascii = true;
    for (char c : host_name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u & 0xC0) != 0x80 && ++characters > 12) return std::string();
        ascii = ascii && u != 0 && u < 0x7F;
    }
    // ASCII is itself in every page (but DEL, which none holds), as most names are.
    std::string bytes;
    if (ascii)
        bytes = host_name;
    else if (!host_name_bytes(page, host_name, &bytes))
        return std::string();
    std::string upper = page.upper(bytes);
    return is_83_name(page, upper) ? upper : std::string();
}

bool is_visible_dos_name(const CodePage& page, const std::string& host_name) {
    return !visible_dos_name(page, host_name).empty();
}

bool needs_dos_alias(const CodePage& page, const std::string& host_name, HostEntryKind kind,
                     bool lost_case_twin) {
    if (kind != HOST_REGULAR_FILE || host_name.empty() || host_name[0] == '.') return false;
    return lost_case_twin || !is_visible_dos_name(page, host_name);
}

namespace {

// The stem and the extension that HOST's alias is made of.
void alias_parts(const CodePage& page, const std::string& host, std::string* stem,
                 std::string* ext) {
    // With a page chosen, an alias keeps the letters that the page holds; else ASCII alone.
    bool whole;
    const std::string bytes = page_form(page, host, CodePage::chosen(), &whole);
    const char* last_dot = page.find_last(bytes.c_str(), '.');
    const size_t dot = last_dot ? static_cast<size_t>(last_dot - bytes.c_str()) : bytes.size();
    if (stem) *stem = allowed_part(page, bytes, 0, dot, 8);
    *ext = last_dot ? allowed_part(page, bytes, dot + 1, bytes.size(), 3) : "";
}

} // namespace

std::string dos_alias_extension(const CodePage& page, const std::string& host) {
    std::string ext;
    alias_parts(page, host, nullptr, &ext);
    return ext;
}

bool next_dos_alias(const CodePage& page, const std::string& host,
                    const std::function<bool(const std::string&)>& taken, DosAliasNumbers* numbers,
                    std::string* alias) {
    std::string stem, ext;
    alias_parts(page, host, &stem, &ext);
    if (stem.empty()) stem = "_";
    // A folder of many thousands of long names makes as many aliases: each is built in place,
    // and the number of its stem looked up without making a key that is there already.
    std::string key;
    long first = 1;
    for (int digits = 1; digits <= MAX_DIGITS; ++digits, first *= 10) {
        const std::string prefix = cut(page, stem, static_cast<size_t>(8 - 1 - digits));
        // '.' never stands in a stem or an extension, so the key cannot be read two ways.
        key.assign(1, static_cast<char>('0' + digits));
        key.append(".").append(ext).append(".").append(prefix);
        auto held = numbers->find(key);
        if (held == numbers->end()) held = numbers->emplace(key, first).first;
        long& n = held->second;
        char number[MAX_DIGITS];
        for (; n < first * 10; ++n) {
            long rest = n; // DIGITS digits, as the range of N gives them
            for (int i = digits - 1; i >= 0; --i, rest /= 10)
                number[i] = static_cast<char>('0' + rest % 10);
            alias->assign(prefix);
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
    for (std::string& host : host_names) {
        if (!next_dos_alias(page, host, is_taken, &numbers, &alias)) continue;
        taken.insert(alias);
        aliases.push_back({std::move(host), alias}); // the names are this call's own
    }
    return aliases;
}
