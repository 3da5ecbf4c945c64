/*
 * Collects the battery elements in two passes over the element types, the first to find the count
 * and the second to fill a list of that size. Without a battery material nothing is reserved or
 * listed.
 */
#include "particles/battery_elements.hpp"

#include "core/named_arrays.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"

namespace tervane {

std::int32_t battery_element_count = 0;

void runaway_elements_setup(std::int32_t* list, std::int32_t pass) {
    std::int32_t n = 0;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (element_mat_type(e, t) != kBatteryMaterial) continue;
            // n counts the pairs before this one, so the third element goes to indices 4 and 5.
            // Pass 1 does not touch list, which may then be null.
            if (pass == 2) {
                list[2 * n] = e;
                list[2 * n + 1] = t;
            }
            ++n;
        }
    battery_element_count = n;
}

void battery_elements_build() {
    bool present = false;
    for (std::int32_t m = 1; m <= material_total && !present; ++m)
        present = mat_type(m) == kBatteryMaterial;
    if (!present) return;
    db_room_at_least(ip_runaway_idata, 100);
    db_room_at_least(ip_runaway_rdata, 100);
    runaway_elements_setup(nullptr, 1);
    db_room_at_least(ip_runaway_list, 2 * std::int64_t{battery_element_count});
    runaway_elements_setup(battery_element_count > 0 ? ptr(ip_runaway_list) : nullptr, 2);
}

void battery_elements_reset() {
    battery_element_count = 0;
}

} // namespace tervane
