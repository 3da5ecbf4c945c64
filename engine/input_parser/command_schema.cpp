/*
 * Holds the keyword table of the parser and turns a keyword into a CommandSchema that tells which
 * fields each body line has. The static rows are expanded once into a map from full keyword to row
 * and line texts, with family prefixes joined to their suffixes. command_schema finds the entry by
 * exact match and builds a fresh schema from it, passing the line texts in order to addSignature,
 * which splits them into field words. Callers then ask signatureForLine for the layout of a line,
 * where the repeat index decides how lines past the listed ones are read.
 */
#include "input_parser/command_schema.hpp"

#include "input_parser/text_helpers.hpp"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

namespace tervane::input_parser {

namespace {

// One row describes one keyword, or one family whose members share the same layout. The rows are
// plain constants; the signature text is split later, when the keyword map is built.
struct SchemaRow {
    // CommandReader chooses the command class by this number and merges blocks whose numbers are
    // equal. Giving two rows the same number would put their data into one object.
    std::int32_t type;
    const char* keyword; // the prefix for a family
    // When true, the keyword column alone cannot be looked up: "MAT_" is no key of the map, while
    // "MAT_ELASTIC" is.
    bool family;
    // Says whether a title is allowed for the command; it is handed on to the schema unchanged.
    bool title;
    // The rows that set this to 1 begin with a line holding just "coid", as BALANCE_SURFACE_MASS
    // does with "coid ; pid, gid".
    std::int32_t idLineOptional;
    // Zero means that the count is not fixed by the table, and only then does the repeat index
    // take effect.
    std::int32_t linesPerInstance;
    std::int32_t repeatIndex;
    // Words within a line are separated by commas. An empty text, as for NODE or FUNCTION, yields
    // no signature at all, so the table gives no layout for the lines of such a command.
    const char* signatures; // line signatures separated by " ; "
};

// Type, keyword, family, title, id line optional, lines per instance, repeat index, lines.
const SchemaRow kRows[] = {
    {0, "ACTIVATE_ELEMENTS", false, true, 0, 2, 0,
     "coid, entype, enid, double, double, double, int, int ; int, gid"},
    {1, "ADD_MASS", false, true, 0, 1, 0, "coid, entype, enid, double, int"},
    {2, "BALANCE_SURFACE_MASS", false, true, 1, 2, 0, "coid ; pid, gid"},
    {3, "BC_MOTION", false, true, 1, 0, 2,
     "coid ; entype, enid, int, int, gid, gid, double, double ; int, int, gid, double, gid"},
    {4, "BC_PERIODIC", false, true, 0, 2, 0, "coid ; entype, enid, entype, enid"},
    {5, "BC_SYMMETRY", false, false, 0, 1, 0, "int, gid, gid, gid, double"},
    {6, "BC_TELEPORT", false, true, 1, 3, 0,
     "coid ; entype, enid, gid, double, int, int ; double, double, double, double, double, double, "
     "double, double, double"},
    {7, "BC_TEMPERATURE", false, true, 0, 1, 0, "entype, enid, gid, double, double, double"},
    {8, "BETA", false, false, 0, 1, 0, "int"},
    {9, "BOLT_FAILURE", false, true, 0, 2, 0, "coid ; pid, gid, double, double, double"},
    {10, "CFD_BLAST_1D_MAPPING", false, true, 0, 0, 3,
     "coid, int ; double, double, double, double, double, double, double, double ; double, double, "
     "double ; double, double, double, double, double"},
    {11, "CFD_BLAST_1D", false, true, 0, 3, 0,
     "coid, int, gid, gid ; double, double, double, double, int, int ; double, double, double, "
     "double, double"},
    {12, "CFD_DETONATION", false, true, 0, 3, 0,
     "coid ; double, double, double, double, double, int, pid ; gid"},
    {13, "CFD_DOMAIN", false, true, 0, 5, 0,
     "coid, int ; entype, enid, double, int, int, double, int, int ; double, double, double, "
     "double, double, double ; int, int, int, int, int, int ; double, int"},
    {14, "CFD_GAS", false, true, 0, 3, 0,
     "coid ; string, gid ; double, double, double, double, double"},
    {15, "CFD_HE", false, true, 0, 4, 0,
     "coid ; string, gid, int ; double, double, double, double, double, double, double, double ; "
     "double, double, double"},
    {16, "CFD_PARTICLE_INTERACTION", false, true, 0, 2, 0,
     "coid ; gid, int, double, double, double"},
    {17, "CFD_SOURCE", false, true, 0, 3, 0,
     "coid ; double, double, double, double, double, double, gid, gid ; gid"},
    {18, "CFD_STATE", false, true, 0, 3, 0,
     "coid ; double, double, double, double, double, double, gid, gid ; gid"},
    {19, "CFD_STRUCTURE_INTERACTION", false, true, 0, 3, 0,
     "coid, int, double ; entype, enid, int, double, double ; gid"},
    {20, "CFD_WIND_TUNNEL", false, true, 0, 2, 0,
     "gid, gid, gid, double, double, int, gid ; int, gid, int"},
    {21, "CHANGE_P-ORDER", false, true, 0, 1, 0, "entype, enid, int, gid"},
    {22, "CHANGE_PART_ID", false, true, 0, 2, 0, "coid ; pid, pid, gid"},
    {23, "COMPONENT_BOLT", false, true, 0, 2, 0,
     "coid, pid, pid, pid, pid, gid, gid ; double, double, double, double"},
    {24, "COMPONENT_BOX_IRREGULAR", false, true, 0, 0, 5,
     "coid, pid, int, int, int, gid ; double, double, double, double, double, double ; double, "
     "double, double, double, double, double ; double, double, double, double, double, double ; "
     "double, double, double, double, double, double ; gid, double, double, double, gid, double, "
     "double, double"},
    {25, "COMPONENT_BOX", false, true, 0, 2, 0,
     "coid, pid, int, int, int, gid ; double, double, double, double, double, double"},
    {26, "COMPONENT_CYLINDER", false, true, 0, 2, 0,
     "coid, pid, int, int, gid, int ; double, double, double, double, double, double, double, "
     "double"},
    {27, "COMPONENT_PIPE", false, true, 0, 3, 0,
     "coid, pid, int, int, int, gid, double, double ; double, double, double, double, double, "
     "double, double, double ; double, double"},
    {28, "COMPONENT_REBAR", false, true, 0, 2, 0,
     "coid, pid, int, int, int, gid ; double, double, double, double, double, double, double"},
    {29, "COMPONENT_SPHERE", false, true, 0, 2, 0,
     "coid, pid, int, int, gid, double ; double, double, double, double, double"},
    {30, "CONNECTOR_DAMPER", false, true, 0, 3, 0,
     "coid ; pid, pid, gid, double, double, double, double, double ; gid, gid, gid, gid"},
    {31, "CONNECTOR_GLUE_LINE", false, true, 0, 3, 0,
     "coid ; entype, enid, entype, enid, gid, double, double, double ; double, double, double, "
     "double, double, double, double, double"},
    {32, "CONNECTOR_GLUE_SURFACE", false, true, 0, 3, 0,
     "coid ; entype, enid, entype, enid, double ; double, double, double, double, double, double, "
     "double, double"},
    {33, "CONNECTOR_RIGID", false, true, 0, 1, 0, "coid, entype, enid"},
    {34, "CONNECTOR_SPOT_WELD_NODE", false, true, 0, 1, 0, "coid, nid, pid, int, entype, enid"},
    {35, "CONNECTOR_SPOT_WELD", false, true, 0, 3, 0,
     "coid, int ; entype, enid, gid, double, double, double ; double, double, double, double, "
     "double, double, double, double"},
    {36, "CONNECTOR_SPRING", false, false, 0, 1, 0,
     "coid, nid, nid, double, double, double, double, int, double"},
    {37, "CONNECTOR_SPR", false, true, 0, 3, 0,
     "coid, pid, pid, gid ; double, double, double, double, double, double, double, double ; "
     "double, double, double, double"},
    {38, "CONTACT_ACCURACY", false, true, 0, 1, 0, "coid, entype, enid, int, int"},
    {39, "CONTACT_PENETRATION_RELAXATION", false, true, 0, 2, 0, "coid ; entype, enid"},
    {40, "CONTACT_REBAR", false, true, 0, 1, 0, "int"},
    {41, "CONTACT", false, true, 0, 4, 0,
     "coid, int, int ; entype, enid, entype, enid, double, double, double, double ; int, double, "
     "gid, gid, double, double, double ; gid, gid, gid, double, int, int, double, int"},
    {42, "COORDINATE_SYSTEM_CYLINDRICAL", false, true, 0, 2, 0,
     "coid, double, double, double ; double, double, double, double, double, double"},
    {43, "COORDINATE_SYSTEM_FIXED", false, true, 0, 2, 0,
     "coid, double, double, double ; double, double, double, double, double, double"},
    {44, "COORDINATE_SYSTEM_FUNCTION", false, true, 0, 2, 0,
     "coid, double, double, double ; double, double, double, double, double, double"},
    {45, "COORDINATE_SYSTEM_NODE", false, true, 0, 1, 0, "coid, nid, nid, nid"},
    {46, "COORDINATE_SYSTEM", false, true, 0, 2, 0,
     "coid, double, double, double, pid, int ; double, double, double, double, double, double"},
    {47, "COUPLING_REBAR", false, true, 0, 2, 0, "coid ; entype, enid, entype, enid, int"},
    {48, "CURVE", false, true, 0, 0, 1, "gid, double, double, string, string ; double, double"},
    {49, "DEBUG", false, false, 0, 1, 0, "int, int"},
    {50, "DEFINE_ELEMENT_SET", false, true, 0, 2, 0, "coid ; entype, enid, gid, double"},
    {51, "DETONATION", false, true, 0, 3, 0,
     "coid ; entype, enid, double, double, double, double, double, double ; gid"},
    {52, "E2S_CONTROL", false, true, 0, 2, 0, "gid ; int, double, double, double"},
    {53, "ELEMENT_REBAR", false, false, 0, 1, 0, "eid, pid, nid, nid"},
    {54, "ELEMENT_", true, false, 0, 0, 0, ""},
    {55, "END", false, false, 0, 0, 0, ""},
    {56, "EOS_", true, true, 0, 1, 0, "coid, double, double, double"},
    {57, "EROSION_CRITERION_SPH_DRIVEN", false, true, 0, 2, 0,
     "coid ; pid, double, double, double"},
    {58, "EROSION_CRITERION", false, true, 0, 2, 0,
     "coid ; entype, enid, double, double, double, double, double, double"},
    {59, "FRAGMENT_CLEANUP", false, true, 0, 2, 0, "coid ; pid, double, double, double"},
    {60, "FREQUENCY_CUTOFF", false, true, 0, 2, 0,
     "coid ; entype, enid, double, double, double, double, int"},
    {61, "FUNCTION", false, true, 0, 0, 0, ""},
    {62, "GENERATE_COMPONENT_DISTRIBUTION", false, true, 0, 3, 0,
     "pid ; gid, int, double, double, double ; int"},
    {63, "GENERATE_PARTICLE_DISTRIBUTION", false, true, 0, 3, 0,
     "coid, gid ; gid, gid, double, double, double, double ; gid, gid, int, int"},
    {64, "GEOMETRY_BOX", false, true, 0, 2, 0,
     "coid, gid ; double, double, double, double, double, double"},
    {65, "GEOMETRY_COMPOSITE", false, true, 0, 2, 0,
     "coid ; gid, gid, gid, gid, gid, gid, gid, gid"},
    {66, "GEOMETRY_EFP", false, true, 0, 3, 0,
     "coid, gid ; double, double, double, double, double, double, double, double ; double"},
    {67, "GEOMETRY_ELLIPSOID", false, true, 0, 2, 0,
     "coid, gid ; double, double, double, double, double, double"},
    {68, "GEOMETRY_PART", false, true, 0, 2, 0, "coid ; pid"},
    {69, "GEOMETRY_PIPE", false, true, 0, 3, 0,
     "coid, gid ; double, double, double, double, double, double, double, double ; double, double, "
     "double, double, double, double"},
    {70, "GEOMETRY_SEED_COORDINATE", false, true, 0, 2, 0,
     "coid ; double, double, double, double, pid"},
    {71, "GEOMETRY_SEED_NODE", false, true, 0, 2, 0, "coid ; nid, nid, double"},
    {72, "GEOMETRY_SPHERE", false, true, 0, 2, 0,
     "coid, gid ; double, double, double, double, double"},
    {73, "GPU_ADVANCED", false, false, 0, 7, 0,
     "int, int, int, int, int, int, int, int ; int, int, int, int, int, int, int, int ; int, int, "
     "int, int, int, int, int, int ; int, int, int, int, int, int, int, int ; int, int, int, int, "
     "int, int, int, int ; int, int, int, int, int, int, int, int ; int, int, int, int, int, int, "
     "int, int"},
    {74, "GPU_DEVICE", false, false, 0, 1, 0, "int"},
    {75, "GPU_MEMORY", false, false, 0, 1, 0, "int, int"},
    {76, "GPU_PRIORITY", false, false, 0, 1, 0, "int"},
    {77, "GPU", false, false, 0, 1, 0, "int, int, int, int, int, int, int, int"},
    {78, "IB_CONTROL", false, true, 0, 1, 0, "coid, gid, double, double, double, double, int"},
    {79, "IB_INHIBITION", false, true, 0, 1, 0, "coid, gid"},
    {80, "INCLUDE_BINARY", false, false, 0, 1, 0, "string"},
    {81, "INCLUDE", false, true, 0, 0, 0, ""},
    {82, "INITIAL_CONTACT", false, false, 0, 1, 0,
     "int, nid, nid, nid, nid, nid, nid, double, double, double, double"},
    {83, "INITIAL_DAMAGE_MAP", false, true, 0, 3, 0,
     "coid ; entype, enid, gid, gid, double, double, double, double, double ; double, double, "
     "double, double, double, double, int"},
    {84, "INITIAL_DAMAGE_RANDOM", false, false, 0, 2, 0,
     "entype, enid, double, double, double, double, gid, gid ; int"},
    {85, "INITIAL_DAMAGE_SURFACE_RANDOM", false, false, 0, 1, 0,
     "entype, enid, double, double, double, double, gid"},
    {86, "INITIAL_DENSITY", false, true, 0, 1, 0, "coid, entype, enid, gid"},
    {87, "INITIAL_DISPLACEMENT", false, true, 0, 1, 0, "entype, enid, double, double, double"},
    {88, "INITIAL_FACE_DATA", false, true, 0, 1, 0,
     "nid, nid, nid, nid, double, double, double, double"},
    {89, "INITIAL_MATERIAL_DIRECTION_PATH", false, true, 0, 1, 0, "coid, entype, enid, gid"},
    {90, "INITIAL_MATERIAL_DIRECTION_VECTOR", false, true, 0, 2, 0,
     "coid, entype, enid ; double, double, double, double, double, double"},
    {91, "INITIAL_MATERIAL_DIRECTION_WRAP", false, true, 0, 2, 0,
     "coid, entype, enid ; double, double, double, double, double, double, double"},
    {92, "INITIAL_MATERIAL_DIRECTION", false, true, 0, 1, 0,
     "nid, double, double, double, double, double, double"},
    {93, "INITIAL_PLASTIC_STRAIN_FUNCTION", false, true, 0, 1, 0, "coid, entype, enid, gid, int"},
    {94, "INITIAL_STATE_HAZ", false, false, 0, 1, 0, "entype, enid, entype, enid, gid, gid"},
    {95, "INITIAL_STATE", false, false, 0, 9, 0,
     "eid, int, int, int, double ; double, double, double ; double, double, double ; double, "
     "double, double ; double, double, double, double, double, double ; double, double, double, "
     "double, double, double ; double, double, double, double, double, double, double, double ; "
     "double, double, double, double, double, double, double, double ; double, double, double, "
     "double, double, double, double, double"},
    {96, "INITIAL_STRESS_FUNCTION", false, false, 0, 2, 0,
     "entype, enid, gid, gid, gid, gid, gid, gid ; int"},
    {97, "INITIAL_TEMPERATURE", false, false, 0, 1, 0, "entype, enid, gid, double"},
    {98, "INITIAL_THICKNESS", false, false, 0, 1, 0, "nid, double"},
    {99, "INITIAL_VELOCITY", false, true, 0, 2, 0,
     "entype, enid, double, double, double, double, double, double ; double, double, double, "
     "double, double, double, gid, int"},
    {100, "LOAD_AIR_BLAST", false, true, 0, 3, 0,
     "coid ; entype, enid, double, double, double, double, gid, int ; int, int, double, double"},
    {101, "LOAD_CENTRIFUGAL", false, true, 0, 1, 0, "entype, enid, gid, gid, double, double"},
    {102, "LOAD_DAMPING", false, true, 0, 1, 0, "entype, enid, gid, double, double, double, gid"},
    {103, "LOAD_ELEMENT_SMOOTHING", false, true, 1, 2, 0, "coid ; entype, enid, double, double"},
    {104, "LOAD_EM_CABLE", false, true, 0, 2, 0, "coid ; pid, pid, gid, gid"},
    {105, "LOAD_FORCE_INTERACT", false, true, 1, 2, 0,
     "coid ; entype, enid, entype, enid, gid, int, int"},
    {106, "LOAD_FORCE", false, true, 1, 2, 0,
     "coid ; entype, enid, int, gid, double, gid, double, double"},
    {107, "LOAD_GRAVITY", false, true, 0, 1, 0, "int, gid, int, gid, double"},
    {108, "LOAD_PRESSURE", false, true, 1, 2, 0,
     "coid ; entype, enid, gid, double, double, double, gid, gid"},
    {109, "LOAD_SHEAR", false, true, 0, 1, 0, "entype, enid, gid, gid, gid, gid, double, double"},
    {110, "LOAD_SURFACE_SMOOTHING", false, true, 1, 2, 0,
     "coid ; entype, enid, double, double, double"},
    {111, "LOAD_THERMAL_BODY", false, true, 0, 1, 0,
     "coid, entype, enid, gid, double, double, double, gid"},
    {112, "LOAD_THERMAL_RADIATION", false, true, 0, 2, 0,
     "coid ; entype, enid, double, double, double"},
    {113, "LOAD_THERMAL_SURFACE", false, true, 0, 2, 0,
     "coid, entype, enid, gid, double, double, double, int ; gid, int"},
    {114, "LOAD_UNDEX", false, true, 1, 4, 0,
     "coid ; entype, enid, double, double, double, string, double ; double, double, double, "
     "double, double, double, double, double ; double, double, double"},
    {115, "MAP", false, true, 0, 0, 1,
     "coid, int, int, int ; double, double, double, double, double, double, double, double"},
    {116, "MAT_OBJECT", false, true, 0, 0, 1, "string, mid, int, int ; parameter, string"},
    {117, "MAT_", true, true, 0, 8, 0,
     "mid, double, double, double, gid, gid, gid ; double, double, double, double, double, double, "
     "double, double ; double, double, double, double, double, double, double, double ; double, "
     "double, double, double, double, double, double, double ; double, double, double, double, "
     "double, double, double, double ; double, double, double, double, double, double, double, "
     "double ; double, double, double, double, double, double, double, double ; double, double, "
     "double, double, double, double, double, double"},
    {118, "MERGE_DUPLICATED_NODES", false, false, 0, 1, 0,
     "entype, enid, entype, enid, double, int"},
    {119, "MERGE_FAILURE_", true, false, 0, 1, 0, "coid, double, double, double, double, double"},
    {120, "MERGE_NODE_TO_FACE", false, false, 0, 1, 0, "nid, nid, nid, nid, nid"},
    {121, "MERGE", false, true, 1, 2, 0,
     "coid ; entype, enid, entype, enid, double, gid, gid, int, double, int"},
    {122, "NODE", false, false, 0, 0, 0, ""},
    {123, "OBJECT", false, true, 0, 0, 4,
     "string, int, int ; double, double, double, nid, eid, pid, mid, gid ; double, double, double, "
     "double, double, double ; double, double, double, double, double, double ; parameter, string"},
    {124, "OUTPUT_CONTACT_FORCE", false, true, 0, 1, 0, "coid, entype, enid"},
    {125, "OUTPUT_DAMAGE_MAP", false, true, 0, 3, 0,
     "coid ; pid, int, int, int, gid ; double, double, double, double, double, double"},
    {126, "OUTPUT_DEBUG", false, false, 0, 1, 0, "string"},
    {127, "OUTPUT_ELEMENT", false, false, 0, 1, 0, "entype, enid"},
    {128, "OUTPUT_ERROR", false, false, 0, 1, 0, "string"},
    {129, "OUTPUT_FORMING", false, false, 0, 1, 0, "int"},
    {130, "OUTPUT_J_INTEGRAL", false, true, 0, 1, 0, "coid, entype, enid, gid, double, double"},
    {131, "OUTPUT_NODE", false, false, 0, 1, 0, "entype, enid"},
    {132, "OUTPUT_SECTION", false, true, 0, 1, 0, "coid, entype, enid, gid, double"},
    {133, "OUTPUT_SENSOR_EXTENDED", false, false, 0, 0, 2,
     "string ; coid ; gid, gid, double, gid, gid, gid, gid, gid"},
    {134, "OUTPUT_SENSOR_PATH", false, true, 0, 1, 0, "coid, pid, gid, int, int"},
    {135, "OUTPUT_SENSOR_THICKNESS", false, true, 0, 2, 0,
     "coid, pid, double, double, double, int, double, double ; double, double, double"},
    {136, "OUTPUT_SENSOR", false, true, 0, 1, 0,
     "coid, pid, double, double, double, double, gid, int, int"},
    {137, "OUTPUT_USER_COLLECTION", false, false, 0, 3, 0,
     "string ; gid, int, int ; entype, enid, string, gid, int"},
    {138, "OUTPUT_USER", false, false, 0, 0, 2,
     "string ; gid, string, gid, string ; string, gid, string"},
    {139, "OUTPUT", false, false, 0, 2, 0,
     "double, double, double, int ; int, int, entype, enid, int"},
    {140, "PARAMETER_DEFAULT", false, true, 0, 0, 0, ""},
    {141, "PARAMETER_RANGE_BOOL", false, false, 0, 1, 0, "coid"},
    {142, "PARAMETER_RANGE_CONTINUOUS", false, false, 0, 2, 0, "coid ; double, double, double"},
    {143, "PARAMETER_RANGE_DISCRETE", false, false, 0, 0, 1, "coid ; double, string"},
    {144, "PARAMETER", false, true, 0, 1, 0, "parameter, string, int, int"},
    {145, "PARTICLE_AIR", false, true, 0, 3, 0,
     "coid, int ; string, gid, double, double, double, double, double, double ; double, double, "
     "double, double"},
    {146, "PARTICLE_DETONATION", false, true, 0, 2, 0,
     "coid ; double, double, double, double, double, int, gid, gid"},
    {147, "PARTICLE_DOMAIN_CLEANUP", false, true, 0, 2, 0,
     "coid, double, gid, int, double, double, double ; double, double, double"},
    {148, "PARTICLE_DOMAIN", false, false, 0, 4, 0,
     "entype, enid, int, double, double, double, double, double ; double, double, double, double, "
     "double, double ; int, int, int, int, int, int ; double, int, int"},
    {149, "PARTICLE_HE", false, true, 0, 3, 0,
     "coid, int ; string, gid, int, double, double, double, double, double ; double, double, "
     "double, double, double"},
    {150, "PARTICLE_SOIL", false, true, 0, 3, 0,
     "coid, int ; string, gid, int, double, double, double, double, double ; double, double, "
     "double, double, double, double"},
    {151, "PARTICLE_SPH_JET_LSC", false, false, 0, 4, 0,
     "coid ; double, double, double, double, double ; double, double, double ; double, double, "
     "double"},
    // The command's own layout: a title, an id line of two integers, two lines of eight reals.
    {152, "PARTICLE_SPH_JET", false, true, 0, 3, 0,
     "coid, int ; double, double, double, double, double, double, double, double ; double, "
     "double, double, double, double, double, double, double"},
    {153, "PARTICLE_SPH", false, true, 0, 3, 0,
     "coid, int ; mid, gid, int, double, double, int, int, double ; double"},
    {154, "PART", false, true, 0, 1, 0, "pid, mid, int, double, double, double, double, double"},
    {155, "PATH", false, true, 0, 0, 1, "coid ; double, double, double"},
    {156, "PETRIFY", false, true, 1, 2, 0, "coid ; entype, enid, double, double, int"},
    {157, "POWDER_BURN_IGNITE", false, true, 0, 2, 0,
     "coid ; double, double, double, double, double, double"},
    {158, "POWDER_BURN_SHAPE_FUNCTION", false, true, 0, 2, 0,
     "gid ; pid, gid, int, int, int, int, int, int"},
    {159, "PRESTRESS_BLIND_HOLE_BOLT", false, false, 0, 1, 0,
     "pid, pid, gid, double, double, double"},
    {160, "PRESTRESS_BOLT", false, false, 0, 1, 0, "pid, pid, gid, double, double, double, int"},
    {161, "PROP_DAMAGE_", true, true, 0, 3, 0,
     "coid, int, int ; double, double, double, double, double, double, double, double ; double, "
     "double, double, double, double, double, double, double"},
    {162, "PROP_SPOT_WELD", false, true, 0, 3, 0,
     "coid ; double, double, double, double, double, double, double, double ; double"},
    {163, "PROP_THERMAL", false, true, 0, 1, 0,
     "coid, double, double, double, double, double, double"},
    {164, "RADIAL_DEFORMATION", false, true, 0, 2, 0, "coid ; entype, enid, double, double"},
    {165, "RANDOM_FLOW_STRESS_VARIATION", false, true, 0, 2, 0,
     "coid ; entype, enid, double, double, double"},
    {166, "RANDOM_NUMBER_GENERATOR_SEED", false, true, 0, 1, 0, "int"},
    {167, "REDISTRIBUTE_MESH_CARTESIAN", false, false, 0, 3, 0,
     "coid ; entype, enid, int, double, double ; double, double, double"},
    {168, "REFINE_INTERFACE", false, true, 0, 1, 0, "int, int, int, int"},
    {169, "REFINE", false, false, 0, 1, 0, "entype, enid, int, gid, double, double, double, int"},
    {170, "RELOCATE_NODE", false, true, 0, 1, 0, "nid, double, double, double, int"},
    {171, "REMAP", false, true, 0, 2, 0, "coid ; pid, pid, int, int, int, int"},
    {172, "RIGID_BODY_ADD_NODES", false, true, 0, 2, 0, "coid ; pid, entype, enid"},
    {173, "RIGID_BODY_DAMPING", false, false, 0, 1, 0, "pid, pid, double, double, double"},
    {174, "RIGID_BODY_INERTIA", false, false, 0, 2, 0,
     "pid, double, double, double, double, double, double, double ; double, double, double"},
    {175, "RIGID_BODY_JOINT", false, true, 0, 4, 0,
     "coid ; entype, enid, entype, enid, int, int, gid, gid ; double, double, double, double, "
     "double, double, double, double, double ; gid, gid, gid, double, double, double, gid, gid, "
     "gid"},
    {176, "RIGID_BODY_MERGE", false, true, 0, 1, 0, "coid"},
    {177, "RIGID_BODY_UPDATE", false, false, 0, 1, 0, "int"},
    {178, "SCRIPT_PYTHON_CODE", false, false, 0, 0, 1, "string ; string"},
    {179, "SCRIPT_PYTHON", false, false, 0, 1, 0, "string"},
    {180, "SET_", true, true, 0, 0, 1, ""},
    {181, "SMOOTH_MESH", false, true, 0, 2, 0, "entype, enid, double, int, gid ; gid"},
    {182, "SMOOTH_PRESSURE", false, true, 0, 1, 0, "int"},
    {183, "SMS", false, true, 0, 1, 0, "entype, enid, double"},
    {184, "SPH_WATER_TUNNEL", false, true, 0, 2, 0, "gid ; double, double"},
    {185, "SUBDIVIDE_PART_THICKNESS", false, true, 0, 2, 0,
     "coid ; pid, gid, double, double, double, int"},
    {186, "TABLE", false, true, 0, 0, 1, ""},
    {187, "TIME", false, false, 0, 1, 0, "double, double, double, double, double, double"},
    {188, "TRANSFORM_END", false, false, 0, 0, 0, "int"},
    {189, "TRANSFORM_MESH_CARTESIAN", false, true, 0, 1, 0,
     "coid, entype, enid, gid, gid, gid, gid"},
    {190, "TRANSFORM_MESH_CYLINDRICAL", false, true, 0, 1, 0,
     "coid, entype, enid, gid, gid, gid, gid, gid"},
    {191, "TRANSFORM", false, true, 0, 0, 0, ""},
    {192, "TRIM_HOLE", false, true, 0, 2, 0, "coid ; entype, enid, gid, double, double, double"},
    {193, "TRIM", false, false, 0, 0, 1,
     "entype, enid, nid, double, double, double, double ; double, double, double"},
    {194, "UNDEX_CONTROL", false, true, 0, 1, 0, "coid, int, double"},
    {195, "UNIT_SYSTEM", false, false, 0, 1, 0, "string, string"},
    {196, "VAA_MASKING", false, true, 0, 1, 0, "coid, entype, enid"},
    {197, "VAA_SPALL", false, false, 0, 1, 0, "mid, double, double, double"},
    {198, "VAA_VITAL_VOLUME", false, true, 0, 1, 0, "coid, entype, enid, double"},
    {199, "VAA", false, true, 0, 4, 0,
     "coid ; entype, enid, entype, enid, gid, double, double ; double, double, int, double, "
     "double, int ; gid"},
    {200, "VELOCITY_CAP", false, false, 0, 1, 0, "double, double, double, double"},
    {201, "WELD", false, false, 0, 1, 0, "coid, int, pid, int, double, double"},
};
// Stops the build when a row is added or lost without this number being changed too. The types run
// from 0 to 201 in row order, so a new row also needs a type of its own.
static_assert(std::size(kRows) == 202);

// Lists the members of one family row. The layout stays in the row and the names stay here, so a
// new member that shares the layout needs just one more suffix.
struct Family {
    // Has to equal the type of a row marked as a family, since this is the link between the two
    // tables. An entry whose type matches no such row would add no keyword.
    std::int32_t type;
    // The full keywords are built from this prefix and not from the row's keyword column, so it
    // has to end with the underscore itself.
    const char* prefix;
    // An initializer_list does not own its strings. The lists here belong to a static table and
    // last as long as the program; one filled from a local list would dangle once that list is
    // gone.
    std::initializer_list<const char*> suffixes;
};

// ELEMENT_LPRISM belongs with the other element keywords: the element command reads linear
// pentahedra, and without it their blocks would be refused.
const Family kFamilies[] = {
    {54,
     "ELEMENT_",
     {"SOLID", "LHEX", "SHELL", "LTET", "QTET", "CTET", "QHEX", "QPRISM", "CHEX", "CPRISM",
      "LPRISM"}},
    {56, "EOS_", {"GRUNEISEN", "TAIT", "GENERIC"}},
    {117,
     "MAT_",
     {"BB",
      "BERGSTROM_BOYCE",
      "CABLE",
      "CERAMIC",
      "CERAMIC_ICOCE",
      "CONCRETE_2018",
      "CONCRETE_2021",
      "CREEP",
      "ELASTIC",
      "EXPLOSIVE_HVRB",
      "EXPLOSIVE_INITIATION",
      "EXPLOSIVE_JWL",
      "FABRIC",
      "FABRIC_ISOTROPIC",
      "FLUID",
      "FOAM",
      "FORMING",
      "FORMING_R",
      "GRANULAR_CAP",
      "HJC_CONCRETE",
      "HOEK_BROWN",
      "HOT_FORMING",
      "HSS",
      "JC",
      "JC_FIELD",
      "JH_CERAMIC",
      "LEE_TARVER",
      "METAL",
      "MM_CERAMIC",
      "MMC",
      "MM_VEL_CERAMIC",
      "MMC_VEL",
      "MM_CONCRETE",
      "MOONEY_RIVLIN",
      "MULTILAYER_ORTHOTROPIC",
      "ORTHOTROPIC",
      "POWDER_BURN",
      "POWDER_BURN_POROUS",
      "REBAR",
      "RIGID",
      "STEINBERG_GUINAN",
      "SG",
      "USER_1",
      "USER_2",
      "USER_3",
      "USER_4",
      "USER_5",
      "USER_6",
      "USER_7",
      "USER_8",
      "VISCOUS_FOAM",
      "VISCO_PLASTIC",
      "YEOH",
      "ZA"}},
    {119, "MERGE_FAILURE_", {"BOLT", "COHESIVE", "FORCE"}},
    {161,
     "PROP_DAMAGE_",
     {"BRITTLE", "CL", "CL_0_45_90", "CL_0_45_90_REGULARIZE", "CL_ANISOTROPIC", "JC", "CL_EXTENDED",
      "CL_EXTENDED_REGULARIZE", "CL_REGULARIZE", "GOLDTHORPE", "HC", "TRV", "TRV_ISO",
      "JC_MODIFIED", "JC_REGULARIZE", "MTSB", "STRAIN", "XW"}},
    {180, "SET_", {"ELEMENT", "FACE", "GEOMETRY", "NODE", "PART"}},
};

// The value kept for each full keyword. Every key has its own copy of the line texts, so one
// member of a family can differ from the others while still pointing at the shared row.
struct Entry {
    // Not owned: it points into the static row table, which outlives the map.
    const SchemaRow* row;
    std::vector<std::string> lines; // expanded signature texts
};

// Orthotropic materials hold elastic constants where the other materials of the family name
// their equation of state, damage and thermal properties: fields 5 to 7 of the first line.
bool elastic_constants_on_first_line(std::string_view keyword) {
    // The names are compared whole, so another material whose keyword merely contains ORTHOTROPIC
    // would keep the family layout until it is added here.
    return keyword == "MAT_ORTHOTROPIC" || keyword == "MAT_MULTILAYER_ORTHOTROPIC";
}

// The entry with every id word of its first line read as a number instead.
Entry with_numeric_first_line(Entry e) {
    // front() must not be called on an empty vector, and a row with an empty signature text has no
    // lines.
    if (e.lines.empty()) return e;
    // A reference into the entry, which the caller passed by value. The change therefore stays in
    // this copy and does not reach the other members of the family.
    std::string& first = e.lines.front();
    std::string out;
    std::size_t start = 0;
    // The bound includes the size itself. The last word sets comma to the size and start to one
    // past it, which ends the loop.
    while (start <= first.size()) {
        // find returns npos when no comma is left, and min brings that down to the end of the
        // text, so the last word is cut like the others.
        const std::size_t comma = std::min(first.find(',', start), first.size());
        const std::string word =
            trimWhitespace(std::string_view(first).substr(start, comma - start));
        // The separator goes before each word but the first, so the new text has the same "word,
        // word" form as the rows.
        if (!out.empty()) out += ", ";
        // Only "gid" is replaced. "mid, double, double, double, gid, gid, gid" becomes "mid"
        // followed by six "double" words, so parseSignature records no id position for fields 5 to
        // 7 and they are not marked as ids. The field count stays the same.
        out += word == "gid" ? "double" : word;
        start = comma + 1;
    }
    // Done after the loop because the loop still reads from first through string views and
    // positions.
    first = std::move(out);
    return e;
}

// Keyword to row, built once; each lookup still builds its own schema.
const std::unordered_map<std::string, Entry>& keyword_map() {
    // The lambda runs on the first call only, and the language makes other threads wait until it
    // has finished. After that the map is const, so references and iterators into it stay valid
    // until the program ends.
    static const std::unordered_map<std::string, Entry> map = [] {
        std::unordered_map<std::string, Entry> m;
        for (const SchemaRow& row : kRows) {
            // The lines start empty and are filled once per row, before the row is spread over its
            // keywords.
            Entry e{&row, {}};
            std::string_view rest = row.signatures;
            // Cuts the signature text at each semicolon: "coid ; pid, gid" gives the two lines
            // "coid" and "pid, gid". An empty text skips the loop.
            while (!rest.empty()) {
                const std::size_t cut = rest.find(';');
                // When no semicolon is left, cut is npos and substr takes the whole rest. Trimming
                // removes the spaces around the separator.
                e.lines.push_back(trimWhitespace(rest.substr(0, cut)));
                // The npos case has to be caught, because npos + 1 wraps to 0 and the same rest
                // would be cut again without end.
                rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            }
            // A plain row is entered under its own name and leaves the loop body here, so the
            // family table is searched for family rows only.
            if (!row.family) {
                // emplace keeps the first entry when a key is already there. A keyword entered
                // twice would silently keep the layout that came first in the table.
                m.emplace(row.keyword, e);
                // INCLUDE_TRANSFORM has no row of its own. It shares type 81 with INCLUDE, so
                // CommandReader makes an Include for both and never merges either with an earlier
                // block.
                if (row.type == 81) m.emplace("INCLUDE_TRANSFORM", e);
                continue;
            }
            // The link runs over the type number. For type 56 this finds the EOS_ family and
            // enters EOS_GRUNEISEN, EOS_TAIT and EOS_GENERIC, each with the layout of that one
            // row.
            for (const Family& f : kFamilies)
                if (f.type == row.type)
                    for (const char* suffix : f.suffixes) {
                        // Only these exact combinations become keys. An unlisted suffix is
                        // therefore not found later, even when its prefix belongs to a known
                        // family.
                        std::string keyword = std::string(f.prefix) + suffix;
                        // The name is tested before either branch moves it into the map. Both
                        // branches pass e by copy, as the next suffix still needs it unchanged.
                        if (elastic_constants_on_first_line(keyword))
                            m.emplace(std::move(keyword), with_numeric_first_line(e));
                        else
                            m.emplace(std::move(keyword), e);
                    }
        }
        return m;
    }();
    return map;
}

} // namespace

CommandSchema::CommandSchema(std::int32_t type, bool titleAllowed, std::int32_t idLineOptional,
                             std::int32_t linesPerInstance, std::int32_t repeatIndex)
    : type_(type), titleAllowed_(titleAllowed), idLineOptional_(idLineOptional),
      linesPerInstance_(linesPerInstance),
      repeatFrom_(linesPerInstance != 0 || repeatIndex == -1 ? kNoRepeat : repeatIndex) {}

// Takes over the containers and copies the plain values. The source keeps its type and flags but
// loses its layout, so code that hands a schema on has to read signatures and id positions first.
CommandSchema::CommandSchema(CommandSchema&& other) noexcept
    : type_(other.type_), titleAllowed_(other.titleAllowed_),
      idLineOptional_(other.idLineOptional_), linesPerInstance_(other.linesPerInstance_),
      repeatFrom_(other.repeatFrom_), signatures_(std::move(other.signatures_)),
      commandIdPositions_(std::move(other.commandIdPositions_)) {
    // A moved-from container is valid but its content is not specified. Clearing both makes the
    // source reliably empty, so signatureForLine on it returns null.
    other.signatures_.clear();
    other.commandIdPositions_.clear();
}

// Replaces the whole layout, which is how a stored schema can be swapped for that of a later
// block. Nothing is merged: the old signatures and id positions are gone afterwards.
CommandSchema& CommandSchema::operator=(CommandSchema&& other) noexcept {
    // Without this test, assigning a schema to itself would end in the two clear calls below and
    // wipe its own layout.
    if (this == &other) return *this;
    type_ = other.type_;
    titleAllowed_ = other.titleAllowed_;
    idLineOptional_ = other.idLineOptional_;
    linesPerInstance_ = other.linesPerInstance_;
    repeatFrom_ = other.repeatFrom_;
    signatures_ = std::move(other.signatures_);
    commandIdPositions_ = std::move(other.commandIdPositions_);
    // Same rule as in the move constructor: the source ends up with no signatures and no id
    // positions, whatever the container moves left behind.
    other.signatures_.clear();
    other.commandIdPositions_.clear();
    return *this;
}

void CommandSchema::addSignature(std::string&& text) {
    // The text is moved into a local and the argument is then cleared, so the caller's string is
    // surely empty afterwards, which a move alone does not promise.
    const std::string owned = std::move(text);
    text.clear();
    // The size is read before parseSignature appends, so it is the index the new line will have: 0
    // for the first signature, 1 for the second.
    parseSignature(owned, static_cast<std::int32_t>(signatures_.size()));
}

// Splits one line text into field words and notes where command ids stand. The caller has to pass
// the index the line will get in signatures_, because the recorded positions carry that index
// while the words are simply appended.
void CommandSchema::parseSignature(const std::string& text, std::int32_t line) {
    // The words that keep their meaning besides "coid" and "gid". Any other word is stored as
    // "double", so a new field kind has to be entered here before a row can use it.
    static constexpr std::string_view kept[] = {
        "int", "nid", "eid", "pid", "mid", "enid", "entype", "function", "parameter", "string"};
    std::vector<std::string> words;
    std::size_t start = 0;
    // An empty text skips the loop and gives a line without fields. The strict bound also means
    // that a comma at the very end adds no empty field.
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string::npos ? text.size() : comma;
        // The rows put a space after each comma. Without trimming, " gid" would match none of the
        // names and end up as "double".
        std::string word = trimWhitespace(std::string_view(text).substr(start, end - start));
        // The number of words stored so far is the zero-based index of this field, so it has to be
        // taken before the push below.
        const auto field = static_cast<std::int32_t>(words.size());
        // Both words stay as they are and their place is recorded as line and field. The third
        // line of CONTACT starts "int, double, gid, gid", which records {2, 2} and {2, 3}. Other
        // id words, such as "pid" or "nid", are kept but not recorded here.
        if (word == "coid" || word == "gid")
            commandIdPositions_.insert({line, field});
        else if (std::find(std::begin(kept), std::end(kept), word) == std::end(kept))
            word = "double";
        // The word is moved away only after the last comparison, as nothing below reads it again.
        words.push_back(std::move(word));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Appended even when it has no fields, because the position in this vector is the line index.
    // Skipping a line would shift all later signatures against their recorded id positions.
    signatures_.push_back(std::move(words));
}

// Gives the field words of a zero-based line of an instance, or null when the schema lists none
// for it. The pointer leads into this schema and is no longer valid once the schema is moved from,
// assigned to, extended or destroyed.
const std::vector<std::string>* CommandSchema::signatureForLine(std::int32_t line) const {
    const std::size_t k = static_cast<std::size_t>(std::min(line, repeatFrom_));
    // The bound test also covers commands with an empty signature text: their list is empty, so
    // every line gives null and callers have to test for it.
    return k < signatures_.size() ? &signatures_[k] : nullptr;
}

// Builds a new schema on each call, which the caller owns and may move on into a command. The
// keyword is expected in upper case and without the "*", as dispatchCommand prepares it; "Part" or
// "*PART" would not be found.
CommandSchema command_schema(const std::string& keyword) {
    const auto& map = keyword_map();
    auto it = map.find(keyword);
    // An unknown keyword is no error here. The caller gets a default-constructed schema, and
    // dispatchCommand recognises it by type -1 before it asks whether the classic reader knows the
    // name.
    if (it == map.end()) return CommandSchema();
    // For a family member this is the row of the family, so type, title flag and line counts are
    // the same for all its members. Only the line texts come from the entry itself.
    const SchemaRow& row = *it->second.row;
    CommandSchema schema(row.type, row.title, row.idLineOptional, row.linesPerInstance,
                         row.repeatIndex);
    // Each text is copied because addSignature empties its argument, while the map is shared by
    // all lookups and must stay as it is. Going through the lines in order gives every signature
    // its proper index.
    for (const std::string& line : it->second.lines)
        schema.addSignature(std::string(line));
    return schema;
}

// Counts the full keywords and not the rows: the EOS_ row adds three, and INCLUDE adds one more
// for INCLUDE_TRANSFORM. If no lookup has run yet, this call builds the map.
std::size_t command_schema_keyword_count() {
    return keyword_map().size();
}

} // namespace tervane::input_parser
