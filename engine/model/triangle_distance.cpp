/*
 * Ranks a point against one triangle and keeps the lowest rank seen so far in the caller's best.
 * The point is split into a signed height over the triangle's plane and a projection onto it, and
 * the projection's side of the three edges picks the formula. Successive calls share best and
 * plane, so best must hold a starting value before the first call.
 */
#include "model/triangle_distance.hpp"

#include "core/vector_tensor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

using namespace triangle_body;

double triangle_point_distance(const double* a, const double* b, const double* c, const double* p,
                               double& plane, double& best) {
    const double old = best;
    double ab[3], ac[3], n[3];
    sub3(b, a, ab);
    sub3(c, a, ac);
    vec_cross(ab, ac, n);
    double length = 0.0;
    vec_normalize(n, length);
    if (length == 0.0) return old;
    double r[3];
    sub3(p, a, r);
    const double o = vec_dot(r, n);
    const double q[3] = {p[0] - o * n[0], p[1] - o * n[1], p[2] - o * n[2]};

    const double* starts[3] = {a, b, c};
    const double* ends[3] = {b, c, a};
    double side[3], along[3];
    for (int k = 0; k < 3; ++k) {
        double e[3], s[3], x[3];
        sub3(ends[k], starts[k], e);
        double l = 0.0;
        vec_normalize(e, l);
        sub3(q, starts[k], s);
        vec_cross(e, s, x);
        // Signed in-plane distance of q from the edge's line, positive towards the interior.
        side[k] = vec_dot(n, x);
        const double t = vec_dot(s, e);
        // Overshoot past either end of the edge: with l = 1, t = 2 gives 1, t = -0.5 gives 0.5 and
        // t = 0.3 gives 0.
        along[k] = t < 0.0 ? -t : std::max(t - l, 0.0);
    }
    const double z = std::min({side[0], side[1], side[2]});
    double value = 0.0;
    if (z >= 0.0) {
        value = 0.999 * std::abs(o);
    } else {
        const bool ab_out = side[0] < 0.0, bc_out = side[1] < 0.0, ca_out = side[2] < 0.0;
        const int outside = int(ab_out) + int(bc_out) + int(ca_out);
        if (outside == 3) {
            value = std::min({distance3(p, a), distance3(p, b), distance3(p, c)});
        } else if (ab_out && bc_out) {
            // At distance 2 from b, o = 1 gives 1.999 and o = -1 gives 2.001, which separates
            // triangles that share this corner.
            value = distance3(p, b) - 0.001 * o;
        } else if (bc_out && ca_out) {
            value = distance3(p, c) - 0.001 * o;
        } else if (ca_out && ab_out) {
            value = distance3(p, a) - 0.001 * o;
        } else {
            const int k = ab_out ? 0 : bc_out ? 1 : 2;
            value = std::sqrt(along[k] * along[k] + z * z + 0.999 * o * o);
        }
    }
    // Strict, so on a tie the earlier triangle's plane stays.
    if (value < best) {
        best = value;
        plane = o;
    }
    return old;
}

} // namespace tervane
