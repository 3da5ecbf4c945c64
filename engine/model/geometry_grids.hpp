#pragma once
// Face lists of the geometries and the cell grids of part geometries. Every geometry owns the
// cells ip_geo_buk0(i) + 1 .. ip_geo_buk0(i + 1); a cell's entries are positions
// ip_geo_list_ptr(c) .. ip_geo_list_ptr(c + 1) - 1 of ip_geo_list. A geometry of any kind but
// part has one cell holding the faces it selects. A part geometry covers the part's boundary
// faces with nx x ny x nz cells (ip_geo_list_nbuk) over a box (ip_geo_list_bbuk: xmin, ymin,
// zmin, xmax, ymax, zmax); cell (ix, iy, iz) from 1 is ip_geo_buk0(i) + ix + nx (iy - 1 + ny
// (iz - 1)). Its entries are +f when face f's stored normal points out of the part and -f when
// it points in; a face enters every cell its box overlaps. Within a cell faces come in
// decreasing face index.
//
// The grids are built once from the coordinates at set-up; the tests use the current node
// coordinates. Main thread only; the tests allocate nothing.

#include <cstdint>

namespace tervane {

// Cell counts of a part grid over a box with these edges for the number of faces and the sum
// of their cubed sizes: about one face per cell, never more cells than faces, coarsened where
// the mean face exceeds 25 cells. A box of zero extent has one cell.
void part_grid_cells(const double* edges, std::int64_t faces, double cubed_sizes, std::int32_t* n);

// Pass 1 for part geometry i (instance) of part index p: counts its cell entries (returned),
// sizes its grid into ip_geo_list_nbuk and ip_geo_list_bbuk and returns its cell count in
// cells. A part without boundary faces stops the run (message 112, context line).
std::int64_t part_grid_size(std::int32_t i, std::int32_t p, std::int32_t line, std::int32_t& cells);

// Pass 2: writes the part's faces into its cells from list position first (from 1) and the
// cell pointers; returns the position after the last entry written.
std::int64_t part_grid_fill(std::int32_t i, std::int32_t p, std::int64_t first);

// The inside test of part geometry i: the nearest boundary face met by a ray from the point
// along the axis with the fewest cells decides; tolerance a = max(tolerance, 1e-20). Sets
// inside to 0 or 1.
void part_grid_contains(const double* point, std::int32_t i, double tolerance,
                        std::int32_t& inside);

// Signed distance of the point from the plane of the nearest boundary face within the search
// radius (positive outside) and the unit direction towards it; 1e20 and a zero direction
// when no face lies within the cells the radius reaches.
void part_grid_distance(const double* point, std::int32_t i, double radius, double& distance,
                        double* direction);

// Volume enclosed by the boundary faces of part geometry i (each face once, outward).
double part_grid_volume(std::int32_t i);

// Position (1..count) of the face nearest the point among list[0..count-1] (use_list 1) or
// faces 1..count (use_list 0) and its distance value; external_only skips internal faces; with
// direction_flag 1 the direction is normalised in place and faces whose normal makes less than
// 0.3 with it are skipped (a zero direction skips none). Count 0 gives 1e20 and position 1.
void face_list_nearest(const double* point, const std::int32_t* list, std::int32_t count,
                       double& distance, std::int32_t use_list, std::int32_t external_only,
                       std::int32_t direction_flag, double* direction, std::int32_t& position);

// Releases the scratch of the volume sum.
void geometry_grids_reset();

} // namespace tervane
