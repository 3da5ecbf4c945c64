/*
 * Connects the projection templates to the host's coordinate arrays. The entry by face index
 * gathers the face's nodes and kind, picks the triangle or quadrilateral kernel and applies the
 * sign rule last; the kernels wrap the caller's array in a small reader and pass everything else
 * on.
 */
#include "model/face_projection.hpp"

#include "core/named_arrays.hpp"
#include "core/vector_tensor.hpp"
#include "model/face_projection_body.hpp"
#include "model/faces.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// The model's node array read in place.
struct ModelCoords {
    const double* c;
    void get(std::int32_t n, double* p) const {
        // Widened to 64 bits before the multiplication, so that a large node number does not
        // overflow; node 1 starts at c[0].
        const double* q = c + 3 * (static_cast<std::int64_t>(n) - 1);
        p[0] = q[0];
        p[1] = q[1];
        p[2] = q[2];
    }
};

} // namespace

void tri_face_project_point(const double* coordinates, const double* point,
                            const std::int32_t* nodes, std::int32_t kind, double* xi,
                            double& distance, double& outside, std::int32_t mode,
                            const ProjectionLimits& limits) {
    face_projection_body::tri_project(ModelCoords{coordinates}, point, nodes, kind, xi, distance,
                                      outside, mode, limits);
}

void quad_face_project_point(const double* coordinates, const double* point,
                             const std::int32_t* nodes, std::int32_t kind, double* xi,
                             double& distance, double& outside, std::int32_t mode,
                             const ProjectionLimits& limits) {
    face_projection_body::quad_project(ModelCoords{coordinates}, point, nodes, kind, xi, distance,
                                       outside, mode, limits);
}

void face_project_point(const double* point, std::int32_t face, double* xi, double& distance,
                        double& outside, std::int32_t mode) {
    std::int32_t nodes[kFaceNodesMax];
    // The fourth place may come back as 0 for a quadrilateral that repeats its third corner;
    // quad_project puts the third corner back before it reads coordinates.
    face_nodes(face, nodes);
    const std::int32_t kind = face_kind(face);
    const double* coordinates = ptr(ip_node_coord);
    // Kinds of zero or below go to the quadrilateral kernel, which reads four nodes for them. Both
    // calls use the default limits.
    if (kind > 0 && kind % 2 == 1)
        tri_face_project_point(coordinates, point, nodes, kind, xi, distance, outside, mode);
    else
        quad_face_project_point(coordinates, point, nodes, kind, xi, distance, outside, mode);
    // Only the distance is flipped. In mode 1 outside was already formed from the squared
    // distance, so it does not depend on this sign.
    if (at(ip_face_ext, face) == -1) distance = -distance;
}

} // namespace tervane
