#pragma once
// The equation-of-state step: after the material model of an element has updated all its
// points, the mean stress of every point is replaced by the pressure of the part's equation of
// state plus an artificial bulk viscosity, and the element reports its largest tangent bulk
// modulus and its viscous term to the critical time step. The deviatoric stress of the model
// stays as it is.
//
// EosParameterBlock (50 reals, slot k at eos[k - 1]; slot 50 the type):
//   type 1 Gruneisen   1 s, 2 Gamma, 3 L (viscosity length, 0: the element size),
//                      4 and 5 second- and third-order Hugoniot coefficients
//   type 4 tabulated   1 Gamma, 2 and 3 curve-table indices of the C and T curves
// The other types (Polynomial, Tait, Tillotson) have no solid-element pressure law: parts that
// would run them stop at set-up (material_update_check).
//
// Per point the family's eosdata holds the pressure (positive in compression, viscosity
// included) in plane 1 and the internal energy of the point's volume in plane 2.
//
// Main thread; nothing allocates.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kEosTypeSlot = 50;
inline constexpr std::int32_t kEosGruneisen = 1;
inline constexpr std::int32_t kEosPolynomial = 2;
inline constexpr std::int32_t kEosTait = 3;
inline constexpr std::int32_t kEosTabulated = 4;
inline constexpr std::int32_t kEosTillotson = 5;

// Whether the solid-element step has a pressure law of its own for EOS type t.
constexpr bool eos_type_runs_on_solids(std::int32_t t) {
    return t == kEosGruneisen || t == kEosTabulated;
}

// One point. stress (6, in and out), deps (6), V and V0 its current and initial volume, eos and
// P the EOS and material blocks, pressure and energy the point's two eosdata entries. The
// element's running values: bulk (the largest tangent bulk modulus so far), viscous (the
// viscous term) and length (the viscosity length; the element size at the element's first
// point, replaced by L or by the cube root of the first point's volume when it is 0).
void eos_update(double* stress, const double* deps, const double& V, const double& V0,
                const double* eos, const double* P, double& pressure, double& energy,
                double& bulk, double& viscous, double& length);

// The Gruneisen-form step (every type but the tabulated one) and the tabulated step; the same
// arguments as eos_update.
void eos_pressure_update(double* stress, const double* deps, const double& V, const double& V0,
                         const double* eos, const double* P, double& pressure, double& energy,
                         double& bulk, double& viscous, double& length);
void eos_tabulated_update(double* stress, const double* deps, const double& V, const double& V0,
                          const double* eos, const double* P, double& pressure, double& energy,
                          double& bulk, double& viscous, double& length);

// Gruneisen pressure p and tangent bulk modulus Kt at volume V (energy E of the volume);
// K is slot 198 of P. All four coefficients 0: p = K ln(V0/V), Kt = K.
void eos_pressure_gruneisen(const double& V, const double& V0, const double* eos, const double* P,
                            const double& energy, double& pressure, double& tangent);

// Tabulated pressure p = C(x) + Gamma T(x) E / V0 at x = ln(V/V0), with its tangent modulus.
void eos_tabulated_pressure(const double& V, const double& V0, const double* eos,
                            const double& energy, double& pressure, double& tangent);

} // namespace tervane
