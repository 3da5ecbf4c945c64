/*
 * Evaluates the J-integral of each output command over a cylinder around the third axis of a
 * coordinate system. At set-up, jintegral_input runs twice: the first pass refines a grid on the
 * cylinder until enough of its points lie inside elements and returns the slots needed, the second
 * fills those slots with the nearest integration points. jintegral_write later sums the integrand
 * over the stored slots and writes one line per command. The passes and the writer share the
 * command arrays and the slot list, so jintegral_setup must come first.
 */
#include "output/jintegral.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/title_tables.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_counts.hpp"
#include "model/command_instance.hpp"
#include "model/coordinate_systems.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"
#include "output/output_sections.hpp"
#include "output/result_output.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = 160;
constexpr std::int64_t kWords = 100;
constexpr std::int32_t kAllElements = 100;
constexpr std::int32_t kDefaultPoints = 10000;
constexpr std::int32_t kMostPoints = 10000000;
constexpr int kMostRefinements = 50;
constexpr double kMostGridPoints = 1.0e8;
constexpr std::int32_t kMsgInvalidNumber = 202;
constexpr std::int32_t kMsgBadConvergence = 59;
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

// Each command owns 100 words, with c and j counted from 1. The integers hold id, first slot, last
// slot and coordinate system. The reals hold the area per grid point, radius and thickness in
// words 1 to 3, and the grid spacing in word 100.
std::int32_t& j_int(std::int32_t c, std::int64_t j) {
    return at(ip_jintegral_idata, kWords * (c - 1) + j);
}
double& j_real(std::int32_t c, std::int64_t j) {
    return at(ip_jintegral_rdata, kWords * (c - 1) + j);
}

// Limited by the space present, so before the arrays are sized this is 0 and the writer has
// nothing to do.
std::int32_t commands() {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(jintegral_count, room(ip_jintegral_idata) / kWords));
}

// Origin and axes of the command's coordinate system; e3 is the cylinder's axis, and angles run
// from e1 towards e2.
struct Frame {
    double o[3] = {}, e1[3] = {}, e2[3] = {}, e3[3] = {};
};

// An element met by the cylinder: its user id for sorting, its internal index e and its family t.
struct Cut {
    std::int32_t user = 0, e = 0, t = 0;
};

std::string echo_label(std::string_view s) {
    return text::field(s, 30);
}

// Elements of the entity that the cylinder surface cuts, by ascending user id, and their axial
// range.
std::vector<Cut> cut_elements(std::int32_t type, std::int32_t id, double radius, const Frame& fr,
                              double& lo, double& hi) {
    std::vector<Cut> list;
    std::vector<std::int32_t> marks;
    std::array<std::int32_t, kMaxElementNodes> nodes{};
    lo = 1.0e20;
    hi = -1.0e20;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t count = element_count(t);
        if (count <= 0) continue;
        // All elements start marked; a specific entity then narrows the marks, while the
        // all-elements choice leaves them as they are.
        marks.assign(static_cast<std::size_t>(count), 1);
        if (type != kAllElements) entity_element_flags(type, id, t, marks, kKeyword);
        const std::int32_t n = element_node_count(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            if (marks[static_cast<std::size_t>(e - 1)] != 1) continue;
            element_nodes_(e, t, nodes.data());
            double rmin = 1.0e20, rmax = -1.0e20, smin = 1.0e20, smax = -1.0e20;
            for (std::int32_t k = 0; k < n; ++k) {
                const double* x = &at(ip_node_coord,
                                      3 * std::int64_t{nodes[static_cast<std::size_t>(k)] - 1} + 1);
                const double d[3] = {x[0] - fr.o[0], x[1] - fr.o[1], x[2] - fr.o[2]};
                const double s = vec_dot(d, fr.e3);
                // Distance from the axis by Pythagoras. The max keeps rounding from giving a
                // negative root argument for nodes on the axis.
                const double rho = std::sqrt(std::max(0.0, vec_dot(d, d) - s * s));
                rmin = std::min(rmin, rho);
                rmax = std::max(rmax, rho);
                smin = std::min(smin, s);
                smax = std::max(smax, s);
            }
            // Judged by node distances alone: nodes between 4 and 6 from the axis are cut by a
            // radius of 5, nodes between 6 and 8 are not. Without any cut element, lo and hi keep
            // their huge starting values, which the caller must not use as a range.
            if (!(rmin <= radius && radius <= rmax)) continue;
            lo = std::min(lo, smin);
            hi = std::max(hi, smax);
            list.push_back({element_i2u_(e, t), e, t});
        }
    }
    // sweep takes the first element that contains a point, so this order gives a point on a shared
    // face to the element with the lowest user id.
    std::sort(list.begin(), list.end(), [](const Cut& a, const Cut& b) { return a.user < b.user; });
    return list;
}

struct Grid {
    std::int32_t K = 0, L = 0;
};

// One sweep of the cylinder grid at spacing h: the number of points found; slots from `slot`
// are filled while they stay within `last` (slot 0 stores nothing).
std::int64_t sweep(const std::vector<Cut>& cuts, const Frame& fr, double radius, double lo,
                   double hi, double h, Grid& g, std::int64_t slot, std::int64_t last) {
    // K + 1 steps go round the circle and L + 1 along the axis, so neither step exceeds h. Radius
    // 5 and h = 0.5 give 62.8, thus K = 62 and 63 angular steps.
    g.K = static_cast<std::int32_t>(std::floor(kTwoPi * radius / h));
    g.L = static_cast<std::int32_t>(std::floor((hi - lo) / h));
    const double k1 = static_cast<double>(static_cast<float>(g.K + 1));
    const double l1 = static_cast<double>(static_cast<float>(g.L + 1));
    std::int64_t found = 0;
    for (std::int32_t c = 1; c <= g.K + 2; ++c) {
        const double phi = static_cast<double>(static_cast<float>(c)) * kTwoPi / k1;
        const double cs = std::cos(phi), sn = std::sin(phi);
        for (std::int32_t j = 1; j <= g.L + 2; ++j) {
            const double z = lo + static_cast<double>(static_cast<float>(j)) * (hi - lo) / l1;
            double x[3];
            for (int k = 0; k < 3; ++k)
                x[k] = fr.o[k] + radius * cs * fr.e1[k] + radius * sn * fr.e2[k] + z * fr.e3[k];
            for (const Cut& r : cuts) {
                if (!sampling_point_inside(r.e, r.t, x)) continue;
                ++found;
                // Points are counted even when they cannot be stored, so the first pass, with slot
                // 0, learns the number needed.
                if (slot > 0 && slot <= last) {
                    const std::int64_t w = 4 * (slot - 1);
                    at(ip_jintegral_ip, w + 1) = r.e;
                    at(ip_jintegral_ip, w + 2) = r.t;
                    at(ip_jintegral_ip, w + 3) = sampling_nearest_point(r.e, r.t, x);
                    at(ip_jintegral_ip, w + 4) = 1;
                    ++slot;
                }
                // One element per point; otherwise a point on a common face would be counted for
                // both neighbours.
                break;
            }
        }
    }
    return found;
}

// Handles all commands in input order and returns the total number of slots. Pass 1 determines the
// spacing and writes the title table; pass 2 reuses the spacing, stores the points and echoes the
// input. Slots are handed out consecutively, so both passes must see the same commands and find
// the same points.
std::int64_t jintegral_input(std::int32_t pass) {
    std::int64_t slots = 0;
    const std::int32_t total = commands();
    const bool list = pass == 1 && echo_enabled != 0 && continuation_run == 0;
    const int unit = output_file_unit(OutputFile::JIntegralOut);
    if (pass == 1) {
        constexpr std::string_view kBlock = "[ OUTPUT J-INTEGRAL ]";
        echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
        echo_blank();
        if (list && total > 0) title_table_open(OutputFile::JIntegralOut, 102);
    }
    for (std::int32_t i = 1; i <= total; ++i) {
        const CommandInstance c{kKeyword, i, 160};
        const std::int32_t line = c.line(0);
        bool titled = false;
        const std::string title = c.title(titled);
        const std::int32_t id = c.integer(1), entity_type = c.integer(2), entity_id = c.integer(3),
                           csys_id = c.integer(4);
        std::int32_t N = c.integer(5);
        const double radius = c.real(1), thickness = c.real(2);
        if (N == 0) N = kDefaultPoints;
        if (N < 0 || N > kMostPoints) msg_error(kKeyword, i, line, 7, kMsgInvalidNumber, 1);
        if (!(radius > 0.0)) msg_error(kKeyword, i, line, 5, kMsgInvalidNumber, 1);
        Frame fr;
        double velocity[3];
        csys_fetch(csys_id, 1, kKeyword, fr.o, fr.e1, fr.e2, fr.e3, velocity);
        if (list) title_table_row(unit, title_label(title, id, 160), 100, id);
        double lo = 0.0, hi = 0.0;
        const std::vector<Cut> cuts = cut_elements(entity_type, entity_id, radius, fr, lo, hi);
        // Area of the cylinder between lo and hi. It is 0 without cut elements, which makes h zero
        // below and ends in the convergence message.
        const double A = cuts.empty() ? 0.0 : kTwoPi * radius * (hi - lo);
        // The first guess divides the area into N square cells: radius 5 and height 10 give A =
        // 314.16, and N = 10000 gives h = 0.177. Pass 2 takes the spacing that pass 1 settled on.
        double h = pass == 1 ? std::sqrt(A / N) : j_real(i, 100);
        const std::int64_t first = slots + 1;
        const std::int64_t last_room = pass == 2 ? room(ip_jintegral_ip) / 4 : 0;
        Grid g;
        std::int64_t found = 0;
        for (int repetition = 0;; ++repetition) {
            // No cut element, or cut elements no point can lie in, would refine forever.
            if (repetition == kMostRefinements || !(h > 0.0) ||
                (std::floor(kTwoPi * radius / h) + 2.0) * (std::floor((hi - lo) / h) + 2.0) >
                    kMostGridPoints)
                msg_error(kKeyword, i, line, 7, kMsgBadConvergence, 1);
            found = sweep(cuts, fr, radius, lo, hi, h, g, pass == 2 ? first : 0, last_room);
            j_real(i, 100) = h;
            if (found >= N || pass == 2) break;
            // The number of points grows with 1/h squared, hence the root. With 2500 of 10000
            // found, h shrinks by 0.9 * 0.5 = 0.45; the floor of 0.2 limits one step to 0.18 even
            // when nothing was found.
            const float ratio = std::sqrt(static_cast<float>(found) / static_cast<float>(N));
            h = h * 0.9 * std::max(static_cast<double>(ratio), 0.2);
        }
        // Share of the surface that one grid point stands for; the writer multiplies it by a
        // slot's multiplicity.
        j_real(i, 1) =
            A / static_cast<double>(static_cast<float>(g.L + 1) * static_cast<float>(g.K + 1));
        j_real(i, 2) = radius;
        // A thickness of 0 stands for the axial extent of the cut elements.
        j_real(i, 3) = thickness != 0.0 ? thickness : hi - lo;
        const std::int64_t last = slots + found;
        j_int(i, 1) = id;
        j_int(i, 2) = static_cast<std::int32_t>(first);
        j_int(i, 3) = static_cast<std::int32_t>(last);
        j_int(i, 4) = csys_id;
        if (pass == 2) {
            // Several grid points can share a nearest integration point. The writer stops at the
            // first multiplicity 0, so the slots still in use have to stand at the front of the
            // command's range.
            sampling_slots_merge(ip_jintegral_ip, first, std::min(last, last_room));
            std::int64_t used = 0;
            for (std::int64_t k = first; k <= std::min(last, last_room); ++k)
                if (at(ip_jintegral_ip, 4 * (k - 1) + 4) != 0) ++used;
            echo_title(echo_label("  J-INTEGRAL ID"), id, 30, 1);
            echo_string(echo_label("  TITLE"), title, 30, 160);
            echo_string(echo_label("  Entity type"), entity_type_name(entity_type), 30, 20);
            echo_title(echo_label("  Entity ID"), entity_id == -100 ? 0 : entity_id, 30, 1);
            echo_title(echo_label("  Coordinate system ID"), csys_id, 30, 1);
            echo_real(echo_label("  Radius"), radius, 30);
            echo_real(echo_label("  Thickness"), j_real(i, 3), 30);
            echo_title(echo_label("  Number of sampling points"), static_cast<std::int32_t>(used),
                       30, 1);
            echo_blank();
        }
        slots = last;
    }
    if (list && total > 0) title_table_close(unit);
    return slots;
}

} // namespace

void jintegral_setup() {
    jintegral_count = command_count(kKeyword);
    if (jintegral_count == 0) return;
    // The size is passed as the difference from the present room, so a repeated set-up does not
    // keep adding to the arrays.
    db_resize(ip_jintegral_idata, 0, kWords * jintegral_count - room(ip_jintegral_idata));
    db_resize(ip_jintegral_rdata, 0, kWords * jintegral_count - room(ip_jintegral_rdata));
    // Must run before the slot array is sized and before pass 2, which needs the spacing left in
    // word 100.
    const std::int64_t slots = jintegral_input(1);
    // One more slot than found: a list always ends in a multiplicity 0.
    db_resize(ip_jintegral_ip, 0, 4 * (slots + 1) - room(ip_jintegral_ip));
    jintegral_input(2);
}

void jintegral_write() {
    const std::int32_t total = commands();
    if (total == 0) return;
    // The results have to be fetched before the stresses, energies and deformation gradients are
    // read below.
    output_gpu_fetch();
    const int unit = output_file_unit(OutputFile::JIntegralOut);
    const std::int64_t last_room = room(ip_jintegral_ip) / 4;
    std::array<float, 64> energies{};
    for (std::int32_t i = 1; i <= total; ++i) {
        Frame fr;
        double velocity[3];
        // Only the system's id was kept at set-up, so the axes are looked up again at every write.
        csys_fetch(j_int(i, 4), 1, kKeyword, fr.o, fr.e1, fr.e2, fr.e3, velocity);
        const double* axes[3] = {fr.e1, fr.e2, fr.e3};
        double J = 0.0, area = 0.0;
        for (std::int64_t k = j_int(i, 2); k >= 1 && k <= j_int(i, 3) && k <= last_room; ++k) {
            const std::int64_t w = 4 * (k - 1);
            const std::int32_t e = at(ip_jintegral_ip, w + 1), t = at(ip_jintegral_ip, w + 2),
                               q = at(ip_jintegral_ip, w + 3), mult = at(ip_jintegral_ip, w + 4);
            if (mult == 0) break;
            double sigma[6], F[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, x[3];
            ip_stress_global(e, t, q, sigma);
            // Fills the energies of all points of the element; the one wanted is picked by the
            // 1-based q.
            element_eint_get(e, t, energies.data());
            const double eq = static_cast<double>(energies[static_cast<std::size_t>(q - 1)]);
            ip_fmat(e, t, q, F);
            ip_coord_(e, t, q, x);
            const double V = ip_volume(e, t, q);
            double r[3] = {x[0] - fr.o[0], x[1] - fr.o[1], x[2] - fr.o[2]};
            const double axial = vec_dot(r, fr.e3);
            // Taking off the axial part leaves the vector pointing straight out from the axis.
            for (int a = 0; a < 3; ++a)
                r[a] -= axial * fr.e3[a];
            const double length = std::sqrt(vec_dot(r, r));
            // A point on the axis has no radial direction.
            if (!(length > 0.0)) continue;
            // Components of the outward normal along e1 and e2. A radial vector of 3 and 4 has
            // length 5 and gives 0.6 and 0.8.
            const double alpha = vec_dot(r, fr.e1) / length, beta = vec_dot(r, fr.e2) / length;
            // F' = E F E^T and s' = E s E^T with the axes as rows of E.
            double Fp[3][3], Sp[3][3];
            const double S[3][3] = {{sigma[0], sigma[3], sigma[5]},
                                    {sigma[3], sigma[1], sigma[4]},
                                    {sigma[5], sigma[4], sigma[2]}};
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) {
                    double f = 0.0, s = 0.0;
                    for (int m = 0; m < 3; ++m)
                        for (int n = 0; n < 3; ++n) {
                            f += axes[a][m] * F[3 * m + n] * axes[b][n];
                            s += axes[a][m] * S[m][n] * axes[b][n];
                        }
                    Fp[a][b] = f;
                    Sp[a][b] = s;
                }
            // Traction on the cylinder surface: the rotated stress times the normal (alpha, beta,
            // 0). The stress is symmetric, so Sp[0][1] serves for Sp[1][0].
            const double tr[3] = {Sp[0][0] * alpha + Sp[0][1] * beta,
                                  Sp[0][1] * alpha + Sp[1][1] * beta,
                                  Sp[2][0] * alpha + Sp[1][2] * beta};
            // First column of F' with the identity taken off; its product with the traction is the
            // work term of the integrand.
            const double g[3] = {Fp[0][0] - 1.0, Fp[1][0], Fp[2][0]};
            // A slot onto which three grid points were merged counts three times. Points skipped
            // above add neither to J nor to the area.
            const double weight = mult * j_real(i, 1);
            area += weight;
            // Energy per volume times the normal's e1 component; a point with zero volume
            // contributes no energy term.
            const double energy = V != 0.0 ? alpha * eq / V : 0.0;
            J += (energy - vec_dot(g, tr)) * weight;
        }
        const double B = j_real(i, 3);
        // The line holds time, command id, J per unit thickness and the area actually summed; a
        // zero thickness gives 0 instead of a division.
        std::string line = ffmt::E(time_data[kCurrentTime], 13, 6) + ffmt::I(j_int(i, 1), 10) +
                           ffmt::E(B != 0.0 ? J / B : 0.0, 13, 5) + ffmt::E(area, 13, 5);
        result_line_write(unit, line);
    }
}

} // namespace tervane
