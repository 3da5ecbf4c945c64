#include "materials/mat_hot_forming_legacy.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "materials/table_exp.hpp"
#include "model/curves.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane {

namespace {

namespace hl = hot_forming_legacy_history;

enum HotFormingLegacySlot : int {
    kDensity = 1,
    kYoungs = 2,
    kPoisson = 3,
    kC01 = 7,
    kC02 = 8,
    kCs1 = 9,
    kCs2 = 10,
    kCss1 = 11,
    kCss2 = 12,
    kCe1 = 13,
    kCe2 = 14,
    kAvramiA = 15,
    kAvramiB = 16,
    kHardening = 17,
    kQ = 18,
    kRateMin = 19,
    kAveragingTime = 20,
    kTaylor = 23,
    kCreepAlpha = 24,
    kU0 = 25,
    kV0 = 26,
    kFrequency = 27,
    kCr1 = 28,
    kCr2 = 29,
    kYoungsCurve = 31,
    kPoissonCurve = 32,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionCurve = 77,
    kHeatCapacityCurve = 78,
    kGasConstant = 103,
    kAbsoluteOffset = 104,
    kYoungs293 = 196,
    kShear = 197,
    kBulk = 198,
};

constexpr double kInitTemperature = 293.0;
constexpr double kRateFloor = 1e-9;
constexpr int kMaxBisection = 100;
constexpr double kTolerance = 1e-6;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// An index word of the block; most are 0, which needs no rounding.
std::int32_t index_word(double x) {
    return x != 0.0 ? nearest(x) : 0;
}

// std::fmax(x, y) without the library call: y when x is NaN, x when y is.
inline double larger_of(double x, double y) {
    return std::isnan(y) ? x : (x > y ? x : y);
}

double value_at(const double* P, int k, int curve_slot, double T) {
    const std::int32_t n = index_word(slot(P, curve_slot));
    return n != 0 ? curve_value(n, T) : slot(P, k);
}

// Largest magnitude of an exponent whose exponential and its reciprocal are both normal.
constexpr double kExpRange = 700.0;

const double kZeroDirection[9] = {};
const double kZero = 0.0;

} // namespace

void mat_hot_forming_legacy_update(const double* strain, const double* strain_increment,
                                   double* stress, double* history, double* params,
                                   std::int32_t& failed_points) {
    const double* P = params;
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];

    double T = h[hl::kTemperature];
    const double E = value_at(P, kYoungs, kYoungsCurve, T);
    const double nu = value_at(P, kPoisson, kPoissonCurve, T);
    const double cp = value_at(P, kHeatCapacity, kHeatCapacityCurve, T);
    const double G = E / (2.0 * nu + 2.0);

    const std::int32_t expansion_curve = index_word(slot(P, kExpansionCurve));
    const double thermal =
        expansion_curve != 0
            ? 3.0 * (curve_value(expansion_curve, slot(P, kTref)) - curve_value(expansion_curve, T))
            : slot(P, kExpansion) * (slot(P, kTref) - T);
    const double ev = thermal + strain[0] + strain[1] + strain[2] + h[hl::kVolumeOffset];
    const double pressure = -E * ev / (3.0 - 6.0 * nu);

    double s[6];
    {
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e =
            (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
        for (int i = 0; i < 3; ++i) {
            s[i] = stress[i] - mean_s + 2.0 * G * (strain_increment[i] - mean_e);
            s[i + 3] = stress[i + 3] + G * strain_increment[i + 3];
        }
    }
    double q = sym3_von_mises(s);

    const double t_avg = slot(P, kAveragingTime);
    const double memory = t_avg > 0.0 ? std::exp(-time_data[kHalfStep] / t_avg) : 0.0;
    const double rate_prev = larger_of(h[hl::kAveragedRate], kRateFloor);
    // The set-up keeps the absolute temperature positive.
    const double RT = slot(P, kGasConstant) * (T + slot(P, kAbsoluteOffset));
    const double arrhenius = std::exp(slot(P, kQ) / RT);
    const double rate_min = slot(P, kRateMin);

    const double ep0 = h[hl::kPlasticStrain];
    double dep = 0.0, rate = 0.0, X = h[hl::kRecrystallised];
    const double yield0 = slot(P, kC01) * std::log(rate_min * arrhenius) - slot(P, kC02);
    if (q > larger_of(yield0, 0.0) && dt > 0.0) {
        // The constants of the flow stress, read once for the bisection's passes.
        const double C01 = slot(P, kC01), C02 = slot(P, kC02), Cs1 = slot(P, kCs1),
                     Cs2 = slot(P, kCs2), Css1 = slot(P, kCss1), Css2 = slot(P, kCss2),
                     Ce1 = slot(P, kCe1), Ce2 = slot(P, kCe2), avrami_a = slot(P, kAvramiA),
                     avrami_b = slot(P, kAvramiB), hardening = slot(P, kHardening);
        const double three_G = 3.0 * G;
        // The averaged rate times the Arrhenius factor is affine in the relaxed fraction I:
        // Z(I) = rate_scale * I + rate_base, its three rates (current, minimum, previous)
        // gathered once rather than in every pass.
        const double rate_scale = q / (three_G * dt) * (1.0 - memory) * arrhenius;
        const double rate_base = (rate_min + rate_prev * memory) * arrhenius;
        // The hardening factor exp(-2B (ep0 + I q / 3G)) follows the bisection: each pass
        // moves I by half the previous move, so the factor of a move is the square root of
        // the previous one and the exponential is formed once. Used only while no product
        // on the way can leave the normal range; otherwise each pass forms it anew.
        const double decay0 = -2.0 * hardening * ep0;
        const double decay_I = -2.0 * hardening * (q / three_G);
        const bool follow = std::fabs(decay0) + std::fabs(decay_I) < kExpRange;
        double move_factor = follow ? table_exp(0.25 * decay_I) : 0.0;
        double hardening_factor = follow ? table_exp(decay0) * (move_factor * move_factor) : 0.0;
        // Without c_e1 the critical strain, and so the recrystallised fraction, is the same in
        // every pass.
        const auto recrystallised = [&](double lnZ) {
            const double critical = Ce1 * lnZ - Ce2;
            return critical > ep0 ? 0.0
                                  : 1.0 - std::exp(-avrami_a * std::pow(ep0 - critical, avrami_b));
        };
        const bool fixed_fraction = Ce1 == 0.0;
        if (fixed_fraction) X = recrystallised(0.0);
        double lo = 0.0, hi = 1.0, I = 0.5;
        for (int it = 0; it < kMaxBisection; ++it) {
            const double lnZ = std::log(rate_scale * I + rate_base);
            if (!fixed_fraction || !std::isfinite(lnZ)) X = recrystallised(lnZ);
            const double s0 = C01 * lnZ - C02;
            const double ss = Cs1 * lnZ - Cs2;
            const double sss = Css1 * lnZ - Css2;
            const double decay =
                follow ? hardening_factor : std::exp(-2.0 * hardening * (ep0 + I * q / three_G));
            const double wh = std::sqrt(ss * ss + (s0 * s0 - ss * ss) * decay);
            const double flow = wh + X * (sss - wh);
            const double returned = (1.0 - I) * q;
            // std::fmax(returned, flow), NaN of either taken as fmax takes it.
            const double larger = std::isnan(flow) ? returned : (returned > flow ? returned : flow);
            if (std::fabs(flow - returned) / larger <= kTolerance) break;
            if (returned > flow) {
                lo = I;
                hardening_factor *= move_factor;
            } else {
                hi = I;
                hardening_factor /= move_factor;
            }
            move_factor = std::sqrt(move_factor);
            I = 0.5 * (lo + hi);
        }
        // The stress and the increment belong to the same, last estimate.
        dep = I * q / (3.0 * G);
        rate = dep / dt;
        for (double& v : s)
            v *= 1.0 - I;
        q *= 1.0 - I;
    }

    // Without a frequency factor there is no creep law (and nothing to divide by).
    if (q > 0.0 && slot(P, kFrequency) != 0.0) {
        const double J = q - larger_of(slot(P, kCr1) * slot(P, kQ) / RT - slot(P, kCr2), 0.0);
        if (J > 0.0) {
            const double M = slot(P, kTaylor);
            const double aE = slot(P, kCreepAlpha) * E;
            double creep = 64.0 * slot(P, kFrequency) * J * J * std::exp(-slot(P, kU0) / RT) *
                           std::sinh(slot(P, kV0) * J / RT) * dt / (9.0 * M * M * M * aE * aE);
            // A creep step larger than the deviator can give would turn the stress over: it
            // ends at zero stress.
            double c = 1.0 - 3.0 * G * creep / q;
            if (c < 0.0) {
                c = 0.0;
                creep = q / (3.0 * G);
            }
            dep += creep;
            for (double& v : s)
                v *= c;
            q *= c;
        }
    }

    const double ep = ep0 + dep;
    if (cp > 0.0) T += slot(P, kWorkFraction) * dep * q / (slot(P, kDensity) * cp);

    double damage = h[hl::kDamage];
    double damage2 = h[hl::kDamage2];
    const std::int32_t damage_type = index_word(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = index_word(P[kSlotFailureType - 1]);
    if (damage_type != 0 && (damage < 1.0 || failure_type >= 2)) {
        double qs = sym3_von_mises(s);
        double damage_rate = dt > 0.0 ? dep / dt : 0.0;
        const std::int32_t flag = nearest(h[hl::kDamageFlag]);
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, damage, damage2, s, qs, pressure, strain, ep,
                      dep, damage_rate, T, ev, kZeroDirection, flag, kZero);
    }
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, pressure, stress);

    h[hl::kPlasticStrain] = ep;
    h[hl::kTemperature] = T;
    h[hl::kDamage] = damage;
    h[hl::kDamage2] = damage2;
    h[hl::kAveragedRate] = rate + (rate_prev - rate) * memory;
    h[hl::kRate] = rate;
    h[hl::kRecrystallised] = X;
}

void mat_hot_forming_legacy_init(double* params, double& shear, double& bulk) {
    double* P = params;
    if (nearest(slot(P, kYoungsCurve)) != 0)
        P[kYoungs - 1] = curve_value(nearest(slot(P, kYoungsCurve)), kInitTemperature);
    if (nearest(slot(P, kPoissonCurve)) != 0)
        P[kPoisson - 1] = curve_value(nearest(slot(P, kPoissonCurve)), kInitTemperature);
    const double E = slot(P, kYoungs);
    const double nu = slot(P, kPoisson);
    P[kYoungs293 - 1] = E;
    P[kShear - 1] = E / (2.0 * nu + 2.0);
    P[kBulk - 1] = E / (3.0 - 6.0 * nu);
    shear = slot(P, kShear);
    bulk = slot(P, kBulk);
}

namespace {

// The Arrhenius terms divide by the absolute temperature: a point at or below absolute zero
// (a model in kelvin without an initial temperature) has no rates to speak of.
void hot_forming_legacy_init(InitPoint& c) {
    const double absolute = c.H[hl::kTemperature - 1] + slot(c.P, kAbsoluteOffset);
    if (!(absolute > 0.0)) {
        std::printf(" Error: hot forming material, legacy form (type 54) at element %d, point "
                    "%d: the absolute temperature %g is not positive; the thermally activated "
                    "flow needs a temperature above absolute zero\n",
                    element_i2u_(c.e, c.t), c.p, absolute);
        std::fflush(stdout);
        program_exit_(1);
    }
    if (slot(c.P, kFrequency) != 0.0 &&
        (slot(c.P, kTaylor) == 0.0 || slot(c.P, kCreepAlpha) == 0.0)) {
        std::printf(" Error: hot forming material, legacy form (type 54): the creep law has a "
                    "frequency factor v_D but its Taylor factor M or its constant alpha is 0\n");
        std::fflush(stdout);
        program_exit_(1);
    }
    mat_hot_forming_legacy_init(c.P, c.o[0], c.o[1]);
}

constexpr DispatchFlags kHotFormingLegacyDispatch{.failure = Failure::Count, .eos = true};

void hot_forming_legacy_group(const FamilyView& v, const GroupCall& g) {
    update_group<kHotFormingLegacyDispatch>(v, g, [](PointArgs& a) {
        mat_hot_forming_legacy_update(a.strain, a.deps, a.stress, a.h, a.P, a.failed);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kHotFormingLegacyLines[] = {
    R(54, 1, "Density"),
    FcnId(54, 2, "Young's modulus (curve ID)"), Value(54, 2, "Young's modulus"),
    FcnId(54, 3, "Poisson's ratio (curve ID)"), Value(54, 3, "Poisson's ratio"),
    R(54, 7, "c_01"), R(54, 8, "c_02"), R(54, 9, "c_s1", D::one), R(54, 10, "c_s2"),
    R(54, 11, "c_ss1"), R(54, 12, "c_ss2"), R(54, 13, "c_e1"), R(54, 14, "c_e2"),
    R(54, 15, "a"), R(54, 16, "b"), R(54, 17, "B"), R(54, 18, "Q"),
    R(54, 19, "edot_min", D::unit_rate), R(54, 20, "t_avg"), R(54, 23, "M"),
    R(54, 24, "alpha"), R(54, 25, "U_0"), R(54, 26, "V_0"), R(54, 27, "v_D"),
    R(54, 28, "c_r1"), R(54, 29, "c_r2"),
};

constexpr CurveReference kHotFormingLegacyReferences[] = {
    F(54, 2, 31, opt, 0, 0, L_ | G_), F(54, 3, 32, opt, 0, 0, L_ | G_),
};

constexpr HistoryChannel kHotFormingLegacyChannels[] = {
    {54, 1, 1}, {54, 3, 3}, {54, 38, 7}, {54, 71, 8},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_hot_forming_legacy_model{
    .facts = {.type = 54,
              .command = "MAT_HOT_FORMING",
              .words = "HOT_FORMING_LEGACY",
              .field_unit_tags = "2:4 3:5 9:5 10:14 11:2 12:5 14:5 15:5 21:12",
              .history = {.count = hl::kCount,
                          .damage = hl::kDamage,
                          .crack_damage = 6,
                          .increment_1 = hl::kDamage,
                          .increment_2 = hl::kDamage2,
                          .plastic_strain = hl::kPlasticStrain,
                          .temperature = hl::kTemperature}},
    .type_name = "hot forming (legacy)",
    .block = kHotFormingLegacyLines,
    .references = kHotFormingLegacyReferences,
    .channels = kHotFormingLegacyChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .eos_slot = 6,
                   .elastic_from_functions = ElasticFromFunctions::yes,
                   .after_echo = standin_steps::hot_forming_after_echo},
    .init = {.routine = hot_forming_legacy_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kHotFormingLegacyDispatch,
    .update = hot_forming_legacy_group,
};

} // namespace tervane
