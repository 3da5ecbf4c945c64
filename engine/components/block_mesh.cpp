/*
 * Fits structured node blocks onto spheres, cylinders and swept angles, marks coincident nodes,
 * and rewrites collapsed hexahedra. block_face_fit saves the positions in work, alternates project
 * with relaxation sweeps, turns work into displacements and spreads those of the face into the
 * block. block_angular_wrap uses the same project in a single pass, without sweeps or blending.
 * Both change positions in place, and the caller supplies work with room for the whole stored
 * block. block_node_merge and hexa_collapse_to_prism stand apart from the fits: one compares
 * positions and writes signed ids, the other reorders eight node numbers.
 */
#include "components/block_mesh.hpp"

#include "core/echo.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tervane {

namespace {

// The relaxation stops once a sweep set moves no point by more than this share of the largest
// move seen (1.0e-7 as a 4-byte real).
constexpr double kConverged = static_cast<double>(1.0e-7f);
// Sweeps run between two projections. The number is even, so descending and ascending passes
// balance.
constexpr std::int32_t kSweeps = 20;
constexpr double kBlendLimit = 0.999;

// Built from the storage extents, not the active ones: ni is the points per row, nij the points
// per layer. Mixing the two would address wrong points whenever a block uses only part of its
// storage.
struct Grid {
    std::int64_t ni, nij;
    // Gives the offset of a point's x; dividing it by 3 gives the index into an id grid. With
    // extents 4 and 2, ni = 5 and nij = 15, so (1, 1, 1) gives 3 * 21 = 63 and id index 21. The
    // 64-bit members keep the products from overflowing 32 bits.
    std::int64_t at(std::int32_t i, std::int32_t j, std::int32_t k) const {
        return 3 * (i + ni * j + nij * k);
    }
};

[[noreturn]] void internal_error(const char* what) {
    const std::string line = std::string("Error in command *COMPONENT: ") + what;
    std::printf("\n %s\n\n", line.c_str());
    std::fflush(stdout);
    if (echo_enabled) echo_write_line(" " + line);
    program_exit_(1);
    std::abort(); // program_exit_ does not return
}

// Which fields count depends on mode: sphere uses centre and radius; cylinder uses ray,
// axis_point, axis, radius and, for ray 1, reference; wrap uses angle. axis must have unit length,
// because project takes dot products with it as distances.
struct Target {
    std::int32_t mode, ray;
    double centre[3];
    double radius;
    double axis_point[3];
    double axis[3];
    double reference[3];
    double angle;
};

// Moves one point onto the target. k is the point's layer, layers the number of layer steps of
// the range (wrap only).
void project(const Target& t, double* p, std::int32_t k, std::int32_t layers) {
    switch (t.mode) {
    case block_fit::sphere: {
        double d[3] = {p[0] - t.centre[0], p[1] - t.centre[1], p[2] - t.centre[2]};
        double len = 0.0;
        vec_normalize(d, len);
        for (int c = 0; c < 3; ++c)
            p[c] = t.centre[c] + t.radius * d[c];
        break;
    }
    case block_fit::cylinder: {
        const double* a = t.axis;
        const double pa[3] = {p[0] - t.axis_point[0], p[1] - t.axis_point[1],
                              p[2] - t.axis_point[2]};
        // Splits the offset into a part along the axis and a perpendicular part q. Both ray rules
        // change only the perpendicular part, so a point keeps its position along the axis.
        const double along = vec_dot(pa, a);
        double q[3] = {pa[0] - along * a[0], pa[1] - along * a[1], pa[2] - along * a[2]};
        if (t.ray == 0) {
            double len = 0.0;
            vec_normalize(q, len);
            for (int c = 0; c < 3; ++c)
                p[c] = t.axis_point[c] + along * a[c] + t.radius * q[c];
        } else if (t.ray == 1) {
            const double pc[3] = {p[0] - t.reference[0], p[1] - t.reference[1],
                                  p[2] - t.reference[2]};
            const double pc_along = vec_dot(pc, a);
            double u[3] = {pc[0] - pc_along * a[0], pc[1] - pc_along * a[1],
                           pc[2] - pc_along * a[2]};
            double len = 0.0;
            vec_normalize(u, len);
            const double v = vec_dot(u, q);
            // Solves |q + step * u| = radius for step, where v is the component of q along u.
            const double s = std::sqrt(t.radius * t.radius + v * v - vec_dot(q, q));
            // The sign of v picks the root on the side where the point already lies, seen along u.
            // With radius 5 and q three units out along u, v = 3, s = 5 and step = 2; with u
            // reversed, v = -3 and step = -2, which lands on the same spot.
            const double step = v >= 0.0 ? s - v : -(s + v);
            for (int c = 0; c < 3; ++c)
                p[c] += step * u[c];
        }
        break;
    }
    case block_fit::wrap: {
        // Layer 0 gets -angle and the last layer 0: with angle 1.2 and 4 layers, layer 1 gets
        // -0.9. layers must not be 0, which both callers check first.
        const double phi = k * t.angle / layers - t.angle;
        // x is saved because p[0] is overwritten before p[2] is computed from it. The incoming x
        // serves as signed radius and the incoming z is discarded, so projecting a point twice
        // would turn an already shortened x.
        const double x = p[0];
        p[0] = x * std::cos(phi);
        p[2] = x * std::sin(phi);
        break;
    }
    default:
        break;
    }
}

} // namespace

// positions and work must not be the same array, or the displacements would all come out as 0. The
// active extents must lie within the storage extents.
void block_face_fit(double* positions, double* work, std::int32_t e1, std::int32_t e2,
                    std::int32_t e3, std::int32_t g, std::int32_t h, std::int32_t k,
                    std::int32_t face, std::int32_t ray, const double* reference,
                    std::int32_t mode, const double* target) {
    const Grid grid{e1 + 1, std::int64_t{e1 + 1} * (e2 + 1)};
    const std::int64_t stored = 3 * grid.nij * (e3 + 1);
    std::copy(positions, positions + stored, work);

    // Inclusive index range to fit. A face code collapses one direction to a single layer: face 2
    // gives d = 0 and lo[0] = hi[0] = g, face 5 gives d = 2 and hi[2] = 0. Any code outside 1 to 6
    // keeps the whole block.
    std::int32_t lo[3] = {0, 0, 0};
    std::int32_t hi[3] = {g, h, k};
    if (face >= 1 && face <= 6) {
        const int d = (face - 1) / 2;
        if (face % 2 == 1)
            hi[d] = 0;
        else
            lo[d] = hi[d];
    }
    // project divides by hi[2] - lo[2], so this must come before the fit loop.
    if (mode == block_fit::wrap && hi[2] == lo[2])
        internal_error("a wrap fit needs more than one layer (internal error)");

    Target t{};
    t.mode = mode;
    t.ray = ray;
    if (mode == block_fit::sphere) {
        std::copy(target, target + 3, t.centre);
        t.radius = target[3];
    } else if (mode == block_fit::cylinder) {
        std::copy(target, target + 3, t.axis_point);
        for (int c = 0; c < 3; ++c)
            t.axis[c] = target[3 + c] - target[c];
        double len = 0.0;
        // Must precede any projection, since target gives two points on the axis and not a unit
        // direction.
        vec_normalize(t.axis, len);
        t.radius = target[6];
        std::copy(reference, reference + 3, t.reference);
    } else if (mode == block_fit::wrap) {
        t.angle = target[0];
    }

    // Wrap keeps this limit of 1: one projection and no sweeps, as a second would turn the points
    // again.
    std::int32_t limit = 1;
    double relax = 0.0;
    const std::int32_t n = std::max({g, h, k, e1, e2, e3});
    // An unknown mode, or a cylinder with neither ray rule, leaves every point where it is.
    const bool known = mode == block_fit::sphere || mode == block_fit::wrap ||
                       (mode == block_fit::cylinder && (ray == 0 || ray == 1));
    // When fit is false the loop is skipped, work ends up as zeros and the blending adds nothing.
    const bool fit = known && (mode == block_fit::wrap || n >= 1);
    if (mode != block_fit::wrap && n >= 1) {
        // Larger grids get a stronger relaxation and more rounds: n = 10 gives 0.16 and 200. The
        // caps take effect at n = 350 for relax and n = 100 for limit.
        relax = std::min(0.15 + 0.001 * static_cast<double>(static_cast<float>(n)), 0.5);
        limit = std::min(20 * n, 2000);
    }

    double largest = 0.0;
    bool converged = false;
    for (std::int32_t it = 1; fit && it <= std::max(limit, 1); ++it) {
        for (std::int32_t kk = lo[2]; kk <= hi[2]; ++kk)
            for (std::int32_t j = lo[1]; j <= hi[1]; ++j)
                for (std::int32_t i = lo[0]; i <= hi[0]; ++i)
                    project(t, positions + grid.at(i, j, kk), kk - lo[2], hi[2] - lo[2]);
        // The exit sits between projection and sweeps, so the points are on the target when the
        // loop ends. Convergence found after the sweeps takes effect here one round later, after
        // one more projection.
        if (it == limit || converged) break;

        double sweep_max = 0.0;
        for (std::int32_t s = 1; s <= kSweeps; ++s) {
            // Alternating the direction keeps the in-place updates from favouring one end: points
            // visited later in a sweep already see the moved neighbours.
            const bool down = s % 2 == 1;
            const std::int32_t di = down ? -1 : 1;
            for (std::int32_t i = down ? hi[0] : lo[0]; down ? i >= lo[0] : i <= hi[0]; i += di)
                for (std::int32_t j = down ? hi[1] : lo[1]; down ? j >= lo[1] : j <= hi[1];
                     j += di)
                    for (std::int32_t kk = down ? hi[2] : lo[2];
                         down ? kk >= lo[2] : kk <= hi[2]; kk += di) {
                        const std::int32_t idx[3] = {i, j, kk};
                        double* p = positions + grid.at(i, j, kk);
                        double move[3] = {0.0, 0.0, 0.0};
                        for (int d = 0; d < 3; ++d) {
                            // A direction counts only where the point has a neighbour on both
                            // sides within the range. Corners of the range therefore stay put in
                            // the sweeps, edge points slide along their edge, and a face is never
                            // pulled out of its own layer.
                            if (!(idx[d] > lo[d] && idx[d] < hi[d])) continue;
                            std::int32_t m[3] = {i, j, kk};
                            std::int32_t pl[3] = {i, j, kk};
                            --m[d];
                            ++pl[d];
                            const double* qm = positions + grid.at(m[0], m[1], m[2]);
                            const double* qp = positions + grid.at(pl[0], pl[1], pl[2]);
                            double e[3] = {qp[0] - qm[0], qp[1] - qm[1], qp[2] - qm[2]};
                            double len = 0.0;
                            vec_normalize(e, len);
                            const double pq[3] = {p[0] - qm[0], p[1] - qm[1], p[2] - qm[2]};
                            // Moves the point along the chord between its two neighbours towards
                            // the chord's midpoint, without pulling it onto the chord. With
                            // neighbours at 0 and 10, the point at 3 and relax 0.16, delta is 0.16
                            // * (5 - 3) = 0.32.
                            const double delta = relax * (0.5 * len - vec_dot(e, pq));
                            double step[3] = {delta * e[0], delta * e[1], delta * e[2]};
                            // In cylinder fits the sweeps change x and y only; z can change only
                            // through project.
                            if (mode == block_fit::cylinder) step[2] = 0.0;
                            for (int c = 0; c < 3; ++c)
                                move[c] += step[c];
                        }
                        // Applied after all directions are summed, so each direction measures from
                        // the same starting point.
                        for (int c = 0; c < 3; ++c)
                            p[c] += move[c];
                        sweep_max = std::max(sweep_max, std::sqrt(vec_dot(move, move)));
                    }
        }
        largest = std::max(largest, sweep_max);
        // sweep_max covers all sweeps of this round, largest all rounds so far. The comparison is
        // strict, so if nothing ever moves both stay 0 and the loop runs to limit.
        converged = sweep_max < kConverged * largest;
    }

    // Turns the saved positions into displacements. This has to happen before the blending, which
    // reads them; the blending is not added to work, so points off the fitted face keep 0 there.
    for (std::int64_t w = 0; w < stored; ++w)
        work[w] = positions[w] - work[w];

    if (face < 1 || face > 6) return;
    const int d = (face - 1) / 2;
    const std::int32_t extent = d == 0 ? g : (d == 1 ? h : k);
    if (extent <= 0) return; // the face is the whole block and already placed
    const double reciprocal = 1.0 / extent;
    for (std::int32_t kk = 0; kk <= k; ++kk)
        for (std::int32_t j = 0; j <= h; ++j)
            for (std::int32_t i = 0; i <= g; ++i) {
                std::int32_t f[3] = {i, j, kk};
                const double along = f[d] * reciprocal;
                // Weight 1 on the fitted face, 0 on the opposite one. For face 1 with extent 4,
                // the layer i = 1 gets 0.75.
                const double w = face % 2 == 1 ? 1.0 - along : along;
                // The fitted face already holds its displacement and would otherwise get it twice.
                // A limit just below 1 also catches extent * reciprocal rounding to slightly less
                // than 1.
                if (!(w < kBlendLimit)) continue;
                // Points at the fitted-face point on the same grid line, whose displacement is
                // carried inward. It is read from work, so the visiting order does not matter.
                f[d] = face % 2 == 1 ? 0 : extent;
                const double* disp = work + grid.at(f[0], f[1], f[2]);
                double* p = positions + grid.at(i, j, kk);
                for (int c = 0; c < 3; ++c)
                    p[c] += w * disp[c];
            }
}

void block_face_sphere_fit(double* positions, double* work, std::int32_t e1, std::int32_t e2,
                           std::int32_t e3, std::int32_t g, std::int32_t h, std::int32_t k,
                           std::int32_t face, const double* sphere) {
    // Fills the reference slot; a sphere fit reads neither it nor the ray value 1, since it moves
    // points along the line from the centre.
    constexpr double kOrigin[3] = {0.0, 0.0, 0.0};
    block_face_fit(positions, work, e1, e2, e3, g, h, k, face, 1, kOrigin, block_fit::sphere,
                   sphere);
}

void block_angular_wrap(double* positions, double* work, std::int32_t e1, std::int32_t e2,
                        std::int32_t e3, std::int32_t g, std::int32_t k_extent, double angle) {
    if (k_extent <= 0) internal_error("a wrap needs more than one layer (internal error)");
    const Grid grid{e1 + 1, std::int64_t{e1 + 1} * (e2 + 1)};
    const std::int64_t stored = 3 * grid.nij * (e3 + 1);
    std::copy(positions, positions + stored, work);
    Target t{};
    t.mode = block_fit::wrap;
    t.angle = angle;
    // Row j = 1 is visited only if the storage has one. Other rows keep their positions and get
    // displacement 0.
    for (std::int32_t kk = 0; kk <= k_extent; ++kk)
        for (std::int32_t j = 0; j <= std::min(1, e2); ++j)
            for (std::int32_t i = 0; i <= g; ++i)
                project(t, positions + grid.at(i, j, kk), kk, k_extent);
    for (std::int64_t w = 0; w < stored; ++w)
        work[w] = positions[w] - work[w];
}

void block_node_merge(const double* positions_a, const double* positions_b,
                      const std::int32_t* ids_a, std::int32_t* ids_b, std::int32_t ea1,
                      std::int32_t ea2, std::int32_t eb1, std::int32_t eb2, std::int32_t ga,
                      std::int32_t ha, std::int32_t ka, std::int32_t gb, std::int32_t hb,
                      std::int32_t kb, float tolerance) {
    const Grid a{ea1 + 1, std::int64_t{ea1 + 1} * (ea2 + 1)};
    const Grid b{eb1 + 1, std::int64_t{eb1 + 1} * (eb2 + 1)};
    // Only the sign of tolerance says that A and B are one block; its size is the distance either
    // way. As the test below is strict, a tolerance of 0 merges nothing.
    const bool self = tolerance < 0.0f;
    const double reach = std::fabs(static_cast<double>(tolerance));
    const auto boundary = [](std::int32_t i, std::int32_t j, std::int32_t k, std::int32_t g,
                             std::int32_t h, std::int32_t kk) {
        // Tests against the active extents, so points inside either block are neither masters nor
        // duplicates. With an extent of 0 every point counts as boundary.
        return i == 0 || j == 0 || k == 0 || i == g || j == h || k == kk;
    };
    for (std::int32_t k = 0; k <= ka; ++k)
        for (std::int32_t j = 0; j <= ha; ++j)
            for (std::int32_t i = 0; i <= ga; ++i) {
                if (!boundary(i, j, k, ga, ha, ka)) continue;
                // Read afresh for each point because ids_a and ids_b may be one array. If points 1
                // and 5 coincide, point 1 sets the other's id to -1, and that point is then
                // skipped here instead of marking point 1 in return.
                const std::int32_t v = ids_a[a.at(i, j, k) / 3];
                if (v <= 0) continue; // a duplicate, or no point, is nobody's master
                const double* pa = positions_a + a.at(i, j, k);
                for (std::int32_t k2 = 0; k2 <= kb; ++k2)
                    for (std::int32_t j2 = 0; j2 <= hb; ++j2)
                        for (std::int32_t i2 = 0; i2 <= gb; ++i2) {
                            if (!boundary(i2, j2, k2, gb, hb, kb)) continue;
                            if (self && i2 == i && j2 == j && k2 == k) continue;
                            const double* pb = positions_b + b.at(i2, j2, k2);
                            const double d[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
                            // The search goes on after a match, so if several masters lie within
                            // reach of a point, the last one visited gives its id.
                            if (std::sqrt(vec_dot(d, d)) < reach) ids_b[b.at(i2, j2, k2) / 3] = -v;
                        }
            }
}

std::int32_t hexa_collapse_to_prism(std::int32_t nodes[8]) {
    bool repeated = false;
    for (int a = 0; a < 8 && !repeated; ++a)
        for (int b = a + 1; b < 8; ++b)
            repeated = repeated || nodes[a] == nodes[b];
    // From here on the result is 1, even if no pattern below fits and nodes stays unchanged.
    if (!repeated) return 0;
    // Each row: the two equalities (corner pairs, from 1), then the corners that become the
    // quadrilateral, then the two ridge corners.
    static constexpr std::int32_t kPatterns[12][10] = {
        {5, 1, 8, 4, 2, 6, 7, 3, 1, 4}, {4, 1, 8, 5, 6, 7, 3, 2, 5, 1},
        {3, 2, 7, 6, 1, 4, 8, 5, 2, 6}, {6, 2, 7, 3, 4, 8, 5, 1, 3, 2},
        {2, 1, 6, 5, 4, 3, 7, 8, 1, 5}, {5, 1, 6, 2, 3, 7, 8, 4, 2, 1},
        {8, 4, 7, 3, 1, 5, 6, 2, 4, 3}, {4, 3, 8, 7, 5, 6, 2, 1, 7, 3},
        {4, 1, 3, 2, 5, 8, 7, 6, 1, 2}, {2, 1, 4, 3, 8, 7, 6, 5, 3, 1},
        {6, 5, 8, 7, 1, 2, 3, 4, 5, 7}, {8, 5, 7, 6, 2, 3, 4, 1, 6, 5}};
    // The first matching row wins. Nodes 11 12 13 14 11 16 17 14 match the first row (corners 5 =
    // 1 and 8 = 4) and become 12 16 17 13 11 11 14 14. That result matches only the row with 6 = 5
    // and 8 = 7, which reproduces it, so a second call changes nothing.
    for (const auto& row : kPatterns) {
        const auto n = [nodes](std::int32_t corner) { return nodes[corner - 1]; };
        if (n(row[0]) != n(row[1]) || n(row[2]) != n(row[3])) continue;
        // Collected in full before copying back, because n reads nodes itself and writing in place
        // would overwrite corners still needed.
        const std::int32_t out[8] = {n(row[4]), n(row[5]), n(row[6]), n(row[7]),
                                     n(row[8]), n(row[8]), n(row[9]), n(row[9])};
        std::copy(out, out + 8, nodes);
        break;
    }
    return 1;
}

} // namespace tervane
