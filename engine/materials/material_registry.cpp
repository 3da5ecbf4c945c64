/*
 * Maps a material type code to the descriptor that holds its facts and processing steps. kModels
 * lists the addresses of the built models; on the first lookup build_table enters the descriptors
 * from material_standins and then lets the built models replace them. The finished table does not
 * change afterwards, and material_descriptor and material_registry_facts both read from it.
 * material_models bypasses the table and hands out the list itself.
 */
#include "materials/material_registry.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace tervane {

// One line per built model: its descriptor, defined beside its point update in its own file.
// (The declaration inside each line names the descriptor in this namespace.)
constexpr const MaterialDescriptor* kModels[] = {
    [] {
        // Each entry is a lambda called on the spot, which keeps the extern declaration next to
        // the address it returns. Only the address is needed here, so kModels is a constant
        // although the descriptors are defined elsewhere. The definition needs external linkage,
        // which a const object at namespace level has only when it is declared extern; otherwise
        // the link fails. The position in the list does not decide the type code: build_table
        // takes that from the descriptor.
        extern const MaterialDescriptor mat_elastic_model;
        return &mat_elastic_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_metal_model;
        return &mat_metal_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_fluid_model;
        return &mat_fluid_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_jc_model;
        return &mat_jc_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_jc_field_model;
        return &mat_jc_field_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_explosive_hvrb_model;
        return &mat_explosive_hvrb_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_steinberg_guinan_model;
        return &mat_steinberg_guinan_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_hss_model;
        return &mat_hss_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_za_model;
        return &mat_za_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_visco_plastic_model;
        return &mat_visco_plastic_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_mooney_rivlin_model;
        return &mat_mooney_rivlin_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_yeoh_model;
        return &mat_yeoh_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_function_hyper_model;
        return &mat_function_hyper_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_foam_model;
        return &mat_foam_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_viscous_foam_model;
        return &mat_viscous_foam_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_zenno_model;
        return &mat_zenno_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_trip_model;
        return &mat_trip_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_bergstrom_boyce_model;
        return &mat_bergstrom_boyce_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_bergstrom_boyce_legacy_model;
        return &mat_bergstrom_boyce_legacy_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_jh_ceramic_model;
        return &mat_jh_ceramic_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_ceramic_model;
        return &mat_ceramic_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_ceramic_icoce_model;
        return &mat_ceramic_icoce_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_mm_ceramic_model;
        return &mat_mm_ceramic_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_mm_vel_ceramic_model;
        return &mat_mm_vel_ceramic_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_glass_model;
        return &mat_glass_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_hoek_brown_model;
        return &mat_hoek_brown_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_cam_clay_model;
        return &mat_cam_clay_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_granular_model;
        return &mat_granular_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_granular_cap_model;
        return &mat_granular_cap_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_hjc_concrete_model;
        return &mat_hjc_concrete_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_mhjc_concrete_model;
        return &mat_mhjc_concrete_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_concrete_2018_model;
        return &mat_concrete_2018_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_concrete_legacy_model;
        return &mat_concrete_legacy_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_concrete_model;
        return &mat_concrete_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_concrete_internal_model;
        return &mat_concrete_internal_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_mm_concrete_model;
        return &mat_mm_concrete_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_lee_tarver_model;
        return &mat_lee_tarver_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_explosive_jwl_model;
        return &mat_explosive_jwl_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_explosive_initiation_model;
        return &mat_explosive_initiation_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_powder_burn_model;
        return &mat_powder_burn_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_powder_burn_porous_model;
        return &mat_powder_burn_porous_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_battery_model;
        return &mat_battery_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_forming_model;
        return &mat_forming_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_creep_model;
        return &mat_creep_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_forming_r_model;
        return &mat_forming_r_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_hot_forming_model;
        return &mat_hot_forming_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_hot_forming_legacy_model;
        return &mat_hot_forming_legacy_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_ulvmark_model;
        return &mat_ulvmark_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_orthotropic_elastic_model;
        return &mat_orthotropic_elastic_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_orthotropic_fiber_model;
        return &mat_orthotropic_fiber_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_ml_ortho_model;
        return &mat_ml_ortho_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_cable_model;
        return &mat_cable_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_fabric_isotropic_model;
        return &mat_fabric_isotropic_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_fabric_model;
        return &mat_fabric_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_hybrix_model;
        return &mat_hybrix_model;
    }(),
    [] {
        extern const MaterialDescriptor mat_tissue_dispersed_model;
        return &mat_tissue_dispersed_model;
    }(),
    // User materials 1 to 8 (types 10 to 17) of the user material library.
    [] {
        // The user materials share one array, so each entry repeats the same declaration and picks
        // its own element. The bound has to agree with the definition of the array, and index 7 is
        // the last valid one.
        extern const MaterialDescriptor mat_user_models[8];
        return &mat_user_models[0];
    }(),
    [] {
        extern const MaterialDescriptor mat_user_models[8];
        return &mat_user_models[1];
    }(),
    [] {
        extern const MaterialDescriptor mat_user_models[8];
        return &mat_user_models[2];
    }(),
    [] {
        extern const MaterialDescriptor mat_user_models[8];
        return &mat_user_models[3];
    }(),
    [] {
        extern const MaterialDescriptor mat_user_models[8];
        return &mat_user_models[4];
    }(),
    [] {
        extern const MaterialDescriptor mat_user_models[8];
        return &mat_user_models[5];
    }(),
    [] {
        extern const MaterialDescriptor mat_user_models[8];
        return &mat_user_models[6];
    }(),
    [] {
        extern const MaterialDescriptor mat_user_models[8];
        return &mat_user_models[7];
    }(),
};

namespace {

// The highest type code accepted. The table has 101 entries so that a code is its own index; entry
// 0 is never handed out, because material_descriptor refuses codes below 1.
constexpr std::int32_t kTypeCodes = 100;

using Table = std::array<const MaterialDescriptor*, kTypeCodes + 1>; // type code t at [t]

// The order of the two loops decides which descriptor wins: a built model overwrites the entry
// that material_standins supplied for the same type. Types that neither source covers stay null.
// The table keeps addresses, so the descriptors have to outlive it.
Table build_table() {
    Table t{};
    for (const MaterialDescriptor& d : material_standins())
        t[static_cast<std::size_t>(d.facts.type)] = &d;
    // Tracks the built models apart from the table. Testing the table entry for null would not do,
    // because an entry filled by material_standins may be replaced while a second built model of
    // the same type may not.
    std::array<bool, kTypeCodes + 1> registered{};
    for (const MaterialDescriptor* d : kModels) {
        const std::int32_t type = d->facts.type;
        // The range is tested before the array is indexed, so the order of the conditions matters.
        // Type 100 is accepted; 0 and 101 end the run without touching the array. A type that
        // occurs twice stops at its second entry.
        if (type < 1 || type > kTypeCodes || registered[static_cast<std::size_t>(type)]) {
            std::fprintf(stderr,
                         "tervane: internal error: material type %d registered twice or "
                         "outside 1..%d\n",
                         type, kTypeCodes);
            // This happens at the first lookup of any type, not only of the faulty one, so a wrong
            // registration shows in every run that uses the table.
            std::abort();
        }
        registered[static_cast<std::size_t>(type)] = true;
        t[static_cast<std::size_t>(type)] = d;
    }
    return t;
}

const Table& table() {
    // Built once, on the first call, and C++ guarantees that concurrent first calls wait for that
    // one construction. Later calls only return the reference.
    static const Table t = build_table();
    return t;
}

} // namespace

// Returns null both for a code outside 1 to 100 and for a code without a descriptor, so callers
// have to test the result: process stops the run, while material_references simply returns. A
// descriptor may also exist with an empty block, which process tests separately.
const MaterialDescriptor* material_descriptor(std::int32_t type) {
    return type >= 1 && type <= kTypeCodes ? table()[static_cast<std::size_t>(type)] : nullptr;
}

std::span<const MaterialDescriptor* const> material_models() {
    // The span views the static list, so it stays valid for the whole run and its length follows
    // the list. Descriptors that come only from material_standins are not in it.
    return kModels;
}

const MaterialTypeFacts* material_registry_facts(std::int32_t type) {
    // The result points into the descriptor and is not a copy. It is null in the same cases as
    // material_descriptor, for example for type 0.
    const MaterialDescriptor* d = material_descriptor(type);
    return d != nullptr ? &d->facts : nullptr;
}

} // namespace tervane
