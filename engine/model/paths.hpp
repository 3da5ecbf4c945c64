#pragma once
// Paths (*PATH): polylines in space given by their points, stored like three-dimensional
// curves, possibly in several pieces. A point whose |x| + |y| + |z| exceeds 1e10 is a split
// marker between two pieces; markers are stored like points and count in the arc length.
//
// Storage (path p from 1, point k from 1 over all paths):
//   ip_lc3d_idat    i  10 per path: 1 id, 2 first point, 3 last point
//   ip_lc3d_val     r  x, y, z of point k at 3k - 2 .. 3k
//   ip_lc3d_length  r  running arc length of point k from the first point of its path
//   ip_lc3d_u2i     i  path id -> path index
//   ip_lc3d_rdat    r  10 per path (no data yet)
// *PATH command data (keyword 62), per instance: ints id, include index, end mark; reals the
// points x y z and -1e20.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kPathKeyword = 62;
inline constexpr std::int32_t kPathProjectKeyword = 63;
inline constexpr std::int32_t kPathRecordWords = 10;

extern std::int32_t path_count;
extern std::int32_t path_id_max;

// Number of coordinate values of all paths (markers included); sets path_count and path_id_max.
std::int64_t path_sizes();
// Fills the table from the command data and writes "[ PATHS ]". Stops the run on an id below 1
// (message 10) and on a repeated id (message 23).
void path_input();
// Sizes, arrays and input (the model build).
void paths_setup();

// The point at arc length s of path id (mode 1: s is a fraction of the total length). Lengths
// outside the path extend its first or last segment. A path of one point gives that point;
// (0, 0, 0) when the model has no paths or the id is unknown.
void path_position(std::int32_t id, double s, std::int32_t mode, double* point);

// The nearest point of path index p to q: foot point and distance (1e20 and the foot point
// untouched when the path has no segment).
void path_nearest_point(const double* q, std::int32_t p, double* foot, double& distance);
// The same per piece: distance, unit direction of the winning segment and foot point, for at
// most `most` pieces; returns the number of pieces.
std::int32_t path_nearest_points(const double* q, std::int32_t p, double* distances,
                                 double* directions, double* feet, std::int32_t most);

// *PATH_PROJECT (keyword 63): the points of a path put onto the external faces of an entity.
//   ip_path_proj_idata   i 100 per projection: 1 id, 2 first point, 3 last point
//   ip_path_proj_rdata   r 100 per projection: 1 the path's length
//   ip_path_proj_ipoint  i 10 per point: 1 the face it lies on
//   ip_path_proj_rpoint  r 10 per point: 1-3 the path point, 4-6 its natural coordinates on the
//                        face, 7 its arc fraction (0 at the first point, at most 1)
// Pass 1 checks the commands and writes "[ PATH PROJECTION ]"; pass 2 fills the arrays, the
// projection arrays sized by what pass 1 returns. Both return the number of points. Stops the
// run on an unknown path (message 244) or entity (141) and on a point that no face of the
// entity takes (310, naming the point's number within its path).
std::int32_t path_projection_input(std::int32_t pass);
// Position (1-3), tangent (4-6) or normal (7-9) of projection id at arc fraction b; 0 when the
// id is unknown, b lies beyond the last point or the component is outside 1..9.
double path_projection_value(std::int32_t id, double b, std::int32_t component);

void paths_reset();

} // namespace tervane
