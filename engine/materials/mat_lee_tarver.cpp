/*
 * Runs the Lee-Tarver point update for the CPU loop and deals with a pressure equilibrium that
 * does not settle. The start routine puts both phases at relative volume 1 and gives the explosive
 * the energy of zero pressure. During a cycle the body calls back with the state of each late
 * pass, which goes to a file and the screen until the pass limit ends the run. The file handle is
 * shared by the writer, the stop and the reset, which has to close it before a new file can be
 * opened.
 */
#include "materials/mat_lee_tarver.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "materials/mat_lee_tarver_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/plasticity.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace tervane {

double jwl_zero_pressure_energy(double A, double B, double R1, double R2, double w) {
    // Setting the JWL pressure to 0 at V = 1 and solving for the energy gives this, so R1, R2 and
    // w must not be 0. With A = 100, B = 0, R1 = 2 and w = 0.5 it is 100 * (0.25 - 1) * exp(-2) /
    // 0.5, about -20.3: a negative energy is a normal result.
    return (A * (w / R1 - 1.0) * std::exp(-R1) + B * (w / R2 - 1.0) * std::exp(-R2)) / w;
}

namespace {

namespace s_ = lee_tarver_slot;
namespace h_ = lee_tarver_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

using lee_tarver_body::Equilibrium;
using lee_tarver_body::Jwl;

// The diagnostics of an equilibrium that does not settle; opened on the first such pass.
std::FILE* diagnostics = nullptr;

// The handle stays open between passes because mode "w" empties the file on opening. A failed open
// leaves it null, so the next pass tries again.
std::FILE* diagnostics_file() {
    if (diagnostics != nullptr) return diagnostics;
    std::string folder(text::trim(output_folder));
    // An empty folder stays empty, which makes the path relative to the working directory; "out"
    // becomes "out/".
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    diagnostics = std::fopen((folder + "lee_tarver_diagnostics.txt").c_str(), "w");
    return diagnostics;
}

// The pass number counts from 1. The body reports from its zero-based pass 50 on, so the first
// pass written is 51.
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
        // Flushed after each pass, since a later one may end the run.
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
    // The file is null when no pass was written, as with the device form, which skips the
    // diagnostics.
    if (diagnostics != nullptr) std::fflush(diagnostics);
    // The declaration is noreturn, so this call must not come back.
    program_exit_(1);
}

void mat_lee_tarver_update(const double* deps, double* stress, double* h, const double* P,
                           double& K, std::int32_t e, std::int32_t p, std::int32_t type) {
    // The null pointer selects the form that reports late passes and stops the run at the limit.
    mat_lee_tarver_update(deps, stress, h, P, K, time_data[kTimeStep], time_data[kCurrentTime], e,
                          p, type, nullptr);
}

void mat_lee_tarver_update(const double* deps, double* stress, double* h, const double* P,
                           double& K, double dt, double t, std::int32_t e, std::int32_t p,
                           std::int32_t type, std::int32_t* unsettled) {
    // The body compares t with time_start to leave out the bulk viscosity in the first cycle. When
    // unsettled is given it never calls the lambda, and e, p and type have no effect.
    lee_tarver_body::point(deps, stress, h, P, K, dt, t, time_start, unsettled,
                           [&](const Equilibrium& q, std::int32_t pass) {
                               const std::int32_t user = element_i2u_(e, type);
                               diagnostics_write(q, pass, e, p, user);
                               // Reached at pass 100, after its state has been written, so the
                               // file ends with the pass that stopped the run.
                               if (pass >= kLeeTarverPassLimit)
                                   lee_tarver_equilibrium_stop(user, p, t);
                           });
}

// Burnt fraction, ignition mark, phase pressures, products energy and viscosity are not written
// here; an unburnt start relies on the caller passing them as 0.
void mat_lee_tarver_init(double* P, double* h, double V0, double element_volume, std::int32_t type,
                         double& G, double& K) {
    if (P[s_::kP0 - 1] == 0.0) P[s_::kP0 - 1] = 1.0;
    const double L = slot(P, s_::kLength) != 0.0 ? slot(P, s_::kLength) : std::cbrt(element_volume);
    // The divisor applies to a given length as well as to the cube root. An element volume of 27
    // without a length gives 3, hence a size of 2.4 for type 2 and 2 for type 5. The bulk
    // viscosity has one term linear in this size and one quadratic.
    const double divisor = type == 2 ? 1.25 : (type == 5 || type == 6 || type == 9) ? 1.5 : 1.0;
    const Jwl u(P, s_::kUnreacted);
    const double eu0 = jwl_zero_pressure_energy(u.A, u.B, u.R1, u.R2, u.w);
    // The stored energy is (1 - lambda) * Vu * eu, which equals eu0 while lambda is 0 and Vu is 1.
    h[h_::kEnergyU - 1] = eu0;
    h[h_::kVolumeU - 1] = 1.0;
    h[h_::kVolumeR - 1] = 1.0;
    h[h_::kInitialVolume - 1] = V0;
    // Unlike the phase energies this is an absolute energy, hence the factor V0; the burn adds e0
    // * dl * V0 to it.
    h[h_::kEnergyBook - 1] = eu0 * V0;
    h[h_::kSize - 1] = L / divisor;
    G = slot(P, mat_slot::kShearModulus);
    K = slot(P, mat_slot::kBulkModulus);
}

void lee_tarver_reset() {
    if (diagnostics != nullptr) std::fclose(diagnostics);
    // Without the null the next diagnostic pass would write to a closed file.
    diagnostics = nullptr;
}

namespace {

// G as given in slot 2, K the unreacted JWL stiffness at V = 1 and the energy of zero
// pressure, E and nu from the two.
void lee_tarver_moduli(MaterialWork& m) {
    const Jwl u(m.slots, s_::kUnreacted);
    const double e = jwl_zero_pressure_energy(u.A, u.B, u.R1, u.R2, u.w);
    m.G = m.slot(2);
    // The pressure argument may be 0 because e was solved to make it so at V = 1.
    m.K = u.stiffness(1.0, 0.0, e);
    standin_steps::from_g_k(m, m.G, m.K);
}

void lee_tarver_after_echo(MaterialWork&) {
    // A run-wide mark that lee_tarver_reset does not clear.
    explosive_present = 1;
}

void lee_tarver_init(InitPoint& c) {
    // The point's own volume goes into the energy book, the product into the cube root for the
    // size. G and K land in o[0] and o[1], which the descriptor's after list picks up as kO1 and
    // kO2.
    mat_lee_tarver_init(c.P, c.H, c.V, c.Vm * c.n, c.t, c.o[0], c.o[1]);
}

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK};

void lee_tarver_group(const FamilyView& v, const GroupCall& g) {
    const std::int32_t type = v.t;
    update_group<kDispatch>(v, g, [type](PointArgs& a) {
        // a.K is only ever raised, so it ends as the largest stiffness among the values passed
        // through it.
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
