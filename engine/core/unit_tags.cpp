#include "core/unit_tags.hpp"

#include "core/material_type_facts.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "core/plain_fields.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

namespace tervane {

namespace {

// ---- Tag tables ---------------------------------------------------------------------------

struct TagTable {
    NamedArray<Pool::i> array;
    std::int32_t base;  // family code of row 0 is base + 1
    std::int32_t width; // fields per row
    std::int64_t elements;
};

constexpr TagTable kKeyTable{ip_key_unit, 0, 100, 200000};
constexpr TagTable kMatTable{ip_mat_unit, 1000, 200, 20000};
constexpr TagTable kCompTable{ip_comp_unit, 2000, 100, 10000};
constexpr TagTable kGeoTable{ip_geo_unit, 3000, 100, 5000};
constexpr TagTable kCsysTable{ip_csys_unit, 4000, 100, 1000};
constexpr TagTable kIdirTable{ip_idir_unit, 5000, 100, 1000};
constexpr TagTable kDmgTable{ip_dmg_unit, 6000, 100, 10000};
constexpr TagTable kDpTable{ip_dp_unit, 7000, 100, 1000};
constexpr TagTable kMergeTable{ip_merge_unit, 8000, 100, 10000};
constexpr TagTable kEosTable{ip_eos_unit, 9000, 100, 10000};
constexpr TagTable kHisTable{ip_his_unit, 0, 100, 10000}; // rows by material type

// The tables of the families 2000 to 9000, by code / 1000 - 2.
constexpr std::array<const TagTable*, 8> kFamilyTables{&kCompTable,  &kGeoTable, &kCsysTable,
                                                       &kIdirTable,  &kDmgTable, &kDpTable,
                                                       &kMergeTable, &kEosTable};

struct DefaultRow {
    std::int32_t code;
    // "field:tag" items separated by blanks; "first-last:tag" tags a run of fields.
    const char* tags;
};

constexpr DefaultRow kKeyDefaults[] = {
    {1, "2:2 3:2 4:2"},                                   // NODE
    {10, "4:2 6:3 9:2"},                                  // PART
    {20, "7:3 8:3"},                                      // BC_MOTION
    {21, "1:3 3:3 4:3"},                                  // TIME
    {24, "3-5:7 6-8:12 9-11:2 12-14:12"},                 // INITIAL_VELOCITY
    {25, "6:15 7:3 8:3 13:2 14:2"},                       // RELOCATE_NODE
    {32, "7:3 8:3"},                                      // LOAD_FORCE
    {33, "6:3 7:3"},                                      // LOAD_THERMAL_SURFACE
    {35, "5:2"},                                          // MERGE
    {36, "1-3:3"},                                        // OUTPUT
    {41, "4:3 10-12:2"},                                  // TRIM
    {46, "4:3 5:3"},                                      // ACTIVATE_ELEMENT
    {48, "20-22:2 23:3 24:3 26:4 27:13 33:4 34:5 37:7"},  // PBLAST
    {49, "16:2 18:13 22-24:6"},                           // RIGID_BODY_JOINT
    {55, "8:2 9:2 10:1 11:10 12:10 13:2 14:2"},           // CONNECTOR_SPR
    {56, "5:2"},                                          // BC_SYMMETRY
    {59, "6:3 7:3"},                                      // LOAD_THERMAL_BODY
    {62, "2-4:2"},                                        // PATH
    {63, "2:1"},                                          // PATH_PROJECT
    {64, "4:1 5:13 7:10"},                                // CONNECTOR_SPRING
    {65, "4:11 5:3"},                                     // LOAD_DAMPING
    {66, "4:2"},                                          // SMS_CLUSTER
    {67, "2:1 3-5:2 6-11:20"},                            // RIGID_BODY_INERTIA
    {69, "5:3 6:3"},                                      // LOAD_CENTRIFUGAL
    {71, "6-9:2"},                                        // INITIAL_CONTACT_LEGACY
    {74, "10-15:2"},                                      // INCLUDE
    {80, "2:17 3:18 4:19 6:8"},                           // PROP_THERMAL
    {86, "3:21 6:2"},                                     // INITIAL_DAMAGE_RANDOM
    {93, "5:2"},                                          // MERGE_DUPLICATED_NODES
    {100, "3-6:2"},                                       // OUTPUT_SENSOR
    {104, "2:2"},                                         // INITIAL_THICKNESS
    {110, "9:15 10:3 11:3 16:2 17:2"},                    // CONTACT
    {113, "4:1"},                                         // ADD_MASS
    {116, "8-11:2"},                                      // INITIAL_CONTACT
    {117, "9-15:2"},                                      // COMPONENT_REBAR
    {120, "9-12:2 13:8"},                                 // POWDER_BURN
    {122, "2-5:2"},                                       // (no command reads it)
    {124, "6-8:2 9-11:7 12:2 13:6 14:1 15:2"},            // INITIAL_STATE_PBLAST
    {132, "5:15 6:3 9-14:2"},                             // PARTICLE_DOMAIN
    {134, "2-4:2 5:3 6:2"},                               // PARTICLE_DETONATION
    {139, "5:3 6:3"},                                     // PRESTRESS_BLIND_HOLE_BOLT
    {144, "7-10:2 11:4 12:5 14:5 15:5 16:13 17:13 18:2"}, // CONNECTOR_GLUE_LINE
    {146, "6-8:2 9:1 10:13 11:10 12:10 13:6 14:6"},       // CONNECTOR_SPOT_WELD
    {147, "6:2 7:2 8:4 9:5 11:5 12:5 13:13 14:13"},       // CONNECTOR_GLUE_SURFACE
    {148, "5-7:2"},                                       // LOAD_AIR_BLAST
    {153, "8-10:2"},                                      // REDISTRIBUTE_MESH
    {157, "5:2 6:2"},                                     // OUTPUT_SECTION
    {160, "5:2 6:2"},                                     // OUTPUT_J_INTEGRAL
    {161, "3-5:2 7:3 8:3"},                               // OUTPUT_SENSOR_THICKNESS
    {163, "4-6:2"},                                       // SUBDIVIDE_PART_THICKNESS
    {166, "5-7:2"},                                       // TRIM_HOLE
    {169, "5:2 6:2 7:1 9:13"},                            // CONNECTOR_DAMPER
    {170, "2:2 3:2 6:5"},                                 // INITIAL_STATE_REBAR
    {175, "8:2 10:7 17:2 20:2"},                          // VAA
    {179, "5:3 8-10:2 14-16:7"},                          // BC_TELEPORT
    {180, "3-9:2"},                                       // PARTICLE_SPH_JET
    {181, "2:2 3:2 4:1 5:13 6:10 7:10 8:6 9:6"},          // PROP_SPOT_WELD
    {187, "5:3 6:3"},                                     // PETRIFY
    {196, "4:3"},                                         // EROSION_CRITERION
    {199, "5:2 11-16:2 24:3"},                            // CFD_DOMAIN
    {201, "3-5:2 6:3 7:2"},                               // CFD_DETONATION
    {218, "5:3 6:15 7:7 8:3 9:3"},                        // LOAD_SURFACE_SMOOTHING
    {219, "5:3 6:7 7:3 8:3"},                             // LOAD_ELEMENT_SMOOTHING
    {223, "3-5:2 6:3 7:2"},                               // DETONATION
    {238, "3:3"},                                         // SPH_WATER_TUNNEL
    {243, "3:2"},                                         // VAA_SPALL
};

constexpr DefaultRow kCompDefaults[] = {
    {2001, "10-15:2"}, // COMPONENT_BOX
    {2002, "10-14:2"}, // COMPONENT_SPHERE
    {2003, "10-13:2"}, // COMPONENT_BOLT
    {2004, "10-19:2"}, // COMPONENT_PIPE
    {2005, "10-17:2"}, // COMPONENT_CYLINDER
};

constexpr DefaultRow kGeoDefaults[] = {
    {3001, "10-15:2"}, // GEOMETRY_BOX
    {3002, "10-13:2"}, // GEOMETRY_SPHERE
    {3003, "10-17:2"}, // GEOMETRY_PIPE
    {3008, "10-12:2"}, // GEOMETRY_SEED_COORDINATE
};

constexpr DefaultRow kCsysDefaults[] = {
    {4001, "2-4:2"}, // COORDINATE_SYSTEM_FIXED
    {4003, "2-4:2"}, // COORDINATE_SYSTEM_CYLINDRICAL
};

constexpr DefaultRow kDmgDefaults[] = {
    {6001, "12:12 13:8 14:8"},     // PROP_DAMAGE_JC
    {6002, "7:5 8:13 9:5 10:3"},   // PROP_DAMAGE_CL
    {6003, "9:5"},                 // PROP_DAMAGE_TRV_ISO
    {6006, "7:5"},                 // PROP_DAMAGE_TRV
    {6007, "8:48 9:3"},            // PROP_DAMAGE_MTSB
    {6008, "7:5 8:14 9:3"},        // PROP_DAMAGE_BRITTLE
    {6009, "7-9:5"},               // PROP_DAMAGE_CL_ANISOTROPIC
    {6012, "11:8 12:8 13:5 14:3"}, // PROP_DAMAGE_HC
    {6014, "7:5"},                 // PROP_DAMAGE_CL_REGULARIZE
    {6018, "7:5"},                 // PROP_DAMAGE_CL_EXTENDED
    {6019, "7:5"},                 // PROP_DAMAGE_CL_EXTENDED_REGULARIZE
    {6020, "10:3"},
};

constexpr DefaultRow kDpDefaults[] = {
    {7001, "12:3 13:4 14:5"},      // PARTICLE_AIR
    {7002, "12:3 13:4 14:5 17:7"}, // PARTICLE_HE
    {7003, "12:3 13:4 14:13"},     // PARTICLE_SOIL
    {7004, "12:3"},                // PARTICLE_SPH
};

constexpr DefaultRow kMergeDefaults[] = {
    {8001, "2:5 3:5 4:13 5:13"}, // MERGE_FAILURE_COHESIVE
    {8002, "2:10 3:10"},         // MERGE_FAILURE_FORCE
};

constexpr DefaultRow kEosDefaults[] = {
    {9001, "4:2"}, // EOS_GRUNEISEN
};

std::int32_t read_int(const char*& p) {
    std::int32_t v = 0;
    const auto r = std::from_chars(p, p + std::strlen(p), v);
    p = r.ptr;
    return v;
}

// Writes the tags of one row into table (element (code - base - 1) * width + field, from 1);
// elements beyond the table are not written.
void write_row(std::span<std::int32_t> table, std::int32_t code, std::string_view tags,
               const TagTable& t) {
    const std::string text(tags); // read_int reads up to a terminating zero
    for (const char* p = text.c_str(); *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const std::int32_t first = read_int(p);
        std::int32_t last = first;
        if (*p == '-') last = read_int(++p);
        const std::int32_t tag = read_int(++p); // past ':'
        for (std::int32_t field = first; field <= last; ++field) {
            const std::int64_t at = std::int64_t{code - t.base - 1} * t.width + field - 1;
            if (at >= 0 && at < static_cast<std::int64_t>(table.size()))
                table[static_cast<std::size_t>(at)] = tag;
        }
    }
}

void write_defaults(std::span<std::int32_t> table, std::span<const DefaultRow> rows,
                    const TagTable& t) {
    for (const DefaultRow& row : rows)
        write_row(table, row.code, row.tags, t);
}

// The rows of the material types as the material registry gives them: the command fields
// of MAT_* (every row has its density in field 2 and, but for MAT_RIGID, its elastic modulus
// in field 3) and the history variables.
void write_material_defaults(std::span<std::int32_t> mat, std::span<std::int32_t> his) {
    for (std::int32_t type = 1; 1000 + type <= 1999; ++type) {
        const MaterialTypeFacts* facts = material_type_facts(type);
        if (facts == nullptr) continue;
        write_row(mat, kMatTable.base + type, facts->field_unit_tags, kMatTable);
        write_row(his, kHisTable.base + type, facts->history_unit_tags, kHisTable);
    }
}

std::span<std::int32_t> table_span(const TagTable& t) {
    return {ptr(t.array), static_cast<std::size_t>(std::min(room(t.array), t.elements))};
}

// ---- Unit words -----------------------------------------------------------------------------

struct UnitWord {
    const char* word;
    std::int32_t number;
    bool prefix_id; // recognised by quantity_id
};

// The quantity keywords in the order the line replacements try them: a longer word before a
// shorter one that begins it. ROTATION is an angle, and the solver's angles are radians.
constexpr UnitWord kQuantityWords[] = {
    {"MASS", 1, true},          {"COORD", 2, true},        {"LENGTH", 2, true},
    {"DISPLACEMENT", 2, false}, {"DISP", 2, true},         {"TIME", 3, true},
    {"DENSITY", 4, true},       {"STRESS", 5, true},       {"PRESSURE", 5, true},
    {"ESPEC", 5, true},         {"ENERGY", 6, true},       {"VELOCITY", 7, false},
    {"VELO", 7, true},          {"TEMPERATURE", 8, false}, {"TEMP", 8, true},
    {"ACCELERATION", 9, false}, {"ACC", 9, true},          {"FORCE", 10, true},
    {"VISCOSITY", 11, true},    {"SRATE", 12, true},       {"RATE", 12, false},
    {"ROTATION", 37, true},     {"VOLUME", 16, true},      {"HCAP", 18, true},
    {"HCOND", 19, true},        {"STRAIN", 28, true},      {"NONEEXP", 28, true},
    {"NONE", 28, true},         {"TORQUE", 30, true},      {"MOMENTUM", 42, true},
    {"MOMENT", 30, true},       {"ANGLEDEG", 36, true},    {"ANGLERAD", 37, true},
    {"CSTIFF", 38, true},       {"SSTIFF", 39, true},      {"SPINRAD", 40, true},
    {"SPINDEG", 41, true},      {"IMPULSE", 42, true},     {"IMPINT", 43, true},
    {"SDSTIFF", 44, true},      {"TSTIFF", 45, true},      {"AREA", 46, true},
    {"POWER", 47, true},
};

struct SystemWord {
    const char* word;
    std::int32_t number;
};

constexpr SystemWord kSystemWords80[] = {
    {"SI", 1},       {"MMTONS", 2}, {"CMGUS", 3},   {"IPS", 4},      {"MMKGMS", 5},
    {"CMGS", 6},     {"MMGMS", 7},  {"MMMGMS", 8},  {"MM/TON/S", 2}, {"CM/G/US", 3},
    {"MM/KG/MS", 5}, {"CM/G/S", 6}, {"MM/G/MS", 7}, {"MM/MG/MS", 8},
};

// In generated text the short names need a blank behind them, which the number replaces.
constexpr SystemWord kSystemWords160[] = {
    {"SI ", 1},      {"MMTONS ", 2}, {"CMGUS ", 3},  {"IPS ", 4},     {"MMKGMS ", 5},
    {"CMGS ", 6},    {"MMMGMS", 8},  {"MMGMS", 7},   {"MM/TON/S", 2}, {"CM/G/US", 3},
    {"MM/KG/MS", 5}, {"CM/G/S", 6},  {"MM/G/MS", 7}, {"MM/MG/MS", 8},
};

constexpr std::size_t kQuantityIdWidth = 10;
constexpr std::size_t kGeneratedLineLength = 160;
constexpr std::size_t kPrepassColumns = 80;

// Characters that continue a word: a unit word next to one of them is part of a longer name
// (POSITION, %TIME, mesh_MASS.k) and stays.
bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '%' || c == '.';
}

// True when word stands at position at of s as a whole word. A word that ends in a blank
// carries its own right boundary.
bool whole_word_at(std::string_view s, std::size_t at, std::string_view word) {
    if (at + word.size() > s.size() || s.compare(at, word.size(), word) != 0) return false;
    if (at > 0 && word_char(s[at - 1])) return false;
    const std::size_t end = at + word.size();
    return word.back() == ' ' || end == s.size() || !word_char(s[end]);
}

// Overwrites the word at column at of line with a blank and the number, blank-padded to the
// word's length.
void overwrite_with_number(std::span<char> line, std::size_t at, std::size_t length,
                           std::int32_t number) {
    char digits[12];
    const auto r = std::to_chars(digits, digits + sizeof digits, number);
    const std::size_t n = static_cast<std::size_t>(r.ptr - digits);
    // Every word is longer than its number; the bounds only guard the table.
    const std::size_t lead = n < length ? 1 : 0;
    std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(at), length, ' ');
    std::copy_n(digits, std::min(n, length - lead),
                line.begin() + static_cast<std::ptrdiff_t>(at + lead));
}

bool columns_free(std::span<const std::int32_t> mask, std::size_t at, std::size_t length) {
    for (std::size_t k = at; k < at + length && k < mask.size(); ++k)
        if (mask[k] == 1) return false;
    return true;
}

// Replaces every whole-word occurrence of word in s by the number's decimal text.
void replace_word(std::string& s, std::string_view word, std::int32_t number) {
    const std::string digits = std::to_string(number);
    for (std::size_t at = s.find(word); at != std::string::npos; at = s.find(word, at)) {
        if (whole_word_at(s, at, word)) {
            s.replace(at, word.size(), digits);
            at += digits.size();
        } else {
            ++at;
        }
    }
}

bool in_table(std::int32_t code, std::int32_t field, const TagTable& t) {
    return code > t.base && field >= 1 && field <= t.width;
}

} // namespace

void unit_tag_defaults(std::span<std::int32_t> key, std::span<std::int32_t> mat,
                       std::span<std::int32_t> eos, std::span<std::int32_t> comp,
                       std::span<std::int32_t> geo, std::span<std::int32_t> csys,
                       std::span<std::int32_t> dmg, std::span<std::int32_t> his,
                       std::span<std::int32_t> merge, std::span<std::int32_t> dp) {
    write_defaults(key, kKeyDefaults, kKeyTable);
    write_defaults(eos, kEosDefaults, kEosTable);
    write_defaults(comp, kCompDefaults, kCompTable);
    write_defaults(geo, kGeoDefaults, kGeoTable);
    write_defaults(csys, kCsysDefaults, kCsysTable);
    write_defaults(dmg, kDmgDefaults, kDmgTable);
    write_material_defaults(mat, his);
    write_defaults(merge, kMergeDefaults, kMergeTable);
    write_defaults(dp, kDpDefaults, kDpTable);
}

void unit_tag_tables_create() {
    // In the order the pre-pass lays them out in the pool.
    for (const TagTable* t :
         {&kKeyTable, &kMatTable, &kEosTable, &kCompTable, &kGeoTable, &kCsysTable, &kIdirTable,
          &kDmgTable, &kHisTable, &kMergeTable, &kDpTable}) {
        const std::int64_t missing = t->elements - room(t->array);
        if (missing > 0) db_resize(t->array, 0, missing);
    }
    // Spans are taken only now: every resize may move the pool.
    unit_tag_defaults(table_span(kKeyTable), table_span(kMatTable), table_span(kEosTable),
                      table_span(kCompTable), table_span(kGeoTable), table_span(kCsysTable),
                      table_span(kDmgTable), table_span(kHisTable), table_span(kMergeTable),
                      table_span(kDpTable));
}

std::int32_t key_unit_tag(std::int32_t code, std::int32_t field) {
    const TagTable* t = nullptr;
    if (code >= 1 && code <= 999) {
        t = &kKeyTable;
    } else if (code >= 1000 && code <= 1999) {
        t = &kMatTable;
    } else if (code >= 2000 && code <= 9999) {
        t = kFamilyTables[static_cast<std::size_t>(code / 1000 - 2)];
    }
    if (t == nullptr || !in_table(code, field, *t)) return 0;
    const std::int64_t element = std::int64_t{code - t->base - 1} * t->width + field;
    if (element > std::min(room(t->array), t->elements)) return 0;
    return at(t->array, element);
}

void key_unit_factor(std::int32_t code, std::int32_t field, std::int32_t from, double& value) {
    const std::int32_t tag = key_unit_tag(code, field);
    if (tag != 0) value = unit_convert(value, tag, from);
}

std::int32_t quantity_id(std::string_view word) {
    const std::string buffer = text::upper(word.substr(0, kQuantityIdWidth));
    std::int32_t number = 0;
    std::size_t matched = 0;
    for (const UnitWord& w : kQuantityWords) {
        const std::string_view k = w.word;
        if (w.prefix_id && k.size() > matched && buffer.starts_with(k)) {
            number = w.number;
            matched = k.size();
        }
    }
    return number;
}

void unit_names_to_numbers_80(std::span<char> line, std::span<const std::int32_t> mask) {
    const std::string_view view(line.data(), line.size());
    const auto try_word = [&](std::size_t i, std::string_view word, std::int32_t number) {
        if (whole_word_at(view, i, word) && columns_free(mask, i, word.size()))
            overwrite_with_number(line, i, word.size(), number);
    };
    const std::size_t columns = std::min(kPrepassColumns, line.size());
    for (std::size_t i = 0; i < columns; ++i) {
        if (i < mask.size() && mask[i] == 1) continue;
        if (!std::isupper(static_cast<unsigned char>(line[i]))) continue; // every word does
        for (const SystemWord& w : kSystemWords80)
            try_word(i, w.word, w.number);
        for (const UnitWord& w : kQuantityWords)
            try_word(i, w.word, w.number);
    }
}

void unit_names_to_numbers(std::span<char> line) {
    const std::size_t n = std::min(line.size(), kGeneratedLineLength);
    std::array<char, kGeneratedLineLength> copy;
    std::copy_n(line.begin(), n, copy.begin());
    const std::array<std::int32_t, kGeneratedLineLength> no_mask{};
    plain_fields_to_upper(std::span<char>(copy.data(), n), no_mask);
    std::string s(copy.data(), n);
    // Comments, quoted texts, keyword lines and assignments are left as they are.
    if (s.find_first_of("#\"*=") != std::string::npos) return;
    for (const SystemWord& w : kSystemWords160)
        replace_word(s, w.word, w.number);
    for (const UnitWord& w : kQuantityWords)
        replace_word(s, w.word, w.number);
    std::fill(std::copy(s.begin(), s.end(), line.begin()), line.begin() + n, ' ');
}

void replace_all(std::string& s, std::string_view token, std::string_view replacement) {
    if (token.empty()) return;
    for (std::size_t at = s.find(token); at != std::string::npos;
         at = s.find(token, at + replacement.size()))
        s.replace(at, token.size(), replacement);
}

void replace_token_with_int_(const char* token, std::int32_t number, char* buffer,
                             std::int32_t length) {
    if (token == nullptr || buffer == nullptr || length <= 0) return;
    std::string s(buffer, static_cast<std::size_t>(length));
    replace_all(s, token, std::to_string(number));
    std::copy_n(s.begin(), std::min(s.size(), static_cast<std::size_t>(length)), buffer);
}

} // namespace tervane
