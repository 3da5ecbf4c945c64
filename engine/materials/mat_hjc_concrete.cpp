#include "materials/mat_hjc_concrete.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "functions/random_generator.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace hjc_slot;
using namespace concrete;
namespace h_ = hjc_history;

constexpr std::int32_t kFamily = 1021;
constexpr std::int32_t kK0AboveK1 = 250;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

void mat_hjc_concrete_update(const double* strain, const double* deps, double* stress,
                             std::int32_t& failed, double* h, const double* P, double& bulk) {
    const double A = slot(P, kA), B = slot(P, kB), n = slot(P, kN), C = slot(P, kC);
    const double fc = slot(P, kFc), T = slot(P, kT), pc = slot(P, kPc), uc = slot(P, kUc);
    const double pl = slot(P, kPl), ul = slot(P, kUl), K1 = slot(P, kK1);
    const double Kt = slot(P, kKt), G = slot(P, mat_slot::kShearModulus);
    const std::int32_t curve = static_cast<std::int32_t>(std::lround(slot(P, kCurve)));
    const std::int32_t erode = static_cast<std::int32_t>(std::lround(slot(P, kErode)));

    const double dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    const double e[6] = {deps[0] - dm,  deps[1] - dm,  deps[2] - dm,
                         0.5 * deps[3], 0.5 * deps[4], 0.5 * deps[5]};
    const double p0 = -(stress[0] + stress[1] + stress[2]) / 3.0;
    double s[6] = {stress[0] + p0, stress[1] + p0, stress[2] + p0, stress[3], stress[4], stress[5]};

    // The volumetric strain in single precision, as the compaction data were fitted.
    const float trace = static_cast<float>(strain[0] + strain[1] + strain[2]);
    const double mu = 1.0 - static_cast<double>(std::exp(trace));

    double D = h[h_::kDamage - 1], h3 = h[h_::kCompaction - 1], h4 = h[h_::kTensileDamage - 1];
    const double Ke = pc / uc;
    const double f = std::max(h3 / ul, 0.0);
    double K = f * K1 + (1.0 - f) * Ke;
    if (K < Kt && mu > uc) {
        // Keep the old pressure on the unloading line of the crushing slope.
        h3 += p0 / K - p0 / Kt;
        K = Kt;
    }
    const double pt = -T * (1.0 - D);

    double p = 0.0, dmu = 0.0;
    bool tension = false;
    if (f < 1.0) {
        const double trial = K * (mu - h3);
        const double pcr =
            curve > 0 ? std::max(pc, curve_value(curve, mu)) : f * pl + (1.0 - f) * pc;
        if (trial > pcr) {
            dmu = (trial - pcr) / K;
            p = pcr;
            if (pcr - Ke * mu >= 0.0) {
                h3 += dmu;
            } else {
                // The plastic volumetric strain whose interpolated unloading line passes
                // through (mu, pcr).
                const double b = (Ke * (mu + ul) - K1 * mu) / ((K1 - Ke) * ul);
                const double c = (pcr - Ke * mu) / ((K1 - Ke) * ul);
                h3 = ul * (std::sqrt(0.25 * b * b - c) - 0.5 * b);
            }
        } else if (trial < pt) {
            dmu = (pt - trial) / Ke;
            h3 -= dmu;
            p = pt;
            tension = true;
        } else {
            p = trial;
        }
    } else {
        // Fully dense (also when the lock fraction is not a number).
        if (curve > 0 && mu >= slot(P, kMul)) {
            p = curve_value(curve, mu);
            K = (curve_value(curve, mu + 0.001) - p) * 1000.0;
        } else {
            const double mb = mu - ul;
            p = mb * (K1 + mb * (slot(P, kK2) + mb * slot(P, kK3)));
            K = K1 + mb * (2.0 * slot(P, kK2) + 3.0 * mb * slot(P, kK3));
        }
        if (p < pt) tension = true;
        p = std::max(p, pt);
    }
    bulk = std::max(bulk, K);

    for (int k = 0; k < 3; ++k)
        s[k] += 2.0 * G * e[k];
    for (int k = 3; k < 6; ++k)
        s[k] += 2.0 * G * e[k];
    double q = std::sqrt(1.5 * (s[0] * s[0] + s[1] * s[1] + s[2] * s[2] +
                                2.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5])));

    const double de = std::sqrt(2.0 / 3.0 *
                                (e[0] * e[0] + e[1] * e[1] + e[2] * e[2] +
                                 2.0 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5])));
    const double dt = time_data[kTimeStep];
    // No rate from a zero step.
    const double rate = dt > 0.0 ? de / (dt * slot(P, kEps0)) : 0.0;
    const double R =
        1.0 + C * static_cast<double>(std::log(static_cast<float>(std::max(rate, 1.0))));

    const double Pn = p / fc, Tn = T / fc;
    double a = 0.0, b = 0.0;
    if (Pn > 0.0) {
        a = A * R;
        b = B * R * std::pow(Pn, n);
    } else {
        a = A * R * (1.0 + p / T);
    }
    const double ef = std::max(slot(P, kEfmin),
                               slot(P, kD1) * std::pow(std::max(Pn + Tn, 1.0e-20), slot(P, kD2)));

    if (dmu > 0.0) {
        if (erode >= 2 && tension) {
            if (D < 1.0) h4 = std::min(h4 + dmu / ef, 1.0);
        } else {
            D = std::min(D + dmu / ef, 1.0);
        }
    }
    const double sy = fc * ((1.0 - D) * a + b);

    double dp = 0.0;
    const double smax = slot(P, kSfmax) * fc;
    if (q > smax) {
        const double r1 = smax / q;
        const double dp1 = (1.0 - r1) * q / (3.0 * G);
        D = std::min(D + dp1 / ef, 1.0);
        for (double& v : s)
            v *= r1;
        q = smax;
        dp += dp1;
    }
    if (q > sy) {
        // A strength that falls faster with damage than the elastic return can follow leaves
        // no stable damaged state: the point is fully damaged rather than healed.
        const double den = 3.0 * G * ef - A * fc * R;
        D = den > 0.0 ? std::min(D + (q - sy) / den, 1.0) : 1.0;
        const double r2 = fc * ((1.0 - D) * a + b) / q;
        for (double& v : s)
            v *= r2;
        dp += (1.0 - r2) * q / (3.0 * G);
    }

    for (int k = 0; k < 3; ++k)
        stress[k] = s[k] - p;
    for (int k = 3; k < 6; ++k)
        stress[k] = s[k];
    h[h_::kPlasticStrain - 1] += dp;
    h[h_::kDamage - 1] = D;
    h[h_::kCompaction - 1] = h3;
    h[h_::kTensileDamage - 1] = h4;
    h[h_::kVolumetricStrain - 1] = mu;

    if (D >= 1.0 && erode == 1) {
        std::fill(stress, stress + 6, 0.0);
        ++failed;
    }
}

void mat_hjc_concrete_init(double* P, double* h, double V) {
    double* S = P - 1; // S[k] is slot k
    if (S[kEps0] == 0.0) S[kEps0] = 1.0;
    if (std::max(S[kD1], S[kD2]) == 0.0) S[kD1] = 1.0e20;
    const std::int32_t curve = static_cast<std::int32_t>(std::lround(S[kCurve]));
    if (curve > 0) {
        double mul = 0.0;
        curve_inverse_tab(curve, S[kPl], mul);
        // A curve that reaches pl at ul leaves no fully dense slope.
        refuse_zero(kFamily, kCurve, mul - S[kUl]);
        S[kK1] = S[kPl] / (mul - S[kUl]);
        S[kK2] = S[kK3] = 0.0;
        S[kMul] = mul;
    } else {
        S[kMul] = 0.0;
    }
    S[kKt] = (S[kPl] - S[kPc]) / (S[kUl] - S[kUc]);
    const double Ke = S[kPc] / S[kUc];
    if (Ke > S[kK1]) msg_error(kFamily, 0, 3, 8, kK0AboveK1, 1);
    // The crushing branch solves with K1 - pc/uc as divisor.
    refuse_zero(kFamily, kK1, S[kK1] - Ke);

    const double Vr = S[kRefVolume];
    if (Vr != 0.0) {
        const double u = static_cast<double>(random_draw_single());
        const double w = u * std::exp(-V / Vr);
        h[h_::kRandom1 - 1] = S[kScale1] * w;
        h[h_::kRandom2 - 1] = S[kScale2] * w;
    }
}

namespace {

// The divisors of the update that the command leaves open are refused once the echo has
// shown them.
void hjc_after_echo(MaterialWork& m) {
    standin_steps::hjc_concrete_after_echo(m);
    refuse_zero(m, kUc, m.slot(kUc));
    refuse_zero(m, kUl, m.slot(kUl));
    refuse_zero(m, kUl, m.slot(kUl) - m.slot(kUc));
    refuse_zero(m, kFc, m.slot(kFc));
    refuse_zero(m, kT, m.slot(kT));
}

void hjc_init(InitPoint& c) {
    mat_hjc_concrete_init(c.P, c.H, c.V);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Flag, .words = kWordK};

void hjc_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_hjc_concrete_update(a.strain, a.deps, a.stress, a.flag, a.h, a.P, a.K);
    });
}

using namespace slot_lines;
using namespace curve_refs;

constexpr SlotLine kLines[] = {
    R(21, 1, "Density"),
    Shear(21),
    R(21, 7, "A"),
    R(21, 8, "B"),
    R(21, 9, "n"),
    R(21, 10, "C"),
    R(21, 11, "fc"),
    R(21, 12, "T"),
    R(21, 13, "eps0", D::unit_rate),
    R(21, 14, "efmin"),
    R(21, 15, "sfmax"),
    R(21, 16, "pc"),
    R(21, 17, "uc"),
    R(21, 18, "pl"),
    R(21, 19, "ul"),
    R(21, 20, "D1"),
    R(21, 21, "D2"),
    R(21, 22, "K1"),
    R(21, 23, "K2"),
    R(21, 24, "K3"),
    Trunc(21, 25, "erode"),
    Curve(21, 26, "lcid"),
    Trunc(21, 29, "legacy"),
};
constexpr CurveReference kReferences[] = {S(21, 26, 26, opt, 4, 4, X_)};
constexpr HistoryChannel kChannels[] = {{21, 1, 1},  {21, 4, 2},  {21, 28, 4}, {21, 30, 8},
                                        {21, 32, 5}, {21, 84, 6}, {21, 85, 7}};

} // namespace

// Not split: the init draws from the run's one generator and the update may read a curve.
constinit const MaterialDescriptor mat_hjc_concrete_model{
    .facts = {21,
              "MAT_HJC_CONCRETE",
              "HJC_CONCRETE JHC_CONCRETE",
              "2:4 3:5 13:5 14:5 15:12 18:5 20:5 24-26:5",
              "",
              {h_::kCount, h_::kDamage, 0, h_::kTensileDamage, 0, 0, h_::kPlasticStrain, 0, 0, 0, 0,
               0, 0}},
    .type_name = "Holmquist-Johnson-Cook concrete",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.curve_ids_truncated = true,
                   .elastic_input = standin_steps::hjc_concrete_elastic,
                   .failure = standin_steps::hjc_concrete_failure,
                   .before_echo = standin_steps::hjc_concrete_before_echo,
                   .after_echo = hjc_after_echo},
    .init = {.routine = hjc_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kDispatch,
    .update = hjc_group,
};

} // namespace tervane
