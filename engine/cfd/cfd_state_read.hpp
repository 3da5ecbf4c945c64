#pragma once
// Starting the gas from an earlier run: the CFD state files that *INCLUDE_BINARY names (first
// record 103, 104 or 105) are read in input order and their cells mapped onto the new grid,
// which may be larger, finer, coarser or shifted, and may mirror the old gas across the old
// grid's closed minimum faces. Each new cell averages the old cells at (2a+1)^3 points spread
// over it and blends that average with its set-up state by the share of points that found old
// gas (the coverage U). Main thread only, at set-up.

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

namespace cfd {

// One old state as read: grid (corners after the include transformation), the boundary codes
// of its minimum faces, its version and its cell arrays.
struct OldState {
    std::int32_t version = 105;
    std::int32_t n[3] = {0, 0, 0};
    std::int32_t bc[3] = {0, 0, 0};
    float lower[3] = {0, 0, 0}, upper[3] = {0, 0, 0};
    // Per old cell: eta, densg, enrg, ohm, pres, tdet; velo 4 per cell; prop component-major,
    // 13, 10 or 8 components by version.
    std::vector<float> eta, densg, enrg, ohm, pres, tdet, velo, prop;
    float constants[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // domain reals 1-8 of the old run
    std::int64_t cells() const { return std::int64_t{n[0]} * n[1] * n[2]; }
};

// The new grid and its cell arrays (layouts as the domain's: x fastest, velo 4 per cell, prop
// 13 component-major).
struct NewCells {
    std::int32_t n[3] = {1, 1, 1};
    double lower[3] = {0, 0, 0}, d[3] = {1, 1, 1};
    float *eta = nullptr, *densg = nullptr, *enrg = nullptr, *ohm = nullptr, *pres = nullptr,
          *velo = nullptr, *prop = nullptr, *tdet = nullptr;
};

// Maps one old state onto the new cells.
void state_map(const OldState& old, NewCells& c);

// Reads a whole CFD state file: 1 when read, 0 when its first record is no CFD version tag (the
// file belongs to another reader), -1 when it cannot be opened. Stops with an " Error: " line
// naming the file when a record disagrees with the version or the grid of the file.
std::int32_t state_file_read(const std::string& path, OldState& old);

} // namespace cfd

// Every CFD state file of the *INCLUDE_BINARY commands not taken yet, in input order, onto the
// domain's grid; each marks its command used. The explosive constants (domain reals 1-8) are
// those of the last file.
void cfd_state_map();

} // namespace tervane
