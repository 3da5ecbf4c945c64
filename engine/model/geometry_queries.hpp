#pragma once
// Queries on a geometry's shape record (model/geometries.hpp): is a point inside, how far is
// it from the surface and in which direction, the volume, the bounding box, and the nodes that
// lie inside. Points are global coordinates; the record is read in its own frame (s15).
// Callers that test many points fetch the record once; only composites fetch their members
// again on each call. The point queries allocate nothing.

#include "model/geometries.hpp"

#include <cstdint>
#include <span>

namespace tervane {

// Sets inside to 1 when the point lies in the geometry (kind 0: always). The part test and
// the pipe sector also set it to 0; otherwise it stays as it came, so callers pass 0. The
// tolerance widens boxes, spheres, pipes and part surfaces; efp, specimen and ellipsoid take
// none, and a plane uses its own.
void geometry_contains(const double* point, const GeometryShape& shape, std::int32_t kind,
                       std::int32_t& inside, double tolerance);

// Signed distance from the surface (negative inside) and the direction from the point towards
// the nearest surface point, in global axes. Kinds without a distance rule give 1e20 and a zero
// direction. The search radius bounds the face search of part geometries.
void geometry_distance(const double* point, const GeometryShape& shape, std::int32_t kind,
                       double radius, double& distance, double* direction);

// Volume of boxes, spheres, pipes (without the radii at the second point and the sector),
// parts (enclosed by their boundary faces) and ellipsoids; 0 for the other kinds.
void geometry_volume(const GeometryShape& shape, std::int32_t kind, double& volume);

// Box around the geometry in single precision: mode 0 in global axes, 1 in the geometry's own
// frame (composites: the frame of their own coordinate system). Kinds without a box rule give
// the point (0, 0, 0).
void geometry_bounding_box(const GeometryShape& shape, std::int32_t kind, float* lower,
                           float* upper, std::int32_t mode);

// Marks the nodes inside the geometry (marks[k - 1] for node k, current coordinates, no
// tolerance); subtracted members of a composite clear theirs. Marks are never cleared first.
// An id that names no geometry, or a composite member that does not exist, comes back -1
// under keyword 0 (marks of earlier members stay); with a keyword the run stops (message 5).
void geometry_node_flags(std::int32_t& id, std::span<std::int32_t> marks, std::int32_t keyword);

} // namespace tervane
