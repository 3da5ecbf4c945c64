#pragma once
// *REMAP: carries the state of one part's solid elements (the source) over to the solid
// elements of another part occupying the same space (the target), once, after the material
// states are initialised. Each target integration point takes the stress, history variables
// and deformation state of the nearest point of the source element that contains it; the
// target's nodes can take the source's interpolated velocities.
//
// Command words (nine integers per command, from 1): 2 source part id, 3 target part id,
// 4 velocities, 5 stresses, 6 history variables, 7 deformation gradient, strain, user values,
// rotation and initial volume (each on only when exactly 1), 9 the axis (1..3) whose distance
// weighs four times when the nearest source point is picked.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kRemapKeyword = 151;
inline constexpr std::int32_t kRemapWords = 9;

// Runs every *REMAP command on the current node positions and velocities.
void state_remap();

// The commands in input order: fields holds kRemapWords integers per command, coord and velo
// three reals per node. A part id that names no part stops the run (message 1); a source part
// without solid elements skips its command with a note in the echo.
void state_remap_apply(std::span<const std::int32_t> fields, std::span<const double> coord,
                       std::span<double> velo);

} // namespace tervane
