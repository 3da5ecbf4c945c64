/*
 * Moves one node of a burning surface back along a direction worked out from the faces around it.
 * Burning faces tiny beside the largest one are marked as slivers, the normals of the others are
 * summed into at most three groups, and a direction is solved from the groups, then bent to suit
 * inert external faces and symmetry. That order matters, because grouping and solving both read
 * the marks and solving normalises the groups in place. The templates take either of two face
 * views, one reading the node arrays live and one holding copies.
 */
#include "cfd/powder_burn.hpp"

#include "cfd/powder_records.hpp"

#include "core/named_arrays.hpp"
#include "model/feature_counts.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using powder::NodeArrays;

// 0.01 as a single-precision constant, as the sliver marks compare it.
constexpr double kSliverRatio = static_cast<double>(0.01f);

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
double norm(const double* a) {
    return std::sqrt(dot(a, a));
}
// Inlined, as clearly_within below: called a few times per node move, where a call costs
// more than the work.
[[gnu::always_inline]] inline void normalize(double* a) {
    // A zero vector is left as it is, which avoids dividing by zero, so callers may get back a
    // length of 0 instead of 1.
    const double l = norm(a);
    if (l > 0.0) {
        a[0] /= l;
        a[1] /= l;
        a[2] /= l;
    }
}

// The faces of node n as the routines below walk them, by position j from 0: straight from
// the node arrays.
struct Fan {
    // Held by reference, so the arrays must outlive the fan. j0 has to stay declared before count,
    // because count is initialised from it.
    const NodeArrays& v;
    std::int32_t n, j0, count;

    Fan(const NodeArrays& arrays, std::int32_t node)
        : v(arrays), n(node), j0(arrays.first(node)), count(arrays.end(node) - j0) {}
    std::int32_t face(std::int32_t j) const { return v.face(j0 + j); }
    bool burning(std::int32_t j) const { return v.burning(face(j)); }
    bool sliver(std::int32_t j) const { return v.sliver_for(face(j), n); }
    bool external_inert(std::int32_t j) const {
        const std::int32_t f = face(j);
        return v.external(f) && v.is_inert(f);
    }
    double area(std::int32_t j) const { return v.area[face(j) - 1]; }
    const double* unit_normal(std::int32_t j) const { return v.unit_normal(face(j)); }
    const double* centre(std::int32_t j) const { return v.centre + 3 * std::int64_t{face(j) - 1}; }
    // Nothing to refresh here, since sliver() looks at the marks on every call.
    void slivers_read() {}
};

// The same faces with their numbers, flags and areas read once, for the routines of one move
// in a row. The sliver flags are read when the marks are set (slivers_read).
struct GatheredFan {
    // Capacity of the fixed arrays below. The constructor doesn't check it, so a caller must first
    // know that the node has no more faces than this.
    static constexpr std::int32_t kMost = 24;
    const NodeArrays& v;
    std::int32_t n, count;
    std::int32_t f[kMost];
    bool burn[kMost], side[kMost], small[kMost];
    double a[kMost];

    GatheredFan(const NodeArrays& arrays, std::int32_t node, std::int32_t j0)
        : v(arrays), n(node), count(arrays.end(node) - j0) {
        for (std::int32_t j = 0; j < count; ++j) {
            const std::int32_t k = arrays.face(j0 + j);
            f[j] = k;
            burn[j] = arrays.burning(k);
            side[j] = arrays.external(k) && arrays.is_inert(k);
            a[j] = arrays.area[k - 1];
            // Placeholder until slivers_read runs; before that, sliver() answers false for every
            // face.
            small[j] = false;
        }
    }
    std::int32_t face(std::int32_t j) const { return f[j]; }
    bool burning(std::int32_t j) const { return burn[j]; }
    bool sliver(std::int32_t j) const { return small[j]; }
    bool external_inert(std::int32_t j) const { return side[j]; }
    double area(std::int32_t j) const { return a[j]; }
    const double* unit_normal(std::int32_t j) const { return v.unit_normal(f[j]); }
    const double* centre(std::int32_t j) const { return v.centre + 3 * std::int64_t{f[j] - 1}; }
    void slivers_read() {
        for (std::int32_t j = 0; j < count; ++j)
            small[j] = v.sliver_for(f[j], n);
    }
};

// Two passes are needed because the threshold depends on the largest burning area. If that is 2.0,
// a burning face of area 0.015 is marked, being below 0.02. The mark is the node number itself, so
// marking the same face for another node replaces it; the marks should be used before moving on to
// a neighbour.
template <class F> void sliver_mark(F& fan) {
    const NodeArrays& v = fan.v;
    double amax = 0.0;
    for (std::int32_t j = 0; j < fan.count; ++j)
        if (fan.burning(j)) amax = std::max(amax, fan.area(j));
    for (std::int32_t j = 0; j < fan.count; ++j)
        if (fan.burning(j) && fan.area(j) < kSliverRatio * amax) v.fsmall[fan.face(j) - 1] = fan.n;
    // A gathered fan would otherwise go on reporting no slivers at all.
    fan.slivers_read();
}

// Whether the face of unit normal u joins the lone group g, as the test below decides it
// (u . (g / |g|) > 0.8 with g normalised first), answered from u . g and g . g without the
// square root and divisions when the answer is clear by far more than any rounding of either
// way: 1 it joins, -1 it does not, 0 not clear (or a normal far from unit length, a tiny or
// huge group, a NaN), and the full test decides.
[[gnu::always_inline]] inline int clearly_within(const double* u, const double* g) {
    const double uu = dot(u, u), a = dot(u, g), b = dot(g, g);
    // Written as a negated conjunction so that a NaN, which fails every comparison, also ends in
    // 0.
    if (!(uu > 0.5 && uu < 2.0 && b > 1.0e-150 && b < 1.0e150)) return 0;
    // Squaring avoids the root but loses the sign, so the sign of a is tested separately. The
    // bounds straddle 0.8 squared, 0.64. With g = (2, 0, 0) and u = (0.9, 0.436, 0), a * a is 3.24
    // against about 2.56, so the face joins.
    if (a > 0.0 && a * a > 0.6400001 * b) return 1;
    if (a <= 0.0 || a * a < 0.6399999 * b) return -1;
    return 0;
}

// Greedy grouping in face order, so the result can depend on that order. A face joins the group
// closest in angle if the cosine exceeds 0.8 and otherwise opens a new one. Once three groups
// exist, the closest takes the face whatever the angle. With no usable face the count stays 0.
template <class F> PowderNormalGroups normal_groups(const F& fan) {
    PowderNormalGroups out;
    for (std::int32_t j = 0; j < fan.count; ++j) {
        if (!fan.burning(j) || fan.sliver(j)) continue;
        const double* u = fan.unit_normal(j);
        const double A = fan.area(j);
        std::int32_t chosen = 0;
        std::int32_t side = 0;
        if (out.count == 0) {
            chosen = 1;
        } else if (out.count == 1 && (side = clearly_within(u, out.g[0])) != 0) {
            chosen = side > 0 ? 1 : 2;
        } else {
            // Starts below any cosine of unit vectors, so with three groups even an opposite
            // normal finds a place. The >= gives ties to the later group.
            double best = -2.0;
            for (std::int32_t k = 1; k <= out.count; ++k) {
                // A copy is normalised because the stored sum must keep its area weighting for the
                // faces still to come.
                double g[3] = {out.g[k - 1][0], out.g[k - 1][1], out.g[k - 1][2]};
                normalize(g);
                const double m = dot(u, g);
                if (m >= best && (out.count == 3 || m > 0.8)) {
                    best = m;
                    chosen = k;
                }
            }
            if (chosen == 0) chosen = out.count + 1;
        }
        double* g = out.g[chosen - 1];
        g[0] += A * u[0];
        g[1] += A * u[1];
        g[2] += A * u[2];
        out.count = std::max(out.count, chosen);
    }
    return out;
}

// Leaves e at zero when there are no groups. One or two groups give their bisector, lengthened so
// that the most tilted face still recedes by a full unit. For groups along x and y, the bisector
// is (0.707, 0.707, 0), the smallest cosine 0.707 and the result (1, 1, 0).
template <class F> void direction(const F& fan, PowderNormalGroups& groups, double* e) {
    e[0] = e[1] = e[2] = 0.0;
    const std::int32_t k = groups.count;
    if (k == 1 || k == 2) {
        for (std::int32_t j = 0; j < k; ++j) {
            normalize(groups.g[j]);
            e[0] += groups.g[j][0];
            e[1] += groups.g[j][1];
            e[2] += groups.g[j][2];
        }
        normalize(e);
        double c = 1.0;
        for (std::int32_t j = 0; j < fan.count; ++j) {
            if (!fan.burning(j) || fan.sliver(j)) continue;
            const double d = dot(fan.unit_normal(j), e);
            // Faces almost parallel to e, or facing away from it, don't set the scale.
            if (d < c && d >= 0.01) c = d;
        }
        // The floor of 0.5 limits the length to 2.
        const double scale = 1.0 / std::max(c, 0.5);
        e[0] *= scale;
        e[1] *= scale;
        e[2] *= scale;
        return;
    }
    if (k != 3) return;
    double(&g)[3][3] = groups.g;
    for (auto& w : g)
        normalize(w);
    // With three groups, e is the point where three planes meet, solved by Cramer's rule so that
    // the dot product of e with group k equals w[k]. Unit weights and groups along x, y and z give
    // (1, 1, 1). A nearly opposed pair gets weights of 0.001, as no direction could recede fully
    // from both.
    double w[3] = {1.0, 1.0, 1.0};
    if (dot(g[0], g[1]) < -0.8) w[0] = w[1] = 0.001;
    if (dot(g[1], g[2]) < -0.8) w[1] = w[2] = 0.001;
    if (dot(g[2], g[0]) < -0.8) w[2] = w[0] = 0.001;
    double c23[3], c31[3], c12[3];
    cross(g[1], g[2], c23);
    cross(g[2], g[0], c31);
    cross(g[0], g[1], c12);
    const double D = dot(g[0], c23);
    // Coplanar group normals have no single meeting point, so e stays zero and the node doesn't
    // move.
    if (D == 0.0) return;
    for (int i = 0; i < 3; ++i)
        e[i] = (w[0] * c23[i] + w[1] * c31[i] + w[2] * c12[i]) / D;
    const double length = norm(e);
    // Nearly coplanar groups make D small and e very long, hence the cap.
    if (length > 3.0)
        for (int i = 0; i < 3; ++i)
            e[i] *= 3.0 / length;
}

// Keeps the node sliding along inert external faces by removing the part of e along their mean
// normal m, then lengthens the rest to make up for the tilt, at most twofold. With e = (0.6, 0.8,
// 0) and m = (1, 0, 0), d is 0.6 and the result is (0, 1.25, 0).
template <class F> void direction_adjust(const F& fan, double* e) {
    const NodeArrays& v = fan.v;
    const std::int32_t n = fan.n;
    double m[3] = {};
    bool any = false;
    for (std::int32_t j = 0; j < fan.count; ++j) {
        if (!fan.external_inert(j)) continue;
        any = true;
        for (int i = 0; i < 3; ++i)
            m[i] += fan.unit_normal(j)[i];
    }
    if (any) {
        normalize(m);
        const double d = dot(e, m);
        for (int i = 0; i < 3; ++i)
            e[i] -= d * m[i];
        normalize(e);
        // e can come in longer than 1, so d * d may exceed 1; the inner max keeps the root real.
        const double scale = 1.0 / std::max(std::sqrt(std::max(1.0 - d * d, 0.0)), 0.5);
        for (int i = 0; i < 3; ++i)
            e[i] *= scale;
    }
    if (v.nsmall_room >= n && v.nsmall[n - 1] == 1)
        for (int i = 0; i < 3; ++i)
            e[i] *= 1.1;
    const bool symmetry =
        symmetry_switches[0] != 0 || symmetry_switches[1] != 0 || symmetry_switches[2] != 0;
    if (!symmetry || v.symm_room < n) return;
    // Components held by each symmetry code: x, y, z bits.
    static constexpr int kHeld[8] = {0, 1, 2, 4, 3, 6, 5, 7};
    // Clearing held components comes last, since the projection above could bring them back. Code
    // 4 maps to bits 3, which zeroes x and y; a code outside 0 to 7 holds nothing.
    const std::int32_t code = v.symm[n - 1];
    if (code < 0 || code > 7) return;
    for (int i = 0; i < 3; ++i)
        if ((kHeld[code] >> i) & 1) e[i] = 0.0;
}

template <class F> void face_spread(const F& fan, const double* e, double& smin, double& smax) {
    double u[3] = {e[0], e[1], e[2]};
    normalize(u);
    // With no burning face these starting values remain and add up to 0, which leaves the factor
    // in recede at 1.
    smin = 1.0;
    smax = -1.0;
    const double* x = fan.v.coord + 3 * std::int64_t{fan.n - 1};
    for (std::int32_t j = 0; j < fan.count; ++j) {
        if (!fan.burning(j)) continue;
        const double d = dot(u, fan.unit_normal(j));
        const double* c = fan.centre(j);
        const double to_centre[3] = {c[0] - x[0], c[1] - x[1], c[2] - x[2]};
        double s = std::sqrt(std::max(1.0 - d * d, 0.0));
        if (dot(u, to_centre) > 0.0) s = -s;
        smin = std::min(smin, s);
        smax = std::max(smax, s);
    }
}

} // namespace

// The standalone steps below build a live view on each call, so normal groups and direction see
// whatever marks are stored at that moment. Call this first for the same node.
void powder_node_sliver_mark(std::int32_t n) {
    const NodeArrays v;
    Fan fan(v, n);
    sliver_mark(fan);
}

PowderNormalGroups powder_node_normal_groups(std::int32_t n) {
    const NodeArrays v;
    return normal_groups(Fan(v, n));
}

void powder_node_direction(PowderNormalGroups& groups, std::int32_t n, double* e) {
    const NodeArrays v;
    direction(Fan(v, n), groups, e);
}

void powder_node_direction_adjust(double* e, std::int32_t n) {
    const NodeArrays v;
    direction_adjust(Fan(v, n), e);
}

void powder_node_face_spread(const double* e, std::int32_t n, double& smin, double& smax) {
    const NodeArrays v;
    face_spread(Fan(v, n), e, smin, smax);
}

namespace powder {

namespace {

// The fan is passed as non-const because marking refreshes its sliver flags.
template <class F> void recede(const NodeArrays& v, F& fan, std::int32_t n, double s, double spread) {
    sliver_mark(fan);
    PowderNormalGroups groups = normal_groups(fan);
    double e[3] = {0, 0, 0};
    direction(fan, groups, e);
    direction_adjust(fan, e);
    double factor = 1.0;
    if (spread != 0.0) {
        double smin = 0.0, smax = 0.0;
        face_spread(fan, e, smin, smax);
        // A spread of 0.5 with sines from -0.2 to 0.6 gives a factor of 1.2.
        factor = 1.0 + spread * (smin + smax);
    }
    double* x = v.coord + 3 * std::int64_t{n - 1};
    double* u = v.disp + 3 * std::int64_t{n - 1};
    // Subtracted below, since e follows the face normals and the node recedes against them.
    // Position and displacement change by the same amount, so their difference is kept.
    const double move[3] = {s * factor * e[0], s * factor * e[1], s * factor * e[2]};
    x[0] -= move[0];
    x[1] -= move[1];
    x[2] -= move[2];
    u[0] -= move[0];
    u[1] -= move[1];
    u[2] -= move[2];
}

} // namespace

void node_recede(const NodeArrays& v, std::int32_t n, double s, double spread) {
    const std::int32_t j0 = v.first(n);
    // Choosing by face count here is what keeps the gathered arrays within bounds; larger fans
    // take the live view through the same steps.
    if (v.end(n) - j0 <= GatheredFan::kMost) {
        GatheredFan fan(v, n, j0);
        recede(v, fan, n, s, spread);
    } else {
        Fan fan(v, n);
        recede(v, fan, n, s, spread);
    }
}

} // namespace powder

} // namespace tervane
