/*
 * Prepares the fabric material's parameters and history, hands its points to the shared update in
 * fabric_body and describes the model to the engine. Initialisation has to come first: it turns
 * the family angles into direction vectors in the history and completes parameter slots that the
 * point update reads as they stand. The update wrapper supplies the time step and the start-time
 * test, while group calls go through soft_body::fabric44. The descriptor ties these routines to
 * the slot and history tables.
 */
#include "materials/mat_fabric.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "materials/mat_fabric_body.hpp"
#include "materials/mat_soft_solids_body.hpp"
#include "materials/material_descriptor.hpp"
#include "materials/material_standin_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

using namespace fabric_slot;
namespace h_ = fabric_history;

constexpr std::int32_t kFamilyCount = 4;

double& slot(double* P, std::int32_t k) {
    return P[k - 1];
}

} // namespace

FibreResponse fabric_fibre_response(double e, double E, double xi, double toe) {
    return fabric_body::fibre_response(e, E, xi, toe);
}

void mat_fabric_update(const double* strain, const double* deps, double* stress, double* h,
                       double V, const double* P, const double* U, std::int32_t& failed) {
    // The comparison is strict, so a call at the start time itself passes false and the point
    // clears its stored viscous stress instead of computing one.
    fabric_body::point(strain, deps, stress, h, V, P, U, failed, time_data[kTimeStep],
                       time_data[kCurrentTime] > time_start);
}

void mat_fabric_init(double* P, double* h, double& G_eff, double& K_eff, double& viscous) {
    double a[3] = {1.0, 0.0, 0.0}, b[3] = {0.0, 1.0, 0.0}, n[3] = {0.0, 0.0, 1.0};
    // The frame occupies history 17-25, which the family directions overwrite below, so it is
    // copied out first. A second call on the same history would take family directions for a
    // frame.
    const double* frame = h + h_::kFibre - 1;
    // Only the first vector is tested; if it is all zeros, the coordinate axes stay in use.
    if (std::abs(frame[0]) + std::abs(frame[1]) + std::abs(frame[2]) != 0.0) {
        for (int k = 0; k < 3; ++k) {
            a[k] = frame[k];
            b[k] = frame[3 + k];
            n[k] = frame[6 + k];
        }
    }
    for (int k = 0; k < 3; ++k)
        h[h_::kNormal - 1 + k] = n[k];
    for (std::int32_t i = 0; i < kFamilyCount; ++i) {
        const double theta = slot(P, kFirstAngle + i);
        // Angle 0 gives a and pi/2 gives b. The result has unit length only if a and b are
        // orthonormal.
        const double c = std::cos(theta), s = std::sin(theta);
        for (int k = 0; k < 3; ++k)
            h[h_::kFibre - 1 + 3 * i + k] = c * a[k] + s * b[k];
        h[h_::kFibreStrain - 1 + i] = 0.0;
    }

    const double E = slot(P, mat_slot::kYoungsModulus), Ef = slot(P, kEf);
    const double G = E / (2.0 * slot(P, mat_slot::kPoissonRatio) + 2.0);
    G_eff = G + 0.5 * Ef;
    K_eff = slot(P, mat_slot::kBulkModulus) + Ef / 3.0;
    viscous = slot(P, kViscosity) / std::sqrt(2.0 * slot(P, mat_slot::kDensity) * std::max(E, Ef));
    // The point update drops the rate effect when dt times this slot is not positive, so a zero
    // becomes 1.
    if (slot(P, kReferenceRate) == 0.0) slot(P, kReferenceRate) = 1.0;
    const double fc = slot(P, kCompressionFailure);
    // Both 0.3 and -0.3 become -0.3, and 0 becomes a limit that practical strains do not reach.
    // Repeating the step changes nothing.
    slot(P, kCompressionFailure) = fc != 0.0 ? -std::abs(fc) : -1.0e20;
    std::int32_t families = 0;
    for (std::int32_t i = 0; i < kFamilyCount; ++i)
        families += slot(P, kFirstFraction + i) > 0.0 ? 1 : 0;
    // The erosion test compares this count with the sum of fibre damages. Fractions 0.3, 0, 0.2, 0
    // give 2.
    slot(P, kFamilies) = families;
}

namespace {

void fabric_init(InitPoint& c) {
    mat_fabric_init(c.P, c.H, c.o[0], c.o[1], c.o[2]);
}

constexpr DispatchFlags kDispatch{.failure = Failure::Count};

void fabric_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs& a) { soft_body::fabric44(a); });
}

using namespace slot_lines;
using namespace standin_steps;

constexpr SlotLine kLines[] = {
    R(44, 1, "Density"),
    R(44, 2, "Young's modulus"),
    R(44, 3, "Poisson's ratio"),
    R(44, 7, "E_f"),
    R(44, 8, "eps_l"),
    R(44, 9, "eps_f0", D::double_1e20),
    R(44, 10, "eps_f1", D::double_1e20),
    R(44, 11, "eps_erode", D::double_1e20),
    R(44, 12, "sig_y"),
    R(44, 15, "ang_1"),
    R(44, 16, "ang_2"),
    R(44, 17, "ang_3"),
    R(44, 18, "ang_4"),
    R(44, 19, "vf_1"),
    R(44, 20, "vf_2"),
    R(44, 21, "vf_3"),
    R(44, 22, "vf_4"),
    R(44, 23, "mu"),
    R(44, 24, "xi"),
    R(44, 25, "c"),
    R(44, 26, "eps_0"),
    R(44, 27, "W_c"),
    R(44, 28, "eps_fc"),
};
// The last number of an entry is a position in fabric_history, counted from 1: 13-16 are the fibre
// damages and 35-38 the fibre strains.
constexpr HistoryChannel kChannels[] = {
    {44, 1, 1},  {44, 42, 13}, {44, 43, 14},  {44, 44, 15},  {44, 45, 16},
    {44, 64, 3}, {44, 99, 35}, {44, 100, 36}, {44, 101, 37}, {44, 102, 38},
};

} // namespace

// The literal 38 must follow fabric_history::kCount if the history grows.
constinit const MaterialDescriptor mat_fabric_model{
    .facts = {44,
              "MAT_FABRIC",
              "FABRIC",
              "2:4 3:5 9:5 14:5 15:5 25:11 28:12 29:5",
              "",
              {38, 3, 0, 3, 0, 0, 0, 0, 17, 0, 0, 0, 0}},
    .type_name = "fabric",
    .block = kLines,
    .channels = kChannels,
    .parameters = {.after_defaults = fabric_after_defaults, .after_echo = fabric_after_echo},
    .init = {.routine = fabric_init,
             .required = true,
             .after = {StiffnessSource::kO1, StiffnessSource::kO2, StiffnessSource::kO3},
             .zeroed = 2},
    .dispatch = kDispatch,
    .update = fabric_group,
    .split_groups = true,
};

} // namespace tervane
