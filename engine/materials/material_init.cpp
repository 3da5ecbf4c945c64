/*
 * Sets up the solid elements family by family and group by group, with the material type's
 * descriptor deciding what happens. solid_material_init clears the use flags and calls
 * material_init for the families that have elements and an allocated pid array. There, each
 * element not marked as failed gets its first stiffness words preset, the type's routine runs over
 * its points, and words 1 to 3 are then settled from the parameter block or the routine's outputs.
 * One InitPoint serves a whole group and carries both the inputs and those outputs.
 */
#include "materials/material_init.hpp"

#include "core/run_state.hpp"
#include "core/message_catalogue.hpp"
#include "core/named_arrays.hpp"
#include "materials/material_registry.hpp"
#include "model/material_type_table.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace tervane {

std::int32_t user_material_used[10] = {};
std::int32_t orthotropic_damping_used = 0;

namespace {

constexpr std::int32_t kGroupRow = 10;

using W = StiffnessSource;

// P is read at the time of the call, so the words settled after the points pick up whatever the
// routine has written into slots 22, 197 and 198 by then.
double word_value(W w, const double* P, const double* o, double current) {
    switch (w) {
    case W::kG:
        return slot_of(P, mat_slot::kShearModulus);
    case W::kK:
        return slot_of(P, mat_slot::kBulkModulus);
    case W::kGPlus22:
        return slot_of(P, 22) + slot_of(P, mat_slot::kShearModulus);
    case W::kO1:
        return o[0];
    case W::kO2:
        return o[1];
    case W::kO3:
        return o[2];
    case W::kZero:
        return 0.0;
    default:
        return current;
    }
}

[[noreturn]] void user_material_missing(std::int32_t n) {
    std::printf(" Error: user material %d definitions were not\n", n);
    std::printf("        found in the dynamically linked library\n");
    std::fflush(stdout);
    program_exit_(1);
}

[[noreturn]] void initialisation_missing(std::int32_t type) {
    const KeywordLookup lookup = keyword_lookup(1000 + type);
    const std::string name = lookup.name.empty() ? std::string("MAT") : std::string(lookup.name);
    std::printf(" Error: *%s (material type %d) cannot be set up: its material model is not "
                "available in this version\n",
                name.c_str(), type);
    std::fflush(stdout);
    program_exit_(1);
}

} // namespace

void material_init(const std::int32_t* part_matid, const std::int32_t* mat_type, double* mat_parm,
                   const std::int32_t* mat_fcn, const std::int32_t* pid, double* strain,
                   double* stress, const double* volume, const std::int64_t* lochis,
                   double* history, const std::int32_t* fail, double* stiffness,
                   const std::int32_t* groups, std::int32_t group_count, const double* node_coord,
                   std::int32_t* lc_idat, double* lc_val, double* field, std::int32_t nfield,
                   std::int32_t type, std::int32_t points) {
    if (group_count <= 0) return;
    const std::int32_t f = type; // family code = element type code of the solids
    for (std::int32_t g = 1; g <= group_count; ++g) {
        // Entries are first-element numbers: for family 3, group 2 starts at the element in
        // groups[12] and ends before the one in groups[22]. The table therefore needs one row
        // beyond the last group.
        const std::int32_t first = groups[(g - 1) * kGroupRow + f - 1];
        const std::int32_t end = groups[g * kGroupRow + f - 1];
        // The part of the first element decides the material of the whole group, so a group must
        // not mix materials. pid is read before the range is tested, so first must be a valid
        // element number even for an empty group.
        const std::int32_t m = part_matid[pid[first - 1] - 1];
        const std::int32_t mtype = mat_type[m - 1];
        double* P = mat_parm + static_cast<std::int64_t>(m - 1) * kMaterialSlots;

        if (mtype >= 10 && mtype <= 19) {
            // Without the library's definitions the group stops the run before any of its
            // elements is looked at.
            const std::int32_t n = mtype - 9;
            if (user_material_loaded == 0 ||
                user_material_tables.available[static_cast<std::size_t>(n - 1)] == 0)
                user_material_missing(n);
            // Type 12 gives n = 3 and sets entry 2. The flag is raised for the group, even if all
            // its elements turn out to have failed.
            user_material_used[n - 1] = 1;
        }
        const MaterialDescriptor* d = material_descriptor(mtype);
        // No initialisation and no stiffness words (or no type).
        if (d == nullptr || !d->init.any()) continue;
        const InitSteps* row = &d->init;
        if (row->required && row->routine == nullptr) initialisation_missing(mtype);

        // Zeroed once per group: the outputs in c.o pass from one element to the next unless the
        // row's zeroed count clears them.
        InitPoint c{};
        c.P = P;
        c.m = m;
        c.C = mat_fcn + static_cast<std::int64_t>(m - 1) * kMaterialSlots;
        c.X = node_coord;
        c.lc_idat = lc_idat;
        c.lc_val = lc_val;
        c.t = type;
        c.n = points;
        const std::int32_t nh = material_type_entry(material_type_table.history_count, mtype);
        for (std::int32_t e = first; e < end; ++e) {
            if (fail[e - 1] == 1) continue;
            double* R = stiffness + static_cast<std::int64_t>(e - 1) * 6;
            const std::int64_t point0 = static_cast<std::int64_t>(e - 1) * points;
            c.R = R;
            c.e = e;
            // c.R points at these same words, so the routine sees the preset values and may change
            // them; a later kKeep preserves what it wrote.
            for (int w = 0; w < 2; ++w)
                R[w] = word_value(row->before[static_cast<std::size_t>(w)], P, c.o, R[w]);
            for (std::int32_t k = 0; k < row->zeroed; ++k)
                c.o[k] = 0.0;
            // The mean needs the volumes of all points, so it is complete before the first routine
            // call, even for a type called for point 1 only.
            c.Vm = 0.0;
            for (std::int32_t p = 1; p <= points; ++p)
                c.Vm += volume[point0 + p - 1];
            c.Vm /= points;
            if (row->routine != nullptr) {
                const std::int32_t last = row->once_per_element ? 1 : points;
                for (std::int32_t p = 1; p <= last; ++p) {
                    c.p = p;
                    c.S = stress + (point0 + p - 1) * 6;
                    c.E = strain + (point0 + p - 1) * 6;
                    // lochis counts from 1 and the points of an element follow each other: with
                    // lochis 101, nh 30 and p 2 the history starts at index 100 + 30 = 130.
                    c.H = nh > 0 ? history + (lochis[e - 1] - 1) +
                                       static_cast<std::int64_t>(p - 1) * nh
                                 : nullptr;
                    c.V = volume[point0 + p - 1];
                    c.F = field + (point0 + p - 1) * nfield;
                    row->routine(c);
                }
            }
            // The outputs are read once, after the last call. A routine that overwrites them
            // leaves its last point's values here, while one that accumulates needs them zeroed
            // for each element.
            for (int w = 0; w < 3; ++w)
                R[w] = word_value(row->after[static_cast<std::size_t>(w)], P, c.o, R[w]);
        }
    }
}

void solid_material_init() {
    std::fill(std::begin(user_material_used), std::end(user_material_used), 0);
    orthotropic_damping_used = 0;
    // At least 1, so that c.F still advances from point to point when field_total is 0.
    const std::int32_t nfield = std::max<std::int32_t>(1, field_total);
    for (std::int32_t t = 1; t <= 9; ++t) {
        const SolidFamilyArrays& a = solid_family(t);
        if (element_count(t) <= 0 || !allocated(a.pid)) continue;
        // Field functions of the materials are evaluated under these addresses.
        const PoolGuard guard("the material initialisation");
        material_init(ptr(ip_part_matid), ptr(ip_mat_type), ptr(ip_mat_parm), ptr(ip_mat_fcn),
                      ptr(a.pid), ptr(a.strain), ptr(a.stress), ptr(a.volume), ptr(a.lochis),
                      ptr(a.history), ptr(a.fail), ptr(a.stiffness), ptr(ip_solid_group),
                      solid_group_counts[static_cast<std::size_t>(t - 1)], ptr(ip_node_coord),
                      ptr(ip_lc_idat), ptr(ip_lc_val), ptr(a.field), nfield, t,
                      element_point_count(t));
    }
    // The user output flags are only ever set by a user-material library's registration,
    // which this version does not load; only the switch is left to settle.
    bool any = false;
    for (const std::int32_t used : user_material_used)
        any = any || used != 0;
    // The flags were cleared on entry, so they reflect this pass alone, over all nine families.
    if (!any) user_material_loaded = 0;
}

// Unlike solid_material_init, this leaves user_material_loaded as it is.
void material_init_reset() {
    std::fill(std::begin(user_material_used), std::end(user_material_used), 0);
    orthotropic_damping_used = 0;
}

} // namespace tervane
