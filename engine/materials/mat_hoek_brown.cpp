/*
 * Connects the Hoek-Brown rock model, type 42, to the material tables and derives its rock-mass
 * constants. The init turns intact-rock strength, GSI and disturbance into slots 31 to 34, and the
 * group update passes the block on to hoek_brown_body::point.
 */
#include "materials/mat_hoek_brown.hpp"

#include "materials/mat_hoek_brown_body.hpp"
#include "materials/material_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

namespace hs = hoek_brown_slot;
using hoek_brown_body::slot;

} // namespace

// Reads only input slots and writes only derived ones, so repeating it changes nothing. D from 0
// to 1 keeps both exponent divisors positive, 28 to 14 and 9 to 6. GSI = 100 returns the intact
// rock, mb = m_i and s = 1.
void mat_hoek_brown_init(double* P) {
    const double gsi = slot(P, hs::kGsi), D = slot(P, hs::kDisturbance);
    const double mb = slot(P, hs::kMi) * std::exp((gsi - 100.0) / (28.0 - 14.0 * D));
    const double s = std::exp((gsi - 100.0) / (9.0 - 3.0 * D));
    P[hs::kMb - 1] = mb;
    P[hs::kS - 1] = s;
    // The constant is 0.5 - exp(-20/3) / 6, so a is 0.5 at GSI = 100 and about 0.506 at 50.
    P[hs::kA - 1] = std::exp(-gsi / 15.0) / 6.0 + 0.4997878943664434;
    // Tension at which mb sigma / sig_ci + s vanishes; m_i must not be 0. For sig_ci = 100, m_i =
    // 10, GSI = 50 and D = 0 it is about 0.23.
    P[hs::kSigT - 1] = slot(P, hs::kSigCi) * s / mb;
}

void mat_hoek_brown_update(const double* strain, const double* deps, double* stress,
                           double* history, const double* P) {
    hoek_brown_body::point(strain, deps, stress, history, P);
}

namespace {

void hoek_brown_init(InitPoint& c) {
    mat_hoek_brown_init(c.P);
}

void hoek_brown_group(const FamilyView& v, const GroupCall& g) {
    update_group<DispatchFlags{}>(
        v, g, [](PointArgs& a) { mat_hoek_brown_update(a.strain, a.deps, a.stress, a.h, a.P); });
}

using namespace slot_lines;

// clang-format off
constexpr SlotLine kLines[] = {
    R(42, 1, "Density"), R(42, 2, "Young's modulus"), R(42, 3, "Poisson's ratio"),
    R(42, 7, "sig_ci"), R(42, 8, "m_i"), R(42, 9, "GSI"), R(42, 10, "D"), R(42, 11, "psi_max"),
    R(42, 12, "sig_psi"),
};
constexpr HistoryChannel kChannels[] = {
    {42, 1, 1}, {42, 32, 2},
};
// clang-format on

} // namespace

constinit const MaterialDescriptor mat_hoek_brown_model{
    .facts = {42,
              "MAT_HOEK_BROWN",
              "HOEK_BROWN",
              "2:4 3:5 9:5",
              "",
              {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "Hoek-Brown",
    .block = kLines,
    .channels = kChannels,
    .init = {.routine = hoek_brown_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .update = hoek_brown_group,
    .split_groups = true,
};

} // namespace tervane
