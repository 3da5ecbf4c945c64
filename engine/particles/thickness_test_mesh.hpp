#pragma once
// *COLLAPSE_PART_THICKNESS: for the selected parts (entity type 6 a part, 7 a part set) every
// external face is paired with the opposite external face across the part's thickness, and
// each pair becomes one hexahedron spanning the thickness. The nodes of the paired faces and
// those elements go to test_mesh.k in the working directory; the model is not changed.
// Set-up, main thread.

#include <cstdint>

namespace tervane {

// One accepted pair: face A, face B, user part id, node rotation (1..4), user element id.
struct ThicknessFacePair {
    std::int32_t face_a = 0, face_b = 0, part_id = 0, rotation = 0, element_id = 0;
};

// Every *COLLAPSE_PART_THICKNESS command in input order into the one file.
void test_mesh_write();

} // namespace tervane
