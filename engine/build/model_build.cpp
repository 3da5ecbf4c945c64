#include "core/timers.hpp"
#include "contact/contact.hpp"
#include "elements/element_masses.hpp"
#include "elements/element_sizes.hpp"
#include "elements/external_faces.hpp"
#include "elements/hexl.hpp"
#include "elements/node_flags.hpp"
#include "elements/node_normals.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_phases.hpp"
#include "elements/tetl.hpp"
#include "materials/material_init.hpp"
#include "build/model_build.hpp"
#include "build/build_support.hpp"
#include "build/build_phases.hpp"

#include "model/command_compaction.hpp"
#include "model/command_counts.hpp"
#include "model/element_connectivity.hpp"
#include "model/feature_counts.hpp"
#include "model/function_discretize.hpp"
#include "model/material_type_table.hpp"
#include "materials/stress_update.hpp"
#include "core/progress.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "input/external_mesh.hpp"
#include "input/keyword_table.hpp"
#include "materials/material_properties.hpp"
#include "model/command_titles.hpp"
#include "model/coordinate_systems.hpp"
#include "model/command_words.hpp"
#include "loads/symmetry_planes.hpp"
#include "components/components.hpp"
#include "build/connectivity_phase.hpp"
#include "model/curve_input.hpp"
#include "build/element_checks.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "build/faces_edges_phase.hpp"
#include "core/run_phase.hpp"
#include "mesh/merge_nodes.hpp"
#include "mesh/mesh_transform.hpp"
#include "mesh/mesh_translate.hpp"
#include "mesh/rebar_refine.hpp"
#include "mesh/refine_mesh.hpp"
#include "mesh/subdivide_thickness.hpp"
#include "mesh/trim_holes.hpp"
#include "solver/sms.hpp"
#include "fracture/split_setup.hpp"
#include "model/gpu_phases.hpp"
#include "model/grid_maps.hpp"
#include "components/initial_velocity.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "functions/parameters.hpp"
#include "model/parts.hpp"
#include "model/part_id_change.hpp"
#include "model/geometries.hpp"
#include "model/paths.hpp"
#include "functions/random_generator.hpp"
#include "model/restart_parts.hpp"
#include "model/run_settings.hpp"
#include "model/sets.hpp"
#include "model/tables.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

std::int32_t model_init_step_share = 0;

namespace build {

bool gpu_device_present() {
    // GPU contact keeps its contact surfaces on a device while its forces stay on the CPU;
    // GPU particles hand their domain to the solver object's particle module.
    return gpu_contact_requested == 1 || gpu_particles_requested == 1 ||
           std::any_of(gpu_phase_switches.begin(), gpu_phase_switches.end(),
                       [](std::int32_t s) { return s > 0; });
}

Progress::Progress(const PhaseActiveFlags& flags) : flags_(flags) {
    percent_ = model_init_step_share;
}

bool Progress::phase(std::int32_t i) {
    if (flags_[static_cast<std::size_t>(i - 1)] == 0) return false;
    progress_show_(percent_, phase_name(i));
    percent_ += model_init_step_share;
    return true;
}

} // namespace build

using namespace build;

namespace {

constexpr std::int32_t kNode = 1;
constexpr std::int32_t kPart = 10;
constexpr std::int32_t kSetPart = 11;
constexpr std::int32_t kSetNode = 12;
constexpr std::int32_t kSetFace = 13;
constexpr std::int32_t kSetElement = 14;
constexpr std::int32_t kBcMotion = 20;
constexpr std::int32_t kDebug = 42;
constexpr std::int32_t kBcSymmetry = 56;
constexpr std::int32_t kTransform = 74;
constexpr std::int32_t kUnitSystem = 82;
constexpr std::int32_t kTransformEnd = 142;

constexpr std::string_view kPhaseNames[kPhaseCount] = {
    "Element connectivity",
    "Faces and edges",
    "Element properties - pass 1",
    "Initial velocities",
    "Contact",
    "Boundary conditions",
    "External loads - pass 1",
    "Generate welds",
    "Initializing GPU",
    "Selective mass scaling",
    "Frequency cut-off",
    "Particle domain",
    "Particle domain - fill",
    "Particle domain - set locations",
    "Particle domain - set velocities",
    "Particle domain - cleanup",
    "External loads - pass 2",
    "Connector SPR",
    "Connector dampers",
    "Added mass",
    "Rebars",
    "Glue line",
    "Glue surfaces",
    "Spotwelds",
    "Cross section output",
    "Regularization",
    "Vulnerable area assessment",
    "Computational fluid dynamics",
    "",
    "Element properties - pass 2",
    "Initializing HAZ",
    "Element properties - pass 3",
    "",
    "Path projection",
    "SPH particle distribution",
    "Component distribution",
};

// Commands whose set-up this build runs. Everything else stops the run before the build.
constexpr std::int32_t kBuilt[] = {
    kNode,
    26 /* ELEMENT_SHELL */,
    kMergeDuplicatedKeyword /* MERGE_DUPLICATED_NODES */,
    kInitialDisplacementKeyword /* INITIAL_DISPLACEMENT */,
    kRelocateNodeKeyword /* RELOCATE_NODE */,
    kTransformCylindricalKeyword /* TRANSFORM_MESH_CYLINDRICAL */,
    kTransformCartesianKeyword /* TRANSFORM_MESH_CARTESIAN */,
    kRedistributeKeyword /* REDISTRIBUTE_MESH_CARTESIAN */,
    kSubdivideKeyword /* SUBDIVIDE_PART_THICKNESS */,
    kTrimHoleKeyword /* TRIM_HOLE */,
    kRefineKeyword /* REFINE */,
    117 /* COMPONENT_REBAR */,
    118 /* ELEMENT_REBAR */,
    121 /* CONTACT_REBAR */,
    170 /* INITIAL_STATE_REBAR */,
    191 /* COUPLING_REBAR */,
    148 /* LOAD_AIR_BLAST */,
    190 /* LOAD_UNDEX */,
    171 /* LOAD_FORCE_INTERACT */,
    216 /* LOAD_EM_CABLE */,
    214 /* CONTACT_PENETRATION_RELAXATION */,
    223 /* DETONATION */,
    199 /* CFD_DOMAIN */,
    200 /* CFD_GAS, CFD_HE */,
    201 /* CFD_DETONATION */,
    204 /* CFD_STATE, CFD_SOURCE */,
    212 /* CFD_REACTIVE_PARTICLE */,
    213 /* CFD_WIND_TUNNEL */,
    221 /* CFD_STRUCTURE_INTERACTION */,
    224 /* CFD_BLAST_1D */,
    226 /* CFD_BLAST_1D_MAPPING */,
    229 /* VUVEDAD */,
    210 /* COLLAPSE_PART_THICKNESS */,
    220 /* GENERATE_PARTICLE_DISTRIBUTION */,
    174 /* PARTICLE_PRESCRIBE_STATE */,
    240 /* CFD_PARTICLE_INTERACTION */,
    237 /* UNDEX_CONTROL */,
    120 /* POWDER_BURN_IGNITE */,
    107 /* POWDER_BURN_SHAPE_FUNCTION */,
    228 /* IB_CONTROL */,
    230 /* IB_INHIBITION */,
    9 /* MAT_*: every type; a type without its model stops at set-up naming the command */,
    // The nine solid element commands: their tables are built in phase 1, which then stops the
    // run for the families whose element kernels this build lacks.
    2 /* ELEMENT_LTET */,
    3 /* ELEMENT_SOLID */,
    4 /* ELEMENT_QTET */,
    5 /* ELEMENT_QHEX */,
    6 /* ELEMENT_CTET */,
    7 /* ELEMENT_CHEX */,
    8 /* CHANGE_P-ORDER */,
    31 /* SMOOTH_MESH */,
    41 /* TRIM */,
    46 /* ACTIVATE_ELEMENT */,
    172 /* CLEANUP_ELEMENT */,
    177 /* TRIM_SLAB */,
    34 /* ELEMENT_LPRISM */,
    50 /* ELEMENT_CPRISM */,
    53 /* ELEMENT_QPRISM */,
    // Python code, taken by the Python layer while the command files are read.
    159 /* SCRIPT_PYTHON */,
    207 /* SCRIPT_PYTHON_CODE */,
    // GPU settings (without a device every phase runs on the CPU).
    30 /* GPU */,
    101 /* GPU_DEVICE */,
    103 /* GPU_PRIORITY */,
    150 /* GPU_ADVANCED */,
    227 /* GPU_MEMORY */,
    kBcSymmetry,
    kPart,
    cmd::kErosionCriterion,
    kSetPart,
    kSetNode,
    kSetElement,
    13 /* SET_FACE */,
    21 /* TIME */,
    37 /* SMS */,
    66 /* SMS_CLUSTER */,
    131 /* SMS_LINEAR */,
    164 /* SMS_ROLLING */,
    kBcMotion,
    23 /* CURVE */,
    24 /* INITIAL_VELOCITY */,
    28 /* OUTPUT_ELEMENT */,
    29 /* OUTPUT_NODE */,
    36 /* OUTPUT */,
    68 /* OUTPUT_STATE */,
    104 /* INITIAL_THICKNESS: read by the forming set-up */,
    kDebug,
    43 /* SMP */,
    54 /* GEOMETRY */,
    61 /* EOS */,
    62 /* PATH */,
    63 /* PATH_PROJECT */,
    kTransform,
    76 /* FUNCTION */,
    78 /* PROP_DAMAGE */,
    80 /* PROP_THERMAL */,
    kUnitSystem,
    91 /* SET_GEOMETRY */,
    92 /* COMPONENT */,
    130 /* VELOCITY_CAP */,
    151 /* REMAP */,
    kTransformEnd,
    145 /* TABLE */,
    149 /* MAP */,
    192 /* DEFINE_ELEMENT_SET */,
    193 /* CHANGE_PART_ID */,
    198 /* FUNCTION_DISCRETIZE */,
    // Glue and spot welds.
    144 /* CONNECTOR_GLUE_LINE */,
    146 /* CONNECTOR_SPOT_WELD */,
    147 /* CONNECTOR_GLUE_SURFACE */,
    181 /* PROP_SPOT_WELD */,
    182 /* CONNECTOR_SPOT_WELD_NODE */,
    // Rigid bodies and their options.
    44 /* RIGID_BODY_DAMPING */,
    67 /* RIGID_BODY_INERTIA */,
    70 /* CONNECTOR_RIGID */,
    73 /* RIGID_BODY_MERGE */,
    143 /* RIGID_BODY_ADD_NODES */,
    162 /* RIGID_BODY_UPDATE */,
    64 /* CONNECTOR_SPRING */,
    // Node-to-face ties and their failure.
    35 /* MERGE */,
    126 /* MERGE_NODE_TO_FACE */,
    83 /* MERGE_FAILURE */,
    49 /* RIGID_BODY_JOINT */,
    55 /* CONNECTOR_SPR */,
    169 /* CONNECTOR_DAMPER */,
    // Random and function-defined initial fields.
    86 /* INITIAL_DAMAGE_RANDOM */,
    98 /* INITIAL_YIELD_STRESS_RANDOM */,
    102 /* INITIAL_DAMAGE_SURFACE_RANDOM */,
    105 /* INITIAL_STRESS_FUNCTION */,
    114 /* INITIAL_DAMAGE_FUNCTION */,
    152 /* INITIAL_FLAW_SURFACE_RANDOM */,
    176 /* INITIAL_PLASTIC_STRAIN_FUNCTION */,
    232 /* INITIAL_STRAIN_FUNCTION */,
    233 /* INITIAL_STATE_FUNCTION */,
    236 /* RANDOM_FLOW_STRESS_VARIATION */,
    // Thermal analysis.
    59 /* LOAD_THERMAL_BODY */,
    33 /* LOAD_THERMAL_SURFACE */,
    189 /* LOAD_THERMAL_RADIATION */,
    79 /* BC_TEMPERATURE */,
    81 /* INITIAL_TEMPERATURE */,
    244 /* INITIAL_DENSITY */,
    // Initial states from nodal values.
    75 /* INITIAL_STATE_WELDSIM */,
    77 /* INITIAL_STRESS_NODE */,
    89 /* INITIAL_STATE_HAZ */,
    96 /* INITIAL_MATERIAL_DIRECTION */,
    111 /* INITIAL_MATERIAL_DIRECTION_WRAP, _VECTOR, _PATH */,
    // Contact input; the contact pass itself still stops the build once the input is read.
    110 /* CONTACT */,
    185 /* CONTACT_ACCURACY */,
    186 /* OUTPUT_CONTACT_FORCE */,
    58 /* CONTACT_PARTICLE */,
    // External loads.
    27 /* LOAD_PRESSURE */,
    32 /* LOAD_FORCE */,
    kCsysKeyword /* COORDINATE_SYSTEM */,
    69 /* LOAD_CENTRIFUGAL */,
    97 /* LOAD_SHEAR */,
    113 /* ADD_MASS */,
    222 /* INITIAL_FACE_DATA */,
    225 /* BALANCE_MASS: stops at set-up while the part has no ten-node tetrahedra to balance */,
    65 /* LOAD_DAMPING */,
    // The assessment: the sub-commands are checked against the model, *VAA builds its cell
    // grid; the older *VULNERABLE_AREA_ASSESSMENT (same code) stops at its set-up step.
    175 /* VAA, VULNERABLE_AREA_ASSESSMENT */,
    241 /* VAA_VITAL_VOLUME */,
    242 /* VAA_MASKING */,
    243 /* VAA_SPALL */,
    // Run-wide commands of the feature phases that allow one instance (a second stops the run
    // with its message there); one instance stops there too while its feature is not built,
    // except where it only switches the feature off (*FORMING with mode 0); *SMOOTH_PRESSURE runs.
    40 /* SPRINGBACK */,
    45 /* FORMING */,
    52 /* LOAD_GRAVITY: at most three */,
    128 /* EXPORT_PRESSURE */,
    178 /* OPTIMIZATION_GA */,
    180 /* PARTICLE_SPH_JET */,
    195 /* PARTICLE_SPH_JET_LSC */,
    188 /* COUPLING_APOLLO */,
    194 /* FREQUENCY_CUTOFF */,
    211 /* SMOOTH_PRESSURE */,
    // Read and echoed at the end of the build; the structural fragment analysis applies them.
    48 /* FRAGMENT_CLEANUP */,
    // Set up after the particle domain; ignored without an SPH sub-domain taking elements.
    234 /* EROSION_CRITERION_SPH_DRIVEN */,
    // Stops with its message without a particle domain (the domains stop before the build).
    238 /* SPH_WATER_TUNNEL */,
    // Their whole work is done while they are read: debug blocks echoed, error blocks stop.
    183 /* OUTPUT_ERROR */,
    208 /* OUTPUT_DEBUG */,
    72 /* WELD */,
    84 /* PRESTRESS_BOLT */,
    139 /* PRESTRESS_BLIND_HOLE_BOLT */,
    209 /* BOLT_FAILURE */,
    // Output sensors; rebar, particle and CFD sensors are only set up (their owners compute them).
    100 /* OUTPUT_SENSOR */,
    99 /* OUTPUT_SENSOR_PATH */,
    157 /* OUTPUT_SECTION */,
    205 /* OUTPUT_DAMAGE_MAP */,
    206 /* INITIAL_DAMAGE_MAP */,
    161 /* OUTPUT_SENSOR_THICKNESS */,
    165 /* OUTPUT_SENSOR_PART */,
    141 /* OUTPUT_USER */,
    158 /* OUTPUT_USER_COLLECTION */,
    168 /* OUTPUT_SENSOR_EXTENDED */,
    156 /* COMPUTE_EIGENMODE */,
    160 /* OUTPUT_J_INTEGRAL */,
    184 /* OUTPUT_WITNESS_PLATE */,
    // Starting from the state files of an earlier run.
    108 /* INCLUDE_BINARY */,
    60 /* INITIAL_STATE */,
    116 /* INITIAL_CONTACT */,
    231 /* GENERATE_COMPONENT_DISTRIBUTION */,
    179 /* BC_TELEPORT */,
    187 /* PETRIFY */,
    203 /* BC_PERIODIC */,
    218 /* LOAD_SURFACE_SMOOTHING */,
    219 /* LOAD_ELEMENT_SMOOTHING */,
    235 /* RADIAL_DEFORMATION */,
    // The particle domain: checked, sized and filled; the run stops after its set-up until the
    // particles inside the structure and the initial energies exist.
    132 /* PARTICLE_DOMAIN */,
    133 /* PARTICLE_AIR, _HE, _SOIL, _SPH */,
    134 /* PARTICLE_DETONATION */,
    167 /* PARTICLE_DOMAIN_CLEANUP */,
    217 /* PARTICLE_SPH_LIST */,
    239 /* E2S_CONTROL */,
    155 /* SPECIMEN */,
};

// The contact records, with each contact's ID, before anything reads them.
void contact_records_create() {
    if (const std::int32_t c = count(kContactKeyword); c > 0) {
        db_resize(ip_csup_idat, 0, std::int64_t{kContactRecordWords} * c - room(ip_csup_idat));
        contact_id_copy();
    }
}

[[noreturn]] void model_errors_stop() {
    constexpr std::string_view kLine = " Error: the model has input errors (see tervane.err)";
    std::cout << '\n' << kLine << std::endl;
    echo_write_line(kLine);
    program_exit_(1);
}

// A run that has not drawn yet is seeded from the parameter "seed".
void random_seed_from_parameter() {
    if (generator_seeded == 1) return;
    std::int32_t index = 0;
    std::int32_t size = 0;
    std::int32_t integral = 0;
    parm_find("seed", index, size, integral);
    double value = 0.0;
    if (index > 0) parm_value(index, 1, value);
    std::int32_t seed = static_cast<std::int32_t>(std::lround(value));
    random_seed_set(seed);
}

// A deck with no commands stops; *TRANSFORM blocks alone count as none.
void input_check() {
    std::int64_t total = 0;
    for (std::int32_t k = 1; k <= kMaxKeywordIds; ++k)
        if (k != kTransform && k != kTransformEnd) total += count(k);
    if (total != 0) return;
    std::cout << "\n Error: There are no input commands\n";
    echo_write_line("");
    echo_write_line(" Error: There are no input commands");
    program_exit_(1);
}

// The run-wide switches that the command counts decide before any table exists.
void run_switches() {
    vaa_switch = check_mask != 0 ? 0 : std::min(count("VULNERABLE_AREA_ASSESSMENT"), 1);
    cfd_domain_count = count("CFD_DOMAIN") == 1 ? 1 : 0;
    if (count("CFD_DOMAIN") > 0 || count("RADIAL_DEFORMATION") > 0) gpu_phase_switches[0] = 0;
    debug_flags = count(kDebug) == 1 ? first_integer(kDebug) : 0;
}

// The edits that change the node and element records: merging of coincident nodes (early,
// before the subdivision, then late once the nodes are where the other edits put them),
// thickness subdivision, refinement, drilled holes and moved nodes.
void mesh_edits_on_records() {
    const bool merge = count(kMergeDuplicatedKeyword) > 0;
    MergeResults merged;
    if (merge) merge_duplicated_nodes(0, merged);
    if (count(kSubdivideKeyword) > 0) {
        if (merge) merge_duplicated_nodes(1, merged);
        subdivide_part_thickness();
    }
    if (count(kRefineKeyword) > 0) {
        refine_mesh_run();
        rebar_refine_run();
    }
    const bool holes = count(kTrimHoleKeyword) > 0 && count(kNode) > 0;
    if (holes) trim_holes();
    if (count(kInitialDisplacementKeyword) > 0) mesh_translate();
    if (merge)
        merge_duplicated_nodes(2, merged, refine_coarse_faces(),
                               holes ? &trim_hole_record_marks() : nullptr);
}

// The tables every later phase looks up (types, maps, element counts, parts, sets, curves, ...),
// as far as their features exist.
void early_tables(std::vector<std::int32_t>& taken) {
    // The point tables of all nine solid families, whether the model holds them or not.
    solid_shape_tables();
    material_type_tables();
    // Before anything fetches a geometry: those read under a transformed include in global
    // terms.
    if (geometry_count() > 0) geometry_orient();
    if (count(149) > 0) maps_setup();
    element_counts_from_commands();
    element_id_max_set();
    part_count();
    part_u2i_build(taken);
    if (count(kSetPart) > 0) {
        part_set_build(1);
        part_set_build(2);
    }
    node_table_transform();
    // Node-based systems from the node records, before the node tables exist.
    if (count(kCsysKeyword) > 0) {
        csys_tables_create();
        csys_input(1);
    }
    node_id_check();
    if (count(145) > 0) tables_setup();
    // Generated meshes join the node and element records before any table is built from them,
    // then the mesh edits of the command records.
    components_setup();
    mesh_edits_on_records();
    if (count(62) > 0) paths_setup();
    if (count(23) + count(76) > 0) curves_setup();
    function_discretize_build();
    time_settings_read();
    output_settings_read();
}

// The tables that follow the run settings.
void early_tables_after_settings(std::vector<std::int32_t>& taken) {
    eos_table_build();
    materials_setup();
    part_table_build(taken);
    restart_parts_setup();
    sms_input();
    node_id_check();
}

} // namespace

const PhaseNameTable& phase_name_table() {
    static const PhaseNameTable table = [] {
        PhaseNameTable t;
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = text::field(kPhaseNames[i], kPhaseNameLength);
        return t;
    }();
    return table;
}

std::string_view phase_name(std::int32_t i) {
    return phase_name_table().at(static_cast<std::size_t>(i - 1));
}

PhaseActiveFlags phase_active_flags() {
    PhaseActiveFlags f{};
    const auto set = [&f](std::int32_t i, bool on) { f[static_cast<std::size_t>(i - 1)] = on; };
    const bool mesh = count("COMPONENT") + count(kNode) > 0;
    for (std::int32_t i : {1, 2, 3, 4, 30, 32})
        set(i, mesh);
    set(5, count("CONTACT") > 0);
    set(6, count_sum({"BC_MOTION", "CONNECTOR_RIGID", "BC_TEMPERATURE"}) > 0);
    set(7, count_sum(
               {"LOAD_PRESSURE", "LOAD_FORCE", "LOAD_SHEAR", "LOAD_AIR_BLAST", "BC_PERIODIC"}) > 0);
    set(8, count("WELD") > 0);
    set(9, gpu_device_present());
    set(10, count_sum({"SMS_CLUSTER", "SMS_ROLLING", "SMS"}) > 0);
    set(11, count("FREQUENCY_CUTOFF") > 0);
    for (std::int32_t i = 12; i <= 16; ++i)
        set(i, count("PARTICLE_DOMAIN") > 0);
    set(17, count_sum({"LOAD_GRAVITY", "LOAD_DAMPING", "LOAD_CENTRIFUGAL"}) > 0);
    set(18, count("CONNECTOR_SPR") > 0);
    set(19, count("CONNECTOR_DAMPER") > 0);
    set(20, count("ADD_MASS") > 0);
    set(21, std::max(count("COMPONENT_REBAR"), count("ELEMENT_REBAR")) > 0);
    set(22, count("CONNECTOR_GLUE_LINE") > 0);
    set(23, count("CONNECTOR_GLUE_SURFACE") > 0);
    set(24,
        count_sum({"PROP_SPOT_WELD", "CONNECTOR_SPOT_WELD", "CONNECTOR_SPOT_WELD_NODE"}) > 0);
    set(25, count("OUTPUT_SECTION") > 0);
    set(26, count("REGULARIZE") > 0);
    set(27, count("VULNERABLE_AREA_ASSESSMENT") > 0 && check_mask == 0);
    set(28, count("CFD_DOMAIN") == 1);
    set(31, count("INITIAL_STATE_HAZ") > 0);
    set(34, count("PATH_PROJECT") > 0);
    set(35, count("GENERATE_PARTICLE_DISTRIBUTION") > 0);
    set(36, count("GENERATE_COMPONENT_DISTRIBUTION") > 0);
    return f;
}

std::int32_t progress_step(const PhaseActiveFlags& flags, bool gpu_device) {
    std::int32_t n = gpu_device ? 2 : 1;
    for (std::int32_t f : flags)
        n += f;
    return static_cast<std::int32_t>(std::lround(100.0 / n));
}

std::int32_t model_unbuilt_command() {
    for (std::int32_t k = 1; k <= kMaxKeywordIds; ++k)
        if (count(k) > 0 && std::find(std::begin(kBuilt), std::end(kBuilt), k) == std::end(kBuilt))
            return k;
    return 0;
}

namespace {

// The element commands of a family whose kernels this build lacks stop the run once their
// tables are checked.
void element_families_unbuilt_stop() {
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
        if (element_record_count(t) > 0 && !solid_kernels(t).built)
            unbuilt_stop(element_command(t));
}

} // namespace

namespace {
// Parts taken by the part table between the two halves of the early set-up.
std::vector<std::int32_t> parts_taken;
} // namespace

PhaseActiveFlags model_settings_build(std::int32_t command_line_device) {
    element_tables_reset();
    // Binary mesh files join the node and element records before anything counts them, the
    // phase table included (a mesh counted only later would run without its element phases).
    // With the newer parser on, it has delivered these meshes itself and nothing is read here.
    external_mesh_read();
    random_seed_from_parameter();
    // Repeated material and part commands are dropped before anything counts them.
    command_data_compact(kCompactMaterialGroup);
    command_data_compact(kCompactPartGroup);
    input_check();
    run_switches();
    gpu_phase_select(1, command_line_device);
    gpu_phases_host_devices();
    gpu_memory_table_build();
    const PhaseActiveFlags flags = phase_active_flags();
    model_init_step_share = progress_step(flags, gpu_device_present());
    model_unit_system_read();
    // Before anything is echoed or built.
    if (const std::int32_t k = model_unbuilt_command(); k != 0) unbuilt_stop(k);
    // Curve sampling before the time settings needs the termination time.
    termination_time_read();
    velocity_cap_read();
    analysis_type_echo();
    // The set-ups before the symmetry-plane input already see the planes of the command.
    symmetry_switches = {0, 0, 0};
    if (count(kBcSymmetry) == 1)
        direction_switches_set(cmd::int_word(kBcSymmetry, 1), cmd::real_word(kBcSymmetry, 1));
    thread_count_read();
    rebar_contact_option_read();
    contact_records_create();
    parts_taken.clear();
    early_tables(parts_taken);
    return flags;
}

void model_init(std::int32_t& work, std::int32_t command_line_device) {
    work = 0;
    const PhaseActiveFlags flags = model_settings_build(command_line_device);
    early_tables_after_settings(parts_taken);
    Progress progress(flags);
    // Splitting parts get their element-private node copies before any node table is built.
    if (check_mask == 0) split_copies_create();
    if (count(kNode) > 0) node_table_build();
    if (count(kTrimHoleKeyword) > 0 && count(kNode) > 0) trim_hole_marks_install();
    // On the element records, so that every table built from them sees the new parts.
    if (count(kChangePartIdKeyword) > 0) part_id_change();

    // Element connectivity.
    const bool mesh = flags[0] != 0;
    if (mesh) connectivity_phase_begin();
    progress.phase(1);
    if (mesh) {
        connectivity_phase_end();
        element_families_unbuilt_stop();
    } else if (count(kSetElement) > 0) {
        element_set_build(1);
        element_set_build(2);
    }
    // Faces and edges.
    if (progress.phase(2))
        faces_edges_phase();
    else
        data_phase = 0; // a model without elements (particles only) is complete here as well
    if (mesh) {
        bad_element_check();
        node_flags_update();
        external_faces_update(1);
        if (split_group_count > 0 && node_split_switch == 1) {
            split_copy_positions_setup();
            split_group_vector_average();
        }
    }
    element_property_phases(progress, mesh);
    feature_phases(progress, mesh);

    // Every part's material must have its stress update before the first cycle.
    material_update_check();
    // Errors reported without stopping the run (such as conflicting symmetry planes) end it
    // before the first cycle.
    if (error_level.load() != 0 && check_mask == 0) model_errors_stop();
}

void model_build_reset() {
    model_init_step_share = 0;
    parts_taken.clear();
}

} // namespace tervane
