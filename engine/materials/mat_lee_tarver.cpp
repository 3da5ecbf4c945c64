#include "materials/mat_lee_tarver.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tervane {

double jwl_eos_pressure(double A, double B, double R1, double R2, double w, double V, double e) {
    return A * (1.0 - w / (R1 * V)) * std::exp(-R1 * V) +
           B * (1.0 - w / (R2 * V)) * std::exp(-R2 * V) + w * e;
}

double jwl_stiffness(double A, double B, double R1, double R2, double w, double V, double p,
                     double e) {
    const double k = w * (e + p) + A * std::exp(-R1 * V) * (R1 - w / V - w / (R1 * V * V)) +
                     B * std::exp(-R2 * V) * (R2 - w / V - w / (R2 * V * V));
    return std::max(0.0, k);
}

double jwl_zero_pressure_energy(double A, double B, double R1, double R2, double w) {
    return (A * (w / R1 - 1.0) * std::exp(-R1) + B * (w / R2 - 1.0) * std::exp(-R2)) / w;
}

namespace {

namespace s_ = lee_tarver_slot;
namespace h_ = lee_tarver_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// The five JWL constants of one phase, from slot `first` on.
struct Jwl {
    double A, B, R1, R2, w;
    explicit Jwl(const double* P, std::int32_t first)
        : A(P[first - 1]), B(P[first]), R1(P[first + 1]), R2(P[first + 2]), w(P[first + 3]) {}
    double pressure(double V, double e) const { return jwl_eos_pressure(A, B, R1, R2, w, V, e); }
    double stiffness(double V, double p, double e) const {
        return jwl_stiffness(A, B, R1, R2, w, V, p, e);
    }
};

// The diagnostics of an equilibrium that does not settle; opened on the first such pass.
std::FILE* diagnostics = nullptr;

std::FILE* diagnostics_file() {
    if (diagnostics != nullptr) return diagnostics;
    std::string folder(text::trim(output_folder));
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    diagnostics = std::fopen((folder + "lee_tarver_diagnostics.txt").c_str(), "w");
    return diagnostics;
}

struct Equilibrium {
    double lambda, relax, scale, m;
    double dVu, dVr, Vu, Vr, pu, pr, Ku, Kr, E, eu, er;
};

void diagnostics_write(const Equilibrium& q, std::int32_t pass, std::int32_t e, std::int32_t p,
                       std::int32_t user) {
    const double t = time_data[kCurrentTime];
    if (std::FILE* f = diagnostics_file(); f != nullptr) {
        std::fprintf(f, "%15.6e %6d %15.6e %15.6e %15.6e %15.6e\n", t, pass, q.lambda, q.relax,
                     q.scale, q.m);
        std::fprintf(f, "dV: %15.6e %15.6e\n", q.dVu, q.dVr);
        std::fprintf(f, "V:  %15.6e %15.6e\n", q.Vu, q.Vr);
        std::fprintf(f, "p:  %15.6e %15.6e\n", q.pu, q.pr);
        std::fprintf(f, "K:  %15.6e %15.6e\n", q.Ku, q.Kr);
        std::fprintf(f, "e:  %15.6e %15.6e %15.6e\n", q.E, q.eu, q.er);
        std::fflush(f);
    }
    std::printf(" Lee-Tarver equilibrium: t %13.5e element %d point %d (id %d) pass %d lambda "
                "%12.4e m %12.4e pu %12.4e pr %12.4e E %12.4e\n",
                t, e, p, user, pass, q.lambda, q.m, q.pu, q.pr, q.E);
}

} // namespace

void lee_tarver_equilibrium_stop(std::int32_t user, std::int32_t p, double t) {
    std::printf(" Error: *MAT_LEE_TARVER: the pressure equilibrium of the two phases found no "
                "solution in %d passes (element %d, point %d, time %.6e)\n",
                kLeeTarverPassLimit, user, p, t);
    std::fflush(stdout);
    if (diagnostics != nullptr) std::fflush(diagnostics);
    program_exit_(1);
}

void mat_lee_tarver_update(const double* deps, double* stress, double* h, const double* P,
                           double& K, std::int32_t e, std::int32_t p, std::int32_t type) {
    mat_lee_tarver_update(deps, stress, h, P, K, time_data[kTimeStep], time_data[kCurrentTime], e,
                          p, type, nullptr);
}

void mat_lee_tarver_update(const double* deps, double* stress, double* h, const double* P,
                           double& K, double dt, double t, std::int32_t e, std::int32_t p,
                           std::int32_t type, std::int32_t* unsettled) {
    const Jwl u(P, s_::kUnreacted), r(P, s_::kProducts);
    const double G = slot(P, mat_slot::kShearModulus);
    const double rho0 = slot(P, mat_slot::kDensity);
    const double e0 = slot(P, s_::kChemicalEnergy);
    const double dv = deps[0] + deps[1] + deps[2];

    double lambda = h[h_::kLambda - 1];
    double ep = h[h_::kPlasticStrain - 1];
    double Eu = h[h_::kEnergyU - 1], Er = h[h_::kEnergyR - 1];
    double pu = h[h_::kPressureU - 1], pr = h[h_::kPressureR - 1];
    const double scale_v = std::exp(dv);
    double Vu = h[h_::kVolumeU - 1] * scale_v, Vr = h[h_::kVolumeR - 1] * scale_v;
    const double V0 = h[h_::kInitialVolume - 1];
    const double size = h[h_::kSize - 1];
    const double q_old = h[h_::kViscosity - 1];
    double ignited = h[h_::kIgnited - 1];
    if (slot(P, s_::kIgnitionA) <= 1.0 - Vu) ignited = 1.0;

    // Unreacted phase: its JWL and the deviatoric strength, which the burnt fraction carries
    // no share of.
    double s[6] = {};
    double eu = 0.0, Ku = 0.0;
    if (lambda < 1.0) {
        eu = Eu / ((1.0 - lambda) * Vu);
        eu -= (pu + eu) * dv * 0.5;
        pu = u.pressure(Vu, eu);
        eu -= (pu + eu) * dv * 0.5;
        Ku = u.stiffness(Vu, pu, eu);
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e = dv / 3.0;
        const double f = 1.0 / (1.0 - lambda);
        for (int i = 0; i < 3; ++i) {
            s[i] = (stress[i] - mean_s) * f + 2.0 * G * (deps[i] - mean_e);
            s[i + 3] = stress[i + 3] * f + G * deps[i + 3];
        }
        const double A = slot(P, s_::kYieldA), B = slot(P, s_::kYieldB), n = slot(P, s_::kYieldN);
        const double sigma_y = A + B * std::pow(ep, n);
        double q = 0.0, dep_trial = 0.0, dep = 0.0;
        std::int32_t yielded = 0;
        vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);
        if (yielded == 1)
            radial_return(sigma_y, A + B * std::pow(ep + dep_trial, n), q, s, dep_trial, ep, dep);
    }

    // Products.
    double er = 0.0, Kr = 0.0;
    if (lambda > 0.0) {
        er = Er / (lambda * Vr);
        er -= (pr + er) * dv * 0.5;
        pr = r.pressure(Vr, er);
        er -= (pr + er) * dv * 0.5;
        er = std::max(er, 0.0);
        Kr = r.stiffness(Vr, pr, er);
    }

    // Pressure equilibrium of a mixture: the volume moves from the phase of lower pressure to
    // the other at constant mixture volume and total energy.
    const double E_total = lambda * Vr * er + (1.0 - lambda) * Vu * eu;
    if (lambda > 0.001 && lambda < 1.0 && E_total > 0.0) {
        Equilibrium q{};
        q.lambda = lambda;
        q.E = E_total;
        q.scale = 1.0 / (0.001 * e0 + std::max(std::abs(pu), std::abs(pr)));
        q.relax = 0.2;
        q.m = 1.0;
        for (std::int32_t pass = 0;; ++pass) {
            Ku = u.stiffness(Vu, pu, eu);
            Kr = r.stiffness(Vr, pr, er);
            const double denominator = lambda * Ku / Vu + (1.0 - lambda) * Kr / Vr;
            // Both phases without stiffness: no volume change can even the pressures.
            if (!(denominator > 0.0)) break;
            double dVu = q.relax * lambda * (pu - pr) / denominator;
            double dVr = dVu * (lambda - 1.0) / lambda;
            const double s1 = std::abs(dVu) > 0.1 * Vu ? 0.1 * Vu / std::abs(dVu) : 1.0;
            const double step =
                std::abs(dVr) > 0.1 * Vr ? std::min(s1, 0.1 * Vr / std::abs(dVr)) : s1;
            dVu *= step;
            dVr *= step;
            const double D = std::abs(pu - pr);
            eu = std::max(0.0, eu - (D + eu) * dVu / (2.0 * Vu));
            er = std::max(0.0, er - (er + D) * dVr / (2.0 * Vr));
            Vu += dVu;
            Vr += dVr;
            pu = u.pressure(Vu, eu);
            pr = r.pressure(Vr, er);
            const double D2 = std::abs(pu - pr);
            eu = std::max(0.0, eu - (D2 + eu) * dVu / (2.0 * Vu));
            er = std::max(0.0, er - (D2 + er) * dVr / (2.0 * Vr));
            const double kept = (1.0 - lambda) * Vu * eu + lambda * Vr * er;
            if (kept != 0.0) {
                eu *= E_total / kept;
                er *= E_total / kept;
            }
            const double m_new = std::abs(pu - pr) * q.scale;
            if ((pass >= 20 && pu < 0.0) || er == 0.0) break;
            q.relax *= m_new > q.m ? 0.5 : 1.1;
            q.m = m_new;
            if (pass >= kLeeTarverDiagnosticPass && unsettled != nullptr) {
                // On a device the point reports and keeps its last pass; the launcher ends
                // the run after the group.
                if (pass + 1 >= kLeeTarverPassLimit) {
                    *unsettled = 1;
                    break;
                }
            } else if (pass >= kLeeTarverDiagnosticPass) {
                q.dVu = dVu;
                q.dVr = dVr;
                q.Vu = Vu;
                q.Vr = Vr;
                q.pu = pu;
                q.pr = pr;
                q.Ku = Ku;
                q.Kr = Kr;
                q.eu = eu;
                q.er = er;
                const std::int32_t user = element_i2u_(e, type);
                diagnostics_write(q, pass + 1, e, p, user);
                if (pass + 1 >= kLeeTarverPassLimit) lee_tarver_equilibrium_stop(user, p, t);
            }
            if (q.m <= 0.01) break;
        }
    }

    K = std::max({K, Ku, lambda > 0.0 ? Kr : 0.0});

    // Artificial bulk viscosity, in compression only and not in the first cycle.
    double qv = 0.0;
    const double rv = dt > 0.0 ? dv / dt : 0.0;
    if (rv < 0.0 && t != time_start) {
        const double c = std::sqrt((lambda * Kr + (1.0 - lambda) * Ku) / rho0);
        qv = rho0 * size * std::abs(rv) * (0.06 * c + 1.5 * size * std::abs(rv));
    }
    Eu = (1.0 - lambda) * Vu * eu - 0.5 * (1.0 - lambda) * Vu * (q_old + qv) * dv;
    Er = lambda * Vr * er - 0.5 * lambda * Vr * (q_old + qv) * dv;
    const double P_mix = lambda * pr + (1.0 - lambda) * pu + qv;

    // Burn.
    if (ignited == 1.0 && lambda < 1.0) {
        const double mu = 1.0 / ((1.0 - lambda) * Vu + lambda * Vr) - 1.0;
        const double a = slot(P, s_::kIgnitionA);
        double w = 0.0;
        if (lambda < slot(P, s_::kF1) && mu > a)
            w += slot(P, s_::kIgnitionI) * std::pow(1.0 - lambda, slot(P, s_::kIgnitionB)) *
                 std::pow(mu - a, slot(P, s_::kIgnitionX));
        if (lambda < slot(P, s_::kF2) && P_mix > 0.0)
            w += slot(P, s_::kG1) * std::pow(1.0 - lambda, slot(P, s_::kGrowthC)) *
                 std::pow(lambda, slot(P, s_::kGrowthD)) * std::pow(P_mix, slot(P, s_::kGrowthY));
        if (lambda >= slot(P, s_::kF3) && pr > 0.0)
            w += slot(P, s_::kG2) * std::pow(1.0 - lambda, slot(P, s_::kGrowthE)) *
                 std::pow(lambda, slot(P, s_::kGrowthG)) * std::pow(P_mix, slot(P, s_::kGrowthZ));
        const double dl = std::min(1.0 - lambda, w * dt);
        if (dl > 0.0) {
            h[h_::kEnergyBook - 1] += e0 * dl * V0;
            const double moved = Eu * dl / (1.0 - lambda);
            Er += e0 * dl + moved;
            Eu -= moved;
            Vr = (dl * Vu + lambda * Vr) / (lambda + dl);
            lambda += dl;
            if (lambda > 1.0) lambda = 1.0; // rounding must not carry it past 1
        }
    }

    const double keep = 1.0 - lambda;
    for (int i = 0; i < 6; ++i)
        stress[i] = s[i] * keep;
    for (int i = 0; i < 3; ++i)
        stress[i] -= P_mix;

    h[h_::kPlasticStrain - 1] = ep;
    h[h_::kLambda - 1] = lambda;
    h[h_::kIgnited - 1] = ignited;
    h[h_::kEnergyU - 1] = Eu;
    h[h_::kEnergyR - 1] = Er;
    h[h_::kPressureU - 1] = pu;
    h[h_::kPressureR - 1] = pr;
    h[h_::kVolumeU - 1] = Vu;
    h[h_::kVolumeR - 1] = Vr;
    h[h_::kViscosity - 1] = qv;
    h[h_::kCompression - 1] = 1.0 - ((1.0 - lambda) * Vu + lambda * Vr);
}

void mat_lee_tarver_init(double* P, double* h, double V0, double element_volume, std::int32_t type,
                         double& G, double& K) {
    if (P[s_::kP0 - 1] == 0.0) P[s_::kP0 - 1] = 1.0;
    const double L = slot(P, s_::kLength) != 0.0 ? slot(P, s_::kLength) : std::cbrt(element_volume);
    const double divisor = type == 2 ? 1.25 : (type == 5 || type == 6 || type == 9) ? 1.5 : 1.0;
    const Jwl u(P, s_::kUnreacted);
    const double eu0 = jwl_zero_pressure_energy(u.A, u.B, u.R1, u.R2, u.w);
    h[h_::kEnergyU - 1] = eu0;
    h[h_::kVolumeU - 1] = 1.0;
    h[h_::kVolumeR - 1] = 1.0;
    h[h_::kInitialVolume - 1] = V0;
    h[h_::kEnergyBook - 1] = eu0 * V0;
    h[h_::kSize - 1] = L / divisor;
    G = slot(P, mat_slot::kShearModulus);
    K = slot(P, mat_slot::kBulkModulus);
}

void lee_tarver_reset() {
    if (diagnostics != nullptr) std::fclose(diagnostics);
    diagnostics = nullptr;
}

namespace {

// G as given in slot 2, K the unreacted JWL stiffness at V = 1 and the energy of zero
// pressure, E and nu from the two.
void lee_tarver_moduli(MaterialWork& m) {
    const Jwl u(m.slots, s_::kUnreacted);
    const double e = jwl_zero_pressure_energy(u.A, u.B, u.R1, u.R2, u.w);
    m.G = m.slot(2);
    m.K = u.stiffness(1.0, 0.0, e);
    standin_steps::from_g_k(m, m.G, m.K);
}

void lee_tarver_after_echo(MaterialWork&) {
    explosive_present = 1;
}

void lee_tarver_init(InitPoint& c) {
    mat_lee_tarver_init(c.P, c.H, c.V, c.Vm * c.n, c.t, c.o[0], c.o[1]);
}

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK};

void lee_tarver_group(const FamilyView& v, const GroupCall& g) {
    const std::int32_t type = v.t;
    update_group<kDispatch>(v, g, [type](PointArgs& a) {
        mat_lee_tarver_update(a.deps, a.stress, a.h, a.P, a.K, a.e, a.p, type);
    });
}

using namespace slot_lines;
// clang-format off
constexpr SlotLine kLines[] = {
    R(46, 1, "Density"), Shear(46, "Shear modulus"), R(46, 7, "A"), R(46, 8, "B"),
    R(46, 9, "n"), R(46, 10, "A_u"), R(46, 11, "B_u"), R(46, 12, "R1_u"), R(46, 13, "R2_u"),
    R(46, 14, "ohm_u"), R(46, 15, "A_r"), R(46, 16, "B_r"), R(46, 17, "R1_r"),
    R(46, 18, "R2_r"), R(46, 19, "ohm_r"), R(46, 20, "e0_r"), R(46, 21, "p0"), R(46, 23, "a"),
    R(46, 24, "b"), R(46, 25, "c"), R(46, 26, "d"), R(46, 27, "e"), R(46, 28, "g"),
    R(46, 29, "I"), R(46, 30, "x"), R(46, 31, "y"), R(46, 32, "z"), R(46, 33, "F1"),
    R(46, 34, "F2"), R(46, 35, "F3"), R(46, 36, "G1"), R(46, 37, "G2"), R(46, 38, "L"),
};
// clang-format on

// Channels: 1 effective plastic strain, 32 compression, 46 burn fraction.
constexpr HistoryChannel kChannels[] = {
    {46, 1, h_::kPlasticStrain}, {46, 32, h_::kCompression}, {46, 46, h_::kLambda}};

} // namespace

// Not split: the equilibrium of a point that does not settle writes diagnostics and may end
// the run.
constinit const MaterialDescriptor mat_lee_tarver_model{
    .facts = {.type = 46,
              .command = "MAT_LEE_TARVER",
              .words = "LEE_TARVER",
              .field_unit_tags =
                  "2:4 3:5 9:5 10:5 12:5 13:5 17:5 18:5 22:5 23:5 31:12 38:12 39:12 40:2",
              .history = {.count = h_::kCount, .plastic_strain = h_::kPlasticStrain}},
    .type_name = "Lee-Tarver",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.moduli = lee_tarver_moduli, .after_echo = lee_tarver_after_echo},
    .init = {.routine = lee_tarver_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kDispatch,
    .update = lee_tarver_group,
};

} // namespace tervane
