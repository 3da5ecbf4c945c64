#pragma once
// Fixed-width text fields. The solver core keeps texts in blank-padded fields of fixed width
// (20, 40, 80, 160, 200, 300, 1000 characters); these helpers move between such fields,
// zero-terminated texts and std::string.

#include <cstddef>
#include <string>
#include <string_view>

namespace tervane::text {

// s cut or blank-padded to exactly n characters.
std::string field(std::string_view s, std::size_t n);

// Copies s into the n-character field dst, blank-padded (the callee side of the text ABI).
void to_field(std::string_view s, char* dst, std::size_t n);

// The text of a field: up to the first zero character, trailing blanks removed.
std::string from_field(const char* src, std::size_t n);

std::string_view trim_right(std::string_view s);
std::string_view trim_left(std::string_view s);
std::string_view trim(std::string_view s);

// Fortran ADJUSTL: leading blanks moved to the end, the length kept.
std::string adjustl(std::string_view s);

std::string upper(std::string_view s);
std::string lower(std::string_view s);

// Case-blind comparison of two texts, trailing blanks ignored.
bool equal_nocase(std::string_view a, std::string_view b);

bool starts_with_nocase(std::string_view s, std::string_view prefix);

// Length without trailing blanks (Fortran LEN_TRIM).
std::size_t len_trim(std::string_view s);

} // namespace tervane::text
