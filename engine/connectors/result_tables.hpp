#pragma once
// The title-and-id table at the head of a connector's text result file: the unit-system line,
// a heading framed by rules ("#----|--------|", "#   title   |   id   |"), one "#%" row per
// command (its label in `width` characters, its id in 10) and a closing "#". Set-up code only.

#include "core/result_files.hpp"

#include <cstdint>
#include <string_view>

namespace tervane {

// Opens the file (replacing it) and writes the unit-system line and the heading of a title
// column `width` characters wide; nothing when the file cannot be opened.
void table_open(OutputFile file, std::int32_t width);
// Rows and the closing line go to an open unit only.
void table_row(int unit, std::string_view label_text, std::int32_t width, std::int32_t id);
void table_close(int unit);

} // namespace tervane
