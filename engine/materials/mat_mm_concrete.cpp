/*
 * Connects the shared MM concrete point update to the host run and registers the model through its
 * descriptor. The init routine fills the starting history and returns the damping length, checks
 * on the compaction data run after the echo, and the group routine then sends each point through
 * mat_mm_concrete_update. That wrapper supplies the run's time step, the started test and the host
 * curve lookup. Besides stress and history, two pieces of shared run state are touched: the random
 * generator at init and mesh_changed at update.
 */
#include "materials/mat_mm_concrete.hpp"
#include "materials/mat_mm_concrete_body.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "elements/erosion.hpp"
#include "functions/random_generator.hpp"
#include "materials/concrete_common.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace mm_concrete_slot;
using namespace concrete;
namespace h_ = mm_concrete_history;

using mm_concrete_body::slot;

} // namespace

void mat_mm_concrete_update(const double* strain, const double* deps, double* stress,
                            std::int32_t& flag, double* h, const double* P, double& bulk,
                            double& word4) {
    mm_concrete_body::point(strain, deps, stress, flag, h, P, bulk, word4, time_data[kTimeStep],
                            time_data[kCurrentTime] != time_start, HostCurve{});
    // A flagged element changes the mesh: the erosion that follows must be seen by the run.
    if (flag != 0) mesh_changed = 1;
}

// The history is a zero-based array while its names count from one, hence the - 1. A material with
// xi_y = 1 starts fully hardened: its yield factor is 1 whatever the hardening, and the point
// update lets shear damage grow only once hardening has reached 1.
double mat_mm_concrete_init(const double* P, double* h, double V) {
    h[h_::kLength - 1] = std::cbrt(V);
    h[h_::kRegion - 1] = 1.0;
    if (slot(P, kXiY) == 1.0) h[h_::kHardening - 1] = 1.0;
    // Drawn for every point, so that the sequence does not depend on mu.
    const double u = random_draw_double();
    // Maps u = 0 to -mu, 0.5 to 0 and 1 to +mu. With mu = 0.1 and u = 0.75 the stored value is
    // 0.05, which the point update reads as strengths 5 % higher.
    h[h_::kRandom - 1] = (2.0 * u - 1.0) * slot(P, kMu);
    return 1.1 * slot(P, kC) / std::sqrt(2.0 * slot(P, 2) * slot(P, mat_slot::kDensity));
}

namespace {

// The compaction curve must rise and reach its top beyond 0: the bulk modulus divides by
// p_L - p_0 and the compaction state by eps_L.
void mm_concrete_after_echo(MaterialWork& m) {
    refuse_zero(m, kCompactionCurve, m.slot(kPL) - m.slot(kP0));
    refuse_zero(m, kCompactionCurve, m.slot(kEpsL));
}

void mm_concrete_init(InitPoint& c) {
    c.o[0] = mat_mm_concrete_init(c.P, c.H, element_volume(c.e, c.t));
}

// The two words are the bulk modulus and the word that the group lambda passes as a.K and a.d; the
// failure flag goes through a.flag. A change to what the update writes has to be matched here.
constexpr DispatchFlags kDispatch{
    .failure = Failure::Flag, .words = kWordK | kWordD, .flag_marks_mesh = true};

void mm_concrete_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_mm_concrete_update(a.strain, a.deps, a.stress, a.flag, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;
using namespace curve_refs;

// The slots listed with Near (9, 26, 27 and 34) hold whole numbers stored as doubles; the point
// update rounds them to the nearest integer before using them as curve entries or as the erosion
// mode.
constexpr SlotLine kLines[] = {
    R(61, 1, "Density"),
    Shear(61),
    R(61, 7, "K_0"),
    R(61, 8, "K_L"),
    Near(61, 9, "cid_cmp"),
    R(61, 10, "f_t"),
    R(61, 11, "f_c"),
    R(61, 12, "xi", D::half),
    R(61, 13, "lambda", D::half),
    R(61, 14, "gamma"),
    R(61, 15, "xi_y", D::one),
    R(61, 16, "xi_r"),
    R(61, 17, "epsp_u0"),
    R(61, 18, "epsp_r0"),
    R(61, 19, "psi_p"),
    R(61, 20, "psi_r"),
    R(61, 21, "epsp_umin"),
    R(61, 22, "epsp_rmin"),
    R(61, 23, "m", D::one),
    R(61, 24, "bulking"),
    R(61, 25, "bulking_cap", D::one),
    Near(61, 26, "cid_src"),
    Near(61, 27, "cid_srt"),
    R(61, 28, "c"),
    R(61, 29, "sig_ymin"),
    R(61, 30, "sig_ymax", D::double_1e20),
    R(61, 31, "mu"),
    R(61, 32, "G_r0"),
    R(61, 33, "L_ref"),
    Near(61, 34, "erode"),
    R(61, 35, "hts_cut"),
    R(61, 37, "p_0"),
    R(61, 38, "p_L"),
    R(61, 39, "eps_L"),
    R(61, 40, "p_s"),
    R(61, 41, "eta1"),
};
constexpr CurveReference kReferences[] = {S(61, 9, 9, opt, 4, 1, T_ | G_),
                                          S(61, 26, 26, opt, 4, 2, T_ | G_),
                                          S(61, 27, 27, opt, 4, 3, T_ | G_)};
constexpr HistoryChannel kChannels[] = {{61, 1, 10}, {61, 4, 8},  {61, 10, 13}, {61, 28, 3},
                                        {61, 30, 4}, {61, 32, 5}, {61, 38, 7},  {61, 88, 16}};

} // namespace

// Not split: the init draws from the run's one generator, the update reads curves and raises
// mesh_changed.
constinit const MaterialDescriptor mat_mm_concrete_model{
    .facts = {61,
              "MAT_MM_CONCRETE",
              "MM_CONCRETE",
              "2:4 3:5 9:5 10:5 12:5 13:5 30-32:5 34:13 35:2",
              "",
              {23, 8, 0, 3, 0, 0, 10, 0, 0, 7, 13, 0, 0}},
    .type_name = "MM concrete",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::k_slot7_elastic,
                   .failure = standin_steps::mm_concrete_failure,
                   .before_echo = standin_steps::mm_concrete_before_echo,
                   .after_defaults = standin_steps::mm_concrete_after_defaults,
                   .after_echo = mm_concrete_after_echo},
    .init = {.routine = mm_concrete_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = mm_concrete_group,
};

} // namespace tervane
