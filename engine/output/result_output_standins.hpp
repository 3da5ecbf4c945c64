#pragma once
// Routines and counts of features not built yet that the result output driver and the text
// output driver call or read. Each count stays 0 here, so the driver never reaches its feature's
// routine; the routines below do nothing but are only called behind those counts. A feature
// takes its entries over when it lands (and removes them here).
//
// The dump writers are the exception: a dump that falls due cannot be served yet, and a run
// must not pretend it wrote one, so they stop the run with a clear error.

#include "output/result_state_arguments.hpp"

#include <cstdint>

namespace tervane {

// ---- Counts and switches (0 until their feature exists) ------------------------------------
extern std::int32_t forming_output;         // forming thickness output on
extern std::int32_t contact_extra_count;    // extra contact definitions
extern std::int32_t bolt_load_count;        // count kept by the bolt and load set-ups
extern std::int32_t particle_count;         // particles of the particle domains
extern std::int32_t sph_particle_count;     // second particle count of the domains
extern std::int32_t merge_tie_count;        // merge ties kept by the merge processing
extern std::int32_t spring_total;           // springs
extern std::int32_t fragment_count;         // fragments
extern std::int32_t sph_fragment_count;     // SPH fragments
extern std::int32_t mixed_fragment_count;   // mixed fragments
extern std::int32_t vaa_flag;               // vulnerable-area assessment flag (copy)
extern std::int32_t vaa_count;              // count kept by the assessment set-up
extern std::int32_t refine_interface_count; // refinement interfaces
extern std::int32_t cfd_domain_flag;        // 1 with a CFD domain
extern std::int32_t cfd_set_up_flag;        // set by the CFD domain set-up
extern std::int32_t part_sensor_count;      // part sensors
extern std::int32_t user_collection_count;  // user collections
extern std::int32_t section_count;          // sections
extern std::int32_t section_request;        // section output requested by an expression
extern std::int32_t jintegral_count;        // J-integrals
extern std::int32_t witness_count;          // witness outputs

// Every value above back to 0 (a new run; tests).
void result_output_standins_reset();

// ---- Result state ----------------------------------------------------------------------------
void node_impulse_update(double* pforce, float* impulse, std::int32_t mode);
void forming_directions_compute();
void pdomain_state_output();
void pdomain_result_fields();
void pdomain_temperature_output();
void sph_fragments_output();
void contact_wear_export();
void split_faces_remap(std::int32_t mode);
void sensor_part_output();
void user_collection_export();

// Elements with material directions, direction vectors and materials with directions; all 0
// until material directions exist.
void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials);
// Fills the tables sized from the counts above.
void material_directions_fill(MaterialDirectionTables& tables);

// ---- Dump ------------------------------------------------------------------------------------
// Stop the run (exit 1) with " Error: ... not available yet" naming the dump slot and time.
void database_write(std::int32_t slot);
void state_files_write();

// ---- Text output -----------------------------------------------------------------------------
void sensor_thickness_output();
void sensor_output(std::int32_t mode);
void sensor_air_blast_output();
void contact_output_sums();
void contact_force_output_write();
void output_section_write();
void bolt_failure_output();
void pdomain_sensor_output(std::int32_t mode);
void pdomain_part_output();
void cfd_output();
void rebar_sensor_output();
void rebar_part_output();
void sensor_path_output();
void sensor_files_write();
void jintegral_write();
void witness_path_export();

} // namespace tervane
