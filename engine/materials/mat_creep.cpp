#include "materials/mat_creep.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tervane {

namespace {

namespace hc = creep_history;

enum CreepSlot : int {
    kDensity = 1,
    kYoungs = 2,
    kPoisson = 3,
    kA = 7,
    kB = 8,
    kN = 9,
    kC0 = 10,
    kC1 = 11,
    kC2 = 12,
    kC3 = 13,
    kDragExponent = 14,
    kCurveOffset = 20, // the curve index of slot k sits in slot k + 20
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionCurve = 77,
    kHeatCapacityCurve = 78,
};

constexpr double kNoDrag = 1e20;
constexpr double kMaxCreepFraction = 0.99;
constexpr int kCreepTrials = 100;
constexpr double kCreepTolerance = 1e-4;
// 0.99 / 2^k, k = 0..100: the fractions the bisection visits while it only halves.
constexpr auto kHalvings = [] {
    std::array<double, kCreepTrials + 1> x{};
    x[0] = kMaxCreepFraction;
    for (std::size_t k = 1; k < x.size(); ++k)
        x[k] = 0.5 * x[k - 1];
    return x;
}();
constexpr double kSmallRate = 1e-9;
// The Newton iteration of the plastic factor has no natural end when it oscillates.
constexpr int kPlasticIterations = 50;
constexpr double kPlasticTolerance = 0.001;
constexpr double kSmallFactor = 1e-4;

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

// Slot k, or its curve of temperature at T when one is given.
double value_at(const double* P, int k, double T) {
    const std::int32_t n = index_word(slot(P, k + kCurveOffset));
    return n != 0 ? curve_value(n, T) : slot(P, k);
}

// Thermal volumetric strain from the reference temperature Tref to T.
double thermal_strain(const double* P, double Tref, double T) {
    const std::int32_t n = index_word(slot(P, kExpansionCurve));
    if (n != 0) return 3.0 * (curve_value(n, Tref) - curve_value(n, T));
    return slot(P, kExpansion) * (Tref - T);
}

const double kZeroDirection[9] = {};
const std::int32_t kZeroSwitch = 0;
const double kZero = 0.0;

} // namespace

void mat_creep_update(const double* strain, const double* strain_increment, double* stress,
                      double* history, double* params, double& max_shear, double& max_bulk) {
    double* P = params;
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];

    double T = h[hc::kTemperature];
    eval_context[kContextTemperature] = T;
    const double E = value_at(P, kYoungs, T);
    const double nu = value_at(P, kPoisson, T);
    const double A = value_at(P, kA, T);
    const double B = value_at(P, kB, T);
    const double n = value_at(P, kN, T);
    const double c0 = value_at(P, kC0, T);
    const double c1 = value_at(P, kC1, T);
    const double c2 = value_at(P, kC2, T);
    const double c3 = value_at(P, kC3, T);
    const double G = E / (2.0 + 2.0 * nu);
    const double K = E / (3.0 - 6.0 * nu);
    max_shear = std::fmax(max_shear, G);
    max_bulk = std::fmax(max_bulk, K);

    const double ev = strain[0] + strain[1] + strain[2] +
                      thermal_strain(P, h[hc::kReferenceTemperature], T) + h[hc::kInitialVolume];

    // Trial elastic deviatoric strain and deviator.
    double e[6], s[6];
    const double mean = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    for (int i = 0; i < 3; ++i) {
        e[i] = h[hc::kElasticStrain + i] + strain_increment[i] - mean;
        e[i + 3] = h[hc::kElasticStrain + i + 3] + 0.5 * strain_increment[i + 3];
    }
    for (int i = 0; i < 6; ++i)
        s[i] = 2.0 * G * e[i];
    double f = sym3_von_mises(s);
    if (f == 0.0) f = 1e-20;
    const double C = f / (3.0 * G);

    // Creep: bisection on the fraction x of the trial deviator that creeps away this step.
    const double ec = h[hc::kCreepStrain];
    // Without power hardening of the drag (c3 = 0) its term is exactly 0 wherever the power is
    // finite, which a positive exponent of a creep strain in [0, 1] guarantees.
    const double m = slot(P, kDragExponent);
    const bool no_power = c3 == 0.0 && m > 0.0 && ec >= 0.0 && ec <= 1.0;
    const double drag =
        std::fmax(0.5 * c1, c1 + c2 * ec + (no_power ? 0.0 : c3 * std::pow(ec, m)));
    // A zero step has no rate to balance: nothing creeps.
    double lo = 0.0, hi = kMaxCreepFraction, x = dt > 0.0 ? kMaxCreepFraction : 0.0;
    const bool linear = c0 == 1.0;
    auto residual_at = [&](double y) {
        const double dc = y * C;
        const double rate = dc / dt;
        const double stress_rate = (f - 3.0 * G * dc) / drag;
        // rate > kSmallRate ? rate : kSmallRate is fmax here, a NaN rate included.
        return (rate - (linear ? stress_rate : std::pow(stress_rate, c0))) /
               (rate > kSmallRate ? rate : kSmallRate);
    };
    int trial = 0;
    // The residual at the halving where the search below stops, which the loop's first trial
    // would otherwise form again.
    int known_trial = -1;
    double known_residual = 0.0;
    if (linear && dt > 0.0 && drag > 0.0 && G > 0.0) {
        // The bisection first halves x from 0.99 for as long as the residual stays above the
        // tolerance. For the linear law that residual falls monotonically along the halvings
        // (x = 0.99 / 2^k scales dc and the rate exactly, so each comparison sees the same
        // rounded values as the loop), so the halving where it stops is searched for directly,
        // starting where the rate meets the creep rate of the full stress, f / drag (or the
        // tolerance on the floor of the rate); the loop below then takes over with the very
        // state it would have reached.
        const auto above = [&](int k) {
            const double r = residual_at(kHalvings[static_cast<std::size_t>(k)]);
            if (r > kCreepTolerance) return true;
            known_trial = k;
            known_residual = r;
            return false;
        };
        const double undrained = f / drag;
        const double ratio = kMaxCreepFraction * C / dt /
                             (undrained > kSmallRate ? undrained
                                                     : undrained + kCreepTolerance * kSmallRate);
        int k = ratio > 1.0 ? std::min(kCreepTrials, std::ilogb(std::fmin(ratio, 1e300)) + 1) : 0;
        if (k < kCreepTrials && above(k)) {
            do
                ++k;
            while (k < kCreepTrials && above(k));
        } else {
            while (k > 0 && !above(k - 1))
                --k;
        }
        trial = k;
        x = kHalvings[static_cast<std::size_t>(k)];
        if (k > 0) hi = kHalvings[static_cast<std::size_t>(k - 1)];
    }
    for (; trial < kCreepTrials && dt > 0.0; ++trial) {
        const double residual = trial == known_trial ? known_residual : residual_at(x);
        if (std::fabs(residual) <= kCreepTolerance) break;
        if (residual > 0.0)
            hi = x;
        else
            lo = x;
        x = 0.5 * (lo + hi);
    }
    const double dc = x * C;
    double scale = 1.0 - x;
    f *= 1.0 - x;

    // Plasticity: Newton on the factor l of the return towards the hardened yield stress.
    double ep = h[hc::kPlasticStrain];
    const double sy = A + B * std::pow(ep, n);
    double dp = 0.0;
    if (f > sy) {
        const double d0 = (f - sy) / (3.0 * G);
        double l = 1.0;
        for (int it = 0; it < kPlasticIterations; ++it) {
            const double g = A + B * std::pow(ep + l * d0, n) - (f - l * (f - sy));
            if (std::fabs(g) <= kPlasticTolerance * sy) break;
            double next = l - g / (n * B * d0 * std::pow(ep + l * d0, n - 1.0) + (f - sy));
            if (next < 0.0) next = kSmallFactor;
            if (next == l) break;
            l = next;
        }
        dp = l * d0;
        const double f_new = f - l * (f - sy);
        scale *= f_new / f;
        f = f_new;
        ep += dp;
    }
    for (int i = 0; i < 6; ++i) {
        e[i] *= scale;
        s[i] = 2.0 * G * e[i];
    }

    const std::int32_t damage_type = index_word(P[kSlotDamageType - 1]);
    if (damage_type != 0) {
        double rate = 0.0;
        const double pressure = -K * ev;
        damage_update(damage_type, nearest(P[kSlotFailureType - 1]), P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, h[hc::kDamage], h[hc::kDamage2], s, f,
                      pressure, strain, ep, dp, rate, T, ev, kZeroDirection, kZeroSwitch, kZero);
    }

    for (int i = 0; i < 3; ++i)
        stress[i] = s[i] + K * ev;
    for (int i = 3; i < 6; ++i)
        stress[i] = s[i];

    const std::int32_t cp_curve = index_word(slot(P, kHeatCapacityCurve));
    const double cp = cp_curve != 0 ? curve_value(cp_curve, T) : slot(P, kHeatCapacity);
    if (cp != 0.0) T += slot(P, kWorkFraction) * f * (dp + dc) / (cp * slot(P, kDensity));

    h[hc::kPlasticStrain] = ep;
    h[hc::kCreepStrain] = ec + dc;
    h[hc::kVonMises] = f;
    h[hc::kTemperature] = T;
    for (int i = 0; i < 6; ++i)
        h[hc::kElasticStrain + i] = e[i];
    h[hc::kYield] = sy;
    h[hc::kInelasticRate] = dt > 0.0 ? (dp + dc) / dt : 0.0;
}

void mat_creep_init(double* params, double* stress, double* history) {
    double* P = params;
    double* h = history - 1;
    const double T = h[hc::kTemperature];
    eval_context[kContextTemperature] = T;
    const double Tref = slot(P, kTref) != 0.0 ? slot(P, kTref) : T;

    if (P[kC0 - 1] == 0.0 && nearest(slot(P, kC0 + kCurveOffset)) == 0) P[kC0 - 1] = 1.0;
    if (P[kC1 - 1] == 0.0 && nearest(slot(P, kC1 + kCurveOffset)) == 0) P[kC1 - 1] = kNoDrag;
    if (P[kDragExponent - 1] == 0.0) P[kDragExponent - 1] = 2.0;

    const double E = value_at(P, kYoungs, T);
    const double nu = value_at(P, kPoisson, T);
    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double dev[6] = {stress[0] - mean, stress[1] - mean, stress[2] - mean,
                           stress[3],        stress[4],        stress[5]};
    if (sym3_von_mises(dev) != 0.0) {
        double el[6];
        el[0] = (stress[0] - nu * (stress[1] + stress[2])) / E;
        el[1] = (stress[1] - nu * (stress[2] + stress[0])) / E;
        el[2] = (stress[2] - nu * (stress[0] + stress[1])) / E;
        for (int i = 3; i < 6; ++i)
            el[i] = stress[i] * (1.0 + nu) / E;
        const double trace = el[0] + el[1] + el[2];
        for (int i = 0; i < 3; ++i)
            h[hc::kElasticStrain + i] = el[i] - trace / 3.0;
        for (int i = 3; i < 6; ++i)
            h[hc::kElasticStrain + i] = el[i];
        h[hc::kInitialVolume] = trace;
    } else {
        const double normal = E * slot(P, kExpansion) * (T - Tref) / (6.0 * nu - 3.0);
        stress[0] = stress[1] = stress[2] = normal;
        for (int i = 0; i < 6; ++i)
            h[hc::kElasticStrain + i] = 0.0;
    }
    h[hc::kYield] = value_at(P, kA, T) +
                    value_at(P, kB, T) * std::pow(h[hc::kPlasticStrain], value_at(P, kN, T));
    h[hc::kReferenceTemperature] = Tref;
}

namespace {

void creep_init(InitPoint& c) {
    mat_creep_init(c.P, c.S, c.H);
}

constexpr DispatchFlags kCreepDispatch{.words = kWordG | kWordK};

void creep_group(const FamilyView& v, const GroupCall& g) {
    update_group<kCreepDispatch>(v, g, [](PointArgs& a) {
        mat_creep_update(a.strain, a.deps, a.stress, a.h, a.P, a.G, a.K);
    });
}

// The result files show the creep strain column once a creep material is present.
void creep_after_echo(MaterialWork&) {
    creep_material_flag = 1;
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kCreepLines[] = {
    R(24, 1, "Density"),
    FcnId(24, 2, "Young's modulus (curve ID)"), Value(24, 2, "Young's modulus"),
    FcnId(24, 3, "Poisson's ratio (curve ID)"), Value(24, 3, "Poisson's ratio"),
    FcnId(24, 7, "A (curve ID)"), Value(24, 7, "A"),
    FcnId(24, 8, "B (curve ID)"), Value(24, 8, "B"),
    FcnId(24, 9, "n (curve ID)"), Value(24, 9, "n"),
    FcnId(24, 10, "c0 (curve ID)"), Value(24, 10, "c0"),
    FcnId(24, 11, "c1 (curve ID)"), Value(24, 11, "c1"),
    FcnId(24, 12, "c2 (curve ID)"), Value(24, 12, "c2"),
    FcnId(24, 13, "c3 (curve ID)"), Value(24, 13, "c3"),
};

constexpr CurveReference kCreepReferences[] = {
    F(24, 2, 22, opt, 1, 3, G_), F(24, 3, 23, opt, 1, 4, G_),
    F(24, 7, 27, opt, 2, 1, G_), F(24, 8, 28, opt, 2, 2, G_), F(24, 9, 29, opt, 2, 3, G_),
    F(24, 10, 30, opt, 2, 4, G_), F(24, 11, 31, opt, 2, 5, G_), F(24, 12, 32, opt, 2, 6, G_),
    F(24, 13, 33, opt, 2, 7, G_),
};
// clang-format on

// Channels: 1 effective plastic strain, 3 temperature, 4 damage, 6 creep strain, 10 flow
// stress, 28 second damage, 68 ductile damage.
constexpr HistoryChannel kCreepChannels[] = {
    {24, 1, hc::kPlasticStrain}, {24, 3, hc::kTemperature}, {24, 4, hc::kDamage},
    {24, 6, hc::kCreepStrain},   {24, 10, hc::kYield},      {24, 28, hc::kDamage2},
    {24, 68, hc::kDamage},
};

} // namespace

constinit const MaterialDescriptor mat_creep_model{
    .facts = {.type = 24,
              .command = "MAT_CREEP",
              .words = "CREEP",
              .field_unit_tags = "2:4 3:5 9:5 10:5 13-15:5",
              .history_unit_tags = "3:5 4:8",
              .history = {.count = hc::kCount,
                          .damage = hc::kDamage,
                          .crack_damage = hc::kDamage,
                          .increment_1 = hc::kDamage,
                          .increment_2 = hc::kDamage2,
                          .plastic_strain = hc::kPlasticStrain,
                          .temperature = hc::kTemperature,
                          .plastic_strain_rate = hc::kInelasticRate,
                          .flow_stress = hc::kYield}},
    .type_name = "creep",
    .block = kCreepLines,
    .references = kCreepReferences,
    .channels = kCreepChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .elastic_from_functions = ElasticFromFunctions::yes,
                   .after_echo = creep_after_echo},
    .init = {.routine = creep_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kCreepDispatch,
    .update = creep_group,
};

} // namespace tervane
