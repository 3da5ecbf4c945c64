#pragma once
// The echo file "tervane.info", the report of how every command was understood, and the binary
// info file "tervane.bnfo" with integer and real lists for a post-processor. Every writer does
// nothing while the echo is off; the title, real and text writers also while it is muted.
// Echo blocks: a title in square brackets (echo_title, show value 0), echo_blank, then one
// line per value with a 30-character label and the value from column 31.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr int kEchoUnit = 7;
inline constexpr int kBinaryInfoUnit = 98;

extern std::int32_t echo_enabled; // 1 (start value) while the echo is on
extern std::int32_t echo_muted;   // 1 silences echo_title, echo_real and echo_string

// Opens the echo file (appended to when append is set) and the binary info file (always
// replaced) at their paths in the output file table. False when either cannot be opened.
bool echo_files_open(bool append);

// Closes the binary info file; its records all belong to model initialisation.
void bnfo_close();

// The echo on and not muted (the files are closed with their units).
void echo_reset();

// Writes one line into the echo file when it is open, whatever the switches say; callers that
// add lines of their own between the writers' lines test echo_enabled themselves.
void echo_write_line(std::string_view line);

void echo_blank();

// A label padded or cut to the 30 characters of the echo's label field.
std::string echo_label(std::string_view name);

// With show value 0 the label alone in a field of label-width characters (an empty line for
// width 0); otherwise the label and the integer as a labelled line.
void echo_title(std::string_view label, std::int32_t value, std::int32_t width, std::int32_t show);

// The label and the real in fixed form (or E form when |value| >= 1.0e4 or below 1.0e-5).
void echo_real(std::string_view label, double value, std::int32_t width, std::int32_t ignored = 20);

// The label and the first length characters of value, blanks around them removed; the label
// alone when nothing is left. Flushes the echo file.
void echo_string(std::string_view label, std::string_view value, std::int32_t width,
                 std::int32_t length);

// The label and count reals in E form, 12 characters each.
void echo_real_list(std::string_view label, std::span<const double> values, std::int32_t width,
                    std::int32_t count);

// Values first..last (1-based; falling when first > last), eight to a line in 10-character
// fields. Mode 0 writes the values, mode 1 the user ids of the node indices they hold.
void echo_int_list(std::span<const std::int32_t> values, std::int32_t first, std::int32_t last,
                   std::int32_t mode);

// Values first..last as compressed runs ("3..6, 9, 10, 12"), node indices turned into user
// ids when ids is not 0.
void echo_int_ranges(std::span<const std::int32_t> values, std::int32_t first, std::int32_t last,
                     std::int32_t ids);

// One binary info record: tag, id and values 1..count (none for a count of 0 or less).
void bnfo_write_ints(std::int32_t tag, std::int32_t id, std::span<const std::int32_t> values,
                     std::int32_t count);
void bnfo_write_reals(std::int32_t tag, std::int32_t id, std::span<const float> values,
                      std::int32_t count);

// The value text of echo_real: fixed form with trailing zeros removed, or the E form.
std::string echo_real_text(double x);

} // namespace tervane
