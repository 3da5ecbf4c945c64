// Per-particle fields of the set-up: the box-face clamp code, function-defined initial stresses
// and the random flow-stress variation of SPH particles, and the binding of particles to the
// solid elements of a part.
#include "particles/pdomain_setup.hpp"

#include "core/named_arrays.hpp"
#include "functions/function_eval.hpp"
#include "functions/random_generator.hpp"
#include "model/command_instance.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

// Fills particle fields during the set-up and ties particles to the solid elements they lie in.
// The two stress routines pick the commands that name the given sub-domain and write to arrays
// numbered from the first SPH particle, hence sph_offset. The two part routines share one path:
// list the solids, box them, sort the boxes into an ElementGrid with grid_fill, then try the
// elements of a particle's cell with solid_inverse_map. One stores the element found, the other
// interpolates a velocity from it. The mark 1 in ip_pdomain_leak is honoured by the stress
// routines and set by the velocity routine.
constexpr std::int32_t kInitialStressFunctionKeyword = 105;
constexpr std::int32_t kFlowStressKeyword = 236;

// The single-precision value of 0.9.
constexpr double kClampTolerance = 0.8999999761581421;

// The three kinds ahead of SPH come first in the common numbering, so subtracting their counts
// turns particle number a into an SPH number that starts at 1. With counts 100, 50 and 20,
// particle 171 is SPH particle 1. The pressure and leak arrays take the common number; stress and
// history take the SPH number.
std::int64_t sph_offset() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    return std::int64_t{id[0]} + id[1] + id[2];
}

} // namespace

std::int32_t pdomain_clamp_code(const double* x, const double* box, double d,
                                const std::int32_t* codes,
                                const std::array<std::int32_t, 3>& symmetry) {
    const double t = kClampTolerance * d;
    std::int32_t bits = 0;
    bool wall = false;
    for (int k = 0; k < 3; ++k) {
        const bool near_lo = std::fabs(x[k] - box[k]) < t;
        const bool near_hi = std::fabs(x[k] - box[3 + k]) < t;
        const std::int32_t lo = codes[2 * k], hi = codes[2 * k + 1];
        // Code 2 is tested before the symmetry switch, so such a face forces the result 7 even on
        // an axis whose own bit is suppressed.
        if ((near_lo && lo == 2) || (near_hi && hi == 2)) wall = true;
        if (symmetry[static_cast<std::size_t>(k)] == 1) continue;
        // Both faces share one test so that an axis adds its bit at most once. In a box thinner
        // than the tolerance two additions would carry into the bit of the next axis.
        if ((near_lo && lo == 1) || (near_hi && hi == 1)) bits += 1 << k;
    }
    // Turns the bit sum (x 1, y 2, z 4) into the face code, whose order differs from 3 upwards: z
    // alone sums to 4 and gives 3, while x with z sums to 5 and gives 6.
    constexpr std::int32_t kCode[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    return wall ? 7 : kCode[bits];
}

// Commands are applied in input order. With the add switch off, a later command for the same
// sub-domain overwrites an earlier one; with it on, its values are added to what the arrays
// already hold.
void pdomain_initial_stress(std::int32_t id, std::int32_t m, std::int32_t t, std::int32_t first,
                            std::int32_t last) {
    const std::int32_t n_cmd = cmd::count(kInitialStressFunctionKeyword);
    const std::int64_t n = at(ip_pdomain_idata, 4), off = sph_offset();
    // Word 198 of the material's parameter row serves as the bulk modulus. Without an internal
    // material it stays zero, which for types 3 and 8 ends in the stop below.
    const double K = m > 0 ? at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + 198) : 0.0;
    for (std::int32_t c = 1; c <= n_cmd; ++c) {
        const CommandInstance ci{kInitialStressFunctionKeyword, c, 80};
        const std::int32_t type = ci.integer(1);
        if ((type != entity_sph && type != entity_discrete_particle) || ci.integer(2) != id)
            continue;
        if (last < first) continue;
        // A fluid without bulk modulus has no volumetric strain to give.
        if ((t == 3 || t == 8) && K == 0.0)
            command_stop(kInitialStressFunctionKeyword, c, 1, 2,
                         "material " + std::to_string(m > 0 ? mat_i2u(m) : 0) +
                             " of the SPH sub-domain has no bulk modulus for the volumetric "
                             "strain of its initial stress");
        std::int32_t f[6];
        for (int k = 0; k < 6; ++k) {
            // A function id of zero makes this component zero. With add off that clears the stored
            // stress component; with add on it leaves it as it was.
            const std::int32_t fid = ci.integer(3 + k);
            f[k] = fid != 0 ? curve_index(fid, kInitialStressFunctionKeyword) : 0;
        }
        const bool add = ci.integer(9) != 0;
        for (std::int32_t a = first; a <= last; ++a) {
            if (at(ip_pdomain_leak, a) == 1) continue;
            const float* x = ptr(ip_pdomain_coord) + 8 * std::int64_t{a - 1};
            // The functions get the position through the shared evaluation context, not as an
            // argument. Both point slots receive the same coordinates, so a function reading
            // either one sees this particle.
            for (std::size_t k = 0; k < 3; ++k) {
                eval_context[kContextPoint + k] = x[k];
                eval_context[kContextPoint0 + k] = x[k];
            }
            // Evaluated anew: the position changes from particle to particle.
            double sigma[6];
            for (int k = 0; k < 6; ++k)
                sigma[k] = f[k] != 0 ? curve_value_fresh(f[k], 0.0) : 0.0;
            // Pressure is positive in compression. Stresses of -3, -3 and -3 give p = 3, and with
            // K = 300 the volumetric strain below is -0.01.
            const double p = -(sigma[0] + sigma[1] + sigma[2]) / 3.0;
            const double ev = K != 0.0 ? -p / K : 0.0;
            const std::int64_t s = a - off;
            float* stress = ptr(ip_pdomain_stress) + 6 * (s - 1);
            float* hist = ptr(ip_pdomain_hist);
            // The sum is formed in double and narrowed once on storing, so the switch between
            // adding and replacing sits in one place for all the fields.
            const auto put = [add](float& w, double v) {
                w = static_cast<float>(add ? double(w) + v : v);
            };
            put(at(ip_pdomain_pres, a), p);
            put(at(ip_pdomain_pres0, a), p);
            for (int k = 0; k < 6; ++k)
                put(stress[k], sigma[k]);
            // The history array is stored variable by variable in blocks of n words, one word per
            // SPH particle, so this is the fifteenth variable of particle s. The same pressure
            // goes to the two pressure arrays above and must be kept in step with them.
            put(hist[14 * n + s - 1], p);
            if (t == 3 || t == 8) put(hist[7 * n + s - 1], ev);
        }
    }
}

void pdomain_flow_stress_variation(std::int32_t id, std::int32_t m, std::int32_t t,
                                   std::int32_t first, std::int32_t last) {
    // Seeding on entry separates the numbers used here from whatever was drawn earlier in the
    // set-up, so the seeding and the ten discarded draws must stay ahead of the particle loop.
    pdomain_seed_generator();
    for (int k = 0; k < 10; ++k)
        (void)random_draw_single();
    const std::int32_t n_cmd = cmd::count(kFlowStressKeyword);
    const std::int64_t n = at(ip_pdomain_idata, 4), off = sph_offset();
    const double rho = m > 0 ? at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + 1) : 0.0;
    for (std::int32_t c = 1; c <= n_cmd; ++c) {
        const CommandInstance ci{kFlowStressKeyword, c, 160};
        if (ci.integer(2) != entity_sph || ci.integer(3) != id || last < first) continue;
        const double alpha = ci.real(1), vref = ci.real(2), cap = ci.real(3);
        for (std::int32_t a = first; a <= last; ++a) {
            // Unused particles draw nothing, so the number a particle gets depends on how many
            // live ones come before it.
            if (at(ip_pdomain_leak, a) == 1) continue;
            const double u = random_draw_single();
            if (t != 50) continue; // the stream advances all the same
            const double mass = at(ip_pdomain_velo, 8 * std::int64_t{a - 1} + 4);
            // The draw u is mapped from 0 .. 1 to -1 .. 1 and scaled up for light particles. With
            // alpha = 0.1, u = 0.75 and rho * vref / mass = 4, v is 0.1 * 0.5 * 2 = 0.1 and the
            // factor 1.1.
            double v = alpha * (2.0 * u - 1.0) * std::sqrt(rho * vref / mass);
            // The division only carries the sign over: v = -0.3 with a cap of 0.2 becomes -0.2. It
            // cannot divide by zero, as |v| exceeds a positive cap here. A cap of zero or less
            // means no limit.
            if (cap > 0.0 && std::fabs(v) > cap) v = cap * v / std::fabs(v);
            const double factor = 1.0 + v;
            float* hist = ptr(ip_pdomain_hist);
            const std::int64_t s = a - off;
            // The fifth history variable is scaled in place, while the eighteenth receives the
            // factor itself.
            hist[4 * n + s - 1] = static_cast<float>(double(hist[4 * n + s - 1]) * factor);
            hist[17 * n + s - 1] = static_cast<float>(factor);
        }
    }
}

// ---- particles in part elements ------------------------------------------------------------

namespace {

// Nodes per solid type 1..9 that bound an element.
constexpr std::int32_t kBoxNodes[9] = {4, 8, 10, 27, 20, 64, 6, 18, 40};

// Element numbers start again from 1 in each solid type, so e identifies an element only together
// with t.
struct SolidRef {
    std::int32_t e, t;
};

struct Bbox {
    double lo[3], hi[3];
};

Bbox element_box(const SolidRef& r) {
    std::int32_t nodes[64];
    element_nodes_(r.e, r.t, nodes);
    // Starts inverted so that the first node sets both ends. An element without a valid node keeps
    // this inverted box, which leaves the union formed in element_boxes unchanged.
    Bbox b{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
    const double* x = ptr(ip_node_coord);
    // The table is indexed by type - 1, and its largest entry, 64, is also the length of the local
    // node array; a type with more nodes would need both changed.
    for (std::int32_t j = 0; j < kBoxNodes[r.t - 1]; ++j) {
        const std::int32_t nd = nodes[j];
        if (nd < 1) continue;
        for (int k = 0; k < 3; ++k) {
            b.lo[k] = std::min(b.lo[k], x[3 * (nd - 1) + k]);
            b.hi[k] = std::max(b.hi[k], x[3 * (nd - 1) + k]);
        }
    }
    return b;
}

// Cells hold the elements whose boxes reach them; list[start[c] .. start[c + 1] - 1].
struct ElementGrid {
    std::int32_t n[3] = {1, 1, 1};
    double lo[3]{}, cell[3]{1, 1, 1};
    std::vector<std::int32_t> start, list;
    // Numbers cells from 0 with x running fastest: in a grid of 4 by 3 by 2, cell (1, 2, 1) is 1 +
    // 4 * (2 + 3 * 1) = 21. Points beyond the grid are clamped to a border cell, so a result alone
    // does not show that the point lies inside.
    std::int64_t cell_of(const double* x) const {
        std::int64_t c[3];
        for (int k = 0; k < 3; ++k)
            c[k] = std::clamp<std::int64_t>(static_cast<std::int64_t>((x[k] - lo[k]) / cell[k]), 0,
                                            n[k] - 1);
        return c[0] + n[0] * (c[1] + std::int64_t{n[1]} * c[2]);
    }
    // Complements cell_of, which never refuses a point. The limits themselves count as inside.
    bool inside_grid(const double* x) const {
        for (int k = 0; k < 3; ++k)
            if (x[k] < lo[k] || x[k] > lo[k] + n[k] * cell[k]) return false;
        return true;
    }
};

// Sorts elements into cells by counting: the first pass counts the entries per cell, the second
// turns the counts into starts and fills the list. The grid's n, lo and cell must be set before
// the call. An element is listed in every cell its box overlaps, by its index in boxes, and these
// indices ascend within a cell.
void grid_fill(ElementGrid& g, const std::vector<Bbox>& boxes) {
    const std::int64_t cells = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    std::vector<std::int32_t> count(static_cast<std::size_t>(cells) + 1, 0);
    const auto range = [&g](const Bbox& b, int k, std::int64_t& a, std::int64_t& z) {
        a = std::clamp<std::int64_t>(static_cast<std::int64_t>((b.lo[k] - g.lo[k]) / g.cell[k]), 0,
                                     g.n[k] - 1);
        z = std::clamp<std::int64_t>(static_cast<std::int64_t>((b.hi[k] - g.lo[k]) / g.cell[k]), 0,
                                     g.n[k] - 1);
    };
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::int32_t> fill;
        if (pass == 1) {
            // One start more than there are cells lets the last cell find its end in the same way
            // as the others. Counts of 2, 0 and 3 give starts 0, 2, 2, 5, where equal neighbours
            // mean an empty cell.
            g.start.assign(static_cast<std::size_t>(cells) + 1, 0);
            for (std::int64_t c = 0; c < cells; ++c)
                g.start[static_cast<std::size_t>(c + 1)] =
                    g.start[static_cast<std::size_t>(c)] + count[static_cast<std::size_t>(c)];
            g.list.assign(static_cast<std::size_t>(g.start.back()), 0);
            // The write positions are a copy, because start itself must still hold the beginnings
            // when the filling is done.
            fill.assign(g.start.begin(), g.start.end() - 1);
        }
        for (std::size_t e = 0; e < boxes.size(); ++e) {
            std::int64_t a[3], z[3];
            for (int k = 0; k < 3; ++k)
                range(boxes[e], k, a[k], z[k]);
            for (std::int64_t iz = a[2]; iz <= z[2]; ++iz)
                for (std::int64_t iy = a[1]; iy <= z[1]; ++iy)
                    for (std::int64_t ix = a[0]; ix <= z[0]; ++ix) {
                        const std::int64_t c = ix + g.n[0] * (iy + std::int64_t{g.n[1]} * iz);
                        if (pass == 0)
                            ++count[static_cast<std::size_t>(c)];
                        else
                            g.list[static_cast<std::size_t>(fill[static_cast<std::size_t>(c)]++)] =
                                static_cast<std::int32_t>(e);
                    }
        }
    }
}

// A part id that does not map to a positive internal number yields an empty list, whereas id 0
// takes the solids of every part. The order is by type, then by element number.
std::vector<SolidRef> part_solids(std::int32_t part_id) {
    std::vector<SolidRef> out;
    const std::int32_t p = part_id != 0 ? part_u2i(part_id, 0) : 0;
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_counts.solid[static_cast<std::size_t>(t - 1)]; ++e)
            if (part_id == 0 || (p > 0 && element_part(e, t) == p)) out.push_back({e, t});
    return out;
}

// Types that are neither tet nor hex take the third form in the tests below: three coordinates
// that sum to one and a fourth running from -1 to 1.
bool tet(std::int32_t t) {
    return t == 1 || t == 3 || t == 5;
}
bool hex(std::int32_t t) {
    return t == 2 || t == 4 || t == 6;
}

// Each element's box, and the box around them all.
std::vector<Bbox> element_boxes(const std::vector<SolidRef>& solids, Bbox& all) {
    std::vector<Bbox> boxes;
    boxes.reserve(solids.size());
    all = Bbox{{1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
    for (const SolidRef& r : solids) {
        boxes.push_back(element_box(r));
        for (int k = 0; k < 3; ++k) {
            all.lo[k] = std::min(all.lo[k], boxes.back().lo[k]);
            all.hi[k] = std::max(all.hi[k], boxes.back().hi[k]);
        }
    }
    return boxes;
}

} // namespace

// Particles for which no element is found are left untouched and so stay as they were. The module
// flag is set first, even if nothing gets bound.
void pdomain_bind_to_part(std::int32_t first, std::int32_t count, std::int32_t part_id) {
    pdomain_module.part_particles = 1;
    const std::vector<SolidRef> solids = part_solids(part_id);
    if (solids.empty() || count <= 0) return;
    Bbox all{};
    const std::vector<Bbox> boxes = element_boxes(solids, all);
    const auto t = static_cast<double>(solids.size());
    const double D[3] = {all.hi[0] - all.lo[0], all.hi[1] - all.lo[1], all.hi[2] - all.lo[2]};
    // Edge of a cube that would split the overall box into about as many cells as there are
    // elements. The floor of 1e-300 keeps w above zero when the elements lie in a plane.
    double w = std::cbrt(std::max(D[0] * D[1] * D[2], 1e-300) / (t + 1.0));
    ElementGrid g;
    for (int attempt = 0; attempt < 64; ++attempt) {
        for (int k = 0; k < 3; ++k)
            g.n[k] = static_cast<std::int32_t>(std::min(D[k] / w, 1e6)) + 1;
        // The product is taken in double because three axes of up to a million cells overflow an
        // integer. All axes shrink together: with ten elements, 3 by 3 by 3 becomes 2 by 2 by 2.
        // An axis of 2 goes to 1, and 1 by 1 by 1 always passes since t is at least 1.
        while (double(g.n[0]) * g.n[1] * g.n[2] > t)
            for (auto& c : g.n)
                c = c < 3 ? 1 : c - 1;
        for (int k = 0; k < 3; ++k) {
            g.lo[k] = all.lo[k];
            // An axis without extent gets a cell width of 1 to avoid a division by zero in
            // cell_of.
            g.cell[k] = D[k] > 0.0 ? D[k] / g.n[k] : 1.0;
        }
        grid_fill(g, boxes);
        // Small cells list a large element many times over. Cells grow by a fifth until the list
        // averages under 20 entries per element or one cell is left; after 64 rounds the last grid
        // is used as it stands.
        if (g.list.size() < 20 * solids.size() || g.n[0] * g.n[1] * g.n[2] == 1) break;
        w *= 1.2;
    }
    std::int32_t previous = -1;
    for (std::int32_t j = 0; j < count; ++j) {
        const std::int64_t a = first + j;
        const float* xf = ptr(ip_pdomain_coord) + 8 * (a - 1);
        const double x[3] = {xf[0], xf[1], xf[2]};
        const std::int64_t c = g.cell_of(x);
        const auto b = static_cast<std::size_t>(g.start[static_cast<std::size_t>(c)]);
        const auto z = static_cast<std::size_t>(g.start[static_cast<std::size_t>(c + 1)]);
        if (b == z) continue;
        std::vector<std::int32_t> candidates;
        // Tries the element that took the last bound particle first, since consecutive particles
        // often share one. It need not belong to this cell, because the inside test below decides.
        if (previous >= 0) candidates.push_back(previous);
        for (std::size_t q = b; q < z; ++q)
            candidates.push_back(g.list[q]);
        for (const std::int32_t k : candidates) {
            const SolidRef& r = solids[static_cast<std::size_t>(k)];
            double s[4] = {0, 0, 0, 0};
            solid_inverse_map(r.e, r.t, x, s, 0.0);
            bool in;
            if (tet(r.t))
                in = s[0] > -1e-4 && s[1] > -1e-4 && s[2] > -1e-4 && s[3] > -1e-4;
            else if (hex(r.t))
                in = std::max({std::fabs(s[0]), std::fabs(s[1]), std::fabs(s[2])}) < 1.0001;
            else
                in = s[0] > -1e-4 && s[1] > -1e-4 && s[2] > -1e-4 && std::fabs(s[3]) < 1.0001;
            // The first element that accepts the point wins, so a particle on a shared face goes
            // to whichever comes first among the candidates.
            if (!in) continue;
            std::int32_t* el = ptr(ip_pdomain_element) + 2 * (a - 1);
            el[0] = r.e;
            el[1] = r.t;
            float* loc = ptr(ip_pdomain_parloc) + 4 * (a - 1);
            for (int q = 0; q < 4; ++q)
                loc[q] = static_cast<float>(s[q]);
            at(ip_pdomain_active, a) = 0;
            element_mapping_set(r.e, r.t, 2);
            previous = k;
            break;
        }
    }
}

void pdomain_part_velocity(std::int32_t first, std::int32_t last, std::int32_t part_id) {
    if (last < first) return;
    std::vector<SolidRef> solids;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t ne = element_counts.solid[static_cast<std::size_t>(t - 1)];
        if (ne == 0) continue;
        std::vector<std::int32_t> marks(static_cast<std::size_t>(ne), 0);
        entity_element_flags(6, part_id, t, marks, 0);
        for (std::int32_t e = 1; e <= ne; ++e)
            if (marks[static_cast<std::size_t>(e - 1)] != 0) solids.push_back({e, t});
    }
    const auto n = static_cast<std::int64_t>(solids.size());
    // Without any solid in the part there is no velocity to take, so the whole range becomes
    // unused.
    if (n == 0) {
        for (std::int64_t a = first; a <= last; ++a)
            at(ip_pdomain_leak, a) = 1;
        return;
    }
    Bbox all{};
    const std::vector<Bbox> boxes = element_boxes(solids, all);
    // The margin of 0.001 of the largest extent also gives a flat set of elements some thickness,
    // so the volume used for the cell count does not vanish.
    const double grow =
        0.001 * std::max({all.hi[0] - all.lo[0], all.hi[1] - all.lo[1], all.hi[2] - all.lo[2]});
    double Lx[3];
    for (int k = 0; k < 3; ++k) {
        all.lo[k] -= grow;
        all.hi[k] += grow;
        Lx[k] = std::max(all.hi[k] - all.lo[k], 1e-300);
    }
    // Cells per unit length for about one cell per element; multiplied by an axis length it gives
    // that axis's cell count.
    const double s = std::cbrt(double(n) / (Lx[0] * Lx[1] * Lx[2]));
    ElementGrid g;
    for (int k = 0; k < 3; ++k) {
        const double v = std::round(std::min(s * Lx[k], 1e6));
        g.n[k] = v < 2.0 ? 1 : static_cast<std::int32_t>(v);
    }
    // Only the longest axes give way here, which keeps the cells close to cubes: with ten
    // elements, 3 by 3 by 2 becomes 2 by 2 by 2.
    while (std::int64_t{g.n[0]} * g.n[1] * g.n[2] > n) {
        const std::int32_t big = std::max({g.n[0], g.n[1], g.n[2]});
        for (auto& c : g.n)
            if (c == big) c = std::max(c - 1, 1);
    }
    for (int k = 0; k < 3; ++k) {
        g.lo[k] = all.lo[k];
        g.cell[k] = Lx[k] / g.n[k];
    }
    grid_fill(g, boxes);
    const double* v = ptr(ip_node_velo);
    for (std::int64_t a = first; a <= last; ++a) {
        float* xf = ptr(ip_pdomain_coord) + 8 * (a - 1);
        const double x[3] = {xf[0], xf[1], xf[2]};
        if (!g.inside_grid(x)) {
            at(ip_pdomain_leak, a) = 1;
            continue;
        }
        const std::int64_t c = g.cell_of(x);
        const auto b = static_cast<std::size_t>(g.start[static_cast<std::size_t>(c)]);
        const auto z = static_cast<std::size_t>(g.start[static_cast<std::size_t>(c + 1)]);
        if (b == z) {
            at(ip_pdomain_leak, a) = 1;
            continue;
        }
        // An element is considered only if the point exceeds its natural range by less than this.
        // The search ends early at zero, when an element truly contains the point.
        double best = 10.0;
        float* pv = ptr(ip_pdomain_velo) + 8 * (a - 1);
        for (std::size_t q = b; q < z && best > 0.0; ++q) {
            const SolidRef& r = solids[static_cast<std::size_t>(g.list[q])];
            double xi[4] = {0, 0, 0, 0};
            solid_inverse_map(r.e, r.t, x, xi, 1e-6);
            // The largest excess over the natural range in any coordinate, zero inside. A
            // tetrahedron coordinate of 1.0005 or of -0.0005 gives 0.0005, which the final limit
            // of 0.001 still accepts.
            double e = 0.0;
            if (tet(r.t)) {
                for (int k = 0; k < 4; ++k)
                    e = std::max({e, xi[k] - 1.0, -xi[k]});
            } else if (hex(r.t)) {
                for (int k = 0; k < 4; ++k)
                    e = std::max(e, std::fabs(xi[k]) - 1.0);
            } else {
                for (int k = 0; k < 3; ++k)
                    e = std::max({e, xi[k] - 1.0, -xi[k]});
                e = std::max(e, std::fabs(xi[3]) - 1.0);
            }
            if (!(e < best)) continue;
            // The coordinates are pulled back into the element so that the velocity is
            // interpolated, not extrapolated. Where coordinates must sum to one, the last of them
            // is recomputed from the others.
            if (tet(r.t)) {
                for (int k = 0; k < 3; ++k)
                    xi[k] = std::clamp(xi[k], 0.0, 1.0);
                xi[3] = 1.0 - xi[0] - xi[1] - xi[2];
            } else if (hex(r.t)) {
                for (double& c0 : xi)
                    c0 = std::clamp(c0, -1.0, 1.0);
            } else {
                xi[0] = std::clamp(xi[0], 0.0, 1.0);
                xi[1] = std::clamp(xi[1], 0.0, 1.0);
                xi[2] = 1.0 - xi[0] - xi[1];
                xi[3] = std::clamp(xi[3], -1.0, 1.0);
            }
            double N[64];
            shape_values(xi, r.t, N);
            std::int32_t nodes[64];
            element_nodes_(r.e, r.t, nodes);
            double u[3] = {0, 0, 0};
            for (std::int32_t j = 0; j < element_node_count(r.t); ++j)
                for (int k = 0; k < 3; ++k)
                    u[k] += N[j] * v[3 * (nodes[j] - 1) + k];
            // Only the three velocity words are written; the fourth word of the record holds the
            // mass and must survive.
            for (int k = 0; k < 3; ++k)
                pv[k] = static_cast<float>(u[k]);
            best = e;
        }
        // The test comes after the loop because a poor match may be replaced by a better element
        // later in the cell. If none came closer than 10, best still has its starting value and
        // the particle becomes unused.
        if (best > 0.001) at(ip_pdomain_leak, a) = 1;
    }
}

} // namespace tervane
