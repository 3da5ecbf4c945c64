#pragma once
// Sections (*OUTPUT_SECTION): cuts through solid elements, the plane through the origin of a
// coordinate system normal to its third axis, across which the resultant force and moment are
// reported in section.out. A section either samples the stress at integration points of the
// elements the plane crosses (sampling mode) or sums the internal nodal forces of the elements
// on one side of a patch of element faces lying in the plane (face mode, N = -1).
//
//   ip_section_idata    100 integers per section: 1 id; 2-3 first and last position in
//                       ip_section_node, 4-5 in ip_section_element, 6-7 in ip_section_face
//                       (face mode); 8-9 first and last sampling slot (8 is 0 in face mode)
//   ip_section_rdata    100 reals per section: 1-3 e1, 4-6 e2, 7-9 e3 (normal); 10 the area
//                       one sampling point stands for; 11-18 the last forces and moments
//                       (along u1, u2, n, resultant; about u1, u2, n, resultant); 100 the
//                       sampling spacing
//   ip_section_node     node indices of face-mode sections, ascending per section
//   ip_section_element  (element, ElementType) of face-mode sections, by ascending user id
//   ip_section_face     face indices of face-mode sections, ascending per section
//   ip_section_ip       4 integers per sampling slot: element, ElementType, integration point,
//                       multiplicity (0 ends a section's list)
//   ip_section_offset   3 reals per sampling slot: the mean offset, at set-up, from the
//                       integration point to the points on the cut the slot stands for; F
//                       carries it along, so centre and moment are those of the cut. A table
//                       shorter than the slots' (a continuation database of an older run)
//                       counts every slot at its integration point.
//
// Main thread only.

#include "core/named_arrays.hpp"

#include <cstdint>

namespace tervane {

inline constexpr std::int64_t kSectionIntWords = 100;
inline constexpr std::int64_t kSectionRealWords = 100;

// Pass 1 counts (and writes the section list into section.out); pass 2 fills the arrays, which
// must hold what pass 1 returned, and writes the echo. The counts are summed over all
// sections.
void output_section_input(std::int64_t& nodes, std::int64_t& elements, std::int64_t& faces,
                          std::int64_t& slots, std::int32_t pass);

// Sizes the section arrays and runs both passes; sets section_count.
void output_section_setup();

// Forces and moments of every section into words 11-18 of its record; one section.out line
// per section at text-output steps.
void output_section_write();

// The sampling machinery, shared with the J-integral cylinders: whether point x lies in solid
// element (e, t) (tetrahedra and hexahedra; pentahedra never), the element's integration point
// nearest x (the first of equal distances), and the merge of repeated (element, type, point)
// slots first..last of a 4-integer slot table into one slot with their count as multiplicity,
// in the order of first appearance (the list ends at the first multiplicity 0).
bool sampling_point_inside(std::int32_t e, std::int32_t t, const double* x);
std::int32_t sampling_nearest_point(std::int32_t e, std::int32_t t, const double* x);
void sampling_slots_merge(NamedArray<Pool::i> slots, std::int64_t first, std::int64_t last);

// Section record of a user id; 0 when none.
std::int32_t section_u2i(std::int32_t id);

} // namespace tervane
