#pragma once
// The switches and counts that the feature phases of the model build (welds to the end of the
// build) leave for the time loop, the output and the features' run-time routines, and the
// steps of those phases that tests drive on their own. Switches that the loop already reads
// from app/phase_standins.hpp (springback_monitor, pdomain_count, thermal_analysis,
// blast_export, python_sensor_count, element_set_define_count, pressure_smoothing) are set
// there. Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

struct FeatureState {
    std::int32_t forming_mode = 0; // 0 off, 1 forming directions
    std::int32_t forming_companion = 0;
    std::int32_t particle_output_mode = 0; // -1 with *SPH, 1 with particle or CFD domains
    std::int32_t scale_mass_count = 0;     // *SCALE_MASS
    std::int32_t trim_count = 0;
    std::int32_t trim_slab_count = 0;
    std::int32_t teleport_count = 0;
    std::int32_t rigid_damping_count = 0;
    std::int32_t prescribed_state_count = 0; // *PARTICLE_PRESCRIBE_STATE
    std::int32_t jet_kind = 0;               // 1 SPH jet, 2 LSC jet
    std::int32_t sph_tie_count = 0;
    std::int32_t joint_count = 0;
    std::array<std::int32_t, 3> gravity_slots{}; // one per *LOAD_GRAVITY
    std::int32_t particle_load_switch = 0;
    double connector_time_mark = 1.0e20; // carried by the continuation database; unset
    std::int32_t heat_flux_elements = 0;
    std::int32_t heat_flux_faces = 0;
    std::int32_t thermal_body_count = 0;
    std::int32_t activation_count = 0;
    std::int32_t added_mass_switch = 0;
    std::int32_t spot_weld_points = 0;
    std::int32_t jintegral_count = 0;
    std::int32_t regularisation_switch = 0;
    std::int32_t cleanup_count = 0;
    std::int32_t witness_count = 0;
    std::int32_t petrify_count = 0;
    std::int32_t apollo_count = 0;
    std::int32_t cfd_particle_interaction_count = 0;
    std::int32_t cfd_structure_interaction_count = 0;
    std::int32_t reactive_particle_count = 0;
    std::int32_t damage_map_count = 0;
    std::int32_t penetration_relax_count = 0;
    std::int32_t eigenmode_count = 0;
    std::int32_t radial_deformation_count = 0;
};
extern FeatureState feature_state;

// Start values of feature_state (a new run; tests).
void feature_state_reset();

// [ NUMBER OF NODES ] and [ NUMBER OF ELEMENTS ]: the model summary of the echo.
void model_summary_echo();

// The one-dimensional blast arrays of *CFD_BLAST_1D, sized by the largest cell count of the
// commands (the fifth of their seven integers).
void blast_1d_arrays_create();

// The node and face arrays every model has from here on, the copies of the initial face areas
// and node coordinates, and the fifteen face values with their names.
void face_data_setup();

// The end of the build: six more initial face values per face, the split-face copy of the
// face list, and the release of the user-id lookup tables and of every work array.
void build_end();

} // namespace tervane
