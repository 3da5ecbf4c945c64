#pragma once
// Helpers the thermal load commands share: echo labels, titles, part lists, the temperature
// index of an element and the note on curves used past their last point. Set-up only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervane::thermal_shared {

// A label in the 30-character echo field.
std::string name_label(std::string_view name);
// History index of the element's temperature (0: it carries none).
std::int32_t temperature_index(std::int32_t e, std::int32_t t);
// Parameter block of the element's material.
const double* element_block(std::int32_t e, std::int32_t t);
// Internal part indices of a part (6), part set (7) or ALL (100); an undefined part or set
// stops with message 1 or 2 at type_field + 1, another entity type with 11 at type_field.
std::vector<std::int32_t> listed_parts(std::int32_t keyword, std::int32_t h, std::int32_t line,
                                       std::int32_t type_field, std::int32_t type, std::int32_t id);
// The normalised title of instance h; has_title when it is not blank.
std::string command_title(std::int32_t keyword, std::int32_t h, std::int32_t length,
                          bool& has_title);
// Suspicious-parameter note with the tag when the curve ends before min(end, termination).
void curve_note(std::int32_t tag, std::string_view command, std::int32_t curve_id, double end);

} // namespace tervane::thermal_shared
