/*
 * Prepares and runs the ICOCE ceramic on the CPU. After the echo the parameter block is checked;
 * initialisation then sets the residual curve constants and gives a point its two strengths,
 * scattered by a Weibull draw or left at their means. The update passes these and the global time
 * step to the point routine shared with the device units, so initialisation has to come first.
 * Particles have a path of their own, which stores bare strength factors in a table instead of
 * strengths in a history.
 */
#include "materials/mat_ceramic_icoce.hpp"
#include "materials/mat_ceramic_icoce_body.hpp"

#include "core/messages.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/random_generator.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace is = icoce_slot;
namespace hi = icoce_history;

constexpr std::int32_t kFamily = 1073;
constexpr std::int32_t kCapTooLow = 337;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kTensileAttribute = 18, kCompressiveAttribute = 19;

inline double slot(const double* P, int k) {
    return P[k - 1];
}

// Gamma(1 + x) approximated by a polynomial.
double gamma_one_plus(double x) {
    // The fit holds for x from 0 to 1, that is for a Weibull modulus of at least 1. At x = 1 the
    // terms give 0.99997 against the exact 1.
    return 1.0 + x * (-0.57486 + x * (0.95123 + x * (-0.69985 + x * (0.42451 - 0.10106 * x))));
}

void residual_constants(double* P) {
    const double sc = slot(P, is::kCompressive), smax = slot(P, is::kCap);
    P[is::kResidual - 1] = 3.0;
    P[is::kResidual] = 0.0;
    P[is::kResidual + 1] = 3.0 / (smax - sc);
    P[is::kResidual + 2] = std::log(1.0 - sc / smax) + sc / (smax - sc);
}

} // namespace

// Inverts the Weibull distribution for r. Dividing by Gamma(1 + 1/k) brings the mean factor to
// about 1 when Vp equals the effective volume. A larger volume is weaker: with k = 3, eight times
// the volume halves the factor.
double icoce_weibull_factor(const double* P, double r, double Vp) {
    const double x = 1.0 / slot(P, is::kWeibull);
    return std::pow(slot(P, is::kEffectiveVolume) * -std::log(1.0 - r) / Vp, x) / gamma_one_plus(x);
}

void mat_ceramic_icoce_update(const double* deps, double* stress, double& bulk_max, double* history,
                              const double* P, double V, double V0) {
    ceramic_icoce_body::point(deps, stress, bulk_max, history, P, V, V0, time_data[kTimeStep]);
}

void mat_ceramic_icoce_init(double* P, double* history, double V) {
    double* h = history - 1;
    residual_constants(P);
    const double st = slot(P, is::kTensile), sc = slot(P, is::kCompressive);
    double st_p = st, sc_p = sc;
    if (slot(P, is::kWeibull) != 0.0 && slot(P, is::kEffectiveVolume) != 0.0) {
        st_p = st * icoce_weibull_factor(P, random_draw_double(), V);
        // One draw serves both strengths, which keeps their ratio: if st goes from 300 to 330, sc
        // goes from 3000 to 3300.
        sc_p = sc * st_p / st;
    }
    h[hi::kTensile] = st_p;
    h[hi::kCompressive] = sc_p;
    if (slot(P, is::kCap) < sc_p) msg_error(kFamily, 0, 0, 0, kCapTooLow, 1);
}

void mat_ceramic_icoce_particle_init(double* P, float* attrs, std::int32_t first, std::int32_t last,
                                     double domain_volume, std::int32_t count, std::int32_t total) {
    residual_constants(P);
    // An attribute is a run of total floats, so attribute 18 starts 17 * total entries in. The
    // product is formed in 64 bits because it can exceed the 32-bit range in a large table.
    float* tensile = attrs + static_cast<std::int64_t>(kTensileAttribute - 1) * total;
    float* compressive = attrs + static_cast<std::int64_t>(kCompressiveAttribute - 1) * total;
    const bool scatter = slot(P, is::kWeibull) > 1.0 && slot(P, is::kEffectiveVolume) > 0.0;
    double factor = 1.0;
    for (std::int32_t i = first; i <= last; ++i) {
        // The sub-domain volume is shared equally among its particles. Without scatter both
        // attributes receive 1.
        if (scatter) factor = icoce_weibull_factor(P, random_draw_double(), domain_volume / count);
        tensile[i - 1] = static_cast<float>(factor);
        compressive[i - 1] = static_cast<float>(factor);
    }
    if (slot(P, is::kCap) < slot(P, is::kCompressive) * factor)
        msg_error(kFamily, 0, 0, 0, kCapTooLow, 1);
}

namespace {

void icoce_init(InitPoint& c) {
    mat_ceramic_icoce_init(c.P, c.H, c.V);
}

// The strength line needs a compressive strength above the tensile one (its slope w would be
// 0 or turn over, and A / w divide by 0), and the mean strengths must lie under the cap: a
// point without scatter has them, and its strength curve would bend the wrong way above it.
// Checked once the block is echoed, so that the echo shows what was refused.
void icoce_after_echo(MaterialWork& m) {
    const double sc = m.slot(is::kCompressive), st = m.slot(is::kTensile);
    // Written as a negated condition so that a NaN strength is refused too; the plain tests st < 0
    // and sc <= st would let it through.
    if (!(st >= 0.0 && sc > st)) msg_error(m.family(), -1, 2 + m.t, 4, kInvalidValue, 1);
    if (m.slot(is::kCap) < sc) msg_error(m.family(), -1, 2 + m.t, 6, kCapTooLow, 1);
}

constexpr DispatchFlags kDispatch{.words = kWordK};

void icoce_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) {
        mat_ceramic_icoce_update(a.deps, a.stress, a.K, a.h, a.P, a.V, a.V0);
    });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kLines[] = {
    R(73, 1, "Density"), Shear(73), R(73, 7, "K1"), R(73, 8, "K2"), R(73, 9, "K3"),
    R(73, 10, "sig_c_bar"), R(73, 11, "sig_t_bar"), R(73, 12, "sig_cap", D::double_1e20),
    R(73, 13, "alpha"), R(73, 14, "t_s"), R(73, 15, "c"), R(73, 16, "rate_0"), R(73, 17, "psi"),
    R(73, 18, "k"), R(73, 19, "V_eff"), R(73, 20, "nsplit"),
};
constexpr HistoryChannel kChannels[] = {
    {73, 1, 1}, {73, 4, 3}, {73, 97, 5}, {73, 98, 6},
};
// clang-format on

} // namespace

// Initialisation is marked as required because the update reads its strengths from history 5 and 6
// and its residual constants from slots 31 to 34.
constinit const MaterialDescriptor mat_ceramic_icoce_model{
    .facts = {73,
              "MAT_CERAMIC_ICOCE",
              "CERAMIC_ICOCE",
              "2:4 3:5 9-14:5 16:3 18:12 21:16",
              "",
              {6, 3, 0, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
    .type_name = "ceramic ICOCE",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.elastic_input = standin_steps::k_slot7_elastic,
                   .failure = standin_steps::icoce_failure,
                   .after_defaults = standin_steps::icoce_after_defaults,
                   .after_echo = icoce_after_echo},
    .init = {.routine = icoce_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kKeep}},
    .dispatch = kDispatch,
    .update = icoce_group,
    .split_groups = true,
};

} // namespace tervane
