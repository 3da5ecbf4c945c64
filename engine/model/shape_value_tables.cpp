#include "model/shape_value_tables.hpp"

#include "model/element_types.hpp"

#include <algorithm>
#include <array>

namespace tervane {
namespace {

// First entry of each family's table; the last entry is the total size.
constexpr std::array<std::int32_t, 10> table_starts() {
    std::array<std::int32_t, 10> s{};
    for (std::int32_t t = 1; t <= 9; ++t)
        s[static_cast<std::size_t>(t)] =
            s[static_cast<std::size_t>(t - 1)] + element_node_count(t) * element_point_count(t);
    return s;
}
constexpr std::array<std::int32_t, 10> kStarts = table_starts();

std::array<double, static_cast<std::size_t>(kStarts[9])> tables{};

} // namespace

double* shape_value_table(std::int32_t t) {
    if (!is_solid_type(t)) return nullptr;
    return tables.data() + kStarts[static_cast<std::size_t>(t - 1)];
}

void shape_value_tables_reset() {
    tables.fill(0.0);
}

} // namespace tervane
