#pragma once
// A uniform grid of cells over the bounding box of a face list, each cell listing the faces
// whose slightly widened box overlaps it; glue surfaces use it to find the faces near a node.
// The grid has about as many cells as there are faces (fewer when faces are large), so that
// the entries stay below a capacity factor times the face count. All arrays are the caller's:
//   starts   N + 1 integers: cell c = ix + nx (iy - 1) + nx ny (iz - 1) holds the entries
//            starts(c) .. starts(c + 1) - 1 (from 1); within a cell the faces stand in
//            reverse order of the list
//   entries  room for r N face indices
//   dims     nx, ny, nz (each at least 1, product at most N)
//   box      xmin, ymin, zmin, xmax, ymax, zmax: the faces' box widened on every side by
//            0.001 of its largest extent
// A flat box gets one cell across its thin direction; a point-like box (all faces on one
// point) gets one cell. Nothing is allocated.

#include <cstdint>

namespace tervane {

// Grid over the given node coordinates (three per node).
void face_bucket_grid_build(const std::int32_t* faces, std::int32_t n, std::int32_t r,
                            std::int32_t* starts, std::int32_t* entries, std::int32_t* dims,
                            double* box, const double* coords);

// Grid over the current node coordinates.
void face_bucket_grid(const std::int32_t* faces, std::int32_t n, std::int32_t r,
                      std::int32_t* starts, std::int32_t* entries, std::int32_t* dims, double* box);

} // namespace tervane
