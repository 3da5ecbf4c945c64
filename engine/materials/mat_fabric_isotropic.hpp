#pragma once
// Material type 67, fabric isotropic: a total-stretch model. In each principal direction of
// the stretch the logarithmic isochoric strain gives a stress that starts with a reduced
// stiffness (crimp) and reaches the full stiffness at a limit strain, in tension and in
// compression; a pressure -K ln J and a viscous stress filtered with a decay time are added.
//
// Parameter block P (slot k at P[k - 1]): 1 density, 2 E, 7 xi, 8 eps_lt, 9 eps_lc (held as
// -|eps_lc|, -1e20 when 0), 15 c, 16 cdec, 197 G, 198 K. History h (10 per point): 1 viscous
// energy dissipated (volume included), 2-7 viscous stress.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_fabric_isotropic_model;

namespace fabric_isotropic_slot {
inline constexpr std::int32_t kXi = 7, kTensionLimit = 8, kCompressionLimit = 9;
inline constexpr std::int32_t kViscosity = 15, kDecay = 16;
} // namespace fabric_isotropic_slot

namespace fabric_isotropic_history {
inline constexpr std::int32_t kDissipated = 1;
inline constexpr std::int32_t kViscous = 2; // 6
inline constexpr std::int32_t kCount = 10;
} // namespace fabric_isotropic_history

// The principal stress of principal isochoric log strain e.
double fabric_isotropic_stress(const double* P, double e);

// U the point's stretch, V its current volume; decay receives the viscous filter's factor
// (left as it is when no viscous stress runs). A point whose stretch has a principal value not
// above 0 (J <= 0) is counted in failed and its stress is zeroed.
void mat_fabric_isotropic_update(const double* deps, double* stress, double* h, const double* P,
                                 const double* U, double V, double& decay, std::int32_t& failed);

// One point's arguments of mat_fabric_isotropic_update.
struct FabricIsotropicArgs {
    const double* deps;
    double* stress;
    double* h;
    const double* P;
    const double* U;
    double V;
    double& decay;
    std::int32_t& failed;
};

// The updates of two points (decay and failed may be shared) with their principal frames solved side by
// side: each point gets the numbers of its single update, and a shared decay that of b.
void mat_fabric_isotropic_update_pair(const FabricIsotropicArgs& a, const FabricIsotropicArgs& b);

// Holds eps_lc as -|eps_lc|; G, K and c / sqrt(2 E rho) out.
void mat_fabric_isotropic_init(double* P, double& G, double& K, double& viscous);

} // namespace tervane
