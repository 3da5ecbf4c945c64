#pragma once
// Material type 28, Mooney-Rivlin rubber: a two-constant deviatoric response of the total
// deformation, a linear pressure in the mechanical volume strain, up to ten viscous terms on
// the deviatoric strain rate, heat expansion and viscous heating.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E = 6 (C1 + C2) after processing,
// 7 C1, 8 C2, 9 + 2(i - 1) G_i and 10 + 2(i - 1) beta_i (i = 1..10), 71 heat expansion,
// 72 heat capacity, 75 reference temperature, 77 expansion integral curve, 78 heat capacity
// curve, 197 G, 198 K.
// History h (69 per point): 1-60 viscous state of term i at 6(i - 1) + 1 (tensor shears),
// 61 dissipated viscous energy, 62 temperature, 63-68 shells: left Cauchy-Green tensor,
// 69 point volume at initialisation.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_mooney_rivlin_model;

namespace mooney_rivlin_slot {
inline constexpr std::int32_t kC1 = 7;
inline constexpr std::int32_t kC2 = 8;
inline constexpr std::int32_t kFirstTerm = 9; // G_i at 9 + 2(i - 1), beta_i one after
inline constexpr std::int32_t kTerms = 10;
} // namespace mooney_rivlin_slot

namespace mooney_rivlin_history {
inline constexpr std::int32_t kViscous = 1; // 6 per term
inline constexpr std::int32_t kDissipated = 61;
inline constexpr std::int32_t kTemperature = 62;
inline constexpr std::int32_t kShellB = 63; // 6
inline constexpr std::int32_t kVolume = 69;
inline constexpr std::int32_t kCount = 69;
} // namespace mooney_rivlin_history

// Deviatoric stress of a left Cauchy-Green tensor b (xx, yy, zz, xy, yz, zx) plus the mean
// stress K l: sigma = dev(2 C1 bbar - 2 C2 bbar^-1) + K l I with bbar = b det(b)^(-1/3), the
// principal-value form written as tensors. det(b) is taken at least det_floor; a b with no
// positive determinant below that gives the mean stress alone.
void mooney_rivlin_stress(const double* b, double C1, double C2, double Kl, double det_floor,
                          double* sigma);

// One solid point: the stress is overwritten from F (nine reals, rows f1..f9) and the trace
// of the strain; the viscous terms use the strain increment. relax is lowered to the smallest
// viscous decay factor of the point.
void mat_mooney_rivlin_update(const double* strain, const double* deps, double* stress,
                              const double* F, double* h, const double* P, double volume,
                              double& relax);

// One point before the first cycle: viscous_length for the critical step, history 69 = the
// point's volume.
void mat_mooney_rivlin_init(const double* P, double* h, double& viscous_length, double volume);

// One shell point in plane stress: the zz strain increment is solved so that sigma_zz = 0,
// the zz strain and the thickness value follow it.
void mat_mooney_rivlin_shell_update(double* strain, double* deps, double* stress, double* h,
                                    const double* P, double& thickness, double& relax);

// Damped Newton iteration on the zz increment of deps (at most eight steps, each within
// +-0.25, the increment not below -0.9) for sigma_zz = 0 of a shell point starting from
// strain_start.
void mooney_rivlin_thickness_solve(const double* strain_start, double* deps, const double* h,
                                   const double* P);

} // namespace tervane
