#pragma once
// The placement of an included piece of model: a 4 x 4 matrix in homogeneous coordinates,
// row by row, applied to the column (x, y, z, 1). Nested includes compose by products.

#include <array>
#include <cstdint>
#include <vector>

namespace tervane::input_parser {

using Vec3 = std::array<double, 3>;

struct TransformMatrix {
    std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // (r, c) at 4r + c

    TransformMatrix() = default;
    void assign(const TransformMatrix& other) { m = other.m; }
    double operator()(int r, int c) const { return m[static_cast<std::size_t>(4 * r + c)]; }
    // M := X * M.
    void multiplyLeft(const TransformMatrix& x);
    // M := R * M with R the rotation into the frame of the two vectors; flag 1 mirrors the third.
    void rotateToAxes(const Vec3& axis, const Vec3& plane, std::int32_t orientationFlag);
};

// result := enclosing * u * T(target) * R * S(scale) * T(-reference)
void makeIncludeTransform(TransformMatrix& result, const TransformMatrix& enclosing,
                          const Vec3& unitScale, const Vec3& referencePoint,
                          const Vec3& targetPoint, const Vec3& axisVector, const Vec3& planeVector,
                          const Vec3& scale, std::int32_t orientationFlag);

std::vector<Vec3> transformPoints(const TransformMatrix& matrix, const std::vector<Vec3>& points);

} // namespace tervane::input_parser
