#pragma once
// Material type 1, elastic: isotropic elasticity in total-strain form with a shear modulus
// that may grow with the equivalent deviatoric strain, a viscous stress on a relaxed strain
// rate, a thermal volume strain and a pressure cut-off in tension.
//
// Parameter block P (slot k at P[k - 1]): 7 a, 8 b (strain-dependent shear modulus), 9 c
// (viscosity), 10 decay time of the relaxed rate, 12 pressure cut-off (0 none), 60.. damage
// functions, 71 heat expansion, 75 reference temperature, 80 damage type, 81 failure type,
// 82.. damage parameters, 197 G, 198 K.
// History h (10 per point): 1-6 relaxed strain rate (engineering shear), 7 temperature,
// 8 damage, 9 second damage variable, 10 unused.

#include "elements/erosion.hpp"
#include "materials/damage.hpp"
#include "materials/mat_elastic_body.hpp"

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_elastic_model;

// Parameter slots of type 1 (from 1) beyond the common ones of material_blocks.hpp.
namespace elastic_slot {
inline constexpr std::int32_t kA = 7;         // strain-dependent shear modulus, linear term
inline constexpr std::int32_t kB = 8;         // and quadratic term
inline constexpr std::int32_t kViscosity = 9; // c
inline constexpr std::int32_t kDecayTime = 10;
inline constexpr std::int32_t kPressureCutoff = 12; // 0: none
} // namespace elastic_slot

// History of a type-1 point (from 1).
namespace elastic_history {
inline constexpr std::int32_t kRelaxedRate = 1; // 6 components, engineering shear
inline constexpr std::int32_t kTemperature = 7;
inline constexpr std::int32_t kDamage = 8;
inline constexpr std::int32_t kDamage2 = 9;
inline constexpr std::int32_t kCount = 10; // the last one unused
} // namespace elastic_history

// One point: strain and strain increment (engineering shear) are read, the stress is
// overwritten. failed_points counts a point that fails with element erosion. g_max and k_max
// are raised to the point's tangent shear and bulk moduli; decay receives the viscous decay
// factor when the viscous step runs. dt is the current time step (time_data[kTimeStep]).
void mat_elastic_update(const double* strain, const double* deps, double* stress,
                        std::int32_t& failed_points, double* h, double* P, double& g_max,
                        double& k_max, double& decay);
// The CPU path's damage step of the point update.
struct ElasticDamage {
    const double* P;
    const double* strain;
    void operator()(std::int32_t type, std::int32_t failure_type, double& damage, double& damage2,
                    const double* s, double p, double theta, double temperature) const {
        double sigma_eq = 0.0;
        double rate = 0.0;
        const double zero = 0.0;
        const double direction[9] = {};
        const std::int32_t size_cap = 0;
        damage_update(type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, damage, damage2, s, sigma_eq, p, strain, zero,
                      zero, rate, temperature, theta, direction, size_cap, zero);
    }
};

// mat_elastic_update with the time step given (the GPU host's launchers pass it in).
inline void mat_elastic_point(const double* strain, const double* deps, double* stress,
                              std::int32_t& failed_points, double* h, const double* P,
                              double& g_max, double& k_max, double& decay, double dt) {
    const std::int32_t failed_before = failed_points;
    elastic_body::point(strain, deps, stress, failed_points, h, P, g_max, k_max, decay, dt,
                        ElasticDamage{P, strain});
    if (failed_points != failed_before) mesh_changed_mark();
}

// Before the first cycle: the temperature starts at the reference temperature, the mean of
// the given stress is replaced by the one of the strain, and viscous_ratio = c / sqrt(2 E rho).
void mat_elastic_init(double* P, double* stress, const double* strain, double* h,
                      double& viscous_ratio, std::int32_t e, std::int32_t t);

} // namespace tervane
