// *BALANCE_MASS: input, echo and the redistribution of the masses of ten-node tetrahedra.
#include "solver/mass_balance.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/text.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {
namespace {

// Shifts mass between the nodes of a part's ten-node tetrahedra without touching the nodal masses
// themselves: changes go to the static added mass. For each command the input routine selects the
// nodes, assembles element gradients into one nodal array and hands it to the surface step, then,
// if asked, to three interior passes. Nodes are split by their normal: a non-zero one puts a node
// in the surface step, a zero one in the interior passes. The gradient array is shared, so it must
// be assembled anew, with the right weight, before each step reads it.
constexpr std::int32_t kKeyword = 225;
// Words held per command; command h starts after kInts * (h - 1) integers and kReals * (h - 1)
// reals, so command 2 has its id in integer word 5.
constexpr std::int32_t kInts = 4;
constexpr std::int32_t kReals = 5;
constexpr std::int32_t kQuadraticTet = 3;
constexpr std::int32_t kTreatedTwice = 327;
constexpr std::int32_t kNoSurface = 328;

// Edges of the ten-node tetrahedron in the family's node order (corners counted from 0).
constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {0, 2}, {1, 3}, {2, 3}, {0, 3}};

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), 30);
}

double clamp_factor(double f, double lo, double hi) {
    // The upper bound is applied first, so lo wins if the two bounds are given in reverse order.
    return std::max(lo, std::min(f, hi));
}

} // namespace

bool qtet_balance_gradients(const double corners[4][3], const double volumes[4], double g[10][3]) {
    for (int j = 0; j < 10; ++j)
        for (int d = 0; d < 3; ++d)
            g[j][d] = 0.0;
    double a[3][3]; // rows: edges from corner 1
    for (int r = 0; r < 3; ++r)
        for (int d = 0; d < 3; ++d)
            a[r][d] = corners[r + 1][d] - corners[0][d];
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    // Only an exactly flat element is refused; g is already zero here, so the caller may skip it
    // or add it with the same result.
    if (det == 0.0) return false;
    // grad xi_(r+2) is column r of the inverse of a (rows are the edge vectors).
    double gx[4][3];
    for (int d = 0; d < 3; ++d) {
        // Cyclic indices give the cofactors their signs without a separate sign table. For the
        // unit tetrahedron a is the identity, and the gradients are (1,0,0), (0,1,0), (0,0,1) and,
        // for corner 0, (-1,-1,-1).
        const int d1 = (d + 1) % 3, d2 = (d + 2) % 3;
        gx[1][d] = (a[1][d1] * a[2][d2] - a[1][d2] * a[2][d1]) / det;
        gx[2][d] = (a[2][d1] * a[0][d2] - a[2][d2] * a[0][d1]) / det;
        gx[3][d] = (a[0][d1] * a[1][d2] - a[0][d2] * a[1][d1]) / det;
        // The four barycentric coordinates sum to 1, so their gradients sum to 0.
        gx[0][d] = -(gx[1][d] + gx[2][d] + gx[3][d]);
    }
    for (int p = 0; p < 4; ++p) {
        double xi[4];
        // Point p lies nearest corner p, and its coordinates sum to 1 (0.5854 + 3 x 0.1382).
        // volumes[p] must therefore belong to the point next to corner p.
        for (int c = 0; c < 4; ++c)
            xi[c] = c == p ? 0.5854 : 0.1382;
        for (int c = 0; c < 4; ++c)
            for (int d = 0; d < 3; ++d)
                g[c][d] += volumes[p] * (4.0 * xi[c] - 1.0) * gx[c][d];
        for (int e = 0; e < 6; ++e) {
            const int i = kEdges[e][0], k = kEdges[e][1];
            for (int d = 0; d < 3; ++d) {
                // Gradient of the edge function 4 xi_i xi_k, times the point volume.
                const double ge = volumes[p] * 4.0 * (xi[i] * gx[k][d] + xi[k] * gx[i][d]);
                // The shares 0.25 + 0.375 + 0.375 make 1, so moving weight to the corners leaves
                // the sum over the ten nodes unchanged.
                g[4 + e][d] += 0.25 * ge;
                g[i][d] += 0.375 * ge;
                g[k][d] += 0.375 * ge;
            }
        }
    }
    return true;
}

bool balance_surface(std::span<const std::int32_t> nodes, const double* mass, const double* normal,
                     const double* g, double sf_min, double sf_max, double* addstat,
                     BalanceResult& result) {
    double c = 0.0, s = 0.0;
    // Both loops use this one test, so the nodes that receive mass are among those summed in c and
    // s. The normal need not have unit length; a zero one is rejected before the division.
    const auto projection = [&](std::int64_t j, double& e) {
        const double* n = normal + 3 * j;
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len == 0.0) return false;
        e = (g[3 * j] * n[0] + g[3 * j + 1] * n[1] + g[3 * j + 2] * n[2]) / len;
        return e != 0.0;
    };
    for (const std::int32_t j : nodes) {
        double e = 0.0;
        if (!projection(j, e)) continue;
        c += mass[j];
        s += e;
    }
    result = BalanceResult{};
    result.mass = c;
    // Without surface mass, or with gradients that cancel, there is nothing to share by.
    if (c == 0.0 || s == 0.0) return false;
    for (const std::int32_t j : nodes) {
        double e = 0.0;
        if (!projection(j, e) || mass[j] == 0.0) continue;
        // The target mass is the node's share e / s of c. With masses 1 and 3 and equal
        // projections, c = 4 and each target is 2: the factors are 2 and 0.667, the changes +1 and
        // -1. Where a factor is clamped, the changes need no longer cancel. A projection of
        // opposite sign to s gives a negative factor, which a positive sf_min lifts to sf_min.
        const double f = clamp_factor(e * c / (mass[j] * s), sf_min, sf_max);
        const double dm = (f - 1.0) * mass[j];
        addstat[j] += dm;
        (dm > 0.0 ? result.added : result.removed) += std::abs(dm);
    }
    return true;
}

void balance_interior(std::span<const std::int32_t> nodes, const double* mass, const double* normal,
                      const double* g, std::int32_t d, double sf_min, double sf_max,
                      double* addstat, BalanceResult& result) {
    const auto interior = [&](std::int64_t j) {
        const double* n = normal + 3 * j;
        return n[0] == 0.0 && n[1] == 0.0 && n[2] == 0.0;
    };
    double c = 0.0, t = 0.0;
    for (const std::int32_t j : nodes) {
        if (!interior(j)) continue;
        c += mass[j];
        // For a basis function that vanishes on the boundary, the integral of coordinate d times
        // its d-derivative is minus the integral of the function, hence the sign.
        t -= g[3 * std::int64_t{j} + d];
    }
    // Assigned, not added: each pass finds the same nodes and masses, while added and removed
    // build up over the passes.
    result.mass = c;
    if (t == 0.0) return;
    for (const std::int32_t j : nodes) {
        if (!interior(j) || mass[j] == 0.0) continue;
        const double f =
            clamp_factor(-c * g[3 * std::int64_t{j} + d] / (mass[j] * t), sf_min, sf_max);
        // Each of the three passes computes a full factor, so a third of each change applies their
        // mean, which stays within the limits. With masses 2 and 2 and gradients 1 and 3, the
        // factors are 0.5 and 1.5 and this pass changes the masses by -1/3 and +1/3.
        const double dm = (f - 1.0) * mass[j] / 3.0;
        addstat[j] += dm;
        (dm > 0.0 ? result.added : result.removed) += std::abs(dm);
    }
}

void balance_mass_input() {
    const std::int32_t commands = cmd::count(kKeyword);
    const std::int64_t n = std::max(node_total, 0);
    echo_title("[ BALANCE MASS ]", 0, 30, 0);
    echo_blank();
    // Kept across all commands, so that overlapping selections are caught; the other work arrays
    // are refilled for each command.
    std::vector<std::int32_t> treated(static_cast<std::size_t>(n), 0);
    std::vector<std::int32_t> in_part(static_cast<std::size_t>(n)),
        inside(static_cast<std::size_t>(n));
    std::vector<double> g(static_cast<std::size_t>(3 * n));
    std::vector<std::int32_t> selected;
    for (std::int32_t h = 1; h <= commands; ++h) {
        const std::int64_t iw = std::int64_t{kInts} * (h - 1);
        const std::int64_t rw = std::int64_t{kReals} * (h - 1);
        const std::int32_t id = cmd::int_word(kKeyword, iw + 1);
        const std::int32_t interior = cmd::int_word(kKeyword, iw + 2);
        const std::int32_t part_id = cmd::int_word(kKeyword, iw + 3);
        std::int32_t geometry = cmd::int_word(kKeyword, iw + 4);
        double sf_min = cmd::real_word(kKeyword, rw + 1);
        double sf_max = cmd::real_word(kKeyword, rw + 2);
        // A zero limit means not given and takes the default, so a limit of exactly 0 cannot be
        // requested.
        if (sf_min == 0.0) sf_min = 0.5;
        if (sf_max == 0.0) sf_max = 4.0;
        msg_context_set(kKeyword, h, 1, 0);
        if (n == 0) msg_error(kKeyword, h, 1, 0, kNoSurface, 1);

        // The nodes of the part's live elements, inside the geometry when one is given.
        std::fill(in_part.begin(), in_part.end(), 0);
        part_node_flags(part_id, in_part);
        // Without a geometry every node counts as inside.
        std::fill(inside.begin(), inside.end(), geometry == 0 ? 1 : 0);
        if (geometry != 0) geometry_node_flags(geometry, inside, kKeyword);
        selected.clear();
        for (std::int64_t j = 0; j < n; ++j) {
            if (in_part[static_cast<std::size_t>(j)] == 0 ||
                inside[static_cast<std::size_t>(j)] == 0)
                continue;
            if (treated[static_cast<std::size_t>(j)] != 0)
                msg_error(kKeyword, h, 2, 0, kTreatedTwice, 1);
            treated[static_cast<std::size_t>(j)] = 1;
            selected.push_back(static_cast<std::int32_t>(j));
        }

        // The integrated gradients of the part's ten-node tetrahedra (other families add none).
        const std::int32_t part = part_u2i(part_id, 0);
        const std::int32_t tets = element_count(kQuadraticTet);
        const SolidFamilyArrays& fa = solid_family(kQuadraticTet);
        const auto element_gradients = [&](std::int32_t e, double ge[10][3], double centre[3]) {
            const std::int32_t* nodes = ptr(fa.node) + 10 * std::int64_t{e};
            double corners[4][3];
            for (int c = 0; c < 4; ++c)
                for (int d = 0; d < 3; ++d)
                    corners[c][d] = at(ip_node_coord, 3 * std::int64_t{nodes[c] - 1} + d + 1);
            double volumes[4];
            for (int p = 0; p < 4; ++p)
                volumes[p] = ptr(fa.volume)[4 * std::int64_t{e} + p];
            for (int d = 0; d < 3; ++d)
                centre[d] = 0.25 * (corners[0][d] + corners[1][d] + corners[2][d] + corners[3][d]);
            return qtet_balance_gradients(corners, volumes, ge);
        };
        // Rebuilds g from zero over the part's unfailed elements. A negative axis gives plain
        // gradients; axis 0 to 2 weights each element by that coordinate of its centre, taken as
        // constant over the element.
        const auto assemble = [&](std::int32_t weight_axis) {
            std::fill(g.begin(), g.end(), 0.0);
            for (std::int32_t e = 0; e < tets; ++e) {
                if (ptr(fa.pid)[e] != part || ptr(fa.fail)[e] != 0) continue;
                double ge[10][3], centre[3];
                if (!element_gradients(e, ge, centre)) continue;
                const double w = weight_axis < 0 ? 1.0 : centre[weight_axis];
                const std::int32_t* nodes = ptr(fa.node) + 10 * std::int64_t{e};
                for (int j = 0; j < 10; ++j)
                    for (int d = 0; d < 3; ++d)
                        g[static_cast<std::size_t>(3 * std::int64_t{nodes[j] - 1} + d)] +=
                            w * ge[j][d];
            }
        };
        assemble(-1);
        BalanceResult surface;
        if (!balance_surface(selected, ptr(ip_node_mass), ptr(ip_node_norm), g.data(), sf_min,
                             sf_max, ptr(ip_node_addstat), surface))
            msg_error(kKeyword, h, 2, 3, kNoSurface, 1);
        echo_title(label("COMMAND ID"), id, 30, 1);
        echo_string(label("Balance interior"), interior == 1 ? "yes" : "no", 30, 3);
        echo_title(label("Part ID"), part_id, 30, 1);
        echo_title(label("Geometry ID"), geometry, 30, 1);
        echo_real(label("sf_min"), sf_min, 30);
        echo_real(label("sf_max"), sf_max, 30);
        echo_real(label("Surface mass"), surface.mass, 30);
        echo_real(label("Added surface mass"), surface.added, 30);
        echo_real(label("Removed surface mass"), surface.removed, 30);
        if (interior == 1) {
            // Declared outside the loop because the three passes accumulate into it.
            BalanceResult inner;
            for (std::int32_t d = 0; d < 3; ++d) {
                assemble(d);
                balance_interior(selected, ptr(ip_node_mass), ptr(ip_node_norm), g.data(), d,
                                 sf_min, sf_max, ptr(ip_node_addstat), inner);
            }
            echo_real(label("Internal mass"), inner.mass, 30);
            echo_real(label("Added internal mass"), inner.added, 30);
            echo_real(label("Removed internal mass"), inner.removed, 30);
        }
        echo_blank();
    }
}

} // namespace tervane
