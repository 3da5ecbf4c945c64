/*
 * Gives the energy report neutral values: one part slot zeroed, two sums of zero, and an element
 * block of zeros with its node list.
 */
#include "solver/energy_standins.hpp"

#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>

namespace tervane {

void part_thermal_energy(const double*, double* part_rdata) {
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_rdata[static_cast<std::int64_t>(p - 1) * kPartRealWords + 41] = 0.0;
}

double merge_data_sum() {
    return 0.0;
}

double particle_structure_dissipated() {
    return 0.0;
}

void sms_element_matrix(const std::int32_t& e, const std::int32_t& t, double&, double& r,
                        const double&, const double&, std::int32_t* nodes, float* matrix) {
    r = std::max(r, 1.0);
    // Rows lie 64 floats apart, so n words are cleared in n rows and the rest of matrix keeps its
    // content.
    const std::int32_t n = element_node_count(t);
    for (std::int32_t i = 0; i < n; ++i)
        std::fill_n(matrix + 64 * i, n, 0.0f);
    element_nodes_(e, t, nodes);
}

} // namespace tervane
