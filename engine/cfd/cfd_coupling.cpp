#include "cfd/cfd_coupling.hpp"

#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_domain_internal.hpp"
#include "cfd/cfd_standins.hpp"
#include "cfd/powder_burn.hpp"

#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "model/bucket_grids.hpp"
#include "model/command_counts.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tervane {

namespace {

std::int32_t& iw(std::int32_t w) {
    return at(ip_cfd_idata, w);
}
float& rw(std::int32_t w) {
    return at(ip_cfd_rdata, w);
}

struct Grid {
    std::int32_t n[3] = {1, 1, 1};
    double lo[3] = {0, 0, 0}, d[3] = {1, 1, 1}, hmin = 1;
    std::int64_t cells = 0;
};

Grid grid_now() {
    const CfdGrid c = cfd_grid();
    Grid g;
    for (int a = 0; a < 3; ++a) {
        g.n[a] = c.n[a];
        g.lo[a] = c.lower[a];
        g.d[a] = c.d[a];
    }
    g.hmin = std::min({g.d[0], g.d[1], g.d[2]});
    g.cells = c.cells();
    return g;
}

// 0-based cell indices of a point; a point below the lower corner is outside too (a plain
// truncation would fold the layer just below it into the first cells). For 0 <= r < n the
// conversion truncates as trunc would.
[[gnu::always_inline]] inline bool cell_of(const Grid& g, const double* x, std::int32_t* ix,
                                           double* scaled = nullptr) {
    for (int a = 0; a < 3; ++a) {
        const double r = (x[a] - g.lo[a]) / g.d[a];
        if (!(r >= 0.0) || r >= g.n[a]) return false;
        ix[a] = static_cast<std::int32_t>(r);
        if (scaled) scaled[a] = r;
    }
    return true;
}

// The corner weights of the linear hexahedron at natural point p, formed as element_point_coord
// forms them. Corners (-,-,-), (+,-,-), (+,+,-), (-,+,-), then the same at zeta = +1.
inline void hex8_weights(const double* p, double* w) {
    const double a0 = 1.0 - p[0], a1 = 1.0 + p[0], b0 = 1.0 - p[1], b1 = 1.0 + p[1];
    const double c0 = 1.0 - p[2], c1 = 1.0 + p[2];
    w[0] = a0 * b0 * c0 / 8.0;
    w[1] = a1 * b0 * c0 / 8.0;
    w[2] = a1 * b1 * c0 / 8.0;
    w[3] = a0 * b1 * c0 / 8.0;
    w[4] = a0 * b0 * c1 / 8.0;
    w[5] = a1 * b0 * c1 / 8.0;
    w[6] = a1 * b1 * c1 / 8.0;
    w[7] = a0 * b1 * c1 / 8.0;
}

// The most samples of a linear hexahedron whose weights are kept in a table: 4 x 4 x 4 covers
// elements up to about two cells long; larger ones form their weights per sample.
constexpr std::int32_t kSampleTable = 64;

// What a sample's claim needs of its cell, worked out for a lane group of samples at once (the
// divisions and roots of one then overlap those of the others): the position in cell sizes,
// the 0-based cell indices and the distance from the cell centre in cell sizes. The same
// formulas as one sample at a time.
struct SampleCell {
    double r[3];
    std::int32_t ix[3];
    double dist;
};

// An element's nodes and positions, fetched once for all its samples. Points come out with the
// arithmetic of element_point_coord (the linear hexahedron's shape values written out as
// there), bit for bit.
struct ElementPoints {
    std::int32_t t = 0, count = 0;
    std::int32_t part = -1; // the part of the last element, and its offset
    double offset = 0.0;
    std::int32_t nodes[kMaxElementNodes];
    double c[3 * kMaxElementNodes];
    // The linear hexahedron's samples for the counts per direction `tn`: natural points and
    // corner weights, in sample order; reused while the next element has the same counts.
    std::int32_t tn[3] = {0, 0, 0};
    double tp[kSampleTable][3];
    double tw[8][kSampleTable]; // corner-major, so that samples' weights lie side by side

    void load(std::int32_t e, std::int32_t type) {
        t = type;
        const std::int32_t n = t == 100 ? 4 : element_node_count(t);
        if (t == 2 && n == 8) {
            // The linear hexahedron's nodes stand in its family's table, 8 per element.
            const std::int32_t* from = ptr(solid_family(t).node) + std::int64_t{e - 1} * 8;
            for (int k = 0; k < 8; ++k)
                nodes[k] = from[k];
        } else {
            std::fill_n(nodes, n, 0);
            element_nodes_(e, t, nodes);
        }
        const double* xyz = ptr(ip_node_coord);
        count = 0;
        if (n == 8 && std::all_of(nodes, nodes + 8, [](std::int32_t j) { return j != 0; })) {
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                for (int a = 0; a < 3; ++a)
                    c[3 * k + a] = xyz[3 * std::int64_t{nodes[k] - 1} + a];
            count = 8;
            return;
        }
        for (; count < n && nodes[count] != 0; ++count)
            for (int a = 0; a < 3; ++a)
                c[3 * count + a] = xyz[3 * std::int64_t{nodes[count] - 1} + a];
    }

    bool hex8() const { return t == 2 && count == 8; }

    void bbox(double* box) const {
        // Kept in registers, not in box, while the nodes are scanned.
        double lo0 = 1.0e20, lo1 = 1.0e20, lo2 = 1.0e20, hi0 = -1.0e20, hi1 = -1.0e20,
               hi2 = -1.0e20;
        for (int k = 0; k < count; ++k) {
            lo0 = std::min(lo0, c[3 * k]);
            lo1 = std::min(lo1, c[3 * k + 1]);
            lo2 = std::min(lo2, c[3 * k + 2]);
            hi0 = std::max(hi0, c[3 * k]);
            hi1 = std::max(hi1, c[3 * k + 1]);
            hi2 = std::max(hi2, c[3 * k + 2]);
        }
        box[0] = lo0;
        box[1] = lo1;
        box[2] = lo2;
        box[3] = hi0;
        box[4] = hi1;
        box[5] = hi2;
    }

    // The positions of table points m .. m + N - 1, each lane summing its corners in order as
    // hex8_at does.
    template <int N>
    [[gnu::always_inline]] void hex8_table_lanes(std::int32_t m, Lanes<N>* y) const {
        y[0] = y[1] = y[2] = Lanes<N>{};
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const Lanes<N> w = load_lanes<N>(&tw[k][m]);
            y[0] += w * c[3 * k];
            y[1] += w * c[3 * k + 1];
            y[2] += w * c[3 * k + 2];
        }
    }

    // The point of the linear hexahedron with corner weights w, summed in corner order.
    void hex8_at(const double* w, double* x) const {
        double y0 = 0.0, y1 = 0.0, y2 = 0.0;
        for (int k = 0; k < 8; ++k) {
            y0 += w[k] * c[3 * k];
            y1 += w[k] * c[3 * k + 1];
            y2 += w[k] * c[3 * k + 2];
        }
        x[0] = y0;
        x[1] = y1;
        x[2] = y2;
    }

    // The centre of face side `side` (0 at natural coordinate -1, 1 at +1) across direction d:
    // the point hex8_at gives there, where four corners weigh 1/4 and the others 0. Only the
    // four are summed, in corner order; a sum that starts at +0 is unchanged by a zero term, so
    // the bits are the same for finite positions.
    [[gnu::always_inline]] void hex8_face_centre(int d, int side, double* x) const {
        static constexpr std::int8_t corners[3][2][4] = {{{0, 3, 4, 7}, {1, 2, 5, 6}},
                                                         {{0, 1, 4, 5}, {2, 3, 6, 7}},
                                                         {{0, 1, 2, 3}, {4, 5, 6, 7}}};
        double y0 = 0.0, y1 = 0.0, y2 = 0.0;
#pragma GCC unroll 4
        for (int j = 0; j < 4; ++j) {
            const int k = corners[d][side][j];
            y0 += 0.25 * c[3 * k];
            y1 += 0.25 * c[3 * k + 1];
            y2 += 0.25 * c[3 * k + 2];
        }
        x[0] = y0;
        x[1] = y1;
        x[2] = y2;
    }

    void at(const double* p, double* x) const {
        if (hex8()) {
            double w[8];
            hex8_weights(p, w);
            hex8_at(w, x);
            return;
        }
        double n[kMaxElementNodes];
        shape_values(p, t, n);
        double x0 = 0.0, x1 = 0.0, x2 = 0.0;
        for (int k = 0; k < count; ++k) {
            x0 += n[k] * c[3 * k];
            x1 += n[k] * c[3 * k + 1];
            x2 += n[k] * c[3 * k + 2];
        }
        x[0] = x0;
        x[1] = x1;
        x[2] = x2;
    }
};

std::int64_t cell_number(const Grid& g, const std::int32_t* ix) {
    return ix[0] + std::int64_t{g.n[0]} * (ix[1] + std::int64_t{g.n[1]} * ix[2]) + 1;
}

std::int32_t interaction_record(std::int32_t part) {
    if (part < 1 || room(ip_cfd_sint_pdata) < part) return 0;
    return at(ip_cfd_sint_pdata, part);
}

std::int32_t interaction_type(std::int32_t part) {
    const std::int32_t l = interaction_record(part);
    return l >= 1 ? at(ip_cfd_sint_idata, std::int64_t{kRecordWords} * (l - 1) + 2) : 1;
}

double interaction_offset(std::int32_t part) {
    const std::int32_t l = interaction_record(part);
    return l >= 1 ? at(ip_cfd_sint_rdata, std::int64_t{kRecordWords} * (l - 1) + 6) : 0.0;
}

// The nearest integer, halves away from zero (lround, without its call: x - trunc(x) is exact).
long nearest(float x) {
    if (!(std::fabs(x) < 1.0e9f)) return std::lround(x);
    const long i = static_cast<long>(x);
    const float rest = x - static_cast<float>(i);
    return rest >= 0.5f ? i + 1 : rest <= -0.5f ? i - 1 : i;
}

double distance(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Evenly spread coordinates over a natural interval (the table of each family).
double spread(std::int32_t m, std::int32_t n, double edge) {
    if (n <= 1) return 0.0;
    return -edge + (m - 1) * 2.0 * edge / (n - 1);
}

// Calls visit(p, x, q) for each sample point of the element: natural point p, position x, and
// its cell q when the lanes worked it out (then the point lies in the grid; else nullptr).
// Hexahedron table samples go N at a time (at least 2).
template <int N, class Visit>
void element_samples(ElementPoints& ep, const double* box, const Grid& g, std::int32_t mode,
                     const Visit& visit) {
    const std::int32_t t = ep.t;
    // The box diagonal in cell sizes (tetrahedra and pentahedra).
    const auto size = [&] {
        const double diag = std::sqrt((box[3] - box[0]) * (box[3] - box[0]) +
                                      (box[4] - box[1]) * (box[4] - box[1]) +
                                      (box[5] - box[2]) * (box[5] - box[2]));
        return static_cast<float>(diag / g.hmin);
    };
    const std::int32_t twice = mode == 2 ? 2 : 1;
    double p[4] = {0, 0, 0, 0}, x[3];
    const auto at = [&] {
        ep.at(p, x);
        visit(p, x, nullptr);
    };
    if (t == 1 || t == 3 || t == 5) {
        const float s = size();
        const std::int32_t b = static_cast<std::int32_t>(nearest(1.5f * s + 1.5f));
        for (std::int32_t i = 1; i <= b; ++i)
            for (std::int32_t j = 1; j <= b + 1 - i; ++j)
                for (std::int32_t k = 1; k <= b + 2 - i - j; ++k) {
                    p[0] = (i - 2.0 / 3.0) / b;
                    p[1] = (j - 2.0 / 3.0) / b;
                    p[2] = (k - 2.0 / 3.0) / b;
                    p[3] = 1.0 - p[0] - p[1] - p[2];
                    at();
                }
    } else if (t == 2 || t == 4 || t == 6) {
        std::int32_t n[3];
        for (int d = 0; d < 3; ++d) {
            double a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0}, xa[3], xb[3];
            a[d] = -1.0;
            b[d] = 1.0;
            if (ep.hex8()) {
                ep.hex8_face_centre(d, 0, xa);
                ep.hex8_face_centre(d, 1, xb);
            } else {
                ep.at(a, xa);
                ep.at(b, xb);
            }
            n[d] = twice * static_cast<std::int32_t>(
                               nearest(static_cast<float>(1.5 * distance(xa, xb) / g.hmin)) + 1);
        }
        // (Counts below 1 come only from lengths beyond the integer range; they sample nothing.)
        if (ep.hex8() && n[0] >= 1 && n[1] >= 1 && n[2] >= 1 &&
            std::int64_t{n[0]} * n[1] * n[2] < kSampleTable) {
            const std::int32_t samples = n[0] * n[1] * n[2];
            if (n[0] != ep.tn[0] || n[1] != ep.tn[1] || n[2] != ep.tn[2]) {
                std::int32_t m = 0;
                for (std::int32_t i = 1; i <= n[0]; ++i)
                    for (std::int32_t j = 1; j <= n[1]; ++j)
                        for (std::int32_t k = 1; k <= n[2]; ++k, ++m) {
                            ep.tp[m][0] = spread(i, n[0], 0.99);
                            ep.tp[m][1] = spread(j, n[1], 0.99);
                            ep.tp[m][2] = spread(k, n[2], 0.99);
                            double w[8];
                            hex8_weights(ep.tp[m], w);
                            for (int q = 0; q < 8; ++q)
                                ep.tw[q][m] = w[q];
                        }
                // The lanes beyond the last sample: computed, never visited.
                for (; m < kSampleTable; ++m)
                    for (int q = 0; q < 8; ++q)
                        ep.tw[q][m] = 0.0;
                for (int d = 0; d < 3; ++d)
                    ep.tn[d] = n[d];
            }
            constexpr int W = N < 2 ? 2 : N;
            static_assert(kSampleTable % W == 0);
            const double n0 = g.n[0], n1 = g.n[1], n2 = g.n[2];
            for (std::int32_t m = 0; m < samples; m += W) {
                Lanes<W> y[3], r[3];
                ep.hex8_table_lanes<W>(m, y);
                for (int a = 0; a < 3; ++a)
                    r[a] = (y[a] - g.lo[a]) / g.d[a];
                const auto in = (r[0] >= 0.0) & (r[0] < n0) & (r[1] >= 0.0) & (r[1] < n1) &
                                (r[2] >= 0.0) & (r[2] < n2);
                if (!lanes_any<W>(in)) continue;
                // Outside lanes convert 0 instead of a position that may not fit the integer.
                SampleCell q[W];
                Lanes<W> u[3];
                for (int a = 0; a < 3; ++a) {
                    const Lanes<W> safe = in ? r[a] : Lanes<W>{};
                    for (int l = 0; l < W; ++l) {
                        q[l].r[a] = r[a][l];
                        q[l].ix[a] = static_cast<std::int32_t>(safe[l]);
                    }
                    u[a] = (r[a] + 0.5) -
                           lanes_from<W>([&](int l) { return static_cast<double>(q[l].ix[a] + 1); });
                }
                // Summed from +0 as one sample at a time: +0 + u0^2 is u0^2.
                const Lanes<W> d = lanes_sqrt<W>((u[0] * u[0] + u[1] * u[1]) + u[2] * u[2]);
                for (int l = 0; l < W && m + l < samples; ++l) {
                    if (in[l] == 0) continue;
                    q[l].dist = d[l];
                    const double xl[3] = {y[0][l], y[1][l], y[2][l]};
                    visit(ep.tp[m + l], xl, &q[l]);
                }
            }
            return;
        }
        for (std::int32_t i = 1; i <= n[0]; ++i)
            for (std::int32_t j = 1; j <= n[1]; ++j)
                for (std::int32_t k = 1; k <= n[2]; ++k) {
                    p[0] = spread(i, n[0], 0.99);
                    p[1] = spread(j, n[1], 0.99);
                    p[2] = spread(k, n[2], 0.99);
                    at();
                }
    } else if (t >= 7 && t <= 9) {
        const std::int32_t c = twice * static_cast<std::int32_t>(nearest(size() + 1.5f));
        for (std::int32_t i = 1; i <= c; ++i)
            for (std::int32_t j = 1; j <= c + 1 - i; ++j)
                for (std::int32_t m = 1; m <= c; ++m) {
                    p[0] = (i - 2.0 / 3.0) / c;
                    p[1] = (j - 2.0 / 3.0) / c;
                    p[2] = 1.0 - p[0] - p[1];
                    p[3] = spread(m, c, 1.0 - 1.0 / c);
                    at();
                }
    } else if (t == 100) {
        double xc[4][3];
        const double corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int q = 0; q < 4; ++q) {
            const double c4[4] = {corner[q][0], corner[q][1], 0, 0};
            ep.at(c4, xc[q]);
        }
        const bool triangle = distance(xc[2], xc[3]) == 0.0;
        double la = 0, lb = 0;
        for (int a = 0; a < 3; ++a) {
            const double da = triangle ? xc[1][a] - xc[0][a]
                                       : ((xc[1][a] + xc[2][a]) - (xc[3][a] + xc[0][a])) / 2.0;
            const double db = triangle ? xc[2][a] - xc[1][a]
                                       : ((xc[2][a] + xc[3][a]) - (xc[1][a] + xc[0][a])) / 2.0;
            la += da * da;
            lb += db * db;
        }
        const std::int32_t na =
            twice * static_cast<std::int32_t>(
                        nearest(static_cast<float>(1.5 * std::sqrt(la) / g.hmin)) + 1);
        const std::int32_t nb =
            twice * static_cast<std::int32_t>(
                        nearest(static_cast<float>(1.5 * std::sqrt(lb) / g.hmin)) + 1);
        const auto coord = [](std::int32_t m, std::int32_t n) {
            return n >= 6 ? spread(m, n, 1.0) : spread(m, n, 0.99);
        };
        for (std::int32_t i = 1; i <= na; ++i)
            for (std::int32_t j = 1; j <= nb; ++j) {
                p[0] = coord(i, na);
                p[1] = coord(j, nb);
                at();
            }
    }
}

// Free cells next to a fully blocked one along an axis become partial. Only cells that samples
// touched can be fully blocked, and a cell marked here is partial, so it marks no further.
void face_neighbours_mark(const Grid& g, std::int32_t* block,
                          const std::vector<std::int64_t>& touched) {
    const std::int64_t stride[3] = {1, g.n[0], std::int64_t{g.n[0]} * g.n[1]};
    for (const std::int64_t c : touched) {
        if (block[c] != 2) continue;
        const std::int64_t a[3] = {c % g.n[0], (c / g.n[0]) % g.n[1], c / stride[2]};
        for (int d = 0; d < 3; ++d) {
            if (a[d] > 0 && block[c - stride[d]] == 0) block[c - stride[d]] = 1;
            if (a[d] + 1 < g.n[d] && block[c + stride[d]] == 0) block[c + stride[d]] = 1;
        }
    }
}

// Sets n 4-byte words to zero, writing only the 64-byte pieces that are not zero already: the
// grid is mostly open, and a line only read leaves the caches without being written back.
template <class T> void cells_clear(T* a, std::int64_t n) {
    static_assert(sizeof(T) == 4);
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::uint32_t w[16];
        std::memcpy(w, a + i, sizeof w);
        std::uint32_t any = 0;
        for (int j = 0; j < 16; ++j)
            any |= w[j];
        if (any != 0) std::fill(a + i, a + i + 16, T(0));
    }
    std::fill(a + i, a + n, T(0));
}

// The cells the samples of the last blocking touched, in the order first touched; kept so that
// the passes after the sampling visit those cells only. Its room stays from call to call.
std::vector<std::int64_t> touched_cells;
// The grid size for which the owner table was last cleared whole; -1 before the first call.
std::int64_t eid_cleared_cells = -1;

std::int32_t bits_set(std::int32_t m) {
    std::int32_t n = 0;
    for (int b = 0; b < 8; ++b)
        n += (m >> b) & 1;
    return n;
}

// A sample's claim on its cell: the octant it lies in (for the thick mode 2), its natural point
// and, for hexahedra, its distance from the cell centre in cell sizes.
struct Claim {
    std::int64_t cell = 0;
    double dist = 0.0;
    float p[3] = {0, 0, 0};
    std::int32_t octant = 0;
};

// Per range of the element loop, its claims in element and sample order; per element its range
// and one past its last claim there. The room stays from call to call.
std::vector<Claim> claims[kSmpMaxRanges];
std::vector<std::int32_t> claim_range;
std::vector<std::size_t> claim_end;

// The claims of solid-list entry k (from 1), in sample order; reads the model only.
template <int N>
void element_claims(std::int32_t k, const Grid& g, std::int32_t mode, const double* fc,
                    const double* fn, ElementPoints& ep, std::vector<Claim>& out) {
    const std::int32_t e = at(ip_cfd_solid, 2 * std::int64_t{k} - 1);
    const std::int32_t t = at(ip_cfd_solid, 2 * std::int64_t{k});
    if (!((t >= 1 && t <= 9) || t == 100)) return;
    if (element_fail(e, t) != 0) return;
    ep.load(e, t);
    double box[6];
    // The solids' box from the nodes just fetched: the same minima and maxima.
    if (t <= 9 && ep.count == element_node_count(t))
        ep.bbox(box);
    else
        element_bbox(e, t, box);
    bool misses = false;
    for (int a = 0; a < 3; ++a) {
        const double lo = g.lo[a], hi = g.lo[a] + g.n[a] * g.d[a];
        misses = misses || box[a] > hi || lo > box[3 + a];
    }
    if (misses) return;
    // Elements of one part come in runs: its offset is looked up once per run.
    const std::int32_t part = element_part(e, t);
    if (part != ep.part) {
        ep.part = part;
        ep.offset = interaction_offset(part);
    }
    const double offset = ep.offset;
    std::int32_t faces[6] = {0, 0, 0, 0, 0, 0}, nf = 0;
    if (offset > 0.0 && t <= 9 && fc && fn) {
        std::int32_t all[6] = {0, 0, 0, 0, 0, 0}, count = 0;
        element_faces(e, t, all, count);
        for (std::int32_t j = 0; j < count; ++j)
            if (all[j] >= 1 && at(ip_face_ext, all[j]) == 1) faces[nf++] = all[j];
    }
    const bool hexahedron = t == 2 || t == 4 || t == 6;
    element_samples<N>(
        ep, box, g, mode,
        [&](const double* p, const double* x, const SampleCell* q) __attribute__((always_inline)) {
            std::int32_t ix[3];
            double r[3]; // the position in cell sizes, for the octant and the distance
            if (q) {
                for (int a = 0; a < 3; ++a) {
                    ix[a] = q->ix[a];
                    r[a] = q->r[a];
                }
            } else if (!cell_of(g, x, ix, r)) {
                return;
            }
            for (std::int32_t j = 0; j < nf; ++j) {
                const double* c = fc + 3 * std::int64_t{faces[j] - 1};
                const double* n = fn + 3 * std::int64_t{faces[j] - 1};
                const double d = (c[0] - x[0]) * n[0] + (c[1] - x[1]) * n[1] + (c[2] - x[2]) * n[2];
                if (offset > d) return;
            }
            // Written in place: a claim put together beside the list and copied in would be
            // read back in wider pieces than it was written, which stalls.
            Claim& cl = out.emplace_back();
            cl.cell = cell_number(g, ix) - 1;
            if (mode == 2)
                for (int a = 0; a < 3; ++a)
                    if (r[a] - ix[a] >= 0.5) cl.octant += 1 << a;
            if (q) {
                cl.dist = q->dist;
            } else if (hexahedron) {
                double s2 = 0.0;
                for (int a = 0; a < 3; ++a) {
                    const double u = r[a] + 0.5 - (ix[a] + 1);
                    s2 += u * u;
                }
                cl.dist = std::sqrt(s2);
            }
            for (int a = 0; a < 3; ++a)
                cl.p[a] = static_cast<float>(p[a]);
        });
}
} // namespace

void cfd_blocking_update() {
    if (room(ip_cfd_idata) < 60 || room(ip_cfd_block) < 1) return;
    const Grid g = grid_now();
    const std::int64_t N = g.cells;
    if (N <= 0 || room(ip_cfd_block) < N) return;
    const std::int32_t mode = iw(25);
    std::int32_t* block = ptr(ip_cfd_block);
    std::int32_t* eid = ptr(ip_cfd_sint_eid);
    float* parloc = ptr(ip_cfd_sint_parloc);
    float* dmin = ptr(ip_cfd_sint_dmin);
    float* frac = ptr(ip_cfd_fracblock);
    std::int32_t* ecell = room(ip_cfd_sint_ecell) > 0 ? ptr(ip_cfd_sint_ecell) : nullptr;
    cells_clear(block, N);
    // Owners are set only in the cells the samples touch: clearing the last call's cells
    // clears them all, once the whole table was cleared for this grid.
    if (eid_cleared_cells != N) {
        std::fill(eid, eid + 2 * N, 0);
        eid_cleared_cells = N;
    } else {
        for (const std::int64_t c : touched_cells)
            eid[2 * c] = eid[2 * c + 1] = 0;
    }
    if (iw(51) != 0) cells_clear(frac, N);
    const double* fc =
        room(ip_face_center) >= 3 * std::int64_t{face_total} ? ptr(ip_face_center) : nullptr;
    const double* fn =
        room(ip_face_norm) >= 3 * std::int64_t{face_total} ? ptr(ip_face_norm) : nullptr;
    const std::int64_t ecell_room = ecell ? room(ip_cfd_sint_ecell) : 0;
    const auto ecount = [&](std::int32_t e, std::int32_t t) -> std::int32_t* {
        if (!ecell || t < 1 || t > 9) return nullptr;
        const std::int64_t k = std::int64_t{e - 1} * 9 + (t - 1);
        return k < ecell_room ? ecell + k : nullptr;
    };
    const std::int32_t elements = iw(5);
    std::vector<std::int64_t>& touched = touched_cells;
    touched.clear();
    if (elements <= 0) return;
    // An element's claims, in sample order: the cells it blocks, and its ownership of them.
    const auto apply = [&](std::int32_t k, const Claim* cl, const Claim* end) {
        const std::int32_t e = at(ip_cfd_solid, 2 * std::int64_t{k} - 1);
        const std::int32_t t = at(ip_cfd_solid, 2 * std::int64_t{k});
        std::int32_t* own = ecount(e, t);
        if (own) *own = 0;
        const bool hexahedron = t == 2 || t == 4 || t == 6;
        for (; cl != end; ++cl) {
            const std::int64_t c = cl->cell;
            if (block[c] == 0) touched.push_back(c);
            if (mode == 2)
                block[c] |= 1 << cl->octant;
            else
                block[c] = 2 - mode;
            if (t == 100) continue;
            const double dist = cl->dist;
            const bool unowned = eid[2 * c] == 0;
            if (!unowned && !(hexahedron && dist < dmin[c])) continue;
            if (!unowned)
                if (std::int32_t* prev = ecount(eid[2 * c], eid[2 * c + 1])) --*prev;
            if (own) ++*own;
            eid[2 * c] = e;
            eid[2 * c + 1] = t;
            for (int a = 0; a < 3; ++a)
                parloc[3 * c + a] = cl->p[a];
            // Another family's claim leaves no distance a hexahedron could compare with.
            dmin[c] = hexahedron ? static_cast<float>(dist) : 1.0e20f;
        }
    };
    if (claim_range.size() < std::size_t(elements)) {
        claim_range.resize(std::size_t(elements));
        claim_end.resize(std::size_t(elements));
    }
    // The samples run per element on the threads, each range into its own list of claims; the
    // claims are then applied on the main thread in element order, as one thread would. A loop
    // that runs as one range applies each element's claims at once, while they are in cache.
    bool applied = false;
    smp_for(elements, [&](std::int64_t first, std::int64_t end, std::int32_t range) {
        std::vector<Claim>& out = claims[range];
        out.clear();
        ElementPoints ep;
        lanes_run([&]<int N>() {
            if (first == 0 && end == elements) {
                applied = true;
                for (std::int32_t k = 1; k <= elements; ++k) {
                    out.clear();
                    element_claims<N>(k, g, mode, fc, fn, ep, out);
                    apply(k, out.data(), out.data() + out.size());
                }
                return;
            }
            for (std::int64_t k0 = first; k0 < end; ++k0) {
                claim_range[k0] = range;
                element_claims<N>(k0 + 1, g, mode, fc, fn, ep, out);
                claim_end[k0] = out.size();
            }
        });
    });
    std::int32_t last_range = -1;
    std::size_t from = 0;
    for (std::int32_t k = 1; k <= elements && !applied; ++k) {
        const std::int32_t range = claim_range[k - 1];
        if (range != last_range) {
            from = 0;
            last_range = range;
        }
        const std::size_t to = claim_end[k - 1];
        apply(k, claims[range].data() + from, claims[range].data() + to);
        from = to;
    }
    const auto owner_type = [&](std::int64_t c) {
        return interaction_type(element_part(eid[2 * c], eid[2 * c + 1]));
    };
    // The passes below change a cell from what it and its neighbours hold, never in a way that
    // another cell's test sees, so they visit the touched cells in any order.
    if (mode == 1) {
        const std::int64_t stride[3] = {1, g.n[0], std::int64_t{g.n[0]} * g.n[1]};
        for (const std::int64_t c : touched) {
            if (block[c] != 1) continue;
            const std::int64_t a[3] = {c % g.n[0], (c / g.n[0]) % g.n[1], c / stride[2]};
            bool inside = true;
            for (int d = 0; d < 3 && inside; ++d) {
                const std::int64_t lo = a[d] > 0 ? c - stride[d] : c;
                const std::int64_t up = a[d] + 1 < g.n[d] ? c + stride[d] : c;
                inside = block[lo] != 0 && block[up] != 0;
            }
            if (inside) block[c] = 2;
        }
    }
    if (mode == 2) {
        for (const std::int64_t c : touched) {
            const std::int32_t n = bits_set(block[c]);
            if (eid[2 * c] != 0) {
                const std::int32_t type = owner_type(c);
                if (type == 2 || type == 3) frac[c] = static_cast<float>(n) / 8.0f;
                block[c] = (type == 1 && n > 4) || (type == 3 && n == 8) ? 2 : 0;
            } else {
                block[c] = n > 4 ? 2 : 0;
            }
        }
    }
    if (mode == 0 || mode == 2) face_neighbours_mark(g, block, touched);
    if (command_count(kInteractionKeyword) > 0 && mode != 2 && g.n[2] > 0)
        for (const std::int64_t c : touched) {
            if (block[c] == 0 || eid[2 * c] == 0) continue;
            const std::int32_t type = owner_type(c);
            if (type == 2) {
                if (block[c] == 2) frac[c] = 1.0f;
                block[c] = 0;
            } else if (type == 3 && block[c] == 1) {
                frac[c] = 1.0f;
            }
        }
}

namespace {

// The walk of a shell face to one side: the first free cell ends it, else the partially
// blocked cell of the highest pressure above 0.
struct SideHit {
    bool found = false;
    std::int64_t cell = 0;
    double p = 0.0;
};

SideHit shell_side(const Grid& g, const double* s, const double* n, double sign) {
    const std::int32_t* block = ptr(ip_cfd_block);
    const float* pres = ptr(ip_cfd_pres);
    SideHit hit;
    double best = 0.0;
    for (std::int32_t i = 1; i <= 4; ++i) {
        const double t = sign * i * 0.5 * g.hmin;
        const double x[3] = {s[0] + t * n[0], s[1] + t * n[1], s[2] + t * n[2]};
        std::int32_t ix[3];
        if (!cell_of(g, x, ix)) break;
        const std::int64_t c = cell_number(g, ix);
        const double q = pres[c - 1];
        if (block[c - 1] == 0) return {true, c, q};
        if (block[c - 1] == 1 && q > best) {
            best = q;
            hit = {true, c, q};
        }
    }
    return hit;
}

} // namespace

namespace {

// Does face g, seen along the ray from s in direction n, stand between s and the point at
// distance t? d_hit keeps the nearest crossing met so far.
bool face_shields(std::int32_t g, const double* s, const double* n, double t, double& d_hit) {
    const std::int32_t* rec = ptr(ip_face_1) + 6 * std::int64_t{g - 1};
    const double* xyz = ptr(ip_node_coord);
    const auto corner = [&](int q) { return xyz + 3 * std::int64_t{rec[q] - 1}; };
    const bool quad = rec[3] != 0;
    for (int tri = 0; tri < (quad ? 2 : 1); ++tri) {
        double dg = 0.0;
        const bool hit =
            tri == 0 ? point_face_project(corner(0), corner(1), corner(2), s, n, true, dg, 0.0)
                     : point_face_project(corner(0), corner(2), corner(3), s, n, true, dg, 0.0);
        if (!hit || !(dg > 0.0)) continue;
        d_hit = std::min(d_hit, dg);
        if (dg > t) continue;
        const double* ng = ptr(ip_face_norm) + 3 * std::int64_t{g - 1};
        if (n[0] * ng[0] + n[1] * ng[1] + n[2] * ng[2] > 0.5) {
            // A face turned the same way with s in front of it lies behind s, not before it.
            double xi[3], d = 0.0, outside = 0.0;
            face_project_point(s, g, xi, d, outside, 0);
            if (d > 0.0 && d < kProjectionFailed) continue;
        }
        return true;
    }
    return false;
}

} // namespace

CfdFaceCell cfd_face_cell_search(const double* s, const double* n, std::int32_t k, std::int32_t f,
                                 std::int32_t owner, bool wind, bool shield_test, double& pr) {
    const Grid g = grid_now();
    CfdFaceCell r;
    if (face_shell_index(f) != 0) {
        const SideHit back = shell_side(g, s, n, -1.0), front = shell_side(g, s, n, 1.0);
        const double pb = back.found ? back.p : 0.0, pf = front.found ? front.p : 0.0;
        if (back.found && front.found)
            pr = 0.0;
        else if (back.found)
            pr = -pr;
        if (pf == pb) return r; // loaded alike from both sides: nothing to report
        r.found = true;
        r.cell = pf > pb ? front.cell : back.cell;
        r.p = pf - pb;
        return r;
    }
    const std::int32_t* block = ptr(ip_cfd_block);
    const float* pres = ptr(ip_cfd_pres);
    const float* imperm = ptr(ip_cfd_imperm);
    std::int32_t* fblock = ptr(ip_cfd_fblock);
    const bool lists = iw(26) != 0 && room(ip_cfd_ptr) > g.cells;
    const bool test = lists && (shield_test || fblock[k - 1] == 2);
    double best = -1.0e20, free_q = 0.0, d_hit = 1.0e20;
    std::int64_t best_cell = 0, free_cell = 0;
    std::int32_t slot = 0;
    bool shielded = false;
    for (std::int32_t i = 1; i <= 5 && !shielded; ++i) {
        const double t = (i - 1) * 0.5 * g.hmin;
        if (t > d_hit) {
            shielded = true;
            break;
        }
        const double x[3] = {s[0] + t * n[0], s[1] + t * n[1], s[2] + t * n[2]};
        std::int32_t ix[3];
        if (!cell_of(g, x, ix)) break;
        const std::int64_t c = cell_number(g, ix);
        if (test) {
            const std::int32_t* cp = ptr(ip_cfd_ptr);
            const std::int32_t* buk = ptr(ip_cfd_buk);
            for (std::int32_t j = cp[c - 1]; j < cp[c] && !shielded; ++j) {
                const std::int32_t h = buk[j - 1];
                if (h == 0) break;
                if (h == f || at(ip_face_ext, h) == 0 || face_element_user_id(h) == owner) continue;
                shielded = face_shields(h, s, n, t, d_hit);
            }
            if (shielded) break;
        }
        const double q = pres[c - 1] / (1.0f - imperm[c - 1]);
        if (block[c - 1] == 1) {
            if (q > best) {
                best = q;
                best_cell = c;
            }
        } else if (block[c - 1] == 0) {
            slot = wind || best_cell == 0 ? 1 : 2;
            free_cell = c;
            free_q = q;
            break;
        }
    }
    if (shielded) {
        fblock[k - 1] = best_cell != 0 ? 2 : 1;
        if (best_cell != 0) r = {true, best_cell, best};
        return r;
    }
    if (slot == 1 || (slot == 2 && free_q > best)) {
        r = {true, free_cell, free_q};
    } else if (best_cell != 0) {
        r = {true, best_cell, best};
    }
    return r;
}

bool cfd_face_lists_update() {
    if (iw(29) != 1 || iw(26) == 0) return false;
    if (iw(27) != 1) {
        iw(27) -= 1;
        return false;
    }
    const Grid g = grid_now();
    const std::int64_t N = g.cells;
    const std::int32_t coupled = iw(6);
    if (room(ip_cfd_ptr) < N + 1) return false;
    std::fill(ptr(ip_cfd_fblock), ptr(ip_cfd_fblock) + coupled, 0);
    std::int32_t* cp = ptr(ip_cfd_ptr);
    std::fill(cp, cp + N + 1, 0);
    const std::int32_t* block = ptr(ip_cfd_block);
    const double* xyz = ptr(ip_node_coord);
    // Pass 1 counts into cp[c], pass 2 fills from the running ends downwards, so each cell
    // holds its faces in reverse list order.
    const auto each_cell = [&](std::int32_t f, const auto& visit) {
        const std::int32_t* rec = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (int q = 0; q < 4; ++q) {
            const std::int32_t node = rec[q] != 0 ? rec[q] : rec[2];
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], xyz[3 * std::int64_t{node - 1} + a]);
                hi[a] = std::max(hi[a], xyz[3 * std::int64_t{node - 1} + a]);
            }
        }
        std::int32_t from[3], to[3];
        for (int a = 0; a < 3; ++a) {
            const auto index = [&](double x) {
                const double r = std::trunc((x - g.lo[a]) / g.d[a]) + 1.0;
                return static_cast<std::int32_t>(std::clamp(r, 1.0, double(g.n[a])));
            };
            from[a] = index(lo[a]);
            to[a] = index(hi[a]);
        }
        for (std::int32_t z = from[2]; z <= to[2]; ++z)
            for (std::int32_t y = from[1]; y <= to[1]; ++y)
                for (std::int32_t x = from[0]; x <= to[0]; ++x) {
                    const std::int32_t a[3] = {x - 1, y - 1, z - 1};
                    const std::int64_t c = cell_number(g, a);
                    if (block[c - 1] != 0) visit(c);
                }
    };
    std::int64_t total = 0;
    for (std::int32_t k = 1; k <= coupled; ++k) {
        const std::int32_t f = at(ip_cfd_face, k);
        if (f < 1 || f > face_total || at(ip_face_ext, f) == 0) continue;
        each_cell(f, [&](std::int64_t c) {
            ++cp[c - 1];
            ++total;
        });
    }
    if (room(ip_cfd_buk) < total) db_resize(ip_cfd_buk, 0, total - room(ip_cfd_buk));
    cp = ptr(ip_cfd_ptr); // the resize may move the pool
    std::int32_t run = 1;
    for (std::int64_t c = 0; c < N; ++c) {
        run += cp[c];
        cp[c] = run; // one past the cell's last entry, filled downwards
    }
    cp[N] = run;
    std::int32_t* buk = ptr(ip_cfd_buk);
    for (std::int32_t k = 1; k <= coupled; ++k) {
        const std::int32_t f = at(ip_cfd_face, k);
        if (f < 1 || f > face_total || at(ip_face_ext, f) == 0) continue;
        each_cell(f, [&](std::int64_t c) { buk[--cp[c - 1] - 1] = f; });
    }
    iw(27) = iw(26);
    return true;
}

const double* cfd_node_forces() {
    // The wind tunnel pushes its free objects even when no structure face is coupled.
    if (cfd_domain_present != 1 || room(ip_cfd_idata) < 30 || (iw(6) <= 0 && iw(30) <= 0))
        return nullptr;
    if (room(ip_node_cfd_force) < 3 * std::int64_t{node_total}) return nullptr;
    return ptr(ip_node_cfd_force);
}

namespace {

// The heat exchange: the time up to which it was handed over, and whether a window has closed
// since then.
double heat_until = 0.0;
bool heat_due = false;

// What the face pass knows of coupled face k before its samples are applied: whether it is
// sampled, its corner-mean velocity and normal speed, its number of samples and part; with its
// range of the search loop and one past its last hit there.
struct FaceHead {
    bool sampled = false, quad = false;
    double v[3] = {0, 0, 0}, vn = 0.0;
    std::int32_t count = 1, part = 0, range = 0;
    std::size_t end = 0;
};

// A found sample: its cell (from 1), net pressure and reference pressure.
struct FaceHit {
    std::int64_t cell = 0;
    double p = 0.0, pr = 0.0;
};

// What the deposits of one face put into its cells: the fraction-weighted sums of the new
// cell density, energy and velocity, and the sum of the fractions.
struct PowderDeposit {
    double density = 0.0, energy = 0.0, v[3] = {0, 0, 0}, fraction = 0.0;
};

// The gas of a burning face into cell c (from 0) for a sample of fraction a of the face. A
// cell already above the face's threshold takes almost nothing, and no cell takes more than a
// fifth of its energy at once (down to a hundredth of the sample's share).
void powder_deposit(const Grid& g, std::int64_t c, double a, double p, std::int32_t type, bool quad,
                    const PowderFaceGas& gas, double V, PowderDeposit& dep) {
    float* enrg = ptr(ip_cfd_enrg);
    float* densg = ptr(ip_cfd_densg);
    float* ohm = ptr(ip_cfd_ohm);
    float* eta = ptr(ip_cfd_eta);
    float* prop = ptr(ip_cfd_prop);
    float* vel = ptr(ip_cfd_velo) + 4 * c;
    const std::int64_t N = g.cells;
    double E = a;
    if (type != 2) {
        if (gas.threshold < p) E = a * 1.0e-5;
        if (E * gas.energy > 0.2 * enrg[c]) E = std::max(0.2 * enrg[c] / gas.energy, 0.01);
    }
    const double old = densg[c];
    const double rho = old + E * gas.mass;
    const double C = gas.mass > 0.0f ? old / rho : 1.0;
    enrg[c] = static_cast<float>(enrg[c] + gas.energy * E);
    densg[c] = static_cast<float>(rho);
    const auto mix = [&](float& x, float value) {
        x = static_cast<float>((1.0 - C) * value + C * x);
    };
    mix(ohm[c], gas.gamma1);
    mix(prop[11 * N + c], gas.b);
    mix(prop[12 * N + c], gas.cv);
    if (quad) {
        mix(prop[6 * N + c], gas.eta_e0);
        mix(prop[7 * N + c], gas.ad);
        mix(prop[8 * N + c], gas.md);
        mix(prop[9 * N + c], gas.nd);
        prop[10 * N + c] = static_cast<float>(prop[10 * N + c] * C);
        eta[c] = static_cast<float>(C * eta[c] + (1.0 - C));
        rw(37) = static_cast<float>(rw(37) + E * gas.mass * V * gas.eta_e0);
    }
    for (int k = 0; k < 3; ++k)
        vel[k] = static_cast<float>(vel[k] * C);
    dep.density += E * densg[c];
    dep.energy += E * enrg[c];
    for (int k = 0; k < 3; ++k)
        dep.v[k] += E * vel[k];
    dep.fraction += E;
}

std::vector<FaceHead> face_heads;
std::vector<FaceHit> face_hits[kSmpMaxRanges];

// The samples of coupled face k and the cells in front of them, in sample order. Writes only
// the face's own shielding state.
void face_search(std::int32_t k, const Grid& g, bool wind, bool rebuilt, FaceHead& h,
                 std::vector<FaceHit>& out) {
    h.sampled = false;
    const std::int32_t nf = face_total;
    const std::int32_t f = at(ip_cfd_face, k);
    if (f < 1 || f > nf) return;
    if (at(ip_cfd_fblock, k) == 1 || at(ip_face_ext, f) == 0) return;
    const double* n = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
    const double* centre = ptr(ip_face_center) + 3 * std::int64_t{f - 1};
    const double probe[3] = {centre[0] + 0.5 * g.hmin * n[0], centre[1] + 0.5 * g.hmin * n[1],
                             centre[2] + 0.5 * g.hmin * n[2]};
    std::int32_t ix[3];
    if (!cell_of(g, probe, ix)) return;
    const double* xyz = ptr(ip_node_coord);
    const double* vel = ptr(ip_node_velo);
    const std::int32_t* rec = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
    const std::int32_t kind = rec[4];
    const bool quad = kind == 2 || kind == 4 || kind == 6;
    const auto corner = [&](int q) { return xyz + 3 * std::int64_t{rec[q] - 1}; };
    const double L = quad ? std::max(distance(corner(0), corner(2)), distance(corner(1), corner(3)))
                          : distance(corner(0), corner(2));
    h.part = 0;
    face_part(f, h.part);
    std::int32_t u = 1;
    if (powder_burn_flag != 1) {
        if (iw(7) != 0) u = std::max<std::int32_t>(1, static_cast<std::int32_t>(2.0 * L / g.hmin));
    } else if (h.part >= 1 && part_mat_type(h.part) == kPowderBurnMaterial &&
               at(ip_pburn_idata, 6) == 0) {
        // Burning faces spread their gas over the cells of their whole width.
        u = std::max<std::int32_t>(1, static_cast<std::int32_t>(L / g.hmin));
    }
    double v[3] = {0, 0, 0};
    const int corners = quad ? 4 : 3;
    for (int q = 0; q < corners; ++q)
        for (int a = 0; a < 3; ++a)
            v[a] += vel[3 * std::int64_t{rec[q] - 1} + a] / corners;
    h.sampled = true;
    h.quad = quad;
    for (int a = 0; a < 3; ++a)
        h.v[a] = v[a];
    // Signed: a receding face takes work from the gas instead of heating it.
    h.vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
    h.count = quad ? u * u : u * (u + 1) / 2;
    const std::int32_t owner = face_element_user_id(f);
    const auto sample = [&](double* local) {
        double x[3];
        face_point_coord(f, local, x);
        double pr = rw(9);
        const CfdFaceCell hit = cfd_face_cell_search(x, n, k, f, owner, wind, rebuilt, pr);
        if (hit.found) out.push_back({hit.cell, hit.p, pr});
    };
    double local[4] = {0, 0, 0, 0};
    if (quad) {
        for (std::int32_t i = 1; i <= u; ++i)
            for (std::int32_t j = 1; j <= u; ++j) {
                local[0] = (2.0 * i - 1.0) / u - 1.0;
                local[1] = (2.0 * j - 1.0) / u - 1.0;
                sample(local);
            }
    } else {
        for (std::int32_t i = 1; i <= u; ++i)
            for (std::int32_t j = 1; j <= u + 1 - i; ++j) {
                local[0] = (i - 2.0 / 3.0) / u;
                local[1] = (j - 2.0 / 3.0) / u;
                local[2] = 1.0 - local[0] - local[1];
                sample(local);
            }
    }
}

// Net pressures of the coupled faces into word 2f-1 of the smoothing pairs, with the face
// histories; returns the largest normal face speed.
double face_pressures(const Grid& g, double H, bool rebuilt, bool model, double T) {
    // The pass runs only on advance cycles, so the work and the impulse history cover the time
    // the advance covered, not just the last cycle: otherwise the cycles between two advances
    // would hand no work to the gas.
    H = H > 0.0 ? std::max<double>(H, rw(24)) : 0.0;
    const std::int32_t nf = face_total, coupled = iw(6);
    float* ps = ptr(ip_cfd_psmooth);
    std::fill(ps, ps + 2 * std::int64_t{nf}, 0.0f);
    float* val = room(ip_face_val) >= 15 * std::int64_t{nf} ? ptr(ip_face_val) : nullptr;
    const auto fval = [&](std::int32_t c, std::int32_t f) -> float& {
        return val[std::int64_t{c - 1} * nf + (f - 1)];
    };
    const double V = g.d[0] * g.d[1] * g.d[2];
    float* ebuf = ptr(ip_cfd_ebuf);
    const float* enrg = ptr(ip_cfd_enrg);
    const float* densg = ptr(ip_cfd_densg);
    const float* cv = ptr(ip_cfd_prop) + 12 * g.cells;
    const bool wind = iw(30) > 0;
    const bool powder = powder_burn_flag == 1;
    double vmax = 0.0;
    if (coupled <= 0) return vmax;
    if (face_heads.size() < std::size_t(coupled)) face_heads.resize(std::size_t(coupled));
    // The cell searches run per face on the threads, each range into its own list of hits;
    // what the hits give the gas, the part and the face is applied on the main thread in face
    // order, as one thread would (a later sample's work is bounded by what earlier ones left).
    smp_for(coupled, [&](std::int64_t first, std::int64_t end, std::int32_t range) {
        std::vector<FaceHit>& out = face_hits[range];
        out.clear();
        for (std::int64_t k0 = first; k0 < end; ++k0) {
            FaceHead& h = face_heads[k0];
            h.range = range;
            face_search(std::int32_t(k0 + 1), g, wind, rebuilt, h, out);
            h.end = out.size();
        }
    });
    std::int32_t last_range = -1;
    std::size_t from = 0;
    for (std::int32_t k = 1; k <= coupled; ++k) {
        const FaceHead& h = face_heads[k - 1];
        if (h.range != last_range) {
            from = 0;
            last_range = h.range;
        }
        const std::size_t to = h.end;
        const FaceHit* hits = face_hits[h.range].data();
        const std::size_t first_hit = from;
        from = to;
        const std::int32_t f = at(ip_cfd_face, k);
        if (f < 1 || f > nf) continue;
        if (val) fval(1, f) = fval(3, f) = 0.0f;
        // The gas waiting on a burning face is known before its samples are taken.
        bool burning = false;
        PowderFaceGas gas;
        if (powder && h.sampled && h.part >= 1 && part_mat_type(h.part) == kPowderBurnMaterial) {
            burning = true;
            powder_face_gas(f, gas);
            gas.mass = static_cast<float>(gas.mass / V);
            gas.energy = static_cast<float>(gas.energy / V);
        }
        if (!h.sampled) continue;
        const double* n = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
        vmax = std::max(vmax, std::fabs(h.vn));
        const double a_s = at(ip_face_area, f) / h.count;
        const std::int32_t part = h.part;
        const std::int32_t type = at(ip_cfd_sint_face, k);
        const bool quad = h.quad;
        PowderDeposit dep;
        double psum = 0.0, tsum = 0.0;
        for (std::size_t i = first_hit; i < to; ++i) {
            const FaceHit& hit = hits[i];
            const std::int64_t c = hit.cell - 1;
            double w = h.vn * H * hit.p * a_s;
            // Work taken from the gas never leaves it with negative energy.
            if (w < 0.0) w = -std::min(-w, std::max(0.0, (double(enrg[c]) + ebuf[c]) * V));
            if (part >= 1) at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 338) -= w;
            ebuf[c] = static_cast<float>(ebuf[c] + w / V);
            if (model) cfd_sint_models(part, f, hit.cell, a_s, V, T, hit.p, h.v);
            const double heat = double(cv[c]) * densg[c];
            if (heat > 0.0) tsum += enrg[c] / heat;
            if (powder) powder_deposit(g, c, 1.0 / h.count, hit.p, type, quad, gas, V, dep);
            psum += hit.p - hit.pr;
        }
        const std::int32_t count = h.count;
        double pv = psum / std::max(count, 1), temp = tsum / std::max(count, 1);
        if (!quad)
            pv *= std::pow(std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])}), 0.2);
        if (val) {
            fval(1, f) = static_cast<float>(pv);
            fval(3, f) = static_cast<float>(temp);
            fval(4, f) = static_cast<float>(
                std::sqrt(dep.v[0] * dep.v[0] + dep.v[1] * dep.v[1] + dep.v[2] * dep.v[2]));
            fval(5, f) = static_cast<float>(fval(5, f) + H * pv);
            fval(6, f) = std::max(fval(6, f), static_cast<float>(pv));
            fval(13, f) = std::max(fval(13, f), fval(5, f));
        }
        ps[2 * std::int64_t{f - 1}] = type == 1 || pv < 1.0e-20 ? static_cast<float>(pv) : 1.0e-20f;
        if (burning && dep.fraction > 0.0) {
            // The deposited gas slides along the face with its mean velocity less the face's,
            // the normal part removed.
            double rel[3];
            for (int a = 0; a < 3; ++a)
                rel[a] = dep.v[a] / dep.fraction - h.v[a];
            const double rn = rel[0] * n[0] + rel[1] * n[1] + rel[2] * n[2];
            for (int a = 0; a < 3; ++a)
                rel[a] -= rn * n[a];
            const double speed = std::sqrt(rel[0] * rel[0] + rel[1] * rel[1] + rel[2] * rel[2]);
            const double found = double(to - first_hit) / std::max(count, 1);
            powder_face_heat(f, static_cast<float>(pv / found), speed,
                             static_cast<float>(dep.energy), static_cast<float>(dep.density));
            powder_face_release(f, dep.fraction);
        }
    }
    if (powder) ib_face_pressure_fill();
    return vmax;
}

void pressures_smooth() {
    const std::int32_t nf = face_total, passes = iw(24);
    if (passes <= 0 || room(ip_face_neigh) < 4 * std::int64_t{nf}) return;
    float* ps = ptr(ip_cfd_psmooth);
    const std::int32_t* neigh = ptr(ip_face_neigh);
    const std::int32_t* ext = ptr(ip_face_ext);
    const double* nrm = ptr(ip_face_norm);
    for (std::int32_t pass = 0; pass < passes; ++pass) {
        for (std::int32_t f = 0; f < nf; ++f)
            ps[2 * f + 1] = 0.0f;
        for (std::int32_t f = 0; f < nf; ++f) {
            ps[2 * f + 1] += ps[2 * f];
            for (int q = 0; q < 4; ++q) {
                const std::int32_t h = neigh[4 * f + q];
                if (h < 1 || h > nf || ext[h - 1] == 0) continue;
                const double* a = nrm + 3 * std::int64_t{f};
                const double* b = nrm + 3 * std::int64_t{h - 1};
                if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] < 0.9) continue;
                const float share = 0.1f * ps[2 * f];
                ps[2 * std::int64_t{h - 1} + 1] += share;
                ps[2 * f + 1] -= share;
            }
        }
        for (std::int32_t f = 0; f < nf; ++f)
            ps[2 * f] = ps[2 * f + 1];
    }
}

} // namespace

void cfd_structure_coupling() {
    double* force = ptr(ip_node_cfd_force);
    std::fill(force,
              force + std::min<std::int64_t>(room(ip_node_cfd_force), 3 * std::int64_t{node_total}),
              0.0);
    const double now = time_data[kCurrentTime];
    const double H = now == time_start ? 0.0 : now - rw(55);
    rw(55) = static_cast<float>(now);
    // The heat exchange runs on every fifth call, over the time since the previous exchange.
    // It needs the face pass, so a window that closes on a cycle without an advance is carried
    // to the next advance instead of being dropped (which would lose its heat).
    if (now == time_start) heat_due = false;
    if (iw(36) == 5 || iw(36) == 0) {
        if (iw(36) == 0) heat_until = now;
        heat_due = heat_due || iw(36) == 5;
        iw(36) = 1;
        rw(56) = static_cast<float>(now);
    } else {
        iw(36) += 1;
    }
    const bool model = heat_due && iw(29) == 1;
    const double T = model ? now - heat_until : 0.0;
    if (model) {
        heat_due = false;
        heat_until = now;
    }
    const std::int32_t coupled = iw(6);
    if (coupled <= 0 || room(ip_cfd_psmooth) < 2 * std::int64_t{face_total}) return;
    const Grid g = grid_now();
    if (iw(29) == 1) {
        const bool rebuilt = cfd_face_lists_update();
        rw(26) = static_cast<float>(face_pressures(g, H, rebuilt, model, T));
        pressures_smooth();
    }
    double* pr = ptr(ip_part_rdata);
    for (std::int32_t p = 1; p <= part_total; ++p)
        for (int w = 331; w <= 333; ++w)
            pr[std::int64_t{p - 1} * kPartRealWords + w - 1] = 0.0;
    const float* ps = ptr(ip_cfd_psmooth);
    for (std::int32_t k = 1; k <= coupled; ++k) {
        const std::int32_t f = at(ip_cfd_face, k);
        if (f < 1 || f > face_total) continue;
        const double p = ps[2 * std::int64_t{f - 1}];
        if (p == 0.0) continue;
        const double* n = ptr(ip_face_norm) + 3 * std::int64_t{f - 1};
        const double area = at(ip_face_area, f);
        const double F[3] = {-area * p * n[0], -area * p * n[1], -area * p * n[2]};
        std::int32_t nodes[16];
        face_shape_nodes(f, nodes);
        double w[16];
        face_node_weights(face_kind(f), w);
        for (int q = 0; q < 16; ++q) {
            if (nodes[q] < 1 || w[q] == 0.0) continue;
            for (int a = 0; a < 3; ++a)
                force[3 * std::int64_t{nodes[q] - 1} + a] += w[q] * F[a];
        }
        std::int32_t part = 0;
        face_part(f, part);
        if (part >= 1)
            for (int a = 0; a < 3; ++a)
                pr[std::int64_t{part - 1} * kPartRealWords + 330 + a] += F[a];
    }
    // The cell models add their forces before the impulse takes the part sums in, so that the
    // impulse holds every load the gas put on the part.
    cfd_porous_interaction();
    cfd_blocked_cell_loads();
    for (std::int32_t p = 1; p <= part_total; ++p) {
        double* r = pr + std::int64_t{p - 1} * kPartRealWords - 1; // words from 1
        for (int a = 0; a < 3; ++a)
            r[334 + a] += H * r[331 + a];
        r[337] += r[338];
        r[338] = 0.0;
    }
}

void cfd_coupling_reset() {
    touched_cells.clear();
    eid_cleared_cells = -1;
    heat_until = 0.0;
    heat_due = false;
}

} // namespace tervane
