#include "materials/mat_granular_cap.hpp"

#include "core/messages.hpp"
#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace gs = granular_cap_slot;
namespace hg = granular_cap_history;

constexpr std::int32_t kInvalidValue = 171;
constexpr double kFloor = 1.0e-10;
constexpr double kCapTolerance = 1.0e-3;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t curve_of(const double* P, int k) {
    return static_cast<std::int32_t>(std::lround(slot(P, k)));
}

} // namespace

void mat_granular_cap_update(const double* strain, const double* deps, double* stress,
                             double* history, const double* P) {
    double* h = history - 1; // h[k] is history variable k
    const double h3 = h[hg::kCapStrain];
    const std::int32_t e_curve = curve_of(P, gs::kECurve), nu_curve = curve_of(P, gs::kNuCurve);
    const double E = e_curve != 0 ? curve_value(e_curve, h3) : slot(P, mat_slot::kYoungsModulus);
    const double nu = nu_curve != 0 ? curve_value(nu_curve, h3) : slot(P, mat_slot::kPoissonRatio);
    const double K = E / (3.0 * (1.0 - 2.0 * nu));
    const double G = E / (2.0 * (1.0 + nu));

    const double mean = (stress[0] + stress[1] + stress[2]) / 3.0;
    const double dv = deps[0] + deps[1] + deps[2];
    double p = -mean - K * dv;
    double s[6];
    for (int i = 0; i < 3; ++i) {
        s[i] = stress[i] - mean + 2.0 * G * (deps[i] - dv / 3.0);
        s[i + 3] = stress[i + 3] + G * deps[i + 3];
    }
    double q = sym3_von_mises(s);

    double D = h[hg::kDamage];
    const std::int32_t cap_curve = curve_of(P, gs::kCapCurve);
    const std::int32_t cohesion_curve = curve_of(P, gs::kCohesionCurve);
    const double c1 = std::max(cap_curve != 0 ? curve_value(cap_curve, h3) : 0.0, kFloor);
    const double xi = slot(P, gs::kXi);
    const double s_max = std::min(slot(P, gs::kSigCap), slot(P, gs::kEta) * c1);
    const double c2 = cohesion_curve != 0 && D < 1.0 ? curve_value(cohesion_curve, h3) : 0.0;

    double ep = h[hg::kPlasticStrain];
    double cap_strain = h3;
    double flow_stress = 0.0;
    const double ev = strain[0] + strain[1] + strain[2];
    const double psi = xi != 0.0 ? p / (xi * c1) : 0.0;
    if (xi == 0.0 || psi < 1.0) {
        double limit = c2;
        if (xi != 0.0) {
            if (psi < 0.0)
                limit = c2 != 0.0 ? c2 * (1.0 - std::min(std::fabs(p) / c2, 1.0)) : 0.0;
            else
                limit = psi * s_max + c2;
        }
        limit = std::max(limit, 0.0);
        flow_stress = limit;
        if (q > limit) {
            const double r = limit / q;
            for (double& v : s)
                v *= r;
            const double dp = (1.0 - r) * q / (3.0 * G);
            ep += dp;
            const double B0 = slot(P, gs::kB0), B1 = slot(P, gs::kB1);
            if (B0 != 0.0 && c1 > 0.0)
                // Past the cap pressure (no cap with xi = 0) the pressure factor is 0, not
                // the power of a negative number.
                D += (B1 != 0.0 ? std::pow(std::max(1.0 - p / c1, 0.0), B1) : 1.0) * dp / B0;
        }
    } else {
        const double A = std::max((1.0 - xi) * c1, kFloor);
        const double B = std::max(s_max + c2, kFloor);
        const double onset = xi * c1;
        flow_stress = B;
        const double F = ((p - onset) / A) * ((p - onset) / A) + (q / B) * (q / B);
        if (F > 1.0) {
            double O = std::sqrt(F);
            // The total volumetric compression in single precision, as it is compared.
            const double compression = static_cast<double>(static_cast<float>(-ev));
            for (int pass = 0; pass < kGranularCapPasses; ++pass) {
                const double nq = q / (B * B * O);
                const double np = (p - onset) / (A * A * O);
                const double dl = (O - 1.0) / (np * np + nq * nq);
                if (q != 0.0) {
                    const double r = std::max(1.0 - nq * dl / q, 0.0);
                    for (double& v : s)
                        v *= r;
                    q *= r;
                    ep += q * (1.0 - r) / (3.0 * G);
                }
                if (p != onset) {
                    const double w = std::min(dl * np / (p - onset), 1.0);
                    const double dvp = w * (p - onset) / K;
                    cap_strain += dvp;
                    p -= K * dvp;
                    if (cap_strain < compression) D = 0.0;
                }
                O = std::sqrt((q / B) * (q / B) + ((p - onset) / A) * ((p - onset) / A));
                if (O - 1.0 <= kCapTolerance) break;
            }
        }
    }

    if (p <= -c2) {
        const double et = slot(P, gs::kTensileStrain);
        D = et > 0.0 ? D + (-c2 - p) / (K * et) : 1.0;
        p = -c2;
    }
    for (int i = 0; i < 3; ++i) {
        stress[i] = s[i] - p;
        stress[i + 3] = s[i + 3];
    }
    h[hg::kPlasticStrain] = ep;
    h[hg::kCapStrain] = cap_strain;
    h[hg::kFlowStress] = flow_stress;
    h[hg::kDamage] = std::min(D, 1.0);
    h[hg::kVolumeState] = static_cast<double>(static_cast<float>(std::exp(-ev))) - p / K;
}

void mat_granular_cap_init(const double* P, double* history, double& G, double& K) {
    const std::int32_t e_curve = curve_of(P, gs::kECurve), nu_curve = curve_of(P, gs::kNuCurve);
    const double E = e_curve != 0 ? curve_y_max(e_curve) : slot(P, mat_slot::kYoungsModulus);
    const double nu = nu_curve != 0 ? curve_y_max(nu_curve) : slot(P, mat_slot::kPoissonRatio);
    G = 0.5 * E;
    K = E / (3.0 - 6.0 * nu);
    history[hg::kVolumeState - 1] = 1.0;
}

namespace {

void granular_cap_init(InitPoint& c) {
    mat_granular_cap_init(c.P, c.H, c.o[0], c.o[1]);
}

// The bulk modulus E / (3 (1 - 2 nu)) must stay positive and finite over the whole of the
// elastic curves: a Poisson's ratio of 1/2 or more, or a modulus that reaches 0, would leave
// the pressure update without stiffness or dividing by zero.
void granular_cap_after_echo(MaterialWork& m) {
    standin_steps::granular_cap_after_echo(m);
    const auto range = [&](int curve_slot, int value_slot, double& low, double& high) {
        const std::int32_t n = material_slot_integer(m.slot(curve_slot), false);
        if (m.fcn(value_slot) != 0 && n != 0) {
            curve_y_range_in(n, -1.0e30, 1.0e30, low, high);
        } else {
            low = high = m.slot(value_slot);
        }
    };
    double e_low = 0.0, e_high = 0.0, nu_low = 0.0, nu_high = 0.0;
    range(gs::kECurve, mat_slot::kYoungsModulus, e_low, e_high);
    range(gs::kNuCurve, mat_slot::kPoissonRatio, nu_low, nu_high);
    if (!(e_low > 0.0)) msg_error(m.family(), -1, 1 + m.t, 3, kInvalidValue, 1);
    if (!(1.0 - 2.0 * nu_high > 0.0)) msg_error(m.family(), -1, 1 + m.t, 4, kInvalidValue, 1);
}

void granular_cap_group(const FamilyView& v, const GroupCall& g) {
    update_group<DispatchFlags{}>(
        v, g, [](PointArgs& a) { mat_granular_cap_update(a.strain, a.deps, a.stress, a.h, a.P); });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kLines[] = {
    R(27, 1, "Density"),
    FcnId(27, 2, "Young's modulus (curve ID)"), Value(27, 2, "Young's modulus"),
    FcnId(27, 3, "Poisson's ratio (curve ID)"), Value(27, 3, "Poisson's ratio"),
    Curve(27, 7, "lcid1"), Curve(27, 8, "lcid2"), R(27, 9, "xi"), R(27, 10, "eta"),
    R(27, 11, "sig_cap", D::double_1e20), R(27, 12, "B0"), R(27, 13, "B1"),
};
constexpr CurveReference kReferences[] = {
    S(27, 7, 7, opt, 2, 1, G_), S(27, 8, 8, opt, 2, 2, G_),
    F(27, 2, 31, opt, 1, 3, G_), F(27, 3, 32, opt, 1, 4, G_),
};
constexpr HistoryChannel kChannels[] = {
    {27, 1, 1}, {27, 4, 5}, {27, 10, 4}, {27, 32, 2},
};
// clang-format on

} // namespace

// Not split: the curves are read through the curve table's records.
constinit const MaterialDescriptor mat_granular_cap_model{
    .facts = {27,
              "MAT_GRANULAR_CAP",
              "GRANULAR_CAP",
              "2:4 3:5 13:5",
              "",
              {5, 5, 0, 5, 0, 0, 1, 0, 0, 0, 4, 0, 0}},
    .type_name = "granular with cap",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.after_echo = granular_cap_after_echo},
    .init = {.routine = granular_cap_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep}},
    .update = granular_cap_group,
};

} // namespace tervane
