/*
 * Computes the stress of a sheet-forming point and sets up its history. The update takes the
 * pressure from the total strain and a trial deviator from the strain increment, then measures the
 * deviator less the back stress in the principal frame of the stored plastic strain. If that
 * measure exceeds the yield stress, it iterates back to the surface, returns to the global axes
 * and lets heating and damage follow. The initialisation must run first, because it fills the
 * yield stress, back stress and plastic strain that the update reads.
 */
#include "materials/mat_forming.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace hf = forming_history;

// Slot numbers count from 1 and are read through slot(), which subtracts 1. Code that indexes P
// directly has to subtract it itself.
enum FormingSlot : int {
    kDensity = 1,
    kCurve = 7,
    kXi = 8,
    kA0 = 9,
    kA1 = 10,
    kDamageThreshold = 11,
    kDistortion = 12,
    kInitialStrain = 15, // 15..17
    kInitialBack = 18,   // 18..20
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kShear = 197,
    kBulk = 198,
};

constexpr int kMaxPasses = 100;
// Relative to the yield stress: at a yield stress of 200 the iteration stops once the gap is 2e-4
// or less.
constexpr double kTolerance = 1e-6;
// 25/54: scales the principal plastic strains to an equivalent strain.
constexpr double kStrainScale = 0.46296296296296297;
// Floor of the strain measure. Without it a point with no plastic strain would divide 0 by 0 when
// the normal weights are formed.
constexpr double kSmallMeasure = 1e-6;
constexpr double kCurveStep = 0.01;
constexpr double kNoYield = 1e20;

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

// std::fmax(x, y) without the library call: y when they are equal or x is NaN, x when y is.
inline double larger(double x, double y) {
    return std::isnan(y) ? x : (x > y ? x : y);
}

// Weighted effective stress of b in the principal frame; weights c (normal) and w (shear).
double weighted_stress(const double* b, const double* c, const double* w) {
    // With normal weights 1 and shear weights 2 this is the von Mises stress of a deviator: (200,
    // -100, -100) without shear gives sqrt(1.5 * 60000) = 300. A shear weight of 2 stands for the
    // two equal off-diagonal terms of the tensor.
    return std::sqrt(1.5 * (c[0] * b[0] * b[0] + c[1] * b[1] * b[1] + c[2] * b[2] * b[2] +
                            w[0] * b[3] * b[3] + w[1] * b[4] * b[4] + w[2] * b[5] * b[5]));
}

const std::int32_t kZeroSwitch = 0;
const double kZero = 0.0;

} // namespace

void mat_forming_update(const double* strain, const double* strain_increment, double* stress,
                        std::int32_t& failed_points, double* history, double* params) {
    const double* P = params;
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, kShear);
    const double K = slot(P, kBulk);

    double temperature = h[hf::kTemperature];
    // Uses total strain, so pressure does not accumulate from step to step. Heating at zero strain
    // makes theta negative and the pressure positive: an expansion of 3e-5 and a temperature 100
    // above the reference give theta = -0.003.
    const double theta =
        strain[0] + strain[1] + strain[2] + slot(P, kExpansion) * (slot(P, kTref) - temperature);
    const double pressure = -K * theta;

    // Trial deviator: the old deviator plus 2G times the deviatoric strain increment.
    double s[6];
    {
        // The old mean stress is dropped here because the pressure above replaces it entirely.
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e =
            (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
        // Normal terms take 2G and shear terms G, since the shear strain increments are
        // engineering shears, twice the tensor value.
        for (int i = 0; i < 3; ++i) {
            s[i] = stress[i] - mean_s + 2.0 * G * (strain_increment[i] - mean_e);
            s[i + 3] = stress[i + 3] + G * strain_increment[i + 3];
        }
    }

    double damage = h[hf::kDamage];
    double damage2 = h[hf::kDamage2];
    const std::int32_t failure_type = index_word(P[kSlotFailureType - 1]);
    const std::int32_t damage_type = index_word(P[kSlotDamageType - 1]);

    // Frame of the accumulated plastic strain tensor.
    double E[6], e[3], V[9];
    // The frame comes from the strain before this step and stays fixed during the return, so the
    // weights need to be formed only once.
    for (int i = 0; i < 6; ++i)
        E[i] = h[hf::kStrainTensor + i];
    sym3_principal_values(E, e);
    sym3_principal_directions(E, e, V);
    double sp[6], ap[6], alpha[6];
    for (int i = 0; i < 6; ++i)
        alpha[i] = h[hf::kBackStress + i];
    sym3_rotate(s, V, sp, 1);
    sym3_rotate(alpha, V, ap, 1);

    // Weights of the yield surface.
    const double measure = larger(
        std::sqrt(kStrainScale * (e[0] * e[0] + e[1] * e[1] + e[2] * e[2])), kSmallMeasure);
    // The arctangent bounds the anisotropy: k grows with strain but stays below a1 * pi / 2 in
    // size.
    const double k = slot(P, kA1) * std::atan(measure);
    double c[3], w[3];
    // For principal strains (0.2, -0.1, -0.1) the measure is 1/6, so k = 0.5 gives weights 0.9,
    // 1.2 and 1.2. The floor at 0 keeps a large k from making a weight negative and spoiling the
    // square root.
    for (int i = 0; i < 3; ++i)
        c[i] = larger(1.0 + k * (1.0 - std::fabs(e[i]) / measure), 0.0);
    const double shear_weight = 2.0 + 2.0 * slot(P, kA0) * measure;
    w[0] = w[1] = w[2] = shear_weight;

    const double threshold = slot(P, kDamageThreshold);
    const double emax = larger(e[0], larger(e[1], e[2]));
    // Needs a tensile principal strain, because the ratios below divide by the largest one.
    if (damage > threshold && emax > 0.0) {
        double r[3];
        for (int i = 0; i < 3; ++i)
            r[i] = larger(e[i], 0.0) / emax;
        // Falls linearly from 1 at the threshold to the distortion factor at damage 1. With
        // threshold 0.2, factor 0.5 and damage 0.6 it is 1 - 0.4 * 0.5 / 0.8 = 0.75.
        const double J =
            1.0 + (threshold - damage) * (1.0 - slot(P, kDistortion)) / (1.0 - threshold);
        // Zero when J is 1, so the surface does not jump as the damage passes the threshold. J =
        // 0.75 gives about 1.167, which multiplies the weight of the most stretched direction by
        // 2.167; compressed directions have r = 0 and keep theirs.
        const double g = 1.5 / (J * J) - 1.5;
        for (int i = 0; i < 3; ++i)
            c[i] *= 1.0 + g * r[i] * r[i];
        w[0] = shear_weight * (1.0 + g * r[0] * r[1]);
        w[1] = shear_weight * (1.0 + g * r[1] * r[2]);
        w[2] = shear_weight * (1.0 + g * r[2] * r[0]);
    }

    double b[6];
    for (int i = 0; i < 6; ++i)
        b[i] = sp[i] - ap[i];
    double q = weighted_stress(b, c, w);
    double sigma_y = h[hf::kYield];

    // An elastic step skips this whole branch and leaves the history as it was.
    if (q > sigma_y) {
        const double xi = slot(P, kXi);
        double ep = h[hf::kPlasticStrain];
        double dep = 0.0;
        double dE[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};

        // The point of the yield surface on the radial line gives the curve abscissa and slope.
        double m[6];
        // The weighted stress scales linearly with b, so the factor sigma_y / q puts the point
        // exactly on the surface.
        for (int i = 0; i < 6; ++i)
            m[i] = ap[i] + b[i] * sigma_y / q;
        // Includes the back stress, so the curve is entered with the full flow stress and not just
        // its isotropic part.
        const double qm = std::sqrt(1.5 * (m[0] * m[0] + m[1] * m[1] + m[2] * m[2] +
                                           2.0 * (m[3] * m[3] + m[4] * m[4] + m[5] * m[5])));
        double curve_strain = h[hf::kCurveStrain];
        // The slope H is found once and held through the passes. The abscissa goes in from the
        // history and is stored again for the next yielding step.
        const double H = curve_inverse(nearest(slot(P, kCurve)), qm, kCurveStep,
                                       kContextPlasticStrain, curve_strain);
        h[hf::kCurveStrain] = curve_strain;

        if (kTolerance * sigma_y < kNoYield) {
            for (int pass = 0; pass < kMaxPasses; ++pass) {
                // Tested before each correction, so a converged state is left alone. After the
                // last pass the loop simply ends and the latest iterate is used.
                if (std::fabs(q - sigma_y) <= kTolerance * sigma_y) break;
                double N[6];
                // Gradient of q with respect to b. For the isotropic case b = (200, -100, -100), q
                // = 300, it is (1, -0.5, -0.5).
                N[0] = 1.5 * c[0] * b[0] / q;
                N[1] = 1.5 * c[1] * b[1] / q;
                N[2] = 1.5 * c[2] * b[2] / q;
                N[3] = 1.5 * w[0] * b[3] / q;
                N[4] = 1.5 * w[1] * b[4] / q;
                N[5] = 1.5 * w[2] * b[5] / q;
                // Unequal weights give the gradient a trace; removing it keeps the plastic flow
                // free of volume change.
                const double t = N[0] + N[1] + N[2];
                const double Nd[3] = {N[0] - t / 3.0, N[1] - t / 3.0, N[2] - t / 3.0};
                const double shear2 = N[3] * N[3] + N[4] * N[4] + N[5] * N[5];
                const double A =
                    (N[0] * N[0] + N[1] * N[1] + N[2] * N[2] - t * t / 3.0 + 0.5 * shear2) *
                    (2.0 * G + xi * H);
                // Equivalent plastic strain per unit of dl, which is 1 for the gradient (1, -0.5,
                // -0.5).
                const double eN = std::sqrt(
                    2.0 / 3.0 * (Nd[0] * Nd[0] + Nd[1] * Nd[1] + Nd[2] * Nd[2] + 0.5 * shear2));
                const double dl = (q - sigma_y) / (A + (1.0 - xi) * H * eN);
                for (int i = 0; i < 3; ++i) {
                    ap[i] += 2.0 / 3.0 * xi * H * dl * Nd[i];
                    sp[i] -= 2.0 * G * dl * Nd[i];
                    dE[i] += dl * Nd[i];
                }
                // The shear gradient is of engineering kind, so each factor is half that of the
                // normal terms. This keeps dE in tensor shear, as the history stores it.
                for (int i = 3; i < 6; ++i) {
                    ap[i] += 1.0 / 3.0 * xi * H * dl * N[i];
                    sp[i] -= G * dl * N[i];
                    dE[i] += 0.5 * dl * N[i];
                }
                dep += eN * dl;
                ep += eN * dl;
                // Isotropic share of the hardening. With xi = 0.25, H = 1000 and a strain step of
                // 0.002 the yield stress rises by 1.5; xi = 1 leaves it constant and moves only
                // the back stress.
                sigma_y += (1.0 - xi) * H * eN * dl;
                for (int i = 0; i < 6; ++i)
                    b[i] = sp[i] - ap[i];
                q = weighted_stress(b, c, w);
            }
        }

        // Back to the global axes.
        double dEg[6];
        sym3_rotate(sp, V, s, 0);
        sym3_rotate(ap, V, alpha, 0);
        sym3_rotate(dE, V, dEg, 0);
        for (int i = 0; i < 6; ++i)
            E[i] += dEg[i];

        const double cp = slot(P, kHeatCapacity);
        // A heat capacity of 0 turns heating off and avoids the division. The pressure and theta
        // of this step keep the old temperature, since they were formed before it changed.
        if (cp != 0.0 && dep != 0.0)
            temperature += slot(P, kWorkFraction) * sigma_y * dep / (cp * slot(P, kDensity));

        // Damage advances only on yielding steps and stops at 1. It comes after the rotation, so
        // it works on the deviator in global axes.
        if (damage_type != 0 && damage < 1.0) {
            double effective = 0.0;
            double rate = 0.0;
            damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                          P + kSlotDamageParameters - 1, damage, damage2, s, effective, pressure,
                          strain, ep, dep, rate, temperature, theta, h + hf::kDirections,
                          kZeroSwitch, kZero);
        }

        h[hf::kPlasticStrain] = ep;
        for (int i = 0; i < 6; ++i) {
            h[hf::kStrainTensor + i] = E[i];
            h[hf::kBackStress + i] = alpha[i];
        }
        h[hf::kYield] = sigma_y;
        h[hf::kDamage] = damage;
        h[hf::kDamage2] = damage2;
        h[hf::kTemperature] = temperature;
    }

    // Reached on elastic steps too, so a point that failed earlier is handled in every step. The
    // pressure is added back last.
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, pressure, stress);
}

void mat_forming_init(double* params, double* stress, double* history) {
    double* P = params;
    double* h = history - 1;
    const double sigma0 = curve_value(nearest(slot(P, kCurve)), 0.0);
    // Both slots at 0 count as not given. The huge threshold then keeps the distortion branch of
    // the update from being entered. The block itself is changed, so a later point finds the
    // values already set.
    if (P[kDamageThreshold - 1] == 0.0 && P[kDistortion - 1] == 0.0) {
        P[kDamageThreshold - 1] = 1e20;
        P[kDistortion - 1] = 1.0;
    }

    // Material directions, one per row; none given means the global axes.
    double M[9];
    for (int i = 0; i < 9; ++i)
        M[i] = h[hf::kDirections + i];
    if (M[0] == 0.0 && M[3] == 0.0 && M[6] == 0.0) {
        std::fill(M, M + 9, 0.0);
        M[0] = M[4] = M[8] = 1.0;
    }

    // Matches the update at zero strain: minus the pressure formed there. A point hotter than the
    // reference starts in compression when the expansion is positive.
    const double thermal =
        slot(P, kExpansion) * slot(P, kBulk) * (slot(P, kTref) - h[hf::kTemperature]);
    stress[0] = stress[1] = stress[2] = thermal;

    h[hf::kPlasticStrain] = 0.0;
    const double e0[6] = {slot(P, kInitialStrain),
                          slot(P, kInitialStrain + 1),
                          slot(P, kInitialStrain + 2),
                          0.0,
                          0.0,
                          0.0};
    const double a0[6] = {
        slot(P, kInitialBack), slot(P, kInitialBack + 1), slot(P, kInitialBack + 2), 0.0, 0.0, 0.0};
    // The principal values are given along the material directions, so they are turned into global
    // axes, the form in which the update reads both tensors.
    sym3_rotate(e0, M, h + hf::kStrainTensor, 0);
    sym3_rotate(a0, M, h + hf::kBackStress, 0);
    // The back stress takes its share out of the initial flow stress: 300 with back stress (20,
    // -10, -10) leaves 300 - 30 = 270, so loading along the back stress still starts to yield at
    // about 300.
    h[hf::kYield] = sigma0 - std::sqrt(1.5 * (a0[0] * a0[0] + a0[1] * a0[1] + a0[2] * a0[2]));
}

namespace {

void forming_init(InitPoint& c) {
    mat_forming_init(c.P, c.S, c.H);
}

// Matches the update's failed_points argument, which the group lambda fills from a.failed.
constexpr DispatchFlags kFormingDispatch{.failure = Failure::Count};

void forming_group(const FamilyView& v, const GroupCall& g) {
    update_group<kFormingDispatch>(v, g, [](PointArgs& a) {
        mat_forming_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kFormingLines[] = {
    R(6, 1, "Density"), R(6, 2, "Young's modulus"), R(6, 3, "Poisson's ratio"),
    Curve(6, 7, "lcid"), R(6, 8, "xi"), R(6, 9, "a0"), R(6, 10, "a1"), R(6, 15, "e11"),
    R(6, 16, "e22"), R(6, 17, "e33"), R(6, 18, "s11"), R(6, 19, "s22"), R(6, 20, "s33"),
};
// clang-format on

constexpr CurveReference kFormingReferences[] = {S(6, 7, 7, req, 2, 1, T_ | X_)};

// Channels: 1 effective plastic strain, 3 temperature, 4 damage, 7 first back stress.
constexpr HistoryChannel kFormingChannels[] = {
    {6, 1, hf::kPlasticStrain},
    {6, 3, hf::kTemperature},
    {6, 4, hf::kDamage},
    {6, 7, hf::kBackStress},
};

} // namespace

// Three of the history entries name the same damage variable; only the second increment points at
// the second one.
constinit const MaterialDescriptor mat_forming_model{
    .facts = {.type = 6,
              .command = "MAT_FORMING",
              .words = "FORMING",
              .history = {.count = hf::kCount,
                          .damage = hf::kDamage,
                          .crack_damage = hf::kDamage,
                          .increment_1 = hf::kDamage,
                          .increment_2 = hf::kDamage2,
                          .plastic_strain = hf::kPlasticStrain,
                          .temperature = hf::kTemperature,
                          .material_direction = hf::kDirections}},
    .type_name = "forming",
    .block = kFormingLines,
    .references = kFormingReferences,
    .channels = kFormingChannels,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .curve_ids_truncated = true,
                   .after_echo = standin_steps::forming_after_echo,
                   .sanity = {.yield_notes = true}},
    .init = {.routine = forming_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kFormingDispatch,
    .update = forming_group,
};

} // namespace tervane
