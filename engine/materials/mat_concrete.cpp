/*
 * Connects the concrete model of type 60 to the run: it sets up the point history, forwards points
 * to the shared point routine and writes the strength surface to a file. The surface is written
 * from the parameter block alone, after the echo and before any point exists in its formulas.
 * Initialisation stores the element length in the history and returns a viscous term for the time
 * step. The update then works on that history with the global time step and leaves the parameter
 * block unchanged.
 */
#include "materials/mat_concrete.hpp"
#include "materials/mat_concrete_body.hpp"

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

using concrete_body::slot;

} // namespace

void mat_concrete_update(const double* strain, const double* deps, double* stress, double* h,
                         const double* P, double& bulk, double& word4) {
    // The flag before the curve reader is false as long as the current time still equals the start
    // time.
    concrete_body::point(strain, deps, stress, h, P, bulk, word4, time_data[kTimeStep],
                         time_data[kCurrentTime] != time_start, HostCurve{});
}

// The deviatoric and the volumetric viscosity each give a term, and the larger one counts.
// Density, E, K_0 and edot_0 are divisors and must not be 0. The length is that of a cube holding
// one point's share: V = 8e-6 with n = 8 gives 0.01.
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
    // The three loops below add 11, 100 and 100 lines.
    lines.reserve(211);
    const auto line = [&lines](double p, double s1, double s2) {
        lines.push_back(ffmt::E(p * 1e-6, 14, 6) + ffmt::E(s1 * 1e-6, 14, 6) +
                        ffmt::E(s2 * 1e-6, 14, 6));
    };
    // Ratio of the second meridian to the first. It falls from 1 + ecc at p_s to 1 at the top:
    // with ecc = 1 it is 2 at p_s, 1.25 halfway and 1 at the top, where the cap can use one value
    // for both.
    const auto section = [&](double p) {
        const double z = (p - ps) / (top - ps);
        return 1.0 + ecc * (1.0 - z) * (1.0 - z);
    };
    for (int k = 0; k <= 10; ++k) {
        const double p = ps + 0.1 * k * (third - ps);
        line(p, -(p - ps) * eta, (p - ps) * eta * section(p));
    }
    // Declared outside the loop because the cap needs the last value, the strength at the top.
    double w = 0.0;
    for (int k = 1; k <= 100; ++k) {
        const double p = third + k * 0.01 * (top - third);
        // The slope falls evenly from eta at f_c / 3 to 0 at the top, so the curve leaves the
        // straight part without a kink. With eta = 1, p_s = -5, f_c / 3 = 10 and top = 110, the
        // last value is 115 - 50 = 65.
        w = eta * ((p - ps) - 0.5 * (p - third) * (p - third) / (top - third));
        line(p, -w, w * section(p));
    }
    for (int i = 1; i <= 100; ++i) {
        const double p = top + i * 0.01 * (1.0 - slot(P, kXi)) * slot(P, kP0);
        // A quarter ellipse from the top to p_0. At i = 60 the root is about 0.8; at i = 100 only
        // the added 0.00001 is left, which keeps rounding from making the argument negative.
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

// The volume of the whole element goes in together with the point count, because mat_concrete_init
// does the division. A point volume here would be divided twice.
void concrete_init(InitPoint& c) {
    c.o[0] = mat_concrete_init(c.P, c.H, element_volume(c.e, c.t), c.n);
}

// The two words are the ones the update sets through its last two references, the bulk stiffness
// and word4.
constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK | kWordD};

void concrete_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_concrete_update(a.strain, a.deps, a.stress, a.h, a.P, a.K, a.d);
    });
}

using namespace slot_lines;

// The number ties an entry to its slot, not its place in the list: edot_0 is slot 34 and stands
// before slots 32 and 33.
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
