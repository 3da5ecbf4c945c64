#pragma once
// Keyword files written at the end of a run for a later run to include: the remeshed boxes
// (remesh_box_N.k) and the recorded node motions (node_bc_motion.k), both in the working
// folder. Each is written under a temporary name and renamed when whole, and takes a "_"
// before its name while that name is one of the run's own input files. Main thread only.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tervane {

// One remesh box as the box component records it.
struct RemeshBox {
    std::int32_t first_node = 0;             // user id of node (0, 0, 0)
    std::array<std::int32_t, 3> cells{};     // element counts along x, y, z
    std::int32_t refine = 0;                 // 1..3: this axis gets twice the elements
    std::int32_t coarsen = 0;                // 1..3: half the elements (at least 1)
};

// The element counts of the new mesh of a box.
std::array<std::int32_t, 3> remesh_box_cells(const RemeshBox& box);

// The text of the new mesh of a box whose old grid nodes (x fastest, then y, then z) are at
// old[3 (ix + (nx + 1)(iy + (ny + 1) iz)) + 0..2]: "*NODE", "*ELEMENT_SOLID" and "*END".
std::string remesh_box_text(const RemeshBox& box, std::span<const double> old);

// Writes remesh_box_<n>.k for every remesh box of the model, from the current coordinates.
void remesh_box_export();

// The name of the file of box n (from 1).
std::string remesh_box_file_name(std::int32_t n);

// The text of node_bc_motion.k: one *BC_MOTION and three *CURVE per recorded node.
// kinds[2 b], kinds[2 b + 1]: internal index and kind (1 displacement, 2 velocity,
// 3 acceleration) of node b; values: 3 per node per sample; user_id maps internal to user ids.
std::string bc_motion_node_text(std::span<const std::int32_t> nodes, std::int32_t samples,
                                std::span<const double> times, std::span<const double> values,
                                std::int32_t (*user_id)(std::int32_t));

// Writes node_bc_motion.k from the motions recorded at the text-output cycles.
void bc_motion_node_export_write();

// Writes text as a file of the working folder: under a temporary name, renamed when whole. A
// name that is one of the run's input files gets "_" before it. False (and a warning line on
// the console) when it cannot be written.
bool keyword_file_write(const std::string& name, const std::string& text);

} // namespace tervane
