/*
 * Places springs at even intervals along each flagged rebar truss and ties each one to the solid
 * element found around its point. The hosts already stored for the two end nodes set the spacing,
 * so they must be known beforehand. Spring mass and stiffness follow from rebar_dt_min, and the
 * truss's own step limit is lowered to match.
 */
#include "connectors/rebar_springs.hpp"

#include "connectors/springs.hpp"
#include "model/element_accessors.hpp"
#include "model/entity_selection.hpp"
#include "shells/rebar_setup.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr double kPointTolerance = 1.0e-8;

// Spacing of the springs at a host: the cube root of its volume per node interval.
double host_spacing(std::int32_t e, std::int32_t t) {
    const double a = std::cbrt(element_volume(e, t));
    if (t == 3 || t == 4 || t == 8) return 0.5 * a;
    if (t == 5 || t == 6 || t == 9) return a / 3.0;
    return a;
}

} // namespace

void rebar_coupling_springs() {
    if (element_counts.rebar == 0) return;
    bool any = false;
    // Looks for a flagged truss first, so the host grid is not built for nothing.
    for (std::int32_t t = 1; t <= element_counts.rebar && !any; ++t)
        any = rebar_itruss(t, 13) != 0;
    if (!any) return;
    const RebarHostGrid grid(false);
    for (std::int32_t t = 1; t <= element_counts.rebar; ++t) {
        if (rebar_itruss(t, 13) == 0) continue;
        const std::int32_t r1 = rebar_itruss(t, 1), r2 = rebar_itruss(t, 2);
        if (rebar_inode(r1, 3) == 0 || rebar_inode(r2, 3) == 0) continue;
        const double a = std::min(host_spacing(rebar_inode(r1, 3), rebar_inode(r1, 4)),
                                  host_spacing(rebar_inode(r2, 3), rebar_inode(r2, 4)));
        // Copies: adding a spring grows the pools, which may move the coordinates.
        double x1[3], x2[3];
        for (int j = 0; j < 3; ++j) {
            x1[j] = at(ip_node_coord, 3 * std::int64_t{rebar_inode(r1, 2) - 1} + 1 + j);
            x2[j] = at(ip_node_coord, 3 * std::int64_t{rebar_inode(r2, 2) - 1} + 1 + j);
        }
        const double length =
            std::sqrt((x2[0] - x1[0]) * (x2[0] - x1[0]) + (x2[1] - x1[1]) * (x2[1] - x1[1]) +
                      (x2[2] - x1[2]) * (x2[2] - x1[2]));
        const double ratio = a > 0.0 ? length / a : 0.0;
        // A degenerate host (no volume) or a ratio beyond any mesh gives no springs.
        if (!(ratio < 1.0e6)) continue;
        // A length of 10 at spacing 3 gives n = 3, with springs at 0.25, 0.5 and 0.75 of the
        // length and none at the ends. A ratio below 0.5 gives none.
        const std::int32_t n = static_cast<std::int32_t>(std::lround(ratio));
        for (std::int32_t m = 1; m <= n; ++m) {
            const double s = static_cast<double>(m) / (n + 1);
            const double point[3] = {x1[0] + s * (x2[0] - x1[0]), x1[1] + s * (x2[1] - x1[1]),
                                     x1[2] + s * (x2[2] - x1[2])};
            std::int32_t e = 0, family = 0;
            double natural[4];
            if (!grid.find(point, kPointTolerance, e, family, natural)) continue;
            // Divided by the planned n, so a point skipped for want of a host does not make the
            // other springs heavier.
            const double mass = 0.1 * std::max(rebar_rtruss(t, 1), element_mass(e, family)) / n;
            const double stiffness = mass / (rebar_dt_min * rebar_dt_min);
            const double on_truss[4] = {s, 0.0, 0.0, 0.0};
            if (!spring_3d_add(t, e, kLine2, family, on_truss, natural, stiffness, mass, 0))
                not_available("ELEMENT_REBAR", "coupling springs need the shapes of the host");
            double& cap = rebar_rtruss(t, 17);
            // The stiffness makes sqrt(mass / stiffness) equal rebar_dt_min, so the cap is half of
            // that: 5.0e-7 for 1.0e-6.
            cap = std::min(cap, 0.5 * std::sqrt(mass / stiffness));
        }
    }
}

} // namespace tervane
