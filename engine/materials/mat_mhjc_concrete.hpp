#pragma once
// Material type 59, MHJC concrete: a piecewise pressure-volume law (elastic, crushing,
// compacted cubic), a strength that is a power of the normalised pressure on a Willam-Warnke
// deviatoric section, a power-law rate factor found together with the plastic increment by
// bisection, and shear and compaction damage combined into one damage.
//
// Parameter block P (slot k at P[k - 1]): 7 B, 8 N, 9 C, 10 S_max, 11 f_c, 12 f_t, 13 edot_0,
// 14 section eccentricity at zero pressure, 15 alpha, 16 beta, 17 epsf_min, 18 p_c, 19 mu_c,
// 20 p_l, 21 mu_l, 23-25 K1-K3, 27 crushing slope, 197 G.
// History h (6 per point): 1 plastic strain, 3 shear damage, 4 compaction damage, 5 combined
// damage, 6 plastic volumetric strain.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_mhjc_concrete_model;

namespace mhjc_slot {
inline constexpr std::int32_t kB = 7, kN = 8, kC = 9, kSmax = 10, kFc = 11, kFt = 12, kEdot0 = 13,
                              kE0 = 14, kAlpha = 15, kBeta = 16, kEpsfMin = 17, kPc = 18, kMuc = 19,
                              kPl = 20, kMul = 21, kK1 = 23, kK2 = 24, kK3 = 25, kKc = 27;
} // namespace mhjc_slot

namespace mhjc_history {
inline constexpr std::int32_t kPlasticStrain = 1, kShearDamage = 3, kCompactionDamage = 4,
                              kDamage = 5, kCompaction = 6, kCount = 6;
} // namespace mhjc_history

// The plastic return of a point whose trial stress q lies above its strength: a bisection on
// the plastic increment in [0, q/(3G)] from the midpoint (at most 100 trials, |g| <= 1e-5),
// each trial taking the shear damage Ds + x/ef, the strength
// min(R scale (H Tn + Pn)^N, cap) with the rate factor R = ((lo + hi)/rate_scale + 1)^C of
// the last bracket (1 for the first trial and for rate_scale = 0) and the returned stress
// q - 3G x. scale is B f_c r of the deviatoric section.
struct MhjcReturn {
    double dep, shear_damage, H, Q;
    std::int32_t trials;
};
MhjcReturn mhjc_plastic_return(double q, double G, double Ds, double Dc, double ef, double Pn,
                               double Tn, double N, double scale, double cap, double rate_scale,
                               double C);

// One point over one step; bulk is raised to the point's tangent bulk modulus. The model
// writes no failure flag: erosion comes from the part's criteria on damage and plastic strain.
void mat_mhjc_concrete_update(const double* strain, const double* deps, double* stress, double* h,
                              const double* P, double& bulk);

} // namespace tervane
