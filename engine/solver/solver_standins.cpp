#include "solver/solver_standins.hpp"

#include "model/command_counts.hpp"
#include "model/element_types.hpp"
#include "model/user_exports.hpp"

namespace tervane {

void stiffness_damping(std::int32_t) {}
void stiffness_damping_complete() {}
void sms_element_matrix(const std::int32_t& e, const std::int32_t& t, double&, double& r,
                        const double&, const double&, std::int32_t* nodes, float* matrix) {
    r = std::max(r, 1.0);
    const std::int32_t n = element_node_count(t);
    for (std::int32_t i = 0; i < n; ++i)
        std::fill_n(matrix + 64 * i, n, 0.0f);
    element_nodes_(e, t, nodes);
}

} // namespace tervane
