#pragma once
// Grid operations of the older assessment on its cell lists (vaa/vaa_cpu_grid.hpp): the armour
// fill, which samples every listed cell and stores its armour share, equivalence-weighted share,
// strongest armour element and a node-normal sum; and the point location of a shot-line step.
// Main thread only.

#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

// The cell grid the operations work on.
struct VaaCpuCells {
    double lo[3] = {}, cell[3] = {};
    std::int32_t n[3] = {1, 1, 1};
};

// Fills ip_va_cell_rha (share f, weighted share w), ip_va_cell_data (element, type) and
// ip_va_cell_norm (normal sum) of every cell whose list is not empty: 8 coarse samples with the
// fragment test, then, unless they all lie in armour, trunc(15 r)^3 fine ones. fragment_of
// holds the fragment of user element id u at u - 1 (0 none).
void vaa_cpu_armour_fill(std::span<const std::int32_t> fragment_of, double refinement,
                         const VaaCpuCells& g);

// What one point of cell c meets. hit 1 with the factor of the armour there (mode 0: the first
// armour element listed that holds it; otherwise the largest over them); a protected-volume
// element holding it ends the search with hit 0 and sets protected_hit. id and type name the
// last entry examined and are left as given when the list is empty.
struct VaaCpuLocated {
    double hit = 0.0, rha = 0.0;
    std::int32_t id = 0, type = 0;
    bool protected_hit = false;
};
void vaa_cpu_point_locate(const double* x, std::int64_t c, double mode, VaaCpuLocated& out);

// A coarser grid over the domain box whose cells list the external faces near them: one face per
// hexahedron (its last qualifying pair of opposite faces, one external and one not) or
// pentahedron (its two triangles), in its centre's cell and the two above on each axis. Cell c
// (numbered as the assessment cells) holds pairs ptr[c - 1] .. ptr[c] - 1 of pairs, each a
// face and the part of its element; never more cells than faces.
struct VaaCpuFaceBuckets {
    std::int32_t m[3] = {1, 1, 1};
    double size[3] = {};
    std::vector<std::int32_t> ptr;   // cells + 1
    std::vector<std::int32_t> pairs; // 2 per entry, from position 1 at [0]
};
void vaa_cpu_face_buckets(const double* lo, const double* hi, double margin, VaaCpuFaceBuckets& b);

} // namespace tervane
