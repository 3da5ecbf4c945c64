#pragma once
// Glass (type 47): linear elastic from the total strain, an optional viscous stress of a
// decaying strain-rate memory, and a failure measure that grows by static fatigue: the time
// to failure shortens with a power of the largest principal stress over sig_c and, at a point
// with a surface flaw, of the flaw's mode-I stress intensity over K_c. The stress is never
// reduced by the measure; the erosion criteria and node splitting act on it.
//
// Parameter block (slot k at [k - 1]): 1 density, 2 E, 7 c (viscosity), 8 c_dec, 9 sig_c,
//   10 K_c, 11 t_c, 12 a_c, 197 G, 198 K. A sig_c or K_c of 0 leaves that criterion off.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_glass_model; // type 47

namespace glass_slot {
inline constexpr std::int32_t kViscosity = 7, kDecay = 8, kStrength = 9, kToughness = 10,
                              kTime = 11, kExponent = 12;
} // namespace glass_slot

// History of a type-47 point (from 1).
namespace glass_history {
inline constexpr std::int32_t kFailure = 1;
inline constexpr std::int32_t kViscous = 2; // 2..7
inline constexpr std::int32_t kFlawDepth = 8;
inline constexpr std::int32_t kFlawNormal = 9; // 9..11
inline constexpr std::int32_t kFlawFactor = 12;
inline constexpr std::int32_t kIntensity = 13;
inline constexpr std::int32_t kCount = 15;
} // namespace glass_history

// One point: accumulated strain and strain increment (engineering shear), stress (out),
// history, parameter block; with a viscosity the decay factor goes to `filter`.
void mat_glass_update(const double* strain, const double* strain_increment, double* stress,
                      double* history, const double* params, double& filter);
// G, K and the damping length; the flaw's aspect ratio in history 12 becomes its largest
// surface-crack factor over the crack front.
void mat_glass_init(const double* params, double* history, double& G, double& K,
                    double& damping_length);
// The largest surface-crack factor of a flaw of aspect ratio r over every whole degree of
// the front from 0 to 90.
double glass_flaw_factor(double r);

} // namespace tervane
