#pragma once
// The edge-end normal of mesh smoothing: for one end P of an edge PQ, the surface normal that
// governs the edge there and the angle through which an arc tangent to that surface turns over
// PQ. smooth_mesh (mesh/smooth_mesh.hpp) is its only caller; the header lets its tests call it.
//
// The faces around P (or around the copies of P's split group) fall into at most three groups
// of similar normals; the group of the edge is chosen by how flat it is, whether its normal runs
// along the edge, or, in mode 2, by a reference normal, and corrected at corners.

#include <array>
#include <cstdint>
#include <vector>

namespace tervane::smoothing {

// Faces gathered around one edge end; a node with more keeps its edges straight.
inline constexpr std::int32_t kEndFacesMax = 1000;

// Per-node working values of one smoothing call (node n at index n - 1; face f at index f),
// sized for the nodes and faces of the model, and the face list of one edge end.
struct Work {
    std::int32_t nodes = 0;
    std::int32_t generated_from = 0; // nodes above this index were generated
    std::vector<std::int32_t> interior, end_option, csys_flag, refine, processed, feature;
    std::vector<double> angle, length_limit, part_angle, origin, axis, u;
    std::vector<std::uint8_t> face_refine, face_hole;
    std::int32_t csys_kind_last = 0;
    double axis_last[3] = {0.0, 0.0, 0.0};
    // Face list of one edge end.
    std::array<std::int32_t, kEndFacesMax> list_face{};
    std::array<double, 3 * kEndFacesMax> list_normal{};
    std::array<double, kEndFacesMax> list_weight{};
    std::array<std::int32_t, kEndFacesMax> list_label{};
    std::int32_t list_count = 0;

    Work(std::int32_t n, std::int32_t k);
    std::size_t i(std::int32_t n) const { return static_cast<std::size_t>(n - 1); }
};

struct EndNormal {
    double normal[3] = {0.0, 0.0, 0.0};
    double theta = 0.0;
    double face_sum[3] = {0.0, 0.0, 0.0}; // unit sum of the normals of faces holding both ends
    std::int32_t cross = 0;
    std::int32_t mode = 0;
    bool overflow = false; // more faces than the list holds: the edge stays straight
};

// The end normal of edge PQ at P for the edge's part, with angle limit alpha (radians). mode 0
// on a first call (it comes back 1 when every face group is flat), 2 to choose the group
// closest to reference. group: P's split group, 0 for a node that is not split.
EndNormal edge_end_normal(Work& w, std::int32_t p, std::int32_t q, std::int32_t part, double alpha,
                          std::int32_t mode, const double* reference, std::int32_t group);

} // namespace tervane::smoothing
