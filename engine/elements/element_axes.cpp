/*
 * Measures how far a solid element extends along three directions, and tests lines against
 * triangles. element_axes supplies the current face centres to element_axes_compute, which chooses
 * a rule by element type: equal global axes from the volume, opposite face centres, or a prism's
 * end faces plus its volume. The type's factor is applied last, after which
 * element_axes_per_thickness may divide by the thickness. triangle_line_hit is independent of
 * these and works on plain coordinates.
 */
#include "elements/element_axes.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/node_tables.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// 2 / sqrt(3): the mean cross-section V / h of a prism made a square's side.
constexpr double kTwoOverRoot3 = 1.1547005383792517;
// 6 sqrt(2): the edge of the regular tetrahedron of volume V is (6 sqrt(2) V)^(1/3).
constexpr double kSixRoot2 = 8.48528137423857;

const double* centre(const double* centres, std::int32_t face) {
    return centres + 3 * std::int64_t{face - 1};
}

// The face list must hold opposite faces in consecutive pairs. Directions are made orthogonal, but
// the lengths stay the original distances between face centres, so a skewed element keeps its
// measured extents.
void hexahedron_axes(const std::int32_t* faces, const double* centres, double* axes) {
    double w[3][3], length[3];
    for (int a = 0; a < 3; ++a) {
        const double* lo = centre(centres, faces[2 * a]);
        const double* hi = centre(centres, faces[2 * a + 1]);
        for (int k = 0; k < 3; ++k)
            w[a][k] = hi[k] - lo[k];
        vec_normalize(w[a], length[a]);
    }
    const double longest = std::max({length[0], length[1], length[2]});
    const double shortest = std::min({length[0], length[1], length[2]});
    int l = 0;
    // Exact comparison works because longest is a copy of one of the entries. Lengths 2, 2, 2 give
    // l = 0, s = 1 and m = 2; the index sum below relies on l and s being different.
    while (length[l] != longest)
        ++l;
    // The shortest is another axis than the longest even when all three are equal.
    int s = 0;
    while (s == l || length[s] != shortest)
        ++s;
    const int m = 3 - l - s;
    double es[3], em[3], unused = 0.0;
    // The longest direction is kept, the shortest is replaced by the normal to the longest and
    // middle ones, and the middle is rebuilt from those two. The result l, m, s is right-handed.
    vec_cross(w[l], w[m], es);
    vec_normalize(es, unused);
    vec_cross(es, w[l], em);
    vec_normalize(em, unused);
    for (int k = 0; k < 3; ++k) {
        axes[k] = length[l] * w[l][k];
        axes[3 + k] = length[m] * em[k];
        axes[6 + k] = length[s] * es[k];
    }
}

void pentahedron_axes(std::int32_t e, std::int32_t t, const std::int32_t* faces,
                      const double* centres, double* axes) {
    // Entries 3 and 4 of the face list are taken as the two ends of the prism; the line between
    // their centres gives axis 1 and the height h.
    const double* lo = centre(centres, faces[3]);
    const double* hi = centre(centres, faces[4]);
    double v[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}, h = 0.0;
    vec_normalize(v, h);
    const double volume = element_volume(e, t);
    // A unit vector across v from its two largest components.
    const double ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
    // Using the two largest components keeps p away from zero length. For v = (0, 0, 1) the choice
    // is i = 2, j = 1, giving p = (0, 1, 0) and q = (-1, 0, 0).
    int i = 0, j = 0;
    if (ax > ay && ax > az) {
        i = 0;
        j = ay > az ? 1 : 2;
    } else if (ay <= az) {
        i = 2;
        j = ax <= ay ? 1 : 0;
    } else {
        i = 1;
        j = az > ax ? 2 : 0;
    }
    double p[3] = {0.0, 0.0, 0.0}, q[3], unused = 0.0;
    p[i] = -v[j];
    p[j] = v[i];
    vec_normalize(p, unused);
    vec_cross(v, p, q);
    // Volume 6 and height 2 give a cross-section of 3 and a side of about 1.861, used for both
    // transverse axes.
    const double side = std::sqrt(kTwoOverRoot3 * volume / h);
    for (int k = 0; k < 3; ++k) {
        axes[k] = h * v[k];
        axes[3 + k] = side * p[k];
        axes[6 + k] = side * q[k];
    }
}

} // namespace

void element_axes(std::int32_t e, std::int32_t t, double* axes) {
    element_axes_compute(e, t, axes, ptr(ip_face_center));
}

void element_axes_per_thickness(std::int32_t e, std::int32_t t, double& thickness, double* axes) {
    // The thickness is written even when it is 0, so the caller must test it before reading axes.
    thickness = element_thick(e, t);
    if (thickness == 0.0) return;
    element_axes(e, t, axes);
    for (int k = 0; k < 9; ++k)
        axes[k] /= thickness;
}

void element_axes_compute(std::int32_t e, std::int32_t t, double* axes,
                          const double* face_centres) {
    if (!is_solid_type(t)) return;
    std::int32_t faces[6] = {}, count = 0;
    switch (t) {
    case 1:
    case 3:
    case 5: {
        // The element is treated as a regular tetrahedron of equal volume, so its shape and
        // orientation do not matter: volume 1 gives about 2.04 on each global axis.
        const double g = std::cbrt(kSixRoot2 * element_volume(e, t));
        std::fill_n(axes, 9, 0.0);
        axes[0] = axes[4] = axes[8] = g;
        break;
    }
    case 2:
    case 4:
    case 6:
        element_faces(e, t, faces, count);
        hexahedron_axes(faces, face_centres, axes);
        break;
    default:
        element_faces(e, t, faces, count);
        pentahedron_axes(e, t, faces, face_centres, axes);
        break;
    }
    for (int k = 0; k < 9; ++k)
        axes[k] *= kElementAxisFactor[t - 1];
}

void triangle_line_hit(const double* a, const double* b, const double* c, const double* p,
                       const double* d, std::int32_t& hit, double* beta) {
    // The corners projected along d onto the plane through p across the line.
    double pa[3], pb[3], pc[3];
    // Subtracting s d is a projection only if d has unit length. The line itself collapses to p,
    // so the crossing's barycentric coordinates can be read from p in the projected triangle.
    const auto project = [&](const double* x, double* out) {
        const double r[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
        const double s = vec_dot(r, d);
        for (int k = 0; k < 3; ++k)
            out[k] = x[k] - s * d[k];
    };
    project(a, pa);
    project(b, pb);
    project(c, pc);
    double e1[3], e2[3], n[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = pc[k] - pb[k];
        e2[k] = pa[k] - pc[k];
    }
    vec_cross(e1, e2, n);
    double twice_area = 0.0;
    vec_normalize(n, twice_area);
    // Must come before the divisions by h1 and h2, which are zero or undefined for a triangle seen
    // edge-on.
    if (twice_area == 0.0) return;
    double k1[3], k2[3], unused = 0.0;
    vec_cross(n, e1, k1);
    vec_normalize(k1, unused);
    vec_cross(n, e2, k2);
    vec_normalize(k2, unused);
    const double h1 = twice_area / std::sqrt(vec_dot(e1, e1));
    const double h2 = twice_area / std::sqrt(vec_dot(e2, e2));
    const double ra[3] = {p[0] - pa[0], p[1] - pa[1], p[2] - pa[2]};
    const double rb[3] = {p[0] - pb[0], p[1] - pb[1], p[2] - pb[2]};
    // k1 points from edge bc towards a, and h1 is the height over that edge, so beta[0] is 1 at a
    // and 0 on bc; beta[1] does the same for b.
    beta[0] = 1.0 + vec_dot(k1, ra) / h1;
    beta[1] = 1.0 + vec_dot(k2, rb) / h2;
    // Equals 1 - beta[0] - beta[1]: 0.2 and 0.3 leave 0.5.
    beta[2] = -((beta[1] - 1.0) + beta[0]);
    // The margin lets a line through an edge shared by two triangles hit both instead of slipping
    // between them. On a miss beta has still been written.
    if (std::min({beta[0], beta[1], beta[2]}) > -0.01 &&
        std::max({beta[0], beta[1], beta[2]}) < 1.01)
        hit = 1;
}

} // namespace tervane
