/*
 * Stresses a rubber point from its total deformation, adds viscous terms driven by the strain
 * increment, and turns the work they dissipate into heat. Solids build the deformation tensor from
 * F. Shells carry it in history, advance it by the increment, and first solve the zz increment
 * that makes sigma_zz vanish. That solve runs on copies, so history changes once, after the
 * increment is settled. Initialisation must come first, since it stores the volume that scales the
 * solids' dissipated energy. The descriptor at the end ties the init and group routines to type
 * 28.
 */
#include "materials/mat_mooney_rivlin.hpp"

#include "core/run_phase.hpp"
#include "materials/mat_mooney_rivlin_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/rubber_common.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace mooney_rivlin_slot;
namespace h_ = mooney_rivlin_history;
using mooney_rivlin_body::beta_of;
using mooney_rivlin_body::G_of;
using mooney_rivlin_body::slot;
using mooney_rivlin_body::viscous_terms;
using mooney_rivlin_body::volume_strain;

// B' = A B A^T, A = I + the increment (tensor shears); B the identity when not stored yet.
void advance_b(const double* deps, const double* stored, double* out) {
    double B[6] = {1.0, 1.0, 1.0, 0.0, 0.0, 0.0};
    // The diagonal of a left Cauchy-Green tensor is positive, so three zeros there can only mean
    // that nothing has been stored.
    if (stored[0] != 0.0 || stored[1] != 0.0 || stored[2] != 0.0) std::copy(stored, stored + 6, B);
    const double A[3][3] = {{1.0 + deps[0], 0.5 * deps[3], 0.5 * deps[5]},
                            {0.5 * deps[3], 1.0 + deps[1], 0.5 * deps[4]},
                            {0.5 * deps[5], 0.5 * deps[4], 1.0 + deps[2]}};
    const double M[3][3] = {{B[0], B[3], B[5]}, {B[3], B[1], B[4]}, {B[5], B[4], B[2]}};
    double AM[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            AM[i][j] = A[i][0] * M[0][j] + A[i][1] * M[1][j] + A[i][2] * M[2][j];
    // Entry (i, j) of AM A^T is row i of AM times row j of A. From the identity, an xx increment
    // of 0.1 gives out[0] = 1.1 * 1.1 = 1.21.
    const auto r = [&](int i, int j) {
        return AM[i][0] * A[j][0] + AM[i][1] * A[j][1] + AM[i][2] * A[j][2];
    };
    out[0] = r(0, 0);
    out[1] = r(1, 1);
    out[2] = r(2, 2);
    out[3] = r(0, 1);
    out[4] = r(1, 2);
    out[5] = r(0, 2);
}

// sigma_zz of a shell point with zz increment x, the viscous state taken from a scratch copy.
double shell_sigma_zz(double x, const double* strain_start, const double* deps, const double* h,
                      const double* P) {
    // The trial increment goes into a copy, because the solver calls this repeatedly with
    // different x on the same deps.
    double inc[6];
    std::copy(deps, deps + 6, inc);
    inc[2] = x;
    double B[6];
    advance_b(inc, h + h_::kShellB - 1, B);
    const double T = h[h_::kTemperature - 1];
    // strain_start excludes the current increment, so the trace is the start value plus the trial
    // increment.
    const double trace = strain_start[0] + inc[0] + strain_start[1] + inc[1] + strain_start[2] + x;
    double sigma[6];
    // The determinant floor stands for principal values of at least 1e-20 (a collapsing
    // point must not divide by zero).
    mooney_rivlin_stress(B, slot(P, kC1), slot(P, kC2),
                         slot(P, mat_slot::kBulkModulus) * volume_strain(P, trace, T), 1.0e-60,
                         sigma);
    const double dt = time_data[kTimeStep];
    if (dt > 1.0e-20) {
        // Ten terms of six components. viscous_terms overwrites its state, so working on h itself
        // would advance the relaxation once per Newton evaluation.
        double scratch[60];
        std::copy(h, h + 60, scratch);
        double d[6];
        rubber::deviatoric_increment(inc, d);
        double relax = 1.0;
        viscous_terms(d, dt, scratch, P, sigma, relax);
    }
    return sigma[2];
}

} // namespace

void mooney_rivlin_stress(const double* b, double C1, double C2, double Kl, double det_floor,
                          double* sigma) {
    mooney_rivlin_body::stress_of(b, C1, C2, Kl, det_floor, sigma);
}

// The steps match point_with in the body header, so a change to one has to be made in the other as
// well.
void mat_mooney_rivlin_update(const double* strain, const double* deps, double* stress,
                              const double* F, double* h, const double* P, double /*volume*/,
                              double& relax) {
    double T = h[h_::kTemperature - 1];
    const double l = volume_strain(P, strain[0] + strain[1] + strain[2], T);
    // b = F F^T from the rows of F, in the order xx, yy, zz, xy, yz, zx.
    const double b[6] = {
        F[0] * F[0] + F[1] * F[1] + F[2] * F[2], F[3] * F[3] + F[4] * F[4] + F[5] * F[5],
        F[6] * F[6] + F[7] * F[7] + F[8] * F[8], F[0] * F[3] + F[1] * F[4] + F[2] * F[5],
        F[3] * F[6] + F[4] * F[7] + F[5] * F[8], F[0] * F[6] + F[1] * F[7] + F[2] * F[8]};
    mooney_rivlin_stress(b, slot(P, kC1), slot(P, kC2), slot(P, mat_slot::kBulkModulus) * l, 0.0,
                         stress);
    const double dt = time_data[kTimeStep];
    // viscous_terms stops at the first term with G = 0, so a zero G1 means there are no terms to
    // work out. The step test guards its division by dt.
    if (dt > 1.0e-20 && G_of(P, 1) != 0.0) {
        double d[6];
        rubber::deviatoric_increment(deps, d);
        const double W = viscous_terms(d, dt, h + h_::kViscous - 1, P, stress, relax);
        const double cp = rubber::heat_capacity(P, T);
        if (cp != 0.0) T += W / (cp * slot(P, mat_slot::kDensity));
        // W is an energy per volume; exp(l) times the volume stored at initialisation turns it
        // into the energy of the point.
        h[h_::kDissipated - 1] += W * std::exp(l) * h[h_::kVolume - 1];
        h[h_::kTemperature - 1] = T;
    }
}

void mat_mooney_rivlin_init(const double* P, double* h, double& viscous_length, double volume) {
    // Without terms beta_min keeps this value but the sum stays 0, so the viscous length is 0.
    double beta_min = 1.0e20;
    for (std::int32_t i = 1; i <= kTerms; ++i)
        if (G_of(P, i) != 0.0) beta_min = std::min(beta_min, beta_of(P, i));
    beta_min = std::max(beta_min, 1.0e-10);
    double sum = 0.0;
    // With G = 2, 3 and beta = 0.1, 0.5 the sum is 20 + 6 = 26, and beta_min * sum = 2.6. The
    // floor on beta keeps a term without decay constant from dividing by zero.
    for (std::int32_t i = 1; i <= kTerms; ++i)
        sum += G_of(P, i) / std::max(beta_of(P, i), 1.0e-10);
    viscous_length =
        beta_min * sum /
        std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) * slot(P, mat_slot::kDensity));
    h[h_::kVolume - 1] = volume;
}

void mooney_rivlin_thickness_solve(const double* strain_start, double* deps, const double* h,
                                   const double* P) {
    // The lower bound keeps 1 + x at 0.1 or more, so a trial cannot flatten the point or turn it
    // inside out.
    double x = std::max(deps[2], -0.9);
    const double E_in = slot(P, mat_slot::kYoungsModulus);
    // The tolerance needs a stiffness scale; 6 (C1 + C2) replaces a Young's modulus that is not
    // positive.
    const double E = E_in > 0.0 ? E_in : 6.0 * (slot(P, kC1) + slot(P, kC2));
    const double tol = std::max(1.0e-8 * E, 1.0e-8);
    for (int step = 0; step < 8; ++step) {
        const double s = shell_sigma_zz(x, strain_start, deps, h, P);
        if (std::abs(s) <= tol) break;
        // Forward difference for the slope: the step is 1e-6 while |x| is at most 1 and grows with
        // |x| beyond that.
        const double delta = std::max(1.0e-6 * std::max(std::abs(x), 1.0), 1.0e-8);
        const double slope = (shell_sigma_zz(x + delta, strain_start, deps, h, P) - s) / delta;
        // Written as a negation so that a NaN slope also ends the loop, leaving the last x in
        // place.
        if (!(std::abs(slope) > 1.0e-20)) break;
        x += std::clamp(-s / slope, -0.25, 0.25);
        x = std::max(x, -0.9);
    }
    deps[2] = x;
}

void mat_mooney_rivlin_shell_update(double* strain, double* deps, double* stress, double* h,
                                    const double* P, double& thickness, double& relax) {
    // strain arrives with the increment already added; the solver needs the state before it.
    double start[6];
    for (int k = 0; k < 6; ++k)
        start[k] = strain[k] - deps[k];
    const double old_zz = deps[2];
    mooney_rivlin_thickness_solve(start, deps, h, P);
    strain[2] = start[2] + deps[2];
    // The incoming thickness is taken to contain the factor 1 + old_zz, which is divided out
    // before the solved one goes in. With 1.02, old_zz = 0.02 and a solved increment of -0.01 the
    // result is 0.99.
    const double denominator = std::abs(1.0 + old_zz) > 1.0e-20 ? 1.0 + old_zz : 1.0;
    thickness *= (1.0 + deps[2]) / denominator;

    double T = h[h_::kTemperature - 1];
    const double cp = rubber::heat_capacity(P, T);
    const double l = volume_strain(P, strain[0] + strain[1] + strain[2], T);
    double B[6];
    // Reads the stored tensor of the previous step, so it must come before the copy back into
    // history below.
    advance_b(deps, h + h_::kShellB - 1, B);
    mooney_rivlin_stress(B, slot(P, kC1), slot(P, kC2), slot(P, mat_slot::kBulkModulus) * l,
                         1.0e-60, stress);
    const double dt = time_data[kTimeStep];
    if (dt > 1.0e-20) {
        double d[6];
        rubber::deviatoric_increment(deps, d);
        const double W = viscous_terms(d, dt, h + h_::kViscous - 1, P, stress, relax);
        if (cp != 0.0) T += W / (cp * slot(P, mat_slot::kDensity));
        h[h_::kDissipated - 1] += W;
    }
    h[h_::kTemperature - 1] = T;
    std::copy(B, B + 6, h + h_::kShellB - 1);
    // The solver stops within a tolerance or after its last step; the remainder is cleared to keep
    // exact plane stress.
    stress[2] = 0.0;
}

namespace {

void mooney_rivlin_init(InitPoint& c) {
    mat_mooney_rivlin_init(c.P, c.H, c.o[0], c.V);
}

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordD, .d_one = true};

void mooney_rivlin_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) { soft_body::mooney_rivlin28(a); });
}

using namespace slot_lines;

// Names the first four of the ten G and beta pairs that the update reads.
constexpr SlotLine kLines[] = {
    R(28, 1, "Density"), R(28, 2, "Bulk modulus"), R(28, 7, "C1"),  R(28, 8, "C2"),
    R(28, 9, "G1"),      R(28, 10, "beta1"),       R(28, 11, "G2"), R(28, 12, "beta2"),
    R(28, 13, "G3"),     R(28, 14, "beta3"),       R(28, 15, "G4"), R(28, 16, "beta4"),
};

constexpr HistoryChannel kChannels[] = {{28, 3, h_::kTemperature}, {28, 54, h_::kDissipated}};

} // namespace

constinit const MaterialDescriptor mat_mooney_rivlin_model{
    .facts = {28,
              "MAT_MOONEY_RIVLIN",
              "MOONEY_RIVLIN",
              "2:4 3:5 9:5 10:5 11:11 12:3 13:11 14:3 15:11 16:3 17:11 18:3",
              "",
              {69, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 0, 0}},
    .type_name = "Mooney-Rivlin",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.thermal_slot = true,
                   .eos_slot = 6,
                   .notes = false,
                   .moduli = standin_steps::mooney_rivlin_moduli,
                   .after_echo = standin_steps::mooney_rivlin_after_echo},
    .init = {.routine = mooney_rivlin_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = mooney_rivlin_group,
    // Not split: the thermal curves are looked up through the curve table, which keeps
    // the last segment in its records.
};

} // namespace tervane
