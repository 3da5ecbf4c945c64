#include "materials/mat_forming_r.hpp"

#include "core/vector_tensor.hpp"
#include "elements/element_axes.hpp"
#include "functions/function_eval.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tervane {

namespace {

namespace hr = forming_r_history;

enum FormingRSlot : int {
    kCurve = 7,
    kXi = 8,
    kR00 = 9,
    kR45 = 10,
    kR90 = 11,
    kThreshold = 12,
    kResidual = 13,
    kModeWeight = 15,
    kAmplification = 16,
    kInitialBack = 17, // 17..19
    kXiCurve = 24,
    kR00Curve = 25,
    kR45Curve = 26,
    kR90Curve = 27,
    kShear = 197,
    kBulk = 198,
};

// Regularised Cockcroft-Latham: its size scaling uses damage parameters 4 to 6.
constexpr std::int32_t kRegularisedDamage = 17;
constexpr int kMaxPasses = 10;
constexpr double kTolerance = 1e-6;
constexpr double kCurveStep = 0.01;
constexpr double kSlopeStep = 0.001;
constexpr double kQuarterPi = 0.25 * std::numbers::pi;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// Slot k, or its curve of the plastic strain.
double value_at(const double* P, int k, int curve_slot, double ep) {
    const std::int32_t n = nearest(slot(P, curve_slot));
    return n != 0 ? curve_value(n, ep) : slot(P, k);
}

const std::int32_t kZeroSwitch = 0;
const double kZero = 0.0;

} // namespace

void mat_forming_r_update(const double* strain, const double* strain_increment, double* stress,
                          std::int32_t& erosion_mark, double* history, double* params) {
    const double* P = params;
    double* h = history - 1; // h[k] is history variable k
    const double G = slot(P, kShear);
    const double K = slot(P, kBulk);
    const std::int32_t curve = nearest(slot(P, kCurve));

    double ep = h[hr::kPlasticStrain];
    double sigma_y = h[hr::kFlowStress];
    const double stored_flow = sigma_y;
    eval_context[kContextPlasticStrain] = ep;
    eval_context[kContextYieldStress] = sigma_y;
    const bool xi_curve = nearest(slot(P, kXiCurve)) != 0;
    double xi = std::clamp(value_at(P, kXi, kXiCurve, ep), 0.0, 1.0);
    const double R00 = value_at(P, kR00, kR00Curve, ep);
    const double R45 = value_at(P, kR45, kR45Curve, ep);
    const double R90 = value_at(P, kR90, kR90Curve, ep);

    const double volume_strain = strain[0] + strain[1] + strain[2];
    const double pressure = -K * volume_strain;

    double s[6], alpha[6], b[6];
    {
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e =
            (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
        for (int i = 0; i < 3; ++i) {
            s[i] = stress[i] - mean_s + 2.0 * G * (strain_increment[i] - mean_e);
            s[i + 3] = stress[i + 3] + G * strain_increment[i + 3];
        }
    }
    for (int i = 0; i < 6; ++i) {
        alpha[i] = h[hr::kBackStress + i];
        b[i] = s[i] - alpha[i];
    }
    double q = sym3_von_mises(b);

    double damage = h[hr::kDamage];
    double damage2 = h[hr::kDamage2];
    double flow_factor = 1.0;
    const double threshold = slot(P, kThreshold);
    const double residual = slot(P, kResidual);
    if (residual != 0.0 && damage >= threshold) {
        const double progress = std::fmin((damage - threshold) / (1.0 - threshold), 1.0);
        xi = progress;
        flow_factor = 1.0 + (residual - 1.0) * progress;
    }

    double sum = 0.0; // plastic strain increment of the return
    double g = 1.0;
    double sigma_new = sigma_y;
    const double* Q = h + hr::kDirections;
    if (q > sigma_y * flow_factor) {
        double H = 0.0;
        if (!xi_curve && xi == 0.0) {
            sigma_y = curve_value(curve, ep);
            H = (curve_value(curve, ep + kSlopeStep) - sigma_y) / kSlopeStep;
        } else {
            double m[6];
            for (int i = 0; i < 6; ++i)
                m[i] = alpha[i] + b[i] * sigma_y / q;
            // The march of a function-given curve starts from the point's plastic strain.
            double x = ep;
            H = curve_inverse(curve, sym3_von_mises(m), kCurveStep, kContextPlasticStrain, x);
        }

        double bp[6];
        sym3_rotate(b, Q, bp, 1);
        const double c = 1.0 / (2.0 * R45 + 1.0);
        double u = stored_flow;
        for (int pass = 0; pass < kMaxPasses; ++pass) {
            const double N = bp[0] * bp[0] + bp[1] * bp[1] + bp[2] * bp[2];
            double fa = 0.0, fb = 0.0;
            if (N != 0.0) {
                fa = (R00 - 1.0) * bp[0] * std::fmax(bp[0] * bp[0] / N - 1.0 / 6.0, 0.0) /
                     (R00 + 1.0);
                fb = (R90 - 1.0) * bp[1] * std::fmax(bp[1] * bp[1] / N - 1.0 / 6.0, 0.0) /
                     (R90 + 1.0);
            }
            const double n[6] = {3.0 * c * (bp[0] - fb),
                                 3.0 * c * (bp[1] - fa),
                                 3.0 * c * (bp[2] + fa + fb),
                                 bp[3],
                                 bp[4],
                                 bp[5]};
            if (pass == 0 && slot(P, kModeWeight) > 0.0) {
                const double S = n[0] != n[1] ? 0.5 * n[3] / (n[0] - n[1]) : kQuarterPi;
                const double U = n[0] > n[1] ? R00 : R90;
                const double r_theta = U + (R45 - U) * kQuarterPi * std::fabs(S);
                g = 1.0 +
                    slot(P, kModeWeight) *
                        std::fabs(n[2] / std::sqrt(n[0] * n[0] + n[1] * n[1] + 2.0 * n[3] * n[3]) +
                                  1.0 / (1.0 + r_theta));
            }
            const double F = g * flow_factor;
            const double qn = sym3_von_mises(n);
            if (pass == 0 && sigma_y * F > q) break;
            const double dl =
                (q - u * F) / (1.5 *
                                   (n[0] * bp[0] + n[1] * bp[1] + n[2] * bp[2] +
                                    2.0 * (n[3] * bp[3] + n[4] * bp[4] + n[5] * bp[5])) /
                                   q +
                               H * F * qn / (3.0 * G));
            sum += qn * dl / (3.0 * G);
            for (int i = 0; i < 6; ++i)
                bp[i] -= dl * n[i];
            q = sym3_von_mises(bp);
            u = sigma_y + H * sum;
            if (std::fabs(q / (F * u) - 1.0) <= kTolerance) break;
        }
        sigma_new = sigma_y + (1.0 - xi) * H * sum;
        if (sum != 0.0) sym3_rotate(bp, Q, b, 0);
        ep += sum;
    }

    // Kinematic part of the hardening: the back stress takes the share xi of the excess over
    // the flow stress before the return. The relative stress gives up the same amount, so the
    // stress stays where the return left it: s = b + alpha_new with b unshifted would put the
    // point outside its new yield surface by the kinematic share of the hardening.
    if (xi != 0.0) {
        const double qb = sym3_von_mises(b);
        if (qb > sigma_y) {
            const double shift = xi * (qb - sigma_y) / qb;
            for (int i = 0; i < 6; ++i) {
                alpha[i] += shift * b[i];
                b[i] -= shift * b[i];
            }
        }
    }
    for (int i = 0; i < 6; ++i)
        s[i] = b[i] + alpha[i];

    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    if (damage_type != 0 && (damage < 1.0 || failure_type >= 2)) {
        double qs = sym3_von_mises(s);
        double increment = sum;
        const double* D = P + kSlotDamageParameters - 1;
        if (damage_type == kRegularisedDamage && damage >= D[4] && h[hr::kThickness] != 0.0) {
            double lambda[3], frame[9];
            sym3_principal_values(s, lambda);
            sym3_principal_directions(s, lambda, frame);
            double L2 = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double d = vec_dot(frame, h + hr::kAxes + 3 * k);
                L2 += d * d;
            }
            increment *= std::pow(std::fmax(std::sqrt(L2) / D[3], 1.0), D[5]);
        }
        const double before = damage;
        double rate = 0.0, temperature = 0.0;
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1, D, damage, damage2,
                      s, qs, pressure, strain, ep, increment, rate, temperature, volume_strain, Q,
                      kZeroSwitch, kZero);
        if (g > 1.0 && slot(P, kAmplification) > 0.0)
            damage = before + g * slot(P, kAmplification) * (damage - before);
    }

    failed_deviator_clear(s, damage, failure_type, erosion_mark);
    stress_from_deviator(s, pressure, stress);

    h[hr::kPlasticStrain] = ep;
    h[hr::kFlowStress] = sigma_new;
    h[hr::kDamage] = damage;
    h[hr::kDamage2] = damage2;
    for (int i = 0; i < 6; ++i)
        h[hr::kBackStress + i] = alpha[i];
    h[hr::kFlowStressCopy] = sigma_new;
}

void mat_forming_r_init(double* params, double* history, std::int32_t element, std::int32_t type) {
    double* P = params;
    double* h = history - 1;
    for (int k : {kR00, kR45, kR90})
        if (P[k - 1] == 0.0) P[k - 1] = 1.0;
    if (P[kThreshold - 1] == 0.0 && P[kResidual - 1] == 0.0) {
        P[kThreshold - 1] = 1e20;
        P[kResidual - 1] = 1.0;
    }

    double* Q = h + hr::kDirections;
    if (Q[0] == 0.0 && Q[1] == 0.0 && Q[2] == 0.0) {
        std::fill(Q, Q + 9, 0.0);
        Q[0] = Q[4] = Q[8] = 1.0;
    }

    double sigma0 = h[hr::kFlowStress];
    if (sigma0 == 0.0) {
        sigma0 = curve_value(nearest(slot(P, kCurve)), 0.0);
        const double a0[6] = {slot(P, kInitialBack),
                              slot(P, kInitialBack + 1),
                              slot(P, kInitialBack + 2),
                              0.0,
                              0.0,
                              0.0};
        sym3_rotate(a0, Q, h + hr::kBackStress, 0);
    }

    if (nearest(P[kSlotDamageType - 1]) == kRegularisedDamage) {
        // An element without a thickness keeps zero axes: the update then leaves the size
        // factor off instead of dividing by 0.
        std::fill_n(h + hr::kAxes, 9, 0.0);
        element_axes_per_thickness(element, type, h[hr::kThickness], h + hr::kAxes);
    }
    h[hr::kFlowStress] = sigma0;
    h[hr::kFlowStressCopy] = sigma0;
}

namespace {

void forming_r_init(InitPoint& c) {
    mat_forming_r_init(c.P, c.H, c.e, c.t);
}

constexpr DispatchFlags kFormingRDispatch{.failure = Failure::Flag};

void forming_r_group(const FamilyView& v, const GroupCall& g) {
    update_group<kFormingRDispatch>(v, g, [](PointArgs& a) {
        mat_forming_r_update(a.strain, a.deps, a.stress, a.flag, a.h, a.P);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kFormingRLines[] = {
    R(33, 1, "Density"), R(33, 2, "Young's modulus"), R(33, 3, "Poisson's ratio"),
    Curve(33, 7, "lcid"), FcnId(33, 8, "lcxi"), Value(33, 8, "xi"), FcnId(33, 9, "lc00"),
    Value(33, 9, "R00"), FcnId(33, 10, "lc45"), Value(33, 10, "R45"), FcnId(33, 11, "lc90"),
    Value(33, 11, "R90"), R(33, 12, "s0"), R(33, 13, "s1"), R(33, 15, "a0"), R(33, 16, "a1"),
};

constexpr CurveReference kFormingRReferences[] = {
    S(33, 7, 7, req, 2, 1, G_),
    F(33, 8, 24, opt, 2, 2, G_), F(33, 9, 25, opt, 2, 3, G_), F(33, 10, 26, opt, 2, 4, G_),
    F(33, 11, 27, opt, 2, 5, G_),
};
// clang-format on

// Channels: 1 effective plastic strain, 4 damage, 7 first back stress, 10 flow stress,
// 28 second damage, 63 thickness, 68 ductile damage.
constexpr HistoryChannel kFormingRChannels[] = {
    {33, 1, hr::kPlasticStrain},   {33, 4, hr::kDamage},   {33, 7, hr::kBackStress},
    {33, 10, hr::kFlowStressCopy}, {33, 28, hr::kDamage2}, {33, 63, hr::kThickness},
    {33, 68, hr::kDamage},
};

} // namespace

constinit const MaterialDescriptor mat_forming_r_model{
    .facts = {.type = 33,
              .command = "MAT_FORMING_R",
              .words = "FORMING_R",
              .field_unit_tags = "2:4 3:5",
              .history_unit_tags = "2:5 14-19:5",
              .history = {.count = hr::kCount,
                          .damage = hr::kDamage,
                          .crack_damage = hr::kDamage,
                          .increment_1 = hr::kDamage,
                          .increment_2 = hr::kDamage2,
                          .plastic_strain = hr::kPlasticStrain,
                          .material_direction = hr::kDirections,
                          .flow_stress = hr::kFlowStressCopy,
                          .initial_damage = hr::kFlowStress}},
    .type_name = "forming with R-values",
    .block = kFormingRLines,
    .references = kFormingRReferences,
    .channels = kFormingRChannels,
    .parameters = {.damage_slot = true},
    .init = {.routine = forming_r_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kFormingRDispatch,
    .update = forming_r_group,
};

} // namespace tervane
