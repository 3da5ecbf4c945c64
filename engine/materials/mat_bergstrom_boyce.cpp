/*
 * Connects the type-63 polymer model to the run: it checks and derives the material constants,
 * passes groups of points to the point update and lists the model's data in one descriptor.
 * Initialization has to come first, since it writes the switch point, beta0 and W0 into the
 * parameter block, and the update divides by the last two. The update itself lives in
 * bb_body::point; the wrapper here adds the host's time step.
 */
#include "materials/mat_bergstrom_boyce.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_bergstrom_boyce_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/polymer_kernels.hpp"
#include "model/curves.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane {

namespace {

namespace hb = bb_history;

using bb_body::kBeta0;
using bb_body::kBulk;
using bb_body::kDefaultSwitch;
using bb_body::kLock;
using bb_body::kSwitch;
using bb_body::kW0;
using bb_body::slot;

} // namespace

void mat_bergstrom_boyce_update(const double* strain, const double* strain_increment,
                                double* stress, const double* F, double* history, const double* P,
                                double V, std::int32_t& failed_points) {
    // The shared body takes dt as an argument, so the global time data is read here and not inside
    // it.
    bb_body::point(strain, strain_increment, stress, F, history, P, V, failed_points,
                   time_data[kTimeStep]);
}

void mat_bergstrom_boyce_init(double* P, double* history, double& word1, double& word2) {
    double* h = history - 1;
    // Zero counts as not given. The default must be stored before the inverse Langevin call below,
    // which reads this slot, as does every later update.
    if (P[kSwitch - 1] == 0.0) P[kSwitch - 1] = kDefaultSwitch;
    const double lock = slot(P, kLock);
    // 1 / lock is the argument of an unstretched chain. Dividing by beta0 in the update makes
    // network A's factor exactly mu_A at F = identity without softening.
    const double beta0 = langevin_inverse(1.0 / lock, slot(P, kSwitch));
    P[kBeta0 - 1] = beta0;
    // W0 is the chain energy term at stretch 1, so subtracting it leaves zero energy in the
    // undeformed state. For long chains beta0 is about 3 / lock and W0 about 1.5, which brings the
    // update's 2.25 / (W0 * W0) close to 1.
    P[kW0 - 1] = lock * (beta0 + lock * std::log(beta0 / std::sinh(beta0)));
    // A stretch already in the history is kept; only an empty slot starts at 1.
    if (h[hb::kChainStretch] == 0.0) h[hb::kChainStretch] = 1.0;
    const double K = slot(P, kBulk);
    word1 = 1.5 * K;
    word2 = K;
}

namespace {

// A locking stretch of 1 or less puts the unstretched chain at or past its lock: the network
// stress would be infinite or NaN from the first cycle.
void bb_init(InitPoint& c) {
    const double lock = c.P[kLock - 1];
    // Written as a negated comparison so that a NaN is rejected too.
    if (!(lock > 1.0)) {
        std::printf(" Error: *MAT_BB (material %d): lam_lock is %g; the chains need a locking "
                    "stretch above 1\n",
                    mat_i2u(c.m), lock);
        std::fflush(stdout);
        program_exit_(1);
    }
    mat_bergstrom_boyce_init(c.P, c.H, c.o[0], c.o[1]);
}

// One constant serves both the update_group instantiation and the descriptor, so the two cannot
// disagree.
constexpr DispatchFlags kBbDispatch{.failure = Failure::Count, .q_from_word3 = true, .eos = true};

void bb_group(const FamilyView& v, const GroupCall& g) {
    update_group<kBbDispatch>(v, g, [](PointArgs& a) { soft_body::bb63(a); });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kBbLines[] = {
    R(63, 1, "Density"), R(63, 2, "bulk"), R(63, 7, "mu_A"), R(63, 8, "lam_lock"),
    R(63, 9, "r"), R(63, 10, "m"), R(63, 11, "q"), R(63, 15, "mu_B"), R(63, 16, "b0"),
    R(63, 17, "b1"), R(63, 18, "b2"), R(63, 19, "xi"), FcnId(63, 20, "Flow stress curve ID"),
    Value(63, 20, "sig_y"), R(63, 21, "gamma_0"), R(63, 23, "Wc"), R(63, 24, "lam_fail"),
    Near(63, 25, "erode"),
};
// The update reads slot 29 as a curve index and falls back on the constant in slot 20 when it is
// 0.
constexpr CurveReference kBbReferences[] = {
    F(63, 20, 29, match, 0, 0, L_),
};
// The last number of each row matches a bb_history index (5 viscous strain, 2 damage, 3 chain
// stretch), so renumbering the history means changing these rows.
constexpr HistoryChannel kBbChannels[] = {
    {63, 1, 5}, {63, 4, 2}, {63, 93, 3}, {63, 94, 14}, {63, 95, 15}, {63, 96, 1},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_bergstrom_boyce_model{
    .facts = {.type = 63,
              .command = "MAT_BB",
              .words = "BERGSTROM_BOYCE_CLASSIC BB",
              .field_unit_tags = "2:4 3:5 9:5 12:5 17:5 18:5 22:5 25:5",
              .history = {.count = hb::kCount,
                          .damage = hb::kDamage,
                          .crack_damage = hb::kDamage,
                          .plastic_strain = hb::kViscousStrain}},
    .type_name = "Bergstrom-Boyce",
    .block = kBbLines,
    .references = kBbReferences,
    .channels = kBbChannels,
    .parameters = {.eos_slot = 6,
                   .moduli = standin_steps::bulk_from_slot2,
                   .before_echo = standin_steps::bergstrom_boyce_before_echo,
                   .after_echo = standin_steps::bergstrom_boyce_after_echo},
    .init = {.routine = bb_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kKeep},
             .zeroed = 2},
    .dispatch = kBbDispatch,
    .update = bb_group,
};

} // namespace tervane
