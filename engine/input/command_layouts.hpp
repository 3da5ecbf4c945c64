#pragma once
// The command layout table: for every KeywordId (and, in the families, every sub-type) the
// FieldLayout of an instance and the CommandReadSettings the keyword reader hands to
// command_read. Rows are written as text in the table's own notation:
//
//   layout    data lines separated by " / "; "7x(8e10.3)" repeats a line 7 times; "()" is a
//             line without fields
//   offsets   "1 M, 5-7 M, 9 G": fields (counted with the id of an id line as field 1) that
//             take an include id offset: N node, E element, P part, M material, G geometry
//             and other ids, X the kind named by the entity type in the field before
//   settings  T80/T160 title, Sn sub-type field, Xn transform field, Ln list-start line,
//             I id line, F function markers, Cn concealed-flag field, Rn first repeat-counter
//             field, "table" table mode

#include "input/field_reader.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tervane {

struct SubtypeSet {
    std::uint64_t lo = 0, hi = 0;
    bool every = true;
    constexpr bool has(std::int32_t v) const {
        if (every) return true;
        if (v < 0 || v > 127) return false;
        return v < 64 ? ((lo >> v) & 1U) != 0 : ((hi >> (v - 64)) & 1U) != 0;
    }
};

struct CommandLayoutRow {
    std::int16_t code;
    SubtypeSet subtypes; // the row serves these sub-types; the first row that serves wins
    std::string_view layout;
    std::string_view offsets;
    std::string_view settings;
};

std::span<const CommandLayoutRow> command_layout_rows();

// The row of a code and sub-type (nullptr when the table has none).
const CommandLayoutRow* command_layout_row(std::int32_t code, std::int32_t subtype);

// The 330-character FieldLayout of a row's layout text (lines placed at the start of their
// 30-character slots, blank-filled).
std::string field_layout_text(std::string_view layout);

// Fills layout and settings (which must hold their reset values) from the row of code and
// sub-type; the sub-type value goes into settings.subtype. False when the table has no row.
bool command_layout(std::int32_t code, std::int32_t subtype, std::string& layout,
                    CommandReadSettings& settings);

} // namespace tervane
