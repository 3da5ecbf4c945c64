#pragma once
// Material type 61, MM concrete: a tabulated compaction law, a three-segment pressure-dependent
// strength surface with a Lode factor, a residual surface, an elliptical cap, hardening from an
// initial yield surface, tabulated rate enhancement, tensile and compressive damage with
// softening regularised by element size or fracture energy, dilatancy, a bulk viscosity, a
// viscous stress and a per-point random strength variation.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E, 7 K_0, 8 K_L, 9 compaction curve,
// 10 f_t, 11 f_c, 12 xi, 13 lambda, 14 gamma, 15 xi_y, 16 xi_r, 17 epsp_u0, 18 epsp_r0,
// 19 psi_p, 20 psi_r, 21 epsp_umin, 22 epsp_rmin, 23 m, 24 bulking, 25 bulking_cap, 26 and 27
// rate curves (compression, tension), 28 c, 29 sig_ymin, 30 sig_ymax, 31 mu, 32 G_r0,
// 33 L_ref, 34 erode, 35 hts_cut, 37 p_0, 38 p_L, 39 eps_L, 40 p_s, 41 eta1, 197 G.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_mm_concrete_model;

namespace mm_concrete_slot {
inline constexpr std::int32_t kK0 = 7, kKL = 8, kCompactionCurve = 9, kFt = 10, kFc = 11, kXi = 12,
                              kLambda = 13, kGamma = 14, kXiY = 15, kXiR = 16, kEpspU0 = 17,
                              kEpspR0 = 18, kPsiP = 19, kPsiR = 20, kEpspUmin = 21, kEpspRmin = 22,
                              kM = 23, kBulking = 24, kBulkingCap = 25, kRateCompression = 26,
                              kRateTension = 27, kC = 28, kSigYmin = 29, kSigYmax = 30, kMu = 31,
                              kGr0 = 32, kLref = 33, kErode = 34, kHtsCut = 35, kP0 = 37, kPL = 38,
                              kEpsL = 39, kPs = 40, kEta1 = 41;
} // namespace mm_concrete_slot

namespace mm_concrete_history {
inline constexpr std::int32_t kPlasticStrain = 1, kCompaction = 2, kTensileDamage = 3,
                              kCompressiveDamage = 4, kVolumetricPlastic = 5, kLength = 6,
                              kPlasticRate = 7, kDamage = 8, kTotalPlastic = 10,
                              kCompactionDamage = 11, kSofteningDamage = 12, kStrength = 13,
                              kHardening = 14, kBulkViscosity = 15, kRegion = 16, kRandom = 17,
                              kStrainRate = 18, kCount = 23;
} // namespace mm_concrete_history

// One point over one step; flag is the element's failure flag (set to 1 with "erode" = 2 at
// full damage), bulk is raised to the point's bulk modulus, word4 is set to 0.
void mat_mm_concrete_update(const double* strain, const double* deps, double* stress,
                            std::int32_t& flag, double* h, const double* P, double& bulk,
                            double& word4);

// Before the first cycle, for a point of an element of volume V: the element length, the
// start values and the random strength factor (always drawn); returns the damping length.
double mat_mm_concrete_init(const double* P, double* h, double V);

} // namespace tervane
