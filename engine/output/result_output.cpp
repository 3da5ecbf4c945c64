/*
 * Runs the output part of a solver cycle: it tests the elapsed-time counters and requests, brings
 * derived result arrays up to date, and writes the state, the text results and the restart dump in
 * that order. result_output is the regular entry, result_state_frame writes one extra state, and
 * result_output_final_ forces the closing one. The steps share time_data, run_control, the pooled
 * arrays and the flag that tells whether face friction is still undivided. For a state, arrays are
 * first sized and filled, then their addresses are gathered into one argument record for the
 * writer, because a pool resize would make those addresses stale.
 */
#include "output/result_output.hpp"
#include "output/continuation_database.hpp"

#include "contact/contact.hpp"
#include "elements/thickness_measure.hpp"
#include "fracture/split_run.hpp"
#include "model/feature_counts.hpp"
#include "output/material_direction_output.hpp"
#include "output/part_sensors.hpp"
#include "output/user_outputs.hpp"
#include "output/forming_thickness.hpp"
#include "output/node_pressure_impulse.hpp"
#include "output/result_state_entry.hpp"
#include "output/state_files.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_dynamics.hpp"
#include "particles/particle_outputs.hpp"
#include "particles/sph_step.hpp"
#include "particles/sph_fragments.hpp"
#include "vaa/vaa_trajectory.hpp"
#include "core/progress.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/gpu_element_data.hpp"
#include "model/material_type_table.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

// Number of states so far, raised just before a state is written so that the state carries its own
// number.
std::int32_t output_count = 0;
// Slot of the last dump taken, 0 before the first; it runs from 1 to the configured file count and
// then starts over.
std::int32_t dump_index = 0;
std::array<std::int32_t, 15> result_database_words{};

namespace {

constexpr std::int32_t kBetaKeyword = 115;
constexpr std::int32_t kMergeKeyword = 35;
constexpr std::int32_t kSprKeyword = 55;
constexpr std::int32_t kGlueLineKeyword = 144;

// True while the friction column holds what the contact pass wrote; false once divided.
bool friction_fresh = true;

// Family index 0..10 of the result state: types 1..9, then 91 and 92.
constexpr std::int32_t kFamilyTypes[kResultStateFamilies] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 91, 92};

// Per-family arrays the shell family record does not carry, by result-state family.
constexpr NamedArray<Pool::r> kDeps[kResultStateFamilies] = {
    ip_tetl_deps, ip_hexl_deps, ip_tetq_deps, ip_hexq_deps,   ip_tetc_deps,  ip_hexc_deps,
    ip_pril_deps, ip_priq_deps, ip_pric_deps, ip_shellt_deps, ip_shellq_deps};
// Same order as kFamilyTypes, as for kDeps: index 2 is type 3 (ip_tetq_node) and index 9 is type
// 91 (ip_shellt_node). A changed order in one table would pair a family's nodes with another
// family's stresses.
constexpr NamedArray<Pool::i> kNodes[kResultStateFamilies] = {
    ip_tetl_node, ip_hexl_node, ip_tetq_node, ip_hexq_node,   ip_tetc_node,  ip_hexc_node,
    ip_pril_node, ip_priq_node, ip_pric_node, ip_shellt_node, ip_shellq_node};

bool elements_on_gpu() {
    return gpu_phase_switches[kGpuElements] > 0;
}
// Tested apart from elements_on_gpu: the elements can be on the GPU while the stress update stays
// on the host, and then the host copies of stress and history must not be overwritten by a fetch.
bool stress_on_gpu() {
    return gpu::gpu_element_state_flag == 1;
}

// The columns are disjoint blocks of one array. The vectoriser's cost model of the default
// build leaves loops of unknown length scalar; these two are allowed vector code (same results:
// each face is computed alone, in the same operations).
#define TERVANE_VECTOR_LOOP __attribute__((optimize("vect-cost-model=dynamic")))

// The columns must not overlap, as __restrict promises. Contact 3, gas 1 and applied 0.5 give a
// total of 4.5. The order of the additions matches the function below, so the total does not
// depend on which of the two ran.
TERVANE_VECTOR_LOOP void face_pressures(const float* __restrict gas,
                                        const float* __restrict contact,
                                        const float* __restrict applied, float* __restrict total,
                                        std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i)
        total[i] = contact[i] + gas[i] + applied[i];
}

// Turns the friction column into a ratio in place, so it may run only once after each refresh.
// Friction 0.6 over contact 3 becomes 0.2; run again it would become 0.067. The floor of 1.0e-20
// keeps a face without contact from dividing by zero: its friction of 0 stays 0.
TERVANE_VECTOR_LOOP void face_pressures_and_friction(const float* __restrict gas,
                                                     const float* __restrict contact,
                                                     const float* __restrict applied,
                                                     float* __restrict total,
                                                     float* __restrict friction, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        const float c = contact[i];
        total[i] = c + gas[i] + applied[i];
        friction[i] /= c > 1.0e-20f ? c : 1.0e-20f;
    }
}

// The tables for a model without material directions. Each vector still gets an entry, so that
// data() gives the writer a real address even where there is nothing to read.
void one_entry_tables(MaterialDirectionTables& d) {
    d = MaterialDirectionTables{};
    d.direction_counts.assign(1, 0);
    d.material_ids.assign(1, 0);
    d.element_starts.assign(1, 0);
    d.vector_starts.assign(1, 0);
    d.element_ids.assign(1, 0);
    d.vectors.assign(3, 0.0);
}

// A text of at most 99 characters in each 100-character field, NUL after it.
std::string metadata_block(bool keys) {
    std::string block(kRunMetadataBlock, '\0');
    for (std::size_t i = 0; i < run_metadata.size() && i < 3; ++i) {
        const std::string& s = keys ? run_metadata[i].key : run_metadata[i].value;
        // Replaces as many characters as it inserts, so the block keeps its length. A value of 120
        // characters in the second field fills positions 100 to 198 and leaves the NUL at 199 in
        // place.
        block.replace(100 * i, std::min<std::size_t>(s.size(), 99), s, 0, 99);
    }
    return block;
}

// Filled in place: the block's room is kept from state to state.
void user_output_name_block(std::string& block) {
    constexpr auto width = static_cast<std::size_t>(kUserOutputNameLength);
    std::size_t names = 0;
    for (const auto& material : user_material_tables.output_names)
        names += material.size();
    // The names are counted first so that the block is sized once, before its address is taken; a
    // resize during the copy could move the buffer away from the write position.
    block.resize(names * width);
    char* at = block.data();
    for (const auto& material : user_material_tables.output_names)
        for (const std::string& name : material) {
            text::to_field(name, at, width);
            at += width;
        }
}

// Room for n elements, growing the array when it has less (output cycles only).
template <Pool P> pool_elem_t<P>* with_room(NamedArray<P> a, std::int64_t n) {
    // Grows by the shortfall only: room 80 and n 100 add 20. A resize moves the pool, so addresses
    // taken before this call are stale afterwards; callers fetch their other pointers after it.
    if (room(a) < n) db_resize(a, 0, n - room(a));
    return ptr(a);
}

// Fills one address per family in result-state order. The member picker is applied to both the
// solid and the shell record, so it works only for fields that exist under the same name in both;
// deps and node come from the tables above for that reason.
template <Pool P, typename F> void per_family(FamilyArrays<pool_elem_t<P>>& out, F member) {
    for (int k = 0; k < kResultStateFamilies; ++k) {
        const std::int32_t t = kFamilyTypes[k];
        out[static_cast<std::size_t>(k)] =
            is_solid_type(t) ? ptr(member(solid_family(t))) : ptr(member(shell_family(t)));
    }
}

} // namespace

// Counts first, then sizes, then fills. With 2 materials, 5 elements and 7 vectors the start
// tables get 3 entries, element_ids 5 and vectors 21.
void material_direction_tables(MaterialDirectionTables& d) {
    std::int32_t elements = 0, vectors = 0, materials = 0;
    material_directions_count(elements, vectors, materials);
    if (elements < 1) {
        one_entry_tables(d);
        return;
    }
    const auto m = static_cast<std::size_t>(materials);
    d.material_count = materials;
    d.direction_counts.assign(m + 1, 0);
    d.material_ids.assign(std::max<std::size_t>(m, 1), 0);
    d.element_starts.assign(m + 1, 0);
    d.vector_starts.assign(m + 1, 0);
    d.element_ids.assign(static_cast<std::size_t>(elements), 0);
    d.vectors.assign(3 * static_cast<std::size_t>(vectors), 0.0);
    // Must come before the fill, so that the host holds the current fmat when the stress update
    // runs on the GPU; otherwise the call does nothing.
    output_gpu_fetch();
    material_directions_fill(d);
}

// The record borrows: its addresses point into s and into the pool, so s must outlive the writer
// call and no pooled array may be resized until it returns. The contact forces and direction
// tables in s have to be filled beforehand, while the folder, metadata and user output names are
// filled here.
ResultStateArguments result_state_arguments(StateTables& s) {
    ResultStateArguments a;
    const auto& td = time_data;
    a.check_mode_mask = check_mask;
    s.folder = text::trim_right(output_folder);
    a.output_folder = s.folder.c_str();
    // One more than the number of characters, which takes in the closing NUL: "out/" gives 5.
    a.output_folder_length = static_cast<std::int32_t>(s.folder.size()) + 1;
    s.metadata_keys = metadata_block(true);
    s.metadata_values = metadata_block(false);
    a.metadata_keys = s.metadata_keys.data();
    a.metadata_values = s.metadata_values.data();
    a.output_count = output_count;
    a.continuation_run = continuation_run;
    a.time_data = td.data();
    a.time_step = td[kTimeStep];
    // Taken only when the command appears exactly once and has an integer word; otherwise the
    // field keeps its default.
    if (cmd::count(kBetaKeyword) == 1 && cmd::int_length(kBetaKeyword) >= 1)
        a.beta_setting = cmd::int_word(kBetaKeyword, 1);
    a.output_switches = {run_settings.output_option1, run_settings.output_option2};
    a.compress_results = compress_results;
    a.database_mode = result_database_words.data();
    a.benchmark_run = benchmark_run;
    a.forming_output = forming_output;
    a.impulse_flag = impulse_flag;
    a.split_group_count = split_group_count;
    a.friction_flag = (contact_extra_count > 0 || bolt_load_count != 0) ? 1 : 0;
    a.particle_domains_ready = particle_domains_ready;
    a.part_total = part_total;
    a.node_total = node_total;
    a.solid_counts = element_counts.solid.data();
    a.shell_counts = {element_counts.shellt, element_counts.shellq};
    a.shell_total = element_counts.shell;

    a.node_coord = ptr(ip_node_coord);
    a.node_ini_coord = ptr(ip_node_ini_coord);
    a.node_velo = ptr(ip_node_velo);
    a.node_acc = ptr(ip_node_acc);
    a.node_mass = ptr(ip_node_mass);
    a.contact_penetration = ptr(ip_csup_penetration);
    a.forming_thick = ptr(ip_forming_thick);
    // In a forming run the reduction column starts after two columns of node_total entries: with
    // 100 nodes at offset 200. Without forming output no offset is applied, so the address stays
    // at the start of the array.
    a.forming_reduction =
        forming_output == 1 ? a.forming_thick + 2 * std::int64_t{node_total} : a.forming_thick;
    a.node_impulse = ptr(ip_node_impulse);
    a.node_fricenrg = ptr(ip_node_fricenrg);
    a.node_mscale = ptr(ip_node_mscale);
    a.split_n2m = ptr(ip_split_n2m);
    a.node_free = ptr(ip_node_free);
    a.contact_forces = s.contact_forces.data();

    per_family<Pool::i>(a.fail, [](const auto& f) { return f.fail; });
    per_family<Pool::i>(a.pid, [](const auto& f) { return f.pid; });
    a.shell_pid = ptr(ip_shell_pid);
    per_family<Pool::l>(a.lochis, [](const auto& f) { return f.lochis; });
    for (int k = 0; k < kResultStateFamilies; ++k) {
        a.node[static_cast<std::size_t>(k)] = ptr(kNodes[k]);
        a.deps[static_cast<std::size_t>(k)] = ptr(kDeps[k]);
    }
    a.shell_node = ptr(ip_shell_node);
    per_family<Pool::r>(a.stress, [](const auto& f) { return f.stress; });
    per_family<Pool::r>(a.strain, [](const auto& f) { return f.strain; });
    per_family<Pool::r>(a.rmat, [](const auto& f) { return f.rmat; });
    per_family<Pool::r>(a.history, [](const auto& f) { return f.history; });
    per_family<Pool::r>(a.volume, [](const auto& f) { return f.volume; });
    a.shellt_thick = ptr(ip_shellt_thick);
    a.shellq_thick = ptr(ip_shellq_thick);

    a.part_matid = ptr(ip_part_matid);
    a.mat_type = ptr(ip_mat_type);
    a.mat_parm = ptr(ip_mat_parm);
    a.type_table = &material_type_table;
    a.user_output_flags = user_material_tables.output_flags[0].data();
    user_output_name_block(s.user_output_names);
    a.user_output_names = s.user_output_names.data();

    a.pdomain_ipart = ptr(ip_pdomain_ipart);
    // The particle writer reads the particles through the domain's sub-domain records, which
    // hold them in particle order.
    if (particle_domains_ready == 1 && room(ip_pdomain_idata) >= 4 && room(ip_pdomain_ipart) > 0) {
        const std::int32_t* id = ptr(ip_pdomain_idata);
        const std::int32_t* rec = ptr(ip_pdomain_ipart);
        const std::int64_t records = std::min<std::int64_t>(
            room(ip_pdomain_ipart) / kRecordWordsPerSubdomain, kSubdomainRecordMax);
        std::int32_t b = 0;
        // Counts the records in use from the front; the first one whose second word is 0 ends the
        // list. If records 0 to 2 are set and record 3 is not, the count is 3, so records must be
        // filled without gaps. The index product is formed in 64 bits.
        while (b < records && rec[kRecordWordsPerSubdomain * std::int64_t{b} + 1] != 0)
            ++b;
        a.particle_subdomain_count = b;
        // Sum of the particle counts of the four kinds: air, explosive, soil and SPH.
        a.pdomain_total = id[0] + id[1] + id[2] + id[3];
        a.pdomain_coord_stride = kParticleCoordStride;
        a.pdomain_ini_stride = 3;
    }
    a.pdomain_coord = ptr(ip_pdomain_coord);
    a.pdomain_ini_coord = ptr(ip_pdomain_ini_coord);
    a.pdomain_vout = ptr(ip_pdomain_vout);
    a.pdomain_temp = ptr(ip_pdomain_temp);
    a.pdomain_leak = ptr(ip_pdomain_leak);
    a.pdomain_isph = ptr(ip_pdomain_isph);
    a.pdomain_cmat_sph = ptr(ip_pdomain_cmat_sph);
    a.pdomain_rad = ptr(ip_pdomain_rad);
    a.pdomain_dens = ptr(ip_pdomain_dens);
    a.pdomain_pres = ptr(ip_pdomain_pres);
    a.pdomain_hist = ptr(ip_pdomain_hist);
    a.pdomain_stress = ptr(ip_pdomain_stress);
    a.pdomain_bout = ptr(ip_pdomain_bout);
    a.pdomain_reactant = ptr(ip_pdomain_reactant);
    a.pdomain_oxygen = ptr(ip_pdomain_oxygen);
    a.pdomain_surfpres = ptr(ip_pdomain_surfpres);
    // The host path finds the free surface only when something reads it.
    sph_surface_detect();
    a.cfd_sph_vec = ptr(ip_cfd_sph_vec);
    a.pdomain_element = ptr(ip_pdomain_element);
    a.particle_domain_count = pdomain_count;
    // Falls back to particle_count when the domain block above was skipped or holds no particles.
    a.particle_count = a.pdomain_total > 0 ? a.pdomain_total : particle_count;

    a.merge_command_count = cmd::count(kMergeKeyword);
    a.merge_tie_count = merge_tie_count;
    a.merge_ifail = ptr(ip_merge_ifail);
    a.spring_i2u = ptr(ip_spring_i2u);
    a.spring_sn = ptr(ip_spring_sn);
    a.spring_mn = ptr(ip_spring_mn);
    a.spring_fail = ptr(ip_spring_fail);
    a.spring_count = spring_total;
    a.spr_idata = ptr(ip_spr_idata);
    a.spr_rdata = ptr(ip_spr_rdata);
    a.spr_command_count = cmd::count(kSprKeyword);
    a.rebar_element_count = rebar_element_count;
    a.rebar_itruss = ptr(ip_rebar_itruss);
    a.rebar_rtruss = ptr(ip_rebar_rtruss);

    a.fragment_output_flags = run_settings.fragment_output_flags;
    a.fragment_count = fragment_count;
    a.frag_num = ptr(ip_frag_num);
    a.frag_list = ptr(ip_frag_list);
    a.frag_mass = ptr(ip_frag_mass);
    a.frag_velo = ptr(ip_frag_velo);
    a.frag_cog = ptr(ip_frag_cog);
    a.frag_spin = ptr(ip_frag_spin);
    a.frag_shape = ptr(ip_frag_shape);
    a.sph_fragment_count = sph_fragment_count;
    a.sph_frag_num = ptr(ip_sph_frag_num);
    a.sph_frag_list = ptr(ip_sph_frag_list);
    a.sph_frag_mass = ptr(ip_sph_frag_mass);
    a.sph_frag_velo = ptr(ip_sph_frag_velo);
    a.sph_frag_cog = ptr(ip_sph_frag_cog);
    a.sph_frag_spin = ptr(ip_sph_frag_spin);
    a.sph_frag_shape = ptr(ip_sph_frag_shape);
    a.mixed_fragment_count = mixed_fragment_count;
    a.mixed_frag_num = ptr(ip_mixed_frag_num);
    a.mixed_frag_elist = ptr(ip_mixed_frag_elist);
    a.mixed_frag_slist = ptr(ip_mixed_frag_slist);
    a.mixed_frag_mass = ptr(ip_mixed_frag_mass);
    a.mixed_frag_velo = ptr(ip_mixed_frag_velo);
    a.mixed_frag_cog = ptr(ip_mixed_frag_cog);
    a.mixed_frag_spin = ptr(ip_mixed_frag_spin);
    a.mixed_frag_shape = ptr(ip_mixed_frag_shape);

    a.glue_line_idata = ptr(ip_glue_line_idata);
    a.glue_point_rdata = ptr(ip_glue_point_rdata);
    a.glue_line_count = cmd::count(kGlueLineKeyword);
    a.sw_idata = ptr(ip_sw_idata);
    a.sw_rdata = ptr(ip_sw_rdata);
    a.sw_point_idata = ptr(ip_sw_point_idata);
    a.sw_point_rdata = ptr(ip_sw_point_rdata);
    a.spot_weld_count = spot_weld_count;

    const MaterialDirectionTables& d = s.directions;
    a.direction_material_count = d.material_count;
    a.direction_counts = d.direction_counts.data();
    a.direction_element_starts = d.element_starts.data();
    a.direction_vector_starts = d.vector_starts.data();
    a.direction_element_ids = d.element_ids.data();
    a.direction_vectors = d.vectors.data();
    a.direction_material_ids = d.material_ids.data();

    a.vaa_flag = vaa_flag;
    a.vaa_count = vaa_count;
    a.vital_volume_fields = vaa_vital_volume_fields().data();
    a.va_idata = ptr(ip_va_idata);
    a.va_sdata = ptr(ip_va_sdata);
    a.va_angle = ptr(ip_va_angle);
    a.va_coord = ptr(ip_va_coord);
    a.va_dir = ptr(ip_va_dir);
    a.va_damage = ptr(ip_va_damage);
    a.va_fragment = ptr(ip_va_fragment);
    a.va_layer_ptr = ptr(ip_va_layer_ptr);
    a.va_layer_mat = ptr(ip_va_layer_mat);
    a.va_layer_pid = ptr(ip_va_layer_pid);
    a.va_layer_thick = ptr(ip_va_layer_thick);
    a.va_layer_ang = ptr(ip_va_layer_ang);
    a.va_layer_lof = ptr(ip_va_layer_lof);
    a.va_hit_coord = ptr(ip_va_hit_coord);

    a.refine_interface = ptr(ip_refine_interface);
    a.refine_interface_count = refine_interface_count;

    a.cfd_domain_flag = cfd_domain_flag;
    a.cfd_idata_9 = ptr(ip_cfd_idata) + 9;
    a.cfd_idata_1 = ptr(ip_cfd_idata) + 1;
    a.cfd_rdata_c = ptr(ip_cfd_rdata) + (cfd_domain_flag != 0 ? 11 : 0);
    a.cfd_pres = ptr(ip_cfd_pres);
    a.cfd_velo = ptr(ip_cfd_velo);
    a.cfd_mtype = ptr(ip_cfd_mtype);
    a.cfd_densg = ptr(ip_cfd_densg);
    a.cfd_temp = ptr(ip_cfd_temp);
    std::int64_t cells = 0;
    if (cfd_domain_flag >= 1 && room(ip_cfd_idata) >= 3)
        cells = std::int64_t{at(ip_cfd_idata, 1)} * at(ip_cfd_idata, 2) * at(ip_cfd_idata, 3);
    a.cfd_prop_7 = ptr(ip_cfd_prop) + 6 * cells;

    a.face_ext = ptr(ip_face_ext);
    a.face_1_ns = ptr(ip_face_1_ns);
    a.face_element_id = ptr(ip_face_element_id);
    a.face_part_id = ptr(ip_face_part_id);
    a.face_val = ptr(ip_face_val);
    a.face_val_name = ptr(ip_face_val_name);
    a.face_count = face_total;
    a.cfd_flag = cfd_set_up_flag;
    return a;
}

namespace {

// CFD cell values of the state: the material column copied and the temperature from energy,
// density and the heat capacity column of the cell properties (four-byte arithmetic).
void cfd_cell_values() {
    // Words 2 to 4 hold the cell counts nx, ny, nz.
    if (cfd_domain_flag < 1 || room(ip_cfd_idata) < 4) return;
    // The first factor is widened so that the whole product is 64 bits wide: 2000 cells in each
    // direction make 8,000,000,000, which does not fit in 32 bits.
    const std::int64_t n =
        std::int64_t{at(ip_cfd_idata, 2)} * at(ip_cfd_idata, 3) * at(ip_cfd_idata, 4);
    // If one array is too short, none of the cell values is touched. The properties need 13
    // columns of n because the heat capacity is the thirteenth, starting at 12 * n.
    if (n <= 0 || room(ip_cfd_eta) < n || room(ip_cfd_mtype) < n || room(ip_cfd_temp) < n ||
        room(ip_cfd_enrg) < n || room(ip_cfd_densg) < n || room(ip_cfd_prop) < 13 * n)
        return;
    const float* eta = ptr(ip_cfd_eta);
    const float* energy = ptr(ip_cfd_enrg);
    const float* density = ptr(ip_cfd_densg);
    const float* cv = ptr(ip_cfd_prop) + 12 * n;
    float* mtype = ptr(ip_cfd_mtype);
    float* temperature = ptr(ip_cfd_temp);
    for (std::int64_t i = 0; i < n; ++i) {
        mtype[i] = eta[i];
        // Energy 600, heat capacity 1.5 and density 2 give 200. An empty cell or a heat capacity
        // close to zero gets 0 instead of a division by nearly nothing.
        temperature[i] = (density[i] > 0.0f && std::abs(cv[i]) > 1.0e-20f)
                             ? energy[i] / (cv[i] * density[i])
                             : 0.0f;
    }
}

// Writes one state. The order matters: particle arrays are sized and GPU data fetched first, then
// the derived fields are computed from them, and the addresses are collected last. Mode -1 marks
// the closing pass, which skips the GPU fetch and uses the host arrays as they stand.
void state_step(std::int32_t mode) {
    auto& td = time_data;
    // This state answers the request. Clearing it here, after the caller has tested
    // output_cycle_due, keeps the next cycle from writing another state for the same request.
    run_control.output = 0;
    if (particle_domains_ready == 1) pdomain_output_arrays_size();
    if (check_mask == 0) {
        // The start state follows the first cycle's kinematics, whose rotations are the
        // modules' even where the host updates the stress.
        if (elements_on_gpu() && mode != -1) output_gpu_collect(0);
        if (forming_output == 1) forming_directions_compute();
        if (particle_domains_ready == 1) pdomain_state_output();
    }
    // Kept from state to state, so that its room is too.
    static StateTables tables;
    const std::int64_t n = node_total;
    // After an error of level 1 the derived fields are left as they were and only placeholder
    // direction tables are set up, but the state itself is still written.
    if (error_level == 1) {
        one_entry_tables(tables.directions);
    } else {
        // The penetration is the first of five values per node, so the last one read is at 5 * (n
        // - 1): three nodes read entries 0, 5 and 10 and need 11, not 15.
        if (contact_count > 0 && n > 0 && room(ip_csup_npene) >= 5 * (n - 1) + 1) {
            float* penetration = with_room(ip_csup_penetration, n);
            const float* npene = ptr(ip_csup_npene);
            for (std::int64_t i = 0; i < n; ++i)
                penetration[i] = npene[5 * i];
        }
        material_direction_tables(tables.directions);
        if (particle_domains_ready == 1) {
            pdomain_result_fields();
            pdomain_temperature_output();
        }
        // Mass scaling level in percent; a node without mass keeps its previous level.
        if (n > 0 && room(ip_node_mass) >= n && room(ip_node_addmass) >= n) {
            // Grown before the mass addresses are taken, since growth can move them. An added mass
            // of 0.1 on a mass of 2 gives a level of 5.
            float* level = with_room(ip_node_mscale, n);
            const double* mass = ptr(ip_node_mass);
            const double* added = ptr(ip_node_addmass);
            for (std::int64_t i = 0; i < n; ++i)
                if (mass[i] > 0.0) level[i] = static_cast<float>(100.0 * added[i] / mass[i]);
        }
        if ((run_settings.fragment_output_flags & 2) != 0) sph_fragments_output();
        solid_thickness_update(1);
        solid_thickness_update(2);
        // The particle surface and CFD coupling fetches of the GPU path have no host entry
        // here: their switches never stay on without a device.
        cfd_cell_values();
        // The wear export belongs to the last state: it waits until the time has passed the end or
        // a stop is requested. result_state_frame hides the stop request because of this test.
        if (contact_wear_flag == 1 &&
            (td[kCurrentTime] > td[kEndTime] || run_control.terminate == 1))
            contact_wear_export();
        const std::int64_t f = face_total;
        // ip_face_2 needs one entry more than there are faces, because face_owner_ids reads the
        // entry after each face to find where its pairs end.
        if (f > 0 && room(ip_face_2) > f && room(ip_face_ext) >= f) {
            // Both grown before any address is taken: a resize moves the whole pool.
            with_room(ip_face_element_id, f);
            with_room(ip_face_part_id, f);
            face_owner_ids(ptr(ip_face_2), ptr(ip_face_3), ptr(ip_face_ext),
                           ptr(ip_face_element_id), ptr(ip_face_part_id), face_total);
        }
        if (split_group_count != 0) split_faces_remap(1);
    }
    // Zeros without contact: cleared only when something else stood there.
    static bool forces_zero = false;
    std::vector<double>& forces = tables.contact_forces;
    // At least one entry, so that data() is a real address even for a model without nodes.
    const auto entries = static_cast<std::size_t>(std::max<std::int64_t>(3 * n, 1));
    if (contact_count > 0 && room(ip_csup_force) >= 3 * n) {
        forces.resize(entries);
        if (n == 0) forces[0] = 0.0;
        const float* force = ptr(ip_csup_force);
        // Widens the four-byte forces to doubles, three per node.
        for (std::int64_t i = 0; i < 3 * n; ++i)
            forces[static_cast<std::size_t>(i)] = force[i];
        forces_zero = false;
    } else if (!forces_zero || forces.size() != entries) {
        forces.assign(entries, 0.0);
        forces_zero = true;
    }
    // Set up before the addresses are gathered and held until the writer call returns, because a
    // pool resize in between would leave the argument record pointing at old memory.
    const PoolGuard guard("the result state output");
    write_result_state_(result_state_arguments(tables));
}

// Text results follow their own interval. When they are due, the solid families' data is fetched
// from the GPU before the part sensors read it; the fetch is left out at the start time, where no
// step has run yet, and on the closing pass.
void text_step(std::int32_t mode) {
    const auto& td = time_data;
    if (text_output_due()) {
        if (elements_on_gpu() && td[kCurrentTime] > time_start && mode != -1) {
            for (std::int32_t t = 1; t <= 9; ++t) {
                if (element_count(t) <= 0) continue;
                const SolidFamilyArrays& f = solid_family(t);
                if (stress_on_gpu()) {
                    gpu::gpu_get_element_data_(t, gpu::kGpuStress, ptr(f.stress));
                    gpu::gpu_get_element_data_(t, gpu::kGpuHistory, ptr(f.history));
                }
                gpu::gpu_get_element_data_(t, 1, ptr(f.rmat));
                gpu::gpu_get_element_data_(t, gpu::kGpuStrain, ptr(f.strain));
            }
            // The element energies of a GPU stress update come back through a four-byte fetch
            // that the GPU host does not offer; without a device this path never runs.
        }
        if (part_sensor_count > 0) sensor_part_output();
    }
    // Outside the interval test, so it is called on each pass that gets this far, whether or not
    // text results are due.
    if (user_collection_count > 0) user_collection_export();
}

// Takes a restart dump if one is due. The slot is settled first because taking it advances
// dump_index; a slot of 0 means no dump and leaves the counters and requests alone.
void dump_step(std::int32_t mode) {
    const std::int32_t slot = dump_slot_take(mode);
    if (slot == 0) return;
    // Mode 1 fetches fmat, umat and uinv in addition to what a state needs.
    if (elements_on_gpu() && mode != -1) output_gpu_collect(1);
    // The dump's archive takes the result database as it stands on disk.
    result_state_wait();
    // The database holds the state the next cycle starts from: the dump counted down and its
    // request cleared.
    dump_taken();
    database_write(slot);
    state_files_write();
}

} // namespace

bool output_cycle_due() {
    const auto& td = time_data;
    // A state is due by interval, by end time, by request or by a stop. With springback_monitor
    // on, passing the end time is no reason by itself. state_step clears the request, so the
    // answer can change once a state has been written.
    return td[kSinceState] >= td[kStateInterval] ||
           (td[kCurrentTime] > td[kEndTime] && springback_monitor == 0) ||
           run_control.output == 1 || run_control.terminate == 1;
}

bool text_output_due() {
    return time_data[kSinceText] >= time_data[kTextInterval] || run_control.terminate == 1;
}

bool dump_due() {
    return time_data[kSinceDump] >= time_data[kDumpInterval] || run_control.terminate == 1 ||
           run_control.dump == 1;
}

// With 3 slots the sequence from 0 is 1, 2, 3, 1, so a new dump replaces the oldest file. With a
// slot count of 0 or 1 the result is 1 each time.
std::int32_t dump_slot_next(std::int32_t index, std::int32_t slots) {
    return index < slots ? index + 1 : 1;
}

// Changes dump_index when it returns a slot, so it may be called only once per dump. Mode 1 and
// the no_dump setting return 0 and leave the index as it is.
std::int32_t dump_slot_take(std::int32_t mode) {
    if (run_settings.no_dump != 0 || mode == 1 || !dump_due()) return 0;
    dump_index = dump_slot_next(dump_index, run_settings.dump_file_count);
    return dump_index;
}

void dump_taken() {
    // Subtracts the interval instead of clearing the counter, so that an overshoot does not shift
    // the schedule: 1.3 with an interval of 1.0 leaves 0.3. A requested dump at 0.4 leaves -0.6
    // and so takes the place of the regular one at 1.0; the next follows at 2.0.
    time_data[kSinceDump] -= time_data[kDumpInterval];
    run_control.dump = 0;
}

// Belongs after the output of the cycle, because the due tests read the same counters. Each
// counter drops by one interval at most: 2.5 intervals become 1.5, still due in the next cycle.
// The dump counter has already been lowered if a dump was taken. The result tells whether the
// state interval had elapsed.
bool output_intervals_lower() {
    auto& td = time_data;
    if (td[kSinceText] >= td[kTextInterval]) td[kSinceText] -= td[kTextInterval];
    if (td[kSinceDump] >= td[kDumpInterval]) td[kSinceDump] -= td[kDumpInterval];
    if (td[kSinceState] < td[kStateInterval]) return false;
    td[kSinceState] -= td[kStateInterval];
    return true;
}

// Updates the total pressure of each face, and on the first call after a contact pass also turns
// friction into a ratio. The flag is read once before the threads start, so that they all take the
// same branch.
void face_values_update(float* values, std::int32_t faces) {
    const std::int64_t n = faces;
    float* v = values;
    // Every face alone: its ranges may run on the threads.
    const bool friction = friction_fresh;
    smp_for(n, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        // The array is stored column by column with n values each, so adding a column offset to
        // the range start gives that column's part: with 100 faces and a range from 40, column c
        // starts at entry 100 * c + 40.
        float* w = v + from;
        if (friction)
            face_pressures_and_friction(w + kFaceGasPressure * n, w + kFaceContactPressure * n,
                                        w + kFaceAppliedPressure * n, w + kFaceTotalPressure * n,
                                        w + kFaceFriction * n, to - from);
        else
            face_pressures(w + kFaceGasPressure * n, w + kFaceContactPressure * n,
                           w + kFaceAppliedPressure * n, w + kFaceTotalPressure * n, to - from);
    });
    // Cleared only after the whole range is done; a later call without a new contact pass would
    // otherwise divide the ratios again.
    friction_fresh = false;
}

// To be called whenever the friction column has been written anew; without it the column would go
// out undivided.
void face_friction_refreshed() {
    friction_fresh = true;
}

bool& face_friction_fresh() {
    return friction_fresh;
}

// Finds the element and part that own each exterior face, from a list of (element, type) pairs.
// pair_index gives the first pair of each face, counted from 1, and the next face's entry marks
// the end.
void face_owner_ids(const std::int32_t* pair_index, const std::int32_t* pairs,
                    const std::int32_t* exterior, std::int32_t* element_ids, std::int32_t* part_ids,
                    std::int32_t faces) {
    // Every face alone, by reads only: its ranges may run on the threads.
    smp_for(faces, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t i = from; i < to; ++i) {
            // A face that is not exterior keeps 0 in both columns.
            element_ids[i] = part_ids[i] = 0;
            if (exterior[i] == 0) continue;
            // With pair_index 7 and a next entry of 9, exterior 1 selects pair 7 (pairs[12] and
            // [13]) and another nonzero value pair 8 (pairs[14] and [15]). If the next entry is 8
            // there is one owner, and the limit brings 8 back to 7.
            std::int32_t k = pair_index[i] + (exterior[i] == 1 ? 0 : 1);
            // A face with a single owner has no second pair: its owner stays the first.
            k = std::min(k, pair_index[i + 1] - 1);
            const std::int32_t e = pairs[2 * (k - 1)];
            const std::int32_t t = pairs[2 * (k - 1) + 1];
            element_ids[i] = element_i2u_(e, t);
            part_ids[i] = element_part(e, t);
        }
    });
}

// Brings the solid families' data to the host, skipping families without elements. The rotations
// are fetched in either mode; stress, strain, deps and history only when the GPU updates the
// stress, since the host's own values would otherwise be overwritten.
void output_gpu_collect(std::int32_t mode) {
    if (!elements_on_gpu()) return;
    // Family order of the fetches: linear, quadratic, cubic; tetrahedra, hexahedra, pentahedra.
    constexpr std::int32_t kOrder[9] = {1, 2, 7, 3, 4, 8, 5, 6, 9};
    for (std::int32_t t : kOrder) {
        if (element_count(t) <= 0) continue;
        const SolidFamilyArrays& f = solid_family(t);
        gpu::gpu_get_element_data_(t, 1, ptr(f.rmat));
        if (mode == 1) {
            gpu::gpu_get_element_data_(t, 2, ptr(f.fmat));
            gpu::gpu_get_element_data_(t, 4, ptr(f.umat));
            gpu::gpu_get_element_data_(t, 5, ptr(f.uinv));
        }
        if (stress_on_gpu()) {
            gpu::gpu_get_element_data_(t, gpu::kGpuStress, ptr(f.stress));
            gpu::gpu_get_element_data_(t, gpu::kGpuStrain, ptr(f.strain));
            gpu::gpu_get_element_data_(t, 8, ptr(f.deps));
            gpu::gpu_get_element_data_(t, gpu::kGpuHistory, ptr(f.history));
        }
    }
}

void output_gpu_fetch() {
    if (!stress_on_gpu()) return;
    constexpr std::int32_t kOrder[9] = {1, 2, 7, 3, 4, 8, 5, 6, 9};
    for (std::int32_t t : kOrder)
        if (element_count(t) > 0) gpu::gpu_get_element_data_(t, 2, ptr(solid_family(t).fmat));
}

// One output pass: impulse, face values, state, text, dump. Each early return has to stop the
// timer started here.
void result_output(std::int32_t mode) {
    timer_start_(kTimerOutput);
    result_state_check();
    // A benchmark run without an output folder has nowhere to write and leaves before any counter
    // changes.
    if (benchmark_run == 1 && text::trim_right(output_folder).empty()) {
        timer_stop_(kTimerOutput);
        return;
    }
    auto& td = time_data;
    if (output_cycle_due()) ++output_count;
    if (check_mask == 0 && impulse_flag != 0 &&
        (td[kSinceText] >= td[kTextInterval] ||
         (td[kCurrentTime] >= td[kEndTime] && springback_monitor == 0))) {
        // Three components per node, multiplied in 64 bits.
        const std::int64_t n = 3 * std::int64_t{node_total};
        double* pforce = with_room(ip_node_pforce, n);
        node_pressure_impulse_output(pforce, ptr(ip_node_impulse), 0);
        // Starts a new accumulation period once the forces have been used. The address is looked
        // up again instead of reusing pforce, so it holds even if the pool moved during the call.
        std::fill(ptr(ip_node_pforce), ptr(ip_node_pforce) + n, 0.0);
    }
    // Done on each pass, due or not, so that the totals and friction ratios are current for
    // whatever reads them next.
    if (face_total > 0 && room(ip_face_val) >= kFaceValueColumns * std::int64_t{face_total})
        face_values_update(ptr(ip_face_val), face_total);
    if (output_cycle_due()) {
        state_step(mode);
        // A due state is still written when an error stands, but the text results and the dump are
        // skipped; a dump would keep a state that the run should not continue from.
        if (error_level != 0) {
            timer_stop_(kTimerOutput);
            return;
        }
    } else if (error_level != 0) {
        timer_stop_(kTimerOutput);
        return;
    }
    text_step(mode);
    dump_step(mode);
    // The run's last state is on disk before its closing files and reports.
    if (run_control.terminate == 1 || mode == -1) result_state_wait();
    timer_stop_(kTimerOutput);
}

// Writes one state independently of the intervals. The elapsed counters stay as they are, so the
// regular schedule does not shift, and the call returns only after the wait for the writer.
void result_state_frame() {
    timer_start_(kTimerOutput);
    ++output_count;
    // A frame is no end of the run: nothing that belongs to the last state runs again.
    const std::int32_t terminate = run_control.terminate;
    run_control.terminate = 0;
    state_step(0);
    // Put back so that a stop requested before the frame still ends the run.
    run_control.terminate = terminate;
    result_state_wait();
    timer_stop_(kTimerOutput);
}

// The request makes a state due whatever the counters say, and mode -1 makes result_output use the
// host arrays and wait for the writer at the end.
void result_output_final_() {
    run_control.output = 1;
    result_output(-1);
}

// The tables kept inside state_step are not reset here: each state refills them, and the note that
// the contact forces are zero still matches the vector it describes.
void result_output_reset() {
    output_count = 0;
    dump_index = 0;
    result_database_words.fill(0);
    friction_fresh = true;
}

} // namespace tervane
