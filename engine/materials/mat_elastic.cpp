#include "materials/mat_elastic.hpp"

#include "materials/mat_elastic_body.hpp"

#include "core/lanes.hpp"
#include "core/run_phase.hpp"
#include "elements/erosion.hpp"
#include "materials/damage.hpp"
#include "materials/material_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace elastic_slot;
namespace h_ = elastic_history;

double slot(const double* P, std::int32_t k) {
    return P[k - 1];
}

// History variable k (from 1) of a point.
double& var(double* h, std::int32_t k) {
    return h[k - 1];
}

} // namespace

void mat_elastic_update(const double* strain, const double* deps, double* stress,
                        std::int32_t& failed_points, double* h, double* P, double& g_max,
                        double& k_max, double& decay) {
    mat_elastic_point(strain, deps, stress, failed_points, h, P, g_max, k_max, decay,
                      time_data[kTimeStep]);
}

void mat_elastic_point(const double* strain, const double* deps, double* stress,
                       std::int32_t& failed_points, double* h, const double* P, double& g_max,
                       double& k_max, double& decay, double dt) {
    const std::int32_t failed_before = failed_points;
    elastic_body::point(
        strain, deps, stress, failed_points, h, P, g_max, k_max, decay, dt,
        [P, strain](std::int32_t type, std::int32_t failure_type, double& damage, double& damage2,
                    const double* s, double p, double theta, double temperature) {
            double sigma_eq = 0.0;
            double rate = 0.0;
            const double zero = 0.0;
            const double direction[9] = {};
            const std::int32_t size_cap = 0;
            damage_update(type, failure_type, P + kSlotDamageReferences - 1,
                          P + kSlotDamageParameters - 1, damage, damage2, s, sigma_eq, p, strain,
                          zero, zero, rate, temperature, theta, direction, size_cap, zero);
        });
    if (failed_points != failed_before) mesh_changed_mark();
}

void mat_elastic_init(double* P, double* stress, const double* strain, double* h,
                      double& viscous_ratio, std::int32_t, std::int32_t) {
    const double t_ref = slot(P, mat_slot::kReferenceTemperature);
    double& temperature = var(h, h_::kTemperature);
    if (temperature == 0.0) temperature = t_ref;
    const double K = slot(P, mat_slot::kBulkModulus);
    const double theta =
        strain[0] + strain[1] + strain[2] + slot(P, mat_slot::kExpansion) * (t_ref - temperature);
    const double shift = K * theta - (stress[0] + stress[1] + stress[2]) / 3.0;
    for (int k = 0; k < 3; ++k)
        stress[k] += shift;
    viscous_ratio = slot(P, kViscosity) / std::sqrt(2.0 * slot(P, mat_slot::kYoungsModulus) *
                                                    slot(P, mat_slot::kDensity));
}

namespace {

void elastic_init(InitPoint& c) {
    mat_elastic_init(c.P, c.S, c.E, c.H, c.o[0], c.e, c.t);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count, .words = kWordG | kWordK | kWordD};

inline void elastic_single(PointArgs& a) {
    mat_elastic_update(a.strain, a.deps, a.stress, a.failed, a.h, a.P, a.G, a.K, a.d);
}

// mat_elastic_update of N points side by side, each lane doing the single update's operations
// in its order, the element's words raised point after point (groups with a damage property
// go point by point).
template <int N> [[gnu::always_inline]] inline void elastic_lanes(LaneArgs<N>& pa) {
    double* P = pa.P;
    using Real = Lanes<N>;
    const double G = slot(P, mat_slot::kShearModulus);
    const double K = slot(P, mat_slot::kBulkModulus);
    Real strain[6], stress[6];
    for (int c = 0; c < 6; ++c)
        strain[c] = gather_lanes<N>(pa.strain, 6, c);
    const Real em = (strain[0] + strain[1] + strain[2]) / 3.0;
    const Real e[6] = {strain[0] - em,  strain[1] - em,  strain[2] - em,
                       0.5 * strain[3], 0.5 * strain[4], 0.5 * strain[5]};
    for (int k = 0; k < 6; ++k)
        stress[k] = 2.0 * G * e[k];

    const Real temperature = lanes_from<N>([&](int q) { return var(pa.h[q], h_::kTemperature); });
    const Real theta =
        (strain[0] + strain[1] + strain[2]) -
        slot(P, mat_slot::kExpansion) * (temperature - slot(P, mat_slot::kReferenceTemperature));
    Real p = -K * theta;
    const double pc = slot(P, kPressureCutoff);
    if (pc != 0.0) p = p < pc ? lanes_splat<N>(pc) : p;

    const double a = slot(P, kA);
    const double b = slot(P, kB);
    Real g = lanes_splat<N>(G);
    if (a != 0.0 || b != 0.0) {
        const Real eq = 0.816497 * lanes_sqrt<N>(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] +
                                                 2.0 * (e[3] * e[3] + e[4] * e[4] + e[5] * e[5]));
        const Real f = 2.0 * G * eq * (a + b * eq);
        for (int k = 0; k < 6; ++k)
            stress[k] += f * e[k];
        g = G * (1.0 + 2.0 * a * eq + 3.0 * b * eq * eq);
    }
    for (int q = 0; q < N; ++q) {
        *pa.K[q] = std::max(*pa.K[q], K);
        *pa.G[q] = std::max(*pa.G[q], lane<N>(g, q));
    }

    const double c = slot(P, kViscosity);
    const double dt = time_data[kTimeStep];
    if (c != 0.0 && dt > 1.0e-20) {
        const double tau = slot(P, kDecayTime);
        const double x = tau != 0.0 ? std::exp(-dt / tau) : 0.0;
        for (int k = 0; k < 6; ++k) {
            const Real deps = gather_lanes<N>(pa.deps, 6, k);
            const Real rate =
                x * lanes_from<N>([&](int q) { return (&var(pa.h[q], h_::kRelaxedRate))[k]; }) +
                (1.0 - x) * deps / dt;
            for (int q = 0; q < N; ++q)
                (&var(pa.h[q], h_::kRelaxedRate))[k] = lane<N>(rate, q);
            stress[k] += (k < 3 ? c : 0.5 * c) * rate;
        }
        for (int q = 0; q < N; ++q)
            *pa.d[q] = x;
    }

    // A failed point keeps the hydrostatic part.
    for (int k = 0; k < 6; ++k)
        scatter_lanes<N>(pa.stress, 6, k, k < 3 ? stress[k] - p : stress[k]);
}

void elastic_group(const FamilyView& v, const GroupCall& g) {
    const auto single = [](PointArgs& a) { elastic_single(a); };
    if (slot(v.mat_parm + (g.m - 1) * std::int64_t{kMatParmWords}, kSlotDamageType) != 0.0) {
        update_group<kDispatch>(v, g, single);
        return;
    }
    update_group<kDispatch>(v, g, single, NoPairUpdate{},
                            []<int N>(LaneArgs<N>& a) { elastic_lanes<N>(a); });
}

using namespace slot_lines;

constexpr SlotLine kLines[] = {
    R(1, 1, "Density"),
    R(1, 2, "Young's modulus"),
    R(1, 3, "Poisson's ratio"),
    R(1, kA, "a"),
    R(1, kB, "b"),
    R(1, kViscosity, "c"),
    R(1, kDecayTime, "cdec"),
    line(1, 11, "damp", SlotShown::real, D::none, SlotWhen::nonzero, 29),
    line(1, kPressureCutoff, "pc", SlotShown::real, D::none, SlotWhen::nonzero, 29),
};

// Temperature, damage and the second damage variable (tensile damage) go to the result files.
constexpr HistoryChannel kChannels[] = {
    {1, 3, h_::kTemperature},
    {1, 4, h_::kDamage},
    {1, 28, h_::kDamage2},
};

} // namespace

constinit const MaterialDescriptor mat_elastic_model{
    .facts = {.type = 1,
              .command = "MAT_ELASTIC",
              .words = "ELASTIC",
              .field_unit_tags = "2:4 3:5 11:11 12:3",
              .history_unit_tags = "1-6:12 7:8",
              .history = {.count = h_::kCount,
                          .damage = h_::kDamage,
                          .damage_override = h_::kDamage,
                          .crack_damage = h_::kDamage2,
                          .increment_1 = h_::kDamage,
                          .increment_2 = h_::kDamage2,
                          .temperature = h_::kTemperature}},
    .type_name = "elastic",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.damage_slot = true, .thermal_slot = true, .eos_slot = 6},
    .init = {.routine = elastic_init,
             .required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kO1}},
    .dispatch = kDispatch,
    .update = elastic_group,
    .split_groups = true,
};

} // namespace tervane
