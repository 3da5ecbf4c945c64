#pragma once
// Structured node blocks of the sphere, sector and cylinder generators: fitting a face (or the
// whole block) onto a sphere, a cylinder or a swept wrap, merging coincident nodes of two
// blocks, and turning a hexahedron with collapsed edges into the pentahedron form.
//
// A block is a grid of points (i, j, k), each index from 0, stored x, y, z of a point together,
// then i fastest, then j, then k, with storage extents E1, E2, E3 (0..E). The part in use is
// the corner 0..G, 0..H, 0..K (active extents). An id grid holds one integer per stored point:
// positive the point's running number, 0 no point, -v a duplicate of the point numbered v.

#include <cstdint>

namespace tervane {

namespace block_fit {
inline constexpr std::int32_t sphere = 1, cylinder = 2, wrap = 3;
} // namespace block_fit

// Face codes: 0 the whole block; 1 i = 0; 2 i = G; 3 j = 0; 4 j = H; 5 k = 0; 6 k = K.
//
// Fits the face's points onto the target (mode block_fit::sphere: centre target[0..2], radius
// target[3]; cylinder: axis points target[0..2] and target[3..5], radius target[6], points
// moved along the ray from the line through `reference` parallel to the axis when ray is 1,
// perpendicularly when 0; wrap: the points of layer k turned about the y axis to the angle
// k g / K - g, g = target[0] in radians). Sphere and cylinder fits relax the points along the
// face between projections and end with a projection. Afterwards `work` holds every stored
// point's displacement, and that of the face is carried into the block with a weight falling
// linearly to 0 at the opposite face. Wrap on faces 5 and 6 has no angle step and stops the
// run as an internal error.
void block_face_fit(double* positions, double* work, std::int32_t e1, std::int32_t e2,
                    std::int32_t e3, std::int32_t g, std::int32_t h, std::int32_t k,
                    std::int32_t face, std::int32_t ray, const double* reference,
                    std::int32_t mode, const double* target);

// block_face_fit in sphere mode (target: centre, radius).
void block_face_sphere_fit(double* positions, double* work, std::int32_t e1, std::int32_t e2,
                           std::int32_t e3, std::int32_t g, std::int32_t h, std::int32_t k,
                           std::int32_t face, const double* sphere);

// Turns the layers j = 0 and 1 (i = 0..g, k = 0..k_extent) about the y axis: (x, y, z) becomes
// (x cos f, y, x sin f) with f = k angle / k_extent - angle. work: displacements afterwards.
void block_angular_wrap(double* positions, double* work, std::int32_t e1, std::int32_t e2,
                        std::int32_t e3, std::int32_t g, std::int32_t k_extent, double angle);

// Marks every boundary point of block B closer than |tolerance| (strictly) to a boundary point
// of block A whose id is positive as that point's duplicate (-id). A negative tolerance says
// that A and B are one block (the id arrays may then be the same): a point is never compared
// with itself, and the earlier of two coincident points (in k, j, i order) stays the master.
void block_node_merge(const double* positions_a, const double* positions_b,
                      const std::int32_t* ids_a, std::int32_t* ids_b, std::int32_t ea1,
                      std::int32_t ea2, std::int32_t eb1, std::int32_t eb2, std::int32_t ga,
                      std::int32_t ha, std::int32_t ka, std::int32_t gb, std::int32_t hb,
                      std::int32_t kb, float tolerance);

// Returns 1 when two of the eight node numbers are equal, else 0. When two parallel edges have
// collapsed, rewrites them as the four corners of the face opposite the collapse followed by
// the two ridge nodes, each twice (the pentahedron form, same orientation).
std::int32_t hexa_collapse_to_prism(std::int32_t nodes[8]);

} // namespace tervane
