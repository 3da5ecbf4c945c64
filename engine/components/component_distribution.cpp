/*
 * Turns each stored command into a list of component positions: it checks the input, samples the
 * geometry for volume, kept sides and deep points, draws random centres, pushes them apart and
 * writes out the survivors. The work data of one command lives in a Packing, indexed by component
 * number from 1. An iteration of pack first deals with the worst component of the previous one,
 * then projects centres off the boundaries, refreshes the neighbour lists when due, sums the
 * pushes and moves the centres. That order matters, since the later steps read what the earlier
 * ones wrote.
 */
#include "components/component_distribution.hpp"

#include "components/component_grid.hpp"
#include "components/component_list.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/progress.hpp"
#include "core/vector_tensor.hpp"
#include "functions/random_generator.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/feature_counts.hpp"
#include "model/geometry_queries.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kKeyword = kComponentDistributionKeyword;
constexpr std::int32_t kInts = 5;
constexpr std::int32_t kReals = 8;
constexpr std::int32_t kTitle = 160;
constexpr std::size_t kCandidatesMax = 1'000'000;
constexpr std::int32_t kPlacementTrials = 10'000;
constexpr std::int32_t kRelocationTrials = 10'000;
constexpr std::int32_t kIterationsMax = 1'000'000;
constexpr double kNoSurface = 1.0e10;

constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidType = 34;
constexpr std::int32_t kMsgNotPositive = 256;
constexpr std::int32_t kMsgFillFailed = 318;

// Shared by all commands. Both pointers are null until distribution_run_control_install is called,
// so the users test them before each call.
DistributionRunControl run_hooks;

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// True when the point lies on the kept side of every symmetry plane.
bool kept_side(const std::int32_t sides[3], const double* p) {
    // A point on a plane gives a product of 0 and so counts as kept, whichever side is chosen.
    for (int a = 0; a < 3; ++a)
        if (sides[a] != 0 && p[a] * sides[a] < 0.0) return false;
    return true;
}

bool inside(const DistributionGeometry& g, const double* p) {
    std::int32_t in = 0;
    geometry_contains(p, g.shape, g.kind, in, 0.0);
    return in == 1;
}

// The geometry's box, clipped by the kept sides.
void clipped_box(const DistributionGeometry& g, float lower[3], double extent[3]) {
    float upper[3];
    geometry_bounding_box(g.shape, g.kind, lower, upper, 0);
    // A kept side moves one face of the box to the plane: with side +1 a box from -4 to 6 becomes
    // 0 to 6, extent 6. A box already clear of the plane keeps its faces.
    for (int a = 0; a < 3; ++a) {
        if (g.sides[a] == 1) lower[a] = std::max(lower[a], 0.0f);
        if (g.sides[a] == -1) upper[a] = std::min(upper[a], 0.0f);
        extent[a] = static_cast<double>(upper[a]) - static_cast<double>(lower[a]);
    }
}

void draw_single(float r[3]) {
    for (int c = 0; c < 3; ++c)
        r[c] = random_draw_single();
}

// One packing: the work data of one command.
struct Packing {
    // N stays fixed during the packing. Taking a component out sets its entry in removed and
    // leaves the arrays and the numbering alone, so loops over 1..N have to skip it.
    std::int32_t N = 0;
    double Dc = 0.0, Dp = 0.0;
    std::vector<float> centre;    // 3 per component, component k from index 3k
    std::vector<float> size;      // from index 1
    std::vector<double> boundary; // last boundary direction, 3 per component
    std::vector<float> push;      // accumulated push, 3 per component
    std::vector<std::int32_t> removed, overlap;
    ComponentGrid grid;
    // Cell and neighbour tables as of the last rebuild. Between rebuilds they lag behind the
    // moving centres, while distances are worked out from the current ones.
    std::vector<std::int32_t> T, M, L;
    std::vector<std::int64_t> P;
};

// Moves the worst component Q to the best of many random positions near the candidate points;
// returns the worst overlap left there (0 at once when there is nothing to try).
double relocate_worst(const DistributionGeometry& g, Packing& k, std::int32_t Q, double S,
                      const std::vector<double>& candidates) {
    const std::size_t Nc = candidates.size() / 3;
    if (Nc == 0) return 0.0; // no point deep inside: nowhere to go
    float lower[3];
    double E[3];
    clipped_box(g, lower, E);
    // Starts so high that the first trial replaces the current position, even if it is the worse
    // of the two.
    double best = 1.0e20;
    float* q = &k.centre[3 * static_cast<std::size_t>(Q)];
    double best_at[3] = {q[0], q[1], q[2]};
    for (std::int32_t t = 1; t <= kRelocationTrials; ++t) {
        float r0[3], r[3];
        draw_single(r0);
        draw_single(r);
        // Only r0[0] picks the candidate. With Nc = 8 and a draw of 0.3 the product is 2.4, its
        // floor 2, and candidate 3 is taken. A product rounded up to Nc would give Nc + 1, which
        // the minimum brings back to Nc.
        const float scaled = r0[0] * static_cast<float>(Nc);
        const std::size_t i =
            std::min(static_cast<std::size_t>(std::floor(scaled)) + 1, Nc); // from 1
        double y[3];
        for (int a = 0; a < 3; ++a) {
            // Shifts the candidate by up to 0.5 % of the box extent either way, so repeated picks
            // of one point still try different positions. The clamps below keep the shift from
            // crossing a symmetry plane.
            y[a] = candidates[3 * (i - 1) + static_cast<std::size_t>(a)] +
                   (static_cast<double>(r[a]) - 0.5) * 0.01 * E[a];
            if (g.sides[a] == 1) y[a] = std::max(y[a], 0.0);
            if (g.sides[a] == -1) y[a] = std::min(y[a], 0.0);
        }
        // W is the deepest overlap at y between spheres of diameter S: with S = 2 and a neighbour
        // at distance 1.5 it is 0.5. Starting from 0, it stays 0 in free space, which ends the
        // search early.
        double W = 0.0;
        std::int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a)
            component_cell_range(k.grid, a, y[a], S, lo[a], hi[a]);
        for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz)
            for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy)
                for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix) {
                    // Must match the numbering used to build T and M, with x running fastest;
                    // otherwise the members of the wrong cells would be tested.
                    const std::int64_t c =
                        ix + std::int64_t{k.grid.n[0]} *
                                 ((iy - 1) + std::int64_t{k.grid.n[1]} * (iz - 1));
                    for (std::int32_t e = k.T[static_cast<std::size_t>(c)];
                         e < k.T[static_cast<std::size_t>(c + 1)]; ++e) {
                        const std::int32_t j = k.M[static_cast<std::size_t>(e)];
                        if (j == Q || k.removed[static_cast<std::size_t>(j)] != 0) continue;
                        const float* cj = &k.centre[3 * static_cast<std::size_t>(j)];
                        const double d[3] = {cj[0] - y[0], cj[1] - y[1], cj[2] - y[2]};
                        W = std::max(W, S - std::sqrt(vec_dot(d, d)));
                    }
                }
        if (W < best) {
            best = W;
            std::copy(y, y + 3, best_at);
        }
        if (best == 0.0) break;
    }
    for (int a = 0; a < 3; ++a)
        q[a] = static_cast<float>(best_at[a]);
    return best;
}

// Keeps each component inside the geometry and off the symmetry planes at depth S/2.
void boundary_projection(const DistributionGeometry& g, Packing& k, double S) {
    for (std::int32_t c = 1; c <= k.N; ++c) {
        const std::size_t u = static_cast<std::size_t>(c);
        if (k.removed[u] != 0) continue;
        // The neighbour search and overlap_pass take their diameters from here, so the growth of S
        // reaches them through this line.
        k.size[u] = static_cast<float>(S);
        double* w = &k.boundary[3 * u];
        // Cleared in each pass, so a component that needs no correction now is moved by its whole
        // push in move_pass.
        w[0] = w[1] = w[2] = 0.0;
        float* stored = &k.centre[3 * u];
        double p[3] = {stored[0], stored[1], stored[2]};
        double u0[3] = {0.0, 0.0, 0.0};
        // Up to three corrections, since near an edge or corner a centre can be too close to
        // several surfaces in turn.
        for (int step = 0; step < 3; ++step) {
            double d = 0.0, n[3] = {0.0, 0.0, 0.0};
            geometry_distance(p, g.shape, g.kind, k.Dp, d, n);
            if (d > kNoSurface) continue;
            for (int a = 0; a < 3; ++a) {
                if (g.sides[a] == 0) continue;
                const double plane = -g.sides[a] * p[a];
                // d is negative inside, so the larger value is the nearer limit: with the surface
                // at -0.5 and a plane at -0.2, the plane is the one to respect.
                if (plane > d) {
                    d = plane;
                    n[0] = n[1] = n[2] = 0.0;
                    n[a] = -g.sides[a];
                }
            }
            // V is the depth still lacking: S = 2 and d = -0.7 give 0.3, while d = -1.2 gives -0.2
            // and no correction.
            const double V = d + S / 2.0;
            // u0 is zero at the first step, so the direction test cannot stop that one. Later it
            // ends the loop when the new direction is much like the last; for unit vectors 0.5
            // means within 60 degrees.
            if (V <= 0.0 || vec_dot(n, u0) >= 0.5) break;
            for (int a = 0; a < 3; ++a) {
                p[a] += d > 0.0 ? V * n[a] : -V * n[a];
                stored[a] = static_cast<float>(p[a]);
                u0[a] = n[a];
                w[a] = n[a];
            }
        }
    }
}

struct OverlapResult {
    double H = 0.0;     // largest overlap
    std::int32_t Q = 0; // component with it
    std::int32_t flagged = 0;
};

OverlapResult overlap_pass(Packing& k) {
    std::fill(k.push.begin(), k.push.end(), 0.0f);
    std::fill(k.overlap.begin(), k.overlap.end(), 0);
    OverlapResult r;
    // Overlaps up to 1 % of Dc are still pushed apart, but they do not flag the component.
    const double tolerance = 0.01 * k.Dc;
    for (std::int32_t c = 1; c <= k.N; ++c) {
        const std::size_t u = static_cast<std::size_t>(c);
        if (k.removed[u] != 0) continue;
        const float* ck = &k.centre[3 * u];
        double sum[3] = {0.0, 0.0, 0.0};
        for (std::int64_t e = k.P[u]; e < k.P[u + 1]; ++e) {
            const std::int32_t j = k.L[static_cast<std::size_t>(e)];
            if (k.removed[static_cast<std::size_t>(j)] != 0) continue;
            const float* cj = &k.centre[3 * static_cast<std::size_t>(j)];
            // Points from the neighbour to this component, so a positive push along it separates
            // the two.
            double delta[3] = {static_cast<double>(ck[0]) - cj[0],
                               static_cast<double>(ck[1]) - cj[1],
                               static_cast<double>(ck[2]) - cj[2]};
            double length = 0.0;
            vec_normalize(delta, length);
            // Skips the component itself, which its own list contains, and a neighbour at exactly
            // the same point, where there is no direction to push in.
            if (length == 0.0) continue;
            const double h = (static_cast<double>(k.size[static_cast<std::size_t>(j)]) +
                              static_cast<double>(k.size[u])) /
                                 2.0 -
                             length;
            if (h > 0.0) {
                // The quadratic term makes deep overlaps weigh far more: with Dc = 1, h = 0.01
                // gives 0.01 + 0.02 = 0.03, and h = 0.1 gives 0.1 + 2 = 2.1.
                const double f = h + 200.0 * h * h / k.Dc;
                for (int a = 0; a < 3; ++a)
                    sum[a] += f * delta[a];
            }
            if (h > tolerance) k.overlap[u] = 1;
            // The comparison is strict, so the first component found with the largest overlap is
            // reported, and Q stays 0 when nothing overlaps.
            if (h > r.H) {
                r.H = h;
                r.Q = c;
            }
        }
        // The push is stored, not applied: the centres must stay put until the pass is over, so
        // that both partners of a pair measure the same overlap.
        for (int a = 0; a < 3; ++a)
            k.push[3 * u + static_cast<std::size_t>(a)] = static_cast<float>(sum[a]);
        r.flagged += k.overlap[u];
    }
    return r;
}

// Moves every component along its push, without the part along its boundary direction, by at
// most the step cap; returns the number of components still in the packing.
std::int32_t move_pass(Packing& k) {
    std::int32_t active = 0;
    // With Dc = 1, a push of 0.03 is scaled by 0.05 to 0.0015 and taken in full; a push of 2.1
    // scales to 0.105 and is cut to the cap of 0.005. Small steps keep the centres close to where
    // the neighbour lists last saw them.
    const double cap = 0.005 * k.Dc;
    for (std::int32_t c = 1; c <= k.N; ++c) {
        const std::size_t u = static_cast<std::size_t>(c);
        if (k.removed[u] != 0) continue;
        ++active;
        double a[3];
        for (int i = 0; i < 3; ++i)
            a[i] = static_cast<double>(0.05f * k.push[3 * u + static_cast<std::size_t>(i)]);
        const double* w = &k.boundary[3 * u];
        // Removes the push both towards and away from the boundary, so the centre slides along the
        // surface and roughly keeps the depth boundary_projection gave it. A zero w changes
        // nothing.
        const double along = vec_dot(a, w);
        for (int i = 0; i < 3; ++i)
            a[i] -= along * w[i];
        double length = 0.0;
        vec_normalize(a, length);
        if (length == 0.0) continue;
        const double step = std::min(cap, length);
        for (int i = 0; i < 3; ++i) {
            float& x = k.centre[3 * u + static_cast<std::size_t>(i)];
            x = static_cast<float>(static_cast<double>(x) + step * a[i]);
        }
    }
    return active;
}

void report_line(std::int32_t j, std::int32_t A, double e) {
    std::printf("%s%s%s\n", ffmt::I(j, 10).c_str(), ffmt::I(A, 12).c_str(),
                ffmt::F(e, 11, 5).c_str());
    std::fflush(stdout);
}

void pack(const DistributionGeometry& g, Packing& k, const std::vector<double>& candidates,
          double r) {
    std::int32_t Q = 0, relocation = 0, m = 0, j = 0, lines = 0, rebuild = 0, A = 0;
    double e = 0.0;
    for (std::int32_t R = 0;; ++R) {
        // The spheres start at about half size and grow: S is 0.5005 Dp at R = 0, 0.75 Dp at R =
        // 499 and Dp from R = 999 on.
        const float growth = std::min(1.0f, 0.001f * static_cast<float>(R + 1));
        const double S = k.Dp * (0.5 + 0.5 * static_cast<double>(growth));

        // Q and m come from the previous iteration. With N = 200, r = 0.1 and 30 flagged
        // components the fraction 0.15 exceeds r and the worst one is dropped. At r = 1 this never
        // happens, as m cannot exceed N. Testing Q first also keeps the division from being
        // reached when N is 0.
        if (Q != 0 && static_cast<double>(static_cast<float>(m) / static_cast<float>(k.N)) > r &&
            R >= 100) {
            k.removed[static_cast<std::size_t>(Q)] = 1;
            ++relocation;
        } else if (Q != 0 && relocation >= 99) {
            // Reached at the earliest at R = 99, and then at least 100 iterations apart, which
            // gives the pushes time to work. A component is taken out if even its best new
            // position overlaps by more than 1 % of Dc.
            relocation = 0;
            if (relocate_worst(g, k, Q, S, candidates) > 0.01 * k.Dc)
                k.removed[static_cast<std::size_t>(Q)] = 1;
        } else {
            ++relocation;
        }

        // Has to come before the rebuild and the overlap pass: it moves centres and sets the sizes
        // that both of them read.
        boundary_projection(g, k, S);
        if (rebuild == 0) {
            component_cells_build(k.centre, k.N, k.T, k.M, k.grid);
            component_neighbours_build(k.T, k.M, k.P, k.L, k.centre, k.size, k.grid, k.N);
            // The first five iterations rebuild each time, as the random start changes fastest;
            // after that it is one in six, at R = 4, 10, 16 and so on.
            rebuild = R >= 4 ? 5 : 0;
        } else {
            --rebuild;
        }
        const OverlapResult o = overlap_pass(k);
        Q = o.Q;
        m = o.flagged;
        A = move_pass(k);

        // Reported error: the overlap beyond the 1 % tolerance as a fraction of Dp, 0 once the
        // packing is within tolerance.
        e = std::max(o.H - 0.01 * k.Dc, 0.0) / k.Dp;
        if (lines > 998 || j == 0) {
            report_line(++j, A, e);
            lines = 0;
        } else {
            ++lines;
        }
        // Polled before the terminate flag is read, so a stop request set during the poll takes
        // effect in this iteration.
        if (run_hooks.poll != nullptr) run_hooks.poll();
        // Convergence counts only from R = 999, when S has reached Dp; earlier the test could pass
        // with spheres not yet full size. The last clause ends the loop after 1,000,000
        // iterations, whatever overlap remains.
        if (run_control.terminate == 1 || (o.H <= 0.01 * k.Dc && R >= 999) ||
            R == kIterationsMax - 1)
            break;
    }
    report_line(j + 1, A, e);
}

const char* type_name(std::int32_t type) {
    // The type must be 1 to 4, as it indexes the table directly; generate_one reports other values
    // before it gets here.
    constexpr const char* kNames[] = {"sphere", "cylinder", "pipe", "box"};
    return kNames[type - 1];
}

void generate_one(std::int32_t c, std::vector<double>& candidates) {
    // Words are numbered from 1 in one run over all commands: the second command has integers 6 to
    // 10 and reals 9 to 16.
    const std::int64_t iw = std::int64_t{kInts} * (c - 1);
    const std::int64_t rw = std::int64_t{kReals} * (c - 1);
    const std::int32_t id = cmd::int_word(kKeyword, iw + 1);
    std::int32_t geometry_id = cmd::int_word(kKeyword, iw + 3);
    std::int32_t type = cmd::int_word(kKeyword, iw + 4);
    std::int32_t most = cmd::int_word(kKeyword, iw + 5);
    double d[6];
    for (int i = 0; i < 6; ++i)
        d[i] = cmd::real_word(kKeyword, rw + 1 + i);
    const double f = cmd::real_word(kKeyword, rw + 7);
    double r = cmd::real_word(kKeyword, rw + 8);
    // Zero stands for a field left to its default: spheres, at most 100000 components, and a
    // reduction fraction of 1.
    if (type == 0) type = 1;
    if (most == 0) most = 100000;
    if (r == 0.0) r = 1.0;
    std::int32_t has_title = 0;
    const std::string title = title_normalize(
        cmd::text(kKeyword, std::int64_t{kTitle} * (c - 1) + 1, kTitle), kTitle, has_title);
    // A title takes up one input line, so the line named in the messages moves down by one when
    // there is one.
    const std::int32_t type_line = 2 + has_title;

    double Dc = 0.0;
    // Diameter of the sphere around the component: a cylinder of length 3 and diameter 4 gives 5,
    // a box of 1 by 2 by 2 gives 3. A pipe counts with the larger of its two diameters.
    switch (type) {
    case 1:
        Dc = d[0];
        break;
    case 2:
        Dc = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        break;
    case 3:
        Dc = std::sqrt(d[0] * d[0] + std::max(d[1], d[2]) * std::max(d[1], d[2]));
        break;
    case 4:
        Dc = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        break;
    default:
        msg_error(kKeyword, c, type_line, 2, kMsgInvalidType, 1);
    }
    // Every step divides by the component's size.
    if (!(Dc > 0.0)) msg_error(kKeyword, c, type_line, 3, kMsgNotPositive, 1);
    // The extra 0.5 % partly offsets the tolerated overlap: with Dc = 2, Dp is 2.01 and the
    // tolerance 0.02, so centres of a converged packing may come as close as 1.99.
    const double Dp = 1.005 * Dc;

    DistributionGeometry g;
    geometry_fetch(geometry_id, g.kind, g.shape, 0);
    // A geometry without a box (none named, or a kind without extent) leaves nothing to fill.
    float lower[3], upper[3];
    geometry_bounding_box(g.shape, g.kind, lower, upper, 0);
    bool usable = geometry_id != -1;
    for (int a = 0; a < 3; ++a)
        usable = usable && upper[a] > lower[a] && upper[a] - lower[a] < 1.0e19f;
    if (!usable) msg_error(kKeyword, c, type_line, 1, kMsgInvalidGeometry, 1);
    // When entries 8 and 9 are both zero, 6 and 7 stand in for them. This precedes the volume
    // estimate because the later inside and distance queries read the same shape.
    if (g.kind == geo_kind::pipe && g.shape[8] == 0.0 && g.shape[9] == 0.0) {
        g.shape[8] = g.shape[6];
        g.shape[9] = g.shape[7];
    }

    // Here the sides are still plain switches; the estimate turns them into -1 or +1, which
    // clipped_box and kept_side depend on.
    for (int a = 0; a < 3; ++a)
        g.sides[a] = symmetry_switches[static_cast<std::size_t>(a)];
    VolumeEstimate estimate = distribution_volume_estimate(g, Dp, kCandidatesMax);
    candidates.swap(estimate.candidates);

    std::int32_t N = estimate.count;
    // A target fraction replaces the estimated count by the kept volume times f over the sphere
    // volume: f = 0.3, volume 1000 and Dc = 2 give 1800 / 25.13 = 71.6, so 72. At least one
    // component is asked for.
    if (f != 0.0)
        N = std::max(1, nearest(6.0 * f * estimate.volume / (std::numbers::pi * Dc * Dc * Dc)));
    // The maximum applies to both ways of counting. A negative maximum ends as N = 0, and the
    // loops over components then do nothing.
    N = std::min(N, most);
    N = std::max(N, 0);

    echo_title(echo_label("  ID"), id, 30, 1);
    echo_string(echo_label("  TITLE"), title, 30, 40);
    echo_title(echo_label("  Geometry ID"), geometry_id, 30, 1);
    echo_string(echo_label("  Component type"), type_name(type), 30, 8);
    switch (type) {
    case 1:
        echo_real(echo_label("  Diameter"), d[0], 30);
        break;
    case 2:
        echo_real(echo_label("  Length"), d[0], 30);
        echo_real(echo_label("  Diameter"), d[1], 30);
        break;
    case 3:
        echo_real(echo_label("  Length"), d[0], 30);
        echo_real(echo_label("  Diameter 1"), d[1], 30);
        echo_real(echo_label("  Diameter 2"), d[2], 30);
        break;
    default:
        echo_real(echo_label("  Length 1"), d[0], 30);
        echo_real(echo_label("  Length 2"), d[1], 30);
        echo_real(echo_label("  Length 3"), d[2], 30);
        break;
    }
    echo_title(echo_label("  Max number of components"), most, 30, 1);
    echo_real(echo_label("  Target fill fraction"), f, 30);
    echo_real(echo_label("  Overlap reduction fraction"), r, 30);
    io::unit_flush(kEchoUnit); // what is echoed stands before the long iteration

    Packing k;
    k.N = N;
    k.Dc = Dc;
    k.Dp = Dp;
    distribution_initial_placement(g, Dp, N, k.centre, k.size, c);
    // The values are thrown away; the draws serve to advance the generator. Dropping them could
    // change the numbers relocate_worst receives, and with them the packing.
    for (std::int32_t i = 0; i < N; ++i)
        for (int a = 0; a < 3; ++a)
            (void)random_draw_double();
    const std::size_t n1 = static_cast<std::size_t>(N) + 1;
    k.boundary.assign(3 * n1, 0.0);
    k.push.assign(3 * n1, 0.0f);
    k.removed.assign(n1, 0);
    k.overlap.assign(n1, 0);

    double extent[3];
    clipped_box(g, k.grid.lower, extent);
    // Rounding down keeps cells at least Dp wide: extent 10 and Dp = 3 give 3 cells of 3.33. An
    // extent below Dp still gets one cell, and 1000 per axis bounds the size of the table.
    for (int a = 0; a < 3; ++a) {
        k.grid.extent[a] = extent[a];
        k.grid.n[a] = std::max<std::int32_t>(
            1, static_cast<std::int32_t>(std::min(std::trunc(extent[a] / Dp), 1000.0)));
    }

    std::printf(" \n \n GENERATE COMPONENTS:\n \n Iteration  Components  Max error\n");
    pack(g, k, candidates, r);

    std::vector<float> kept;
    kept.reserve(3 * static_cast<std::size_t>(N));
    // Leaves out removed components and those whose centre ended outside the geometry, so K can be
    // smaller than N. The survivors are packed from index 0, without the unused first entry of the
    // work arrays.
    for (std::int32_t i = 1; i <= N; ++i) {
        const float* p = &k.centre[3 * static_cast<std::size_t>(i)];
        const double x[3] = {p[0], p[1], p[2]};
        if (k.removed[static_cast<std::size_t>(i)] == 0 && inside(g, x))
            kept.insert(kept.end(), p, p + 3);
    }
    const auto K = static_cast<std::int32_t>(kept.size() / 3);
    echo_title(echo_label("  Number of components"), K, 30, 1);
    echo_blank();
    component_list_write(kept, K, d, type, id);
}

} // namespace

void distribution_run_control_install(DistributionRunControl hooks) {
    run_hooks = hooks;
}

VolumeEstimate distribution_volume_estimate(DistributionGeometry& g, double Dp,
                                            std::size_t max_candidates) {
    VolumeEstimate out;
    float lower[3], upper[3];
    geometry_bounding_box(g.shape, g.kind, lower, upper, 0);
    double E[3];
    for (int a = 0; a < 3; ++a)
        E[a] = static_cast<double>(upper[a]) - static_cast<double>(lower[a]);
    const double Vb = E[0] * E[2] * E[1];
    // Aims at about a million cells of nearly cubic shape: a box of 2 by 1 by 4 has volume 8 and
    // density 50, hence roughly 100, 50 and 200 divisions.
    const double density = 100.0 * std::pow(Vb, -1.0 / 3.0);
    std::int64_t n[3];
    for (int a = 0; a < 3; ++a)
        n[a] = static_cast<std::int64_t>(std::clamp(std::trunc(E[a] * density), 0.0, 1.0e4));
    const float cells = static_cast<float>((n[0] + 1) * (n[1] + 1) * (n[2] + 1));
    const double dV = Vb / static_cast<double>(cells);
    // Counts a component as a cube of edge Dp, so the weights of all samples inside add up to the
    // number of such cubes that fill the volume.
    const double w = dV / (Dp * Dp * Dp);

    double octant_volume[8] = {}, octant_weight[8] = {}, half[6] = {};
    for (std::int64_t i = 1; i <= n[0] + 1; ++i)
        for (std::int64_t j = 1; j <= n[1] + 1; ++j)
            for (std::int64_t l = 1; l <= n[2] + 1; ++l) {
                const double p[3] = {lower[0] + E[0] * (static_cast<double>(i) - 0.5) /
                                                    static_cast<double>(n[0] + 1),
                                     lower[1] + E[1] * (static_cast<double>(j) - 0.5) /
                                                    static_cast<double>(n[1] + 1),
                                     lower[2] + E[2] * (static_cast<double>(l) - 0.5) /
                                                    static_cast<double>(n[2] + 1)};
                if (!inside(g, p)) continue;
                double d = 0.0, dir[3];
                geometry_distance(p, g.shape, g.kind, 0.0, d, dir);
                // Drops samples measured as outside the surface. A distance of kNoSurface or more
                // is no measurement, and the inside test then decides alone.
                if (d > 0.0 && d < kNoSurface) continue;
                // Bit a is set when coordinate a is not negative: (1, -2, 3) falls in octant 5.
                // Sums are kept by octant because the sides can be chosen only after all samples
                // are in.
                int octant = 0;
                for (int a = 0; a < 3; ++a) {
                    const bool upper_half = p[a] >= 0.0;
                    octant += upper_half ? (1 << a) : 0;
                    half[2 * a + (upper_half ? 1 : 0)] += dV;
                }
                octant_volume[octant] += dV;
                octant_weight[octant] += w;
                // Deep points serve as targets for relocate_worst. The limit counts points of all
                // octants, including those dropped further down.
                if (d < -0.4 * Dp && out.candidates.size() < 3 * max_candidates)
                    out.candidates.insert(out.candidates.end(), p, p + 3);
            }
    // An active plane keeps the half with more sampled volume; equal halves give +1.
    for (int a = 0; a < 3; ++a)
        if (g.sides[a] != 0) g.sides[a] = half[2 * a] > half[2 * a + 1] ? -1 : 1;
    double C = 0.0;
    for (int o = 0; o < 8; ++o) {
        bool kept = true;
        for (int a = 0; a < 3; ++a) {
            const bool upper_half = (o >> a) & 1;
            if (g.sides[a] == 1 && !upper_half) kept = false;
            if (g.sides[a] == -1 && upper_half) kept = false;
        }
        if (!kept) continue;
        out.volume += octant_volume[o];
        C += octant_weight[o];
    }
    // The candidates were gathered before the sides were known, so those on the dropped side are
    // squeezed out here.
    std::size_t to = 0;
    for (std::size_t q = 0; q < out.candidates.size(); q += 3) {
        if (!kept_side(g.sides, &out.candidates[q])) continue;
        std::copy(out.candidates.begin() + static_cast<std::ptrdiff_t>(q),
                  out.candidates.begin() + static_cast<std::ptrdiff_t>(q + 3),
                  out.candidates.begin() + static_cast<std::ptrdiff_t>(to));
        to += 3;
    }
    out.candidates.resize(to);
    // Allows 1.2 components per cube of edge Dp: a kept volume of 1000 with Dp = 2 gives C = 125
    // and a count of 150.
    out.count = nearest(static_cast<double>(1.2f) * C);
    return out;
}

void distribution_initial_placement(const DistributionGeometry& g, double Dp, std::int32_t N,
                                    std::vector<float>& centres, std::vector<float>& sizes,
                                    std::int32_t instance) {
    // The same seed for each command makes its placement independent of the commands before it.
    random_seed_fill(1);
    float lower[3];
    double E[3];
    clipped_box(g, lower, E);
    centres.assign(3 * (static_cast<std::size_t>(N) + 1), 0.0f);
    sizes.assign(static_cast<std::size_t>(N) + 1, 0.0f);
    for (std::int32_t k = 1; k <= N; ++k) {
        std::int32_t rejected = 0;
        for (;;) {
            float r[3];
            draw_single(r);
            double c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = static_cast<double>(lower[a]) + Dp / 2.0 + static_cast<double>(r[a]) * E[a];
            // Overlap with centres already placed is not tested; pack resolves it later.
            if (inside(g, c) && kept_side(g.sides, c)) {
                for (int a = 0; a < 3; ++a)
                    centres[3 * static_cast<std::size_t>(k) + static_cast<std::size_t>(a)] =
                        static_cast<float>(c[a]);
                sizes[static_cast<std::size_t>(k)] = static_cast<float>(Dp);
                break;
            }
            // The count starts anew for each component; the error comes when a draw fails after
            // 10,000 earlier failures.
            if (rejected >= kPlacementTrials)
                msg_error(kKeyword, instance, 1, 1, kMsgFillFailed, 1);
            ++rejected;
        }
    }
}

void component_distribution_generate() {
    const std::int32_t commands = cmd::count(kKeyword);
    if (commands == 0) return;
    if (run_hooks.install_console != nullptr) run_hooks.install_console();
    // One buffer for all commands; generate_one swaps in fresh contents, so no points carry over
    // from one geometry to the next.
    std::vector<double> candidates;
    candidates.reserve(3 * 1024);
    constexpr std::string_view kBlock = "[ COMPONENT DISTRIBUTION GENERATION ]";
    echo_title(kBlock, 0, static_cast<std::int32_t>(kBlock.size()), 0);
    echo_blank();
    for (std::int32_t c = 1; c <= commands; ++c)
        generate_one(c, candidates);
}

} // namespace tervane
