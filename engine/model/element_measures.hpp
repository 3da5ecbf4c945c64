#pragma once
// Scalar measures of an element's material state: the normalised Lode parameter of a principal
// stress state, the elastic wave speed and bulk modulus of a solid element, and the largest
// damage over the integration points of an element or an element set.

#include <cstdint>

namespace tervane {

// The normalised Lode parameter of the principal stresses s[0..2], in [-1, 1]: 1 for uniaxial
// tension, about -1 for uniaxial compression. s is replaced by its deviatoric part. The factor
// of the arccosine is 0.63622, slightly below 2/pi, so uniaxial compression gives -0.99874 and
// a hydrostatic state 0.00063; stored thresholds were set against these values.
double lode_parameter(double* s);

} // namespace tervane
