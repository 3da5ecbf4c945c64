#pragma once
// The gas state next to the structure faces coupled to the CFD grid, written at the end of a
// run as an *INITIAL_FACE_DATA block (_cfd_face_data.k) that a later run can start its faces
// from. Main thread only.

#include <cstdint>
#include <span>
#include <string>

namespace tervane {

// The CFD grid: cells numbered x fastest, then y, then z.
struct CfdFaceGrid {
    std::int32_t nx = 0, ny = 0, nz = 0;
    float x0 = 0, y0 = 0, z0 = 0; // lower corner of the grid box
    float dx = 0, dy = 0, dz = 0; // cell sizes, in 4-byte arithmetic as the grid keeps them
    std::span<const float> pres;  // per cell
    std::span<const float> dens;  // per cell
    std::span<const float> enrg;  // per cell
    std::span<const float> velo;  // cell, component (4 per cell; the first three the velocity)
    std::span<const float> heat;  // per cell: the property the temperature divides by
    std::span<const std::int32_t> block; // per cell, 0 for a free cell
};

// The structure side: faces are 1-based indices into the face tables.
struct CfdFaceSide {
    std::span<const std::int32_t> list;    // coupling faces, in list order
    std::span<const std::int32_t> corners; // face, word (6 per face; words 1..4 the corners)
    std::span<const std::int32_t> ext;     // per face, nonzero for an external face
    std::span<const double> center;        // face, component
    std::span<const double> normal;        // face, component
    std::span<const double> node_velo;     // node, component
    // Whether the face's part asks for the file (its structure-interaction switch).
    bool (*wants_file)(std::int32_t face) = nullptr;
    std::int32_t (*user_node)(std::int32_t node) = nullptr;
};

// Fills values (pressure, density, temperature, relative velocity: four of the six blocks of
// `faces` values each, block-major) for the coupling faces that ask for it and returns the
// text of the file; empty when no face found a cell, in which case no file is written.
std::string cfd_face_data_build(const CfdFaceGrid& grid, const CfdFaceSide& side,
                                std::int32_t faces, std::span<float> values);

// Gathers the grid and face tables of the run and writes _cfd_face_data.k into the output
// folder (under a temporary name, renamed when whole).
void cfd_face_data_export();

} // namespace tervane
