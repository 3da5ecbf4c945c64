/*
 * Advances the stress and internal state of one material point through a time step of hot working,
 * and sets up that state at the start. The yield stress comes from two dislocation densities
 * weighted by the recrystallised fraction; plastic flow then changes the densities, temperature,
 * vacancy concentrations and grain populations, in that order. Memory between steps lives in the
 * history array, which the init routine must fill first because the update divides by its
 * temperature, densities and grain radii. The descriptor at the end hands both routines to the
 * engine's per-point loops.
 */
#include "materials/mat_ulvmark.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tervane {

namespace {

namespace hu = ulvmark_history;

// One-based positions in the parameter block, repeated as plain numbers in kUlvmarkLines and
// kUlvmarkReferences, so a change here must be made there too.
enum UlvmarkSlot : int {
    kDensity = 1,
    kYoungs = 2,
    kPoisson = 3,
    kSig0 = 7,
    kTaylorAlpha = 8,
    kTaylorM = 9,
    kParticleRadius = 10,
    kParticleFraction = 11,
    kR0 = 12,
    kL0 = 13,
    kL1 = 14,
    kL2 = 15,
    kOmega = 16,
    kPinning = 17,
    kKv1 = 18,
    kKv2 = 19,
    kM0 = 20,
    kDm0 = 21,
    kQm0 = 22,
    kQv = 23,
    kQmd = 24,
    kQg = 25,
    kRho0 = 26,
    kRhoRec0 = 27,
    kBurgersCurve = 28,
    kGamma = 29,
    kKg = 30,
    kMg0 = 31,
    kCd = 32,
    kCm = 33,
    kQN = 34,
    kKN = 35,
    kKr = 36,
    kX0 = 37,
    kYoungsCurve = 38,
    kPoissonCurve = 39,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
};

constexpr double kGas = 8.3145;
// Used for the starting vacancy concentration alone; the update works with kGas, so merging the
// two would shift the initial history slightly.
constexpr double kGasInit = 8.314499855041504;
constexpr double kSphere = 4.0 * std::numbers::pi / 3.0;
constexpr double kFloor = 0.01;  // of rho0
constexpr double kMaxDrop = 0.1; // of the density, per step
// A recrystallised fraction above this is set to exactly 1, the value that lets a flowing point
// start a new cycle.
constexpr double kComplete = 0.999;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

// Curve numbers and type codes are stored as doubles, so they are rounded rather than truncated:
// 2.9999999 gives 3, not 2.
std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// A nonzero curve number takes precedence, and the constant in slot k is then ignored.
double value_at(const double* P, int k, int curve_slot, double T) {
    const std::int32_t n = nearest(slot(P, curve_slot));
    return n != 0 ? curve_value(n, T) : slot(P, k);
}

// A density change kept above the floor and losing at most a tenth of the density.
double limited(double change, double rho, double floor) {
    // With rho 100, floor 1 and change -50, the floor allows -99 but the second limit cuts the
    // loss to -10. A density already below the floor gets a positive change that lifts it back.
    change = std::fmax(change, floor - rho);
    return std::fmax(change, -kMaxDrop * rho);
}

const double kZeroDirection[9] = {};
const std::int32_t kZeroSwitch = 0;
const double kZero = 0.0;

} // namespace

// Stress and history are read as the state at the start of the step and overwritten with the state
// at its end. The old values are copied to locals before the history is written, so both densities
// and both vacancy concentrations advance from the same starting state.
void mat_ulvmark_update(const double* strain, const double* strain_increment, double* stress,
                        double* history, double* params, std::int32_t& failed_points) {
    const double* P = params;
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];

    // Te stays at the temperature the step began with, while T later takes up the plastic heating.
    // Elasticity, recovery and vacancy equilibrium use the former; nucleation and grain growth use
    // the latter.
    const double Te = h[hu::kTemperature];
    double T = Te;
    const double E = value_at(P, kYoungs, kYoungsCurve, T);
    const double nu = value_at(P, kPoisson, kPoissonCurve, T);
    const std::int32_t burgers_curve = nearest(slot(P, kBurgersCurve));
    const double b = burgers_curve != 0 ? curve_value(burgers_curve, T) : 0.0;

    // Volume strain less its thermal part. The expansion coefficient is applied once to the sum of
    // three strains, so it is a volumetric one.
    const double l = strain[0] + strain[1] + strain[2] + slot(P, kExpansion) * (slot(P, kTref) - T);
    const double G = E / (2.0 * nu + 2.0);
    // Equals minus the bulk modulus times l, positive in compression. With nu 0.3 the divisor is
    // -1.2, so E 210 and l -0.001 give 0.175; nu must stay below 0.5.
    const double pressure = l * E / (6.0 * nu - 3.0);

    const double RT = kGas * T;
    const double Qm = slot(P, kQm0) - slot(P, kQv);
    const double Dm = slot(P, kDm0) * std::exp(-Qm / RT);
    const double gamma_climb =
        std::exp((slot(P, kQmd) - Qm) / RT) * b * b * b * slot(P, kM0) * slot(P, kDm0) * G / T;

    const double rho1 = h[hu::kRho1];
    const double rho2 = h[hu::kRho2];
    const double rp = slot(P, kParticleRadius);
    const double fp = slot(P, kParticleFraction);
    const double r0 = slot(P, kR0);
    const double L2 = slot(P, kL2);
    double hinv = 1.0 / (slot(P, kL1) * r0);
    double path = 1.0 / (std::sqrt(rho1) / L2 + hinv);
    // Obstacle spacings add as reciprocals, and particles count once the path is shorter than
    // their radius. If the first two terms are 3 and 1, the path is 0.25; with rp 0.5 and a
    // particle term of 1 it drops to 0.2. The term stays in hinv, so path2 includes it as well.
    if (path < rp) {
        hinv += fp / (slot(P, kL0) * rp);
        path = 1.0 / (std::sqrt(rho1) / L2 + hinv);
    }

    double s[6];
    {
        const double mean_s = (stress[0] + stress[1] + stress[2]) / 3.0;
        const double mean_e =
            (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
        for (int i = 0; i < 3; ++i) {
            // Removing the mean drops the old pressure, which is recomputed from total strain
            // instead of accumulated. The shear terms take G, not 2G, because their increments are
            // engineering strains.
            s[i] = stress[i] - mean_s + 2.0 * G * (strain_increment[i] - mean_e);
            s[i + 3] = stress[i + 3] + G * strain_increment[i + 3];
        }
    }

    const double X = h[hu::kRecrystallised];
    const double taylor = slot(P, kTaylorAlpha) * slot(P, kTaylorM) * G * b;
    const double sigma_y =
        slot(P, kSig0) + taylor * ((1.0 - X) * std::sqrt(rho1) + X * std::sqrt(rho2));
    double q = 0.0, dep_trial = 0.0, dep = 0.0;
    std::int32_t yielded = 0;
    vm_yield_check(G, sigma_y, q, s, dep_trial, yielded);

    const double k = slot(P, kPinning);
    const double c1 = h[hu::kVacancy1], c2 = h[hu::kVacancy2];
    // Particles reduce recovery through the bracket, more strongly at low density. The particle
    // radius must be nonzero even when the particle fraction is zero.
    const double S1 = gamma_climb * c1 * rho1 * rho1 * (1.0 - k * fp / (std::sqrt(rho1) * rp));
    const double S2 = gamma_climb * c2 * rho2 * rho2 * (1.0 - k * fp / (std::sqrt(rho2) * rp));

    const double M = slot(P, kTaylorM);
    const double omega = slot(P, kOmega);
    const double floor = kFloor * slot(P, kRho0);
    double ep = h[hu::kPlasticStrain];
    double d1 = 0.0, d2 = 0.0, generated = 0.0;
    // Flow is solved in two passes. The trial strain first predicts the densities at the end of
    // the step and from them the hardened yield stress; after the return, the changes are computed
    // again with the plastic strain actually found.
    if (yielded == 1) {
        const double t1 =
            limited(M * dep_trial / (b * path) - (dt * S1 + dep_trial * omega * rho1), rho1, floor);
        const double t2 =
            limited(M * dep_trial / (b * path) - (dt * S2 + dep_trial * omega * rho2), rho2, floor);
        const double sigma_end =
            slot(P, kSig0) + taylor * ((1.0 - X) * std::sqrt(rho1 + t1) + X * std::sqrt(rho2 + t2));
        radial_return(sigma_y, sigma_end, q, s, dep_trial, ep, dep);
        generated = M * dep / (b * path);
        d1 = generated - (dt * S1 + omega * rho1 * dep);
        d2 = generated - (dt * S2 + omega * rho2 * dep);
    }
    // Recovery is evaluated only during yielding, so on an elastic step the changes enter here as
    // zero and can do no more than lift a density to the floor.
    d1 = limited(d1, rho1, floor);
    d2 = limited(d2, rho2, floor);

    const double cp = slot(P, kHeatCapacity);
    // Plastic work turned into heat, skipped when the heat capacity is zero. A strain of 0.01 at
    // 200e6 stress, fraction 0.9, heat capacity 500 and density 7800 warms the point by about
    // 0.46.
    if (cp != 0.0 && dep > 0.0) T += dep * slot(P, kWorkFraction) * q / (cp * slot(P, kDensity));

    const double Qv = slot(P, kQv);
    const double ceq = std::exp(-Qv / (kGas * Te));
    // Derivative of ceq times the temperature change since the last update. Both stored
    // temperatures are equal when an update ends, so this is nonzero only if the temperature was
    // changed between calls.
    const double dceq = (Te - h[hu::kLastTemperature]) * Qv * ceq / (kGas * Te * Te);
    const double kv1 = slot(P, kKv1), kv2 = slot(P, kKv2);
    // Plastic strain creates vacancies, and diffusion pulls the concentration towards ceq from
    // either side.
    const double c1n =
        c1 + kv1 * std::sqrt(rho1) * (b * dep + kv2 * dt * Dm * c1 * (ceq - c1)) + dceq;
    const double c2n =
        c2 + kv1 * std::sqrt(rho2) * (b * dep + kv2 * dt * Dm * c2 * (ceq - c2)) + dceq;

    double damage = h[hu::kDamage];
    double damage2 = h[hu::kDamage2];
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    // Fully damaged points skip this unless the failure type is above 1.
    if (damage_type != 0 && (damage < 1.0 || failure_type > 1)) {
        double qs = sym3_von_mises(s);
        double rate = 0.0; // the model has no strain rate of its own
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, damage, damage2, s, qs, pressure, strain, ep,
                      dep, rate, T, l, kZeroDirection, kZeroSwitch, kZero);
    }
    // Must come before stress_from_deviator, so that a change made to s here reaches the stress.
    failed_deviator_clear(s, damage, failure_type, failed_points);

    const double rho1n = rho1 + d1;
    const double rho2n = rho2 + d2;
    // Counts generation without subtracting recovery, so rho1n / rhog tells how much of the
    // generated density is left.
    const double rhog = h[hu::kRhoGenerated] + generated;

    const double gamma = slot(P, kGamma);
    const double r = h[hu::kGrainRecrystallised];
    const double rd = h[hu::kGrainDeformed];
    const double gamma_d = gamma * (1.0 - std::pow(rho1n / rhog, slot(P, kCm)));
    const double Pd = gamma_d / path - gamma / r - 1.5 * fp * gamma_d / rp +
                      slot(P, kCd) * G * b * b * (rho1n - slot(P, kRhoRec0));
    const double Pg = std::fmax(gamma / r - 1.2 * fp * gamma / rp, 0.0);
    const double Mg = slot(P, kMg0) * std::exp((slot(P, kQg) - Qm) / (kGas * T));

    const double Nb = h[hu::kGrowingGrains];
    const double Na = h[hu::kNucleatedGrains];
    const double drg = Pg * slot(P, kKg) * dt * Mg * c2n;
    // Growth keeps the total volume of these grains, so their number falls three times as fast as
    // the radius rises: 1% in radius costs 3% in number.
    const double dNb = -3.0 * Nb * drg / r;
    double dN = 0.0;
    // The first test means (rho1n / rhog) to the power cm is below 0.25. With cm 1, over three
    // quarters of the density must have recovered before nuclei form.
    const bool nucleating = gamma_d / gamma > 0.75 && Pd > 0.0;
    if (nucleating)
        dN = slot(P, kKN) * (1.0 - X) * dt * std::exp(-slot(P, kQN) / (kGas * T)) /
             (path * path * kSphere * rd);
    const double N = Na + Nb + (nucleating ? dN + dNb : 0.0);
    // Room left for nucleated grains on the unconsumed grain surface. The bracket is 3 at zero
    // strain and about 4.09 at strain 1, and the room vanishes as X reaches 1.
    const double Nmax = (std::exp(ep) + 1.0 + std::exp(-ep)) * (1.0 - X) / (kSphere * rd * r * r);
    // Grains beyond the limit move to the growing population: Na 8, dN 4 and Nmax 10 leave 10 here
    // and add 2 to Nb.
    const double Na_new = std::fmin(Nmax, Na + dN);
    const double Nb_new = Nb + dNb + std::fmax(Na + dN - Nmax, 0.0);
    double dr = 0.0;
    // The mean radius shifts because new grains enter with radius path, and because existing ones
    // grow. Without grains there is no mean to update, and N would be a zero divisor.
    if (N > 0.0)
        dr = dN * (path * path * path - r * r * r) / (3.0 * r * r * N) +
             (slot(P, kKr) * 0.5 * dt * Mg * (c1n + c2n) * Na_new * std::fmax(Pd, 0.0) +
              drg * Nb_new) /
                 N;
    const double r_new = r + dr;

    // Volume fraction of N spheres: radius 1e-5 and N 1e14 give about 0.42. Taking the larger of
    // old and new keeps the fraction from falling within a cycle.
    double X_new = std::fmax(kSphere * r_new * r_new * r_new * N, X);
    if (X_new > kComplete) X_new = 1.0;
    const double dX = X_new - X;
    // Newly consumed material enters at rho_rec0 and dilutes the average. Growth from 0.2 to 0.3
    // with densities 8 and 4 gives (2.4 + 0.4) / 0.4 = 7.
    const double rho2b =
        dX + X_new > 0.0 ? (rho2n * X_new + slot(P, kRhoRec0) * dX) / (dX + X_new) : rho2n;
    const double path2 = 1.0 / (std::sqrt(rho2) / L2 + hinv);

    // A fully recrystallised point that is not flowing stays at 1 and starts the next cycle on its
    // first yielding step.
    if (X_new < 1.0 || yielded == 0) {
        // At X' = 1 the deformed grains are gone: their size is left as it was.
        const double rd_new =
            X_new < 1.0 ? rd - (r0 / 3.0) * dX * std::pow(1.0 - X_new, -2.0 / 3.0) : rd;
        if (X_new != 0.0) {
            h[hu::kRho2] = rho2b;
            h[hu::kGrainRecrystallised] = r_new;
            h[hu::kFreePath] = path;
        } else {
            h[hu::kRho2] = slot(P, kRho0);
            // With nothing recrystallised yet, this field holds the size a nucleus would have,
            // which also keeps the next step's divisions by r valid.
            h[hu::kGrainRecrystallised] = path;
            h[hu::kFreePath] = path2;
        }
        h[hu::kRho1] = rho1n;
        h[hu::kVacancy1] = c1n;
        h[hu::kVacancy2] = c2n;
        h[hu::kGrainDeformed] = rd_new;
        h[hu::kRecrystallised] = X_new;
        h[hu::kGrowingGrains] = Nb_new;
        h[hu::kNucleatedGrains] = Na_new;
    } else {
        // Complete recrystallisation while flowing: the recrystallised material becomes the
        // deformed material of the next cycle.
        h[hu::kRho1] = rho2b;
        // Both populations start the new cycle from the recrystallised material's vacancies, since
        // the deformed material no longer exists.
        h[hu::kVacancy1] = c2n;
        h[hu::kVacancy2] = c2n;
        h[hu::kGrainDeformed] = r_new;
        h[hu::kRecrystallised] = 0.0;
        h[hu::kGrowingGrains] = 0.0;
        h[hu::kNucleatedGrains] = 0.0;
        h[hu::kRho2] = slot(P, kRho0);
        h[hu::kGrainRecrystallised] = path;
        h[hu::kFreePath] = path2;
    }

    stress_from_deviator(s, pressure, stress);

    h[hu::kPlasticStrain] = ep;
    h[hu::kTemperature] = T;
    h[hu::kDamage] = damage;
    h[hu::kDamage2] = damage2;
    h[hu::kRhoGenerated] = rhog;
    h[hu::kLastTemperature] = T;
}

void mat_ulvmark_init(const double* params, double* history) {
    const double* P = params;
    double* h = history - 1;
    // A zero temperature counts as unset and takes the reference temperature.
    const double T = h[hu::kTemperature] != 0.0 ? h[hu::kTemperature] : slot(P, kTref);
    const double ceq = std::exp(-slot(P, kQv) / (kGasInit * T));
    const double rho0 = slot(P, kRho0);
    const double r0 = slot(P, kR0);
    const double X0 = slot(P, kX0);
    h[hu::kTemperature] = T;
    h[hu::kRho1] = h[hu::kRho2] = h[hu::kRhoGenerated] = rho0;
    h[hu::kVacancy1] = h[hu::kVacancy2] = ceq;
    h[hu::kGrainDeformed] = h[hu::kGrainRecrystallised] = r0;
    h[hu::kRecrystallised] = X0;
    // The factor is 1 / kSphere, so the starting grains of radius r0 fill the whole volume when X0
    // is exactly 1. A partial X0 starts with no growing grains.
    h[hu::kGrowingGrains] = X0 == 1.0 ? 0.238732414637843 / (r0 * r0 * r0) : 0.0;
    h[hu::kLastTemperature] = T;
}

namespace {

// Every rate of the model divides by the absolute temperature.
void ulvmark_init(InitPoint& c) {
    const double T =
        c.H[hu::kTemperature - 1] != 0.0 ? c.H[hu::kTemperature - 1] : slot(c.P, kTref);
    // Written as a negation so that a NaN temperature is rejected too.
    if (!(T > 0.0)) {
        std::printf(" Error: Ulvmark material (type 52) at element %d, point %d: the initial "
                    "temperature %g is not positive; the model needs the absolute temperature\n",
                    element_i2u_(c.e, c.t), c.p, T);
        std::fflush(stdout);
        program_exit_(1);
    }
    mat_ulvmark_init(c.P, c.H);
}

constexpr DispatchFlags kUlvmarkDispatch{.failure = Failure::Count};

void ulvmark_group(const FamilyView& v, const GroupCall& g) {
    update_group<kUlvmarkDispatch>(v, g, [](PointArgs& a) {
        mat_ulvmark_update(a.strain, a.deps, a.stress, a.h, a.P, a.failed);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kUlvmarkLines[] = {
    R(52, 1, "Density"),
    FcnId(52, 2, "Young's modulus (curve ID)"), Value(52, 2, "Young's modulus"),
    FcnId(52, 3, "Poisson's ratio (curve ID)"), Value(52, 3, "Poisson's ratio"),
    R(52, 7, "sig0"), R(52, 8, "alpha"), R(52, 9, "m"), R(52, 10, "rp"), R(52, 11, "fp"),
    R(52, 12, "r0"), R(52, 13, "L0"), R(52, 14, "L1"), R(52, 15, "L2"), R(52, 16, "ohm"),
    R(52, 17, "k"), R(52, 18, "kv1"), R(52, 19, "kv2"), R(52, 20, "M0"), R(52, 21, "Dm0"),
    R(52, 22, "Qm0"), R(52, 23, "Qv"), R(52, 24, "Qmd"), R(52, 25, "Qg"), R(52, 26, "rho0"),
    R(52, 27, "rho_rec0"), Curve(52, 28, "Burgers vector (curve ID)"), R(52, 29, "gamma_gb"),
    R(52, 30, "kg"), R(52, 31, "Mg0"), R(52, 32, "cd"), R(52, 33, "cm"), R(52, 34, "QN"),
    R(52, 35, "kN"), R(52, 36, "kr"),
};

constexpr CurveReference kUlvmarkReferences[] = {
    F(52, 2, 38, opt, 0, 0, L_ | E_), F(52, 3, 39, opt, 0, 0, L_ | E_),
    S(52, 28, 28, opt, 0, 0, L_),
};

// The last number in each row is a one-based history index matching ulvmark_history, so
// renumbering the history means updating these rows.
constexpr HistoryChannel kUlvmarkChannels[] = {
    {52, 1, 1}, {52, 3, 2}, {52, 4, 3}, {52, 55, 5}, {52, 56, 6}, {52, 57, 8}, {52, 58, 9},
    {52, 59, 10}, {52, 60, 11}, {52, 62, 13},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_ulvmark_model{
    .facts = {.type = 52,
              .command = "",
              .words = "ULVMARK",
              .history = {.count = hu::kCount,
                          .damage = hu::kDamage,
                          .crack_damage = hu::kDamage,
                          .plastic_strain = hu::kPlasticStrain,
                          .temperature = hu::kTemperature}},
    .type_name = "Ulvmark",
    .block = kUlvmarkLines,
    .references = kUlvmarkReferences,
    .channels = kUlvmarkChannels,
    .parameters = {.thermal_slot = true, .elastic_from_functions = ElasticFromFunctions::stored},
    .init = {.routine = ulvmark_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kZero}},
    .dispatch = kUlvmarkDispatch,
    .update = ulvmark_group,
};

} // namespace tervane
