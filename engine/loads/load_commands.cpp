/*
 * Finds the titles and function markers of load commands by 1-based position in flat per-keyword
 * storage, and builds their echo labels and curve notes.
 */
#include "loads/load_commands.hpp"

#include "core/attn_log.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"

#include <cmath>

namespace tervane {

namespace {
constexpr std::int32_t kTitleLength = 80;
} // namespace

std::string load_command_title(std::int32_t keyword, std::int32_t n, bool& has_title) {
    std::int32_t flag = 0;
    // Instance 2 starts at character 81; the product is taken in 64 bits so a large n cannot
    // overflow it.
    std::string title = cmd::text(keyword, std::int64_t{kTitleLength} * (n - 1) + 1, kTitleLength);
    title_normalize(title, kTitleLength, flag);
    has_title = flag != 0;
    return title;
}

std::string load_echo_label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

std::int32_t load_function_marker(std::int32_t keyword, std::int32_t reals_per_instance,
                                  std::int32_t n, std::int32_t j) {
    const NamedArray<Pool::r> markers = sub(ip_rfcn, keyword);
    // With 5 reals per instance, real 2 of instance 3 is entry 5 * 2 + 2 = 12.
    const std::int64_t m = std::int64_t{reals_per_instance} * (n - 1) + j;
    // Markers are stored as reals, hence the rounding; a list too short to reach m reads as 0, a
    // plain number.
    return room(markers) >= m ? static_cast<std::int32_t>(std::lround(at(markers, m))) : 0;
}

void load_curve_note(std::int32_t tag, std::string_view command, std::int32_t curve_id) {
    attn_begin(tag);
    attn_add_string("note",
                    "Curve is being used beyond its last data point in *" + std::string(command));
    attn_add_int("curve_id", curve_id);
    attn_end();
}

} // namespace tervane
