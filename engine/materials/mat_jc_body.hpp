#pragma once
// The point updates of the Johnson-Cook models, written once for the CPU loop and the device
// units (mat_jc.hpp gives the slots and the history): type 2 one point at a time and N points
// side by side, and the field variant (type 29). The damage step of type 2 is the caller's
// (damage.hpp: DamageByType on the CPU, DamageOf<T> in a unit made for one damage type); dt
// is the time step.

#include "core/device_callable.hpp"
#include "core/lane_records.hpp"
#include "core/lanes.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/lane_any.hpp"
#include "materials/lane_pow.hpp"
#include "materials/mat_jc.hpp"
#include "materials/material_update_loop.hpp"
#include "materials/plasticity.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

// Lane vectors pass only between inline functions.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tervane::jc_body {

// Below this the time step is taken as none: rates are not formed from it.
inline constexpr double kSmallStep = 1e-20;

// std::lround without the call (the switch slots are read at every point): half away from
// zero, from the exact remainder after truncation.
TV_HD inline std::int32_t nearest(double x) {
    if (!(std::fabs(x) < 0x1p30)) return static_cast<std::int32_t>(std::lround(x));
    const auto whole = static_cast<std::int32_t>(x);
    const double rest = x - whole;
    return whole + (rest >= 0.5) - (rest <= -0.5);
}

// Trial deviator: the deviator of the old stress plus 2G times the deviatoric part of the
// strain increment in tensor form (de).
TV_HD [[gnu::always_inline]] inline void
trial_deviator(const double* stress, const double* increment, double two_g, double* s, double* de) {
    const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double mean_e = (increment[0] + increment[1] + increment[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        de[i] = increment[i] - mean_e;
        de[i + 3] = 0.5 * increment[i + 3];
        s[i] = stress[i] - mean_s + two_g * de[i];
        s[i + 3] = stress[i + 3] + two_g * de[i + 3];
    }
}

// Parameter slots of type 2 (from 1).
enum JcSlot : int {
    kDensity = 1,
    kA = 7,
    kB = 8,
    kN = 9,
    kC = 10,
    kM = 11,
    kT0 = 12,
    kTm = 13,
    kRate0 = 14,
    kRateOffset = 15,
    kSoftD = 17,
    kSoftE = 18,
    kTransition = 19,
    kThetaMin = 20,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kDamageRate0 = 87,
    kDamageT0 = 88,
    kDamageTm = 89,
    kShear = 197,
    kBulk = 198,
};

TV_HD inline double slot(const double* params, int k) {
    return params[k - 1];
}

inline constexpr std::int32_t kZeroSwitch = 0;
inline constexpr double kZero = 0.0;

// One type-2 point: the stress is updated in place, failed_points counts a point that fails
// with erosion.
template <class Damage>
TV_HD inline void point(const double* strain, const double* strain_increment, double* stress,
                        std::int32_t& failed_points, double* history, const double* P, double dt,
                        const Damage& damage_step) {
    const double G = slot(P, kShear);
    const double K = slot(P, kBulk);

    double temperature = history[jc_history::kTemperature - 1];
    const double theta_v =
        (strain[0] + strain[1] + strain[2]) + slot(P, kExpansion) * (slot(P, kTref) - temperature);
    const double pressure = -K * (theta_v + history[jc_history::kVolumeOffset - 1]);

    double s[6], de[6];
    trial_deviator(stress, strain_increment, 2.0 * G, s, de);

    const double T0 = slot(P, kT0);
    const double Tm = slot(P, kTm);
    double softening = 1.0;
    // No softening at or below T0: the law is a power of (T - T0) and means nothing below it.
    if (slot(P, kM) != 0.0 && temperature > T0) {
        softening = std::fmax(slot(P, kThetaMin),
                              slot(P, kSoftD) -
                                  slot(P, kSoftE) *
                                      pow_one((temperature - T0) / (Tm - T0), slot(P, kM)));
    }

    double rate = history[jc_history::kRate - 1];
    double rate_factor = 1.0;
    const double C = slot(P, kC);
    if (C != 0.0) {
        // A zero step would store an infinite rate that the filter never forgets.
        if (dt > kSmallStep) rate = 0.1 * sym3_equiv_strain(de) / dt + 0.9 * rate;
        const double r = rate + slot(P, kRateOffset);
        const double rate0 = slot(P, kRate0);
        if (r > rate0) rate_factor = 1.0 + C * log_one(r / rate0);
    }

    const double A = history[jc_history::kA - 1];
    const double B = slot(P, kB);
    const double n = slot(P, kN);
    double ep = history[jc_history::kPlasticStrain - 1];
    const double static_yield = softening * (A + B * pow_one(ep, n));
    const double sigma_y = rate_factor * static_yield;

    double q = 0.0;
    double dep_trial = 0.0;
    double dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double sigma_y_star =
            rate_factor * softening * (A + B * pow_one(ep + dep_trial, n));
        radial_return(sigma_y, sigma_y_star, q, s, dep_trial, ep, dep);
        const double cp = slot(P, kHeatCapacity);
        if (cp != 0.0) {
            temperature = std::fmin(Tm, temperature + slot(P, kWorkFraction) * q * dep /
                                                          (cp * slot(P, kDensity)));
        }
    }

    double damage = history[jc_history::kDamage - 1];
    double damage2 = history[jc_history::kDamage2 - 1];
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    if (damage_type != 0) {
        // Local copies: a device unit cannot take the address of a host constant.
        const double no_direction[9] = {};
        const std::int32_t no_switch = kZeroSwitch;
        const double no_volume = kZero;
        damage_step(failure_type, P + kSlotDamageReferences - 1, P + kSlotDamageParameters - 1,
                    damage, damage2, s, q, pressure, strain, ep, dep, rate, temperature, theta_v,
                    no_direction, no_switch, no_volume);
    }
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, pressure, stress);

    history[jc_history::kPlasticStrain - 1] = ep;
    history[jc_history::kRate - 1] = rate;
    history[jc_history::kTemperature - 1] = temperature;
    history[jc_history::kDamage - 1] = damage;
    history[jc_history::kDamage2 - 1] = damage2;
    history[jc_history::kStaticYield - 1] = static_yield;
}

namespace hf = jc_field_history;

// Slot of the field variant's erode flag.
inline constexpr int kErodeFlag = 20;

// One type-29 point; its law constants are the point's history.
TV_HD inline void field_point(const double* strain, const double* strain_increment, double* stress,
                              std::int32_t& failed_points, double* history, const double* params,
                              double dt) {
    double* h = history - 1; // h[k] is history variable k
    const double G = h[hf::kShear];
    const double K = h[hf::kBulk];

    double s[6], de[6];
    trial_deviator(stress, strain_increment, 2.0 * G, s, de);

    double rate = h[hf::kRate];
    if (dt > kSmallStep) rate = 0.1 * sym3_equiv_strain(de) / dt + 0.9 * rate;
    double rate_factor = 1.0;
    const double C = h[hf::kC];
    if (C != 0.0 && rate > h[hf::kRate0]) rate_factor = 1.0 + C * std::log(rate / h[hf::kRate0]);

    double temperature = h[hf::kTemperature];
    const double T0 = h[hf::kT0];
    const double Tm = h[hf::kTm];
    double softening = 1.0;
    // At or below T0 the base of the power would be negative: no softening there.
    if (h[hf::kM] != 0.0 && temperature > T0)
        softening = 1.0 - std::pow(std::fmin((temperature - T0) / (Tm - T0), 0.99), h[hf::kM]);

    const double A = h[hf::kA];
    const double B = h[hf::kB];
    const double n = h[hf::kN];
    double ep = h[hf::kPlasticStrain];
    const double sigma_y = softening * rate_factor * (A + B * std::pow(ep, n));
    double q = 0.0;
    double dep_trial = 0.0;
    double dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double sigma_y_star = softening * rate_factor * (A + B * std::pow(ep + dep_trial, n));
        radial_return(sigma_y, sigma_y_star, q, s, dep_trial, ep, dep);
        if (h[hf::kCp] != 0.0)
            temperature = std::fmin(Tm, temperature + h[hf::kWorkFraction] * q * dep /
                                                          (h[hf::kCp] * h[hf::kDensity]));
    }

    const double pressure = -K * (strain[0] + strain[1] + strain[2]);

    double damage = h[hf::kDamage];
    double work = 0.0;
    const double wc0 = h[hf::kWc0];
    if (wc0 != 0.0) {
        work = wc0;
        if (h[hf::kC1] != 0.0 && dt > kSmallStep)
            work = wc0 * std::pow(1.0 + h[hf::kC1] * dep / dt, h[hf::kC2]);
        if (dep != 0.0) {
            double principal[3];
            sym3_principal_values(s, principal);
            damage += std::fmax(principal[0] - pressure, 0.0) * dep / work;
        }
    }

    const std::int32_t erode = nearest(params[kErodeFlag - 1]);
    if (damage >= 1.0 && erode < 2) {
        for (double& v : s)
            v = 0.0;
        if (erode == 1) ++failed_points;
    }
    stress_from_deviator(s, pressure, stress);

    h[hf::kPlasticStrain] = ep;
    h[hf::kDamage] = damage;
    h[hf::kTemperature] = temperature;
    h[hf::kRate] = rate;
    h[hf::kWork] = work;
    h[hf::kStaticYield] = softening * (A + B * std::pow(ep, n));
}

// point() of N points side by side, each lane doing the single update's operations in
// its order (groups with a damage property go point by point). Where: as for lanes_sqrt.
template <int N, class Where = AnyCode>
[[gnu::always_inline]] inline void lanes(LaneArgs<N>& a, std::int32_t failure_type, double dt) {
    const double* P = a.P;
    using Real = Lanes<N>;
    namespace jh = jc_history;
    // The history record of every lane in two rows of four words. The first row goes back
    // whole (the word the update leaves alone as it came); of the second only the static
    // yield is written, so that the words beside it need not be held to the end.
    static_assert(jh::kCount == 8 && jh::kStaticYield > 4);
    Real words[8];
    rows_load4<N>(a.h, 0, words);
    rows_load4<N>(a.h, 4, words + 4);
    const double G = slot(P, kShear);
    const double K = slot(P, kBulk);

    Real temperature = words[jh::kTemperature - 1], rate = words[jh::kRate - 1];
    Real ep = words[jh::kPlasticStrain - 1];
    const Real offset = words[jh::kVolumeOffset - 1], A = words[jh::kA - 1];
    const Real damage = words[jh::kDamage - 1];
    Real strain[4], stress[6], increment[6];
    {
        const double* rows[N];
        for (int q = 0; q < N; ++q)
            rows[q] = a.strain + 6 * q;
        rows_load4<N>(rows, 0, strain);
    }
    records_load<N, 6>(a.stress, stress);
    records_load<N, 6>(a.deps, increment);
    const Real theta_v =
        (strain[0] + strain[1] + strain[2]) + slot(P, kExpansion) * (slot(P, kTref) - temperature);
    const Real pressure = -K * (theta_v + offset);

    // trial_deviator
    const double two_g = 2.0 * G;
    const Real mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    const Real mean_e = (increment[0] + increment[1] + increment[2]) / 3.0;
    Real s[6], de[6];
#pragma GCC unroll 6
    for (int i = 0; i < 3; ++i) {
        de[i] = increment[i] - mean_e;
        de[i + 3] = 0.5 * increment[i + 3];
        s[i] = stress[i] - mean_s + two_g * de[i];
        s[i + 3] = stress[i + 3] + two_g * de[i + 3];
    }

    const double T0 = slot(P, kT0);
    const double Tm = slot(P, kTm);
    Real softening = lanes_splat<N>(1.0);
    const auto warm = temperature > T0;
    // A set with every point at or below T0 (as all are until plastic work heats them) keeps
    // softening 1 without the power.
    if (slot(P, kM) != 0.0 && lanes_any_in<N, Where>(warm)) {
        // Lanes at or below T0 take base 1 and keep softening 1.
        const Real base = warm ? (temperature - T0) / (Tm - T0) : lanes_splat<N>(1.0);
        const Real soft = lanes_fmax<N>(
            lanes_splat<N>(slot(P, kThetaMin)),
            slot(P, kSoftD) - slot(P, kSoftE) * lanes_pow<N, Where>(base, slot(P, kM)));
        softening = warm ? soft : softening;
    }

    Real rate_factor = lanes_splat<N>(1.0);
    const double C = slot(P, kC);
    if (C != 0.0) {
        if (dt > kSmallStep) {
            // sym3_equiv_strain
            const Real equiv =
                lanes_sqrt<N, Where>(2.0 / 3.0 *
                                     (de[0] * de[0] + de[1] * de[1] + de[2] * de[2] +
                                      2.0 * (de[3] * de[3] + de[4] * de[4] + de[5] * de[5])));
            rate = 0.1 * equiv / dt + 0.9 * rate;
        }
        const Real r = rate + slot(P, kRateOffset);
        const double rate0 = slot(P, kRate0);
        const auto fast = r > rate0;
        if (lanes_any_in<N, Where>(fast)) {
            const Real scaled = fast ? r / rate0 : lanes_splat<N>(1.0);
            rate_factor = fast ? 1.0 + C * lanes_log<N, Where>(scaled) : rate_factor;
        }
    }

    const double B = slot(P, kB);
    const double n = slot(P, kN);
    const Real hardening = lanes_pow<N, Where>(ep, n);
    const Real static_yield = softening * (A + B * hardening);
    const Real sigma_y = rate_factor * static_yield;

    // vm_yield_check and radial_return, lane by lane where the point yields.
    Real q = lanes_sqrt<N, Where>(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                                  3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    const auto yielded = q > 1.00001 * sigma_y;
    if (lanes_any_in<N, Where>(yielded)) {
        const Real dep_trial = (q - sigma_y) / (3.0 * G);
        // Lanes that stay elastic take base 1; their results are not used.
        const Real at_end = lanes_pow<N, Where>(yielded ? ep + dep_trial : lanes_splat<N>(1.0), n);
        const Real sigma_y_star = rate_factor * softening * (A + B * at_end);
        const Real f = q - sigma_y;
        const Real d = lanes_fmax<N>((sigma_y_star - sigma_y) + f, 0.5 * f);
        const Real ratio = f / d;
        const Real dep = dep_trial * ratio;
        ep = yielded ? ep + dep : ep;
        const Real k = (q - ratio * f) / q;
#pragma GCC unroll 6
        for (int i = 0; i < 6; ++i)
            s[i] = yielded ? s[i] * k : s[i];
        q = yielded ? q * k : q;
        const double cp = slot(P, kHeatCapacity);
        if (cp != 0.0) {
            const Real heated =
                lanes_fmin<N>(lanes_splat<N>(Tm), temperature + slot(P, kWorkFraction) * q * dep /
                                                                    (cp * slot(P, kDensity)));
            temperature = yielded ? heated : temperature;
        }
    }

    // failed_deviator_clear, with the damage the point has.
    if (failure_type < 2) {
        const auto failed = damage >= 1.0;
        if (lanes_any_in<N, Where>(failed)) {
#pragma GCC unroll 6
            for (int i = 0; i < 6; ++i)
                s[i] = failed ? Real{} : s[i];
            if (failure_type == 1)
                for (int k = 0; k < N; ++k)
                    if (lane_on<N>(failed, k)) ++*a.failed[k];
        }
    }
#pragma GCC unroll 6
    for (int c = 0; c < 3; ++c)
        s[c] = s[c] - pressure;
    records_store<N, 6>(a.stress, s);
    words[jh::kPlasticStrain - 1] = ep;
    words[jh::kRate - 1] = rate;
    words[jh::kTemperature - 1] = temperature;
    rows_store4<N>(a.h, 0, words);
#pragma GCC unroll 8
    for (int q = 0; q < N; ++q)
        a.h[q][jh::kStaticYield - 1] = lane<N>(static_yield, q);
}

} // namespace tervane::jc_body

#pragma GCC diagnostic pop
