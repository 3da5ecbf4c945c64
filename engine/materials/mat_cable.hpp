#pragma once
// Material type 35, cable: an isotropic elastic matrix reinforced by tension-only fibres along
// the principal stretch directions of the point. A fibre's stress is quadratic in its strain
// up to a transition strain and linear beyond, capped at a largest stress; from the strain at
// which the cap is reached the fibre damages linearly up to the failure strain, where the
// point fails and keeps only the matrix.
//
// Parameter block P (slot k at P[k - 1]): 7 E0, 8 E2, 9 Et, 10 failure strain, 11 largest
// fibre stress, 15 damage onset strain, 16 transition stress, 17 transition strain (15 to 17
// derived once per element by the initialisation), 71 and 75 thermal expansion and reference
// temperature, 197 G, 198 K. History h (3 per point): 1 largest excess of the fibre strain over
// the damage onset, 2 fibre damage, 3 temperature.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_cable_model;

namespace cable_slot {
inline constexpr std::int32_t kE0 = 7, kE2 = 8, kEt = 9;
inline constexpr std::int32_t kFailureStrain = 10, kMaxStress = 11;
inline constexpr std::int32_t kOnsetStrain = 15, kTransitionStress = 16, kTransitionStrain = 17;
} // namespace cable_slot

namespace cable_history {
inline constexpr std::int32_t kExcess = 1;
inline constexpr std::int32_t kDamage = 2;
inline constexpr std::int32_t kTemperature = 3;
inline constexpr std::int32_t kCount = 3;
} // namespace cable_history

// U the point's stretch (xx, yy, zz, xy, yz, zx); G_eff and K_eff the element's time-step
// moduli, only raised.
void mat_cable_update(const double* strain, const double* U, double* stress, std::int32_t& failed,
                      double* h, const double* P, double& G_eff, double& K_eff);

// One point's arguments of mat_cable_update.
struct CableArgs {
    const double* strain;
    const double* U;
    double* stress;
    std::int32_t& failed;
    double* h;
    const double* P;
    double& G_eff;
    double& K_eff;
};

// The updates of two points (of one element or of two elements; failed, G_eff and K_eff may
// be shared) with their principal frames solved side by side: each point gets the numbers of
// its single update, and shared outputs see a's update before b's.
void mat_cable_update_pair(const CableArgs& a, const CableArgs& b);

// Completes slots 10, 11 and 15 to 17 (the same on every call) and gives the initial
// time-step moduli.
void mat_cable_init(double* P, double& G_eff, double& K_eff);

// The fibre stress of fibre strain e (without the cap).
double cable_fibre_stress(const double* P, double e);

} // namespace tervane
