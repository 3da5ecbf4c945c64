/*
 * Converts between blank-padded fields, zero-terminated texts and strings, and compares texts
 * without regard to case. Only the space character counts as blank here; tabs and line ends are
 * kept. The trim functions return views into the caller's characters, which must outlive them,
 * while the functions returning std::string make copies.
 */
#include "core/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tervane::text {

std::string field(std::string_view s, std::size_t n) {
    std::string out(s.substr(0, n));
    out.resize(n, ' ');
    return out;
}

void to_field(std::string_view s, char* dst, std::size_t n) {
    // A longer text is cut to n characters and a shorter one padded; no terminating zero is
    // written.
    const std::size_t k = std::min(s.size(), n);
    std::memcpy(dst, s.data(), k);
    std::memset(dst + k, ' ', n - k);
}

std::string from_field(const char* src, std::size_t n) {
    const void* z = std::memchr(src, '\0', n);
    // A field filled to its last character has no zero, so the search stops at n.
    const std::size_t len = z ? static_cast<const char*>(z) - src : n;
    return std::string(trim_right(std::string_view(src, len)));
}

std::string_view trim_right(std::string_view s) {
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ') --e;
    return s.substr(0, e);
}

std::string_view trim_left(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    return s.substr(b);
}

std::string_view trim(std::string_view s) { return trim_left(trim_right(s)); }

// Padding to the original size keeps the width: "  ab" becomes "ab  ".
std::string adjustl(std::string_view s) { return field(trim_left(s), s.size()); }

std::string upper(std::string_view s) {
    std::string out(s);
    // The cast keeps bytes above 127 from reaching toupper as negative values, for which it is
    // undefined.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool equal_nocase(std::string_view a, std::string_view b) {
    // Leading blanks still count: "ab  " equals "AB", but " ab" does not.
    a = trim_right(a);
    b = trim_right(b);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
    // Nothing is trimmed, so a blank in the prefix must be matched too; an empty prefix matches
    // every text.
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::size_t len_trim(std::string_view s) { return trim_right(s).size(); }

} // namespace tervane::text
