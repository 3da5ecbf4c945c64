#pragma once
// Row and group words of the split arrays, 1-based as the records number them. Shared by the
// node-splitting run-time files only.

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "fracture/split_setup.hpp"

#include <cstdint>

namespace tervane::split_rows {

inline std::int32_t& row(std::int32_t r, std::int32_t w) {
    return at(ip_split_list, std::int64_t{split_copy::kWords} * (r - 1) + w);
}
inline std::int32_t& group(std::int32_t g, std::int32_t w) {
    return at(ip_split_idata, std::int64_t{split_group::kWords} * (g - 1) + w);
}
inline double group_real(std::int32_t g, std::int32_t w) {
    return at(ip_split_rdata, std::int64_t{split_group::kRealWords} * (g - 1) + w);
}
inline std::int32_t first(std::int32_t g) {
    return at(ip_split_ptr, g);
}
// One past the group's last row.
inline std::int32_t end(std::int32_t g) {
    return at(ip_split_ptr, std::int64_t{g} + 1);
}
inline std::int32_t node_row(std::int32_t n) {
    return at(ip_split_n2g, 2 * std::int64_t{n} - 1);
}
inline std::int32_t node_group(std::int32_t n) {
    return at(ip_split_n2g, 2 * std::int64_t{n});
}
inline std::int32_t face_corner(std::int32_t f, std::int32_t k) {
    return at(ip_face_1, 6 * std::int64_t{f - 1} + k);
}
// Rows of a group whose element has not failed count as members in the driver's loops.
inline std::int32_t row_face(std::int32_t r, std::int32_t i) {
    return row(r, split_copy::kFaces + i);
}

// Current position of node n.
inline const double* node_x(std::int32_t n) {
    return &at(ip_node_coord, 3 * std::int64_t{n - 1} + 1);
}

// Unit normal of a face from its diagonals (x4 = x3 on a triangle).
inline void face_diagonal_normal(std::int32_t f, double* n) {
    const std::int32_t c4 = face_corner(f, 4) != 0 ? face_corner(f, 4) : face_corner(f, 3);
    const double *x1 = node_x(face_corner(f, 1)), *x2 = node_x(face_corner(f, 2)),
                 *x3 = node_x(face_corner(f, 3)), *x4 = node_x(c4);
    const double a[3] = {x3[0] - x1[0], x3[1] - x1[1], x3[2] - x1[2]};
    const double b[3] = {x4[0] - x2[0], x4[1] - x2[1], x4[2] - x2[2]};
    vec_cross(a, b, n);
    double length = 0.0;
    vec_normalize(n, length);
}

} // namespace tervane::split_rows
