/*
 * Connects the Steinberg-Guinan point update to input processing, history set-up and the CPU loop.
 * During processing the given shear and bulk moduli become Young's modulus and Poisson's ratio,
 * and the parameter set is then checked as a whole. Initialisation gives a point its starting
 * temperature and yield stress. In the cycle, sg_group passes a point's arguments through
 * mat_steinberg_guinan_update to sg_body::point, which does the mechanics. These steps share one
 * parameter block and the eight history variables of sg_history, both numbered from 1.
 */
#include "materials/mat_steinberg_guinan.hpp"
#include "materials/mat_steinberg_guinan_body.hpp"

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

using namespace sg_body;

} // namespace

// Takes the plastic strain from the history and leaves the rest to state_at. That returns before
// writing G, Y or Tm when code is not 0, so a caller must set them beforehand or test code first.
void steinberg_guinan_state(double V, double V0, double p, double T, const double* history,
                            const double* params, double& G, double& Y, double& Tm,
                            std::int32_t& code) {
    state_at(V, V0, p, T, history[hs::kPlasticStrain - 1], params, G, Y, Tm, code);
}

void steinberg_guinan_check(const double* P, std::int32_t& code) {
    const double Y0 = slot(P, kY0);
    // The first failing test decides the code: a block with G0 = 0 and no equation of state gives
    // 2, not 5. The limits differ at equality: Y0 = Ymax passes, T0 = Tm0 fails. sg_before_echo
    // indexes its line, field and message tables with the code, so a new test needs an entry in
    // all three.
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
    // The step size is read from time_data at the call. With a step of 0 the point keeps its old
    // filtered strain rate instead of dividing by it.
    sg_body::point(strain, strain_increment, stress, history, P, V, V0, max_shear, failed_points,
                   time_data[kTimeStep], DamageByType{sg_body::nearest(P[kSlotDamageType - 1])});
}

void mat_steinberg_guinan_init(const double* P, const double* /*stress*/, double* history) {
    double* h = history - 1;
    // Only a zero is replaced, so a temperature already in the history survives. Left at 0, the
    // point would still count as a valid state, but its G and Y would be evaluated T0 degrees
    // below the reference.
    if (h[hs::kTemperature] == 0.0) h[hs::kTemperature] = slot(P, kT0);
    if (h[hs::kY0] == 0.0) h[hs::kY0] = slot(P, kY0);
    double G = 0.0, Y = 0.0, Tm = 0.0;
    std::int32_t code = 0;
    // With V = V0 and no pressure the melting temperature is just Tm0 and only temperature and
    // hardening act. At T = T0 with no plastic strain, Y0 = 100, beta = 3, eps_i = 1 and n = 0.5
    // give 100 * 4^0.5 = 200, or 150 if Ymax is 150.
    steinberg_guinan_state(1.0, 1.0, 0.0, h[hs::kTemperature], history, P, G, Y, Tm, code);
    // An invalid or melted start stores 0, the same mark the update leaves on a melted point.
    h[hs::kYield] = code == 0 && G > 0.0 && h[hs::kTemperature] < Tm ? Y : 0.0;
}

namespace {

// These three numbers repeat the first three entries of kCheckMessages, so a bad density, G0 or K0
// is reported alike by sg_elastic and by the later check.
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
    // Both moduli must be read before slots 2 and 3 are overwritten below. For example, K = 140
    // and G = 80 give nu = 260 / 1000 = 0.26 and E = 160 * 1.26 = 201.6.
    const double g = m.slot(2), k = m.slot(3);
    m.nu = (3.0 * k - 2.0 * g) / (6.0 * k + 2.0 * g);
    m.E = 2.0 * g * (1.0 + m.nu);
    m.slot(2) = m.E;
    m.slot(3) = m.nu;
}

// The whole parameter set must give a working model; the message points at the offending
// field (line, field of the command).
void sg_before_echo(MaterialWork& m) {
    // The check and the update read the moduli from slots 197 and 198, since slots 2 and 3 hold E
    // and nu after sg_elastic. Both must be filled before the check is called.
    m.slot(kG0) = m.G;
    m.slot(kK0) = m.K;
    std::int32_t code = 0;
    steinberg_guinan_check(m.slots, code);
    if (code == 0) return;
    // Slots 1 to 6 sit on the first line (field = slot + 1), 7 to 14 on the second and 15 on
    // on the third; the heat capacity belongs to the thermal property.
    constexpr std::int32_t kLine[] = {1, 1, 1, 1, 1, 2, 3, 1};
    // Code 7, T0 against Tm0, takes index 6: third line, field 1, message 351. Code 6 covers
    // several strength and hardening values but points at Y0, the first field of the second line.
    constexpr std::int32_t kField[] = {2, 3, 4, 6, 7, 1, 1, 6};
    const auto i = static_cast<std::size_t>(code - 1);
    msg_error(m.family(), -1, kLine[i] + m.t, kField[i], kCheckMessages[i], 1);
}

void sg_init(InitPoint& c) {
    mat_steinberg_guinan_init(c.P, c.S, c.H);
}

// The G word carries the shear modulus that the update raises through max_shear. The group loop is
// instantiated with this constant and the descriptor holds the same one, so the two agree.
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

// The history entries name positions in sg_history and must move with them. Damage, crack damage
// and the first increment all share variable 4.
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
