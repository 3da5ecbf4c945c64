#pragma once
// How often each command occurs in the deck, and the stops of features this build does not have
// yet: a set-up that meets a command whose feature is missing ends the run naming the command
// rather than running without its effect.

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tervane {

// Instances of the command with this KeywordId (0 outside 1..kMaxKeywordIds) or name.
std::int32_t command_count(std::int32_t code);
std::int32_t command_count(std::string_view name);
std::int32_t command_count_sum(std::initializer_list<std::string_view> names);

// The first integer word of the command's stored record.
std::int32_t command_first_integer(std::int32_t code);

// Ends the run (exit 1) naming the command, whose set-up this build does not have.
[[noreturn]] void unbuilt_stop(std::int32_t code);

// Ends the run (exit 1) saying that *command is not available yet in this build.
[[noreturn]] void standin_stop(std::string_view command);

// Stops naming the first of the commands that the model has; nothing when it has none.
void stop_if_present(std::initializer_list<std::string_view> commands);

// Ends the run naming the command when the model has it; the feature phases call it where the
// command's set-up belongs.
void feature_absent(std::int32_t code);

} // namespace tervane
