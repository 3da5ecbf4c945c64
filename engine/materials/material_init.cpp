#include "materials/material_init.hpp"

#include "core/run_state.hpp"
#include "core/message_catalogue.hpp"
#include "core/named_arrays.hpp"
#include "materials/mat_elastic.hpp"
#include "materials/mat_jc.hpp"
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

namespace {

constexpr std::int32_t kParameters = 200;
constexpr std::int32_t kGroupRow = 10;

// Where a stiffness word comes from: kept as it is, a modulus of the parameter block (G slot
// 197, K slot 198, or slot 22 + G), an output of the initialisation, or 0.
enum Word : std::uint8_t { kKeep, kG, kK, kGPlus22, kO1, kO2, kO3, kZero };

// One row per material type that has an initialisation or stiffness words. `init` is the
// adapter of the model's initialisation (nullptr with `model` set: the model is not part of
// this version, and the type cannot be set up).
struct InitRow {
    std::int32_t type;
    InitRoutine init;
    bool model;                 // the type has an initialisation routine
    std::array<Word, 2> before; // words 1, 2 before the element's points
    std::array<Word, 3> after;  // words 1, 2, 3 after its last point
    std::int32_t zeroed;        // outputs o1.. set to 0 before the element's first point
    bool once_per_element;      // called for point 1 only
};

void elastic_init(InitPoint& c) {
    mat_elastic_init(c.P, c.S, c.E, c.H, c.o[0], c.e, c.t);
}
void jc_init(InitPoint& c) {
    mat_jc_init(c.P, c.S, c.H);
}
void jc_field_init(InitPoint& c) {
    mat_jc_field_init(c.P, c.C, c.H, c.R, c.e, c.p, c.t);
}

constexpr std::array<Word, 2> kBeforeGK{kG, kK};
constexpr std::array<Word, 2> kBeforeNone{kKeep, kKeep};
constexpr std::array<Word, 3> kAfterNone{kKeep, kKeep, kKeep};
constexpr std::array<Word, 3> kAfterGKO{kG, kK, kO1};
constexpr std::array<Word, 3> kAfterGK0{kG, kK, kZero};
constexpr std::array<Word, 3> kAfterO12{kO1, kO2, kKeep};
constexpr std::array<Word, 3> kAfterO123{kO1, kO2, kO3};

// The rows of the initialisation table; a type missing here gets no initialisation and no
// stiffness words (rigid, 23, 36 to 39, 58).
constexpr InitRow kRows[] = {
    {1, elastic_init, true, kBeforeNone, kAfterGKO, 0, false},
    {2, jc_init, true, kBeforeGK, kAfterNone, 0, false},
    {3, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {5, nullptr, false, kBeforeGK, kAfterNone, 0, false},
    {6, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {7, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {8, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {9, nullptr, true, kBeforeGK, {kKeep, kO1, kO2}, 0, false},
    {20, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {21, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {22, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {24, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {25, nullptr, true, kBeforeNone, kAfterNone, 0, false},
    {26, nullptr, true, kBeforeGK, {kKeep, kKeep, kO1}, 0, false},
    {27, nullptr, true, kBeforeNone, kAfterO12, 0, false},
    {28, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {29, jc_field_init, true, {kZero, kZero}, kAfterNone, 0, false},
    {30, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {31, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {32, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {33, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {34, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {35, nullptr, true, kBeforeNone, kAfterO12, 0, true},
    {40, nullptr, true, kBeforeNone, kAfterO123, 2, false},
    {41, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {42, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {43, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {44, nullptr, true, kBeforeNone, kAfterO123, 2, false},
    {45, nullptr, true, kBeforeNone, kAfterO123, 3, false},
    {46, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {47, nullptr, true, kBeforeNone, kAfterO123, 2, false},
    {48, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {49, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {50, nullptr, true, {kGPlus22, kK}, kAfterNone, 0, false},
    {51, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {52, nullptr, true, kBeforeNone, kAfterGK0, 0, false},
    {53, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {54, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {55, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {56, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {57, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {59, nullptr, true, kBeforeGK, kAfterNone, 0, false},
    {60, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {61, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {62, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {63, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {64, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {65, nullptr, true, kBeforeNone, kAfterO12, 2, false},
    {66, nullptr, true, kBeforeNone, kAfterGK0, 0, false},
    {67, nullptr, true, kBeforeNone, kAfterO123, 2, false},
    {68, nullptr, true, kBeforeGK, {kKeep, kKeep, kO1}, 1, false},
    {69, nullptr, true, kBeforeNone, kAfterGKO, 0, false},
    {70, nullptr, true, kBeforeNone, kAfterGK0, 0, false},
    {71, nullptr, true, kBeforeNone, kAfterGK0, 0, false},
    {72, nullptr, true, kBeforeNone, kAfterGK0, 0, false},
    {73, nullptr, true, kBeforeNone, {kG, kK, kKeep}, 0, false},
};

const InitRow* init_row(std::int32_t type) {
    for (const InitRow& r : kRows)
        if (r.type == type) return &r;
    return nullptr;
}

double word_value(Word w, const double* P, const double* o, double current) {
    switch (w) {
    case kG:
        return P[196];
    case kK:
        return P[197];
    case kGPlus22:
        return P[21] + P[196];
    case kO1:
        return o[0];
    case kO2:
        return o[1];
    case kO3:
        return o[2];
    case kZero:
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
        const std::int32_t first = groups[(g - 1) * kGroupRow + f - 1];
        const std::int32_t end = groups[g * kGroupRow + f - 1];
        const std::int32_t m = part_matid[pid[first - 1] - 1];
        const std::int32_t mtype = mat_type[m - 1];
        double* P = mat_parm + static_cast<std::int64_t>(m - 1) * kParameters;

        if (mtype >= 10 && mtype <= 19) {
            // The user-material host is not part of this version: no library provides the
            // definitions, and the group stops the run before any of its elements is looked at.
            user_material_missing(mtype - 9);
        }
        const InitRow* row = init_row(mtype);
        if (row == nullptr) continue; // no initialisation, no stiffness words (or no type)
        if (row->model && row->init == nullptr) initialisation_missing(mtype);

        InitPoint c{};
        c.P = P;
        c.C = mat_fcn + static_cast<std::int64_t>(m - 1) * kParameters;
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
            for (int w = 0; w < 2; ++w)
                R[w] = word_value(row->before[static_cast<std::size_t>(w)], P, c.o, R[w]);
            for (std::int32_t k = 0; k < row->zeroed; ++k)
                c.o[k] = 0.0;
            c.Vm = 0.0;
            for (std::int32_t p = 1; p <= points; ++p)
                c.Vm += volume[point0 + p - 1];
            c.Vm /= points;
            if (row->init != nullptr) {
                const std::int32_t last = row->once_per_element ? 1 : points;
                for (std::int32_t p = 1; p <= last; ++p) {
                    c.p = p;
                    c.S = stress + (point0 + p - 1) * 6;
                    c.E = strain + (point0 + p - 1) * 6;
                    c.H = nh > 0 ? history + (lochis[e - 1] - 1) +
                                       static_cast<std::int64_t>(p - 1) * nh
                                 : nullptr;
                    c.V = volume[point0 + p - 1];
                    c.F = field + (point0 + p - 1) * nfield;
                    row->init(c);
                }
            }
            for (int w = 0; w < 3; ++w)
                R[w] = word_value(row->after[static_cast<std::size_t>(w)], P, c.o, R[w]);
        }
    }
}

void solid_material_init() {
    std::fill(std::begin(user_material_used), std::end(user_material_used), 0);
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
    if (!any) user_material_loaded = 0;
}

} // namespace tervane
