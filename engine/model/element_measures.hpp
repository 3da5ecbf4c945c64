#pragma once
// Scalar measures of an element's material state: the normalised Lode parameter of a principal
// stress state, the elastic wave speed and bulk modulus of a solid element, and the largest
// damage over the integration points of an element or an element set. Main thread (the damage
// measures may fetch from the GPU devices).

#include <cstdint>

namespace tervane {

// The normalised Lode parameter of the principal stresses s[0..2], in [-1, 1]: 1 for uniaxial
// tension, about -1 for uniaxial compression. s is replaced by its deviatoric part. The factor
// of the arccosine is 0.63622, slightly below 2/pi, so uniaxial compression gives -0.99874 and
// a hydrostatic state 0.00063; stored thresholds were set against these values.
double lode_parameter(double* s);

// sqrt((1.333333 G + K) / density) of solid element (e, t) from its stiffness record (G word 1,
// K word 2) and its material's density (parameter 1); 0 for codes other than 1..9.
double element_wave_speed(std::int32_t e, std::int32_t t);
// K of the element's stiffness record; 0 for codes other than 1..9.
double element_bulk_modulus(std::int32_t e, std::int32_t t);

// Largest damage over the element's integration points, at least 0; 0 for codes other than
// 1..9. While the GPU solver holds the element state, the device copy of the damage is read.
double element_max_damage(std::int32_t e, std::int32_t t);
// The same over all members of the first element set with this id; 0 when no set has it.
double element_set_max_damage(std::int32_t id);

} // namespace tervane
