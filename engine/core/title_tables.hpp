#pragma once
// The title tables that the feature set-ups write at the head of their text result files,
// before the column headers: the unit-system line, a three-line heading, one "#%" row per
// entity (its label and id) and, where the file's layout has one, a closing "#" line.

#include "core/result_files.hpp"

#include <cstdint>
#include <string_view>

namespace tervane {

// Opens the file afresh and writes the unit-system line and the heading: "#", width dashes,
// "|--------|", and "title" centred in width characters above them (rows take labels of
// width - 2 characters).
void title_table_open(OutputFile file, std::int32_t width);

// "#%", the label in a field of width characters and the id as a 10-character integer; nothing
// when the unit is not open.
void title_table_row(int unit, std::string_view label, std::int32_t width, std::int32_t id);

// "#" alone; nothing when the unit is not open.
void title_table_close(int unit);

} // namespace tervane
