#include "loads/load_commands.hpp"

#include "core/attn_log.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"

namespace tervane {

namespace {
constexpr std::int32_t kTitleLength = 80;
} // namespace

std::string load_command_title(std::int32_t keyword, std::int32_t n, bool& has_title) {
    std::int32_t flag = 0;
    std::string title = cmd::text(keyword, std::int64_t{kTitleLength} * (n - 1) + 1, kTitleLength);
    title_normalize(title, kTitleLength, flag);
    has_title = flag != 0;
    return title;
}

void load_curve_note(std::int32_t tag, std::string_view command, std::int32_t curve_id) {
    attn_begin(tag);
    attn_add_string("note",
                    "Curve is being used beyond its last data point in *" + std::string(command));
    attn_add_int("curve_id", curve_id);
    attn_end();
}

} // namespace tervane
