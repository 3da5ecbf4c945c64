/*
 * Answers inside, signed distance, volume, bounding box and node marking queries for shapes given
 * as an array of reals and a kind. Most kinds first bring the point into the shape's frame, chosen
 * by slot 15; part shapes go to the cell grids in global coordinates instead, and count as empty
 * until those grids are ready. Composites hold signed member ids, which the inside, distance and
 * marking queries apply in order, positive ones adding and negative ones removing. Seed kinds
 * bound no volume and matter only to geometry_node_flags, which marks a patch of surface nodes for
 * them.
 */
#include "model/geometry_queries.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/faces.hpp"
#include "model/geometry_grids.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

constexpr double kFourThirdsPi = 4.1887902047863905;
constexpr double kPi = 3.141592653589793;
constexpr double kDegreesPerRadian = 57.29579143313326;
constexpr double kSpecimenShoulder = 0.30000001192092896; // 0.3 as a 4-byte real
constexpr std::int32_t kSeedCoordinateFamily = 3008;
constexpr std::int32_t kMsgInvalidPart = 1;

// Origin and axes of the shape's frame.
struct Frame {
    double o[3] = {0.0, 0.0, 0.0};
    double e[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    bool global = true;
};

Frame frame_of(const GeometryShape& s) {
    Frame f;
    // -1 takes two axes from slots 6..11 and the origin from 12..14, and 1..csys_total picks a
    // coordinate system record. Other values, such as 0 or an index past the total, leave the
    // global frame.
    const double k = s[15];
    if (k == -1.0) {
        f.global = false;
        for (int d = 0; d < 3; ++d) {
            f.e[0][d] = s[6 + static_cast<std::size_t>(d)];
            f.e[1][d] = s[9 + static_cast<std::size_t>(d)];
            f.o[d] = s[12 + static_cast<std::size_t>(d)];
        }
        vec_cross(f.e[0], f.e[1], f.e[2]);
    } else if (k >= 1.0 && k <= csys_total) {
        f.global = false;
        // Records are numbered from 1. Within one, words 1..3 hold the origin and 4..12 the three
        // axes in turn.
        const std::int64_t base =
            std::int64_t{kCsysRecordReals} * (static_cast<std::int64_t>(k) - 1);
        for (int d = 0; d < 3; ++d) {
            f.o[d] = at(ip_csys_rdat, base + 1 + d);
            for (int a = 0; a < 3; ++a)
                f.e[a][d] = at(ip_csys_rdat, base + 4 + 3 * a + d);
        }
    }
    return f;
}

void local_point(const Frame& f, const double* p, double* q) {
    if (f.global) {
        q[0] = p[0], q[1] = p[1], q[2] = p[2];
        return;
    }
    // With origin (1, 0, 0) and first axis (0, 1, 0), the point (1, 3, 0) gets the first
    // coordinate 3.
    const double r[3] = {p[0] - f.o[0], p[1] - f.o[1], p[2] - f.o[2]};
    for (int a = 0; a < 3; ++a)
        q[a] = vec_dot(r, f.e[a]);
}

// The point in the shape's frame; global shapes skip building a frame.
[[gnu::always_inline]] inline void shape_point(const GeometryShape& s, const double* p, double* q) {
    if (s[15] == 0.0) {
        q[0] = p[0], q[1] = p[1], q[2] = p[2];
        return;
    }
    local_point(frame_of(s), p, q);
}

// Turns a direction from the frame's axes to global ones. The origin is left out because a
// direction has no position.
void global_direction(const Frame& f, const double* g, double* out) {
    if (f.global) {
        out[0] = g[0], out[1] = g[1], out[2] = g[2];
        return;
    }
    for (int d = 0; d < 3; ++d)
        out[d] = g[0] * f.e[0][d] + g[1] * f.e[1][d] + g[2] * f.e[2][d];
}

// Ids and indices are stored as reals. Halves round away from zero, 2.5 to 3 and -2.5 to -3, and
// the clamp keeps huge values within 32 bits.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(std::clamp(x, -2.0e9, 2.0e9)));
}

// Axis of a shape with two points: w = q - point 1, d = point 2 - point 1, L = |d|.
struct Axis {
    double w[3], d[3], length;
};
[[gnu::always_inline]] inline Axis axis_of(const GeometryShape& s, const double* q) {
    Axis x{};
    for (int k = 0; k < 3; ++k) {
        x.w[k] = q[k] - s[static_cast<std::size_t>(k)];
        x.d[k] = s[3 + static_cast<std::size_t>(k)] - s[static_cast<std::size_t>(k)];
    }
    x.length = std::sqrt(vec_dot(x.d, x.d));
    return x;
}

// Inner and outer radii at both ends of a pipe; zero radii at the second point take those of
// the first.
struct PipeRadii {
    double rmin1, rmax1, rmin2, rmax2;
};
// Radii may come in either order at each end. 5, 3 followed by 0, 0 gives a straight pipe from 3
// to 5; 5, 3 followed by 4, 0 gives rmax2 = 4 but rmin2 = 3, because each zero is replaced on its
// own.
[[gnu::always_inline]] inline PipeRadii pipe_radii(const GeometryShape& s) {
    PipeRadii r{};
    r.rmax1 = std::max(s[6], s[7]);
    r.rmin1 = std::min(s[6], s[7]);
    r.rmax2 = std::max(s[8], s[9]);
    if (r.rmax2 == 0.0) r.rmax2 = r.rmax1;
    r.rmin2 = std::min(s[8], s[9]);
    if (r.rmin2 == 0.0) r.rmin2 = r.rmin1;
    return r;
}

// Leaves inside as it came when the point misses the wall, so the caller must pass it in as 0.
void pipe_contains(const GeometryShape& s, const double* q, std::int32_t& inside, double a) {
    const Axis x = axis_of(s, q);
    // Coincident axis points bound no region.
    if (x.length == 0.0) return;
    const PipeRadii r = pipe_radii(s);
    const double l = x.length;
    const double span = 1.0 / (l + 2.0 * a);
    // For a negligible a, m is the distance along the axis and t its fraction of the length: l =
    // 10 and w . d = 50 give m = 5 and t = 0.5.
    const double m = (vec_dot(x.w, x.d) + a) * span;
    const double t = m * span;
    // Radii compared squared (both sides non-negative) and all terms combined without early
    // exits: scattered points would mispredict them.
    const double r2 = std::max(vec_dot(x.w, x.w) - m * m, 0.0);
    // Radii vary linearly between the ends: outer radii 2 and 4 give 3 at t = 0.5. Since squares
    // are compared, the sign of outer needs its own test, and an inner radius of 0 or less must be
    // accepted separately, or its square would act as a hole.
    const double outer = ((r.rmax2 + a) * t + (r.rmax1 + a) * (1.0 - t)) * 1.000001;
    const double inner = ((r.rmin2 - a) * t + (r.rmin1 - a) * (1.0 - t)) * 0.999999;
    const bool in = (t >= -1.0e-6) & (t < 1.000001) & (outer >= 0.0) & (outer * outer >= r2) &
                    ((inner <= 0.0) | (inner * inner <= r2));
    if (in) inside = 1;
    // Angle in degrees that limits the pipe to a sector; 0 or less keeps the full ring.
    const double alpha = s[13];
    if (inside != 1 || !(alpha > 0.0)) return;
    const double dd = l * l;
    double v[3] = {s[10], s[11], s[12]}, n[3], wp[3];
    // v and wp lose their parts along the axis, so the angle between them is measured in the
    // cross-section, starting from the direction in slots 10..12. n = d x v points a quarter turn
    // ahead of v and fixes the sense of rotation.
    const double vd = vec_dot(v, x.d) / dd, wd = vec_dot(x.w, x.d) / dd;
    for (int k = 0; k < 3; ++k) {
        v[k] -= vd * x.d[k];
        wp[k] = x.w[k] - wd * x.d[k];
    }
    vec_cross(x.d, v, n);
    double length = 0.0;
    vec_normalize(v, length);
    vec_normalize(n, length);
    vec_normalize(wp, length);
    // acos covers only half a turn, so a point on the far side of n takes the rest of the circle.
    // With alpha = 90, a point 45 degrees the wrong way gets 315 degrees and is rejected. The
    // clamp keeps rounding from pushing the argument past 1.
    double phi = std::acos(std::clamp(vec_dot(v, wp), -1.0, 1.0));
    if (vec_dot(wp, n) < 0.0) phi = 6.283185 - phi;
    if (alpha < phi * kDegreesPerRadian) inside = 0;
}

// A cylinder whose far end is dished by a sphere of radius s[7] within radius s[6], and flat from
// there to s[8]. With s[6] = 3 and s[7] = 5 the limit is length + 4 - 5 on the axis, one short of
// the full length, and rises to length at r = 3. The square roots need s[7] to be at least s[6].
void efp_contains(const GeometryShape& s, const double* q, std::int32_t& inside) {
    const Axis x = axis_of(s, q);
    if (x.length == 0.0) return;
    const double u = vec_dot(x.w, x.d) / x.length;
    const double r = std::sqrt(std::max(vec_dot(x.w, x.w) - u * u, 0.0));
    if (r < s[6]) {
        if (u >= 0.0 &&
            u < std::sqrt(s[7] * s[7] - s[6] * s[6]) + x.length - std::sqrt(s[7] * s[7] - r * r))
            inside = 1;
    } else if (r < s[8] && u >= 0.0 && u < x.length) {
        inside = 1;
    }
}

void specimen_contains(const GeometryShape& s, const double* q, std::int32_t& inside) {
    const Axis x = axis_of(s, q);
    if (x.length == 0.0) return;
    const double u = vec_dot(x.w, x.d) / x.length;
    const double t = u / x.length;
    const double grip = s[6], gauge = s[7];
    // Radius as a function of the fraction t: grip at the ends, gauge in the middle, parabolic
    // shoulders between. grip = 10 and gauge = 5 give 6.5 at t = 0.2, 5.375 at 0.25 and 5 from 0.3
    // to 0.7; the second shoulder mirrors the first.
    double rho = grip;
    if (t >= 0.2 && t < 0.3)
        rho = gauge + (grip - gauge) * kSpecimenShoulder * (3.0 - 10.0 * t) * (3.0 - 10.0 * t);
    else if (t >= 0.3 && t < 0.7)
        rho = gauge;
    else if (t >= 0.7 && t < 0.8)
        rho = gauge + (grip - gauge) * kSpecimenShoulder * (10.0 * t - 7.0) * (10.0 * t - 7.0);
    if (u >= 0.0 && u < x.length && std::sqrt(std::max(vec_dot(x.w, x.w) - u * u, 0.0)) <= rho)
        inside = 1;
}

// The kind's own test (no composite).
void kind_contains(const double* p, const GeometryShape& s, std::int32_t kind, std::int32_t& inside,
                   double tolerance) {
    // Apart from the part case, a miss leaves inside as it came, so callers must start it at 0.
    // The efp, specimen, plane and ellipsoid tests do not use the tolerance.
    const double a = std::max(tolerance, 1.0e-20);
    double q[3];
    switch (kind) {
    case geo_kind::none:
        inside = 1;
        return;
    case geo_kind::box: {
        shape_point(s, p, q);
        // All three axes without early exits: scattered points would mispredict them.
        bool in = true;
        for (int j = 0; j < 3; ++j) {
            const double lo = s[static_cast<std::size_t>(j)];
            const double hi = s[static_cast<std::size_t>(j) + 3];
            // A side of 10 is widened by 1e-5 plus a, so that points on the faces pass the strict
            // comparisons.
            const double e = (hi - lo) * 1.0e-6 + a;
            in &= (q[j] > lo - e) & (q[j] < hi + e);
        }
        if (in) inside = 1;
        return;
    }
    case geo_kind::sphere: {
        shape_point(s, p, q);
        const double d[3] = {q[0] - s[0], q[1] - s[1], q[2] - s[2]};
        const double r = std::sqrt(vec_dot(d, d));
        // The larger radius is the outer one whichever slot holds it. With the smaller at 0 the
        // second condition holds at any distance, which makes the sphere solid.
        if (r < std::max(s[3], s[4]) * 1.000001 + a && r >= std::min(s[3], s[4]) * 0.999999 - a)
            inside = 1;
        return;
    }
    case geo_kind::pipe:
        shape_point(s, p, q);
        pipe_contains(s, q, inside, a);
        return;
    case geo_kind::efp:
        shape_point(s, p, q);
        efp_contains(s, q, inside);
        return;
    case geo_kind::part: {
        // Slot 1 holds the index that selects the grid. The point p goes in untransformed, because
        // the grid is built from global node coordinates.
        const std::int32_t i = nearest(s[1]);
        inside = 0;
        // The grid exists from the geometry set-up on; before it nothing is inside.
        if (geometry_grids_ready() && i >= 1 && i <= geometry_count())
            part_grid_contains(p, i, a, inside);
        return;
    }
    case geo_kind::specimen:
        shape_point(s, p, q);
        specimen_contains(s, q, inside);
        return;
    case geo_kind::plane: {
        shape_point(s, p, q);
        const double d[3] = {q[0] - s[0], q[1] - s[1], q[2] - s[2]};
        // The half space below the plane, shifted by s[6] along the normal: normal (0, 0, 1) at
        // the origin with s[6] = 2 takes in z < 2.
        if (d[0] * s[3] + d[1] * s[4] + d[2] * s[5] < s[6]) inside = 1;
        return;
    }
    case geo_kind::ellipsoid: {
        shape_point(s, p, q);
        // Dividing by the semi-axes turns the ellipsoid into a unit sphere, so none of them may be
        // 0.
        const double x = (q[0] - s[0]) / s[3], y = (q[1] - s[1]) / s[4], z = (q[2] - s[2]) / s[5];
        if (std::sqrt(x * x + y * y + z * z) < 1.0) inside = 1;
        return;
    }
    default: // seed surfaces and composites bound no volume
        return;
    }
}

// Kinds passed over in a composite's inside test. Kind none has to be among them, since its own
// test accepts every point; a nested composite is not expanded.
bool never_inside_member(std::int32_t kind) {
    return kind == geo_kind::none || kind == geo_kind::seed_node ||
           kind == geo_kind::seed_coordinate || kind == geo_kind::composite;
}

void box_distance(const GeometryShape& s, const double* q, double& dist, double* g) {
    double below[3], above[3];
    // a becomes the largest signed distance to the six face planes, positive if the point is
    // beyond any. For a box from 0 to 1, (2, 3, 0.5) gives v = (-1, -2, 0) and distance 2.236,
    // while (0.9, 0.5, 0.5) gives -0.1 with g = (1, 0, 0).
    double a = -1.0e300;
    for (int j = 0; j < 3; ++j) {
        below[j] = s[static_cast<std::size_t>(j)] - q[j];
        above[j] = q[j] - s[static_cast<std::size_t>(j) + 3];
        a = std::max({a, below[j], above[j]});
    }
    // A point exactly on the surface has a = 0 and takes the lower branch, so a zero vector is
    // never normalised here.
    if (a > 0.0) {
        double v[3];
        for (int j = 0; j < 3; ++j)
            v[j] = below[j] > 0.0 ? below[j] : above[j] > 0.0 ? -above[j] : 0.0;
        double length = 0.0;
        vec_normalize(v, length);
        dist = length;
        g[0] = v[0], g[1] = v[1], g[2] = v[2];
        return;
    }
    dist = a;
    for (int j = 0; j < 3; ++j)
        g[j] = above[j] == a ? 1.0 : below[j] == a ? -1.0 : 0.0;
}

void sphere_distance(const GeometryShape& s, const double* q, double& dist, double* g) {
    double u[3] = {q[0] - s[0], q[1] - s[1], q[2] - s[2]};
    double length = 0.0;
    vec_normalize(u, length);
    const double rmin = std::min(s[3], s[4]), rmax = std::max(s[3], s[4]);
    double sign = 1.0;
    // Takes the nearer of the two surfaces, and g points towards it from either side. With radii 2
    // and 5, a point 1 from the centre is in the hole and gives 1 with g = u; a point 3 from it is
    // in the shell and gives -1 with g = -u.
    if (rmin > 0.0 && std::abs(rmin - length) < std::abs(length - rmax)) {
        dist = rmin - length;
        sign = dist < 0.0 ? -1.0 : 1.0;
    } else {
        dist = length - rmax;
        sign = dist > 0.0 ? -1.0 : 1.0;
    }
    for (int k = 0; k < 3; ++k)
        g[k] = sign * u[k];
}

void pipe_distance(const GeometryShape& s, const double* q, double& dist, double* g) {
    const Axis x = axis_of(s, q);
    // geometry_distance has already set 1e20 and a zero g, which stand as the answer when the axis
    // points coincide.
    if (x.length == 0.0) return;
    const double l = x.length;
    const double dh[3] = {x.d[0] / l, x.d[1] / l, x.d[2] / l};
    const double k = vec_dot(x.w, dh);
    double r[3] = {x.w[0] - k * dh[0], x.w[1] - k * dh[1], x.w[2] - k * dh[2]};
    double u = 0.0;
    vec_normalize(r, u);
    const PipeRadii radii = pipe_radii(s);
    const double t = k / l;
    const double inner = radii.rmin2 * t + radii.rmin1 * (1.0 - t);
    const double outer = radii.rmax1 * (1.0 - t) + radii.rmax2 * t;
    // Distances to the outer and inner wall, measured square to the axis even where a tapered wall
    // slants. The inner one counts only if there is a hole.
    const double n = u - outer, o = inner - u;
    const double radial = inner > 0.0 && o > n ? o : n;
    // Each term is negative on the inner side of its limit, so the largest decides. With l = 10, a
    // solid radius of 2, k = 9 and u = 1.5 the terms are -9, -1 and -0.5: the outer wall is
    // nearest and dist is -0.5.
    const double big = std::max({-k, k - l, radial});
    if (big < 0.0) {
        dist = big;
        if (big == -k)
            for (int c = 0; c < 3; ++c)
                g[c] = -dh[c];
        if (big == k - l)
            for (int c = 0; c < 3; ++c)
                g[c] = dh[c];
        if (inner > 0.0 && big == o)
            for (int c = 0; c < 3; ++c)
                g[c] = -r[c];
        if (big == n)
            for (int c = 0; c < 3; ++c)
                g[c] = r[c];
        return;
    }
    // Outside, the axial and radial gaps are perpendicular and add up to the vector to the nearest
    // point. On the same pipe, k = 12 and u = 5 give -2 along the axis and -3 along r, a distance
    // of sqrt(13), about 3.606.
    double v[3] = {0.0, 0.0, 0.0};
    if (k < 0.0)
        for (int c = 0; c < 3; ++c)
            v[c] = -k * dh[c];
    if (k - l > 0.0)
        for (int c = 0; c < 3; ++c)
            v[c] = -(k - l) * dh[c];
    if (inner > 0.0 && o > 0.0)
        for (int c = 0; c < 3; ++c)
            v[c] += o * r[c];
    if (n > 0.0)
        for (int c = 0; c < 3; ++c)
            v[c] -= n * r[c];
    double length = 0.0;
    vec_normalize(v, length);
    dist = length;
    g[0] = v[0], g[1] = v[1], g[2] = v[2];
}

float single(double x) {
    return static_cast<float>(x);
}

// Box of one member in its own frame.
void member_box(const GeometryShape& r, std::int32_t kind, float* lo, float* hi) {
    // This zero box remains for kinds without a case below and for a part geometry whose grid box
    // is not available.
    for (int d = 0; d < 3; ++d)
        lo[d] = hi[d] = 0.0f;
    const auto by_points = [&](double pad_x, double pad_y, double pad_z) {
        const double pad[3] = {pad_x, pad_y, pad_z};
        for (int d = 0; d < 3; ++d) {
            const std::size_t u = static_cast<std::size_t>(d);
            lo[d] = single(std::min(r[u], r[u + 3]) - pad[d]);
            hi[d] = single(std::max(r[u], r[u + 3]) + pad[d]);
        }
    };
    switch (kind) {
    case geo_kind::box:
        for (int d = 0; d < 3; ++d) {
            lo[d] = single(r[static_cast<std::size_t>(d)]);
            hi[d] = single(r[static_cast<std::size_t>(d) + 3]);
        }
        return;
    case geo_kind::sphere: {
        const double radius = std::max(r[3], r[4]);
        for (int d = 0; d < 3; ++d) {
            lo[d] = single(r[static_cast<std::size_t>(d)] - radius);
            hi[d] = single(r[static_cast<std::size_t>(d)] + radius);
        }
        return;
    }
    case geo_kind::pipe: {
        // A disc of radius R square to the unit axis e reaches R sqrt(1 - e[d]^2) along axis d: e
        // = (0.6, 0.8, 0) and R = 10 give pads 8, 6 and 10. Using the largest of the four radii
        // covers a tapered pipe.
        double e[3] = {r[3] - r[0], r[4] - r[1], r[5] - r[2]};
        double length = 0.0;
        vec_normalize(e, length);
        const double big = std::max({r[6], r[7], r[8], r[9]});
        by_points(big * std::sqrt(e[1] * e[1] + e[2] * e[2]),
                  big * std::sqrt(e[0] * e[0] + e[2] * e[2]),
                  big * std::sqrt(e[0] * e[0] + e[1] * e[1]));
        return;
    }
    case geo_kind::efp:
        by_points(r[7] + r[8], r[7] + r[8], r[7] + r[8]);
        return;
    case geo_kind::part: {
        const std::int32_t i = nearest(r[1]);
        // The box array may be too short before the grids are sized; index 2 needs 12 words.
        if (i < 1 || i > geometry_count() || room(ip_geo_list_bbuk) < 6 * std::int64_t{i}) return;
        for (int d = 0; d < 3; ++d) {
            lo[d] = single(at(ip_geo_list_bbuk, 6 * std::int64_t{i - 1} + d + 1));
            hi[d] = single(at(ip_geo_list_bbuk, 6 * std::int64_t{i - 1} + d + 4));
        }
        return;
    }
    case geo_kind::specimen:
        by_points(r[6], r[6], r[6]);
        return;
    case geo_kind::ellipsoid:
        for (int d = 0; d < 3; ++d) {
            lo[d] = single(r[static_cast<std::size_t>(d)] - r[3 + static_cast<std::size_t>(d)]);
            hi[d] = single(r[static_cast<std::size_t>(d)] + r[3 + static_cast<std::size_t>(d)]);
        }
        return;
    default:
        return;
    }
}

// Nodes of the seed-coordinate geometry's surface patch.
void seed_coordinate_flags(const GeometryShape& s, std::span<std::int32_t> scratch) {
    // Slot 4 names a part by id. With 0 the search covers all external faces, and the trimming to
    // one part at the end is skipped.
    const std::int32_t part_id = nearest(s[4]);
    std::int32_t p = 0;
    std::vector<std::int32_t> candidates;
    if (part_id != 0) {
        p = part_u2i(part_id, 0);
        if (p == 0)
            msg_error_entity(kSeedCoordinateFamily, 0, 0, 0, kMsgInvalidPart, 1, part_id, 0, 0);
        std::vector<BoundaryFace> faces;
        part_boundary_faces(p, faces);
        for (const BoundaryFace& b : faces)
            candidates.push_back(b.face);
    }
    const double point[3] = {s[0], s[1], s[2]};
    double distance = 0.0, none[3] = {0.0, 0.0, 0.0};
    std::int32_t position = 0;
    if (part_id != 0)
        face_list_nearest(point, candidates.data(), static_cast<std::int32_t>(candidates.size()),
                          distance, 1, 1, 0, none, position);
    else
        face_list_nearest(point, nullptr, face_total, distance, 0, 1, 0, none, position);
    // No external candidate at all: no patch.
    if (!(distance < 1.0e10)) return;
    // position indexes candidates when a part was given and is the face number itself otherwise.
    // The distance check above must come first, because an empty list also returns position 1.
    const std::int32_t seed[2] = {
        part_id != 0 ? candidates[static_cast<std::size_t>(position - 1)] : position, 0};
    double direction[3] = {s[5], s[6], s[7]};
    seed_surface_flags(seed, 12, scratch, s[3], 1, direction);
    if (part_id == 0) return;
    // seed_surface_flags is not told the part, so its patch can run on to neighbours. A mark
    // survives if at least one element at the node belongs to the part, so nodes shared with
    // another part stay. scratch must hold node_total entries.
    for (std::int32_t n = 1; n <= node_total; ++n) {
        std::int32_t& mark = scratch[static_cast<std::size_t>(n - 1)];
        if (mark == 0) continue;
        std::int64_t first = 0, end = 0;
        node_incidence_range(n, first, end);
        bool of_part = false;
        for (std::int64_t j = first; j < end && !of_part; ++j) {
            std::int32_t e = 0, t = 0;
            node_incidence_entry(j, e, t);
            of_part = element_part(e, t) == p;
        }
        if (!of_part) mark = 0;
    }
}

} // namespace

void geometry_contains(const double* point, const GeometryShape& shape, std::int32_t kind,
                       std::int32_t& inside, double tolerance) {
    // For a single shape the caller's inside is handed on and must start at 0; a composite resets
    // it below.
    if (kind != geo_kind::composite) {
        kind_contains(point, shape, kind, inside, tolerance);
        return;
    }
    inside = 0;
    for (std::size_t k = 0; k < kCompositeMembers; ++k) {
        const std::int32_t m = nearest(shape[k]);
        if (m == 0) break;
        // Skips members that cannot change the state: an adding one once inside, a removing one
        // while outside. Order matters: for a point within all three, 5, -7, 9 goes 1, 0, 1, but
        // 5, 9, -7 goes 1, skips 9 and ends at 0.
        if ((inside == 1) != (m < 0)) continue;
        // A local copy, since geometry_fetch can overwrite the id; geometry_node_flags relies on
        // that to detect a failed lookup.
        std::int32_t id = std::abs(m), member_kind = 0;
        GeometryShape member{};
        geometry_fetch(id, member_kind, member, 0);
        if (never_inside_member(member_kind)) continue;
        std::int32_t in = 0;
        kind_contains(point, member, member_kind, in, tolerance);
        if (in == 1) inside = m > 0 ? 1 : 0;
    }
}

void geometry_distance(const double* point, const GeometryShape& shape, std::int32_t kind,
                       double radius, double& distance, double* direction) {
    // These defaults remain for kinds without a distance and for a part whose grid is not ready.
    distance = 1.0e20;
    direction[0] = direction[1] = direction[2] = 0.0;
    double q[3], g[3] = {0.0, 0.0, 0.0};
    switch (kind) {
    case geo_kind::box:
    case geo_kind::sphere:
    case geo_kind::pipe: {
        const Frame f = frame_of(shape);
        local_point(f, point, q);
        if (kind == geo_kind::box)
            box_distance(shape, q, distance, g);
        else if (kind == geo_kind::sphere)
            sphere_distance(shape, q, distance, g);
        else
            pipe_distance(shape, q, distance, g);
        global_direction(f, g, direction);
        return;
    }
    case geo_kind::part: {
        const std::int32_t i = nearest(shape[1]);
        if (geometry_grids_ready() && i >= 1 && i <= geometry_count())
            part_grid_distance(point, i, radius, distance, direction);
        return;
    }
    case geo_kind::composite: {
        double best = 1.0e20;
        for (std::size_t k = 0; k < kCompositeMembers; ++k) {
            const std::int32_t m = nearest(shape[k]);
            if (m == 0) break;
            // best <= 0 means inside so far. As in geometry_contains, a removing member matters
            // only then and an adding one only while outside.
            const bool subtract = best <= 0.0 && m < 0;
            const bool add = !subtract && best > 0.0 && m > 0;
            if (!subtract && !add) continue;
            std::int32_t id = std::abs(m), member_kind = 0;
            GeometryShape member{};
            geometry_fetch(id, member_kind, member, 0);
            double c = 1.0e20, d[3];
            geometry_distance(point, member, member_kind, radius, c, d);
            // From best = -3, a removed member at c = -2 holds the point 2 below its surface, so
            // best becomes 2; at c = 1 its surface is nearer than the old one and best becomes -1.
            // The direction is replaced together with best so that the two stay matched.
            if (subtract) {
                if (c <= 0.0) {
                    best = std::abs(c);
                    direction[0] = d[0], direction[1] = d[1], direction[2] = d[2];
                } else if (best < 0.0 && -c > best) {
                    best = -c;
                    direction[0] = d[0], direction[1] = d[1], direction[2] = d[2];
                }
            } else if (c < best) {
                best = c;
                direction[0] = d[0], direction[1] = d[1], direction[2] = d[2];
            }
        }
        distance = best;
        return;
    }
    default:
        return;
    }
}

void geometry_volume(const GeometryShape& s, std::int32_t kind, double& volume) {
    switch (kind) {
    case geo_kind::box:
        volume = (s[3] - s[0]) * (s[4] - s[1]) * (s[5] - s[2]);
        return;
    case geo_kind::sphere: {
        // The shell between two radii in either order: 2 and 1 give 7 times 4.18879, about 29.32.
        const double a = std::max(s[3], s[4]), b = std::min(s[3], s[4]);
        volume = (a * a * a - b * b * b) * kFourThirdsPi;
        return;
    }
    case geo_kind::pipe: {
        const double d[3] = {s[3] - s[0], s[4] - s[1], s[5] - s[2]};
        // The absolute value makes the order of the radii irrelevant: 5 and 3 over a length of 10
        // give 160 pi, about 502.65.
        volume = std::abs(s[6] * s[6] - s[7] * s[7]) * std::sqrt(vec_dot(d, d)) * kPi;
        return;
    }
    case geo_kind::part: {
        const std::int32_t i = nearest(s[1]);
        // 0 can mean that the grids are not ready yet or that the index is out of range, not just
        // an empty part.
        volume =
            geometry_grids_ready() && i >= 1 && i <= geometry_count() ? part_grid_volume(i) : 0.0;
        return;
    }
    case geo_kind::ellipsoid:
        volume = s[3] * s[4] * s[5] * kFourThirdsPi;
        return;
    default:
        volume = 0.0;
        return;
    }
}

void geometry_bounding_box(const GeometryShape& shape, std::int32_t kind, float* lower,
                           float* upper, std::int32_t mode) {
    // Starts inside out so that the first member's box replaces it. A composite without members
    // returns it like this, with lower above upper.
    for (int d = 0; d < 3; ++d) {
        lower[d] = 1.0e10f;
        upper[d] = -1.0e10f;
    }
    const bool composite = kind == geo_kind::composite;
    const std::size_t members = composite ? kCompositeMembers : 1;
    for (std::size_t k = 0; k < members; ++k) {
        GeometryShape r = shape;
        std::int32_t member_kind = kind;
        if (composite) {
            // The sign is dropped, so a removed member widens the box as well and the result can
            // be larger than the remaining body.
            std::int32_t id = std::abs(nearest(shape[k]));
            if (id == 0) continue;
            geometry_fetch(id, member_kind, r, 0);
        }
        float lo[3], hi[3];
        member_box(r, member_kind, lo, hi);
        // Mode 0 asks for global axes. Members of a composite are turned to them in either mode,
        // because their frames can differ and their boxes are merged below.
        if (r[15] != 0.0 && (mode == 0 || composite)) {
            const Frame f = frame_of(r);
            float glo[3], ghi[3];
            for (int g = 0; g < 3; ++g) {
                // Each local axis adds its smaller product to the minimum and its larger one to
                // the maximum, which bounds all eight corners without visiting them. A box from -1
                // to 1 in x and y, turned 45 degrees about z, grows to -1.414..1.414 in both.
                double a = single(f.o[g]), b = a;
                for (int ax = 0; ax < 3; ++ax) {
                    const double e = f.e[ax][g];
                    a += std::min(e * lo[ax], e * hi[ax]);
                    b += std::max(e * lo[ax], e * hi[ax]);
                }
                glo[g] = single(a);
                ghi[g] = single(b);
            }
            for (int g = 0; g < 3; ++g) {
                lo[g] = glo[g];
                hi[g] = ghi[g];
            }
        }
        for (int d = 0; d < 3; ++d) {
            lower[d] = std::min(lower[d], lo[d]);
            upper[d] = std::max(upper[d], hi[d]);
        }
    }
    if (composite && mode == 1 && shape[15] >= 1.0) {
        const Frame f = frame_of(shape);
        const double lo[3] = {lower[0] - f.o[0], lower[1] - f.o[1], lower[2] - f.o[2]};
        const double hi[3] = {upper[0] - f.o[0], upper[1] - f.o[1], upper[2] - f.o[2]};
        for (int a = 0; a < 3; ++a) {
            const double u = vec_dot(f.e[a], lo), v = vec_dot(f.e[a], hi);
            lower[a] = single(std::min(u, v));
            upper[a] = single(std::max(u, v));
        }
    }
}

// marks is updated and never cleared as a whole, so nodes in no member keep the caller's value. id
// comes back as -1 if the geometry or a member cannot be fetched; members before the failing one
// have then already been applied.
void geometry_node_flags(std::int32_t& id, std::span<std::int32_t> marks, std::int32_t keyword) {
    std::int32_t kind = 0;
    GeometryShape shape{};
    std::int32_t probe = id;
    geometry_fetch(probe, kind, shape, keyword);
    if (probe == -1) {
        id = -1;
        return;
    }
    // A single geometry becomes a list of one, so that both cases share the loop below.
    std::int32_t members[kCompositeMembers] = {id};
    std::int32_t count = 1;
    if (kind == geo_kind::composite) {
        count = 0;
        for (std::size_t k = 0; k < kCompositeMembers; ++k)
            if (const std::int32_t m = nearest(shape[k]); m != 0) members[count++] = m;
    }
    const std::size_t nodes =
        std::min(marks.size(), static_cast<std::size_t>(std::max(node_total, 0)));
    std::vector<std::int32_t> scratch(nodes);
    const double* x = node_total > 0 ? ptr(ip_node_coord) : nullptr;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t m = members[k];
        std::int32_t member = std::abs(m), member_kind = 0;
        GeometryShape s{};
        geometry_fetch(member, member_kind, s, keyword);
        if (member == -1) {
            id = -1;
            return;
        }
        // Cleared for each member, so a nested composite, which matches no branch below, changes
        // no marks.
        std::fill(scratch.begin(), scratch.end(), 0);
        if (member_kind == geo_kind::seed_node) {
            const std::int32_t seed[2] = {nearest(s[0]), nearest(s[1])};
            double direction[3] = {s[5], s[6], s[7]};
            seed_surface_flags(seed, 12, scratch, s[2], 0, direction);
        } else if (member_kind == geo_kind::seed_coordinate) {
            seed_coordinate_flags(s, scratch);
        } else if (member_kind != geo_kind::composite) {
            x = ptr(ip_node_coord);
            for (std::size_t n = 0; n < nodes; ++n) {
                std::int32_t in = 0;
                // x + 3 n is node n + 1. With tolerance 0 the box, sphere and pipe tests still
                // have their relative slack, so nodes on those surfaces are taken in.
                geometry_contains(x + 3 * n, s, member_kind, in, 0.0);
                scratch[n] = in;
            }
        }
        // Members act in order: 4, -6 marks the nodes of 4 and then clears those in 6, and a later
        // positive member can set them again.
        for (std::size_t n = 0; n < nodes; ++n)
            if (scratch[n] != 0) marks[n] = m > 0 ? 1 : 0;
    }
}

} // namespace tervane
