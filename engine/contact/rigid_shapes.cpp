// Penalty contact of external nodes with analytic rigid frustums. The penalty is a fifth of the
// force that would stop the node's penetration in one step, scaled down for the extra nodes of
// higher-order elements whose mass share overstates their stiffness share.
#include "contact/rigid_shapes.hpp"

#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kWords = 100;
constexpr std::int32_t kFrustum = 5;
constexpr std::int32_t kMaxCells = 1000;

using Pair = Lanes<2>;
typedef std::int32_t CellPair __attribute__((vector_size(8)));

// Lane by lane as std::min / std::max take them (the first argument unless the second wins).
Pair pair_min(Pair a, Pair b) {
    return b < a ? b : a;
}
Pair pair_max(Pair a, Pair b) {
    return a < b ? b : a;
}

// Cell (0-based) of a point in the grid, x and y side by side. The nodes binned lie inside the
// box, the clamps only guard rounding at its faces; clamping before the truncation gives the
// cell of clamping after it, as the upper bounds are whole numbers.
struct Binner {
    Pair lo_xy, scale_xy, top_xy;
    double lo_z, scale_z, top_z;
    std::int32_t nx, nxy;
    std::int32_t operator()(const double* p) const {
        const Pair zero = {0.0, 0.0};
        Pair t = (load_lanes<2>(p) - lo_xy) * scale_xy;
        t = t > zero ? t : zero;
        t = top_xy < t ? top_xy : t;
        double tz = (p[2] - lo_z) * scale_z;
        tz = tz > 0.0 ? tz : 0.0;
        tz = std::min(tz, top_z);
        const CellPair i = __builtin_convertvector(t, CellPair);
        return i[0] + nx * i[1] + nxy * static_cast<std::int32_t>(tz);
    }
};

double dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross3(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
// Unit vector in place; a zero vector stays zero.
void unit3(double* a) {
    const double l = std::sqrt(dot3(a, a));
    if (l > 0.0)
        for (int c = 0; c < 3; ++c)
            a[c] /= l;
}

} // namespace

double rigid_shape_node_factor(std::int32_t code) {
    switch (code) {
    case 7:
    case 13:
        return 0.1;
    case 8:
        return 0.2;
    case 9:
        return 2.5;
    case 10:
        return 0.1406;
    case 11:
        return 0.8438;
    case 12:
        return 5.0625;
    default:
        return 1.0;
    }
}

std::int64_t rigid_shape_forces(std::int32_t n, const double* x, const double* m,
                                const std::int32_t* ext, const std::int32_t* type2,
                                std::int64_t shapes, const std::int32_t* idata, double* rdata,
                                double dt, float* force, std::int32_t* ptr, std::int32_t* buk) {
    // Nothing can be pushed without a frustum of some length: skip the grid too.
    bool any = false;
    for (std::int64_t k = 0; k < shapes && !any; ++k) {
        const double* w = rdata + kWords * k;
        const double a[3] = {w[3] - w[0], w[4] - w[1], w[5] - w[2]};
        any = idata[kWords * k] == kFrustum && std::sqrt(dot3(a, a)) > 0.0;
    }
    if (!any) return 0;

    // Box of the external nodes, opened by a thousandth of its largest side.
    Pair lo_xy = {1e20, 1e20}, hi_xy = {-1e20, -1e20};
    double lo_z = 1e20, hi_z = -1e20;
    std::int32_t external = 0;
    for (std::int32_t j = 0; j < n; ++j) {
        if (ext[j] != 1) continue;
        ++external;
        const double* p = x + 3 * std::int64_t{j};
        const Pair xy = load_lanes<2>(p);
        lo_xy = pair_min(lo_xy, xy), hi_xy = pair_max(hi_xy, xy);
        lo_z = std::min(lo_z, p[2]), hi_z = std::max(hi_z, p[2]);
    }
    if (external == 0) return 0;
    double lo[3] = {lo_xy[0], lo_xy[1], lo_z};
    const double hi[3] = {hi_xy[0], hi_xy[1], hi_z};
    double e[3];
    const double g = 0.001 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (int c = 0; c < 3; ++c) {
        lo[c] -= g;
        e[c] = hi[c] - lo[c] + g;
        // A lone external node (or all of them in one point) leaves no extent to divide.
        if (!(e[c] > 0.0)) e[c] = 1.0;
    }
    const double s = std::cbrt(e[0] * e[1] * e[2] / kMaxCells);
    std::int32_t nc[3];
    for (int c = 0; c < 3; ++c)
        nc[c] = static_cast<std::int32_t>(std::clamp(std::trunc(e[c] / s), 1.0, double(kMaxCells)));
    while (nc[0] * nc[1] * nc[2] > kMaxCells) {
        const std::int32_t top = std::max({nc[0], nc[1], nc[2]});
        for (int c = 0; c < 3; ++c)
            if (nc[c] == top) --nc[c];
    }

    // Compressed rows: the nodes of cell c at buk[ptr[c] .. ptr[c + 1] - 1] (0-based here),
    // each row listing its nodes from the highest index down.
    std::fill(ptr, ptr + kMaxCells + 1, 0);
    const double scale[3] = {nc[0] / e[0], nc[1] / e[1], nc[2] / e[2]};
    const Binner bin{{lo[0], lo[1]},
                     {scale[0], scale[1]},
                     {double(nc[0] - 1), double(nc[1] - 1)},
                     lo[2],
                     scale[2],
                     double(nc[2] - 1),
                     nc[0],
                     nc[0] * nc[1]};
    // The cell of every external node in node order, kept between the counting and the
    // filling pass; it only grows, so a run allocates it once.
    thread_local std::vector<std::int32_t> cells;
    if (cells.size() < static_cast<std::size_t>(external))
        cells.resize(static_cast<std::size_t>(external));
    std::int32_t* count = ptr + 1;
    std::int32_t* cell = cells.data();
    for (std::int32_t j = 0, q = 0; j < n; ++j)
        if (ext[j] == 1) ++count[cell[q++] = bin(x + 3 * std::int64_t{j})];
    // Running sum: ptr[c] becomes the start of cell c.
    std::int32_t run = 0;
    for (std::int32_t c = 0; c <= kMaxCells; ++c) {
        run += ptr[c];
        ptr[c] = run;
    }
    // Nodes taken from the last down, each at its row's next free place, so that every row
    // lists them in descending order; ptr[c] ends at the end of cell c.
    for (std::int32_t j = n - 1, q = external; j >= 0; --j)
        if (ext[j] == 1) buk[ptr[cell[--q]]++] = j;
    // ptr[c] now holds the end of cell c, which is the start of cell c + 1: shift up by one.
    for (std::int32_t c = kMaxCells; c > 0; --c)
        ptr[c] = ptr[c - 1];
    ptr[0] = 0;

    const double inv_dt2 = 1.0 / (dt * dt);
    std::int64_t pushed = 0;
    for (std::int64_t k = 0; k < shapes; ++k) {
        if (idata[kWords * k] != kFrustum) continue;
        double* w = rdata + kWords * k;
        const double* p1 = w;
        const double* p2 = w + 3;
        const double r1 = w[6], r2 = w[7];
        double a[3] = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
        const double L = std::sqrt(dot3(a, a));
        if (!(L > 0.0)) continue;
        for (double& c : a)
            c /= L;
        // The body's reference point: its centroid, where the rigid-body update takes the moment.
        const double kc = w[8];
        const double S[3] = {p1[0] + kc * (p2[0] - p1[0]), p1[1] + kc * (p2[1] - p1[1]),
                             p1[2] + kc * (p2[2] - p1[2])};
        std::int32_t c0[3], c1[3];
        for (int c = 0; c < 3; ++c) {
            const double bmin = std::min(p1[c] - r1, p2[c] - r2),
                         bmax = std::max(p1[c] + r1, p2[c] + r2);
            const double f0 = std::trunc((bmin - lo[c]) * scale[c]);
            const double f1 = std::trunc((bmax - lo[c]) * scale[c]);
            c0[c] = static_cast<std::int32_t>(std::clamp(f0, 0.0, double(nc[c])));
            c1[c] = static_cast<std::int32_t>(std::clamp(f1, -1.0, double(nc[c] - 1)));
        }
        double fsum[3] = {}, msum[3] = {};
        for (std::int32_t iz = c0[2]; iz <= c1[2]; ++iz)
            for (std::int32_t iy = c0[1]; iy <= c1[1]; ++iy)
                for (std::int32_t ix = c0[0]; ix <= c1[0]; ++ix) {
                    const std::int32_t cc = ix + nc[0] * (iy + nc[1] * iz);
                    for (std::int32_t q = ptr[cc]; q < ptr[cc + 1]; ++q) {
                        const std::int64_t j = buk[q];
                        const double* xn = x + 3 * j;
                        const double r[3] = {xn[0] - p1[0], xn[1] - p1[1], xn[2] - p1[2]};
                        const double d = dot3(r, a);
                        const double lambda = d / L;
                        if (lambda < 0.0 || lambda > 1.0) continue;
                        const double R = r1 + lambda * (r2 - r1);
                        const double mr = std::sqrt(std::max(dot3(r, r) - d * d, 0.0));
                        if (!(R > mr)) continue;
                        double rho[3] = {r[0] - d * a[0], r[1] - d * a[1], r[2] - d * a[2]};
                        unit3(rho);
                        double nn[3] = {rho[0], rho[1], rho[2]};
                        if (r1 != r2) {
                            const double G[3] = {rho[0] * (r2 - r1) + a[0] * L,
                                                 rho[1] * (r2 - r1) + a[1] * L,
                                                 rho[2] * (r2 - r1) + a[2] * L};
                            double t[3];
                            cross3(G, rho, t);
                            cross3(t, G, nn);
                            unit3(nn);
                        }
                        const double fac =
                            type2 != nullptr ? rigid_shape_node_factor(type2[j]) : 1.0;
                        const double F = (R - mr) * 0.2 * fac * m[j] * inv_dt2;
                        const double fv[3] = {F * nn[0], F * nn[1], F * nn[2]};
                        for (int c = 0; c < 3; ++c)
                            force[3 * j + c] += static_cast<float>(fv[c]);
                        const double arm[3] = {xn[0] - S[0], xn[1] - S[1], xn[2] - S[2]};
                        double mo[3];
                        cross3(nn, arm, mo);
                        for (int c = 0; c < 3; ++c) {
                            fsum[c] -= fv[c];
                            msum[c] += F * mo[c];
                        }
                        ++pushed;
                    }
                }
        for (int c = 0; c < 3; ++c) {
            w[50 + c] += fsum[c];
            w[53 + c] += msum[c];
        }
    }
    return pushed;
}

void rigid_shape_contact() {
    if (contact_count == 0 || node_total <= 0) return;
    const std::int64_t shapes = std::min(room(ip_efc_idata), room(ip_efc_rdata)) / kWords;
    if (shapes == 0) return;
    if (time_data[kCurrentTime] == time_start) return;
    const std::int64_t n = node_total;
    if (room(ip_efc_ptr) < kMaxCells + 1 || room(ip_efc_buk) < n || room(ip_csup_force) < 3 * n)
        return;
    const std::int32_t* type2 = room(ip_node_type2) >= n ? ptr(ip_node_type2) : nullptr;
    rigid_shape_forces(node_total, ptr(ip_node_coord), ptr(ip_node_mass), ptr(ip_node_ext), type2,
                       shapes, ptr(ip_efc_idata), ptr(ip_efc_rdata), time_data[kTimeStep],
                       ptr(ip_csup_force), ptr(ip_efc_ptr), ptr(ip_efc_buk));
}

} // namespace tervane
