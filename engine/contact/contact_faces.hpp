#pragma once
// Pure pieces of the contact face set-up: the split of a face into contact triangles, the
// contact points of a face in its natural coordinates, the Gauss-Legendre rules they use and
// the in-plane geometry of a triangle. Nothing here reads the pools except
// part_erosion_possible.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

// Element type code of a face owner that is a shell of either kind.
inline constexpr std::int32_t kShellOwner = 100;
// Most triangles of one face (the 16-node quadrilateral).
inline constexpr std::int32_t kFaceTrianglesMax = 18;

// Triangles of one face: corner nodes (taken from the face's node list) and the corners'
// natural coordinates in the face, (L1, L2) on triangles, (xi, eta) on quadrilaterals.
struct FaceTriangles {
    std::int32_t count = 0;
    std::array<std::array<std::int32_t, 3>, kFaceTrianglesMax> nodes{};
    std::array<std::array<float, 6>, kFaceTrianglesMax> coords{};
};

// The triangles of a face of the FaceKind whose first owner has the type code; nodes holds the
// face's nodes, corners first. Shell faces (code 100) of kinds 1 and 2 get both orientations.
// Other kinds give no triangle.
FaceTriangles contact_face_triangulate(std::int32_t kind, std::int32_t owner_type,
                                       const std::int32_t* nodes);

// 1 when elements of the internal part can fail (so that its internal faces may be exposed),
// else 0.
std::int32_t part_erosion_possible(std::int32_t p);

// One contact point of a face: natural coordinates (area coordinates on triangles, (xi, eta, 0)
// on quadrilaterals), weight and two local edge tags (0 none; edge k joins corners k, k + 1).
struct FacePoint {
    std::array<double, 3> xi{};
    double weight = 0.0;
    std::array<std::int32_t, 2> tags{};
};

// The area factor of a FaceKind: four times the share of one contact triangle in the face's
// reference area.
double contact_area_factor(std::int32_t kind);

// The points of a face of the kind with orders p and q, the accuracy level, the sharp edge
// accuracy and the external flag (1 external). Clears points first.
void contact_face_points(std::int32_t kind, std::int32_t p, std::int32_t q, std::int32_t accuracy,
                         std::int32_t sharp, std::int32_t external, std::vector<FacePoint>& points);

// True when the point (its first two coordinates) lies in the triangle whose corners have the
// natural coordinates c (two per corner) on a face of the kind, up to a small margin, so that a
// point on the border of two triangles belongs to both and the caller gives it to the earlier.
bool contact_point_in_triangle(const FacePoint& point, const float* c, std::int32_t kind);

// Weights of the points of one face: when those whose second edge word is not negative (all but
// the free shell edge points) sum to more than 1, they are scaled to sum to 1.
void contact_weights_normalise(std::span<double> weights,
                               std::span<const std::int32_t> second_words);

// The available rule for a wanted number of Gauss points: 1..12 as is, 13-18 -> 18,
// 19-24 -> 24, more -> 48; below 1 -> 1.
std::int32_t gauss_rule_size(std::int32_t wanted);

// Points and weights of the n-point Gauss-Legendre rule on [-1, 1] (n from gauss_rule_size),
// five significant digits in single precision.
void gauss_legendre_rule(std::int32_t n, std::vector<double>& points, std::vector<double>& weights);

// For the edge opposite corner k (k = 1, 2, 3) of a triangle with corners x (3 x 3), unit normal
// n and area A: the in-plane unit normal of the edge pointing towards corner k and the corner's
// height above the edge, four reals per edge.
// Inline: the set-up runs both for every contact triangle in every cycle.
inline void contact_triangle_heights(const double (*x)[3], const double* n, double area,
                                     std::array<double, 12>& heights) {
    for (int k = 0; k < 3; ++k) {
        // The edge opposite corner k runs from corner k + 1 to corner k + 2.
        const double* a = x[(k + 1) % 3];
        const double* b = x[(k + 2) % 3];
        const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double m[3] = {n[1] * d[2] - n[2] * d[1], n[2] * d[0] - n[0] * d[2],
                             n[0] * d[1] - n[1] * d[0]};
        const double length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        for (int c = 0; c < 3; ++c)
            heights[static_cast<std::size_t>(4 * k + c)] = length > 0.0 ? m[c] / length : 0.0;
        heights[static_cast<std::size_t>(4 * k + 3)] = length > 0.0 ? 2.0 * area / length : 0.0;
    }
}

// Unit normal of (x1 - x3) x (x2 - x3) and half its length.
inline void triangle_area_normal(const double (*x)[3], double* normal, double& area) {
    const double a[3] = {x[0][0] - x[2][0], x[0][1] - x[2][1], x[0][2] - x[2][2]};
    const double b[3] = {x[1][0] - x[2][0], x[1][1] - x[2][1], x[1][2] - x[2][2]};
    normal[0] = a[1] * b[2] - a[2] * b[1];
    normal[1] = a[2] * b[0] - a[0] * b[2];
    normal[2] = a[0] * b[1] - a[1] * b[0];
    const double length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    area = 0.5 * length;
    for (int c = 0; c < 3; ++c)
        normal[c] = length > 0.0 ? normal[c] / length : 0.0;
}

} // namespace tervane
