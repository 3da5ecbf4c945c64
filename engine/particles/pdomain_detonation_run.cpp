// Run-time lighting of a detonation group whose trigger function has turned positive: the
// front runs from the ignition particle to every group particle within reach, one layer of
// particles per sweep.
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/curves.hpp"
#include "particles/pdomain_start.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

// Detonation velocity of a particle after the front has travelled path: the stored value, or
// its curve (stored as minus the curve index) at that distance, never below 1e-6 so that the
// time stays finite and positive.
double front_speed(float stored, double path) {
    double v = stored;
    // A stored -3 selects curve 3, read at the path travelled so far; lround turns the float back
    // into a whole index.
    if (stored < 0.0f) v = curve_value(static_cast<std::int32_t>(std::lround(-stored)), path);
    return std::max(v, 1e-6);
}

} // namespace

// Times group k among particles first to last (1-based, both included). It bins the particles into
// a grid, picks a source, lights everything within reach of it and then sweeps outward. Once an
// ignition has been handled the group marks in fdet are cleared, so a second call for the same k
// finds no particle to light.
void pdomain_detonation_times(std::int32_t k, std::int32_t first, std::int32_t last,
                              const double* point) {
    // An empty range has to leave here, because the first particle's radius is read below and the
    // count sizes the vectors.
    if (last < first) return;
    const float* coord = ptr(ip_pdomain_coord);
    float* tdet = ptr(ip_pdomain_tdet);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    std::int32_t* fdet = ptr(ip_pdomain_fdet);
    const float* vdet = ptr(ip_pdomain_vdet);
    const double t = time_data[kCurrentTime];
    const std::int32_t count = last - first + 1;
    // One reach serves the whole range: seven times the radius of its first particle, so a radius
    // of 0.002 gives 0.014.
    const double reach = double(7.0f * ptr(ip_pdomain_rad)[first - 1]);
    // Each particle has eight floats in coord, so particle 3 starts at offset 16; the 64-bit
    // product keeps large particle numbers from overflowing.
    const auto X = [coord](std::int32_t a) { return coord + 8 * (std::int64_t{a} - 1); };
    const auto in_group = [&](std::int32_t a) { return fdet[a - 1] == k && leak[a - 1] != 1; };
    const auto distance = [](const float* x, const double* y) {
        const double d[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
        return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    };

    // Grid over every particle of the range still in the model, whatever its group.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    bool any = false;
    for (std::int32_t a = first; a <= last; ++a) {
        if (leak[a - 1] == 1) continue;
        any = true;
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], double(X(a)[d]));
            hi[d] = std::max(hi[d], double(X(a)[d]));
        }
    }
    // flag is 0 for a particle not reached, -1 for one reached in the current sweep and 1 for one
    // whose time others may build on; path is the distance the front travelled to get there.
    std::vector<std::int8_t> flag(static_cast<std::size_t>(count), 0);
    std::vector<double> path(static_cast<std::size_t>(count), 0.0);
    // The exits below go through here. Marks are cleared on removed particles too, but only those
    // still in the model and never reached are given the time 1e20.
    const auto end = [&] {
        for (std::int32_t a = first; a <= last; ++a) {
            if (fdet[a - 1] != k) continue;
            fdet[a - 1] = 0;
            if (leak[a - 1] != 1 && flag[static_cast<std::size_t>(a - first)] == 0)
                tdet[a - 1] = 1e20f;
        }
    };
    if (!any) return end();
    double E[3];
    // The margin is a thousandth of the largest extent on both sides, which keeps a flat cloud
    // from having a zero-width axis: extents 10, 4 and 0 become 10.02, 4.02 and 0.02.
    const double grow = 0.001 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (int d = 0; d < 3; ++d) {
        lo[d] -= grow;
        E[d] = hi[d] - lo[d] + grow;
    }
    // With this edge an axis either has one cell or cells at least half an edge wide. The search
    // one cell to either side therefore finds every particle closer than half the reach, the
    // distance that decides joining.
    const double edge = std::max(std::cbrt(E[0] * E[1] * E[2] / count), reach);
    std::int32_t n[3] = {1, 1, 1};
    if (edge > 0.0)
        for (int d = 0; d < 3; ++d)
            n[d] = static_cast<std::int32_t>(std::min(E[d] / edge, 1e6)) + 1;
    // No more cells than particles are kept. All axes tied for the largest count lose one
    // together: for 10 particles, 3 x 3 x 2 = 18 becomes 2 x 2 x 2 = 8. One cell always satisfies
    // the test, so the loop ends.
    while (std::int64_t{n[0]} * n[1] * n[2] > count) {
        const std::int32_t big = std::max({n[0], n[1], n[2]});
        for (auto& c : n)
            if (c == big) --c;
    }
    // The index is clamped to the grid, and an axis without extent, or a coordinate that is not a
    // number, falls into cell 0.
    const auto axis = [&](std::int32_t a, int d) {
        if (!(E[d] > 0.0)) return 0;
        const double q = (double(X(a)[d]) - lo[d]) * n[d] / E[d];
        return q >= 0.0 ? std::min(static_cast<std::int32_t>(std::min(q, 1e9)), n[d] - 1) : 0;
    };
    const std::int64_t cells = std::int64_t{n[0]} * n[1] * n[2];
    // Counting sort: counts are summed into cell ends, and filling backwards turns those into cell
    // starts. Cell counts 2, 0, 1 become 2, 2, 3, 3 and finally 0, 2, 2, 3, so cell c owns
    // list[start[c]] up to start[c + 1].
    std::vector<std::int32_t> start(static_cast<std::size_t>(cells) + 1, 0), list;
    const auto cell_of = [&](std::int32_t a) {
        return axis(a, 0) + std::int64_t{n[0]} * (axis(a, 1) + std::int64_t{n[1]} * axis(a, 2));
    };
    for (std::int32_t a = first; a <= last; ++a)
        if (leak[a - 1] != 1) ++start[static_cast<std::size_t>(cell_of(a))];
    for (std::int64_t c = 1; c <= cells; ++c)
        start[static_cast<std::size_t>(c)] += start[static_cast<std::size_t>(c - 1)];
    list.resize(static_cast<std::size_t>(start[static_cast<std::size_t>(cells)]));
    for (std::int32_t a = first; a <= last; ++a)
        if (leak[a - 1] != 1)
            list[static_cast<std::size_t>(--start[static_cast<std::size_t>(cell_of(a))])] = a;

    // Source: the marked particle (smallest time, the first of equals); else the group particle
    // nearest the command's point.
    std::int32_t source = 0;
    for (std::int32_t a = first; a <= last; ++a)
        if (in_group(a) && tdet[a - 1] < 1e20f && (source == 0 || tdet[a - 1] < tdet[source - 1]))
            source = a;
    if (source == 0) {
        const double origin[3] = {0.0, 0.0, 0.0};
        const double* target = point != nullptr ? point : origin;
        double nearest = 1e300;
        for (std::int32_t a = first; a <= last; ++a)
            if (in_group(a) && distance(X(a), target) < nearest) {
                nearest = distance(X(a), target);
                source = a;
            }
    }
    if (source == 0) return end();
    const double S[3] = {X(source)[0], X(source)[1], X(source)[2]};
    // Old times are wiped only after the source has been chosen, since that choice reads them.
    for (std::int32_t a = first; a <= last; ++a)
        if (in_group(a)) tdet[a - 1] = 1e20f;

    // First lighting around the source, widened to the nearest particle when none is in reach.
    double rho = reach;
    for (int pass = 0; pass < 2; ++pass) {
        bool lit = false;
        double nearest = 1e300;
        for (std::int32_t a = first; a <= last; ++a) {
            if (!in_group(a)) continue;
            const double d = distance(X(a), S);
            nearest = std::min(nearest, d);
            if (!(d <= rho)) continue;
            const auto q = static_cast<std::size_t>(a - first);
            flag[q] = 1;
            path[q] = d;
            // The first lighting assumes a straight run from the source: 0.02 at speed 8000 adds
            // 2.5e-6 to t, and the source itself, at distance 0, gets t.
            tdet[a - 1] = static_cast<float>(t + d / front_speed(vdet[a - 1], d));
            lit = true;
        }
        if (lit) break;
        rho = 1.00001 * nearest;
    }

    // Sweeps: a particle joins from the reached particles around it; each sweep adds a layer.
    const double reach2 = reach * reach;
    std::int64_t m_prev = 0;
    for (;;) {
        for (std::int32_t i = first; i <= last; ++i) {
            const auto qi = static_cast<std::size_t>(i - first);
            if (!in_group(i) || flag[qi] == 1) continue;
            std::int32_t b[3], e[3];
            for (int d = 0; d < 3; ++d) {
                const std::int32_t c = axis(i, d);
                b[d] = std::max(0, c - 1);
                e[d] = std::min(n[d] - 1, c + 1);
            }
            // T and L may come from different neighbours: T is the earliest arrival, L the
            // distance to the closest reached particle.
            double T = 1e20, L = 1e20, T_path = 0.0;
            for (std::int32_t iz = b[2]; iz <= e[2]; ++iz)
                for (std::int32_t iy = b[1]; iy <= e[1]; ++iy)
                    for (std::int32_t ix = b[0]; ix <= e[0]; ++ix) {
                        const std::int64_t c =
                            ix + std::int64_t{n[0]} * (iy + std::int64_t{n[1]} * iz);
                        for (std::int32_t h = start[static_cast<std::size_t>(c)];
                             h < start[static_cast<std::size_t>(c + 1)]; ++h) {
                            const std::int32_t j = list[static_cast<std::size_t>(h)];
                            const auto qj = static_cast<std::size_t>(j - first);
                            // Particles marked -1 in this sweep are passed over, so the result of
                            // a sweep does not depend on particle numbering.
                            if (flag[qj] != 1) continue;
                            const double w[3] = {double(X(i)[0]) - X(j)[0],
                                                 double(X(i)[1]) - X(j)[1],
                                                 double(X(i)[2]) - X(j)[2]};
                            const double d2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
                            if (!(d2 < reach2)) continue;
                            const double delta = std::sqrt(d2);
                            const double travelled = path[qj] + delta;
                            // The last leg runs at the velocity of the particle being reached,
                            // taken at the whole path up to it, not at the neighbour's velocity.
                            const double candidate =
                                double(tdet[j - 1]) + delta / front_speed(vdet[i - 1], travelled);
                            if (candidate < T) {
                                T = candidate;
                                T_path = travelled;
                            }
                            L = std::min(L, delta);
                        }
                    }
            // Joining needs a reached particle within half the reach, though the time may come
            // from one farther off. With reach 0.014, a neighbour at 0.006 admits the particle,
            // while one at 0.008 alone leaves it for a later sweep.
            if (L < 0.5 * reach) {
                flag[qi] = -1;
                tdet[i - 1] = static_cast<float>(T);
                path[qi] = T_path;
            }
        }
        std::int64_t m = 0;
        for (auto& f : flag) {
            if (f == -1) f = 1;
            if (f == 1) ++m;
        }
        // Flags never go back to 0, so the count can only grow up to the range size; a sweep that
        // adds nothing ends the loop.
        if (m == m_prev) break;
        m_prev = m;
    }
    end();
}

} // namespace tervane
