/*
 * Gives shells that meet other faces along an edge a bending stiffness there. The kernel picks the
 * edges whose two end nodes both have a merge face, and for each live shell on them compares the
 * angle between the shell's normal and the mean normal of those faces with a reference. A call
 * with setup 1 stores that reference in ang; later calls turn the deviation into a moment, applied
 * as one couple on the shell's corners and an opposing one spread over the two faces. Forces are
 * added to the shared nodal force array, and the spring energy is summed into
 * shell_junction_elastic.
 */
#include "shells/shell_junctions.hpp"

#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "shells/shell_common.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// The single-precision 0.1 of the moment, widened.
constexpr double kBendingFactor = static_cast<double>(0.1f);
// A lever below this fraction of the edge length: the corner lies in the plane of the faces.
constexpr double kLeverFloor = 1.0e-6;

const double* node_x(const double* x, std::int32_t n) {
    return x + 3 * std::int64_t{n - 1};
}

// The local edge (from 1) of shell s running between a and b, N_p to N_(p+1), either way round.
std::int32_t local_edge(std::int32_t s, std::int32_t a, std::int32_t b) {
    // The position lookup depends on direction, so a miss is tried again with the ends swapped.
    // The caller rejects a result outside 1..m.
    const std::int32_t p = shell_edge_position(s, a, b);
    // Where b precedes a, the edge runs from b to a: it is b's position.
    return p >= 0 ? p : shell_edge_position(s, b, a);
}

struct Junction {
    std::int32_t a, b, fa, fb;
    double l;
};

// The shell s (family view v, family index e) on junction edge j.
void junction_shell(const Junction& j, std::int32_t s, const ShellView& v, std::int32_t e,
                    ShellPartCache& part, std::int32_t setup, double& elastic) {
    const double* x = ptr(ip_node_coord);
    const std::int32_t face = at(ip_shell_face, s);
    // The corners in the order of the local edges.
    const std::int32_t* corners = ptr(ip_shell_node) + 4 * std::int64_t{s - 1};
    const std::int32_t m = v.k;
    const std::int32_t p = local_edge(s, j.a, j.b);
    if (p < 1 || p > m) return;
    // Corners after the edge, in the cyclic list N1 .. Nm N1 .. Nm (entries from 1).
    const std::int32_t c = corners[(p + 1) % m];
    const std::int32_t d = m == 4 ? corners[(p + 2) % m] : 0;

    const double* ns = ptr(ip_face_norm) + 3 * std::int64_t{face - 1};
    const double* na = ptr(ip_face_norm) + 3 * std::int64_t{j.fa - 1};
    const double* nb = ptr(ip_face_norm) + 3 * std::int64_t{j.fb - 1};
    // The sum of the two face normals, normalised, stands for the surface at the edge. It is then
    // turned towards the shell's side, so theta does not depend on which way the faces are
    // numbered.
    double nm[3] = {na[0] + nb[0], na[1] + nb[1], na[2] + nb[2]};
    double length = 0.0;
    vec_normalize(nm, length);
    const double* xa = node_x(x, j.a);
    const double* xb = node_x(x, j.b);
    const double* xc = node_x(x, c);
    const double cb[3] = {xc[0] - xb[0], xc[1] - xb[1], xc[2] - xb[2]};
    if (vec_dot(cb, nm) < 0.0)
        for (double& k : nm)
            k = -k;
    const double theta = std::acos(std::clamp(vec_dot(ns, nm), -1.0, 1.0));
    double& reference = v.ang[std::int64_t{e} * m + (p - 1)];
    // Setup ends here, before any force or energy is touched. Every later call measures against
    // this stored angle, so it must have run first.
    if (setup == 1) {
        reference = theta;
        return;
    }

    const ShellPartCache& pc = part(v.pid[e]);
    const double A = at(ip_face_area, face);
    // Written as a negation so that a NaN area is turned away along with zero and negative ones.
    if (!(A > 0.0)) return;
    const double t3 = pc.thickness * pc.thickness * pc.thickness;
    // The moment is positive when the angle has fallen below its reference and changes sign with
    // the deviation, so it works against the turn.
    const double F = j.l * j.l * (reference - theta) * pc.E * kBendingFactor * t3 / A;

    double lever[3];
    if (d == 0) {
        for (int k = 0; k < 3; ++k)
            lever[k] = xc[k] - xa[k];
    } else {
        const double* xd = node_x(x, d);
        for (int k = 0; k < 3; ++k)
            lever[k] = (xc[k] + xd[k]) / 2.0 - xa[k];
    }
    // Only the part of the lever along nm counts as the arm. It is measured from node a to the
    // opposite corner, or to the middle of the opposite edge of a quadrilateral.
    const double r = vec_dot(lever, nm);
    // Neither couple divides by 0: a lever in the plane of the faces or a face that offers no
    // arm about the edge leaves the junction without moment in this cycle.
    std::int32_t list_a[kFaceNodesMax + 1] = {}, list_b[kFaceNodesMax + 1] = {};
    face_nodes(j.fa, list_a);
    face_nodes(j.fb, list_b);
    // The loops below stop at the first 0, so the list is closed at the node count of the face's
    // kind.
    list_a[kFaceKindNodes[face_kind(j.fa)]] = 0;
    list_b[kFaceKindNodes[face_kind(j.fb)]] = 0;
    double wa[kFaceNodesMax], wb[kFaceNodesMax];
    // All tests come before the first force is added, so a junction acts completely or not at all.
    // The floor also rejects an edge of zero length.
    if (!(std::abs(r) > kLeverFloor * j.l) || !junction_face_weights(x, j.a, ns, list_a, wa) ||
        !junction_face_weights(x, j.b, ns, list_b, wb))
        return;

    double* force = ptr(ip_node_force);
    const auto add = [force](std::int32_t n, const double* f, double scale) {
        for (int k = 0; k < 3; ++k)
            force[3 * std::int64_t{n - 1} + k] += scale * f[k];
    };
    double f[3];
    if (d == 0) {
        // The corner forces add up to zero. With F = 6 and r = 2, a triangle gets -1.5 and -1.5 on
        // the edge and 3 on c; a quadrilateral gets -1.5 twice on the edge and 1.5 on both c and
        // d.
        for (int k = 0; k < 3; ++k)
            f[k] = (F / r) * ns[k];
        add(j.a, f, -0.5);
        add(j.b, f, -0.5);
        add(c, f, 1.0);
    } else {
        for (int k = 0; k < 3; ++k)
            f[k] = (0.5 * F / r) * ns[k];
        add(j.a, f, -1.0);
        add(j.b, f, -1.0);
        add(c, f, 1.0);
        add(d, f, 1.0);
    }
    double q[3];
    // Each end's face takes half of the moment. The weights of a face cancel to within
    // single-precision rounding, so this couple adds no net push.
    for (int k = 0; k < 3; ++k)
        q[k] = -0.5 * F * nm[k];
    for (int i = 0; list_a[i] != 0; ++i)
        add(list_a[i], q, wa[i]);
    for (int i = 0; list_b[i] != 0; ++i)
        add(list_b[i], q, wb[i]);
    // A linear rotational spring: half its moment times its turn.
    elastic += 0.5 * F * (reference - theta);
}

} // namespace

double shell_junction_elastic = 0.0;

void shell_junction_reset() {
    shell_junction_elastic = 0.0;
}

bool junction_face_weights(const double* x, std::int32_t o, const double* u,
                           const std::int32_t* nodes, double* w) {
    const double* xo = node_x(x, o);
    double dist[kFaceNodesMax];
    std::int32_t count = 0, k1 = 0, k2 = 0, lowest = -1, highest = -1;
    double s1 = 0.0, s2 = 0.0, d_min = 1.0e20, d_max = -1.0e20;
    for (; count < kFaceNodesMax && nodes[count] != 0; ++count) {
        const double* xi = node_x(x, nodes[count]);
        const double v[3] = {xi[0] - xo[0], xi[1] - xo[1], xi[2] - xo[2]};
        const double d = vec_dot(v, u);
        dist[count] = d;
        if (d < 0.0) {
            ++k1;
            s1 += -d;
        } else {
            ++k2;
            s2 += d;
        }
        if (d < d_min) {
            d_min = d;
            lowest = count;
        }
        if (d > d_max) {
            d_max = d;
            highest = count;
        }
    }
    if (count == 0) return false;
    std::int32_t moved = -1;
    bool moved_to_first = false;
    // A couple needs nodes in both groups, so if all lie on one side, the one nearest to the other
    // side changes group and its distance leaves the sums. Distances 0, 0, 2 move the first node
    // and give weights of about 1, -0.5, -0.5.
    if (k1 == 0) {
        moved = lowest;
        moved_to_first = true;
        --k2;
        s2 -= d_min;
        k1 = 1;
        s1 = 0.0;
    } else if (k2 == 0) {
        moved = highest;
        --k1;
        s1 -= std::abs(d_max);
        k2 = 1;
        s2 = 0.0;
    }
    // The group fractions in single precision.
    const float phi = 1.0f / static_cast<float>(k1 + k2);
    const float a2 = static_cast<float>(k2) * phi;
    const float a1 = static_cast<float>(k1) * phi;
    const double denominator = s1 * a2 + s2 * a1;
    if (denominator == 0.0) return false;
    const double D = 1.0 / denominator;
    for (std::int32_t i = 0; i < count; ++i) {
        // The moved node keeps its old distance in dist, so its group has to come from the flag
        // and not from the sign.
        const bool first = i == moved ? moved_to_first : dist[i] < 0.0;
        w[i] = first ? D * a2 : -D * a1;
    }
    return true;
}

void shell_junction_bending_kernel(std::int32_t setup) {
    // Cleared ahead of the early returns, so a cycle call that finds nothing to do reports zero
    // energy. A setup call leaves the value alone.
    if (setup != 1) shell_junction_elastic = 0.0;
    if (element_counts.shell == 0 || edge_total == 0) return;
    if ((element_counts.shellt > 0 && !shell_family_ready(kShellTri)) ||
        (element_counts.shellq > 0 && !shell_family_ready(kShellQuad)))
        return;
    if (room(ip_node_merge_face) < node_total) return;
    const PoolGuard guard("the shell junction bending");
    const ShellView views[2] = {shell_view(kShellTri), shell_view(kShellQuad)};
    const double* x = ptr(ip_node_coord);
    const std::int32_t* merge_face = ptr(ip_node_merge_face);
    const std::int32_t* to_t = ptr(ip_shell_to_shellt);
    const std::int32_t* to_q = ptr(ip_shell_to_shellq);
    const std::int32_t* edge1 = ptr(ip_edge_1);
    const std::int32_t* edge2 = ptr(ip_edge_2);
    const std::int32_t* edge3 = ptr(ip_edge_3);
    ShellPartCache part;
    double elastic = 0.0;
    for (std::int32_t g = 1; g <= edge_total; ++g) {
        Junction j{};
        j.a = edge1[6 * std::int64_t{g - 1}];
        j.b = edge1[6 * std::int64_t{g - 1} + 1];
        j.fa = merge_face[j.a - 1];
        j.fb = merge_face[j.b - 1];
        // A merge face at one end only is not enough, because the mean normal and the opposing
        // couple use the faces of both ends.
        if (j.fa == 0 || j.fb == 0) continue;
        const double* xa = node_x(x, j.a);
        const double* xb = node_x(x, j.b);
        const double ab[3] = {xb[0] - xa[0], xb[1] - xa[1], xb[2] - xa[2]};
        j.l = std::sqrt(vec_dot(ab, ab));
        for (std::int32_t k = edge2[g - 1]; k < edge2[g]; ++k) {
            if (edge3[2 * std::int64_t{k - 1} + 1] != kShellList) continue;
            const std::int32_t s = edge3[2 * std::int64_t{k - 1}];
            const bool tri = to_t[s - 1] != 0;
            const ShellView& v = views[tri ? 0 : 1];
            const std::int32_t e = (tri ? to_t[s - 1] : to_q[s - 1]) - 1;
            // A shell that belongs to neither family has e = -1, which must be caught before fail
            // is indexed.
            if (e < 0 || v.fail[e] == 1) continue;
            junction_shell(j, s, v, e, part, setup, elastic);
        }
    }
    if (setup != 1) shell_junction_elastic = elastic;
}

void shell_junction_bending(std::int32_t setup) {
    if (merge_tie_count == 0) return;
    // Set on every call that finds ties, setup included, even if the kernel then returns early.
    mesh_changed = 1;
    shell_junction_bending_kernel(setup);
}

} // namespace tervane
