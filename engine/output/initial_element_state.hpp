#pragma once
// Solid elements that start a run in a deformed, stressed state: the complete state of one
// integration point stored into the family's arrays, from a state file of an earlier run or
// from the *INITIAL_STATE commands. Main thread only, at initialisation.

#include <cstdint>

namespace tervane {

// The state of one integration point as supplied. F is held column by column (F11, F21, F31,
// F12, ...); stress and strain xx, yy, zz, xy, yz, zx; the first history_count history values.
struct IntegrationPointState {
    double volume = 0.0;
    double f[9] = {};
    double stress[6] = {};
    double strain[6] = {};
    const double* history = nullptr;
    std::int32_t history_count = 0;
    double energy = 0.0;
};

// History variables per integration point of a material type (0 for a code outside the table).
std::int32_t point_history_count(std::int32_t material_type);

// Points per element of the solid families 1..9 (0 for other codes).
std::int32_t solid_state_points(std::int32_t type);

// Stores point p (1..points) of element k (internal index) of solid family type (1..9), the
// state written for material type written_type: initial volume, F (initial and current),
// strain, and unless the element's material is rigid (4) or powder burn (39) the stress and
// the polar split of F; the history when the material types agree; the energy only when the
// point has none yet (it is then added to the part's internal work). Marks the element's
// initial deformation gradient.
void element_point_state_set(std::int32_t k, std::int32_t type, std::int32_t p,
                             std::int32_t written_type, const IntegrationPointState& s);

// Applies every *INITIAL_STATE instance in input order. Stops with message 98 when an
// instance's element type is not its element's, and with message 202 for a point outside the
// element's points.
void initial_element_state_apply();

} // namespace tervane
