#pragma once
// Material type 8, fluid: a linear pressure law in the total volumetric strain with thermal
// expansion and a tension cut-off, a Newtonian viscosity and an optional artificial shear
// stiffness. With an equation of state on the part only the viscous and shear parts of this
// model survive (eos.hpp replaces the mean stress).
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 bulk modulus K (also slot 198),
// 3 dynamic viscosity mu, 4 lowest pressure (-1e20 when given as 0), 7 artificial shear
// stiffness Ga (also slot 197), 71 volumetric expansion coefficient, 75 reference temperature.
// History (3 per point, from 1): fluid_history below.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_fluid_model;

namespace fluid_history {
inline constexpr std::int32_t kTemperature = 1;
inline constexpr std::int32_t kVolumeOffset = 2; // initial mean stress over K plus thermal strain
inline constexpr std::int32_t kSize = 3;         // cube root of the element volume at start
inline constexpr std::int32_t kCount = 3;
} // namespace fluid_history

// One point: strain (engineering shear) and its increment of the step in, stress out.
void mat_fluid_update(const double* strain, const double* deps, double* stress, double* h,
                      const double* P);

// Before the first cycle: the volumetric offset that keeps the initial mean stress, and the
// element's size from its volume.
void mat_fluid_init(const double* P, const double* stress, double* h, double element_volume);

} // namespace tervane
