/*
 * Turns the element commands into element tables in two halves. The first counts the corners at
 * each node and turns the counts into list positions; the second fills those lists, looks for
 * repeated ids, builds the tables and closes the lists. Pool room is reserved again from the
 * current totals as the build proceeds, so the calls depend on their order.
 */
#include "build/connectivity_phase.hpp"

#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "build/element_checks.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/p_order.hpp"
#include "model/sets.hpp"
#include "shells/shell_setup.hpp"

#include <algorithm>
#include <array>

namespace tervane {

namespace {

constexpr std::int32_t kChangePOrder = 8;
constexpr std::int32_t kSetElement = 14;
constexpr std::int32_t kGroupColumns = 10;

std::int32_t count(std::int32_t code) {
    return keyword_counts[static_cast<std::size_t>(code - 1)];
}

// The pools grow once per step for what the step creates.
void reservation_counts_update() {
    ReservationCounts& k = reservation_counts;
    k.nodes = node_total;
    for (std::int32_t t = 1; t <= 9; ++t)
        k.solids[static_cast<std::size_t>(t - 1)] = element_count(t);
    k.shells = element_counts.shell;
    k.solids_and_shells = element_counts.shell;
    for (std::int32_t t = 1; t <= 9; ++t)
        k.solids_and_shells += element_count(t);
    // The id maps take the id range while the ids are dense, else room by the count of ids.
    k.node_id_range = static_cast<std::int32_t>(room(ip_node_u2i));
    std::int64_t records = 0;
    for (std::int32_t t = 1; t <= 9; ++t)
        records += element_record_count(t);
    // The word count is divided by 3 and rounded up: 10 words give a range of 4.
    k.element_id_range = static_cast<std::int32_t>((id_map_words(element_id_max, records, 3) + 2) / 3);
    k.history_length = 0;
    for (std::int64_t h : solid_history_size)
        k.history_length += h;
}

} // namespace

void connectivity_phase_begin() {
    reservation_counts_update();
    db_reserve_setup(1);
    node_incidence_create();
    element_connectivity_check();
    shell_nodes_setup();
    // Must stay last: it replaces the corner counts by positions, and a count added afterwards
    // would shift the lists.
    node_incidence_positions();
}

void connectivity_phase_end() {
    duplicate_elements_check();
    if (count(kChangePOrder) > 0) {
        polynomial_order_change();
        // The recount has to come before the reservation below, which reads the element counts.
        element_type_counts_update();
    }

    reservation_counts_update();
    db_reserve_connectivity(1);
    solid_family_arrays_create(1);
    std::array<std::int64_t, 9> history{};
    element_tables_build(history, element_part_id_max);
    shell_arrays_setup();
    node_incidence_close();
    shell_families_setup();

    part_element_list_build();
    if (count(kSetElement) > 0) {
        element_set_build(1);
        element_set_build(2);
    }

    // The sizes found by the table build become global only here, so that the next update sums
    // them into history_length before the second reservation.
    solid_history_size = history;
    reservation_counts_update();
    db_reserve_connectivity(2);
    solid_family_arrays_create(2);
    element_size_factors_limit();
    solid_family_arrays_create(3);

    solid_groups_build(1);
    const std::int32_t largest =
        *std::max_element(solid_group_counts.begin(), solid_group_counts.end());
    // One row more than the largest group count: a count of 7 gives 8 rows or 80 entries, and with
    // room for 50 the array grows by 30.
    const std::int64_t rows = std::int64_t{largest} + 1;
    if (room(ip_solid_group) < kGroupColumns * rows)
        db_resize(ip_solid_group, 0, kGroupColumns * rows - room(ip_solid_group));
    solid_groups_build(2);
}

} // namespace tervane
