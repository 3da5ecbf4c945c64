#pragma once
// Initial point values given by functions of position: damage (INITIAL_DAMAGE_FUNCTION,
// KeywordId 114), stress (INITIAL_STRESS_FUNCTION, 105), effective plastic strain
// (INITIAL_PLASTIC_STRAIN_FUNCTION, 176), a history variable (INITIAL_STATE_FUNCTION, 233),
// strain (INITIAL_STRAIN_FUNCTION, 232) and density ratios (INITIAL_DENSITY, 244).
//
// Each function (or curve) is evaluated at argument 0 with the point's current coordinates as
// both coordinate triples of the evaluator (x, y, z and X, Y, Z); the density at the element
// centre. They run once at model initialisation, before the material state initialisation,
// which therefore starts from the values written here. Main thread only.

#include <cstdint>

namespace tervane {

// Adds f(point) to the history variable `did` (the kind of ip_history_add) of every point of
// the solid elements whose corner nodes the entity all holds.
void initial_damage_function_input();

// Stress of the solids of a part or part set: added (mode 1), the larger magnitude kept (mode
// 2) or replaced; the elastic strain and initial volume of type-1 points and the volumetric
// history of types 2, 3 and 55 follow the new stress. Rebar trusses of the parts take the xx
// function at their midpoint.
void initial_stress_function_setup();

void initial_plastic_strain_function_input();
void initial_state_variable_function_input();
void initial_strain_function_input();

// rho(centre) / rho0 into history variable 16 of the points of material type 71.
void initial_density_variation_input();

} // namespace tervane
