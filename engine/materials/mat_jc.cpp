#include "materials/mat_jc.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/lane_pow.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"
#include "model/user_exports.hpp"

#include "core/messages.hpp"

#include <cmath>
#include <utility>

namespace tervane {

// Lane vectors pass only between this file's inline functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Below this the time step is taken as none: rates are not formed from it.
constexpr double kSmallStep = 1e-20;

// std::lround without the call (the switch slots are read at every point): half away from
// zero, from the exact remainder after truncation.
inline std::int32_t nearest(double x) {
    if (!(std::fabs(x) < 0x1p30)) return static_cast<std::int32_t>(std::lround(x));
    const auto whole = static_cast<std::int32_t>(x);
    const double rest = x - whole;
    return whole + (rest >= 0.5) - (rest <= -0.5);
}

// Trial deviator: the deviator of the old stress plus 2G times the deviatoric part of the
// strain increment in tensor form (de).
[[gnu::always_inline]] inline void trial_deviator(const double* stress, const double* increment,
                                                  double two_g, double* s, double* de) {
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

inline double slot(const double* params, int k) {
    return params[k - 1];
}

const double kZeroDirection[9] = {};
const std::int32_t kZeroSwitch = 0;
const double kZero = 0.0;

} // namespace

void mat_jc_update(const double* strain, const double* strain_increment, double* stress,
                   std::int32_t& failed_points, double* history, double* params) {
    const double* P = params;
    const double dt = time_data[kTimeStep];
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
                                      lanes_pow<1>((temperature - T0) / (Tm - T0), slot(P, kM)));
    }

    double rate = history[jc_history::kRate - 1];
    double rate_factor = 1.0;
    const double C = slot(P, kC);
    if (C != 0.0) {
        // A zero step would store an infinite rate that the filter never forgets.
        if (dt > kSmallStep) rate = 0.1 * sym3_equiv_strain(de) / dt + 0.9 * rate;
        const double r = rate + slot(P, kRateOffset);
        const double rate0 = slot(P, kRate0);
        if (r > rate0) rate_factor = 1.0 + C * lanes_log<1>(r / rate0);
    }

    const double A = history[jc_history::kA - 1];
    const double B = slot(P, kB);
    const double n = slot(P, kN);
    double ep = history[jc_history::kPlasticStrain - 1];
    const double static_yield = softening * (A + B * lanes_pow<1>(ep, n));
    const double sigma_y = rate_factor * static_yield;

    double q = 0.0;
    double dep_trial = 0.0;
    double dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double sigma_y_star =
            rate_factor * softening * (A + B * lanes_pow<1>(ep + dep_trial, n));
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
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, damage, damage2, s, q, pressure, strain, ep,
                      dep, rate, temperature, theta_v, kZeroDirection, kZeroSwitch, kZero);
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

void mat_jc_init(double* params, double* stress, double* history) {
    double* P = params;
    const double T0 = slot(P, kT0);
    const double T0_used = T0 != 0.0 ? T0 : slot(P, kTref);
    const double temperature = history[jc_history::kTemperature - 1] != 0.0
                                   ? history[jc_history::kTemperature - 1]
                                   : T0_used;

    bool fresh = history[jc_history::kA - 1] == 0.0;
    for (int i = 0; i < 6; ++i)
        fresh = fresh && stress[i] == 0.0;
    if (fresh) {
        const double thermal =
            slot(P, kExpansion) * slot(P, kBulk) * (slot(P, kTref) - temperature);
        stress[0] = stress[1] = stress[2] = thermal;
    }

    if (nearest(P[kSlotDamageType - 1]) == 1) {
        if (P[kDamageRate0 - 1] == 0.0)
            P[kDamageRate0 - 1] = slot(P, kRate0) != 0.0 ? slot(P, kRate0) : 1.0;
        if (P[kDamageT0 - 1] == 0.0) P[kDamageT0 - 1] = T0;
        if (P[kDamageTm - 1] == 0.0) P[kDamageTm - 1] = slot(P, kTm);
    }
    if (history[jc_history::kA - 1] == 0.0) history[jc_history::kA - 1] = slot(P, kA);
    for (int k : {kSoftD, kSoftE, kTransition})
        if (P[k - 1] == 0.0) P[k - 1] = 1.0;
    history[jc_history::kTemperature - 1] = temperature;
}

namespace {

namespace hf = jc_field_history;

constexpr int kErodeFlag = 20;

} // namespace

void mat_jc_field_update(const double* strain, const double* strain_increment, double* stress,
                         std::int32_t& failed_points, double* history, double* params) {
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];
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

void mat_jc_field_init(double* params, const std::int32_t* function_ids, double* history,
                       double* stiffness, std::int32_t element, std::int32_t point,
                       std::int32_t type) {
    double xyz[3] = {0.0, 0.0, 0.0};
    ip_coord_(element, type, point, xyz);
    // At set-up the point is where it started: functions of "x" and of "X" both see it.
    for (int c = 0; c < 3; ++c) {
        eval_context[kContextPoint + c] = xyz[c];
        eval_context[kContextPoint0 + c] = xyz[c];
    }

    double v[20];
    for (int k = 2; k <= 19; ++k)
        v[k] = function_ids[k - 1] != 0 ? curve_value(function_ids[k - 1], 0.0) : params[k - 1];

    double* h = history - 1;
    const double G = v[2] / (2.0 + 2.0 * v[3]);
    const double K = v[2] / (3.0 - 6.0 * v[3]);
    h[hf::kShear] = G;
    h[hf::kBulk] = K;
    for (int k = 7; k <= 19; ++k)
        h[hf::kA + k - 7] = v[k];
    if (h[hf::kRate0] == 0.0) h[hf::kRate0] = 1.0;
    if (h[hf::kWorkFraction] == 0.0) h[hf::kWorkFraction] = 0.9;
    h[hf::kTemperature] = v[12];
    h[hf::kStaticYield] = v[7];
    stiffness[0] = std::fmax(stiffness[0], G);
    stiffness[1] = std::fmax(stiffness[1], K);
}

namespace {

constexpr std::int32_t kTemperatureOrder = 80;
namespace hj = jc_history;

void jc_init(InitPoint& c) {
    mat_jc_init(c.P, c.S, c.H);
}

void jc_field_init(InitPoint& c) {
    mat_jc_field_init(c.P, c.C, c.H, c.R, c.e, c.p, c.t);
}

constexpr DispatchFlags kJcDispatch{.failure = Failure::Count, .eos = true};
constexpr DispatchFlags kJcFieldDispatch{.failure = Failure::Count};

inline void jc_single(PointArgs& a) {
    mat_jc_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
}

// mat_jc_update of N points side by side, each lane doing the single update's operations in
// its order (groups with a damage property go point by point).
template <int N>
[[gnu::always_inline]] inline void jc_lanes(LaneArgs<N>& a, std::int32_t failure_type) {
    const double* P = a.P;
    using Real = Lanes<N>;
    double* h[N];
    for (int q = 0; q < N; ++q)
        h[q] = a.h[q] - 1;
    const auto hist = [&](int k, Real& x) { x = lanes_from<N>([&](int q) { return h[q][k]; }); };
    const auto put = [&](int k, const Real& x) {
        lanes_to<N>(x, [&](int q, double value) { h[q][k] = value; });
    };
    const double dt = time_data[kTimeStep];
    const double G = slot(P, kShear);
    const double K = slot(P, kBulk);

    Real temperature, offset, rate, A, ep, damage;
    hist(jc_history::kTemperature, temperature);
    hist(jc_history::kVolumeOffset, offset);
    hist(jc_history::kRate, rate);
    hist(jc_history::kA, A);
    hist(jc_history::kPlasticStrain, ep);
    hist(jc_history::kDamage, damage);
    Real strain[3], stress[6], increment[6];
    [&]<std::size_t... C>(std::index_sequence<C...>) {
        ((strain[C] = gather_lanes<N>(a.strain, 6, C)), ...);
    }(std::make_index_sequence<3>{});
    [&]<std::size_t... C>(std::index_sequence<C...>) {
        ((stress[C] = gather_lanes<N>(a.stress, 6, C),
          increment[C] = gather_lanes<N>(a.deps, 6, C)),
         ...);
    }(std::make_index_sequence<6>{});
    const Real theta_v =
        (strain[0] + strain[1] + strain[2]) + slot(P, kExpansion) * (slot(P, kTref) - temperature);
    const Real pressure = -K * (theta_v + offset);

    // trial_deviator
    const double two_g = 2.0 * G;
    const Real mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    const Real mean_e = (increment[0] + increment[1] + increment[2]) / 3.0;
    Real s[6], de[6];
    for (int i = 0; i < 3; ++i) {
        de[i] = increment[i] - mean_e;
        de[i + 3] = 0.5 * increment[i + 3];
        s[i] = stress[i] - mean_s + two_g * de[i];
        s[i + 3] = stress[i + 3] + two_g * de[i + 3];
    }

    const double T0 = slot(P, kT0);
    const double Tm = slot(P, kTm);
    Real softening = lanes_splat<N>(1.0);
    if (slot(P, kM) != 0.0) {
        // Lanes at or below T0 take base 1 and keep softening 1.
        const auto warm = temperature > T0;
        const Real base = warm ? (temperature - T0) / (Tm - T0) : lanes_splat<N>(1.0);
        const Real soft =
            lanes_fmax<N>(lanes_splat<N>(slot(P, kThetaMin)),
                          slot(P, kSoftD) - slot(P, kSoftE) * lanes_pow<N>(base, slot(P, kM)));
        softening = warm ? soft : softening;
    }

    Real rate_factor = lanes_splat<N>(1.0);
    const double C = slot(P, kC);
    if (C != 0.0) {
        if (dt > kSmallStep) {
            // sym3_equiv_strain
            const Real equiv =
                lanes_sqrt<N>(2.0 / 3.0 *
                              (de[0] * de[0] + de[1] * de[1] + de[2] * de[2] +
                               2.0 * (de[3] * de[3] + de[4] * de[4] + de[5] * de[5])));
            rate = 0.1 * equiv / dt + 0.9 * rate;
        }
        const Real r = rate + slot(P, kRateOffset);
        const double rate0 = slot(P, kRate0);
        const auto fast = r > rate0;
        if (lanes_any<N>(fast)) {
            const Real scaled = fast ? r / rate0 : lanes_splat<N>(1.0);
            rate_factor = fast ? 1.0 + C * lanes_log<N>(scaled) : rate_factor;
        }
    }

    const double B = slot(P, kB);
    const double n = slot(P, kN);
    const Real hardening = lanes_pow<N>(ep, n);
    const Real static_yield = softening * (A + B * hardening);
    const Real sigma_y = rate_factor * static_yield;

    // vm_yield_check and radial_return, lane by lane where the point yields.
    Real q = lanes_sqrt<N>(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) +
                           3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
    const auto yielded = q > 1.00001 * sigma_y;
    if (lanes_any<N>(yielded)) {
        const Real dep_trial = (q - sigma_y) / (3.0 * G);
        // Lanes that stay elastic take base 1; their results are not used.
        const Real at_end = lanes_pow<N>(yielded ? ep + dep_trial : lanes_splat<N>(1.0), n);
        const Real sigma_y_star = rate_factor * softening * (A + B * at_end);
        const Real f = q - sigma_y;
        const Real d = lanes_fmax<N>((sigma_y_star - sigma_y) + f, 0.5 * f);
        const Real ratio = f / d;
        const Real dep = dep_trial * ratio;
        ep = yielded ? ep + dep : ep;
        const Real k = (q - ratio * f) / q;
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
        if (lanes_any<N>(failed)) {
            for (int i = 0; i < 6; ++i)
                s[i] = failed ? Real{} : s[i];
            if (failure_type == 1)
                for (int k = 0; k < N; ++k)
                    if (lane_on<N>(failed, k)) ++*a.failed[k];
        }
    }
    for (int c = 0; c < 6; ++c)
        scatter_lanes<N>(a.stress, 6, c, c < 3 ? s[c] - pressure : s[c]);
    put(jc_history::kPlasticStrain, ep);
    put(jc_history::kRate, rate);
    put(jc_history::kTemperature, temperature);
    put(jc_history::kStaticYield, static_yield);
}

void jc_group(const FamilyView& v, const GroupCall& g) {
    const double* P = v.mat_parm + (g.m - 1) * std::int64_t{kMatParmWords};
    const auto single = [](PointArgs& a) { jc_single(a); };
    if (nearest(P[kSlotDamageType - 1]) != 0) {
        update_group<kJcDispatch>(v, g, single);
        return;
    }
    update_group<kJcDispatch>(v, g, single, NoPairUpdate{},
                              [failure_type = nearest(P[kSlotFailureType - 1])]<int N>(
                                  LaneArgs<N>& a) { jc_lanes<N>(a, failure_type); });
}

void jc_field_group(const FamilyView& v, const GroupCall& g) {
    update_group<kJcFieldDispatch>(v, g, [](PointArgs& a) {
        mat_jc_field_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
    });
}

// The melting temperature must lie above the room temperature; the notes judge A as the yield
// stress, and B as softening when negative.
void jc_after_echo(MaterialWork& m) {
    if (m.slot(kT0) > m.slot(kTm)) msg_error(m.family(), -1, 2, 6, kTemperatureOrder, 1);
    m.yield = m.slot(kA);
    m.softening = m.slot(kB) >= 0.0 ? m.slot(kA) : 0.0;
}

// Slots 1 to 19 given as functions are evaluated per point at initialisation from their
// curve-table entries.
void jc_field_after_echo(MaterialWork& m) {
    m.slot(kSlotFailureType) = m.slot(kErodeFlag);
    for (std::int32_t k = 1; k <= 19; ++k)
        if (m.fcn(k) != 0)
            if (const std::int32_t n = curve_index(m.fcn(k), 0); n != 0) m.fcn(k) = n;
    material_node_split_set(true, true, true);
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kJcLines[] = {
    R(2, kDensity, "Density"), R(2, 2, "Young's modulus"), R(2, 3, "Poisson's ratio"),
    R(2, kA, "A"), R(2, kB, "B"), R(2, kN, "n"), R(2, kC, "C"), R(2, kM, "m"), R(2, kT0, "T0"),
    R(2, kTm, "Tm", D::float_1e20), R(2, kRate0, "eps0", D::unit_rate), R(2, kSoftD, "d", D::one),
    R(2, kSoftE, "e", D::one), R(2, kTransition, "Transition strain (WeldSim)"),
    R(2, kThetaMin, "Thermal softening limit"), R(2, 21, "Thermal node split limit"),
};

constexpr SlotLine kJcFieldLines[] = {
    FcnId(29, 1, "Density (function)"), Value(29, 1, "Density"),
    FcnId(29, 2, "Young's modulus (function)"), Value(29, 2, "Young's modulus"),
    FcnId(29, 3, "Poisson's ratio (function)"), Value(29, 3, "Poisson's ratio"),
    FcnId(29, 7, "A (function)"), Value(29, 7, "A"),
    FcnId(29, 8, "B (function)"), Value(29, 8, "B"),
    FcnId(29, 9, "n (function)"), Value(29, 9, "n"),
    FcnId(29, 10, "C (function)"), Value(29, 10, "C"),
    FcnId(29, 11, "m (function)"), Value(29, 11, "m"),
    FcnId(29, 12, "T0 (function)"), Value(29, 12, "T0"),
    FcnId(29, 13, "Tm (function)"), Value(29, 13, "Tm"),
    FcnId(29, 14, "eps0 (function)"), Value(29, 14, "eps0", D::unit_rate),
    FcnId(29, 15, "Cp (function)"), Value(29, 15, "Cp"),
    FcnId(29, 16, "k (function)"), Value(29, 16, "k"),
    FcnId(29, 17, "Wc0 (function)"), Value(29, 17, "Wc0"),
    FcnId(29, 18, "c1 (function)"), Value(29, 18, "c1"),
    FcnId(29, 19, "c2 (function)"), Value(29, 19, "c2"),
    Near(29, kErodeFlag, "erode"),
};
// clang-format on

// Channels: 1 effective plastic strain, 3 temperature, 4 damage, 10 flow stress, 28 tensile
// damage, 68 ductile damage.
constexpr HistoryChannel kJcChannels[] = {
    {2, 1, hj::kPlasticStrain}, {2, 3, hj::kTemperature}, {2, 4, hj::kDamage},
    {2, 10, hj::kStaticYield},  {2, 28, hj::kDamage2},    {2, 68, hj::kDamage},
};

// Besides the common channels, 11 to 26 show the point's law constants and 27 the critical
// work of the last step.
constexpr HistoryChannel kJcFieldChannels[] = {
    {29, 1, hf::kPlasticStrain},
    {29, 3, hf::kTemperature},
    {29, 4, hf::kDamage},
    {29, 10, hf::kStaticYield},
    {29, 11, hf::kDensity},
    {29, 12, hf::kShear},
    {29, 13, hf::kBulk},
    {29, 14, hf::kA},
    {29, 15, hf::kB},
    {29, 16, hf::kN},
    {29, 17, hf::kC},
    {29, 18, hf::kM},
    {29, 19, hf::kT0},
    {29, 20, hf::kTm},
    {29, 21, hf::kRate0},
    {29, 22, hf::kCp},
    {29, 23, hf::kWorkFraction},
    {29, 24, hf::kWc0},
    {29, 25, hf::kC1},
    {29, 26, hf::kC2},
    {29, 27, hf::kWork},
};

} // namespace

constinit const MaterialDescriptor mat_jc_model{
    .facts = {.type = 2,
              .command = "MAT_JC",
              .words = "JC",
              .field_unit_tags = "2:4 3:5 9:5 10:5 14:8 15:8 16:12 17:18",
              .history_unit_tags = "2:12 3:8 6:5 7:5",
              .history = {.count = hj::kCount,
                          .damage = hj::kDamage,
                          .crack_damage = hj::kDamage,
                          .increment_1 = hj::kDamage,
                          .increment_2 = hj::kDamage2,
                          .plastic_strain = hj::kPlasticStrain,
                          .temperature = hj::kTemperature,
                          .plastic_strain_rate = hj::kRate,
                          .flow_stress = hj::kStaticYield,
                          .initial_damage = hj::kA}},
    .type_name = "Johnson-Cook",
    .block = kJcLines,
    .channels = kJcChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .eos_slot = 6,
                   .after_echo = jc_after_echo,
                   .sanity = {.yield_notes = true}},
    .init = {.routine = jc_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kJcDispatch,
    .update = jc_group,
    .split_groups = true,
};

// The table gives the field variant's plastic strain rate and initial damage at positions 2
// and 4 (the shear modulus and A), not at its filtered rate; kept as the type table has it.
constinit const MaterialDescriptor mat_jc_field_model{
    .facts = {.type = 29,
              .command = "MAT_JC_FIELD",
              .words = "JC_FIELD",
              .field_unit_tags = "2:4 3:5 9:5 10:5 14:8 15:8 16:12 17:18 19:5",
              .history = {.count = hf::kCount,
                          .damage = hf::kDamage,
                          .crack_damage = hf::kDamage,
                          .plastic_strain = hf::kPlasticStrain,
                          .temperature = hf::kTemperature,
                          .plastic_strain_rate = hf::kShear,
                          .flow_stress = hf::kStaticYield,
                          .initial_damage = hf::kA}},
    .type_name = "Johnson-Cook (field version)",
    .block = kJcFieldLines,
    .channels = kJcFieldChannels,
    .parameters = {.notes = false,
                   .after_echo = jc_field_after_echo,
                   .sanity = {.poisson_and_notes = false}},
    .init = {.routine = jc_field_init,
             .required = true,
             .before = {StiffnessSource::kZero, StiffnessSource::kZero}},
    .dispatch = kJcFieldDispatch,
    .update = jc_field_group,
    .split_groups = true,
};

} // namespace tervane
