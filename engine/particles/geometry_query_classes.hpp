#pragma once
// Single-precision point queries on the geometries that can bound a generated particle
// distribution (box, sphere, pipe, part surface, composite): is a point inside, and how far is
// it from the surface in which direction. The caller hands each query the geometry's kind and
// its 16-word shape record (model/geometries.hpp, rounded to 4-byte reals); the objects keep no
// per-geometry state and read the model's geometry grids, faces and nodes as they stand.
// They differ from geometry_contains (model/geometry_queries.hpp) on purpose: a sphere takes a
// relative tolerance, a part surface is decided by a vote of three rays.
//
// A GeometryInside object keeps the list of faces it marked during one ray, so one object
// serves one thread at a time; the visited flags themselves are per thread.

#include "model/geometries.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tervane::geometry {

struct Point3f {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// distance: negative inside, positive outside; kNoSurface when no surface is near (callers
// read anything above 1e10 so). direction: unit vector towards the nearest surface point, or
// zero when it cannot be formed.
struct SurfaceDistance {
    float distance = 0.0f;
    Point3f direction{};
};

inline constexpr float kNoSurface = 3.4028235e38f;

using ShapeRecord = std::array<float, kGeometryShapeSize>;

// The record rounded word by word.
ShapeRecord shape_record(const GeometryShape& shape);

class GeometryInside {
  public:
    explicit GeometryInside(std::int32_t face_count);
    virtual ~GeometryInside() = default;
    // Kind 0 is the whole space; kinds without an inside test answer false. Safe to call from
    // several threads at once: the face marks of a ray vote are the calling thread's own.
    bool contains(Point3f p, std::int32_t kind, const ShapeRecord& shape) const;

  private:
    bool simple_contains(Point3f p, std::int32_t kind, const ShapeRecord& shape) const;
    bool part_contains(Point3f p, const ShapeRecord& shape) const;
    bool ray_inside(Point3f p, std::int32_t geometry, int axis) const;

    std::int32_t faces_;
};

class GeometryDistance {
  public:
    GeometryDistance() = default;
    virtual ~GeometryDistance() = default;
    // reach bounds the face search of part geometries; the other kinds ignore it.
    SurfaceDistance distance(Point3f p, std::int32_t kind, const ShapeRecord& shape,
                             float reach) const;

  private:
    SurfaceDistance simple_distance(Point3f p, std::int32_t kind, const ShapeRecord& shape,
                                    float reach) const;
};

} // namespace tervane::geometry
