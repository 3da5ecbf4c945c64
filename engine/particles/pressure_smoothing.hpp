#pragma once
// Smoothed nodal pressure of metal solids (*SMOOTH_PRESSURE). Every cycle the stress traces of
// the corner points of hexahedra and pentahedra of material types 3 and 50 are summed at their
// corner nodes; every interval-th cycle the sums become nodal pressures (-trace / 3 per
// contribution), which are interpolated back to every integration point into one history
// variable (31 for type 3, 25 for type 50) of the elements whose material asks for it
// (parameter word 105 not 0). Tetrahedra take no part.
//
// The accumulator is ip_node_psmooth, two reals per node: the trace sum and the contribution
// count, then the pressure and the count. Main thread; the bodies below take raw arrays so that
// another element path can run them on its own copies.

#include "core/device_callable.hpp"

#include <cstdint>

namespace tervane {

// Cycles left before the next distribution (0: the next call distributes). Kept for a
// continued run.
extern std::int32_t pressure_smoothing_countdown;
void pressure_smoothing_reset();

// One call per cycle at the start of the stress update, when the interval is positive.
void node_pressure_smoothing();

// Adds the traces of corner points of family `family`'s type 3 and 50 elements into psmooth
// (node n at psmooth[2 (n - 1)], its count after it); stress and node are the family's arrays
// (6 k_ip and k_n per element).
void psmooth_accumulate(const double* stress, double* psmooth, const std::int32_t* node,
                        std::int32_t k_ip, std::int32_t k_n, std::int32_t family);

// A node's pressure from its trace sum and contribution count (a node nothing reached gets 0).
// The host average and the element modules' per-node pass share it.
TV_HD inline double psmooth_node_pressure(double sum, double count) {
    return -sum / (3.0 * (count < 1.0 ? 1.0 : count));
}

// Sums into pressures; with node splitting (n2m not null) masters gather their split nodes'
// sums first and hand them the result.
void psmooth_nodal_average(double* psmooth, const std::int32_t* n2m, std::int32_t nodes);

// Interpolates the nodal pressures to every point of the family's receiving elements.
void psmooth_distribute(const double* psmooth, const std::int32_t* node, const double* mat_parm,
                        std::int32_t k_ip, std::int32_t k_n, std::int32_t family);

// The weights of the first min(k_n, 8) corner values at point q (1..k_ip) of a taking family,
// in corner order; nullptr for a family that takes no part.
const double* psmooth_point_weights(std::int32_t family, std::int32_t q);

// Integration point whose trace corner j (1..corners) of the family receives.
std::int32_t psmooth_corner_point(std::int32_t family, std::int32_t j);

// What a part's elements do: give their traces (give: the receiving variable of their material
// type, 0 for none), take the pressure into variable take (0: they do not) of stride history
// reals per point.
struct PsmoothRole {
    std::int32_t give = 0;
    std::int32_t take = 0;
    std::int32_t stride = 0;
};
PsmoothRole psmooth_part_role(std::int32_t part, const double* mat_parm);

// The per-element bodies the host loops above and the element modules share. The trace that
// corner j (1..corners) of an element hands its node; es is the element's 6 k_ip stresses.
// The trace of point q (from 1) of an element's stresses es.
TV_HD inline double psmooth_point_trace(const double* es, std::int32_t q) {
    const double* s = es + 6 * std::int64_t{q - 1};
    return s[0] + s[1] + s[2];
}
inline double psmooth_corner_trace(const double* es, std::int32_t family, std::int32_t j) {
    return psmooth_point_trace(es, psmooth_corner_point(family, j));
}
// The pressure at every point of one element from its first `corners` nodal pressures p,
// written to variable k (from 1) of history (stride reals per point).
void psmooth_element_distribute(const double* p, std::int32_t family, std::int32_t k_ip,
                                std::int32_t corners, double* history, std::int32_t stride,
                                std::int32_t k);
// The same over an explicit weight table (8 corner weights per point, as
// psmooth_point_weights gives them), for a caller that holds its own copy of the table.
TV_HD inline void psmooth_interpolate(const double* table, const double* p, std::int32_t k_ip,
                                      std::int32_t corners, double* history,
                                      std::int32_t stride, std::int32_t k) {
    for (std::int32_t q = 0; q < k_ip; ++q) {
        const double* w = table + 8 * std::int64_t{q};
        double v = 0.0;
        for (std::int32_t j = 0; j < corners; ++j)
            v += w[j] * p[j];
        history[std::int64_t{q} * stride + k - 1] = v;
    }
}

} // namespace tervane
