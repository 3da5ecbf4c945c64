#pragma once
// What the *MERGE set-up files share: the stored MERGE, MERGE_FAILURE and MERGE_NODE_TO_FACE
// records, the face owner and split-group queries, and the tie slots. Set-up code.

#include "connectors/merges.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "fracture/split_setup.hpp"
#include "input/field_reader.hpp"
#include "model/command_words.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane::merge {

inline constexpr std::int32_t kTitleLength = 80;
inline constexpr std::int32_t kCommandTitleLength = 160;
inline constexpr std::int32_t kRigidMaterial = 4;
// Opposition angle used when none is given: 25.84 degrees (cosine 0.9).
inline constexpr double kDefaultAngle = 0.45102681179626236;

// Words of stored instance n (from 1) of a keyword; 0 beyond the record.
inline std::int32_t int_word(std::int32_t keyword, std::int32_t n, std::int64_t j) {
    const std::int64_t w = keyword_record_sizes[static_cast<std::size_t>(keyword - 1)].ints;
    const std::int64_t p = w * (n - 1) + j;
    return j >= 1 && j <= w && p <= cmd::int_length(keyword) ? cmd::int_word(keyword, p) : 0;
}
inline double real_word(std::int32_t keyword, std::int32_t n, std::int64_t j) {
    const std::int64_t w = keyword_record_sizes[static_cast<std::size_t>(keyword - 1)].reals;
    const std::int64_t p = w * (n - 1) + j;
    return j >= 1 && j <= w && p <= cmd::real_length(keyword) ? cmd::real_word(keyword, p) : 0.0;
}

// Integer words of the MERGE command k: 1 id, 2 slave type, 3 slave id, 4 master type,
// 5 master id, 6 failure id, 7 geometry id, 8 penalty switch, 9 self merge off, 10 include.
// Reals: 1 tolerance, 2 opposition angle in degrees.
inline std::int32_t command_int(std::int32_t k, std::int64_t j) {
    return int_word(kMergeKeyword, k, j);
}
inline double command_real(std::int32_t k, std::int64_t j) {
    return real_word(kMergeKeyword, k, j);
}
inline std::string command_title(std::int32_t k) {
    return cmd::text(kMergeKeyword, std::int64_t{kCommandTitleLength} * (k - 1) + 1,
                     kCommandTitleLength);
}

// The 80-character title of definition k.
std::string definition_title(std::int32_t k);

// First owner of face f (element index and type); an external face has exactly one owner.
inline std::int32_t owner_count(std::int32_t f) {
    return at(ip_face_2, f + 1) - at(ip_face_2, f);
}
inline void first_owner(std::int32_t f, std::int32_t& element, std::int32_t& type) {
    const std::int64_t e = at(ip_face_2, f);
    element = at(ip_face_3, 2 * e - 1);
    type = at(ip_face_3, 2 * e);
}

// Node splitting active, and a node's split-group master node (itself without a group).
bool split_active();
inline std::int32_t split_master(std::int32_t n) {
    return at(ip_split_n2m, n);
}

// Every node copy of n's split group, or n alone when splitting is off or n has no group.
template <class Visit> void each_split_member(std::int32_t n, Visit visit) {
    const std::int32_t g = split_active() ? at(ip_split_n2g, 2 * std::int64_t{n}) : 0;
    if (g <= 0) {
        visit(n);
        return;
    }
    for (std::int32_t r = at(ip_split_ptr, g); r < at(ip_split_ptr, g + 1); ++r)
        visit(at(ip_split_list, std::int64_t{split_copy::kWords} * (r - 1) + split_copy::kNode));
}

// Tie slot j (from 1) of node n: integer word w, real word w.
inline std::int32_t& slot_int(const MergeWork& work, std::int32_t n, std::int32_t j, int w) {
    return work.slots[static_cast<std::size_t>(n - 1) * (kMergeSlots * kMergeSlotInts) +
                      static_cast<std::size_t>((j - 1) * kMergeSlotInts + (w - 1))];
}
inline double& slot_real(const MergeWork& work, std::int32_t n, std::int32_t j, int w) {
    return work.slot_values[static_cast<std::size_t>(n - 1) * (kMergeSlots * kMergeSlotReals) +
                            static_cast<std::size_t>((j - 1) * kMergeSlotReals + (w - 1))];
}

// Echo lines: a 30-character label and the value.
inline void line_int(std::string_view label, std::int32_t value) {
    echo_title(echo_label(label), value, 30, 1);
}
inline void line_text(std::string_view label, std::string_view value) {
    echo_string(echo_label(label), value, 30, static_cast<std::int32_t>(value.size()));
}
inline void line_real(std::string_view label, double value) {
    echo_real(echo_label(label), value, 30);
}

} // namespace tervane::merge
