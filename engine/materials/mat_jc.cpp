#include "materials/mat_jc.hpp"

#include "materials/damage.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"
#include "functions/function_eval.hpp"
#include "core/run_phase.hpp"
#include "model/user_exports.hpp"
#include "core/vector_tensor.hpp"

#include <cmath>

namespace tervane {

namespace {

// Below this the time step is taken as none: rates are not formed from it.
constexpr double kSmallStep = 1e-20;

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Trial deviator: the deviator of the old stress plus 2G times the deviatoric part of the
// strain increment in tensor form (de).
void trial_deviator(const double* stress, const double* increment, double two_g, double* s,
                    double* de) {
    const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double mean_e = (increment[0] + increment[1] + increment[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        de[i] = increment[i] - mean_e;
        de[i + 3] = 0.5 * increment[i + 3];
        s[i] = stress[i] - mean_s + two_g * de[i];
        s[i + 3] = stress[i + 3] + two_g * de[i + 3];
    }
}

void stress_from(const double* s, double pressure, double* stress) {
    stress[0] = s[0] - pressure;
    stress[1] = s[1] - pressure;
    stress[2] = s[2] - pressure;
    stress[3] = s[3];
    stress[4] = s[4];
    stress[5] = s[5];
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

    double temperature = history[2];
    const double theta_v =
        (strain[0] + strain[1] + strain[2]) + slot(P, kExpansion) * (slot(P, kTref) - temperature);
    const double pressure = -K * (theta_v + history[7]);

    double s[6], de[6];
    trial_deviator(stress, strain_increment, 2.0 * G, s, de);

    const double T0 = slot(P, kT0);
    const double Tm = slot(P, kTm);
    double softening = 1.0;
    // No softening at or below T0: the law is a power of (T - T0) and means nothing below it.
    if (slot(P, kM) != 0.0 && temperature > T0) {
        softening =
            std::fmax(slot(P, kThetaMin),
                      slot(P, kSoftD) -
                          slot(P, kSoftE) * std::pow((temperature - T0) / (Tm - T0), slot(P, kM)));
    }

    double rate = history[1];
    double rate_factor = 1.0;
    const double C = slot(P, kC);
    if (C != 0.0) {
        // A zero step would store an infinite rate that the filter never forgets.
        if (dt > kSmallStep) rate = 0.1 * sym3_equiv_strain(de) / dt + 0.9 * rate;
        const double r = rate + slot(P, kRateOffset);
        const double rate0 = slot(P, kRate0);
        if (r > rate0) rate_factor = 1.0 + C * std::log(r / rate0);
    }

    const double A = history[5];
    const double B = slot(P, kB);
    const double n = slot(P, kN);
    double ep = history[0];
    const double static_yield = softening * (A + B * std::pow(ep, n));
    const double sigma_y = rate_factor * static_yield;

    double q = 0.0;
    double dep_trial = 0.0;
    double dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double sigma_y_star = rate_factor * softening * (A + B * std::pow(ep + dep_trial, n));
        radial_return(sigma_y, sigma_y_star, q, s, dep_trial, ep, dep);
        const double cp = slot(P, kHeatCapacity);
        if (cp != 0.0) {
            temperature = std::fmin(Tm, temperature + slot(P, kWorkFraction) * q * dep /
                                                          (cp * slot(P, kDensity)));
        }
    }

    double damage = history[3];
    double damage2 = history[4];
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    if (damage_type != 0) {
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, damage, damage2, s, q, pressure, strain, ep,
                      dep, rate, temperature, theta_v, kZeroDirection, kZeroSwitch, kZero);
    }
    if (damage >= 1.0 && failure_type < 2) {
        for (double& v : s)
            v = 0.0;
        if (failure_type == 1) ++failed_points;
    }
    stress_from(s, pressure, stress);

    history[0] = ep;
    history[1] = rate;
    history[2] = temperature;
    history[3] = damage;
    history[4] = damage2;
    history[6] = static_yield;
}

void mat_jc_init(double* params, double* stress, double* history) {
    double* P = params;
    const double T0 = slot(P, kT0);
    const double T0_used = T0 != 0.0 ? T0 : slot(P, kTref);
    const double temperature = history[2] != 0.0 ? history[2] : T0_used;

    bool fresh = history[5] == 0.0;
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
    if (history[5] == 0.0) history[5] = slot(P, kA);
    for (int k : {kSoftD, kSoftE, kTransition})
        if (P[k - 1] == 0.0) P[k - 1] = 1.0;
    history[2] = temperature;
}

namespace {

// History positions of type 29 (from 1).
enum JcFieldHistory : int {
    hDensity = 1,
    hShear = 2,
    hBulk = 3,
    hA = 4,
    hB = 5,
    hN = 6,
    hC = 7,
    hM = 8,
    hT0 = 9,
    hTm = 10,
    hRate0 = 11,
    hCp = 12,
    hWorkFraction = 13,
    hWc0 = 14,
    hC1 = 15,
    hC2 = 16,
    hEp = 17,
    hDamage = 18,
    hTemperature = 19,
    hRate = 20,
    hWork = 21,
    hStaticYield = 22,
};

constexpr int kErodeFlag = 20;

} // namespace

void mat_jc_field_update(const double* strain, const double* strain_increment, double* stress,
                         std::int32_t& failed_points, double* history, double* params) {
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];
    const double G = h[hShear];
    const double K = h[hBulk];

    double s[6], de[6];
    trial_deviator(stress, strain_increment, 2.0 * G, s, de);

    double rate = h[hRate];
    if (dt > kSmallStep) rate = 0.1 * sym3_equiv_strain(de) / dt + 0.9 * rate;
    double rate_factor = 1.0;
    const double C = h[hC];
    if (C != 0.0 && rate > h[hRate0]) rate_factor = 1.0 + C * std::log(rate / h[hRate0]);

    double temperature = h[hTemperature];
    const double T0 = h[hT0];
    const double Tm = h[hTm];
    double softening = 1.0;
    // At or below T0 the base of the power would be negative: no softening there.
    if (h[hM] != 0.0 && temperature > T0)
        softening = 1.0 - std::pow(std::fmin((temperature - T0) / (Tm - T0), 0.99), h[hM]);

    const double A = h[hA];
    const double B = h[hB];
    const double n = h[hN];
    double ep = h[hEp];
    const double sigma_y = softening * rate_factor * (A + B * std::pow(ep, n));
    double q = 0.0;
    double dep_trial = 0.0;
    double dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
    if (yielded == 1) {
        const double sigma_y_star = softening * rate_factor * (A + B * std::pow(ep + dep_trial, n));
        radial_return(sigma_y, sigma_y_star, q, s, dep_trial, ep, dep);
        if (h[hCp] != 0.0)
            temperature =
                std::fmin(Tm, temperature + h[hWorkFraction] * q * dep / (h[hCp] * h[hDensity]));
    }

    const double pressure = -K * (strain[0] + strain[1] + strain[2]);

    double damage = h[hDamage];
    double work = 0.0;
    const double wc0 = h[hWc0];
    if (wc0 != 0.0) {
        work = wc0;
        if (h[hC1] != 0.0 && dt > kSmallStep)
            work = wc0 * std::pow(1.0 + h[hC1] * dep / dt, h[hC2]);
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
    stress_from(s, pressure, stress);

    h[hEp] = ep;
    h[hDamage] = damage;
    h[hTemperature] = temperature;
    h[hRate] = rate;
    h[hWork] = work;
    h[hStaticYield] = softening * (A + B * std::pow(ep, n));
}

void mat_jc_field_init(double* params, const std::int32_t* function_ids, double* history,
                       double* stiffness, std::int32_t element, std::int32_t point,
                       std::int32_t type) {
    double xyz[3] = {0.0, 0.0, 0.0};
    ip_coord_(element, type, point, xyz);
    eval_context[kContextPoint] = xyz[0];
    eval_context[kContextPoint + 1] = xyz[1];
    eval_context[kContextPoint + 2] = xyz[2];

    double v[20];
    for (int k = 2; k <= 19; ++k)
        v[k] = function_ids[k - 1] != 0 ? curve_value(function_ids[k - 1], 0.0) : params[k - 1];

    double* h = history - 1;
    const double G = v[2] / (2.0 + 2.0 * v[3]);
    const double K = v[2] / (3.0 - 6.0 * v[3]);
    h[hShear] = G;
    h[hBulk] = K;
    for (int k = 7; k <= 19; ++k)
        h[hA + k - 7] = v[k];
    if (h[hRate0] == 0.0) h[hRate0] = 1.0;
    if (h[hWorkFraction] == 0.0) h[hWorkFraction] = 0.9;
    h[hTemperature] = v[12];
    h[hStaticYield] = v[7];
    stiffness[0] = std::fmax(stiffness[0], G);
    stiffness[1] = std::fmax(stiffness[1], K);
}

} // namespace tervane
