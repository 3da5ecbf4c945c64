#pragma once
// Counts and switches of the model's features that phases of other features read, so that they
// skip work a model does not need (a model without contact never reaches the contact pass, the
// text output writes no particle columns without particles, ...). Each feature's set-up sets its
// own entries; until a feature is built its entries keep their start values. Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

// ---- Contact --------------------------------------------------------------------------------------
extern std::int32_t contact_count;            // contact definitions
extern std::int32_t contact_extra_tasks;      // extra contact tasks (0 after the model build)
extern std::int32_t contact_extra_count;    // extra contact definitions
extern std::int32_t contact_wear_flag;          // 1 when a contact computes wear
extern std::int32_t erosion_active;       // rebuild request of the contact set-up

// ---- Shells and rebar -----------------------------------------------------------------------------
extern std::int32_t& rebar_contact_switch;    // rebar-to-solid contact on: run_settings.rebar_contact
extern std::int32_t rebar_part_count;           // rebar parts
extern std::int32_t& rebar_element_count;       // rebar trusses: element_counts.rebar

// ---- Particle domains, discrete particles and SPH -------------------------------------------------
extern std::int32_t pdomain_count;            // PARTICLE_DOMAIN commands
extern std::int32_t pdomain_step_switch;      // particle-domain step on
extern std::int32_t pdomain_sph_flag;         // a particle domain holds SPH particles
extern std::int32_t particle_domains_ready;     // particle-domain input checked
extern std::int32_t particle_count;         // particles of the particle domains
extern std::int32_t sph_particle_count;     // second particle count of the domains

// ---- CFD blast, detonation and powder burn --------------------------------------------------------
extern std::int32_t cfd_domain_count;         // 1 with a CFD_DOMAIN command
extern std::int32_t blast_1d_count;           // one-dimensional blast solvers
extern std::int32_t detonation_trigger_count; // triggered detonations
extern std::int32_t cfd_face_export;      // export switches of the end of the run
extern std::int32_t blast_export;
extern std::int32_t powder_burn_flag;     // the model has a powder-burn material (39 or 70)
// Materials of type 39 (grains) at [0] and of type 70 (porous bed) at [1].
extern std::array<std::int32_t, 2> powder_burn_material_present;
// Chemical energy of the grain elements at set-up, booked once into the particle energy balance.
extern double powder_energy_pending;
extern std::int32_t cfd_domain_flag;        // 1 with a CFD domain
extern std::int32_t cfd_set_up_flag;        // set by the CFD domain set-up
extern std::int32_t reactive_particle_count;    // reactive CFD particles

// ---- Rigid bodies, connectors and ties ------------------------------------------------------------
extern std::int32_t rigid_body_count;            // rigid bodies after grouping
extern std::int32_t rigid_connector_count;      // rigid connectors
extern std::int32_t failing_bolt_count;         // bolts that can fail
extern std::int32_t bolt_load_count;        // count kept by the bolt and load set-ups
extern std::int32_t spot_weld_count;            // spot welds
extern std::int32_t merge_tie_count;        // merge ties kept by the merge processing
extern std::int32_t spring_total;           // springs

// ---- Prescribed motion and loads ------------------------------------------------------------------
extern std::array<std::int32_t, 3> symmetry_switches; // symmetry planes normal to x, y, z
extern std::int32_t bc_motion_node_export;
extern std::int32_t pressure_load_count;        // pressure loads, SPH ones included
extern std::int32_t sph_pressure_load_count;    // pressure loads on SPH particles
extern std::int32_t em_cable_count;             // electromagnetic cable loads
extern std::int32_t impulse_flag;               // impulse intensity computed

// ---- Thermal analysis -----------------------------------------------------------------------------
extern std::int32_t thermal_analysis;     // thermal analysis on
extern std::int32_t thermal_surface_load_count; // thermal surface loads
extern std::int32_t heat_flux_count;            // heat fluxes

// ---- Fracture, node splitting and fragments -------------------------------------------------------
extern std::int32_t split_group_count;          // node-split groups
extern std::int32_t fragment_count;         // fragments
extern std::int32_t sph_fragment_count;     // SPH fragments
extern std::int32_t mixed_fragment_count;   // mixed fragments

// ---- Materials ------------------------------------------------------------------------------------
extern std::int32_t crack_tip_switch;     // a damage property needs crack-tip marks
extern std::int32_t reactive_material_flag;     // 1 with a reactive material
extern std::int32_t fracture_energy_flag;       // 1 when fracture energy is dissipated
extern std::int32_t creep_material_flag;        // 1 with a creep material
extern std::int32_t martensite_material_flag;   // 1 with a martensite material

// ---- Mesh refinement ------------------------------------------------------------------------------
extern std::int32_t refine_interface_count; // refinement interfaces

// ---- Model data -----------------------------------------------------------------------------------
extern std::int32_t element_set_define_count;
extern std::int32_t solid_node_max;             // largest node of the solid elements
extern std::int32_t debug_flags;          // first integer of the DEBUG command

// ---- Time integration -----------------------------------------------------------------------------
extern std::int32_t sms_mode;             // selective mass scaling mode, 0 off
extern std::int32_t frequency_cutoff_switch; // frequency cut-off on
extern double dt_upper_limit;           // upper limit of the time step; 1.0e20 none
extern std::int32_t stiffness_damping_switch; // stiffness-proportional damping active
extern std::int32_t node_velocity_reset_switch;

// ---- Solid elements -------------------------------------------------------------------------------
extern std::int32_t pressure_smoothing;   // nodal pressure smoothing setting, 0 off
extern std::int32_t forming_output;         // forming thickness output on

// ---- GPU solver -----------------------------------------------------------------------------------
extern std::int32_t gpu_element_switch; // 1 at start; cleared when the GPU cannot do the stress
extern std::int32_t element_energy_gpu;   // element energies kept on the GPU

// ---- Vulnerable area assessment -------------------------------------------------------------------
extern std::int32_t vaa_switch;           // vulnerable-area assessment commands (0 in check mode)
extern std::int32_t vaa_flag;               // vulnerable-area assessment flag (copy)
extern std::int32_t vaa_count;              // count kept by the assessment set-up

// ---- Sensors and derived outputs ------------------------------------------------------------------
extern std::int32_t springback_monitor;   // on while the springback monitor runs
extern std::int32_t python_sensor_count;  // Python-scripted sensors
extern std::int32_t fe_sensor_count;            // finite element sensors
extern std::int32_t dp_sensor_count;            // discrete particle sensors
extern std::int32_t rebar_sensor_count;         // rebar sensors
extern std::int32_t sph_sensor_count;           // SPH sensors
extern std::int32_t air_blast_sensor_count;     // empirical air-blast sensors
extern std::int32_t cfd_sensor_count;           // CFD sensors
extern std::int32_t part_sensor_count;      // part sensors
extern std::int32_t user_collection_count;  // user collections
extern std::int32_t section_count;          // sections
extern std::int32_t section_request;        // section output requested by an expression
extern std::int32_t jintegral_count;        // J-integrals
extern std::int32_t witness_count;          // witness outputs

// Every value above back to its start value, and the GPU settings with them (a new run; tests).
void feature_counts_reset();

} // namespace tervane
