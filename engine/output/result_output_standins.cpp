/*
 * Defines a set of feature counts and flags that start at zero, and output hooks that mostly
 * return at once, without output or error. The two dump writers differ: they print an error and
 * call program_exit_ with 1, so a due dump is reported and not passed over silently.
 */
#include "output/result_output_standins.hpp"

#include "app/run_state.hpp"
#include "core/fortran_format.hpp"
#include "model/run_phase.hpp"

#include <iostream>

namespace tervane {

std::int32_t forming_output = 0;
std::int32_t contact_extra_count = 0;
std::int32_t bolt_load_count = 0;
std::int32_t particle_count = 0;
std::int32_t sph_particle_count = 0;
std::int32_t merge_tie_count = 0;
std::int32_t spring_total = 0;
std::int32_t fragment_count = 0;
std::int32_t sph_fragment_count = 0;
std::int32_t mixed_fragment_count = 0;
std::int32_t vaa_flag = 0;
std::int32_t vaa_count = 0;
std::int32_t refine_interface_count = 0;
std::int32_t cfd_domain_flag = 0;
std::int32_t cfd_set_up_flag = 0;
std::int32_t part_sensor_count = 0;
std::int32_t user_collection_count = 0;
std::int32_t section_count = 0;
std::int32_t section_request = 0;
std::int32_t jintegral_count = 0;
std::int32_t witness_count = 0;

// Covers each counter defined above; one added there needs a place here too, or its value carries
// over into the next run in the same process.
void result_output_standins_reset() {
    forming_output = contact_extra_count = bolt_load_count = 0;
    particle_count = sph_particle_count = merge_tie_count = spring_total = 0;
    fragment_count = sph_fragment_count = mixed_fragment_count = 0;
    vaa_flag = vaa_count = refine_interface_count = 0;
    cfd_domain_flag = cfd_set_up_flag = 0;
    part_sensor_count = user_collection_count = section_count = section_request = 0;
    jintegral_count = witness_count = 0;
}

// Leaves both arrays untouched, so values already in them stay as they were.
void node_impulse_update(double*, float*, std::int32_t) {}
void forming_directions_compute() {}
void pdomain_state_output() {}
void pdomain_result_fields() {}
void pdomain_temperature_output() {}
void sph_fragments_output() {}
void contact_wear_export() {}
void split_faces_remap(std::int32_t) {}
void sensor_part_output() {}
void user_collection_export() {}

void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials) {
    // The parameters are references, so the zeros land in the caller's variables, which may be
    // uninitialised before the call.
    elements = vectors = materials = 0;
}

// Adds no entries, in line with the zero counts above; the tables keep what the caller put in
// them.
void material_directions_fill(MaterialDirectionTables&) {}

void database_write(std::int32_t slot) {
    // Flushed first so that buffered progress lines appear ahead of the error when both streams
    // share a terminal.
    std::cout.flush();
    std::cerr << " Error: a dump is due (slot" << ffmt::ld_int(slot) << ", time"
              << ffmt::ld_real(time_data[0])
              << "), but writing the continuation database is not available yet\n";
    program_exit_(1);
}

// Takes no slot, so unlike database_write its message gives neither slot nor time.
void state_files_write() {
    std::cout.flush();
    std::cerr << " Error: a dump is due, but writing the state files is not available yet\n";
    program_exit_(1);
}

void sensor_thickness_output() {}
void sensor_output(std::int32_t) {}
void sensor_air_blast_output() {}
void contact_output_sums() {}
void contact_force_output_write() {}
void output_section_write() {}
void bolt_failure_output() {}
void pdomain_sensor_output(std::int32_t) {}
void pdomain_part_output() {}
void cfd_output() {}
void rebar_sensor_output() {}
void rebar_part_output() {}
void sensor_path_output() {}
void sensor_files_write() {}
void jintegral_write() {}
void witness_path_export() {}

} // namespace tervane
