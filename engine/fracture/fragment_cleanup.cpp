/*
 * Turns the clean-up commands into the records that the fragment analysis applies, echoing each as
 * it goes. The two record arrays are grown first, then filled command by command, and
 * fragment_cleanup_count is set last, once the records are complete.
 */
#include "fracture/fragment_cleanup.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "fracture/fragment_analysis.hpp"
#include "model/command_instance.hpp"
#include "model/id_maps.hpp"

#include <string>
#include <string_view>

namespace tervane {

namespace {

// Room for at least n values.
template <Pool P> void grow(NamedArray<P> a, std::int64_t n) {
    // An array that is already long enough keeps its length.
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

constexpr std::int32_t kKeyword = 48;
constexpr std::int32_t kWords = 10;
constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kPartKind = 3;

} // namespace

// The records themselves stay in place; a count of 0 is enough to keep them from being applied.
void fragment_cleanup_reset() {
    fragment_cleanup_count = 0;
}

void fragment_cleanup_echo() {
    const std::int32_t n = cmd::count(kKeyword);
    // Cleared ahead of the early return, so a run without commands does not keep an old count.
    fragment_cleanup_count = 0;
    if (n <= 0) return;
    grow(ip_frag_iclean, std::int64_t{kWords} * n);
    grow(ip_frag_rclean, std::int64_t{kWords} * n);
    // The block title keeps the spelling its readers look for.
    constexpr std::string_view kTitle = "[ FRAGEMENT CLEANUP ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    for (std::int32_t k = 1; k <= n; ++k) {
        const CommandInstance c{kKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t id = c.integer(3);
        const std::int32_t part = part_u2i(id, 0);
        if (part == 0)
            msg_error_entity(kKeyword, k, titled ? 3 : 2, 1, kInvalidPart, 1, id, c.integer(2),
                             kPartKind);
        // Command 2 has base 10: its part goes to word 11 of one array, its time, mass and energy
        // to words 11 to 13 of the other.
        const std::int64_t base = std::int64_t{kWords} * (k - 1);
        at(ip_frag_iclean, base + 1) = part;
        for (std::int32_t j = 1; j <= 3; ++j)
            at(ip_frag_rclean, base + j) = c.real(j);
        echo_title("  COMMAND ID                  ", c.integer(1), 30, 1);
        const std::string shown(text::trim(title));
        echo_string("  TITLE                       ", shown.empty() ? std::string(" ") : shown, 30,
                    160);
        echo_title("  Part ID                     ", id, 30, 1);
        echo_real("  Cleanup time                ", c.real(1), 30);
        echo_real("  Minimum fragment mass       ", c.real(2), 30);
        echo_real("  Minimum kinetic energy      ", c.real(3), 30);
        echo_blank();
    }
    fragment_cleanup_count = n;
}

} // namespace tervane
