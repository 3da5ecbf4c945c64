/*
 * Builds the matrix that places an included piece of model and applies such matrices to points.
 * Each step is multiplied on from the left, so the steps act on a point in the order in which the
 * code writes them. The small builders start from the identity and fill in only their own entries;
 * makeIncludeTransform chains them and puts the enclosing placement on last.
 */
#include "input_parser/transform_matrix.hpp"

#include <cmath>

namespace tervane::input_parser {

namespace {

TransformMatrix translation(const Vec3& d) {
    TransformMatrix t;
    t.m[3] = d[0];
    t.m[7] = d[1];
    t.m[11] = d[2];
    return t;
}

TransformMatrix scaling(const Vec3& s) {
    TransformMatrix t;
    t.m[0] = s[0];
    t.m[5] = s[1];
    t.m[10] = s[2];
    return t;
}

double length(const Vec3& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// v / |v|, or the fallback when the length is exactly 0 (a NaN length passes through).
Vec3 unit_or(const Vec3& v, const Vec3& fallback) {
    const double l = length(v);
    if (l == 0.0) return fallback;
    return {v[0] / l, v[1] / l, v[2] / l};
}

} // namespace

void TransformMatrix::multiplyLeft(const TransformMatrix& x) {
    // The product is gathered in r because every entry of m is still needed while the sums run;
    // this also lets x be this matrix itself.
    std::array<double, 16> r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k)
                s += x(i, k) * (*this)(k, j);
            r[static_cast<std::size_t>(4 * i + j)] = s;
        }
    m = r;
}

void TransformMatrix::rotateToAxes(const Vec3& axis, const Vec3& plane,
                                   std::int32_t orientationFlag) {
    // Zero vectors fall back to the x and y axes, which together give the identity. Axis and plane
    // must not be parallel: their cross product would be zero, and with it the columns b and c.
    const Vec3 a = unit_or(axis, {1.0, 0.0, 0.0});
    const Vec3 v = unit_or(plane, {0.0, 1.0, 0.0});
    Vec3 c = unit_or(cross(a, v), {0.0, 0.0, 0.0});
    const Vec3 b = unit_or(cross(c, a), {0.0, 0.0, 0.0});
    // This has to follow the computation of b. Negating c earlier would turn b round as well and
    // give a rotation in place of a mirror image.
    if (orientationFlag == 1) c = {-c[0], -c[1], -c[2]};
    TransformMatrix r;
    for (int i = 0; i < 3; ++i) {
        r.m[static_cast<std::size_t>(4 * i + 0)] = a[static_cast<std::size_t>(i)];
        r.m[static_cast<std::size_t>(4 * i + 1)] = b[static_cast<std::size_t>(i)];
        r.m[static_cast<std::size_t>(4 * i + 2)] = c[static_cast<std::size_t>(i)];
    }
    multiplyLeft(r);
}

void makeIncludeTransform(TransformMatrix& result, const TransformMatrix& enclosing,
                          const Vec3& unitScale, const Vec3& referencePoint,
                          const Vec3& targetPoint, const Vec3& axisVector, const Vec3& planeVector,
                          const Vec3& scale, std::int32_t orientationFlag) {
    TransformMatrix a = translation({-referencePoint[0], -referencePoint[1], -referencePoint[2]});
    a.multiplyLeft(scaling(scale));
    a.rotateToAxes(axisVector, planeVector, orientationFlag);
    a.multiplyLeft(translation(referencePoint));
    // Together with the step before, this puts the reference point on the target. Along x with
    // reference 1, target 5, scale 2 and no rotation, the point 2 goes to 1, 2, 3 and then 7.
    a.multiplyLeft(
        translation({targetPoint[0] - referencePoint[0], targetPoint[1] - referencePoint[1],
                     targetPoint[2] - referencePoint[2]}));
    // Coming after the translation, the unit scale also converts the target point.
    a.multiplyLeft(scaling(unitScale));
    TransformMatrix e;
    e.assign(enclosing); // the result may be the enclosing matrix itself
    a.multiplyLeft(e);
    result.assign(a);
}

std::vector<Vec3> transformPoints(const TransformMatrix& t, const std::vector<Vec3>& points) {
    std::vector<Vec3> out;
    out.reserve(points.size());
    for (const Vec3& p : points) {
        const double w = t(3, 0) * p[0] + t(3, 1) * p[1] + t(3, 2) * p[2] + t(3, 3);
        Vec3 q;
        for (int r = 0; r < 3; ++r)
            q[static_cast<std::size_t>(r)] =
                t(r, 0) * p[0] + t(r, 1) * p[1] + t(r, 2) * p[2] + t(r, 3);
        // Products of the builders above keep w at 1. A w of 0 leaves the coordinates undivided.
        if (w != 0.0)
            for (double& x : q)
                x /= w;
        out.push_back(q);
    }
    return out;
}

} // namespace tervane::input_parser
