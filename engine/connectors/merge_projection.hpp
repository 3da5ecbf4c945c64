#pragma once
// Projection of a *MERGE slave node onto a candidate master face of any FaceKind, and whether
// the tie building may accept the foot point. Unlike the face point projection of
// model/face_projection, the face is offset along the nodal normals of its nodes rather than
// along its own normal, so that the feet of neighbouring faces of a curved surface join without
// gaps or overlaps.
//
// Fixed arrays for up to 16 face nodes; nothing is allocated. Set-up code.

#include <cstdint>

namespace tervane {

// The value of the distance that marks a failed iteration.
inline constexpr double kMergeProjectionFailed = 1.0e10;

struct MergeProjection {
    // In: for quadrilaterals the start point (xi, eta) and distance of the iteration.
    // Out: (L1, L2, L3) of a triangle or (xi, eta, 0) of a quadrilateral.
    double natural[3] = {0.0, 0.0, 0.0};
    double distance = 0.0;     // along the offset direction; kMergeProjectionFailed on failure
    double normal[3] = {};     // unit normal of the offset face at the foot
    double shape[16] = {};     // face shape values at the foot
    double heights[3] = {};    // triangles h1, h2, h3; quadrilaterals h_xi, h_eta
    double outside = 0.0;      // how far, as a length, the foot lies beyond the face's edges
    double quality = 1.0;      // agreement of the normals
    std::int32_t accepted = 0; // set to 1 when the foot is on the face and near enough
};

// Node and face data of one projection: coordinates and nodal normals three per node (node n
// at 3n - 3 .. 3n - 1), the face's nodes corners first, its FaceKind, the slave node, the
// acceptance tolerance, and for quadrilaterals the face's stored unit normal and area.
struct MergeProjectionInput {
    const double* coordinates;
    const double* normals;
    const double* point;
    const std::int32_t* nodes;
    std::int32_t kind;
    std::int32_t slave;
    double tolerance;
    const double* face_normal;
    double face_area;
};

// Odd kinds up to 5 go to the triangle kernel, every other kind to the quadrilateral one;
// then acceptance and the outside measure. `accepted` is left as the caller set it unless the
// foot is accepted.
void merge_project_node(const MergeProjectionInput& in, MergeProjection& out);

// False when merge_project_node cannot accept the foot, so that the projection may be skipped:
// every accepted foot lies, with the node, within a box around the face's nodes whose margin
// follows from the largest sum of |shape values| over the natural coordinates acceptance
// allows, the tolerance and the residual at which the iteration stops.
bool merge_projection_possible(const MergeProjectionInput& in);

// The kernels alone (no acceptance, no outside measure).
void merge_project_tri(const MergeProjectionInput& in, MergeProjection& out);
void merge_project_quad(const MergeProjectionInput& in, MergeProjection& out);

} // namespace tervane
