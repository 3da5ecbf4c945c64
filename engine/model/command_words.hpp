#pragma once
// Read access to the stored command data of one KeywordId (the keyword's sub-arrays of ip_ikey,
// ip_rkey and ip_ckey), for the table builders of parts, nodes and sets. Positions count from 1.
// Set-up code only.

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"

#include <cstdint>
#include <string>

namespace tervane::cmd {

// KeywordIds of the commands read by the part, node and set builders.
inline constexpr int kNode = 1;
inline constexpr int kPart = 10;
inline constexpr int kSetPart = 11;
inline constexpr int kSetNode = 12;
inline constexpr int kSetFace = 13;
inline constexpr int kSetElement = 14;
inline constexpr int kEos = 61;
inline constexpr int kFunction = 76;
inline constexpr int kSetGeometry = 91;
inline constexpr int kErosionCriterion = 196;

// End marker of a list command's integer record.
inline constexpr std::int32_t kListEnd = -14378;

// Instances read of keyword k.
inline std::int32_t count(int k) {
    return keyword_counts[static_cast<std::size_t>(k - 1)];
}

// Integer words in use, and word j, of keyword k.
inline std::int64_t int_length(int k) {
    return used_length(sub(ip_ikey, k));
}
inline std::int32_t int_word(int k, std::int64_t j) {
    return at(sub(ip_ikey, k), j);
}
inline std::int32_t& int_word_ref(int k, std::int64_t j) {
    return at(sub(ip_ikey, k), j);
}
inline std::int64_t real_length(int k) {
    return used_length(sub(ip_rkey, k));
}
inline double real_word(int k, std::int64_t j) {
    return at(sub(ip_rkey, k), j);
}
inline std::int64_t text_length(int k) {
    return used_length(sub(ip_ckey, k));
}

// n characters of keyword k's text from position first; blanks beyond the stored text.
inline std::string text(int k, std::int64_t first, std::int64_t n) {
    std::string s(static_cast<std::size_t>(n), ' ');
    const std::int64_t end = text_length(k);
    for (std::int64_t j = 0; j < n && first + j <= end; ++j)
        s[static_cast<std::size_t>(j)] = at(sub(ip_ckey, k), first + j);
    return s;
}

} // namespace tervane::cmd
