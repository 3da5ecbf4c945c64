#include "model/property_standins.hpp"

#include "app/run_state.hpp"
#include "core/named_arrays.hpp"
#include "materials/material_properties.hpp"
#include "model/build_support.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kRigidMaterial = 4;

// Stops naming the first of the commands that the model has.
void stop_if_present(std::initializer_list<std::string_view> commands) {
    for (std::string_view c : commands)
        if (build::count(c) > 0) standin_stop(c);
}

// Higher-order elements need the constraint tables of their extra nodes.
void higher_order_stop() {
    for (std::int32_t t = 3; t <= 9; ++t)
        if (element_count(t) > 0) build::unbuilt_stop(element_command(t));
}

// Split groups come from materials that split nodes, not from a command of their own.
[[noreturn]] void node_splitting_stop() {
    std::cerr << "tervane: node splitting is not available yet in this build\n";
    program_exit_(1);
    std::abort(); // program_exit_ does not return
}

void shells_stop() {
    if (element_counts.shell > 0) standin_stop("ELEMENT_SHELL");
}

} // namespace

void standin_stop(std::string_view command) {
    if (const std::int32_t code = keyword_code_of(command); code != 0) build::unbuilt_stop(code);
    std::cerr << "tervane: the command *" << command
              << " is not available yet in this build (the model build does not handle it)\n";
    program_exit_(1);
    std::abort(); // program_exit_ does not return
}

void geometry_input(std::int32_t, std::int32_t&) {
    standin_stop("GEOMETRY");
}

void spring_input() {
    standin_stop("CONNECTOR_SPRING");
}
void merge_node_lists_expand() {
    stop_if_present({"REFINE"});
}
void merge_definitions_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&,
                             std::int32_t&) {
    stop_if_present({"MERGE", "MERGE_NODE_TO_FACE", "REFINE"});
    standin_stop("MERGE");
}
void merge_pairs_build(std::int32_t, std::int32_t&) {
    standin_stop("MERGE");
}
void merge_setup_normals() {
    standin_stop("MERGE");
}
void spring_setup() {
    standin_stop("CONNECTOR_SPRING");
}
void merge_tie_lists() {
    stop_if_present({"MERGE", "MERGE_NODE_TO_FACE"});
}
void merge_node_areas(std::int32_t& used_slots) {
    stop_if_present({"MERGE", "MERGE_NODE_TO_FACE"});
    used_slots = 0;
}
void merge_failure_setup() {
    stop_if_present({"MERGE", "MERGE_FAILURE"});
}
void merge_echo() {
    stop_if_present({"MERGE", "REFINE", "PARTICLE_DOMAIN"});
    standin_stop("MERGE");
}
void spring_end_masses() {
    stop_if_present({"CONNECTOR_SPRING"});
}
void rigid_frustum_setup(std::int32_t) {
    standin_stop("COMPONENT_CYLINDER");
}

void rigid_bodies_count(std::int32_t& bodies, std::int32_t& nodes) {
    stop_if_present({"CONNECTOR_RIGID", "RIGID_BODY_ADD_NODES"});
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const std::int32_t m = at(ip_part_matid, p);
        if (m >= 1 && m <= material_total && at(ip_mat_type, m) == kRigidMaterial)
            standin_stop("MAT_RIGID");
    }
    bodies = 0;
    nodes = 0;
}
void rigid_body_input() {
    stop_if_present({"RIGID_BODY_INERTIA", "RIGID_BODY_MERGE"});
}
void rigid_body_add_nodes_input() {
    standin_stop("RIGID_BODY_ADD_NODES");
}

void split_node_classes(std::span<std::int32_t>, std::int32_t& c1, std::int32_t& c2) {
    higher_order_stop();
    c1 = 0;
    c2 = 0;
}
void node_split_candidates(std::int32_t& springs) {
    higher_order_stop();
    springs = 0;
}
void split_face_pairs_setup() {
    node_splitting_stop();
}
void split_softening_setup() {
    node_splitting_stop();
}
void split_group_material_value() {
    node_splitting_stop();
}
void split_face_softening_setup() {
    node_splitting_stop();
}

void shell_rmat_init() {
    shells_stop();
}
void shell_material_init() {
    shells_stop();
}
void solid_thickness_update(std::int32_t) {}

void binary_include_read(std::int32_t, std::int32_t) {
    standin_stop("INCLUDE_BINARY");
}
void initial_element_state_apply() {
    standin_stop("INITIAL_STATE");
}
void initial_contact_input() {
    stop_if_present({"INITIAL_CONTACT"});
}

void initial_history_from_nodes() {
    standin_stop("INITIAL_STATE_WELDSIM");
}
void initial_stress_from_nodes() {
    standin_stop("INITIAL_STRESS_WELDSIM");
}
void initial_damage_random_input() {
    stop_if_present({"INITIAL_DAMAGE_RANDOM"});
}
void random_damage_field() {
    stop_if_present({"INITIAL_DAMAGE_SURFACE_RANDOM"});
}
void initial_damage_function_input() {
    stop_if_present({"INITIAL_DAMAGE_FUNCTION"});
}
void random_surface_flaws_input() {
    stop_if_present({"INITIAL_FLAW_SURFACE_RANDOM"});
}
void initial_state_haz_input() {
    standin_stop("INITIAL_STATE_HAZ");
}
void random_element_field() {
    stop_if_present({"INITIAL_YIELD_STRESS_RANDOM"});
}
void random_flow_stress_input() {
    standin_stop("RANDOM_FLOW_STRESS_VARIATION");
}
void initial_stress_function_setup() {
    standin_stop("INITIAL_STRESS_FUNCTION");
}
void material_direction_nodes_input() {
    standin_stop("INITIAL_STATE_TEXTURE");
}
void material_direction_input() {
    standin_stop("INITIAL_MATERIAL_DIRECTION_WRAP");
}
void initial_plastic_strain_function_input() {
    standin_stop("INITIAL_PLASTIC_STRAIN_FUNCTION");
}
void initial_state_variable_function_input() {
    standin_stop("INITIAL_STATE_FUNCTION");
}
void initial_strain_function_input() {
    standin_stop("INITIAL_STRAIN_FUNCTION");
}
void initial_density_variation_input() {
    standin_stop("INITIAL_DENSITY");
}
void damage_mapping_input() {
    standin_stop("INITIAL_DAMAGE_MAP");
}
void detonation_setup() {
    standin_stop("DETONATION");
}
void balance_mass_input() {
    standin_stop("BALANCE_SURFACE_MASS");
}

void initial_temperature_setup() {
    standin_stop("INITIAL_TEMPERATURE");
}
void bc_temperature_input(std::int32_t, std::int32_t&) {
    standin_stop("BC_TEMPERATURE");
}
void thermal_surface_load_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_THERMAL_SURFACE");
}
void thermal_radiation_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_THERMAL_RADIATION");
}

void csys_input(std::int32_t) {
    standin_stop("COORDINATE_SYSTEM");
}

void refine_interface_setup(std::int32_t, std::int32_t&) {
    standin_stop("REFINE");
}

void contact_accuracy_input(std::int32_t, std::span<float>) {
    standin_stop("CONTACT_ACCURACY");
}
void contact_input(std::int32_t, std::int32_t&, std::int32_t&) {
    stop_if_present({"CONTACT", "PARTICLE_DOMAIN"});
    standin_stop("CONTACT");
}
void contact_init(std::int32_t, std::int64_t&) {
    standin_stop("CONTACT");
}
void contact_force_output_input(std::int32_t, std::int32_t&) {
    standin_stop("OUTPUT_CONTACT_FORCE");
}
void contact_region_box() {
    standin_stop("CONTACT_PARTICLE");
}
std::int32_t pdomain_has_sph() {
    stop_if_present({"PARTICLE_DOMAIN"});
    return 0;
}

void bc_motion_input(std::int32_t, std::int32_t&, std::int32_t&) {
    stop_if_present({"BC_MOTION", "CONNECTOR_RIGID"});
    standin_stop("BC_MOTION");
}
void pbc_input(std::int32_t, std::int32_t&) {
    standin_stop("BC_PERIODIC");
}
void load_pressure_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_PRESSURE");
}
void surface_smoothing_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_SURFACE_SMOOTHING");
}
void element_smoothing_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_ELEMENT_SMOOTHING");
}
void undex_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_UNDEX");
}
void load_shear_input(std::int32_t, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_SHEAR");
}
void load_force_input(std::int32_t, std::int32_t&) {
    standin_stop("LOAD_FORCE");
}
void force_interact_input(std::int32_t, std::int32_t&, std::int32_t&, std::int32_t&,
                          std::int32_t&) {
    standin_stop("LOAD_FORCE_INTERACT");
}
void em_cable_input(std::int32_t, std::int32_t&, std::int32_t&) {
    standin_stop("LOAD_EM_CABLE");
}
void load_air_blast_input(std::int32_t, std::int32_t&, std::span<std::int32_t>) {
    standin_stop("LOAD_AIR_BLAST");
}

void gpu_material_check() {}

void output_sensor_input() {
    standin_stop("OUTPUT_SENSOR");
}
void sensor_path_input(std::int32_t, std::int32_t&) {
    standin_stop("OUTPUT_SENSOR_PATH");
}
void sensor_thickness_input() {
    standin_stop("OUTPUT_SENSOR_THICKNESS");
}
void sensor_files_open(std::int32_t, std::int32_t&) {
    standin_stop("OUTPUT_USER");
}
void user_collection_input(std::int32_t, std::int32_t&) {
    standin_stop("OUTPUT_USER_COLLECTION");
}
void sensor_part_input(std::int32_t, std::int32_t&, std::int32_t&) {
    standin_stop("OUTPUT_SENSOR_PART");
}

} // namespace tervane
