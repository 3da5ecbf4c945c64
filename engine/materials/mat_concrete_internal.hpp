#pragma once
// Material type 69, concrete internal: a tabulated compaction curve, a meridian that rises
// linearly from the hydrostatic tensile strength and bends over to a flat top, a cap ellipse
// above it, a Lode function with parameter gamma, hardening to the peak and softening to a
// residual strength, tensile and compressive damage, rate curves searched by ternary
// iteration, dilatancy, a linear viscous stress, a bulk viscosity of its own and a random
// scatter of the tensile strength between points.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E, 7 K_0, 8 K_L, 9 compaction curve,
// 10 f_bt, 11 f_c, 12 xi, 13 lambda, 14 gamma, 15 xi_y, 16 xi_r, 17 epsp_u0, 18 epsp_r0,
// 19 epsp_ut, 20 epsp_rt, 21 epsp_umin, 22 epsp_rmin, 23 m, 24 bulking, 25 bulking_cap,
// 26 and 27 rate curves (compression, tension), 28 c, 29 sig_ymin, 30 sig_ymax, 31 mu,
// 32 G_rt, 33 L_ref, 34 nsplit, 35 p_0, 36 p_L, 37 eps_L, 38 p_s, 39 eta, 197 G.
// History h (24 per point): see concrete_internal_history.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
struct MaterialWork;
extern const MaterialDescriptor mat_concrete_internal_model;

namespace concrete_internal_slot {
inline constexpr std::int32_t kK0 = 7, kKL = 8, kCompactionCurve = 9, kFbt = 10, kFc = 11, kXi = 12,
                              kLambda = 13, kGamma = 14, kXiY = 15, kXiR = 16, kEpspU0 = 17,
                              kEpspR0 = 18, kEpspUt = 19, kEpspRt = 20, kEpspUmin = 21,
                              kEpspRmin = 22, kM = 23, kBulking = 24, kBulkingCap = 25,
                              kRateCompression = 26, kRateTension = 27, kC = 28, kSigYmin = 29,
                              kSigYmax = 30, kMu = 31, kGrt = 32, kLref = 33, kNsplit = 34,
                              kP0 = 35, kPL = 36, kEpsL = 37, kPs = 38, kEta = 39;
} // namespace concrete_internal_slot

namespace concrete_internal_history {
inline constexpr std::int32_t kPlasticStrain = 1, kCompaction = 2, kTensileDamage = 3,
                              kCompressiveDamage = 4, kVolumetricOffset = 5, kLength = 6,
                              kPlasticRate = 7, kDamage = 8, kTotalPlastic = 10,
                              kCapCompaction = 11, kCapShear = 12, kStrength = 13, kHardening = 14,
                              kBulkViscosity = 15, kRegion = 16, kTensileStrength = 17,
                              kStrainRate = 18, kResidualStrain = 24, kCount = 24;
} // namespace concrete_internal_history

// One point over one step; bulk is raised to the point's bulk modulus, word4 is set to 0.
void mat_concrete_internal_update(const double* strain, const double* deps, double* stress,
                                  double* h, const double* P, double& bulk, double& word4);

// Before the first cycle, for a point of an element of volume V: the element size, the
// point's tensile strength (scattered with the run's generator when mu > 0) and its tensile
// strain to residual; returns the viscous time-step term.
double mat_concrete_internal_init(const double* P, double* h, double V);

// The meridian file mat_concrete_internal_<id>.out of material m in the output folder; a file
// that cannot be created ends the run with exit code 1.
void mat_concrete_internal_output(const MaterialWork& m);

} // namespace tervane
