#pragma once
// Regular grids of cells ("buckets") over an axis-aligned box, into which the searches of the
// set-up (the node-to-face ties of *MERGE, the particle searches) sort element faces, so that
// a query point visits only the faces of its own cell.
//
//   box        x_min, y_min, z_min, x_max, y_max, z_max; the minimum corner is the origin
//   cells      nx, ny, nz, each at least 1 (0 0 0 for a box without volume); cell (i, j, k),
//              from 1, is number i + nx ((j - 1) + ny (k - 1))
//   pointers   cells + 1 integers: cell c holds entries pointers(c) .. pointers(c + 1) - 1
//   entries    room for kBucketEntriesPerFace per listed face; an entry is the face's position
//              in the caller's list (start + its index from 0), not the face index
//   ranges     6 per listed face: i_lo, j_lo, k_lo, i_hi, j_hi, k_hi of the cells its grown box
//              overlaps (some hi < lo: the face is in no cell)
//   scratch    kBucketScratchPerFace per listed face: the fill's own words, meaningless after
//              the call; the caller allocates them once, never to be read or written out
//
// Nothing is allocated and nothing is kept between calls. The same pieces serve the particle
// searches, *MERGE, rebar contact and thermal contact.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kBucketEntriesPerFace = 40;
inline constexpr std::int32_t kBucketScratchPerFace = 2;

struct BucketGrid {
    std::int32_t n[3] = {0, 0, 0};    // cells per axis
    double cell[3] = {0.0, 0.0, 0.0}; // cell edge per axis
    double box[6] = {};
    std::int32_t cells() const { return n[0] * n[1] * n[2]; }
};

// Cell counts for about target cells of cube-like shape: edge h = (V / target)^(1/3), each
// axis extent / h truncated (at least 1), then the largest counts lowered together until the
// product is at most target. A box without volume gets 0 0 0 and keeps its cell edges.
void bucket_grid_dims(std::int32_t target, BucketGrid& grid);

// Cell index (from 1) of a coordinate along axis a: truncated (x - origin) / edge + 1, within
// 1 .. n[a].
std::int32_t bucket_cell_of(const BucketGrid& grid, int a, double x);

// Sorts the faces of the list whose active flag (indexed by face, from 1) is not 0 into the
// grid: each face's box over its nodes and their positions swept by sweep_time times the
// velocities (velocities may be null when sweep_time is 0), grown on every side by 0.2 of its
// largest extent. Within a cell the faces stand in decreasing list order. When the entries
// would exceed kBucketEntriesPerFace per listed face nothing is placed: retry is 1 and scale
// the factor by which the caller lowers its target cell count before trying again.
void face_bucket_fill(const std::int32_t* faces, std::int32_t count, const std::int32_t* active,
                      const double* coordinates, const double* velocities, double sweep_time,
                      const BucketGrid& grid, std::int32_t start, std::int32_t* pointers,
                      std::int32_t* entries, std::int32_t* ranges, std::int32_t* scratch,
                      std::int32_t& retry, float& scale);

// Box (as above) of the listed nodes (from 1, three coordinates per node): every listed node
// when selector is null, else those whose selector word is 1 and exclusion word 0 (both indexed
// by node, from 1). No node: the empty box (1e20, 1e20, 1e20, -1e20, -1e20, -1e20).
void node_list_bbox(const double* coordinates, const std::int32_t* nodes, std::int32_t count,
                    const std::int32_t* selector, const std::int32_t* exclusion, double* box);

// The face grid of rebar contact. Not to be confused with the glue surfaces' grid of the same
// name (model/face_bucket_grid.hpp), which takes the face list first.
//
// Over the selected nodes of the node list (node_list_bbox), grown by 0.001 of the largest
// extent, the faces of the list whose external flag (by face) is not 0 are sorted into about
// face count - 1 cells, each swept over ten time steps of its nodes' velocities, retrying with
// fewer cells until the entries fit. speed_bounds holds two reals per cell; the first becomes
// 1.5 times the largest nodal speed (by node) over the nodes of the external faces in the cell.
// pointers need face count + 1 words, entries kBucketEntriesPerFace per face, ranges 6 per face,
// scratch kBucketScratchPerFace per face.
void face_bucket_grid_build(const double* coordinates, const double* velocities,
                            const std::int32_t* external, const std::int32_t* selector,
                            const std::int32_t* exclusion, const double* speeds,
                            const std::int32_t* nodes, std::int32_t node_count,
                            const std::int32_t* faces, std::int32_t face_count, std::int32_t start,
                            double time_step, std::int32_t* ranges, std::int32_t* entries,
                            std::int32_t* pointers, std::int32_t* scratch, double* speed_bounds,
                            BucketGrid& grid);

// Reverses the orientation of a packed face node list (corners, edge nodes edge by edge,
// interior nodes; up to 16) of the FaceKind in place. A three-node triangle also gets its new
// third corner in the fourth slot; other kinds are left alone.
void element_nodes_reverse(std::int32_t* nodes, std::int32_t kind);

// The 16 weights by which a face quantity is shared among the nodes of a face of the FaceKind,
// in packed node order; all 0 for another code. The rounded weights of the triangles (summing
// to 0.999999 and 0.99999999) are the ones the particle contacts were tuned with.
void face_node_weights(std::int32_t kind, double* weights);

// A GPU group count in 0..7.
inline bool group_count_valid(std::int32_t value) {
    return static_cast<std::uint32_t>(value) < 8u;
}

} // namespace tervane
