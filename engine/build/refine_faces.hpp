#pragma once
// Faces on the interface of a refined region: ip_face_refine holds one flag per face of the
// mesh, 1 when the face is on an interface.

#include <cstdint>
#include <initializer_list>
#include <span>

namespace tervane {

// Clears every flag, then marks the faces named by the records of all the lists: four user node
// ids per record, the fourth 0 for a triangle. The lists are marked together so that the faces
// the mesh refinement derives and those of *REFINE_INTERFACE commands all stay marked. A record
// whose ids name no node, or whose nodes form no face, marks nothing.
void refine_faces_mark(std::initializer_list<std::span<const std::int32_t>> lists);

} // namespace tervane
