// The code pages that names are read and written in, built from the C library's iconv, and the
// scans that step over the second byte of a two-byte character.
#include "platform/names/code_page.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>

#include "platform/names/unicode.h"

namespace {

// A 0 in the page's tables means "not mapped"; to_utf8 shows this character for it, except for the
// byte 0, which stays U+0000.
constexpr char32_t REPLACEMENT = 0xFFFD;

// The pages a run may choose, each by its name in iconv.
const struct {
    int number;
    const char* iconv_name;
} PAGES[] = {
    {437, "IBM437"}, {850, "IBM850"}, {852, "IBM852"}, {855, "IBM855"}, {857, "IBM857"},
    {858, "IBM858"}, {860, "IBM860"}, {861, "IBM861"}, {862, "IBM862"}, {863, "IBM863"},
    {865, "IBM865"}, {866, "IBM866"}, {869, "IBM869"}, {932, "CP932"},
};

// One conversion of iconv, from its initial state each time.
class Converter {
  public:
    // iconv_open reports a failure through the descriptor, so ok() must be asked before the first
    // convert.
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // IN converted whole into *OUT; else errno: EINVAL for input that ends inside a character,
    // EILSEQ for one that is none.
    bool convert(const char* in, size_t n, std::string* out) {
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Room for the one character that each call converts; a longer result fails the call
        // instead of being cut.
        char buffer[16];
        char* from = const_cast<char*>(in);
        char* to = buffer;
        size_t left = n, room = sizeof buffer;
        if (::iconv(cd_, &from, &left, &to, &room) == static_cast<size_t>(-1)) return false;
        // A call without input makes iconv write what it still holds back, which would otherwise
        // be missing from OUT.
        if (::iconv(cd_, nullptr, nullptr, &to, &room) == static_cast<size_t>(-1)) return false;
        out->assign(buffer, to);
        return true;
    }

  private:
    iconv_t cd_;
};

// The one code point of 4 bytes of UTF-32LE, or 0 when TEXT is not one.
char32_t code_point(const std::string& text) {
    if (text.size() != 4) return 0;
    char32_t c = 0;
    // The last byte is the highest, so the loop runs backwards: 41 00 00 00 gives 0x41.
    for (int i = 3; i >= 0; --i)
        c = c << 8 | static_cast<unsigned char>(text[i]);
    return c;
}

std::string utf32(char32_t c) {
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>(c >> (8 * i) & 0xFF);
    return text;
}

// Tells a page picked through select from the default one, even when the page picked is 437
// itself.
bool chosen_page = false;

// Held inside a function so that page 437 is built at the first use, whatever the order of static
// initialization; the reference lets select and unselect replace the pointer.
const CodePage*& run_page() {
    static const CodePage* page = &CodePage::standard();
    return page;
}

} // namespace

// The order matters: ASCII defaults first, then the decoding tables, then bytes_ from what they
// hold, and last the case tables, which look up each letter's other case in bytes_.
CodePage::CodePage(int number, const char* iconv_name) : number_(number) {
    for (int c = 0; c < 256; ++c) {
        upper_[c] = static_cast<uint8_t>(c);
        lower_[c] = static_cast<uint8_t>(c);
        // Lower-case letters are no name characters, so names are raised before they are tested.
        // The test for 0 is needed because strchr finds the terminator of its string too.
        bool name = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80 ||
                    (c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr);
        kind_[c] = name ? NAME : 0;
        single_[c] = c < 0x80 ? static_cast<char32_t>(c) : 0;
    }
    // Naming the byte order keeps iconv from writing a byte order mark, so one character is
    // exactly the 4 bytes that code_point accepts.
    Converter decode("UTF-32LE", iconv_name), encode(iconv_name, "UTF-32LE");
    from_iconv_ = decode.ok() && encode.ok();
    if (from_iconv_) {
        std::string out;
        std::vector<uint8_t> leads;
        for (int c = 0; c < 256; ++c) {
            const char byte = static_cast<char>(c);
            // A byte that is incomplete by itself (EINVAL) begins a two-byte character. Its
            // single_ entry stays 0, and errno must be read before any other call can change it.
            if (decode.convert(&byte, 1, &out))
                single_[c] = code_point(out);
            else if (errno == EINVAL)
                leads.push_back(static_cast<uint8_t>(c));
            else
                single_[c] = 0;
        }
        // DEL is no character of a name nor of a line: shown as what the page does not map.
        single_[0x7F] = 0;
        two_byte_ = !leads.empty();
        // Indexed by lead << 8 | second. A one-byte page leaves it empty, so it may be read only
        // after is_lead.
        if (two_byte_) double_.assign(0x10000, 0);
        for (uint8_t lead : leads) {
            kind_[lead] |= NAME | LEAD;
            for (int second = 0x40; second < 0x100; ++second) {
                const char pair[] = {static_cast<char>(lead), static_cast<char>(second)};
                if (decode.convert(pair, 2, &out)) double_[lead << 8 | second] = code_point(out);
            }
        }
        // A character that several byte sequences decode to is written as iconv writes it.
        auto add = [this, &encode, &out](char32_t c) {
            if (c == 0 || bytes_.count(c)) return;
            if (!encode.convert(utf32(c).data(), 4, &out) || out.empty() || out.size() > 2) return;
            const unsigned char first = static_cast<unsigned char>(out[0]);
            // The size can be told from the value: below 0x100 it is one byte, otherwise a pair
            // with the lead on top, so 83 5C is kept as 0x835C. append_char relies on this.
            bytes_[c] =
                out.size() == 1
                    ? first
                    : static_cast<uint16_t>(first << 8 | static_cast<unsigned char>(out[1]));
        };
        for (char32_t c : single_)
            add(c);
        for (char32_t c : double_)
            add(c);
    } else {
        for (int c = 0; c < 0x80; ++c)
            bytes_[static_cast<char32_t>(c)] = static_cast<uint16_t>(c);
    }
    // A letter of one byte changes case where the page holds its other case in one byte.
    for (int c = 0; c < 256; ++c) {
        if (single_[c] == 0 || is_lead(static_cast<unsigned char>(c))) continue;
        auto case_byte = [this](char32_t other, uint8_t* to) {
            // A case that is missing, or that takes two bytes, leaves the byte as it is, so
            // folding never changes a length. In page 437 é (0x82) becomes É (0x90), but á (0xA0)
            // stays, as the page has no Á.
            auto at = bytes_.find(other);
            if (at != bytes_.end() && at->second < 0x100) *to = static_cast<uint8_t>(at->second);
        };
        case_byte(unicode_upper(single_[c]), &upper_[c]);
        case_byte(unicode_lower(single_[c]), &lower_[c]);
    }
}

// Each page is built once, at the first request, and kept in a static map, so the pointers handed
// out stay good while the program runs. The lock covers both the lookup and the building.
const CodePage* CodePage::find(int number) {
    static std::mutex lock;
    static std::map<int, std::unique_ptr<CodePage>> built;
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& page : PAGES) {
        if (page.number != number) continue;
        std::unique_ptr<CodePage>& made = built[number];
        if (!made) made.reset(new CodePage(page.number, page.iconv_name));
        // Without the C library's tables a page is none to choose; 437 keeps its ASCII.
        return made->from_iconv_ || number == 437 ? made.get() : nullptr;
    }
    return nullptr;
}

std::string CodePage::supported() {
    std::string list;
    for (const auto& page : PAGES)
        list += (list.empty() ? "" : ", ") + std::to_string(page.number);
    return list;
}

const CodePage& CodePage::standard() {
    // Never null: 437 is in PAGES, and find returns it even without iconv.
    static const CodePage* page437 = find(437);
    return *page437;
}

const CodePage& CodePage::run() {
    return *run_page();
}

bool CodePage::select(int number) {
    const CodePage* page = find(number);
    // A refused number leaves the current page and chosen_page as they were.
    if (!page) return false;
    run_page() = page;
    chosen_page = true;
    return true;
}

void CodePage::unselect() {
    run_page() = &standard();
    chosen_page = false;
}

bool CodePage::chosen() {
    return chosen_page;
}

void CodePage::upper_in_place(char* text) const {
    while (*text != '\0') {
        // Second bytes are stepped over because they can look like letters: in page 932, raising
        // 83 61 bytewise would give 83 41, another character.
        if (!is_lead(static_cast<unsigned char>(*text))) *text = upper(*text);
        text = const_cast<char*>(next(text));
    }
}

void CodePage::upper_in_place(char* text, size_t length) const {
    for (size_t i = 0; i < length; ++i) {
        // A lead in the last position has no second byte to skip; it goes through upper, which
        // leaves a lead unchanged.
        if (is_lead(static_cast<unsigned char>(text[i])) && i + 1 < length)
            ++i;
        else
            text[i] = upper(text[i]);
    }
}

std::string CodePage::upper(std::string text) const {
    upper_in_place(&text[0], text.size());
    return text;
}

// Letters beyond ASCII keep their bytes here, which suits names that are stored or shown;
// upper_in_place folds them too, for comparing.
void CodePage::upper_ascii_in_place(char* text, size_t length) const {
    for (size_t i = 0; i < length; ++i) {
        if (is_lead(static_cast<unsigned char>(text[i])) && i + 1 < length)
            ++i;
        else if (text[i] >= 'a' && text[i] <= 'z')
            text[i] = static_cast<char>(text[i] - 'a' + 'A');
    }
}

std::string CodePage::upper_ascii(std::string text) const {
    upper_ascii_in_place(&text[0], text.size());
    return text;
}

// FROM must be the start of a character, or the scan takes second bytes for leads. In page 932 a
// search for a backslash (0x5C) passes over the one inside 83 5C.
size_t CodePage::find(const std::string& text, char c, size_t from) const {
    if (!two_byte_) return text.find(c, from);
    for (size_t i = from; i < text.size(); i = next(text, i))
        if (text[i] == c) return i;
    return std::string::npos;
}

// The scan runs forward from the start because a byte met from the end does not tell whether it is
// the second of a pair.
const char* CodePage::find_last(const char* text, char c) const {
    if (!two_byte_) return std::strrchr(text, c);
    const char* last = nullptr;
    for (const char* p = text; *p != '\0'; p = next(p))
        if (*p == c) last = p;
    return last;
}

bool CodePage::ends_with(const std::string& text, char c) const {
    if (text.empty()) return false;
    if (!two_byte_) return text.back() == c;
    size_t last = 0;
    for (size_t i = 0; i < text.size(); i = next(text, i))
        last = i;
    // LAST is where the final character starts. For 83 5C it is 0, not 1, so the text does not end
    // with a backslash.
    return last == text.size() - 1 && text[last] == c;
}

std::string CodePage::to_utf8(const char* bytes, size_t n) const {
    // Both bounds are needed: bytes from 0x80 up are negative where char is signed and above 0x7F
    // where it is not. NUL and DEL also take the slow way.
    if (std::all_of(bytes, bytes + n, [](char c) { return c > 0 && c < 0x7F; }))
        return std::string(bytes, n);
    std::string utf8;
    utf8.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        char32_t point = single_[c];
        if (is_lead(c)) {
            // A lead at the very end, or a pair that is not mapped, gives one replacement
            // character; a pair is consumed whole either way.
            point = i + 1 < n ? double_[c << 8 | static_cast<unsigned char>(bytes[i + 1])] : 0;
            if (i + 1 < n) ++i;
        }
        encode_utf8(point == 0 && c != 0 ? REPLACEMENT : point, &utf8);
    }
    return utf8;
}

bool CodePage::append_char(char32_t c, std::string* bytes) const {
    // DEL fails this test where its entry was cleared, and is then looked up in bytes_ like the
    // rest.
    if (c < 0x80 && single_[c] == c) {
        *bytes += static_cast<char>(c);
        return true;
    }
    auto at = bytes_.find(c);
    // Nothing has been appended on failure, so bytes_of can try the upper case next.
    if (at == bytes_.end() || c == 0) return false;
    if (at->second >= 0x100) *bytes += static_cast<char>(at->second >> 8);
    *bytes += static_cast<char>(at->second & 0xFF);
    return true;
}

std::string CodePage::bytes_of(const std::string& utf8, char stand_in, bool beyond_ascii,
                               std::string* first_lost) const {
    std::string bytes;
    bytes.reserve(utf8.size());
    // Stays empty exactly when every character was converted, which is how from_utf8 tells
    // success.
    first_lost->clear();
    std::u32string point;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // ASCII is itself in every page (but DEL, which none holds): most names are no more.
        if (lead < 0x7F && lead != 0) {
            bytes += utf8[i++];
            continue;
        }
        // Only a guess from the first byte; decode_utf8 decides whether a character is really
        // there.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        const bool one = decode_utf8(utf8.substr(i, length), &point) && point.size() == 1;
        const std::string character = utf8.substr(i, one ? length : 1);
        i += character.size();
        // A character that the page lacks may be written in its upper case: page 437 has no γ, so
        // it becomes Γ (0xE2). Without BEYOND_ASCII all but ASCII is lost.
        if (one && (point[0] < 0x80 || beyond_ascii) &&
            (append_char(point[0], &bytes) || append_char(unicode_upper(point[0]), &bytes)))
            continue;
        bytes += stand_in;
        if (first_lost->empty()) *first_lost = character;
    }
    return bytes;
}

bool CodePage::from_utf8(const std::string& utf8, std::string* bytes, std::string* bad_char) const {
    std::string lost;
    std::string converted = bytes_of(utf8, '?', true, &lost);
    // BYTES is left untouched on a loss, and BAD_CHAR on success.
    if (!lost.empty()) {
        *bad_char = lost;
        return false;
    }
    *bytes = std::move(converted);
    return true;
}
