#include "materials/mat_explosive_hvrb.hpp"

#include "materials/material_descriptor.hpp"

namespace tervane {

void mat_explosive_hvrb_update() {}

namespace {

constexpr DispatchFlags kDispatch{.failure = Failure::None, .words = kWordK};

void hvrb_group(const FamilyView& v, const GroupCall& g) {
    update_group<kDispatch>(v, g, [](PointArgs&) { mat_explosive_hvrb_update(); });
}

// Channel 1 effective plastic strain, 46 burn fraction.
constexpr HistoryChannel kChannels[] = {
    {72, 1, hvrb_history::kPlasticStrain},
    {72, 46, hvrb_history::kBurnFraction},
};

} // namespace

// The initialisation of the burn is not built yet: a part of this type stops at set-up.
constinit const MaterialDescriptor mat_explosive_hvrb_model{
    .facts = {.type = 72,
              .command = "MAT_EXPLOSIVE_HVRB",
              .words = "EXPLOSIVE_HVRB",
              .history = {.count = hvrb_history::kCount,
                          .damage = hvrb_history::kDamage,
                          .crack_damage = hvrb_history::kDamage}},
    .type_name = "explosive HVRB",
    .channels = kChannels,
    .init = {.required = true,
             .after = {StiffnessSource::kG, StiffnessSource::kK, StiffnessSource::kZero}},
    .dispatch = kDispatch,
    .update = hvrb_group,
    .split_groups = true,
};

} // namespace tervane
