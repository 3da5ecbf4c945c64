/*
 * Defines the table of sphere centres as single-precision coordinate rows.
 */
#include "components/prepacked_centres.hpp"
namespace tervane {
const float prepacked_sphere_centres[kPrepackedCentres][3] = {{0.0471f, 0.141f, 0.773f}};
}
