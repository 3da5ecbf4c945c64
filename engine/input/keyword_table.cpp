// The keyword table: forms of every KeywordId with their match rules, the sub-type words of
// the families and the material model words.
#include "input/keyword_table.hpp"

#include "core/material_type_facts.hpp"
#include "core/message_catalogue.hpp"

#include <algorithm>
#include <array>

namespace tervane {
namespace {

// clang-format off
constexpr KeywordForm kForms[] = {
    {1, "NODE", 79},
    {2, "ELEMENT_LTET", 0},
    {3, "ELEMENT_SOLID", 0},
    {3, "ELEMENT_LHEX", 0},
    {4, "ELEMENT_QTET", 0},
    {5, "ELEMENT_QHEX", 0},
    {6, "ELEMENT_CTET", 0},
    {7, "ELEMENT_CHEX", 0},
    {8, "CHANGE_P-ORDER", 0},
    {9, "MAT", 0},
    {10, "PART", 79},
    {11, "SET_PART", 9},
    {12, "SET_NODE", 0},
    {13, "SET_FACE", 0},
    {14, "SET_ELEMENT", 0},
    {20, "BC_MOTION", 0},
    {21, "TIME", 0},
    {22, "INITIAL_DISPLACEMENT", 79},
    {23, "CURVE", 79},
    {24, "INITIAL_VELOCITY", 0},
    {25, "RELOCATE_NODE", 79},
    {26, "ELEMENT_SHELL", 0},
    {27, "LOAD_PRESSURE", 0},
    {28, "OUTPUT_ELEMENT", 0},
    {29, "OUTPUT_NODE", 0},
    {30, "GPU", 79},
    {31, "SMOOTH_MESH", 0},
    {32, "LOAD_FORCE", 79},
    {33, "LOAD_THERMAL_SURFACE", 0},
    {34, "ELEMENT_LPRISM", 0},
    {35, "MERGE", 79},
    {36, "OUTPUT", 79},
    {37, "SMS", 4},
    {38, "COORDINATE_SYSTEM", 0},
    {39, "SCALE_MASS", 0},
    {40, "SPRINGBACK", 0},
    {41, "TRIM", 79},
    {42, "DEBUG", 0},
    {43, "SMP", 0},
    {44, "RIGID_BODY_DAMPING", 0},
    {45, "FORMING", 0},
    {45, "OUTPUT_FORMING", 0},
    {46, "ACTIVATE_ELEMENT", 0},
    {48, "FRAGMENT_CLEANUP", 79},
    {49, "RIGID_BODY_JOINT", 0},
    {50, "ELEMENT_CPRISM", 0},
    {51, "WRAP_UP", 0},
    {52, "LOAD_GRAVITY", 0},
    {53, "ELEMENT_QPRISM", 0},
    {54, "GEOMETRY", 0},
    {55, "CONNECTOR_SPR", 14},
    {56, "BC_SYMMETRY", 0},
    {56, "SYMMETRY", 0},
    {58, "CONTACT_PARTICLE", 0},
    {59, "LOAD_THERMAL_BODY", 0},
    {60, "INITIAL_STATE", 79},
    {61, "EOS", 0},
    {62, "PATH", 79},
    {63, "PATH_PROJECT", 79},
    {64, "CONNECTOR_SPRING", 0},
    {64, "SPRING", 0},
    {65, "LOAD_DAMPING", 0},
    {66, "SMS_CLUSTER", 0},
    {67, "RIGID_BODY_INERTIA", 0},
    {68, "OUTPUT_STATE", 0},
    {69, "LOAD_CENTRIFUGAL", 0},
    {70, "CONNECTOR_RIGID", 0},
    {71, "INITIAL_CONTACT_LEGACY", 79},
    {72, "WELD", 0},
    {73, "RIGID_BODY_MERGE", 17},
    {74, "TRANSFORM", 79},
    {75, "INITIAL_STATE_WELDSIM", 0},
    {76, "FUNCTION", 79},
    {77, "INITIAL_STRESS_WELDSIM", 0},
    {77, "INITIAL_STRESS_NODE", 0},
    {78, "PROP_DAMAGE", 0},
    {79, "BC_TEMPERATURE", 0},
    {80, "PROP_THERMAL", 0},
    {81, "INITIAL_TEMPERATURE", 0},
    {82, "UNIT_SYSTEM", 79},
    {83, "MERGE_FAILURE", 0},
    {84, "PRESTRESS_BOLT", 0},
    {86, "INITIAL_DAMAGE_RANDOM", 0},
    {89, "INITIAL_STATE_HAZ", 0},
    {90, "REFINE", 39},
    {91, "SET_GEOMETRY", 0},
    {92, "COMPONENT", 0},
    {93, "MERGE_DUPLICATED_NODES", 0},
    {94, "ANALYSIS_TYPE", 0},
    {94, "ANALYSIS_EXPLICIT", 0},
    {96, "INITIAL_STATE_TEXTURE", 99},
    {96, "INITIAL_MATERIAL_DIRECTION", 99},
    {97, "LOAD_SHEAR", 0},
    {98, "INITIAL_YIELD_STRESS_RANDOM", 0},
    {99, "OUTPUT_SENSOR_PATH", 79},
    {100, "OUTPUT_SENSOR", 79},
    {101, "GPU_DEVICE", 0},
    {102, "INITIAL_DAMAGE_SURFACE_RANDOM", 0},
    {103, "GPU_PRIORITY", 0},
    {104, "INITIAL_THICKNESS", 0},
    {105, "INITIAL_STRESS_FUNCTION", 0},
    {106, "TRANSFORM_MESH_CYLINDRICAL", 0},
    {107, "POWDER_BURN_SHAPE_FUNCTION", 79},
    {108, "INCLUDE_BINARY", 0},
    {109, "TRANSFORM_MESH_CARTESIAN", 0},
    {110, "CONTACT", 29},
    {110, "CONTACT_SUPER", 29},
    {111, "INITIAL_MATERIAL_DIRECTION_", 0},
    {113, "ADD_MASS", 10},
    {114, "INITIAL_DAMAGE_FUNCTION", 0},
    {115, "BETA", 0},
    {116, "INITIAL_CONTACT", 0},
    {117, "COMPONENT_REBAR", 21},
    {117, "COMPONENT_RHUBARB", 21},
    {118, "ELEMENT_REBAR", 21},
    {118, "ELEMENT_RHUBARB", 21},
    {119, "SPEED", 0},
    {120, "POWDER_BURN_IGNITE", 79},
    {121, "CONTACT_REBAR", 0},
    {121, "CONTACT_RHUBARB", 0},
    {124, "INITIAL_STATE_PBLAST", 0},
    {125, "REFINE_INTERFACE", 79},
    {126, "MERGE_NODE_TO_FACE", 79},
    {127, "PERODE", 79},
    {128, "EXPORT_PRESSURE", 79},
    {129, "REGULARIZE", 79},
    {130, "VELOCITY_CAP", 79},
    {131, "SMS_LINEAR", 79},
    {132, "PARTICLE_DOMAIN", 79},
    {133, "PARTICLE_AIR", 79},
    {133, "PARTICLE_HE", 79},
    {133, "PARTICLE_SOIL", 79},
    {133, "PARTICLE_SPH", 79},
    {134, "PARTICLE_DETONATION", 79},
    {135, "PARAMETER_RANGE_CONTINUOUS", 79},
    {136, "PARAMETER_RANGE_DISCRETE", 79},
    {137, "PARAMETER_RANGE_BOOL", 79},
    {138, "SAED", 79},
    {139, "PRESTRESS_BLIND_HOLE_BOLT", 79},
    {141, "OUTPUT_USER", 79},
    {142, "TRANSFORM_END", 79},
    {143, "RIGID_BODY_ADD_NODES", 79},
    {144, "CONNECTOR_GLUE_LINE", 79},
    {145, "TABLE", 79},
    {146, "CONNECTOR_SPOT_WELD", 79},
    {147, "CONNECTOR_GLUE_SURFACE", 79},
    {148, "LOAD_AIR_BLAST", 79},
    {149, "MAP", 79},
    {150, "GPU_ADVANCED", 79},
    {151, "REMAP", 79},
    {152, "INITIAL_FLAW_SURFACE_RANDOM", 29},
    {153, "REDISTRIBUTE_MESH_CARTESIAN", 79},
    {154, "PARTICLE_CONTACT", 79},
    {155, "SPECIMEN", 79},
    {156, "COMPUTE_EIGENMODE", 79},
    {157, "OUTPUT_SECTION", 79},
    {158, "OUTPUT_USER_COLLECTION", 79},
    {159, "SCRIPT_PYTHON", 79},
    {160, "OUTPUT_J_INTEGRAL", 79},
    {161, "OUTPUT_SENSOR_THICKNESS", 79},
    {162, "RIGID_BODY_UPDATE", 79},
    {163, "SUBDIVIDE_PART_THICKNESS", 79},
    {164, "SMS_ROLLING", 79},
    {165, "OUTPUT_SENSOR_PART", 79},
    {166, "TRIM_HOLE", 79},
    {167, "PARTICLE_DOMAIN_CLEANUP", 79},
    {167, "CLEANUP_PARTICLE_SPH", 79},
    {168, "OUTPUT_SENSOR_EXTENDED", 79},
    {169, "CONNECTOR_DAMPER", 79},
    {170, "INITIAL_STATE_REBAR", 79},
    {170, "INITIAL_STATE_RHUBARB", 79},
    {171, "LOAD_FORCE_INTERACT", 79},
    {172, "CLEANUP_ELEMENT", 0},
    {174, "PARTICLE_PRESCRIBE_STATE", 79},
    {175, "VAA", 79},
    {175, "VULNERABLE_AREA_ASSESSMENT", 79},
    {176, "INITIAL_PLASTIC_STRAIN_FUNCTION", 79},
    {177, "TRIM_SLAB", 79},
    {178, "OPTIMIZATION_GA", 79},
    {179, "BC_TELEPORT", 79},
    {180, "PARTICLE_SPH_JET", 79},
    {181, "PROP_SPOT_WELD", 79},
    {182, "CONNECTOR_SPOT_WELD_NODE", 79},
    {183, "OUTPUT_ERROR", 79},
    {184, "OUTPUT_WITNESS_PLATE", 79},
    {185, "CONTACT_ACCURACY", 79},
    {186, "OUTPUT_CONTACT_FORCE", 79},
    {187, "PETRIFY", 79},
    {188, "COUPLING_APOLLO", 79},
    {189, "LOAD_THERMAL_RADIATION", 79},
    {190, "LOAD_UNDEX", 79},
    {191, "COUPLING_REBAR", 79},
    {191, "COUPLING_RHUBARB", 79},
    {192, "DEFINE_ELEMENT_SET", 79},
    {193, "CHANGE_PART_ID", 79},
    {194, "FREQUENCY_CUTOFF", 79},
    {195, "PARTICLE_SPH_JET_LSC", 79},
    {196, "EROSION_CRITERION", 79},
    {197, "RANDOM_NUMBER_GENERATOR_SEED", 79},
    {198, "FUNCTION_DISCRETIZE", 79},
    {199, "CFD_DOMAIN", 79},
    {200, "CFD_GAS", 79},
    {200, "CFD_HE", 79},
    {201, "CFD_DETONATION", 79},
    {202, "CFD_MAP", 79},
    {203, "BC_PERIODIC", 79},
    {204, "CFD_SOURCE", 79},
    {204, "CFD_STATE", 79},
    {205, "OUTPUT_DAMAGE_MAP", 79},
    {206, "INITIAL_DAMAGE_MAP", 79},
    {207, "SCRIPT_PYTHON_CODE", 79},
    {208, "OUTPUT_DEBUG", 79},
    {209, "BOLT_FAILURE", 79},
    {210, "COLLAPSE_PART_THICKNESS", 79},
    {211, "SMOOTH_PRESSURE", 79},
    {212, "CFD_REACTIVE_PARTICLE", 79},
    {213, "CFD_WIND_TUNNEL", 79},
    {214, "CONTACT_PENETRATION_RELAXATION", 79},
    {216, "LOAD_EM_CABLE", 79},
    {217, "PARTICLE_SPH_LIST", 79},
    {218, "LOAD_SURFACE_SMOOTHING", 79},
    {219, "LOAD_ELEMENT_SMOOTHING", 79},
    {220, "GENERATE_PARTICLE_DISTRIBUTION", 79},
    {221, "CFD_STRUCTURE_INTERACTION", 79},
    {222, "INITIAL_FACE_DATA", 79},
    {223, "DETONATION", 79},
    {224, "CFD_BLAST_1D", 79},
    {225, "BALANCE_SURFACE_MASS", 79},
    {225, "BALANCE_MASS", 79},
    {226, "CFD_BLAST_1D_MAPPING", 79},
    {227, "GPU_MEMORY", 79},
    {228, "IB_CONTROL", 79},
    {229, "VUVEDAD", 79},
    {230, "IB_INHIBITION", 79},
    {231, "GENERATE_COMPONENT_DISTRIBUTION", 79},
    {232, "INITIAL_STRAIN_FUNCTION", 79},
    {233, "INITIAL_STATE_FUNCTION", 79},
    {234, "EROSION_CRITERION_SPH_DRIVEN", 79},
    {235, "RADIAL_DEFORMATION", 79},
    {236, "RANDOM_FLOW_STRESS_VARIATION", 79},
    {237, "UNDEX_CONTROL", 79},
    {238, "SPH_WATER_TUNNEL", 79},
    {239, "E2S_CONTROL", 79},
    {240, "CFD_PARTICLE_INTERACTION", 79},
    {241, "VAA_VITAL_VOLUME", 79},
    {242, "VAA_MASKING", 79},
    {243, "VAA_SPALL", 79},
    {244, "INITIAL_DENSITY", 79},
};

// One accepted word of a family and the sub-type it stands for. Several words may share a value.
// The entries are tried in order and the first match wins, so a prefix entry must not stand before
// a longer word that begins with it.
struct SubtypeForm {
    // Zero is a real sub-type (FIXED and VECTOR, for example); only -1 means that no word matched.
    std::int16_t value;
    std::string_view word;
    std::int16_t width; // whole word over this many columns from the family's column; 0: prefix
};

// The blank sub-type of COORDINATE_SYSTEM: columns 20..80 blank.
constexpr SubtypeForm kCoordinateSystems[] = {
    {0, "FIXED", 0}, {0, "VECTOR", 0}, {1, "NODE", 0}, {2, "CYLINDRICAL", 0}, {3, "POINT", 0},
    {4, "FUNCTION", 0}, {5, "", 61},
};

// PIPE is a second word for CYLINDER and COMPOSITE one for COMBINE, each with the same value. All
// entries are prefixes, so text that follows the word is ignored here.
constexpr SubtypeForm kGeometries[] = {
    {1, "BOX", 0}, {2, "SPHERE", 0}, {3, "CYLINDER", 0}, {3, "PIPE", 0}, {4, "EFP", 0},
    {5, "SEED_NODE", 0}, {6, "PART", 0}, {7, "SPECIMEN", 0}, {8, "SEED_COORDINATE", 0},
    {9, "PLANE", 0}, {10, "COMBINE", 0}, {10, "COMPOSITE", 0}, {11, "ELLIPSOID", 0},
};

// The values have a gap at 2. A word that matches none of these makes the command invalid.
constexpr SubtypeForm kEquationsOfState[] = {
    {1, "GRUNEISEN", 0}, {3, "TAIT", 0}, {4, "GENERIC", 0},
};

// "CL " and "TRV " are the words followed by a blank.
constexpr SubtypeForm kDamageModels[] = {
    {1, "JC", 27}, {2, "CL ", 0}, {3, "TRV_ISO", 0}, {4, "TRV_GENERAL", 0}, {5, "STRAIN", 0},
    {6, "TRV ", 0}, {7, "MTSB", 0}, {8, "BRITTLE", 0}, {9, "CL_ANISOTROPIC", 27},
    {10, "CL_0_45_90", 27}, {11, "ADIABATIC_SHEAR_BAND", 27}, {12, "HC", 27}, {13, "XW", 27},
    {14, "CL_REGULARIZE", 27}, {15, "GOLDTHORPE", 27}, {16, "JC_REGULARIZE", 27},
    {17, "CL_0_45_90_REGULARIZE", 27}, {18, "CL_EXTENDED", 27},
    {19, "CL_EXTENDED_REGULARIZE", 27}, {20, "JC_MODIFIED", 27},
};

// FUNCTION and BOLT must stand alone: 65 columns from column 16 reach column 80. The first two
// entries accept any text behind the word.
constexpr SubtypeForm kMergeFailures[] = {
    {1, "COHESIVE", 0}, {2, "FORCE", 0}, {3, "FUNCTION", 65}, {4, "BOLT", 65},
};

// The blank in "BOX " keeps BOX_IRREGULAR from being taken as sub-type 1. SPHERE does the same by
// its width: 69 columns from column 12 reach column 80, so SPHERE_PREPACKED fails there and goes
// on to 7.
constexpr SubtypeForm kComponents[] = {
    {1, "BOX ", 0}, {2, "SPHERE", 69}, {3, "BOLT", 0}, {4, "PIPE", 0}, {5, "CYLINDER", 0},
    {6, "BOX_IRREGULAR", 0}, {7, "SPHERE_PREPACKED", 69},
};

// Whole words up to column 100, since 72 columns start at column 29.
constexpr SubtypeForm kMaterialDirections[] = {
    {1, "WRAP", 72}, {2, "VECTOR", 72}, {3, "PATH", 72},
};

// Sub-types named by the keyword form itself.
constexpr SubtypeForm kFormSubtypes[] = {
    {1, "PARTICLE_AIR", 0}, {2, "PARTICLE_HE", 0}, {3, "PARTICLE_SOIL", 0},
    {4, "PARTICLE_SPH", 0}, {0, "VULNERABLE_AREA_ASSESSMENT", 0}, {1, "VAA", 0},
    {1, "CFD_GAS", 0}, {2, "CFD_HE", 0}, {1, "CFD_STATE", 0}, {2, "CFD_SOURCE", 0},
};

// Ties a keyword code to the words that may follow its name. The column counts from 1 with the
// asterisk in column 1: *GEOMETRY_ takes ten characters, so its word starts in column 11. A wrong
// column would make every command of the family invalid.
struct Family {
    std::int16_t code;
    std::int16_t column; // of the sub-type word
    std::span<const SubtypeForm> forms;
};

// Material models come from the material registry (material_subtype_find).
constexpr std::array<Family, 7> kFamilies = {{
    {kw::coordinate_system, 20, kCoordinateSystems},
    {kw::geometry, 11, kGeometries},
    {kw::eos, 6, kEquationsOfState},
    {kw::prop_damage, 14, kDamageModels},
    {kw::merge_failure, 16, kMergeFailures},
    {kw::component, 12, kComponents},
    {kw::initial_material_direction, 29, kMaterialDirections},
}};

// Codes from kForms that a continuation run accepts. TRANSFORM (74) and TRANSFORM_END (142) are
// both in it, so a transform opened there can also be closed.
constexpr std::int16_t kContinuationCodes[] = {11, 21, 30, 36, 40, 74, 101, 103, 142, 150, 227};
// NODE and the element codes that keyword_of_parser_family returns. The two have to agree: a code
// missing here would be read a second time by the keyword reader although the parser delivered it.
constexpr std::int16_t kParserCodes[] = {1, 2, 3, 4, 5, 6, 7, 26, 34, 50, 53};
// clang-format on

// Character at column c (from 1) of text, blank beyond its end.
char column(std::string_view text, std::size_t c) {
    // The blank beyond the end lets short texts meet the width rules: a bare word without padding
    // matches as if blanks followed it.
    return c >= 1 && c <= text.size() ? text[c - 1] : ' ';
}

// Does word stand at column c of text by the rule of width?
bool matches(std::string_view text, std::size_t c, std::string_view word, std::size_t width) {
    // The word itself has to agree character by character; upper and lower case differ.
    for (std::size_t k = 0; k < word.size(); ++k)
        if (column(text, c + k) != word[k]) return false;
    // Width 0 asks for no more than the word, so MAT accepts whatever follows it.
    if (width == 0) return true;
    // The width counts from the start of the word. NODE with width 79 at column 2 needs blanks in
    // columns 6..80. CONNECTOR_SPR has 13 characters and width 14, so a single blank must follow,
    // and that keeps CONNECTOR_SPRING out.
    for (std::size_t k = word.size(); k < width; ++k)
        if (column(text, c + k) != ' ') return false;
    return true;
}

std::int32_t subtype_find(std::string_view text, std::size_t c,
                          std::span<const SubtypeForm> forms) {
    // First match in table order; -1 when the text fits no entry, which keyword_find turns into an
    // invalid command for the families.
    for (const SubtypeForm& f : forms)
        if (matches(text, c, f.word, static_cast<std::size_t>(f.width))) return f.value;
    return -1;
}

// Material model words are compared as whole words over 95 columns (columns 6..100 of a
// command line).
constexpr std::size_t kMaterialWordWidth = 95;
// Column after *MAT_, which takes five characters; 95 columns from here end at column 100.
constexpr std::size_t kMaterialColumn = 6;
// Highest type number asked for. It also keeps the message ids of MAT, 1000 plus the type, below
// the 2000 where those of COMPONENT start.
constexpr std::int32_t kMaterialTypeCodes = 999;

// Calls f(type, word) for every sub-type word of the material types, types ascending.
template <class F> void for_material_words(F f) {
    // Type numbers may have gaps: a number without facts is passed over. When f returns true the
    // whole walk stops, not just the words of that type, so a search ends at its first hit and a
    // listing has to return false throughout.
    for (std::int32_t type = 1; type <= kMaterialTypeCodes; ++type) {
        const MaterialTypeFacts* facts = material_type_facts(type);
        if (facts == nullptr) continue;
        std::string_view words = facts->words;
        while (!words.empty()) {
            // The words of a type are separated by blanks, and the last one ends with the string.
            // A leading or doubled blank gives end = 0; it is dropped without a call of f.
            const std::size_t end = std::min(words.find(' '), words.size());
            if (end > 0 && f(type, words.substr(0, end))) return;
            // Removes the word and the blank behind it. For "AB CD" three characters go first,
            // then two: the limit matters for the last word, as removing more than is left is
            // undefined for a string_view.
            words.remove_prefix(std::min(end + 1, words.size()));
        }
    }
}

std::int32_t material_subtype_find(std::string_view text, std::size_t c) {
    std::int32_t found = -1;
    for_material_words([&](std::int32_t type, std::string_view word) {
        // Because whole words are compared, a word that begins like another one cannot be taken
        // for it, and the order of the words within a type does not matter. If two types had the
        // same word, the lower type would win.
        if (!matches(text, c, word, kMaterialWordWidth)) return false;
        found = type;
        return true;
    });
    return found;
}

} // namespace

// The span refers to a constant table that lives as long as the program. Its order is the order in
// which keyword_find tries the forms.
std::span<const KeywordForm> keyword_forms() {
    return kForms;
}

// Takes the bare word, without *MAT_ before it, so the comparison starts at column 1. An unknown
// word gives 0 here and not the -1 used for sub-types.
std::int32_t material_type_find(std::string_view word) {
    const std::int32_t t = material_subtype_find(word, 1);
    return t < 0 ? 0 : t;
}

// Tries the forms from the top and takes the first that fits, so the order of kForms decides
// between overlapping forms. SPRINGBACK has to stand before SPRING, whose width 0 would otherwise
// accept *SPRINGBACK as a spring. Column 1 is not looked at; the caller makes sure that it holds
// the asterisk.
KeywordMatch keyword_find(std::string_view line) {
    for (const KeywordForm& f : kForms) {
        if (!matches(line, 2, f.word, static_cast<std::size_t>(f.width))) continue;
        // COMPONENT_REBAR and COMPONENT_RHUBARB belong to a code of their own further on.
        if (f.code == kw::component &&
            (matches(line, 12, "REBAR", 29) || matches(line, 12, "RHUBARB", 29)))
            continue;
        // A code without sub-types keeps -1 and is valid. Only MAT and the codes in kFamilies can
        // come out invalid, when the word after their name is unknown; the search does not go on
        // to later forms then.
        KeywordMatch m{f.code, -1, true};
        if (f.code == kw::mat) {
            m.subtype = material_subtype_find(line, kMaterialColumn);
            m.valid = m.subtype >= 0;
        }
        for (const Family& fam : kFamilies) {
            if (fam.code != f.code) continue;
            // The sub-type is looked up in the line itself, at the column of the family.
            m.subtype = subtype_find(line, static_cast<std::size_t>(fam.column), fam.forms);
            m.valid = m.subtype >= 0;
        }
        switch (f.code) {
        case kw::particle:
        case kw::vaa:
        case kw::cfd_gas:
        case kw::cfd_state:
            // Here the matched form names the sub-type, so its word is searched and not the line:
            // *CFD_HE matches the form CFD_HE and gets 2, CFD_GAS gets 1. A new form of these
            // codes needs an entry in kFormSubtypes too, or it would return -1 and still count as
            // valid.
            m.subtype = subtype_find(f.word, 1, kFormSubtypes);
            break;
        case kw::prop_thermal:
            // The two codes below have one fixed sub-type, whatever the rest of the line says.
            m.subtype = 1;
            break;
        case kw::analysis_type:
            m.subtype = 0;
            break;
        default:
            break;
        }
        return m;
    }
    // No form fits. The reader takes a code that is not above 0 as a sign to try the words it
    // handles itself, such as END and REPEAT_CYCLE.
    return {};
}

// Lists the sub-types keyword_find can return for a code, in table order; the result is empty for
// a code without any. It draws on the same tables but repeats the special cases, so a new case in
// keyword_find has to be added here as well.
std::vector<std::int32_t> keyword_subtypes(std::int32_t code) {
    std::vector<std::int32_t> values;
    const auto add = [&](std::int32_t v) {
        // Second words for the same sub-type are listed once: CYLINDER and PIPE of GEOMETRY give a
        // single 3.
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    };
    if (code == kw::mat)
        for_material_words([&](std::int32_t type, std::string_view) {
            add(type);
            // False keeps the walk going, so that all types are collected.
            return false;
        });
    for (const Family& fam : kFamilies)
        if (fam.code == code)
            for (const SubtypeForm& f : fam.forms)
                add(f.value);
    if (code == kw::particle || code == kw::vaa || code == kw::cfd_gas || code == kw::cfd_state)
        for (const KeywordForm& f : kForms)
            if (f.code == code) add(subtype_find(f.word, 1, kFormSubtypes));
    if (code == kw::prop_thermal) add(1);
    if (code == kw::analysis_type) add(0);
    return values;
}

// The codes named here are those that keyword_message_id gives a number range of their own, and
// the two lists should change together. Having a sub-type is not enough: prop_thermal,
// analysis_type and vaa have one and still return false.
bool keyword_has_family(std::int32_t code) {
    switch (code) {
    case kw::mat:
    case kw::component:
    case kw::geometry:
    case kw::coordinate_system:
    case kw::initial_material_direction:
    case kw::prop_damage:
    case kw::particle:
    case kw::merge_failure:
    case kw::eos:
    case kw::cfd_gas:
    case kw::cfd_state:
        return true;
    default:
        return false;
    }
}

// Folds code and sub-type into one number. Codes outside the list keep their own number, which in
// kForms stays below 1000, so it cannot meet a range. GEOMETRY with sub-type 2 (SPHERE) gives
// 3002. The sub-type has to be a found one, as -1 would land just below the range.
std::int32_t keyword_message_id(std::int32_t code, std::int32_t subtype) {
    switch (code) {
    case kw::mat:
        return 1000 + subtype;
    case kw::component:
        return 2000 + subtype;
    case kw::geometry:
        return 3000 + subtype;
    case kw::coordinate_system:
        // Sub-types of this family start at 0, so the range is moved by one and begins at 4001.
        return 4001 + subtype;
    case kw::initial_material_direction:
        return 5000 + subtype;
    case kw::prop_damage:
        return 6000 + subtype;
    case kw::particle:
        return 7000 + subtype;
    case kw::merge_failure:
        return 8000 + subtype;
    case kw::eos:
        // Three families share the numbers from 9000 on, with room for sub-types up to 99 in this
        // one before the next begins at 9100.
        return 9000 + subtype;
    case kw::cfd_gas:
        return 9100 + subtype;
    case kw::cfd_state:
        return 9200 + subtype;
    default:
        return code;
    }
}

std::string_view keyword_name(std::int32_t code) {
    // The range is checked before the lookup; a code outside it gives an empty name.
    if (code < 1 || code > kKeywordCodeMax) return {};
    return keyword_lookup(code).name;
}

// A code that is not listed, 0 included, is refused; the reader then stops the continuation run.
bool keyword_continuation_allowed(std::int32_t code) {
    return std::find(std::begin(kContinuationCodes), std::end(kContinuationCodes), code) !=
           std::end(kContinuationCodes);
}

// The reader asks this for each code to fill its skip table, and only after the input parser has
// run.
bool keyword_parser_read(std::int32_t code) {
    return std::find(std::begin(kParserCodes), std::end(kParserCodes), code) !=
           std::end(kParserCodes);
}

// Translates the element family numbers of the input parser into keyword codes. The codes do not
// follow the family order: 7, 8 and 9 are ELEMENT_LPRISM (34), ELEMENT_QPRISM (53) and
// ELEMENT_CPRISM (50). An unknown family gives 0, which is no keyword code.
std::int32_t keyword_of_parser_family(std::int32_t family) {
    switch (family) {
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 4;
    case 4:
        return 5;
    case 5:
        return 6;
    case 6:
        return 7;
    case 7:
        return 34;
    case 8:
        return 53;
    case 9:
        return 50;
    case 100:
        return 26;
    default:
        return 0;
    }
}

// Compares the complete form word and ignores the widths, so a name with a sub-type behind it,
// such as GEOMETRY_BOX, gives 0. The final underscore counts as well: INITIAL_MATERIAL_DIRECTION
// is code 96, and the same word with an underscore at its end is 111.
std::int32_t keyword_code_of(std::string_view name) {
    for (const KeywordForm& form : keyword_forms())
        if (form.word == name) return form.code;
    return 0;
}

} // namespace tervane
