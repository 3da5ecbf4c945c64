#pragma once
// The structure in the CFD domain: which cells it blocks, and the gas pressure it carries back.
//
//   blocking   from the current node positions, per cell: block code (0 free, 1 partial, 2
//              full), blocked fraction, owner element and the owner's natural point; per
//              element the number of cells it owns
//   coupling   every cycle: nodal forces ip_node_cfd_force from the net face pressures, part
//              force, impulse and work (part reals 331..338); the face pressures themselves are
//              formed only on cycles on which the CFD advanced
//
// Cells from 1 with x fastest, as the domain records keep them. Main thread only.

#include <cstdint>

namespace tervane {

// Rebuilds the blocking arrays from scratch.
void cfd_blocking_update();

// The coupling of the cycle (the step's phase 2).
void cfd_structure_coupling();

// The nodal CFD forces the accelerations add, or nullptr while no face is coupled.
const double* cfd_node_forces();

// The gas cell in front of sample point s of coupled face k (face f of the element with user
// id `owner`) along its outward unit normal n. Returns whether a cell was found; cell is its
// 1-based number, p its pressure, and pr the reference pressure (changed only for shell faces,
// which are searched on both sides). With `shield_test` (or a face shielded behind a partial
// cell), other structure faces registered in the cells on the way can shield the face, which
// sets its state in ip_cfd_fblock (1 shielded, 2 behind a partially blocked cell).
struct CfdFaceCell {
    bool found = false;
    std::int64_t cell = 0;
    double p = 0.0;
};
CfdFaceCell cfd_face_cell_search(const double* s, const double* n, std::int32_t k, std::int32_t f,
                                 std::int32_t owner, bool wind, bool shield_test, double& pr);

// The face-to-cell lists of the shielding test, when their interval of advances is due;
// returns whether they were rebuilt.
bool cfd_face_lists_update();

} // namespace tervane
