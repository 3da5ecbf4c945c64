/*
 * Walks the global edges one at a time, lists the live shells on each and measures how far their
 * normals turn against one another about the edge. A lone shell is compared with its mirror image
 * when both end nodes share a symmetry plane; otherwise each non-rigid shell averages its angles
 * to the listed neighbours. Results go to ang, ang_prev and dang, while mbend, which the shell
 * force pass fills, feeds a small correction of the increment. Each cycle call measures change
 * against the angles stored before it, so a setup call has to come first.
 */
#include "shells/shell_hinges.hpp"

#include "core/pools.hpp"
#include "core/vector_tensor.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "shells/shell_common.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// The remembered angles of a local edge: one per neighbour, so at most four neighbours count.
constexpr int kSlots = 4;
// Live shells listed per edge; those beyond take no part in the edge's angles.
constexpr int kListed = 64;

// Plane membership (x, y, z) of a symmetry code 0..7.
constexpr bool on_plane(std::int32_t code, int axis) {
    // Bit axis - 1 of an entry marks the axis: code 4 has entry 3, so it lies on planes 1 and 2
    // but not 3. The range test must stay ahead of the lookup.
    constexpr int bits[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    return code >= 0 && code <= 7 && ((bits[code] >> (axis - 1)) & 1) != 0;
}

struct Entry {
    const ShellView* v;
    std::int32_t e;   // family index from 0
    std::int32_t pos; // local edge from 0
    double Y;         // +1 or -1
    std::int32_t face;
    bool rigid;
    double stiffness; // t^3 E of the shell's part
};

double clamped_angle(const double* a, const double* b) {
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
    return std::acos(std::clamp(vec_dot(a, b), -1.0, 1.0));
}

// The normal n projected on the plane across the edge E and normalised.
void across(const double* n, const double* E, double* out) {
    const double d = vec_dot(n, E);
    for (int c = 0; c < 3; ++c)
        out[c] = n[c] - d * E[c];
    double l;
    vec_normalize(out, l);
}

} // namespace

std::int32_t node_pair_symmetry_axis(std::int32_t a, std::int32_t b) {
    // Counting down makes the highest shared axis win: codes 4 (x, y) and 5 (y, z) share only y
    // and give 2, while 7 and 7 share all three and give 3.
    for (int axis = 3; axis >= 1; --axis)
        if (on_plane(a, axis) && on_plane(b, axis)) return axis;
    return 0;
}

void shell_edge_angles(std::int32_t setup) {
    if (element_counts.shell == 0) return;
    if ((element_counts.shellt > 0 && !shell_family_ready(kShellTri)) ||
        (element_counts.shellq > 0 && !shell_family_ready(kShellQuad)))
        return;
    const PoolGuard guard("the shell hinge angles");
    const ShellView views[2] = {shell_view(kShellTri), shell_view(kShellQuad)};
    const double* x = ptr(ip_node_coord);
    const double* area = ptr(ip_face_area);
    const std::int32_t* face = ptr(ip_shell_face);
    const std::int32_t* to_t = ptr(ip_shell_to_shellt);
    const std::int32_t* to_q = ptr(ip_shell_to_shellq);
    const std::int32_t* edge1 = ptr(ip_edge_1);
    const std::int32_t* edge2 = ptr(ip_edge_2);
    const std::int32_t* edge3 = ptr(ip_edge_3);
    const bool mirror =
        symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0;
    const std::int32_t* plane =
        mirror && room(ip_symm_plane_node) >= node_total ? ptr(ip_symm_plane_node) : nullptr;
    Entry list[kListed];
    ShellPartCache part;
    for (std::int32_t g = 1; g <= edge_total; ++g) {
        const std::int32_t a = edge1[6 * std::int64_t{g - 1}],
                           b = edge1[6 * std::int64_t{g - 1} + 1];
        double E[3];
        for (int c = 0; c < 3; ++c)
            E[c] = x[3 * std::int64_t{b - 1} + c] - x[3 * std::int64_t{a - 1} + c];
        double l;
        vec_normalize(E, l);
        int n = 0;
        // edge2 holds running offsets into edge3, counted from 1: edge g owns entries edge2[g - 1]
        // up to but not including edge2[g].
        for (std::int32_t k = edge2[g - 1]; k < edge2[g] && n < kListed; ++k) {
            if (edge3[2 * std::int64_t{k - 1} + 1] != kShellList) continue;
            const std::int32_t s = edge3[2 * std::int64_t{k - 1}];
            const bool tri = to_t[s - 1] != 0;
            const ShellView& v = views[tri ? 0 : 1];
            const std::int32_t e = (tri ? to_t[s - 1] : to_q[s - 1]) - 1;
            if (v.fail[e] == 1) continue;
            // Filled in place but counted only when n is raised at the end, so the next shell
            // overwrites an entry whose local edge was not found.
            Entry& r = list[n];
            r.v = &v;
            r.e = e;
            r.pos = -1;
            r.Y = 1.0;
            for (std::int32_t j = 0; j < v.k; ++j) {
                const std::int32_t w = v.edge[std::int64_t{e} * v.k + j];
                if (std::abs(w) == g) {
                    r.pos = j;
                    r.Y = w > 0 ? 1.0 : -1.0;
                    break;
                }
            }
            if (r.pos < 0) continue;
            r.face = face[s - 1];
            // This call loads the shell's part into the cache, so it must precede the reads of
            // thickness and E below.
            r.rigid = part(v.pid[e]).rigid;
            r.stiffness = part.thickness * part.thickness * part.thickness * part.E;
            ++n;
        }

        if (n == 1) {
            const Entry& r = list[0];
            const std::int64_t w = std::int64_t{r.e} * r.v->k + r.pos;
            const std::int32_t axis =
                plane != nullptr ? node_pair_symmetry_axis(plane[a - 1], plane[b - 1]) : 0;
            if (axis != 0) {
                const double* e3 = r.v->rmat + 9 * std::int64_t{r.e} + 6;
                double M[3], N[3], C[3];
                for (int c = 0; c < 3; ++c)
                    M[c] = N[c] = r.Y * e3[c];
                // Flipping the component along the plane's axis gives the image's normal. For axis
                // 1, (0.6, 0, 0.8) becomes (-0.6, 0, 0.8); their dot product is 0.28, an angle of
                // about 1.287, twice the shell's own tilt of 0.644.
                N[axis - 1] = -N[axis - 1];
                double theta = clamped_angle(M, N);
                vec_cross(M, N, C);
                if (vec_dot(C, E) < 0.0) theta = -theta;
                theta *= r.Y;
                // The image makes half of the turn, so the shell takes the other half. The old
                // angle must be read before the next line replaces it.
                if (setup == 0) r.v->dang[w] = (theta - r.v->ang[w]) * 0.5;
                r.v->ang[w] = theta;
                continue;
            }
        }
        if (n < 2) {
            // A free edge bends no further once its last neighbour is gone.
            if (n == 1 && setup == 0)
                list[0].v->dang[std::int64_t{list[0].e} * list[0].v->k + list[0].pos] = 0.0;
            continue;
        }

        int r_count = 0;
        // Y turns each moment to the direction of the global edge, so balanced moments cancel in
        // B. What is left, divided by the summed stiffness K, gives the small angle correction Q;
        // one rigid shell on the edge switches it off.
        double B = 0.0, K = 0.0;
        for (int i = 0; i < n; ++i) {
            const Entry& r = list[i];
            if (r.rigid) ++r_count;
            B += r.Y * r.v->mbend[std::int64_t{r.e} * r.v->k + r.pos];
            const double A = area[r.face - 1];
            if (A > 0.0) K += r.stiffness * l * l / A;
        }
        // Without stiffness there is nothing to correct by.
        double Q = r_count == 0 && K != 0.0 && std::isfinite(K) ? -0.01 * B / K : 0.0;

        // Every normal projected across the edge once: the projection of a normal's negative
        // is the negative of its projection, exactly. The angle between two shells is the
        // same seen from either side, so its cosine's arc is taken once per pair.
        double across_edge[kListed][3];
        // A rigid shell past the fourth slot is neither measured nor measured against, so its row
        // stays unset and must not be read.
        for (int k = 0; k < n; ++k)
            if (k < kSlots || !list[k].rigid)
                across(list[k].v->rmat + 9 * std::int64_t{list[k].e} + 6, E, across_edge[k]);
        double arc[kSlots][kSlots];
        bool arc_known[kSlots][kSlots] = {};
        for (int j = 0; j < n; ++j) {
            const Entry& rj = list[j];
            if (rj.rigid) continue;
            const std::int64_t w = std::int64_t{rj.e} * rj.v->k + rj.pos;
            double* P = rj.v->ang_prev + kSlots * w;
            const double alpha = rj.v->ang[w];
            const double* M = across_edge[j];
            double S = 0.0;
            int counted = 0;
            for (int i = 0; i < n && i < kSlots; ++i) {
                if (i == j) continue;
                const Entry& ri = list[i];
                // Once a rigid shell is on the edge, the flexible ones are measured against rigid
                // ones only.
                if (r_count > 0 && !ri.rigid) continue;
                // Neighbours that run along the edge in opposite directions have Y of +1 and -1,
                // which gives sign +1 and an angle of 0 when flat. If both run the same way, the
                // neighbour's normal is flipped first.
                const double sign = -(ri.Y * rj.Y);
                double N[3], C[3];
                for (int c = 0; c < 3; ++c)
                    N[c] = sign * across_edge[i][c];
                double theta;
                // Only the unsigned arc is shared by the pair; the sign and the whole turns below
                // are worked out for each shell.
                if (j < kSlots && arc_known[i][j]) {
                    theta = arc[i][j];
                } else {
                    theta = clamped_angle(M, N);
                    if (j < kSlots) {
                        arc[j][i] = theta;
                        arc_known[j][i] = true;
                    }
                }
                vec_cross(M, N, C);
                if (vec_dot(C, E) * rj.Y < 0.0) theta = -theta;
                if (setup == 0) {
                    // Keeps the angle continuous past half a turn: with 3.10 remembered and -3.10
                    // measured, the difference is -6.20, so a full turn is added and 3.183 is
                    // stored.
                    if (theta - P[i] < -kPi)
                        theta += kTwoPi;
                    else if (theta - P[i] > kPi)
                        theta -= kTwoPi;
                }
                P[i] = theta;
                S += theta;
                ++counted;
            }
            if (counted == 0) continue;
            double mean = S / counted;
            if (mean < -kPi) mean += kTwoPi;
            double delta = mean - alpha;
            // With two shells the correction may not exceed the measured change: delta 0.001 and Q
            // -0.004 give Q -0.001. The test holds only for a nonzero Q, so the division is
            // defined, and the reduced Q carries over to the second shell.
            if (n == 2 && std::abs(delta) < std::abs(Q)) Q = std::abs(delta) * Q / std::abs(Q);
            delta += rj.Y * Q;
            if (delta < -kPi)
                delta += kTwoPi;
            else if (delta > kPi)
                delta -= kTwoPi;
            // Flexible shells each take half of the change; beside a rigid shell, the flexible one
            // takes it whole.
            if (r_count == 0) delta *= 0.5;
            if (setup == 0) rj.v->dang[w] = delta;
            // The mean is stored without Q, so the correction enters dang alone and is not taken
            // for a measured turn in the next call.
            rj.v->ang[w] = mean;
        }
    }
}

} // namespace tervane
