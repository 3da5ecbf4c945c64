#include "materials/mat_concrete.hpp"

#include "core/fortran_format.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/element_accessors.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

using namespace concrete_slot;
using namespace concrete;
namespace h_ = concrete_history;

constexpr int kPasses = 100;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

double cap_pressure(double x, std::int32_t n, double p0, double pL) {
    return n != 0 ? p0 + (pL - p0) * std::pow(x, n) : (1.0 - x) * p0 + x * pL;
}

} // namespace

void mat_concrete_update(const double* strain, const double* deps, double* stress, double* h,
                         const double* P, double& bulk, double& word4) {
    const double rho = slot(P, mat_slot::kDensity), G = slot(P, mat_slot::kShearModulus);
    const double K0 = slot(P, kK0), KL = slot(P, kKL), p0 = slot(P, kP0), pL = slot(P, kPL);
    const double epsL = slot(P, kEpsL), ft = slot(P, kFt), fc = slot(P, kFc);
    const double xi = slot(P, kXi), eta = slot(P, kEta), ps = slot(P, kPs);
    const double r = slot(P, kR), sx = slot(P, kS), edot0 = slot(P, kEdot0);
    const double epsfc = slot(P, kEpsFc), smax = slot(P, kSmax) * fc;
    const std::int32_t n = nearest(slot(P, kN));
    const bool split = nearest(slot(P, kSplit)) != 0;
    double* viscous = h + h_::kViscousStress - 1;
    word4 = 0.0;

    double s[6];
    for (int j = 0; j < 6; ++j)
        s[j] = stress[j] - viscous[j];
    const double dt = time_data[kTimeStep];
    const bool stepping = dt > 1.0e-20;
    double qb = 0.0;
    if (stepping) {
        // The bulk viscosity of the last step is put back before the new one is formed.
        for (int j = 0; j < 3; ++j)
            s[j] += h[h_::kBulkViscosity - 1];
        const double rv = (deps[0] + deps[1] + deps[2]) / dt;
        if (rv < 0.0) {
            const double l = h[h_::kLength - 1], a = std::abs(rv);
            qb = rho * l * a * (0.06 * std::sqrt(K0 / rho) + 1.5 * l * a);
        }
    }

    double lambda = h[h_::kPlasticStrain - 1], muc = h[h_::kCompaction - 1];
    double Dt = h[h_::kTensileDamage - 1], Dc = h[h_::kCompressiveDamage - 1];
    double mup = h[h_::kVolumetricPlastic - 1], h7 = h[h_::kPlasticRate - 1];
    double kappa = h[h_::kHardening - 1];
    const double h6 = h[h_::kExtraTension - 1], h9 = h[h_::kVolumetricMax - 1];
    const double l = h[h_::kLength - 1];

    const double x = std::min(muc / epsL, 1.0);
    const double K = (1.0 - x) * K0 + x * KL;
    bulk = std::max(bulk, K);
    const double pcap = cap_pressure(x, n, p0, pL);
    const double top = xi * pcap;

    const double mean = (s[0] + s[1] + s[2]) / 3.0, dm = (deps[0] + deps[1] + deps[2]) / 3.0;
    double S[6];
    for (int j = 0; j < 3; ++j)
        S[j] = s[j] - mean + 2.0 * G * (deps[j] - dm);
    for (int j = 3; j < 6; ++j)
        S[j] = s[j] + G * deps[j];
    const double mu = -(strain[0] + strain[1] + strain[2]);
    double p = K * (mu - mup);
    const DeviatorInvariants inv = deviator_invariants(S);
    const double J0 = inv.squares;
    const double Q = std::sqrt(1.5 * J0);

    double a = 0.0;
    if (p < top) {
        const double z = std::max(p - ps, 0.0) / (top - ps);
        a = (1.0 - Dc * Dc) * slot(P, kEcc) * (1.0 - z) * (1.0 - z);
    }
    double L = 1.0;
    if (a != 0.0) {
        const double J = std::max(J0, 1.0e-20);
        const double c =
            std::clamp(2.598076211353316 * inv.product / (0.5 * J * std::sqrt(0.5 * J)), -1.0, 1.0);
        L = 1.0 - a + a / std::cos(std::acos(c) / 3.0);
    }

    const double zeta = std::max((3.0 * p + ft) / (fc + ft), 0.0);
    const double eut = slot(P, kEpsUt), euc = slot(P, kEpsUc);
    double eu = 0.0;
    if (zeta < 1.0)
        eu = eut + (euc - eut) * zeta;
    else if (zeta < 2.0)
        eu = euc + (euc - eut) * ((zeta - 1.0) - 0.5 * (zeta - 1.0) * (zeta - 1.0));
    else
        eu = 1.5 * euc - 0.5 * eut;

    const double pt = (1.0 - Dc) * (1.0 - Dt) * ps * (1.0 - h6);
    const double xiym = slot(P, kXiYm);
    const double M = ((1.0 - kappa) * xiym + kappa) * eta * L;
    double sy = 0.0, Mp = M;
    if (p < fc / 3.0) {
        sy = std::max(1.0e-4 * ft, M * (p - pt));
    } else {
        const double pc = std::min(p, top);
        sy = M * ((pc - pt) - 0.5 * (pc - fc / 3.0) * (pc - fc / 3.0) / (top - fc / 3.0));
        Mp = M * (top - pc) / (top - fc / 3.0);
    }
    const double slim = std::min(smax, sy);
    const double rr = r, damaged = (1.0 - Dt) * (1.0 - Dc);

    double sigma = 0.0;
    if (p < top || x == 1.0) {
        if (Q <= slim) {
            h7 = 0.0;
            sigma = slim;
        } else {
            const double Gf = slot(P, kGt) + zeta * (slot(P, kGc) - slot(P, kGt));
            const double B = std::max(ft, sy) * l;
            const double Mb = smax < sy ? 0.0 : Mp;
            // The plastic strain rate y whose overstress closes the return.
            const auto g = [&](double y) { return damaged * rr * std::pow(y / edot0, sx); };
            double lo = 0.0, hi = (Q - slim) / (3.0 * G * dt), y = 0.0, sr = 0.0, tot = 0.0;
            for (int pass = 0; pass < kPasses; ++pass) {
                tot = std::max(slim + sr, 0.0);
                if (tot > Q) {
                    hi = std::min(hi, y);
                    y = 0.9 * lo + 0.1 * hi;
                    sr = g(y);
                    continue;
                }
                const double w = (Q - tot) / (3.0 * G * dt);
                if (w > y) {
                    lo = std::max(lo, y);
                    hi = std::min(hi, w);
                } else {
                    if (y > w) hi = std::min(hi, y);
                    if (w < y) lo = std::max(lo, w);
                }
                const double wc = std::clamp(w, lo, hi);
                const double test = std::abs((g(wc) + tot) / (sr + tot) - 1.0);
                y = 0.5 * (lo + hi);
                if (test <= 1.0e-4) break;
                sr = g(y);
            }
            h7 = y;

            double beta = 0.0;
            const double bulking = slot(P, kBulking);
            if (bulking > 0.0 && Mb > 0.0) beta = p <= 0.0 ? 1.0 : std::min(1.0 / Mb, Q / (Mb * p));
            const double b = (1.0 - x) * bulking * beta;
            const double dl = (Q - tot) / (eta * K * b + 3.0 * G);
            const double scale = std::max(1.0 - 3.0 * G * dl / Q, 0.0);
            for (double& v : S)
                v *= scale;
            const double dmup = -Mb * b * dl;
            p -= K * dmup;
            if (kappa < 1.0) {
                // Without a strain to peak the point is at its peak at once.
                kappa = eu > 0.0 ? std::min(kappa + dl / eu, 1.0) : 1.0;
            } else {
                // The damages stay within [0, 1] as they grow: the factors (1 - D) below
                // must not turn negative within the step.
                if (Dc < 1.0) Dt = std::min(Dt + B * dl / (2.0 * Gf), 1.0);
                if (p > 0.0) Dc = std::min(Dc + dl / (epsfc - eu), 1.0);
            }
            lambda += dl;
            mup = std::min(mup + dmup, epsL);
            sigma = tot;
        }
    } else {
        const double bc = std::max((1.0 - xi) * pcap, 1.0e-10);
        const double s1 = std::max(slim, 1.0e-10);
        const double over = p - top;
        const double F = (over / bc) * (over / bc) + (Q / s1) * (Q / s1);
        if (F <= 1.0) {
            sigma = s1;
        } else {
            const bool associated = nearest(slot(P, kAssociated)) == 1;
            const double a1 = associated ? std::max(s1 / bc, 1.0) : 1.0;
            const double a2 = associated ? std::max(bc / s1, 1.0) : 1.0;
            double t = 1.0 / std::sqrt(F), lo = 1.0 - 1.0 / std::max(a1, a2), hi = 1.0;
            double Qn = Q, taken = 0.0, ptaken = p, dg = 0.0, snew = s1;
            for (int pass = 0; pass < kPasses; ++pass) {
                const double dmu = over * a1 * (1.0 - t) / K;
                if (Qn != 0.0) Qn = (1.0 - a2 * (1.0 - t)) * Q;
                const double pn = p - K * dmu;
                dg = (Q - Qn) / 3.0;
                const double rho1 = dg / (G * dt * edot0), rho2 = dmu / (dt * edot0);
                double dpcap = 0.0;
                taken = 0.0;
                ptaken = p;
                if (dmu != 0.0) {
                    const double x1 = x + dmu / epsL;
                    dpcap =
                        n != 0 ? (pL - p0) * std::pow(x1, n) + p0 - pcap : (pL - p0) * dmu / epsL;
                    if (x1 > 1.0) {
                        taken = (1.0 - x) * epsL;
                        ptaken = p - K * taken;
                    } else {
                        taken = dmu;
                        ptaken = pn;
                    }
                }
                const double rate2 = r * std::pow(rho2, sx);
                snew = s1 + (1.0 - Dc) * r * std::pow(rho1, sx) + L * eta * (dpcap + rate2);
                const double u = (pn - top) / (bc + dpcap + rate2);
                const double Fn = std::sqrt(u * u + (Qn / snew) * (Qn / snew));
                if (Fn >= 1.0)
                    hi = std::min(hi, t);
                else
                    lo = std::max(lo, t);
                t = 0.5 * (lo + hi);
                if (std::abs(Fn - 1.0) <= 0.001) break;
            }
            if (taken > 0.0) {
                muc += taken;
                const double x2 = std::min(muc / epsL, 1.0);
                mup = mu - ptaken / ((1.0 - x2) * K0 + x2 * KL);
                Dc += taken / (epsfc - eu);
            }
            if (Q != 0.0)
                for (double& v : S)
                    v *= Qn / Q;
            lambda += dg / G;
            Dc += dg / G / (epsfc - eu);
            p = ptaken;
            h7 = dg / (G * dt);
            sigma = snew;
        }
    }

    if (!split) p = std::max(p, pt);
    Dc = std::min(Dc, 1.0);
    // A fully crushed point carries no hydrostatic tension.
    if (Dc >= 1.0) p = std::max(p, 0.0);
    for (int j = 0; j < 3; ++j)
        stress[j] = S[j] - p;
    for (int j = 3; j < 6; ++j)
        stress[j] = S[j];
    if (stepping) {
        h[h_::kBulkViscosity - 1] = qb;
        for (int j = 0; j < 3; ++j)
            stress[j] -= qb;
    }
    if (!split && Dt >= 1.0) {
        const double pm = -(stress[0] + stress[1] + stress[2]) / 3.0;
        if (pm < 0.0)
            for (int j = 0; j < 3; ++j)
                stress[j] += pm;
        Dt = 1.0;
    }

    const double cdev = slot(P, kCdev), cvol = slot(P, kCvol);
    if (time_data[kCurrentTime] != time_start && cdev + cvol > 0.0 && stepping) {
        const double v = slot(P, kV), left = (1.0 - Dt) * (1.0 - Dc);
        const double de[6] = {deps[0] - dm,  deps[1] - dm,  deps[2] - dm,
                              0.5 * deps[3], 0.5 * deps[4], 0.5 * deps[5]};
        const double dd = de[0] * de[0] + de[1] * de[1] + de[2] * de[2] +
                          2.0 * (de[3] * de[3] + de[4] * de[4] + de[5] * de[5]);
        const double deq = 0.816497 * std::sqrt(dd);
        double vs[6] = {};
        if (deq > 0.0) {
            const double f = cdev * left * (std::pow(deq / (dt * edot0) + 1.0, v) - 1.0) / deq;
            for (int j = 0; j < 6; ++j)
                vs[j] = f * de[j];
        }
        const double tr = deps[0] + deps[1] + deps[2];
        if (tr < 0.0) {
            const double pv2 = cvol * left * (std::pow(std::abs(tr) / (dt * edot0) + 1.0, v) - 1.0);
            for (int j = 0; j < 3; ++j)
                vs[j] -= pv2;
        }
        for (int j = 0; j < 6; ++j) {
            stress[j] += vs[j];
            viscous[j] = vs[j];
        }
    }

    h[h_::kPlasticStrain - 1] = lambda;
    h[h_::kCompaction - 1] = muc;
    h[h_::kTensileDamage - 1] = std::min(Dt, 1.0);
    h[h_::kCompressiveDamage - 1] = Dc;
    h[h_::kVolumetricPlastic - 1] = mup;
    h[h_::kPlasticRate - 1] = h7;
    h[h_::kDamage - 1] = std::max(std::min(Dt, 1.0), Dc);
    h[h_::kVolumetricMax - 1] = std::max(h9, mup);
    h[h_::kTotalPlastic - 1] = lambda + muc;
    h[h_::kStrength - 1] = sigma;
    h[h_::kHardening - 1] = kappa;
}

double mat_concrete_init(const double* P, double* h, double V, std::int32_t n) {
    h[h_::kLength - 1] = std::cbrt(V / n);
    const double rho = slot(P, mat_slot::kDensity), v = slot(P, kV);
    const double dev = slot(P, kCdev) * v / std::sqrt(2.0 * rho * slot(P, 2));
    const double vol = slot(P, kCvol) * v / std::sqrt(2.0 * rho * slot(P, kK0));
    return std::max(dev, vol) / slot(P, kEdot0);
}

void mat_concrete_output(const MaterialWork& m) {
    const double* P = m.slots;
    const double ps = slot(P, kPs), eta = slot(P, kEta), fc = slot(P, kFc);
    const double top = slot(P, kXi) * slot(P, kP0), ecc = slot(P, kEcc);
    const double third = fc / 3.0;
    std::vector<std::string> lines;
    lines.reserve(211);
    const auto line = [&lines](double p, double s1, double s2) {
        lines.push_back(ffmt::E(p * 1e-6, 14, 6) + ffmt::E(s1 * 1e-6, 14, 6) +
                        ffmt::E(s2 * 1e-6, 14, 6));
    };
    const auto section = [&](double p) {
        const double z = (p - ps) / (top - ps);
        return 1.0 + ecc * (1.0 - z) * (1.0 - z);
    };
    for (int k = 0; k <= 10; ++k) {
        const double p = ps + 0.1 * k * (third - ps);
        line(p, -(p - ps) * eta, (p - ps) * eta * section(p));
    }
    double w = 0.0;
    for (int k = 1; k <= 100; ++k) {
        const double p = third + k * 0.01 * (top - third);
        w = eta * ((p - ps) - 0.5 * (p - third) * (p - third) / (top - third));
        line(p, -w, w * section(p));
    }
    for (int i = 1; i <= 100; ++i) {
        const double p = top + i * 0.01 * (1.0 - slot(P, kXi)) * slot(P, kP0);
        const double s2 = std::sqrt(1.00001 - 1e-4 * i * i) * w;
        line(p, -s2, s2);
    }
    write_strength_file(m, "*MAT_CONCRETE", "mat_concrete_" + std::to_string(m.id) + ".out",
                        {"#.p", "#!s1", "#!s2"}, lines);
}

namespace {

// The file is written first, so that a user sees the surface of a parameter set that is then
// refused: the compaction strain divides the compaction state.
void concrete_after_echo(MaterialWork& m) {
    mat_concrete_output(m);
    refuse_zero(m, kEpsL, m.slot(kEpsL));
}

void concrete_init(InitPoint& c) {
    c.o[0] = mat_concrete_init(c.P, c.H, element_volume(c.e, c.t), c.n);
}

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK | kWordD};

void concrete_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_concrete_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(60, 1, "Density"),
    Shear(60),
    R(60, 7, "K_0"),
    R(60, 8, "K_L"),
    R(60, 9, "p_0"),
    R(60, 10, "p_L"),
    R(60, 11, "eps_L"),
    Near(60, 12, "n"),
    R(60, 13, "f_t"),
    R(60, 14, "f_c"),
    R(60, 15, "S_max", D::double_1e20),
    Given(60, 16, "e"),
    R(60, 17, "xi"),
    R(60, 18, "bulking"),
    R(60, 19, "r"),
    R(60, 20, "s"),
    R(60, 21, "c_dev"),
    R(60, 22, "c_vol"),
    R(60, 23, "v"),
    R(60, 24, "xi_ym"),
    R(60, 25, "eps_ut"),
    R(60, 26, "eps_uc"),
    R(60, 27, "G_t"),
    R(60, 28, "G_c"),
    R(60, 29, "eps_fc"),
    Near(60, 30, "split"),
    Near(60, 31, "associated flow"),
    R(60, 34, "edot_0"),
    R(60, 32, "p_s"),
    R(60, 33, "eta"),
};
constexpr HistoryChannel kChannels[] = {{60, 1, 10}, {60, 4, 8},  {60, 10, 19}, {60, 28, 3},
                                        {60, 30, 4}, {60, 31, 6}, {60, 32, 5},  {60, 38, 7}};

} // namespace

// The point update writes only its own point and reads no curve: groups may be split.
constinit const MaterialDescriptor mat_concrete_model{
    .facts = {60,
              "MAT_CONCRETE",
              "CONCRETE_2021",
              "2:4 3:5 9-12:5 15:5 16:5 21:5 23:5 24:5 29:13 30:13",
              "",
              {21, 8, 0, 3, 0, 0, 10, 0, 0, 0, 19, 0, 0}},
    .type_name = "concrete",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::k_slot7_elastic,
                   .failure = standin_steps::concrete_failure,
                   .before_echo = standin_steps::concrete_before_echo,
                   .after_defaults = standin_steps::concrete_after_defaults,
                   .after_echo = concrete_after_echo},
    .init = {.routine = concrete_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = concrete_group,
    .split_groups = true,
};

} // namespace tervane
