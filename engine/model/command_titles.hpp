#pragma once
// Small text routines of the model set-up: command titles as the echo blocks and result files
// show them, the temperature unit label of UNIT_SYSTEM, and the names of the per-face values.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// The first length characters of a command title (blank-padded when the title is shorter),
// left-adjusted and blank-padded to length characters; flag 1 when any of them is not a blank.
// Blank titles of 80 characters or more become "-no title-". Nothing (and flag 0) for a length
// below 1.
std::string title_normalize(std::string_view title, std::int32_t length, std::int32_t& flag);

// unit_name_temperature := the 15-character temperature text of UNIT_SYSTEM, left-adjusted
// (trailing blanks dropped); flag 1 when it holds anything but blanks.
void unit_temperature_label_set(std::string_view text, std::int32_t& flag);

inline constexpr std::int32_t kFaceValueCount = 15;
inline constexpr std::int32_t kFaceValueNameLength = 40;

// ip_face_val_name: the names of the 15 per-face values in slots of 40 characters, each name
// followed by a zero byte and blanks; slots 14 and 15 blank.
void face_value_names_set();

} // namespace tervane
