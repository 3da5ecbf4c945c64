#include "materials/mat_steinberg_guinan.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/plasticity.hpp"
#include "model/curves.hpp"

#include <cmath>

namespace tervane {

namespace {

namespace hs = sg_history;

enum SgSlot : int {
    kDensity = 1,
    kThermalId = 5,
    kEosId = 6,
    kY0 = 7,
    kYmax = 8,
    kBeta = 9,
    kN = 10,
    kEpsI = 11,
    kDgDp = 12,
    kDgDt = 13,
    kDyDp = 14,
    kT0 = 15,
    kTm0 = 16,
    kA = 17,
    kExpansion = 71,
    kHeatCapacity = 72,
    kWorkFraction = 74,
    kTref = 75,
    kExpansionCurve = 77,
    kHeatCapacityCurve = 78,
    kThermalKind = 120,
    kG0 = 197,
    kK0 = 198,
    kGamma0 = 200,
};

inline double slot(const double* P, int k) {
    return P[k - 1];
}

std::int32_t nearest(double x) {
    return static_cast<std::int32_t>(std::lround(x));
}

// The first failing test of the state at plastic strain ep, 0 for a valid state.
std::int32_t state_code(double V, double V0, double T, double ep, const double* P) {
    const double Y0 = slot(P, kY0), beta = slot(P, kBeta), eps_i = slot(P, kEpsI);
    if (slot(P, kDensity) <= 0.0) return 1;
    if (V <= 0.0 || V0 <= 0.0) return 2;
    if (slot(P, kG0) <= 0.0 || slot(P, kK0) <= 0.0 || slot(P, kGamma0) <= 0.0) return 3;
    if (T < 0.0 || slot(P, kT0) <= 0.0 || slot(P, kT0) >= slot(P, kTm0)) return 4;
    if (Y0 <= 0.0 || Y0 > slot(P, kYmax) || beta < 0.0 || slot(P, kN) < 0.0 || eps_i < 0.0 ||
        ep < 0.0 || slot(P, kA) < 0.0 || 1.0 + beta * (ep + eps_i) <= 0.0)
        return 5;
    return 0;
}

// What depends on the compression eta = V0/V alone: c = eta^(-1/3) and the melting
// temperature, formed once per update.
struct Compression {
    double c, Tm;
};

Compression compression(double V, double V0, const double* P) {
    const double eta = V0 / V, a = slot(P, kA);
    return {std::cbrt(V / V0), slot(P, kTm0) * std::exp(2.0 * a * (1.0 - 1.0 / eta)) *
                                   std::pow(eta, 2.0 * (slot(P, kGamma0) - a) - 2.0 / 3.0)};
}

// G and Y of a valid state.
void strength(const Compression& k, double p, double T, double ep, const double* P, double& G,
              double& Y) {
    const double G0 = slot(P, kG0), Y0 = slot(P, kY0);
    const double dT = T - slot(P, kT0);
    G = std::fmax(G0 + slot(P, kDgDp) * p * k.c + slot(P, kDgDt) * dT, 0.0);
    const double hardened = std::fmin(
        Y0 * std::pow(1.0 + slot(P, kBeta) * (ep + slot(P, kEpsI)), slot(P, kN)), slot(P, kYmax));
    Y = std::fmax(hardened * (1.0 + slot(P, kDyDp) * p * k.c / Y0 + slot(P, kDgDt) * dT / G0), 0.0);
}

void state_at(double V, double V0, double p, double T, double ep, const double* P, double& G,
              double& Y, double& Tm, std::int32_t& code) {
    code = state_code(V, V0, T, ep, P);
    if (code != 0) return;
    const Compression k = compression(V, V0, P);
    strength(k, p, T, ep, P, G, Y);
    Tm = k.Tm;
}

void fail_point(double* stress, double* history, std::int32_t& failed_points) {
    for (int i = 0; i < 6; ++i)
        stress[i] = 0.0;
    history[hs::kYield - 1] = 0.0;
    ++failed_points;
}

const double kZeroDirection[9] = {};
const std::int32_t kZeroSwitch = 0;
const double kZero = 0.0;

} // namespace

void steinberg_guinan_state(double V, double V0, double p, double T, const double* history,
                            const double* params, double& G, double& Y, double& Tm,
                            std::int32_t& code) {
    state_at(V, V0, p, T, history[hs::kPlasticStrain - 1], params, G, Y, Tm, code);
}

void steinberg_guinan_check(const double* P, std::int32_t& code) {
    const double Y0 = slot(P, kY0);
    if (slot(P, kDensity) <= 0.0)
        code = 1;
    else if (slot(P, kG0) <= 0.0)
        code = 2;
    else if (slot(P, kK0) <= 0.0)
        code = 3;
    else if (slot(P, kThermalId) == 0.0 || slot(P, kThermalKind) == 0.0)
        code = 4;
    else if (slot(P, kEosId) == 0.0)
        code = 5;
    else if (Y0 <= 0.0 || Y0 > slot(P, kYmax) || slot(P, kBeta) < 0.0 || slot(P, kN) < 0.0 ||
             slot(P, kEpsI) < 0.0 || slot(P, kA) < 0.0)
        code = 6;
    else if (slot(P, kT0) <= 0.0 || slot(P, kT0) >= slot(P, kTm0))
        code = 7;
    else if (slot(P, kHeatCapacity) <= 0.0 && nearest(slot(P, kHeatCapacityCurve)) == 0)
        code = 8;
    else
        code = 0;
}

void mat_steinberg_guinan_update(const double* strain, const double* strain_increment,
                                 double* stress, double* history, const double* P, double V,
                                 double V0, double& max_shear, std::int32_t& failed_points) {
    double* h = history - 1; // h[k] is history variable k
    const double dt = time_data[kTimeStep];

    // The previous cycle's pressure; the equation of state gives the new one afterwards.
    const double p = -(stress[0] + stress[1] + stress[2]) / 3.0;
    double s[6] = {stress[0] + p, stress[1] + p, stress[2] + p, stress[3], stress[4], stress[5]};

    double T = h[hs::kTemperature];
    double ep = h[hs::kPlasticStrain];
    double G = 0.0, Y = 0.0;
    if (state_code(V, V0, T, ep, P) != 0) return fail_point(stress, history, failed_points);
    const Compression k = compression(V, V0, P);
    const double Tm = k.Tm;
    strength(k, p, T, ep, P, G, Y);

    const double mean_e = (strain_increment[0] + strain_increment[1] + strain_increment[2]) / 3.0;
    const double de[6] = {strain_increment[0] - mean_e, strain_increment[1] - mean_e,
                          strain_increment[2] - mean_e, 0.5 * strain_increment[3],
                          0.5 * strain_increment[4],    0.5 * strain_increment[5]};
    double rate = h[hs::kRate];
    if (dt > 0.0) rate = 0.1 * sym3_equiv_strain(de) / dt + 0.9 * rate;

    double theta = strain[0] + strain[1] + strain[2];
    if (const std::int32_t c = nearest(slot(P, kExpansionCurve)); c != 0)
        theta += 3.0 * (curve_value(c, slot(P, kTref)) - curve_value(c, T));
    else
        theta += slot(P, kExpansion) * (slot(P, kTref) - T);
    theta += h[hs::kVolumeOffset];

    double q = 0.0, dep = 0.0, yield_stored = 0.0;
    if (T >= Tm || G <= 0.0) {
        for (double& v : s)
            v = 0.0;
    } else {
        max_shear = std::fmax(max_shear, G);
        for (int i = 0; i < 6; ++i)
            s[i] += 2.0 * G * de[i];
        double dep_trial = 0.0;
        std::int32_t yielded = 0;
        vm_yield_check(G, Y, q, s, dep_trial, yielded);
        yield_stored = Y;
        if (yielded == 1) {
            double G_star = 0.0, Y_star = 0.0;
            if (state_code(V, V0, T, ep + dep_trial, P) != 0)
                return fail_point(stress, history, failed_points);
            strength(k, p, T, ep + dep_trial, P, G_star, Y_star);
            radial_return(Y, Y_star, q, s, dep_trial, ep, dep);
            const std::int32_t cc = nearest(slot(P, kHeatCapacityCurve));
            const double cp = cc != 0 ? curve_value(cc, T) : slot(P, kHeatCapacity);
            if (cp <= 0.0) return fail_point(stress, history, failed_points);
            // Heating per unit current volume: the density is rho0 V0 / V.
            T += slot(P, kWorkFraction) * V * q * dep / (cp * slot(P, kDensity) * V0);
            if (state_code(V, V0, T, ep, P) != 0) return fail_point(stress, history, failed_points);
            strength(k, p, T, ep, P, G, yield_stored);
            if (T >= Tm || G <= 0.0) {
                T = std::fmin(T, Tm);
                for (double& v : s)
                    v = 0.0;
                yield_stored = 0.0;
            }
        }
    }

    double damage = h[hs::kDamage];
    double damage2 = h[hs::kDamage2];
    const std::int32_t failure_type = nearest(P[kSlotFailureType - 1]);
    const std::int32_t damage_type = nearest(P[kSlotDamageType - 1]);
    if (damage_type != 0) {
        damage_update(damage_type, failure_type, P + kSlotDamageReferences - 1,
                      P + kSlotDamageParameters - 1, damage, damage2, s, q, p, strain, ep, dep,
                      rate, T, theta, kZeroDirection, kZeroSwitch, kZero);
    }
    failed_deviator_clear(s, damage, failure_type, failed_points);
    stress_from_deviator(s, p, stress);

    h[hs::kPlasticStrain] = ep;
    h[hs::kRate] = rate;
    h[hs::kTemperature] = T;
    h[hs::kDamage] = damage;
    h[hs::kDamage2] = damage2;
    h[hs::kYield] = yield_stored;
}

void mat_steinberg_guinan_init(const double* P, const double* /*stress*/, double* history) {
    double* h = history - 1;
    if (h[hs::kTemperature] == 0.0) h[hs::kTemperature] = slot(P, kT0);
    if (h[hs::kY0] == 0.0) h[hs::kY0] = slot(P, kY0);
    double G = 0.0, Y = 0.0, Tm = 0.0;
    std::int32_t code = 0;
    steinberg_guinan_state(1.0, 1.0, 0.0, h[hs::kTemperature], history, P, G, Y, Tm, code);
    h[hs::kYield] = code == 0 && G > 0.0 && h[hs::kTemperature] < Tm ? Y : 0.0;
}

namespace {

constexpr std::int32_t kInvalidDensity = 36;
constexpr std::int32_t kShearModulusMessage = 345;
constexpr std::int32_t kBulkModulusMessage = 346;
// Messages of check codes 1 to 8.
constexpr std::int32_t kCheckMessages[] = {36, 345, 346, 347, 348, 350, 351, 352};

// G0 and K0 are given in slots 2 and 3; E and nu derived from them take their place.
void sg_elastic(MaterialWork& m) {
    const std::int32_t line = 1 + m.t;
    if (m.slot(1) <= 0.0) msg_error(m.family(), -1, line, 2, kInvalidDensity, 1);
    if (m.slot(2) <= 0.0) msg_error(m.family(), -1, line, 3, kShearModulusMessage, 1);
    if (m.slot(3) <= 0.0) msg_error(m.family(), -1, line, 4, kBulkModulusMessage, 1);
    const double g = m.slot(2), k = m.slot(3);
    m.nu = (3.0 * k - 2.0 * g) / (6.0 * k + 2.0 * g);
    m.E = 2.0 * g * (1.0 + m.nu);
    m.slot(2) = m.E;
    m.slot(3) = m.nu;
}

// The whole parameter set must give a working model; the message points at the offending
// field (line, field of the command).
void sg_before_echo(MaterialWork& m) {
    m.slot(kG0) = m.G;
    m.slot(kK0) = m.K;
    std::int32_t code = 0;
    steinberg_guinan_check(m.slots, code);
    if (code == 0) return;
    // Slots 1 to 6 sit on the first line (field = slot + 1), 7 to 14 on the second and 15 on
    // on the third; the heat capacity belongs to the thermal property.
    constexpr std::int32_t kLine[] = {1, 1, 1, 1, 1, 2, 3, 1};
    constexpr std::int32_t kField[] = {2, 3, 4, 6, 7, 1, 1, 6};
    const auto i = static_cast<std::size_t>(code - 1);
    msg_error(m.family(), -1, kLine[i] + m.t, kField[i], kCheckMessages[i], 1);
}

void sg_init(InitPoint& c) {
    mat_steinberg_guinan_init(c.P, c.S, c.H);
}

constexpr DispatchFlags kSgDispatch{
    .failure = Failure::Count, .words = kWordG, .q_from_word3 = true, .eos = true};

void sg_group(const FamilyView& v, const GroupCall& g) {
    update_group<kSgDispatch>(v, g, [](PointArgs& a) {
        mat_steinberg_guinan_update(a.strain, a.deps, a.stress, a.h, a.P, a.V, a.V0, a.G, a.failed);
    });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kSgLines[] = {
    R(57, 1, "Reference density"), Given(57, 2, "Reference shear modulus G0"),
    Given(57, 3, "Reference bulk modulus K0"), R(57, 2, "Derived Young's modulus"),
    R(57, 3, "Derived Poisson's ratio"), Near(57, 4, "Damage property ID"),
    Near(57, 5, "Thermal property ID"), Near(57, 6, "Gruneisen EOS ID"), R(57, 7, "Y0"),
    R(57, 8, "Ymax"), R(57, 9, "beta"), R(57, 10, "n"), R(57, 11, "eps_i"), R(57, 12, "dG/dP"),
    R(57, 13, "dG/dT"), R(57, 14, "dY/dP"), R(57, 15, "SG reference temperature T0"),
    R(57, 16, "Reference melt temp. Tm0"), R(57, 17, "Volume correction a"),
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_steinberg_guinan_model{
    .facts = {.type = 57,
              .command = "MAT_SG",
              .words = "STEINBERG_GUINAN SG",
              .field_unit_tags = "2:4 3:5 4:5 8:5 9:5 14:5 16:8 17:8",
              .history = {.count = hs::kCount,
                          .damage = hs::kDamage,
                          .crack_damage = hs::kDamage,
                          .increment_1 = hs::kDamage,
                          .increment_2 = hs::kDamage2,
                          .plastic_strain = hs::kPlasticStrain,
                          .temperature = hs::kTemperature,
                          .flow_stress = hs::kYield}},
    .type_name = "Steinberg-Guinan",
    .block = kSgLines,
    .parameters = {.damage_slot = true,
                   .thermal_slot = true,
                   .eos_slot = 6,
                   .elastic_input = sg_elastic,
                   .before_echo = sg_before_echo},
    .init = {.routine = sg_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .dispatch = kSgDispatch,
    .update = sg_group,
};

} // namespace tervane
