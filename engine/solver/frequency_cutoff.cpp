// *FREQUENCY_CUTOFF: input and echo, the time-step hooks and the grid filter of the cycle.
#include "solver/frequency_cutoff.hpp"
#include "solver/energy_account.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "elements/external_faces.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervane {
namespace {

constexpr std::int32_t kKeyword = 194;
constexpr std::int32_t kInts = 4;  // id, entity type, entity id, no-mass-scaling switch
constexpr std::int32_t kReals = 8; // T0, f_s, on, off, h_max, k_h, mu_b, rho_b
constexpr std::int32_t kTitleLength = 160;
constexpr int kUnit = 156;
constexpr std::int32_t kMsgInvalidEntity = 141;
// Plays the part of "no limit": it replaces an off time or largest spacing entered as 0, and it is
// the start value of the running minima.
constexpr double kNone = 1.0e20;

constexpr std::string_view kRule = "#-----------------------------------------------------------"
                                   "-------------------------------------------|--------|";
constexpr std::string_view kHeader = "#                                                title      "
                                     "                                           |   id   |";

// Integer and real record slots (from 1).
enum : std::int32_t {
    kId = 1,
    kBudget = 2,
    kTargetCurve = 4,
    kScaleCurve = 5,
    kListFirst = 11,
    kListLast = 12,
    kVertexFirst = 13,
    kVertexLast = 14,
    kActive = 15,
    kUnscaled = 16,
};
// The element and truss hooks collect the smallest step and the factor, and the element hook also
// the wave speed. frequency_cutoff_apply turns the smallest step into kTarget, which the hooks
// read from then on, and sets the smallest step back to kNone. The factor is set back to 1 by the
// other mode of frequency_cutoff_update.
enum : std::int32_t {
    kTarget = 1,
    kFactor = 2,
    kTarget0 = 3,
    kDensity = 4,
    kWaveSpeed = 5,
    kOn = 6,
    kOff = 7,
    kScale = 8,
    kSmallestStep = 9,
    kSpacingFactor = 10,
    kSpacingMax = 11,
    kScaleMin = 12,
    kViscosity = 13,
};

struct State {
    std::int32_t commands = 0;
    // The solid members of every command, (element, family) in family and element order: the
    // smallest mass-scaling factor is taken over them each cycle without a pass over the model.
    std::vector<std::pair<std::int32_t, std::int32_t>> members;
    // The members of command k are members[member_first[k - 1]] up to, but not including,
    // members[member_first[k]]. A command without solid members still adds its entry, so the two
    // bounds are then equal.
    std::vector<std::int32_t> member_first; // per command, + 1
    std::vector<double> mass;               // the acceleration phase's mass, per node
    std::vector<double> work;               // 4 per listed node: the scatter's places
};
State st;

// The pointer is moved one word down so that the slot names, which count from 1, index it
// directly. Commands count from 1 too; k = 0 would point before the array.
std::int32_t* irec(std::int32_t k) {
    return ptr(ip_freq_cut_idata) + std::int64_t{kCutoffRecordWords} * (k - 1) - 1;
}
double* rrec(std::int32_t k) {
    return ptr(ip_freq_cut_rdata) + std::int64_t{kCutoffRecordWords} * (k - 1) - 1;
}

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

// 1 kg/m3 in the model's units.
double density_factor() {
    const double rho = current_unit_factors[3];
    if (rho > 0.0) return rho;
    // Without a density factor it is built from the mass and length factors: 0.001 and 1000 give
    // 0.001 / 1e9 = 1e-12. With neither usable the result is 1.
    const double m = current_unit_factors[0], l = current_unit_factors[1];
    return m > 0.0 && l > 0.0 ? m / (l * l * l) : 1.0;
}

// The longitudinal wave speed the time step uses, from the element's stiffness record.
double wave_speed(std::int32_t e, std::int32_t t) {
    const double* w = ptr(solid_family(t).stiffness) + 6 * std::int64_t{e - 1};
    const double g = w[0], k = w[1];
    const std::int32_t m = part_mat(element_part(e, t));
    // This material takes its density from the element; the others take it from the first word of
    // their material record. A material index outside the table gives 0, and then a wave speed of
    // 0.
    const double rho = mat_type(m) == kFieldJohnsonCookMaterial
                           ? element_density(e, t)
                           : (m >= 1 && std::int64_t{m} * kMatParmWords <= room(ip_mat_parm)
                                  ? at(ip_mat_parm, std::int64_t{m - 1} * kMatParmWords + 1)
                                  : 0.0);
    if (!(g > 0.0) && !(k > 0.0)) return 0.0;
    if (!(rho > 0.0)) return 0.0;
    // The bulk modulus counts between once and twice, depending on K/G: K/G = 2 gives 0.4, raised
    // to 1; K/G = 8 gives 1.6; K/G = 100 is cut to 2. Without shear stiffness the factor is 2,
    // which also avoids the division by G.
    const double f = g <= 0.0 ? 2.0 : std::min(std::max(0.2 * k / g, 1.0), 2.0);
    return std::sqrt((f * k + 1.333333 * g) / rho);
}

bool text_cycle() {
    const auto& td = time_data;
    return td[kSinceText] >= td[kTextInterval] || td[kCurrentTime] >= td[kEndTime];
}

bool lines_open() {
    return echo_enabled != 0 && io::unit_is_open(kUnit);
}

// Corner offsets of a cell in the order of its weights, and each corner's side per axis.
constexpr int kCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Where one node sits in the grid: the first vertex of its cell, the cell's eight vertices with
// their weights, and the cell's own index. Vertices and cells are numbered separately, since each
// axis has one cell fewer than vertices.
struct GridPlace {
    std::int64_t base;
    std::int64_t vertex[8];
    std::int64_t cell;
    double w[8];
};

struct Grid {
    std::int32_t n[3];
    double origin[3];
    double delta;
    std::int64_t offset[8]; // vertex offsets of a cell's corners from its first vertex

    // Must run once n is set and before weights, which adds these offsets to the base vertex. With
    // n = {4, 3, ...} the corner (1, 1, 1) lies 1 + 4 + 12 = 17 vertices after the first.
    void offsets() {
        const std::int64_t nx = n[0], nxy = std::int64_t{n[0]} * n[1];
        for (int c = 0; c < 8; ++c)
            offset[c] = kCorner[c][0] + nx * kCorner[c][1] + nxy * kCorner[c][2];
    }

    // The node's cell and weights; f is not moved back into [0, 1] at the last cell.
    [[gnu::always_inline]] void place(const double* x, GridPlace& p) const {
        double f[3];
        locate(x, f, p);
        weights(f, p);
    }

    // The first vertex and the cell of the node at x, with its fractions f.
    [[gnu::always_inline]] void locate(const double* x, double* f, GridPlace& p) const {
        std::int64_t i[3];
        for (int d = 0; d < 3; ++d) {
            const double u = (x[d] - origin[d]) / delta;
            // floor without a library call; u is not below 0 for a node inside the box
            auto k = static_cast<std::int64_t>(u);
            // The conversion cuts toward zero, so a negative u lands one too high: -0.3 becomes 0,
            // then -1 here, leaving the fraction 0.7.
            if (static_cast<double>(k) > u) --k;
            f[d] = u - static_cast<double>(k);
            // The last vertex of an axis starts no cell, hence n - 2. The filter lays its grid
            // with some slack around the nodes it places, so there the clamp is only a guard
            // against indices outside the arrays.
            i[d] = std::clamp<std::int64_t>(k, 0, n[d] - 2);
        }
        const std::int64_t base = i[0] + std::int64_t{n[0]} * (i[1] + std::int64_t{n[1]} * i[2]);
        p.cell = i[0] + std::int64_t{n[0] - 1} * (i[1] + std::int64_t{n[1] - 1} * i[2]);
        p.base = base;
    }

    [[gnu::always_inline]] void weights(const double* f, GridPlace& p) const {
        for (int c = 0; c < 8; ++c)
            p.vertex[c] = p.base + offset[c];
        const double gx = 1.0 - f[0], gy = 1.0 - f[1], gz = 1.0 - f[2];
        const double fx = f[0], fy = f[1], fz = f[2];
        // The order must be that of kCorner, because w[c] belongs to vertex[c]; corner 2 is (1, 1,
        // 0), hence fx fy gz. The eight weights sum to 1, so spreading a node's mass over the
        // vertices keeps its total. Fractions (0.25, 0, 0) give 0.75 to corner 0 and 0.25 to
        // corner 1.
        p.w[0] = gx * gy * gz;
        p.w[1] = fx * gy * gz;
        p.w[2] = fx * fy * gz;
        p.w[3] = gx * fy * gz;
        p.w[4] = gx * gy * fz;
        p.w[5] = fx * gy * fz;
        p.w[6] = fx * fy * fz;
        p.w[7] = gx * fy * fz;
    }
};

// Rate of deformation sums of one cell from its corner velocities: d[a][b] with the diagonal
// the sums of s_a v_a and the off-diagonal the symmetric mean.
void cell_rates(const double* velo, const std::int64_t* vertex, double d[3][3]) {
    double g[3][3] = {}; // g[a][b] = sum over corners of s_b v_a
    for (int c = 0; c < 8; ++c) {
        // Four words per vertex: the velocity, then the mass it was averaged with, which is not
        // used here.
        const double* v = velo + 4 * vertex[c];
        for (int b = 0; b < 3; ++b) {
            const double s = kCorner[c][b] ? 1.0 : -1.0;
            for (int a = 0; a < 3; ++a)
                g[a][b] += s * v[a];
        }
    }
    // The sums are left unscaled: a velocity that grows by c per unit length along its own axis
    // gives 4 c delta, from four corner pairs that each differ by c delta. Callers carry the
    // scaling in their own factors.
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b)
            d[a][b] = a == b ? g[a][a] : 0.5 * (g[a][b] + g[b][a]);
}

} // namespace

// The sign of a map entry is the activity of its command, and the step hooks pass over entries
// that are not positive. Only entries of command k change: switching off k = 2 turns 2 into -2 and
// leaves 0, 1 and -3 alone. The magnitude survives, so frequency_cutoff_unscaled still finds the
// command of an inactive element.
void cutoff_map_activity(std::span<std::int32_t> map, std::int32_t k, bool active) {
    const std::int32_t from = active ? -k : k, to = active ? k : -k;
    for (std::int32_t& m : map)
        if (m == from) m = to;
}

// Low-pass filter of the nodal accelerations through a regular grid. Forces and masses of the
// listed nodes are spread to the vertices, optionally damped there, divided into grid
// accelerations and interpolated back. The interpolated part is then scaled by r and the node's
// deviation from it by r times keep. val needs 6 words per vertex, velo 4, cell 1, with room for
// the vertex budget.
CutoffResult cutoff_filter(const CutoffSettings& s, const CutoffNodes& nd, double* val,
                           double* velo, double* cell) {
    CutoffResult res;
    // The wanted spacing is k_h times the distance a wave travels in the target step, the speed
    // reduced by the smallest mass scaling. A scaling below 1 counts as 1.
    double h = s.k_h * s.c_max * s.target / std::sqrt(std::max(1.0, s.s_min));
    double r = 1.0, keep = s.factor;
    if (h > s.h_max) {
        // A spacing above the limit is cut, and the whole acceleration is reduced by the same
        // ratio instead. Dividing the factor by r keeps the total reduction of the deviation at
        // the factor: h = 10, h_max = 4 and factor 0.3 give r = 0.4, keep = 0.75 and r keep = 0.3.
        // The cap at 1 prevents amplification of the deviation.
        r = s.h_max / h;
        keep = std::min(s.factor / r, 1.0);
        h = s.h_max;
    }
    res.ratio = r;
    res.keep = keep;
    // These nodes neither widen the box nor exchange anything with the grid. An array that is null
    // excludes nobody.
    const auto skipped = [&](std::int64_t i) {
        return (nd.free_flag && nd.free_flag[i] == 1) || (nd.merge && nd.merge[i] == 1);
    };
    double lo[3] = {kNone, kNone, kNone}, hi[3] = {-kNone, -kNone, -kNone};
    bool any = false;
    for (const std::int32_t n : nd.list) {
        const std::int64_t i = n - 1;
        if (skipped(i)) continue;
        any = true;
        for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], nd.x[3 * i + d]);
            hi[d] = std::max(hi[d], nd.x[3 * i + d]);
        }
    }
    // Nothing to filter: the accelerations stay untouched and the result carries only ratio and
    // keep.
    if (!any) return res;
    double length[3];
    for (int d = 0; d < 3; ++d) {
        // Widens the box by a ten-thousandth of its extent on each side. An axis without extent
        // keeps length 0 and ends up with two vertices.
        const double e = 1.0e-4 * (hi[d] - lo[d]);
        length[d] = (hi[d] + e) - (lo[d] - e);
    }
    const double size = std::max(s.face_size, h);
    const double budget = static_cast<double>(std::max<std::int64_t>(s.budget, 8));
    std::int32_t n[3];
    for (int d = 0; d < 3; ++d) {
        // One vertex more than the cells needed, with the partial cell counted whole: length 10
        // and size 3 give 3 + 2 = 5 vertices, whose 4 cells span 12. The cut at the budget is made
        // in floating point, before the conversion, so a tiny size cannot overflow the 32-bit
        // count.
        const double c = size > 0.0 ? std::floor(length[d] / size) + 2.0 : 2.0;
        n[d] = static_cast<std::int32_t>(std::min(c, budget));
    }
    // Takes vertices from the longest axis, one at a time, until the grid fits the budget; on
    // equal counts z goes first, then y. {5, 5, 5} with a budget of 100 becomes {5, 5, 4}. The
    // longest axis is above 2 whenever the loop runs, so no axis falls below the two vertices a
    // cell needs.
    while (std::int64_t{n[0]} * n[1] * n[2] > s.budget && (n[0] > 2 || n[1] > 2 || n[2] > 2)) {
        if (n[2] < n[1] || n[2] < n[0]) {
            if (n[1] >= n[0])
                --n[1];
            else
                --n[0];
        } else {
            --n[2];
        }
    }
    // Trimming may have left too few cells of size h, so the spacing grows until every axis is
    // covered again: length 10 on 4 vertices needs at least 10 / 3. One spacing serves all three
    // axes.
    double spacing = h;
    for (int d = 0; d < 3; ++d)
        spacing = std::max(spacing, length[d] / (n[d] - 1));
    // A region without extent or wave speed gives no grid.
    if (!(spacing > 0.0) || !std::isfinite(spacing)) return res;
    Grid g{{n[0], n[1], n[2]}, {}, 1.001 * spacing, {}};
    g.offsets();
    // Centres the grid on the box. 0.5005 is half of the 1.001 in the spacing above, so the two
    // must change together; the extra thousandth keeps the outermost nodes inside the end cells.
    for (int d = 0; d < 3; ++d)
        g.origin[d] = 0.5 * (lo[d] + hi[d]) - (n[d] - 1) * 0.5005 * spacing;
    res.delta = g.delta;
    for (int d = 0; d < 3; ++d)
        res.n[d] = n[d];

    const std::int64_t vertices = std::int64_t{n[0]} * n[1] * n[2];
    const std::int64_t cells = std::int64_t{n[0] - 1} * (n[1] - 1) * (n[2] - 1);
    // Vertex velocities and cell masses serve only the viscosity and the energy of an output
    // cycle; in other cycles velo and cell are neither cleared nor read.
    const bool motion = s.mu_b > 0.0 || s.text;
    // Background mass of one vertex. With a positive density it keeps the later division by the
    // vertex mass defined where no node is near, and it pulls thinly filled vertices toward zero
    // acceleration.
    const double m0 = s.rho_b * g.delta * g.delta * g.delta;
    for (std::int64_t v = 0; v < vertices; ++v) {
        double* q = val + 6 * v;
        // Three forces, then three masses. The mass is kept per direction because a node can be
        // prescribed in one direction and free in another.
        q[0] = q[1] = q[2] = 0.0;
        q[3] = q[4] = q[5] = m0;
    }
    if (motion) {
        std::fill(velo, velo + 4 * vertices, 0.0);
        std::fill(cell, cell + cells, 0.0);
    }
    // Rigid nodes count in the box above but give nothing to the grid and take nothing from it.
    const auto taking_part = [&](std::int64_t i) {
        return !skipped(i) && !(nd.rigid && nd.rigid[i] != 0);
    };
    GridPlace p;
    for (const std::int32_t node : nd.list) {
        const std::int64_t i = node - 1;
        if (!taking_part(i)) continue;
        double f[3];
        g.locate(nd.x + 3 * i, f, p);
        g.weights(f, p);
        // Stores the first vertex and the fractions so the way back need not locate the node
        // again. Entries are packed in the order of participation, without gaps for nodes passed
        // over. The index is exact as a double, being far below 2^53.
        if (nd.work) {
            double* w = nd.work + 4 * std::int64_t{res.scattered};
            w[0] = static_cast<double>(p.base);
            w[1] = f[0];
            w[2] = f[1];
            w[3] = f[2];
        }
        ++res.scattered;
        const double m = nd.mass[i];
        const double* a = nd.a + 3 * i;
        const std::int32_t* b = nd.bc ? nd.bc + 3 * i : nullptr;
        double fm[3], mm[3];
        for (int d = 0; d < 3; ++d) {
            // A prescribed direction brings no force but extra mass, so the grid acceleration
            // nearby is drawn toward zero: m = 2 and keep = 0.5 count as 2 (1 + 2) = 6.
            const bool prescribed = b && b[d] != 0;
            fm[d] = prescribed ? 0.0 : m * a[d];
            mm[d] = prescribed ? m * (1.0 + 1.0 / keep) : m;
        }
        for (int c = 0; c < 8; ++c) {
            double* q = val + 6 * p.vertex[c];
            const double w = p.w[c];
            q[0] += w * fm[0];
            q[1] += w * fm[1];
            q[2] += w * fm[2];
            q[3] += w * mm[0];
            q[4] += w * mm[1];
            q[5] += w * mm[2];
        }
        if (motion) {
            cell[p.cell] += m;
            const double* v = nd.v + 3 * i;
            for (int c = 0; c < 8; ++c) {
                double* q = velo + 4 * p.vertex[c];
                // Momentum is gathered first and divided by the mass after all nodes are in, which
                // gives the mass-weighted mean velocity of each vertex.
                const double wm = p.w[c] * m;
                q[0] += wm * v[0];
                q[1] += wm * v[1];
                q[2] += wm * v[2];
                q[3] += wm;
            }
        }
    }
    if (motion)
        for (std::int64_t v = 0; v < vertices; ++v) {
            double* q = velo + 4 * v;
            // A vertex that no node reached has zero momentum and mass; the floor turns 0 / 0 into
            // velocity 0.
            const double w = std::max(q[3], 1.0e-20);
            q[0] /= w;
            q[1] /= w;
            q[2] /= w;
        }
    // Cells walk in storage order; a cell's corners from its first vertex.
    const auto each_cell = [&](auto&& body) {
        // c must run in the numbering that locate gives p.cell, x fastest, then y, then z, because
        // the energy sum reads the cell masses by it.
        std::int64_t c = 0;
        std::int64_t corner[8];
        for (std::int32_t l = 0; l + 1 < n[2]; ++l)
            for (std::int32_t j = 0; j + 1 < n[1]; ++j)
                for (std::int32_t i = 0; i + 1 < n[0]; ++i, ++c) {
                    const std::int64_t base = i + std::int64_t{n[0]} * (j + std::int64_t{n[1]} * l);
                    for (int k = 0; k < 8; ++k)
                        corner[k] = base + kCorner[k][0] + std::int64_t{n[0]} * kCorner[k][1] +
                                    std::int64_t{n[0]} * n[1] * kCorner[k][2];
                    body(c, corner);
                }
    };
    // Works on forces, so it has to follow the velocity averaging and precede the division by the
    // vertex masses.
    if (s.mu_b > 0.0 && n[2] >= 2) {
        const double pv = g.delta * g.delta * s.mu_b * s.rho_b;
        double work = 0.0;
        each_cell([&](std::int64_t, const std::int64_t* corner) {
            double d[3][3];
            cell_rates(velo, corner, d);
            for (int c = 0; c < 8; ++c) {
                double sg[3];
                for (int a = 0; a < 3; ++a)
                    sg[a] = kCorner[c][a] ? 1.0 : -1.0;
                double* q = val + 6 * corner[c];
                const double* v = velo + 4 * corner[c];
                for (int a = 0; a < 3; ++a) {
                    const double t = d[a][0] * sg[0] + d[a][1] * sg[1] + d[a][2] * sg[2];
                    q[a] -= pv * t;
                    // Summed over the eight corners this is the sum of the squares of d, since d
                    // is the symmetric part of the corner sums. The dissipated energy therefore
                    // comes out non-negative for a positive step and density.
                    work += t * v[a];
                }
            }
        });
        res.dissipated = s.dt * pv * work;
    }
    // From here on the first three words of a vertex are accelerations, which the way back
    // interpolates.
    for (std::int64_t v = 0; v < vertices; ++v) {
        double* q = val + 6 * v;
        q[0] /= q[3];
        q[1] /= q[4];
        q[2] /= q[5];
    }
    if (s.text) {
        double e = 0.0;
        if (r < 1.0) {
            double sum = 0.0;
            for (const std::int32_t node : nd.list) {
                const double* v = nd.v + 3 * std::int64_t{node - 1};
                sum += nd.mass[node - 1] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            }
            // Reducing every acceleration by r acts like a mass of m / r, and the excess mass
            // carries this kinetic energy. With r = 0.5 the mass is doubled and the excess is 0.5
            // m v v.
            e = (0.5 / r - 0.5) * sum;
        }
        if (n[2] >= 2) {
            // Zero when keep is 1, as the deviation from the grid is then not reduced relative to
            // the grid part.
            const double f = (1.0 / keep - 1.0) * (0.5 * r);
            each_cell([&](std::int64_t c, const std::int64_t* corner) {
                double d[3][3];
                cell_rates(velo, corner, d);
                const double gxy = 0.25 * d[0][1], gyz = 0.25 * d[1][2], gxz = 0.25 * d[0][2];
                const double exx = d[0][0] / 8.0, eyy = d[1][1] / 8.0, ezz = d[2][2] / 8.0;
                // The cell's mass times squares of its velocity differences, an estimate from the
                // gradient across the cell in place of a sum over its nodes.
                e += cell[c] * f *
                     (0.5 * (gxy * gxy + gyz * gyz + gxz * gxz) + (exx * exx + eyy * eyy + ezz * ezz));
            });
        }
        res.energy = e;
    }
    std::int64_t taken = 0;
    for (const std::int32_t node : nd.list) {
        const std::int64_t i = node - 1;
        // The same test in the same list order as in the scatter, otherwise taken would pick
        // another node's stored place.
        if (!taking_part(i)) continue;
        if (nd.work) {
            // The cell and fractions the scatter found.
            const double* w = nd.work + 4 * taken++;
            p.base = static_cast<std::int64_t>(w[0]);
            g.weights(w + 1, p);
        } else {
            g.place(nd.x + 3 * i, p);
        }
        double qa[3] = {0.0, 0.0, 0.0};
        for (int c = 0; c < 8; ++c) {
            const double* q = val + 6 * p.vertex[c];
            const double w = p.w[c];
            qa[0] += w * q[0];
            qa[1] += w * q[1];
            qa[2] += w * q[2];
        }
        double* a = nd.a + 3 * i;
        const std::int32_t* b = nd.bc ? nd.bc + 3 * i : nullptr;
        // Prescribed directions keep their acceleration. Elsewhere, with r = 1 and keep = 0.5, a
        // node at 10 in a grid field of 4 ends at 4 + 0.5 * 6 = 7.
        for (int d = 0; d < 3; ++d)
            if (!b || b[d] == 0) a[d] = r * (qa[d] + keep * (a[d] - qa[d]));
    }
    return res;
}

// Both passes read every command and build its integer record and node count. Pass 1 uses the
// counts to size the pools at the end; pass 2 then fills the member maps, the node list and the
// real records and writes the echo. Pass 1 must come first, as pass 2 writes into arrays sized
// there.
void frequency_cutoff_input(std::int32_t pass) {
    const std::int32_t n = cmd::count(kKeyword);
    if (pass == 1) {
        st = State{};
        st.commands = n;
        const std::int64_t words = std::int64_t{kCutoffRecordWords} * n;
        if (room(ip_freq_cut_idata) < words)
            db_resize(ip_freq_cut_idata, 0, words - room(ip_freq_cut_idata));
        if (room(ip_freq_cut_rdata) < words)
            db_resize(ip_freq_cut_rdata, 0, words - room(ip_freq_cut_rdata));
        frequency_cutoff_switch = n > 0 ? 1 : 0;
    } else {
        // Members are appended below, so a repeated pass 2 has to start from empty lists. The
        // leading 0 is the first member of command 1.
        st.members.clear();
        st.member_first.assign(1, 0);
    }
    if (n == 0) return;
    const NamedArray<Pool::r> markers = sub(ip_rfcn, kKeyword);
    // A nonzero marker is the id of a curve given in place of the number in that field; without a
    // marker array the fields are plain numbers.
    const auto marker = [&](std::int64_t j) {
        return room(markers) >= j ? static_cast<std::int32_t>(std::lround(at(markers, j))) : 0;
    };
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(node_total, 0)));
    std::int64_t length = 0, vertices = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int64_t iw = std::int64_t{kInts} * (k - 1);
        const std::int64_t rw = std::int64_t{kReals} * (k - 1);
        const std::int32_t id = cmd::int_word(kKeyword, iw + 1);
        const std::int32_t type = cmd::int_word(kKeyword, iw + 2);
        const std::int32_t entity = cmd::int_word(kKeyword, iw + 3);
        const std::int32_t unscaled = cmd::int_word(kKeyword, iw + 4);
        double rv[kReals];
        for (std::int32_t j = 0; j < kReals; ++j)
            rv[j] = cmd::real_word(kKeyword, rw + 1 + j);
        const double t0 = rv[0], fs = rv[1], on = rv[2];
        // Zero stands for "not given" in these fields: no end time, no largest spacing, a spacing
        // factor of 5 and a background density of 1 kg/m3.
        const double off = rv[3] == 0.0 ? kNone : rv[3];
        const double h_max = rv[4] == 0.0 ? kNone : rv[4];
        const double k_h = rv[5] == 0.0 ? 5.0 : rv[5];
        const double mu_b = rv[6];
        const double rho_b = rv[7] == 0.0 ? density_factor() : rv[7];
        std::int32_t titled = 0;
        std::string title = title_normalize(
            cmd::text(kKeyword, std::int64_t{kTitleLength} * (k - 1) + 1, kTitleLength),
            kTitleLength, titled);
        const std::int32_t line = titled != 0 ? 2 : 1;
        msg_context_set(kKeyword, k, line, 0);
        const std::int32_t target_id = marker(rw + 1), scale_id = marker(rw + 2);
        const std::int32_t target_curve = target_id != 0 ? curve_index(target_id, kKeyword) : 0;
        const std::int32_t scale_curve = scale_id != 0 ? curve_index(scale_id, kKeyword) : 0;
        // Vertices reserved for this command, also the upper bound for its grid in the filter:
        // 50000 nodes give 51000. The grid can therefore change from cycle to cycle without
        // resizing.
        const std::int32_t budget = std::min(node_total + 1000, 10000000);
        std::int32_t* ir = irec(k);
        ir[kId] = id;
        ir[kBudget] = budget;
        ir[kTargetCurve] = target_curve;
        ir[kScaleCurve] = scale_curve;
        // First and last count from 1 and are inclusive. An empty selection ends with last = first
        // - 1, which the cycle turns into an empty span.
        ir[kListFirst] = static_cast<std::int32_t>(length + 1);
        ir[kVertexFirst] = static_cast<std::int32_t>(vertices + 1);
        ir[kUnscaled] = unscaled;
        vertices += budget;

        std::fill(marks.begin(), marks.end(), 0);
        // Passed as copies because the selection reports an unknown entity through the id, while
        // the message and the echo need the values as entered.
        std::int32_t sel_type = type, sel_id = entity;
        entity_node_flags(marks, sel_type, sel_id, kKeyword);
        if (sel_id == -1)
            msg_error_entity(kKeyword, k, line + 1, 3, kMsgInvalidEntity, 1, entity, 0, 0);
        const auto marked = [&](std::int32_t node) {
            return node >= 1 && node <= node_total && marks[static_cast<std::size_t>(node - 1)] != 0;
        };
        // The sign written to the maps and the kActive word must agree from the start, since the
        // cycle flips the signs only when the activity differs from that word.
        const bool active_now = on == 0.0;
        double c_max = 0.0;
        if (pass == 2) {
            std::int32_t* e2i = ptr(ip_freq_cut_e2i);
            for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
                const std::int32_t count = element_count(t);
                if (count <= 0) continue;
                const std::int32_t width = solid_descriptor(t).nodes;
                const std::int32_t* node = ptr(solid_family(t).node);
                for (std::int32_t e = 1; e <= count; ++e) {
                    const std::int32_t* en = node + std::int64_t{e - 1} * width;
                    // An element belongs to the command only if all its nodes are selected; one on
                    // the border of the selection keeps its own time step.
                    if (!std::all_of(en, en + width, marked)) continue;
                    c_max = std::max(c_max, wave_speed(e, t));
                    const std::int32_t uid = element_i2u_(e, t);
                    // The map is indexed by the user's element id and holds one command, so of two
                    // commands that share an element the later one governs its step. The member
                    // list keeps it under both.
                    if (uid >= 1 && uid <= element_id_max) e2i[uid - 1] = active_now ? k : -k;
                    st.members.emplace_back(e, t);
                }
            }
            const std::int32_t trusses = element_counts.rebar;
            const std::int64_t words = std::int64_t{kRebarTrussRecordSize} * trusses;
            if (trusses > 0 && room(ip_rebar_itruss) >= words && room(ip_rebar_rtruss) >= words) {
                const std::int32_t* it = ptr(ip_rebar_itruss);
                const double* rt = ptr(ip_rebar_rtruss);
                std::int32_t* r2i = ptr(ip_freq_cut_r2i);
                for (std::int32_t r = 0; r < trusses; ++r) {
                    const std::int64_t base = std::int64_t{kRebarTrussRecordSize} * r;
                    if (!marked(it[base + kRebarWordNode1 - 1]) ||
                        !marked(it[base + kRebarWordNode2 - 1]))
                        continue;
                    // The truss wave speed is set from the record here only; the truss hook does
                    // not update it.
                    if (rt[base] > 0.0)
                        c_max = std::max(c_max, std::sqrt(rt[base + 2] * rt[base + 1] *
                                                          rt[base + 3] / rt[base]));
                    r2i[r] = active_now ? k : -k;
                }
            }
            ir[kActive] = active_now ? 1 : 0;
            st.mass.assign(static_cast<std::size_t>(std::max(node_total, 0)), 0.0);
            st.member_first.push_back(static_cast<std::int32_t>(st.members.size()));
        }
        std::int32_t listed = 0;
        for (std::int32_t b = 1; b <= node_total; ++b) {
            if (!marked(b)) continue;
            // Pass 1 only counts, because the list is sized from that count. The nodes of a
            // command stand in increasing order.
            if (pass == 2) at(ip_freq_cut_list, length + 1) = b;
            ++length;
            ++listed;
        }
        ir[kListLast] = static_cast<std::int32_t>(length);
        ir[kVertexLast] = static_cast<std::int32_t>(vertices);
        if (pass == 1) continue;

        double* rr = rrec(k);
        // A target of 0 lets the hooks leave the steps and the factor as they are until the first
        // cycle has set a real one.
        rr[kTarget] = 0.0;
        rr[kFactor] = 1.0;
        rr[kTarget0] = t0;
        rr[kDensity] = rho_b;
        rr[kWaveSpeed] = c_max;
        rr[kOn] = on;
        rr[kOff] = off;
        rr[kScale] = fs;
        rr[kSmallestStep] = kNone;
        rr[kSpacingFactor] = k_h;
        rr[kSpacingMax] = h_max;
        rr[kScaleMin] = kNone;
        rr[kViscosity] = mu_b;

        if (echo_enabled != 0) {
            if (k == 1) {
                const std::string& path = output_file_path(OutputFile::FrequencyCutoffOut);
                // The file is opened and headed at the first command; later commands append their
                // lines. A failure to open ends the run.
                if (!io::unit_is_open(kUnit) && !io::unit_open(kUnit, path, io::OpenMode::Replace)) {
                    std::cout << "\n Error: cannot open the result file " << path << '\n';
                    program_exit_(1);
                }
                write_unit_system_line(kUnit);
                io::unit_write(kUnit, kRule);
                io::unit_write(kUnit, kHeader);
                io::unit_write(kUnit, kRule);
            }
            io::unit_write(kUnit, "#%" + text::field(title_label(title, id, kTitleLength), 100) +
                                      ffmt::I(id, 10));
        }
        if (k == 1) {
            echo_title("[ FREQUENCY CUTOFF ]", 0, 30, 0);
            echo_blank();
        }
        echo_title(label("COMMAND ID"), id, 30, 1);
        echo_string(label("TITLE"), text::trim(title), 30, kTitleLength);
        echo_string(label("Entity type"), entity_type_name(type), 30, 20);
        echo_title(label("Entity ID"), entity, 30, 1);
        if (target_id != 0)
            echo_title(label("Target time step function"), target_id, 30, 1);
        else
            echo_real(label("Target time step size"), t0, 30);
        if (scale_id != 0)
            echo_title(label("Time step scale function"), scale_id, 30, 1);
        else
            echo_real(label("Time step scale factor"), fs, 30);
        echo_real(label("Activation time"), on, 30);
        echo_real(label("Deactivation time"), off, 30);
        echo_title(label("Number of nodes"), listed, 30, 1);
        echo_real(label("Background viscosity"), mu_b, 30);
        echo_real(label("Background density"), rho_b, 30);
        echo_blank();
    }
    // Sized for the lists of all commands together, which is enough for each one: the filter fills
    // it from the start on every call.
    if (pass == 2) st.work.assign(4 * static_cast<std::size_t>(length), 0.0);
    if (pass == 1) {
        const auto size = [](auto a, std::int64_t need) {
            if (room(a) < need) db_resize(a, 0, need - room(a));
        };
        // Arrays only grow here. The grid arrays share one vertex range per command, with 6, 4 and
        // 1 words per vertex.
        size(ip_freq_cut_list, length);
        size(ip_freq_cut_val, 6 * vertices);
        size(ip_freq_cut_velo, 4 * vertices);
        size(ip_freq_cut_mass, vertices);
        size(ip_freq_cut_e2i, element_id_max);
        size(ip_freq_cut_xi, element_id_max);
        size(ip_freq_cut_r2i, element_counts.rebar);
        size(ip_freq_cut_bc, 3 * std::int64_t{node_total});
    }
}

void frequency_cutoff_element(std::int32_t e, std::int32_t type, double& dt, double c, double s) {
    const std::int32_t uid = element_i2u_(e, type);
    if (uid < 1 || uid > room(ip_freq_cut_e2i)) return;
    const std::int32_t k = ptr(ip_freq_cut_e2i)[uid - 1];
    // Zero is an element of no command, negative one whose command is inactive; neither is
    // touched.
    if (k <= 0) return;
    double* rr = rrec(k);
    // Recorded before dt is raised below, because the next target is derived from the steps the
    // elements would have by themselves.
    rr[kSmallestStep] = std::min(rr[kSmallestStep], dt);
    double phi = 1.0;
    const double target = rr[kTarget];
    if (target != 0.0) {
        const double t =
            irec(k)[kUnscaled] != 0 ? dt : std::max(time_data[kAllowedStepMin], dt);
        // Share of the acceleration deviation that the element's own step can bear: t = 2e-7 with
        // a target of 1e-6 gives 0.5 * 0.04 = 0.02. Unless the command rules out mass scaling, t
        // is first raised to the allowed minimum step. The value can exceed 1, but the command's
        // minimum starts from 1.
        phi = 0.5 * (t / target) * (t / target);
    }
    // The element no longer limits the run below the target; the filter makes up for it by
    // reducing the accelerations its step cannot follow.
    dt = std::max(dt, target);
    rr[kFactor] = std::min(rr[kFactor], phi);
    rr[kWaveSpeed] = std::max(rr[kWaveSpeed], c / std::sqrt(std::max(s, 1.0)));
    if (uid <= room(ip_freq_cut_xi)) ptr(ip_freq_cut_xi)[uid - 1] = phi;
}

void frequency_cutoff_element_dt(std::int32_t truss, double& dt) {
    if (truss < 1 || truss > room(ip_freq_cut_r2i)) return;
    const std::int32_t k = ptr(ip_freq_cut_r2i)[truss - 1];
    if (k < 1) return;
    double* rr = rrec(k);
    // Same order as for the elements: the truss's own step is recorded first, then dt is raised,
    // with old kept for the factor. The switch against mass scaling is not consulted here.
    rr[kSmallestStep] = std::min(rr[kSmallestStep], dt);
    const double old = dt, target = rr[kTarget];
    dt = std::max(dt, target);
    if (target != 0.0) {
        const double t = std::max(time_data[kAllowedStepMin], old) / target;
        rr[kFactor] = std::min(rr[kFactor], 0.5 * t * t);
    }
}

bool frequency_cutoff_unscaled(std::int32_t e, std::int32_t type) {
    if (st.commands == 0) return false;
    const std::int32_t uid = element_i2u_(e, type);
    if (uid < 1 || uid > room(ip_freq_cut_e2i)) return false;
    // The magnitude is taken so that the answer does not change while the command is inactive.
    const std::int32_t k = std::abs(ptr(ip_freq_cut_e2i)[uid - 1]);
    return k != 0 && irec(k)[kUnscaled] == 1;
}

double frequency_cutoff_factor() {
    if (st.commands == 0) return 1.0;
    double f = 0.0;
    // The least restrictive command decides. A largest factor of 0 is answered with 1, as is a
    // model without commands.
    for (std::int32_t k = 1; k <= st.commands; ++k)
        f = std::max(f, rrec(k)[kFactor]);
    return f == 0.0 ? 1.0 : f;
}

namespace {

void frequency_cutoff_apply() {
    const auto& td = time_data;
    const double t = td[kCurrentTime];
    const bool text = text_cycle();
    EnergyAccount& acc = energy_account;
    // The kinetic share is a value of the current output and is summed anew over the commands; the
    // dissipated work keeps accumulating over the run.
    if (text) acc.cutoff_kinetic = 0.0;
    const std::int64_t nodes = node_total;
    if (nodes <= 0 || room(ip_node_acc) < 3 * nodes || room(ip_node_mass) < nodes) return;
    const PoolGuard guard("the frequency cut-off");
    // The smallest mass-scaling factor of each command's deformable members.
    for (std::int32_t k = 1; k <= st.commands; ++k) {
        // Rigid members are left out. A command without deformable solids keeps 1e20, which makes
        // the filter's wanted spacing almost 0 and leaves the grid size to the largest face and
        // the vertex budget.
        double s_min = kNone;
        if (static_cast<std::size_t>(k) < st.member_first.size())
            for (std::int32_t j = st.member_first[static_cast<std::size_t>(k - 1)];
                 j < st.member_first[static_cast<std::size_t>(k)]; ++j) {
                const auto [e, type] = st.members[static_cast<std::size_t>(j)];
                if (mat_type(part_mat(element_part(e, type))) == kRigidMaterial) continue;
                s_min = std::min(s_min, element_mscale(e, type));
            }
        rrec(k)[kScaleMin] = s_min;
    }
    const std::span<std::int32_t> e2i(ptr(ip_freq_cut_e2i),
                                      static_cast<std::size_t>(room(ip_freq_cut_e2i)));
    const std::span<std::int32_t> r2i(ptr(ip_freq_cut_r2i),
                                      static_cast<std::size_t>(room(ip_freq_cut_r2i)));
    // The acceleration phase divides by the nodal mass with its added mass.
    if (st.mass.size() < static_cast<std::size_t>(nodes))
        st.mass.resize(static_cast<std::size_t>(nodes));
    double* mass = st.mass.data();
    {
        const double* m = ptr(ip_node_mass);
        const double* added = room(ip_node_addmass) >= nodes ? ptr(ip_node_addmass) : nullptr;
        // The filter rebuilds forces as mass times acceleration, so it needs the very mass the
        // accelerations were divided by.
        for (std::int64_t i = 0; i < nodes; ++i)
            mass[i] = m[i] + (added ? added[i] : 0.0);
    }
    CutoffNodes nd{};
    nd.x = ptr(ip_node_coord);
    nd.v = ptr(ip_node_velo);
    nd.a = ptr(ip_node_acc);
    nd.mass = mass;
    // Optional arrays are passed as null when they do not cover every node, and the filter then
    // treats no node as prescribed, excluded or rigid.
    nd.bc = room(ip_freq_cut_bc) >= 3 * nodes ? ptr(ip_freq_cut_bc) : nullptr;
    nd.free_flag = room(ip_node_free) >= nodes ? ptr(ip_node_free) : nullptr;
    nd.merge = room(ip_node_merge) >= nodes ? ptr(ip_node_merge) : nullptr;
    nd.rigid = room(ip_node_rigid) >= nodes ? ptr(ip_node_rigid) : nullptr;
    nd.work = st.work.data();
    for (std::int32_t k = 1; k <= st.commands; ++k) {
        std::int32_t* ir = irec(k);
        double* rr = rrec(k);
        const double t0 = ir[kTargetCurve] != 0 ? curve_value(ir[kTargetCurve], t) : rr[kTarget0];
        const double fs = ir[kScaleCurve] != 0 ? curve_value(ir[kScaleCurve], t) : rr[kScale];
        const double dt_r = rr[kSmallestStep];
        // A zero base step or a zero scale switches that criterion off; with both given the
        // smaller wins. T0 = 1e-6, fs = 5 and a smallest step of 1e-7 give 5e-7.
        const double target = t0 == 0.0 ? fs * dt_r : (fs == 0.0 ? t0 : std::min(t0, fs * dt_r));
        rr[kTarget] = target;
        // Starts the next collection. dt_r keeps the old minimum for the comparison and the output
        // line below.
        rr[kSmallestStep] = kNone;
        const bool active = rr[kOn] <= t && t <= rr[kOff];
        if (active != (ir[kActive] == 1)) {
            // Rebar members follow the activity like the solids: a released truss must not
            // keep reporting the target step.
            cutoff_map_activity(e2i, k, active);
            cutoff_map_activity(r2i, k, active);
            ir[kActive] = active ? 1 : 0;
        }
        if (!active) continue;
        const bool lines = text && lines_open();
        // The members' own steps already exceed the target, so no filtering is needed. The output
        // line then shows spacing 0 and a ratio below 1.
        if (dt_r > target) {
            if (lines)
                result_line_write(kUnit, ffmt::E(t, 13, 6) + ffmt::I(ir[kId], 10) +
                                             ffmt::E(0.0, 13, 5) + ffmt::E(target / dt_r, 13, 5));
            continue;
        }
        CutoffSettings s{};
        s.target = target;
        s.c_max = rr[kWaveSpeed];
        s.s_min = rr[kScaleMin];
        s.k_h = rr[kSpacingFactor];
        s.h_max = rr[kSpacingMax];
        s.factor = rr[kFactor];
        s.rho_b = rr[kDensity];
        s.mu_b = rr[kViscosity];
        s.dt = td[kTimeStep];
        s.face_size = face_size_max;
        s.budget = ir[kBudget];
        s.text = text;
        nd.list = std::span<const std::int32_t>(ptr(ip_freq_cut_list) + ir[kListFirst] - 1,
                                                static_cast<std::size_t>(std::max(
                                                    ir[kListLast] - ir[kListFirst] + 1, 0)));
        // One vertex offset places the command in all three grid arrays, scaled by their words per
        // vertex.
        const std::int64_t v0 = ir[kVertexFirst] - 1;
        const CutoffResult res =
            cutoff_filter(s, nd, ptr(ip_freq_cut_val) + 6 * v0, ptr(ip_freq_cut_velo) + 4 * v0,
                          ptr(ip_freq_cut_mass) + v0);
        acc.cutoff_dissipated += res.dissipated;
        if (text) acc.cutoff_kinetic += res.energy;
        if (lines)
            result_line_write(kUnit, ffmt::E(t, 13, 6) + ffmt::I(ir[kId], 10) +
                                         ffmt::E(4.0 * res.delta, 13, 5) +
                                         ffmt::E(target / dt_r, 13, 5) + ffmt::E(res.energy, 13, 5));
        // The element hook can only raise the wave speed, so a decay of 1 % per filtered cycle
        // lets it follow a falling one. With rebar trusses in the model it is held, because their
        // speed enters once at input and would fade away.
        if (element_counts.rebar == 0) rr[kWaveSpeed] *= 0.99;
    }
}

} // namespace

void frequency_cutoff_update(std::int32_t mode) {
    if (st.commands == 0) return;
    if (mode == 1) {
        frequency_cutoff_apply();
        return;
    }
    // The other mode opens a new collection of the factor. It belongs after the filter and
    // frequency_cutoff_factor have read the old values and before the hooks report again, since
    // the hooks only lower it.
    for (std::int32_t k = 1; k <= st.commands; ++k)
        rrec(k)[kFactor] = 1.0;
}

std::int32_t frequency_cutoff_count() {
    return st.commands;
}

void frequency_cutoff_reset() {
    // The pooled records stay, but with a command count of 0 the functions that test it return
    // before reading them.
    st = State{};
}

} // namespace tervane
