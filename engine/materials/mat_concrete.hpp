#pragma once
// Material type 60, concrete: a total-strain pressure law with compaction, a shear meridian
// linear in pressure up to f_c/3 that then bends over to a flat top, a Lode-dependent
// deviatoric section, an elliptic compaction cap, pre-peak hardening, post-peak tensile and
// compressive damage regularised by fracture energies and the element size, a rate-dependent
// overstress, dilatancy, a rate-growing viscous stress and a bulk viscosity of its own.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E, 7 K_0, 8 K_L, 9 p_0, 10 p_L,
// 11 eps_L, 12 n, 13 f_t, 14 f_c, 15 S_max, 16 1/e - 1, 17 xi, 18 bulking, 19 r, 20 s,
// 21 c_dev, 22 c_vol, 23 v, 24 xi_ym, 25 eps_ut, 26 eps_uc, 27 G_t, 28 G_c, 29 eps_fc,
// 30 split, 31 associated flow, 32 p_s, 33 eta, 34 edot_0, 197 G.
// History h (21 per point): 1 plastic multiplier sum, 2 compaction, 3 tensile damage,
// 4 compressive damage, 5 plastic volumetric strain, 6 extra tensile degradation (read only),
// 7 plastic strain rate, 8 damage, 9 largest h5, 10 h1 + h2, 11 bulk viscosity, 12 length,
// 13-18 viscous stress, 19 strength, 20 hardening.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
struct MaterialWork;
extern const MaterialDescriptor mat_concrete_model;

namespace concrete_slot {
inline constexpr std::int32_t kK0 = 7, kKL = 8, kP0 = 9, kPL = 10, kEpsL = 11, kN = 12, kFt = 13,
                              kFc = 14, kSmax = 15, kEcc = 16, kXi = 17, kBulking = 18, kR = 19,
                              kS = 20, kCdev = 21, kCvol = 22, kV = 23, kXiYm = 24, kEpsUt = 25,
                              kEpsUc = 26, kGt = 27, kGc = 28, kEpsFc = 29, kSplit = 30,
                              kAssociated = 31, kPs = 32, kEta = 33, kEdot0 = 34;
} // namespace concrete_slot

namespace concrete_history {
inline constexpr std::int32_t kPlasticStrain = 1, kCompaction = 2, kTensileDamage = 3,
                              kCompressiveDamage = 4, kVolumetricPlastic = 5, kExtraTension = 6,
                              kPlasticRate = 7, kDamage = 8, kVolumetricMax = 9, kTotalPlastic = 10,
                              kBulkViscosity = 11, kLength = 12, kViscousStress = 13,
                              kStrength = 19, kHardening = 20, kCount = 21;
} // namespace concrete_history

// One point over one step; bulk is raised to the point's bulk modulus, word4 is set to 0.
void mat_concrete_update(const double* strain, const double* deps, double* stress, double* h,
                         const double* P, double& bulk, double& word4);

// Before the first cycle: the characteristic length (V/n)^(1/3) of an element of volume V
// with n points; returns the viscous time-step term.
double mat_concrete_init(const double* P, double* h, double V, std::int32_t n);

// The strength-surface file mat_concrete_<id>.out of material m in the output folder; a file
// that cannot be created ends the run with exit code 1.
void mat_concrete_output(const MaterialWork& m);

} // namespace tervane
