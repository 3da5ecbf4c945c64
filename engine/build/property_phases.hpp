#pragma once
// What the element property, initial velocity, contact, boundary condition and first load
// phases of the model build leave to the later phases, the time loop and the result output:
// their counts and the per-node work arrays of the merge and constraint set-up.

#include <array>
#include <cstdint>
#include <vector>

namespace tervane {

// Entries of each of the constraint pointer arrays ip_jcon_ptr_free, _node, _edge and _face,
// whatever the model size.
inline constexpr std::int32_t kConstraintPointerEntries = 10000;
// Entries of ip_pre_temp_ptr in every model.
inline constexpr std::int32_t kPrescribedTemperaturePointers = 101;

struct PropertyCounts {
    std::int32_t springs = 0;                // *CONNECTOR_SPRING commands
    std::int32_t merges = 0;                 // *MERGE commands, one more for a refined region
    std::int32_t merges_to_face = 0;         // *MERGE_NODE_TO_FACE commands
    std::int32_t merge_springs = 0;          // penalty springs the merges asked for
    std::int32_t merge_ties = 0;             // used merge slots over all nodes
    std::int32_t merge_ties_flag = 0;        // 1 with merge ties (read by the result files)
    std::int32_t refine_interface_nodes = 0; // nodes on the interface of a refined region
    std::int32_t fragment_mixed = 0;         // mixed particle/structure fragment flag
    std::int32_t initial_states = 0;         // *INITIAL_STATE commands
    std::int32_t damage_maps = 0;            // *INITIAL_DAMAGE_MAP commands
    std::int32_t contact_segments = 0;       // S
    std::int32_t contact_gpu_slots = 0;      // K, collision slots per contact point
    std::int64_t contact_points = 0;         // M
    std::int32_t contact_curve_flag = 0;     // a contact refers to a curve
    std::int32_t region_box_flag = 0;        // particle contact region box active
    std::int32_t particle_contact_type = 0;  // ctype of the particle domain
    std::int32_t contact_force_outputs = 0;  // *OUTPUT_CONTACT_FORCE commands
    std::int32_t rigid_body_nodes = 0;       // Rn
    std::int32_t prescribed_nodes = 0;       // P
    std::int32_t loaded_faces = 0;           // Lf
    std::int32_t sph_load_faces = 0;         // Ls
    std::int32_t thermal_faces = 0;          // Tf
    std::int32_t nodal_loads = 0;            // Nl
    std::int32_t contact_activity = 0;       // 1 requested, 2 ip_cont_active made
    std::int32_t surface_smoothing = 0;      // *LOAD_SURFACE_SMOOTHING commands
    std::int32_t element_smoothing = 0;      // *LOAD_ELEMENT_SMOOTHING commands
    std::int32_t thermal_surfaces = 0;       // *LOAD_THERMAL_SURFACE commands
    std::int32_t thermal_radiation = 0;      // *LOAD_THERMAL_RADIATION commands
    std::int32_t underwater_explosions = 0;  // *LOAD_UNDEX commands
    std::int32_t force_interactions = 0;     // *LOAD_FORCE_INTERACT commands
    std::int32_t em_cables = 0;              // *LOAD_EM_CABLE commands
    std::int32_t damage_copy_request = 0;    // 1: element damage is read (output, expressions)
    std::int32_t node_curve_length = 0;      // Lc, values per node curve
    std::int32_t sensors = 0;                // *OUTPUT_SENSOR commands
    std::int32_t sensor_paths = 0;           // *OUTPUT_SENSOR_PATH commands
    std::int32_t thickness_sensors = 0;      // *OUTPUT_SENSOR_THICKNESS commands
    std::int32_t user_outputs = 0;           // *OUTPUT_USER commands
    std::int32_t user_collections = 0;       // *OUTPUT_USER_COLLECTION commands
    std::int32_t part_sensors = 0;           // *OUTPUT_SENSOR_PART commands
    std::array<std::int32_t, 4> sensor_output_ints{}; // sensor values the result output reads
    double sensor_output_real = 0.0;
};
extern PropertyCounts property_counts;

// Per-node work arrays of the build (plain arrays, not in the pools): the merge flags live to
// the end of element property pass 3, the merge slots and slot values to the end of the build,
// the constraint marks until the selective mass scaling set-up releases them.
struct PropertyWorkArrays {
    std::vector<std::int32_t> merge_flags;      // 1 per node
    std::vector<std::int32_t> merge_slots;      // 4 slots of 10 per node, 0
    std::vector<double> slot_values;            // 4 groups of 3 per node
    std::vector<std::int32_t> constraint_marks; // 1 per node, 0
};
extern PropertyWorkArrays property_work;

// Counts and work arrays back to their start (a new run; tests).
void property_phases_reset();
// Releases the merge slots and slot values (end of the build).
void property_work_release();

// Values per node curve: 3 x trunc(termination time / text output interval + 1).
std::int32_t node_curve_length(double termination_time, double text_interval);

// The phases' work, each in the order of its steps (element_property_phases in
// build/build_phases.hpp shows the progress lines and calls them). mesh: the model has nodes.
void element_properties_pass1();
void element_properties_pass2(bool mesh);
void element_properties_pass3(bool mesh);
void initial_velocity_phase();
void contact_phase();
void boundary_condition_phase();
void external_loads_pass1();

} // namespace tervane
