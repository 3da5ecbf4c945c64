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
// Cells from 1 with x fastest, as the domain records keep them. Called on the main thread;
// the blocking samples and the face searches run on the *SMP threads, and what they find is
// applied in element and face order, so the results are the same for any thread count.

#include <cstdint>

namespace tervane {

// Rebuilds the blocking arrays from scratch.
void cfd_blocking_update();

// The coupling of the cycle (the step's phase 2).
void cfd_structure_coupling();

// Porous drag of the cells covered by structures of interaction type 2: the relative velocity
// of gas and structure decays, the momentum goes to the element's nodes and the part, and the
// neighbour cells pay the work; venting through the element's external faces.
void cfd_porous_interaction();

// Loads of partially blocked cells of structures of interaction type 3: the pressure difference
// across a code-1 cell next to a fully blocked one, on the nearest external face of its owner;
// the work on the moving nodes is taken from the cell, never below 0.
void cfd_blocked_cell_loads();

// Heat exchange of one found sample of face f (part `part`) with its gas cell (1-based), on a
// model call: sample area A, cell volume V, window length T, pressure p. Nothing is exchanged
// when the wall carries no temperature.
void cfd_sint_models(std::int32_t part, std::int32_t f, std::int64_t cell, double A, double V,
                     double T, double p, const double* face_velocity);
// The heat-capacity-weighted temperature of the points next to face f; false when its solid
// carries no temperature.
bool cfd_face_wall_temperature(std::int32_t f, double& Tw);
// The gas side: the heat Q the cell gives to a wall at Tw (at most half its energy; a hotter
// wall heats it without bound), taken from the cell and added to cfd_heat_transfer_energy.
double cfd_heat_transfer(std::int32_t part, double A, double V, double T, double p,
                         const double* face_velocity, std::int64_t cell, double Tw);
// The structure side: Q spread over the points next to face f by heat capacity.
void cfd_heat_deposit(std::int32_t f, double Q);
// Set-up: a note for each interaction with a heat-transfer function on a material without
// temperature.
void cfd_heat_exchange_check();

// Forgets what the blocking and the heat exchange keep between calls (a new run).
void cfd_coupling_reset();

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
