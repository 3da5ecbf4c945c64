/*
 * Runs the legacy type-40 polymer model on the host, one point or two at a time, and sets up its
 * constants and descriptor. A pair goes through the same stages as a single point, but its two
 * flow fraction searches advance together in vector lanes as long as both are active and within
 * the range of the lane formulas. Otherwise each search takes its own scalar pass. Initialization
 * must precede the updates, which rely on beta0, W0 and a starting chain stretch of 1.
 */
#include "materials/mat_bergstrom_boyce_legacy.hpp"

#include "core/lanes.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/vector_tensor.hpp"
#include "materials/damage.hpp"
#include "materials/mat_bergstrom_boyce_legacy_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "materials/polymer_kernels.hpp"
#include "materials/series_tan.hpp"
#include "materials/table_exp.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tervane {

namespace {

namespace hl = bb_legacy_history;

using namespace bb_legacy_body;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

using Pair = Lanes<2>;

// One pass of two searches at once: each lane's numbers are those of its own step() (with s = 0
// too, L being table_exp(2 l)), the two passes' latency chains running side by side in one
// instruction stream. Returns false, having changed nothing, where a lane leaves what the lane
// forms cover (an exponent of 700 or more, a chain stretch near the lock): those passes are
// taken one by one.
bool step_pair(FlowSearch& a, FlowSearch& b, bool& done_a, bool& done_b) {
    const auto c = [](double v) { return lane_constant<2>(v); };
    const Pair e = c(1.0) - Pair{a.s, b.s};
    Pair arg[3];
    for (int i = 0; i < 3; ++i) {
        arg[i] = Pair{a.two_l[i], b.two_l[i]} * e;
        // The negated test also turns away NaN. Up to settle() the function works on local values
        // only, so returning false here or below leaves both searches ready for a scalar pass.
        if (!(std::fabs(arg[i][0]) < 700.0 && std::fabs(arg[i][1]) < 700.0)) return false;
    }
    Pair x[3];
    for (int i = 0; i < 3; ++i)
        x[i] = table_exp_lanes<2>(arg[i]);
    // Multiplies by 1/3 as step() does; a division could round differently and break the agreement
    // with the single form.
    const Pair U = (x[0] + x[1] + x[2]) * c(1.0 / 3.0);
    const Pair lambda_B = lanes_sqrt<2>(U);
    const Pair y = lambda_B * Pair{a.inv_lock, b.inv_lock};
    // The fit below holds only under this bound. Beyond it step() switches to langevin_inverse,
    // which has no lane form here.
    if (!(std::abs(y[0]) < kLangevinSeries && std::abs(y[1]) < kLangevinSeries)) return false;
    // These coefficients repeat those of langevin_inline and must change together with them, or a
    // point's result would depend on whether it was paired.
    const Pair beta_B = c(1.314460039138794) * series_tan_lanes<2>(c(1.589859962463379) * y) +
                        c(0.912090003490448) * y;
    const Pair spread =
        lanes_sqrt<2>((x[0] - U) * (x[0] - U) + (x[1] - U) * (x[1] - U) + (x[2] - U) * (x[2] - U));
    const Pair tauB = Pair{a.tau_scale, b.tau_scale} * spread * beta_B / lambda_B;
    // First change to the searches: settle() counts the pass, moves the bracket and picks the next
    // fraction, separately for each lane.
    done_a = a.settle(tauB[0]);
    done_b = b.settle(tauB[1]);
    return true;
}

#pragma GCC diagnostic pop

} // namespace

void mat_bergstrom_boyce_legacy_update(const double* strain, const double* strain_increment,
                                       double* stress, const double* F, double* history,
                                       const double* P, double V, double& relaxation,
                                       std::int32_t& failed_points) {
    bb_legacy_body::point(strain, strain_increment, stress, F, history, P, V, relaxation,
                          failed_points, time_data[kTimeStep]);
}

// Each point runs its passes exactly as alone; while both search, a round takes their two
// passes at once.
void mat_bergstrom_boyce_legacy_update_pair(const BbLegacyPoint& a, const BbLegacyPoint& b) {
    const double dt = time_data[kTimeStep];
    PointStage sa, sb;
    // Beginning a before b matters when both share relaxation: the value left behind is b's, as
    // after two single calls. Each stage also keeps a pointer to its operands, so a and b must
    // live until stage_end.
    stage_begin(a, sa, dt);
    stage_begin(b, sb, dt);
    // A point has nothing to search when it has already failed, when mu_B is 0 or when its elastic
    // strain is zero; it counts as done from the start.
    bool done_a = !sa.searching, done_b = !sb.searching;
    while (!(done_a && done_b)) {
        // The short circuit calls step_pair only while both points search. If it succeeds, the
        // scalar steps are skipped, so no pass is made twice; if it declines, each point takes one
        // scalar pass and the next round tries the pair again. The loop ends because settle()
        // reports done at pass kPasses at the latest.
        if (done_a || done_b || !step_pair(sa.search, sb.search, done_a, done_b)) {
            if (!done_a) done_a = sa.search.step();
            if (!done_b) done_b = sb.search.step();
        }
    }
    stage_end(sa);
    stage_end(sb);
}

void mat_bergstrom_boyce_legacy_init(double* P, double* history, double& word1, double& word2,
                                     double& word3) {
    double* h = history - 1;
    const double K = slot(P, kBulk), G = slot(P, kShear), muB = slot(P, kMuB);
    word2 = K;
    // The same test on mu_B chooses between the elastic-viscous and the purely viscous network B
    // in stage_begin.
    if (muB != 0.0) {
        word1 = 20.0 * G + muB;
        word3 = 0.0;
    } else {
        word1 = 20.0 * G;
        // The larger of b0 and tau0 is divided by a root that needs a positive density and
        // modulus. With a larger value of 6, density 1 and modulus 8 the root is 4 and the result
        // 1.5.
        word3 = std::max(slot(P, kB0), slot(P, kTau0)) /
                std::sqrt(2.0 * slot(P, kDensity) * std::max(slot(P, kGiven), K));
    }
    const double lock = slot(P, kLock);
    // The switch point is a constant for this type, not a parameter. stage_begin uses the same
    // one, so a chain stretch of 1 gives beta = beta0 and network A's factor reduces to mu (1 - v)
    // at J = 1.
    const double beta0 = langevin_inverse(1.0 / lock, kSwitch);
    P[kBeta0 - 1] = beta0;
    // Equals stage_begin's WA at stretch 1, so network A starts with zero energy.
    P[kW0 - 1] = lock * (beta0 + lock * std::log(beta0 / std::sinh(beta0)));
    // The hard phase grows with the rise of the stretch above this stored value. Left at 0, a
    // first stretch of 1.02 would count as a rise of 1.02 instead of 0.02.
    h[hl::kChainStretch] = 1.0;
}

namespace {

// A locking stretch of 1 or less puts the unstretched chain at or past its lock: the network
// stress would be infinite or NaN from the first cycle.
void bb_legacy_init(InitPoint& c) {
    const double lock = c.P[kLock - 1];
    // The negated form rejects a NaN as well. The check precedes the derivation below, which would
    // otherwise form beta0 from an argument of 1 or more.
    if (!(lock > 1.0)) {
        std::printf(
            " Error: *MAT_BERGSTROM_BOYCE (material %d): lam_lock is %g; the chains need a locking "
            "stretch above 1\n",
            mat_i2u(c.m), lock);
        std::fflush(stdout);
        program_exit_(1);
    }
    mat_bergstrom_boyce_legacy_init(c.P, c.H, c.o[0], c.o[1], c.o[2]);
}

constexpr DispatchFlags kBbLegacyDispatch{.failure = Failure::Count, .words = kWordD};

// Supplies two callables, one for a single point and one for a pair.
void bb_legacy_group(const FamilyView& v, const GroupCall& g) {
    update_group<kBbLegacyDispatch>(
        v, g, [](PointArgs& a) { soft_body::bb_legacy40(a); },
        [](PointArgs& a, PointArgs& b) {
            // Operand structs returned by value would last until the end of this full expression,
            // long enough for the pointers the stages hold.
            mat_bergstrom_boyce_legacy_update_pair(soft_body::bb_legacy_args(a),
                                                   soft_body::bb_legacy_args(b));
        });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kBbLegacyLines[] = {
    R(40, 1, "Density"), R(40, 2, "bulk"), R(40, 7, "mu"), R(40, 8, "lam_lock"), R(40, 9, "a0"),
    R(40, 10, "a1"), R(40, 11, "vf_max"), R(40, 12, "gamma0"), R(40, 13, "xi"), R(40, 14, "B"),
    R(40, 15, "tau0"), R(40, 16, "Q"), R(40, 17, "C"), R(40, 18, "m"), R(40, 19, "cdec"),
    R(40, 20, "beta"), R(40, 21, "Wc"), R(40, 22, "lam_fail"), R(40, 23, "b0"), R(40, 24, "b1"),
    R(40, 25, "b2"), R(40, 26, "mu_B"), Trunc(40, 27, "erode"),
};
// The last numbers match bb_legacy_history: 5 flow strain, 2 damage, 1 hard phase.
constexpr HistoryChannel kBbLegacyChannels[] = {
    {40, 1, 5}, {40, 39, 2}, {40, 40, 1},
};
// clang-format on

} // namespace

// constinit fixes the table at compile time, so it can be read even during static initialization.
// All three stiffness values come from the init routine, including the third, which is 0 unless
// mu_B is 0.
constinit const MaterialDescriptor mat_bergstrom_boyce_legacy_model{
    .facts = {.type = 40,
              .command = "MAT_BERGSTROM_BOYCE",
              .words = "BERGSTROM_BOYCE",
              .field_unit_tags = "2:4 3:5 9:5 14:12 17-19:5 21:3 23:5 25:5 28:5",
              .history = {.count = hl::kCount,
                          .damage = hl::kDamage,
                          .crack_damage = hl::kDamage,
                          .plastic_strain = hl::kFlowStrain}},
    .type_name = "Bergstrom-Boyce (legacy)",
    .block = kBbLegacyLines,
    .channels = kBbLegacyChannels,
    .parameters = {.moduli = standin_steps::bulk_from_slot2,
                   .failure = standin_steps::bergstrom_boyce_legacy_failure,
                   .before_echo = standin_steps::bergstrom_boyce_legacy_before_echo,
                   .after_echo = standin_steps::bergstrom_boyce_legacy_after_echo},
    .init = {.routine = bb_legacy_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kO3},
             .zeroed = 2},
    .dispatch = kBbLegacyDispatch,
    .update = bb_legacy_group,
};

} // namespace tervane
