#pragma once
// How thick the solid body around each element is, straight across its part: a ray from the
// centre of every boundary face along its inward normal to the nearest opposing boundary face
// gives the face's thickness; the face values become node values, are smoothed and filled, and
// give one thickness per element (the family arrays ip_<tag>_thick, 4-byte, 1e20 where nothing
// was measured) and one distance per face (ip_face_thickness, 0 where discarded). Regularised
// damage, the forming and metal models and wrapped material directions read it.
//
// Set-up and result output only, main thread. The working arrays live for one computation;
// the opposing faces are searched in a sparse cell store over each part's boundary faces, so
// memory follows the face count whatever the part's extent.

#include <cstdint>

namespace tervane {

// Who needs the measure (raised by the features that read it, never lowered during a run).
struct ThicknessSwitches {
    std::int32_t forming = 0;             // the forming option is on
    std::int32_t regularised_damage = 0;  // a regularised damage type was read
    std::int32_t material_directions = 0; // initial material directions need it (start only)
};
extern ThicknessSwitches thickness_switches;
void thickness_measure_reset();

// Nothing unless the forming or regularised-damage switch is on, or the material-direction
// switch at the start time; then mode 1 measures, any other mode copies the element values
// into the history variables that keep them.
void solid_thickness_update(std::int32_t mode);

// The measure over all parts that need it (see solid_thickness_update for when).
void solid_thickness_compute();

// The element thickness into history variable 18 (material type 45) or 28 (type 3) at every
// integration point of every solid element of those types, failed ones included.
void thickness_history_copy();

// Smallest point volume times the point count over the largest face area of the element: the
// edge across the two largest faces of a brick. Infinite for an element whose faces have no
// area.
double element_thickness_estimate(std::int32_t e, std::int32_t t);
// The same with the face areas of the given array (face f at f - 1).
void element_thickness_estimate_with(std::int32_t e, std::int32_t t, const double* areas,
                                     double& estimate);

} // namespace tervane
