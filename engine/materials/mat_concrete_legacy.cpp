#include "materials/mat_concrete_legacy.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace concrete_legacy_slot;
using namespace concrete;
namespace h_ = concrete_legacy_history;

constexpr int kBracketPasses = 30;
constexpr int kCapPasses = 20;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

void mat_concrete_legacy_update(const double* strain, const double* deps, double* stress, double* h,
                                const double* P, double& bulk, double& viscous) {
    const double rho = slot(P, mat_slot::kDensity), G = slot(P, mat_slot::kShearModulus);
    const double K0 = slot(P, kK0), KL = slot(P, kKL), p0 = slot(P, kP0), pL = slot(P, kPL);
    const double epsL = slot(P, kEpsL), rs = slot(P, kRs), rp = slot(P, kRp);
    const double epsft = slot(P, kEpsfT), epsfc = slot(P, kEpsfC), c = slot(P, kViscosity);
    const double xi = slot(P, kXi), eta = slot(P, kEta), ps = slot(P, kPs);
    const std::int32_t n = static_cast<std::int32_t>(std::lround(slot(P, kN)));
    double* rate = h + h_::kSmoothedRate - 1;

    viscous = 0.0;
    double S0[6];
    for (int j = 0; j < 6; ++j)
        S0[j] = stress[j] - c * rate[j];

    const double dt = time_data[kTimeStep];
    const bool stepping = dt > 1.0e-20;
    double qb = 0.0;
    if (stepping) {
        const double v = (deps[0] + deps[1] + deps[2]) / dt;
        if (v < 0.0) {
            const double L = h[h_::kLength - 1], a = std::abs(v);
            qb = L * rho * a * (0.06 * std::sqrt(K0 / rho) + 1.5 * L * a);
        }
    }

    double h1 = h[h_::kPlasticStrain - 1], h2 = h[h_::kCompaction - 1];
    double h3 = h[h_::kShearDamage - 1], h4 = h[h_::kCrushDamage - 1];
    double h5 = h[h_::kVolumetricPlastic - 1], h7 = h[h_::kPlasticRate - 1];
    const double h6 = h[h_::kAddedDamage - 1], h9 = h[h_::kVolumetricMax - 1];

    const double s = std::min(h2 / epsL, 1.0);
    const double K = (1.0 - s) * K0 + s * KL;
    bulk = std::max(bulk, K);
    const double pc = n != 0 ? p0 + (pL - p0) * std::pow(s, n) : (1.0 - s) * p0 + s * pL;

    const double mean = (S0[0] + S0[1] + S0[2]) / 3.0, dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    double S[6];
    for (int j = 0; j < 3; ++j)
        S[j] = S0[j] - mean + 2.0 * G * (deps[j] - dm);
    for (int j = 3; j < 6; ++j)
        S[j] = S0[j] + G * deps[j];
    const double ev = -(strain[0] + strain[1] + strain[2]);
    const double p = K * (ev - h5);

    const DeviatorInvariants inv = deviator_invariants(S);
    const double Q = inv.squares;
    const double qt = std::sqrt(1.5 * Q);
    double r = 1.0;
    if (h4 != 1.0) {
        const double J = 0.5 * std::max(Q, 1.0e-20);
        const double z =
            std::clamp(2.598076211353316 * inv.product / (J * std::sqrt(J)), -1.0, 1.0);
        r = h4 + (1.0 - h4) / std::cos(std::acos(z) / 3.0);
    }

    const double onset = xi * pc;
    double sy = (std::min(p, onset) - (1.0 - h6) * (1.0 - h4) * ps) * r * eta;
    const double a = std::min(p / onset, 1.0);
    const double df = p > 0.0 ? (epsfc - epsft) * p / pc : 0.0;

    double pnew = p, y = 0.0;
    if (a < 1.0 || s == 1.0) {
        sy = std::max(sy, 0.0);
        if (qt <= sy) {
            h7 = 0.0;
            y = sy;
        } else {
            // The plastic strain rate x whose strength sy + cs x closes the return.
            const double cs = rs * (1.0 - h4);
            double lo = 0.0, hi = (qt - sy) / (3.0 * G * dt), x = 0.0;
            for (int pass = 0; pass < kBracketPasses; ++pass) {
                y = sy + cs * x;
                if (y > qt) {
                    hi = std::min(hi, x);
                    x = 0.1 * hi + 0.9 * lo;
                    continue;
                }
                const double f = (qt - y) / (3.0 * G * dt);
                if (f > x) {
                    lo = std::max(lo, x);
                    hi = std::min(hi, f);
                } else if (f < x) {
                    hi = std::min(hi, x);
                    lo = std::max(lo, f);
                }
                const double fc = std::clamp(f, lo, hi);
                const double x_old = x;
                x = 0.5 * (lo + hi);
                if (std::abs((y + cs * fc) / (y + cs * x_old) - 1.0) <= 1.0e-4) break;
            }
            double w = 0.0;
            if (p > 0.0)
                w = y == 0.0 ? 0.0 : std::min(qt / (p * eta), 1.0);
            else
                w = h5 > h9 ? 1.0 : 0.0;
            const double beta = (1.0 - std::max(a, 0.0)) * slot(P, kBfac) * w;
            const double dl = (qt - y) / (K * eta * beta + 3.0 * G);
            const double scale = std::max(1.0 - 3.0 * G * dl / qt, 0.0);
            for (double& v : S)
                v *= scale;
            const double dv = -eta * beta * dl;
            pnew = p - K * dv;
            h1 += dl;
            if (h4 < 1.0) h3 += dl / (epsft + df);
            if (pnew > 0.0) h4 += dl / epsfc;
            h5 = std::min(h5 + dv, epsL);
            h7 = x;
        }
    } else {
        sy = std::max(sy, 1.0e-10);
        const double A = std::max((1.0 - xi) * pc, 1.0e-10);
        const double d = p - onset;
        const double F = (d / A) * (d / A) + (qt / sy) * (qt / sy);
        if (F <= 1.0) {
            y = sy;
        } else {
            const bool scaled = slot(P, kCapReturn) == 1.0;
            const double m1 = scaled ? std::max(A / sy, 1.0) : 1.0;
            const double m2 = scaled ? std::max(sy / A, 1.0) : 1.0;
            double t = 1.0 / std::sqrt(F), lo = 1.0 - 1.0 / std::max(m1, m2), hi = 1.0;
            const double cs = rs * (1.0 - h4), cp = rp * (1.0 - h4);
            double qn = qt, taken = 0.0, ptaken = p, dq = 0.0, ed = 0.0;
            for (int pass = 0; pass < kCapPasses; ++pass) {
                if (qn != 0.0) qn = (1.0 - (1.0 - t) * m1) * qt;
                const double dvc = m2 * d * (1.0 - t) / K;
                const double pt = p - K * dvc;
                dq = (qt - qn) / 3.0;
                double dpc = 0.0;
                taken = 0.0;
                ptaken = p;
                if (dvc != 0.0) {
                    const double s1 = s + dvc / epsL;
                    dpc = n == 0 ? dvc / epsL * (pL - p0) : p0 + (pL - p0) * std::pow(s1, n) - pc;
                    if (s1 > 1.0) {
                        taken = (1.0 - s) * epsL;
                        ptaken = p - K * taken;
                    } else {
                        taken = dvc;
                        ptaken = pt;
                    }
                }
                ed = dq / (G * dt);
                const double evr = cp * dvc / dt;
                y = (dpc + evr) * r * eta + cs * ed + sy;
                const double u = (pt - onset) / (evr + A + dpc);
                const double Fn = std::sqrt(u * u + (qn / y) * (qn / y));
                if (Fn >= 1.0)
                    hi = std::min(hi, t);
                else
                    lo = std::max(lo, t);
                t = 0.5 * (lo + hi);
                if (std::abs(Fn - 1.0) <= 0.001) break;
            }
            pnew = ptaken;
            if (taken > 0.0) {
                h2 += taken;
                h4 += taken / epsfc;
                const double s2 = std::min(h2 / epsL, 1.0);
                h5 = ev - pnew / ((1.0 - s2) * K0 + s2 * KL);
            }
            if (qt != 0.0)
                for (double& v : S)
                    v *= qn / qt;
            h1 += dq / G;
            h4 += dq / (G * epsfc);
            h7 = ed;
        }
    }

    // A fully crushed point keeps at least the cut-off pressure (h4 counts before its clamp).
    const double pf = h4 >= 1.0 ? std::max(pnew, ps) : pnew;
    for (int j = 0; j < 3; ++j)
        stress[j] = S[j] - pf;
    for (int j = 3; j < 6; ++j)
        stress[j] = S[j];
    if (stepping) {
        h[h_::kBulkViscosity - 1] = qb;
        for (int j = 0; j < 3; ++j)
            stress[j] -= qb;
    }
    if (time_data[kCurrentTime] != time_start && stepping) {
        const double tau = slot(P, kSmoothing);
        const double X = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
        viscous = X;
        for (int j = 0; j < 3; ++j)
            rate[j] = X * rate[j] + (1.0 - X) * deps[j] / dt;
        for (int j = 3; j < 6; ++j)
            rate[j] = X * rate[j] + (1.0 - X) * 0.5 * deps[j] / dt;
    }

    h3 = std::min(h3, 2.0);
    h4 = std::min(h4, 1.0);
    h[h_::kPlasticStrain - 1] = h1;
    h[h_::kCompaction - 1] = h2;
    h[h_::kShearDamage - 1] = h3;
    h[h_::kCrushDamage - 1] = h4;
    h[h_::kVolumetricPlastic - 1] = h5;
    h[h_::kPlasticRate - 1] = h7;
    h[h_::kDamage - 1] = std::max(h3, h4);
    h[h_::kVolumetricMax - 1] = std::max(h9, h5);
    h[h_::kTotalPlastic - 1] = h1 + h2;
    h[h_::kYield - 1] = y;
    for (int j = 0; j < 6; ++j)
        stress[j] += c * rate[j];
}

double mat_concrete_legacy_init(const double* P, double* h, double V) {
    h[h_::kLength - 1] = std::cbrt(V);
    return slot(P, kViscosity) / std::sqrt(2.0 * slot(P, 2) * slot(P, mat_slot::kDensity));
}

namespace {

// The cap pressure is refused before the echo derives xi from it.
void concrete_legacy_failure(MaterialWork& m) {
    refuse_zero(m, kP0, m.slot(kP0));
    standin_steps::concrete_2017_failure(m);
}

// The other divisors of the update that the command leaves open, once the echo has shown
// them: G, the cap pressure at full compaction, the compaction strain, the failure strains
// (the tensile one is the whole divisor at a pressure of 0 or below) and the cap onset.
void concrete_legacy_after_echo(MaterialWork& m) {
    refuse_zero(m, 2, m.given[2]);
    refuse_zero(m, kPL, m.slot(kPL));
    refuse_zero(m, kEpsL, m.slot(kEpsL));
    refuse_zero(m, kEpsfT, m.slot(kEpsfT));
    refuse_zero(m, kEpsfC, m.slot(kEpsfC));
    refuse_zero(m, kXi, m.slot(kXi));
}

void concrete_legacy_init(InitPoint& c) {
    c.o[0] = mat_concrete_legacy_init(c.P, c.H, c.V);
}

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK | kWordD};

void concrete_legacy_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_concrete_legacy_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(34, 1, "Density"), Shear(34),           R(34, 7, "K_0"),    R(34, 8, "K_L"),
    R(34, 9, "p_0"),     R(34, 10, "p_L"),    R(34, 11, "eps_L"), Near(34, 12, "n"),
    R(34, 13, "f_t"),    R(34, 14, "f_c"),    R(34, 15, "r_s"),   R(34, 16, "r_p", D::one),
    R(34, 17, "epsf_t"), R(34, 18, "epsf_c"), R(34, 19, "c"),     R(34, 20, "G_I"),
    R(34, 21, "xi"),     R(34, 22, "bfac"),   R(34, 23, "K_c"),   R(34, 31, "p_s"),
    R(34, 32, "eta"),
};
constexpr HistoryChannel kChannels[] = {{34, 1, 10}, {34, 4, 8},  {34, 10, 19}, {34, 28, 3},
                                        {34, 30, 4}, {34, 31, 6}, {34, 32, 5},  {34, 38, 7}};

} // namespace

// The point update writes only its own point and reads no curve: groups may be split.
constinit const MaterialDescriptor mat_concrete_legacy_model{
    .facts = {34,
              "MAT_CONCRETE_2017",
              "CONCRETE_2017",
              "2:4 3:5 9-12:5 15-17:5 18:12 19:5 20:12 21:11 22:3 24:5",
              "7:12 11:5 12:2",
              {19, 8, 6, 3, 0, 0, 10, 0, 0, 7, 19, 0, 0}},
    .type_name = "concrete legacy",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::concrete_2017_elastic,
                   .failure = concrete_legacy_failure,
                   .before_echo = standin_steps::concrete_2017_before_echo,
                   .after_echo = concrete_legacy_after_echo},
    .init = {.routine = concrete_legacy_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = concrete_legacy_group,
    .split_groups = true,
};

} // namespace tervane
