#pragma once
// Target faces, armour thickness at their nodes, edge faces and the edge faces per assessment
// cell. A target face is an external face whose owner's material takes part in the assessment
// (nonzero equivalence factor and edge width) and whose face property is not -1; the edge
// faces are the target faces off the broad sides of a plate. Main thread only.
//
// Pass 1 counts the (edge face, cell) pairs, marks ip_va_cell_edge, writes the face set file
// "vaa_edge_face_set.k" in the working folder and leaves the running sums in the pointers;
// pass 2 fills the list (per cell in descending face order) and turns the pointers into
// starts; pass 0 only counts.

#include <cstdint>
#include <span>

namespace tervane {

inline constexpr std::int32_t kVaaMaterialWords = 10;

struct VaaFaceInputs {
    std::span<const float> material_rows; // 10 per internal material
    std::span<const float> face_props;    // 2 per face: edge width, face-end value
    double cref = 0.0;
    double lower[3] = {0.0, 0.0, 0.0};
    double upper[3] = {0.0, 0.0, 0.0};
    std::int32_t cells[3] = {1, 1, 1};
};

struct VaaEdgeOutputs {
    std::span<std::int32_t> edge_material; // faces + 1: owner material of each edge face
    std::span<std::int32_t> pointers;      // cells + 1
    std::span<std::int32_t> list;          // the count of pass 1
};

// Thickness at a node: unit through-thickness direction and the thickness (zeros when none).
struct VaaNodeThickness {
    double direction[3];
    double thickness;
};

// Steps 1 to 4; returns the number of (edge face, cell) pairs.
std::int64_t vaa_target_faces(const VaaFaceInputs& in, VaaEdgeOutputs& out, std::int32_t pass);

// Step 1 alone: target flags and owner parts per face (from 1, entry f - 1); returns the
// largest target face size (0 without one).
double vaa_mark_target_faces(const VaaFaceInputs& in, std::span<std::int32_t> target,
                             std::span<std::int32_t> face_part);

// Step 2: thickness per node (entry k - 1) through the target faces.
void vaa_node_thickness(const VaaFaceInputs& in, std::span<const std::int32_t> target,
                        std::span<const std::int32_t> face_part, double largest,
                        std::span<VaaNodeThickness> thickness);

// Step 3: clears the target flag of the faces that lie on the broad side of a plate.
void vaa_edge_faces(std::span<std::int32_t> target, std::span<const VaaNodeThickness> thickness);

// The (edge face, cell) pair count that the host set-up's pass 1 finds, from the *VAA command
// and the parameter record, for the GPU hand-over: material rows and face properties built
// from the command's tables without checks.
std::int64_t vaa_face_data();

} // namespace tervane
