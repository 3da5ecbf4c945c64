#pragma once
// Ceramic ICOCE (type 73): an intact strength that rises linearly with pressure and saturates
// at a cap, scaled by a rate factor; a residual friction strength once the point is damaged,
// which the first plastic flow does completely; tensile and compressive strengths that scatter
// from point to point after a Weibull law scaled with the point volume; and an artificial bulk
// viscosity of its own.
//
// Parameter block (slot k at [k - 1]): 1 density, 7..9 K1..K3, 10 mean compressive strength,
// 11 mean tensile strength, 12 cap, 13 residual factor alpha, 15 rate exponent c, 16 reference
// rate, 17 psi, 18 Weibull modulus k, 19 effective volume, 31..34 residual curve constants
// (set at initialisation), 197 G.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_ceramic_icoce_model; // type 73

namespace icoce_slot {
inline constexpr std::int32_t kK1 = 7, kK2 = 8, kK3 = 9, kCompressive = 10, kTensile = 11,
                              kCap = 12, kAlpha = 13, kRateExponent = 15, kRate0 = 16, kPsi = 17,
                              kWeibull = 18, kEffectiveVolume = 19, kResidual = 31;
} // namespace icoce_slot

// History of a type-73 point (from 1).
namespace icoce_history {
inline constexpr std::int32_t kPlasticStrain = 1;
inline constexpr std::int32_t kDamage = 3;
inline constexpr std::int32_t kViscousPressure = 4;
inline constexpr std::int32_t kTensile = 5;
inline constexpr std::int32_t kCompressive = 6;
inline constexpr std::int32_t kCount = 6;
} // namespace icoce_history

// The Weibull factor of a strength that stands for volume Vp, drawn with uniform r in [0, 1).
double icoce_weibull_factor(const double* params, double r, double Vp);

// One point: strain increment (engineering shear), stress in and out, the element's running
// largest bulk stiffness, history, parameter block, point volume and initial volume.
void mat_ceramic_icoce_update(const double* strain_increment, double* stress, double& bulk_max,
                              double* history, const double* params, double V, double V0);
// Strengths of one point from the run's generator; message 337 when the cap lies below them.
void mat_ceramic_icoce_init(double* params, double* history, double V);
// Strength factors of particles first..last of a sub-domain into attributes 18 and 19 of the
// single-precision table attrs (particle index fastest, leading dimension total).
void mat_ceramic_icoce_particle_init(double* params, float* attrs, std::int32_t first,
                                     std::int32_t last, double domain_volume, std::int32_t count,
                                     std::int32_t total);

} // namespace tervane
