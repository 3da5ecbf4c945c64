/*
 * Connects the granular model to the material tables and passes each point to
 * granular_body::point, which holds the law. Points start at relative density 1, set by the
 * initialisation before any update runs.
 */
#include "materials/mat_granular.hpp"
#include "materials/mat_granular_body.hpp"

#include "core/vector_tensor.hpp"
#include "materials/material_descriptor.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

void mat_granular_update(const double* strain, const double* deps, double* stress, double* history,
                         const double* P) {
    granular_body::point(strain, deps, stress, history, P);
}

void mat_granular_init(double* history) {
    // History variables count from 1, so variable 2 sits at index 1. The other variables keep the
    // values they arrive with.
    history[granular_history::kRelativeDensity - 1] = 1.0;
}

namespace {

// No moduli are returned through c.o here, unlike in the glass model; the descriptor names kG and
// kK as stiffness sources instead.
void granular_init(InitPoint& c) {
    mat_granular_init(c.H);
}

void granular_group(const FamilyView& v, const GroupCall& g) {
    update_group<DispatchFlags{}>(
        v, g, [](PointArgs& a) { mat_granular_update(a.strain, a.deps, a.stress, a.h, a.P); });
}

using namespace slot_lines;
using namespace curve_refs;

// clang-format off
constexpr SlotLine kLines[] = {
    R(7, 1, "Density"), R(7, 2, "Young's modulus"), R(7, 3, "Poisson's ratio"),
    Curve(7, 7, "lcid1"), Curve(7, 8, "lcid2"), Curve(7, 9, "lcid3"), Curve(7, 10, "lcid4"),
    R(7, 11, "B0"), R(7, 12, "B1"),
};
// The compaction and strength curves are required; the extra-strength and cut-off curves are
// optional, with 0 meaning none.
constexpr CurveReference kReferences[] = {
    S(7, 7, 7, req, 2, 1, T_), S(7, 8, 8, req, 2, 2, T_),
    S(7, 9, 9, opt, 2, 3, T_), S(7, 10, 10, opt, 2, 4, T_),
};
// The last numbers match history indices: plastic strain, damage and relative density.
constexpr HistoryChannel kChannels[] = {
    {7, 1, 1}, {7, 4, 5}, {7, 32, 2},
};
// clang-format on

} // namespace

// Not split: the curves are read through the curve table's records.
constinit const MaterialDescriptor mat_granular_model{
    .facts = {7, "MAT_GRANULAR", "GRANULAR", "", "", {5, 5, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    .type_name = "granular",
    .block = kLines,
    .references = kReferences,
    .channels = kChannels,
    .init = {.routine = granular_init,
             .required = true,
             .before = {StiffnessSource::kG, StiffnessSource::kK}},
    .update = granular_group,
};

} // namespace tervane
