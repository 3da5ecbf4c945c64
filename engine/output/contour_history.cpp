/*
 * Keeps one fixed, ordered table of the contour quantities and derives lists from it. The full
 * list is a plain copy with no record active. A family's list is made in two steps: the attribute
 * settings first drop records through their gate, then one pass over the elements finds which
 * material types occur and sets the active flags of the records that stayed. Dropped records
 * disappear from the list, while undeliverable ones stay in it as inactive, so a reader of the
 * list has to look at the flag as well. Table order is list order in both cases.
 */
#include "output/contour_history.hpp"

#include "output/history_map.hpp"
#include "model/material_type_table.hpp"

#include <algorithm>

namespace trv_output {

namespace {

// The channel stays 0 because a tensor record is identified by its kind; activity is left false
// for the builder to decide.
constexpr ContourHistory tensor(const char* name, std::int32_t kind, std::int32_t quantity) {
    return {kTensorChunk, kind, 0, quantity, name, false};
}
// The counterpart for history variables: the channel selects the quantity and the tensor kind
// stays 0. Channel 0 is a real channel here, used by the density record, so it cannot serve as a
// mark for "no channel".
constexpr ContourHistory scalar(const char* name, std::int32_t channel, std::int32_t quantity) {
    return {kScalarChunk, 0, channel, quantity, name, false};
}

// Settings entry that can leave each record out, or -1; records 33 on are always in.
struct Record {
    ContourHistory history;
    // Index into the settings' entries. It is signed so that -1 can stand for a record that no
    // setting removes.
    std::int32_t gate;
};

// Turns the scoped enumerator into the plain integer that the gate holds, which keeps the table
// rows short.
constexpr auto S = [](AttributeSetting s) { return static_cast<std::int32_t>(s); };

// The position in this table is the position in the lists built from it, so moving a row changes
// the output order. One gate may govern several rows: disabling FeTensorBackStress removes both
// the back stress tensor and its magnitude. The gate also need not match the row's chunk type, as
// the effective strain rate tensor follows FeScalarStrain. Rows and kContourHistoryCount must
// change together, because an array with too few initialisers still compiles and ends in zeroed
// records.
const Record kRecords[kContourHistoryCount] = {
    {tensor("Stress", kTensorStress, 31), S(AttributeSetting::FeTensorStress)},
    {tensor("Strain", kTensorStrain, 32), S(AttributeSetting::FeTensorStrain)},
    {tensor("Back stress", kTensorBackStress, 31), S(AttributeSetting::FeTensorBackStress)},
    {scalar("Back stress magnitude", 8, 31), S(AttributeSetting::FeTensorBackStress)},
    {scalar("Flow stress", 10, 31), S(AttributeSetting::FeScalarStress)},
    {scalar("Bulking pressure", 5, 26), S(AttributeSetting::FeScalarStress)},
    {scalar("Surface Pressure", 70, 26), S(AttributeSetting::FeScalarStress)},
    {scalar("Smoothed pressure", 89, 26), S(AttributeSetting::FeScalarStress)},
    {tensor("Effective strain rate", kTensorStrainRate, 33), S(AttributeSetting::FeScalarStrain)},
    {scalar("Volumetric strain", 2, 32), S(AttributeSetting::FeScalarStrain)},
    {scalar("Densification", 32, 0), S(AttributeSetting::FeScalarStrain)},
    {scalar("Creep strain", 6, 32), S(AttributeSetting::FeScalarStrain)},
    {scalar("Effective plastic strain rate", 38, 33), S(AttributeSetting::FeScalarStrain)},
    {scalar("Dynamic softening strain", 52, 32), S(AttributeSetting::FeScalarStrain)},
    {scalar("Temperature", 3, 35), S(AttributeSetting::FeScalarTemperature)},
    {scalar("Damage", 4, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage tensile", 28, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage ductile", 68, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage spalling", 29, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage crushing", 30, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage initial", 31, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage viscous", 39, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage Mullins", 40, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage shear", 41, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage fiber direction 1", 42, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage fiber direction 2", 43, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage fiber direction 3", 44, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Damage fiber direction 4", 45, 8), S(AttributeSetting::FeScalarDamage)},
    {scalar("Strain fiber direction 1", 99, 32), S(AttributeSetting::FeScalarDamage)},
    {scalar("Strain fiber direction 2", 100, 32), S(AttributeSetting::FeScalarDamage)},
    {scalar("Strain fiber direction 3", 101, 32), S(AttributeSetting::FeScalarDamage)},
    {scalar("Strain fiber direction 4", 102, 32), S(AttributeSetting::FeScalarDamage)},
    {scalar("Effective plastic strain", 1, 11), -1},
    {scalar("Burn fraction", 46, 0), -1},
    {scalar("Burn rate", 47, 0), -1},
    {scalar("Flaw size", 48, 0), -1},
    {scalar("Stress intensity factor", 49, 31), -1},
    {scalar("Martensite fraction", 50, 0), -1},
    {scalar("Void ratio", 51, 0), -1},
    {scalar("Dynamic softening", 53, 0), -1},
    {scalar("Viscous energy density", 54, 12), -1},
    {scalar("Dislocation density (deformed)", 55, 0), -1},
    {scalar("Dislocation density (recrystallized)", 56, 0), -1},
    {scalar("Fraction of vacancies (deformed)", 57, 0), -1},
    {scalar("Fraction of vacancies (recrystallized)", 58, 0), -1},
    {scalar("Grain size (deformed)", 59, 0), -1},
    {scalar("Grain size (recrystallized)", 60, 0), -1},
    {scalar("Grain size (average)", 61, 0), -1},
    {scalar("Fraction of recrystallized material", 62, 0), -1},
    {scalar("Component thickness", 63, 18), -1},
    {scalar("Bulking strain", 65, 32), -1},
    {scalar("Artificial dilatation", 66, 0), -1},
    {scalar("Geometric inelastic strain", 67, 32), -1},
    {scalar("Local plastic strain", 69, 32), -1},
    {scalar("Dynamic recrystallization", 71, 0), -1},
    {scalar("Erosion flow velocity", 72, 40), -1},
    {scalar("Grain strain (average)", 73, 0), -1},
    {scalar("Grain strain (spread)", 74, 0), -1},
    {scalar("Recrystallization rate", 75, 0), -1},
    {scalar("Crack tip", 76, 0), -1},
    {scalar("Precipitation hardening", 77, 0), -1},
    {scalar("Particle fraction", 78, 0), -1},
    {scalar("State variable 1", 79, 0), -1},
    {scalar("State variable 2", 80, 0), -1},
    {scalar("State variable 3", 81, 0), -1},
    {scalar("State variable 4", 82, 0), -1},
    {scalar("State variable 5", 83, 0), -1},
    {scalar("State variable 6", 84, 0), -1},
    {scalar("State variable 7", 85, 0), -1},
    {scalar("State variable 8", 86, 0), -1},
    {scalar("Damage function", 87, 8), -1},
    {scalar("Region", 88, 0), -1},
    {scalar("Internal energy density", 90, 12), -1},
    {scalar("Porosity", 91, 9), -1},
    {scalar("Detonation time", 92, 37), -1},
    {scalar("Network stretch", 93, 0), -1},
    {scalar("Damage network stretch", 94, 8), -1},
    {scalar("Damage visco-plastic", 95, 8), -1},
    {scalar("Mullins softening", 96, 0), -1},
    {scalar("Tensile strength", 97, 31), -1},
    {scalar("Compressive strength", 98, 31), -1},
    {scalar("JC Field density", 11, 0), -1},
    {scalar("JC Field shear modulus", 12, 0), -1},
    {scalar("JC Field bulk modulus", 13, 0), -1},
    {scalar("JC Field A", 14, 0), -1},
    {scalar("JC Field B", 15, 0), -1},
    {scalar("JC Field n", 16, 0), -1},
    {scalar("JC Field C", 17, 0), -1},
    {scalar("JC Field m", 18, 0), -1},
    {scalar("JC Field T0", 19, 0), -1},
    {scalar("JC Field Tm", 20, 0), -1},
    {scalar("JC Field eps0", 21, 0), -1},
    {scalar("JC Field Cp", 22, 0), -1},
    {scalar("JC Field k", 23, 0), -1},
    {scalar("JC Field Wc0", 24, 0), -1},
    {scalar("JC Field c1", 25, 0), -1},
    {scalar("JC Field C2", 26, 0), -1},
    {scalar("JC Field Wc", 27, 0), -1},
    {scalar("Damage_tf", 33, 8), -1},
    {scalar("Damage_cf", 34, 8), -1},
    {scalar("Damage_tm", 35, 8), -1},
    {scalar("Damage_cm", 36, 8), -1},
    {scalar("Damage matrix", 64, 8), -1},
    {scalar("Density", 0, 9), -1},
};

// Both ends belong to the range: types 10 and 19 count as user types, 9 and 20 do not.
bool userType(std::int32_t type) {
    return type >= 10 && type <= 19;
}

} // namespace

const std::vector<ContourHistory>& allContourHistories() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing. The language makes this initialisation happen once even
    // if several threads arrive together.
    static const std::vector<ContourHistory> all = [] {
        std::vector<ContourHistory> v;
        for (const Record& r : kRecords)
            v.push_back(r.history);
        return v;
    }();
    return all;
}

std::int32_t elementMaterialType(const ElementView& elements, const MaterialView& materials,
                                 std::int32_t e) {
    // Element, part and material numbers all count from 1 while the views are indexed from 0,
    // hence the three subtractions. Each number must be at least 1 and inside its table, since
    // nothing is checked here.
    const std::int32_t part = elements.partIndex[e - 1];
    const std::int32_t material = materials.partMaterials[part - 1];
    return materials.materialTypes[material - 1];
}

std::vector<ContourHistory> buildContourHistories(const OutputAttributeSettings& settings,
                                                  const ElementView& elements,
                                                  const MaterialView& materials, std::int32_t n) {
    std::vector<ContourHistory> list;
    list.reserve(kContourHistoryCount);
    for (const Record& r : kRecords) {
        // The sign test has to come first: a gate of -1 converted to std::size_t would become a
        // huge index. Only the Disabled state drops a record; other states leave it in.
        if (r.gate >= 0 &&
            settings.entries[static_cast<std::size_t>(r.gate)] == AttributeState::Disabled)
            continue;
        list.push_back(r.history);
    }
    // A family without elements still gets its list, with every record inactive, and the views are
    // not read at all.
    if (n < 1) return list;

    // The tests below depend on an element only through its material type and whether it is
    // eroded, so one pass collects the distinct types: any element (tensors) and active
    // built-in ones (history variables).
    std::vector<std::int32_t> activeTypes;
    // Eroded elements and user types count here too, since the flag is set before either is looked
    // at. One element that is not rigid is enough for all tensor records.
    bool nonRigid = false;
    for (std::int32_t e = 1; e <= n; ++e) {
        const std::int32_t type = elementMaterialType(elements, materials, e);
        if (type != tervane::kRigidMaterial) nonRigid = true;
        // A null flag array means that no element is treated as eroded.
        const bool eroded = elements.erosionFlags && elements.erosionFlags[e - 1] != 0;
        // Keeping distinct types makes the later test cost records times types instead of records
        // times elements. Elements of types 12, 30 and 30, none eroded, leave just 30 in the list,
        // because 12 is a user type.
        if (!eroded && !userType(type) &&
            std::find(activeTypes.begin(), activeTypes.end(), type) == activeTypes.end())
            activeTypes.push_back(type);
    }
    for (ContourHistory& h : list) {
        if (h.chunkTag == kTensorChunk) {
            h.active = nonRigid;
        } else if (h.chunkTag == kScalarChunk) {
            // A record is active as soon as one collected type has a slot for its channel; -1 from
            // the lookup means that the type has none. With no types collected any_of returns
            // false, so a family whose elements are all eroded has inactive history variables but
            // may still have active tensors.
            h.active = std::any_of(activeTypes.begin(), activeTypes.end(), [&](std::int32_t t) {
                return historyVariableIndex(h.channel, t) != -1;
            });
        }
    }
    return list;
}

} // namespace trv_output
