/*
 * Collects the smallest critical steps offered to it in one global list, kept sorted by insertion,
 * and prints that list to the echo file. Recording changes the list in place, reporting only reads
 * it, and a reset replaces it with a fresh one.
 */
#include "model/smallest_steps.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "model/user_exports.hpp"

#include <string>
#include <string_view>

namespace tervane {

SmallestStepList smallest_steps;

void smallest_steps_reset() {
    smallest_steps = SmallestStepList{};
}

void smallest_time_step_record(std::int32_t e, std::int32_t t, double step) {
    SmallestStepList& s = smallest_steps;
    if (s.count < kSmallestStepCount) ++s.count;
    const std::int32_t last = s.count - 1;
    // While the list is filling, last is a new slot that still holds 1e20; once it is full, last
    // is the largest entry and drops out. Passing this test also guarantees that the unbounded
    // search below stops at last at the latest.
    if (!(step < s.steps[static_cast<std::size_t>(last)])) return;
    std::int32_t i = 0;
    while (!(s.steps[static_cast<std::size_t>(i)] > step))
        ++i;
    for (std::int32_t k = last; k > i; --k) {
        s.steps[static_cast<std::size_t>(k)] = s.steps[static_cast<std::size_t>(k - 1)];
        s.element_ids[static_cast<std::size_t>(k)] = s.element_ids[static_cast<std::size_t>(k - 1)];
    }
    s.steps[static_cast<std::size_t>(i)] = step;
    s.element_ids[static_cast<std::size_t>(i)] = element_i2u_(e, t);
}

void smallest_time_step_report() {
    if (smallest_steps.count == 0 || echo_enabled == 0) return;
    const std::string_view title = "[ ELEMENTS WITH SMALLEST CRITICAL TIME STEPS ]";
    echo_title(title, 0, static_cast<std::int32_t>(title.size()), 0);
    echo_blank();
    echo_write_line("  Element ID    Time step size");
    for (std::int32_t k = 0; k < smallest_steps.count; ++k) {
        std::string id = std::to_string(smallest_steps.element_ids[static_cast<std::size_t>(k)]);
        id.resize(8, ' ');
        echo_write_line("  " + id + "    " +
                        ffmt::E(smallest_steps.steps[static_cast<std::size_t>(k)], 12, 4) + "    ");
    }
    echo_blank();
}

} // namespace tervane
