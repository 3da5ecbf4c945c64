#pragma once
// What the load commands share when they are read: their stored titles and the note for a
// curve that ends before the load does.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// Title of instance n of a load command as stored (80 characters); has_title when it holds
// anything but blanks.
std::string load_command_title(std::int32_t keyword, std::int32_t n, bool& has_title);

// Note (log tag) that a curve of *command is used beyond its last data point; the run goes on.
void load_curve_note(std::int32_t tag, std::string_view command, std::int32_t curve_id);

} // namespace tervane
