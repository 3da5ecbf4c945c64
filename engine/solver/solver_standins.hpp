#pragma once
// Time-integration features not built yet: stiffness-proportional damping and the element
// matrix of selective mass scaling. Each does what a model without the feature needs.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>

namespace tervane {

void stiffness_damping(std::int32_t mode);    // 1 add the damping stresses, 2 take them off

void stiffness_damping_complete();

// Selective mass scaling's element matrix (n x n block, row stride 64, 4-byte reals) for the
// part sums: r := max(r, 1), the element's nodes in `nodes`, the block cleared. A model with
// selective mass scaling stops at the build until the feature exists, so the sums report no
// artificial kinetic energy from it.
void sms_element_matrix(const std::int32_t& e, const std::int32_t& t, double& s, double& r,
                        const double& c1, const double& c2, std::int32_t* nodes, float* matrix);

} // namespace tervane
