#pragma once
// What the load commands share when they are read: their stored titles, their echo labels and
// the note for a curve that ends before the load does.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// Title of instance n of a load command as stored (80 characters); has_title when it holds
// anything but blanks.
std::string load_command_title(std::int32_t keyword, std::int32_t n, bool& has_title);

// An echo label of a load command: the name indented by two blanks in the 30-character field.
std::string load_echo_label(std::string_view name);

// The function id real j (from 1) of instance n was written as (0 for a plain number), for a
// command of reals_per_instance reals.
std::int32_t load_function_marker(std::int32_t keyword, std::int32_t reals_per_instance,
                                  std::int32_t n, std::int32_t j);

// Note (log tag) that a curve of *command is used beyond its last data point; the run goes on.
void load_curve_note(std::int32_t tag, std::string_view command, std::int32_t curve_id);

} // namespace tervane
