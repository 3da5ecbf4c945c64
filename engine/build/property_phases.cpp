// Phases 3, 30, 31, 32 and 4 to 7 of the model build: the integration points get their
// reference state, materials and masses are initialised, the initial velocities are set, and
// every array of contact, prescribed motion, loads and sensors is made at its final size.

#include "build/property_phases.hpp"

#include "cfd/cfd_standins.hpp"
#include "cfd/detonation.hpp"
#include "components/function_states.hpp"
#include "components/heat_affected_zone.hpp"
#include "components/material_directions.hpp"
#include "components/nodal_mapping.hpp"
#include "components/random_fields.hpp"
#include "connectors/merge_failure.hpp"
#include "connectors/merges.hpp"
#include "connectors/rigid_bodies.hpp"
#include "connectors/springs.hpp"
#include "contact/contact.hpp"
#include "contact/initial_contact.hpp"
#include "elements/thickness_measure.hpp"
#include "input/keyword_table.hpp"
#include "fracture/split_run.hpp"
#include "materials/property_records.hpp"
#include "fracture/order_constraints.hpp"
#include "fracture/split_setup.hpp"
#include "gpu/gpu_model_handover.hpp"
#include "loads/air_blast.hpp"
#include "loads/bc_motion.hpp"
#include "loads/undex.hpp"
#include "loads/face_loads.hpp"
#include "loads/point_loads.hpp"
#include "loads/force_interaction.hpp"
#include "loads/load_standins.hpp"
#include "loads/periodic_boundaries.hpp"
#include "loads/smoothing.hpp"
#include "mesh/refine_interfaces.hpp"
#include "mesh/refine_mesh.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/coordinate_systems.hpp"
#include "model/geometries.hpp"
#include "output/output_sensors.hpp"
#include "output/part_sensors.hpp"
#include "output/damage_maps.hpp"
#include "output/sensor_paths.hpp"
#include "output/user_outputs.hpp"
#include "output/thickness_sensors.hpp"
#include "output/binary_include.hpp"
#include "output/initial_element_state.hpp"
#include "particles/particle_domain.hpp"
#include "shells/shell_junctions.hpp"
#include "solver/mass_balance.hpp"
#include "thermal/thermal.hpp"
#include "core/timers.hpp"
#include "core/attn_log.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "elements/element_masses.hpp"
#include "elements/element_sizes.hpp"
#include "elements/external_faces.hpp"
#include "elements/hexl.hpp"
#include "elements/solid_phases.hpp"
#include "elements/tetl.hpp"
#include "core/command_source.hpp"
#include "materials/material_init.hpp"
#include "build/build_phases.hpp"
#include "model/command_words.hpp"
#include "build/element_checks.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "functions/expression_parser.hpp"
#include "model/face_incidence.hpp"
#include "model/faces.hpp"
#include "components/initial_velocity.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/output_selections.hpp"
#include "model/parts.hpp"
#include "build/refine_faces.hpp"
#include "core/run_phase.hpp"
#include "model/sets.hpp"
#include "shells/shell_setup.hpp"
#include "shells/shell_materials.hpp"
#include "shells/shell_hinges.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

using build::count;
using build::count_sum;
using build::first_integer;

// Counts that one phase finds and later phases read. The maps counted in phase 32, for example,
// decide in phase 4 whether damage_mapping_apply runs.
PropertyCounts property_counts;
PropertyWorkArrays property_work;

namespace {

PropertyCounts& pc = property_counts;

// Changes the length of an array by delta entries relative to its present size; a negative delta
// shrinks it and zero makes no call. Because the change is relative, several features can extend
// the same array in turn, but running a sizing step twice also adds its room twice.
template <Pool P> void grow(NamedArray<P> a, std::int64_t delta) {
    if (delta != 0) db_resize(a, 0, delta);
}

// Empties an array whose work is done.
template <Pool P> void release(NamedArray<P> a) {
    // Shrinks by the array's own length; an array that is already empty gives delta 0 and is left
    // alone.
    grow(a, -room(a));
}

// Returned as 64-bit so that sizes such as 45 * n or c * n are multiplied without 32-bit overflow.
std::int64_t nodes() {
    return node_total;
}
std::int64_t faces() {
    return face_total;
}

// The spring arrays grown by n more springs; the user-id map only for springs of commands or
// of the merge set-up.
void spring_growth(std::int64_t n, bool with_ids) {
    if (with_ids) grow(ip_spring_i2u, n);
    // The n + 1 is added at each call, so the pointer arrays gain one entry per call beyond the
    // spring count: 10 springs and then 4 more give 11 + 5 = 16 entries. The data arrays follow
    // the springs exactly, here 160 + 64 = 224 entries in each of the two node lists.
    grow(ip_spring_ptr_sn, n + 1);
    grow(ip_spring_ptr_mn, n + 1);
    grow(ip_spring_sn, 16 * n);
    grow(ip_spring_mn, 16 * n);
    grow(ip_spring_ssf, 32 * n);
    grow(ip_spring_msf, 32 * n);
    grow(ip_spring_data, 20 * n);
}

// Valid once the first properties pass has set both counts. pc.merges already includes the extra
// merge of a refined region, so such a model counts as having merges even without a merge command.
bool merges_present() {
    return pc.merges > 0 || pc.merges_to_face > 0;
}

// Put together anew for each call, so a routine gets the work arrays in their current state. After
// phase 32 has emptied merge_flags, a new bundle no longer carries usable flags.
MergeWork merge_work() {
    return {property_work.merge_slots, property_work.slot_values, property_work.merge_flags,
            property_work.constraint_marks};
}

// Pressure and shear loads that need the contact activity array: made once.
void contact_activity_make() {
    // The request has three states: 0 for none, 1 for asked for by a load, 2 for made. Pressure
    // and shear loads both come through here, and state 2 keeps the second from growing the array
    // again.
    if (pc.contact_activity != 1) return;
    pc.contact_activity = 2;
    grow(ip_cont_active, nodes());
}

void note(std::int32_t tag, std::string_view text) {
    attn_begin(tag);
    attn_add_string("note", text);
    attn_end();
}

// Segment arrays of the contact search, grown between the passes of contact_input.
void contact_segment_arrays(std::int64_t s, std::int64_t c, bool gpu) {
    // s is the number of contact segments and c the number of contact commands. Arrays sized by s
    // stay empty when s is 0, while those sized by nodes or faces are still made, which a model
    // with particle domains but no segments relies on for its sizes.
    const std::int64_t n = nodes(), nf = faces();
    grow(ip_csup_conn, 3 * s);
    // Twenty entries per segment and one per contact command: 1000 segments and 2 commands give
    // 20002. The caller reserves the same sum just before, so the two expressions must change
    // together.
    grow(ip_csup_ptr, 20 * s + c);
    for (auto a : {ip_csup_face, ip_csup_mark, ip_csup_active})
        grow(a, s);
    grow(ip_csup_ischeme, 2 * s);
    grow(ip_csup_exclude, nf);
    grow(ip_csup_part, s);
    grow(ip_csup_ptr_pene, s + 1);
    grow(ip_csup_idgeo, s);
    grow(ip_csup_element, 2 * s);
    grow(ip_csup_edge, 3 * s);
    grow(ip_csup_gpu_part, s);
    grow(ip_csup_teleport, s);
    grow(ip_csup_parloc, 6 * s);
    for (auto a : {ip_csup_norm, ip_csup_h1, ip_csup_h2, ip_csup_h3})
        grow(a, 4 * s);
    grow(ip_csup_area, s);
    grow(ip_csup_npene, 5 * n);
    grow(ip_csup_penetration, n);
    grow(ip_csup_force, 3 * n);
    grow(ip_csup_dens, s);
    grow(ip_csup_crv, s);
    grow(ip_csup_bound, 6 * s);
    grow(ip_csup_mscale, 2 * nf);
    // One value per node for each contact command; the caller reserves this product as well.
    grow(ip_csup_addmass, n * c);
    grow(ip_csup_gpu_pene, s);
    for (auto a : {ip_csup_gpu_crv, ip_csup_wtri, ip_csup_dt})
        grow(a, 2 * s);
    grow(ip_csup_tdisp, s);
    grow(ip_csup_tthick, s);
    grow(ip_csup_fcrv, 2 * nf);
    grow(ip_csup_ndisp, 4 * n);
    // This list is made only when contact runs without a GPU. The caller must therefore have
    // settled the GPU switch before calling.
    if (!gpu) grow(ip_csup_list, 40 * s);
}

// Point arrays of the contact search, grown between the passes of contact_init.
void contact_point_arrays(std::int64_t m, std::int64_t s, std::int64_t k, bool gpu) {
    // m is the number of contact points, s the number of segments and k the slots per point that
    // contact_input reported.
    grow(ip_csup_master, m);
    grow(ip_csup_mtri, m);
    grow(ip_csup_gpu_coll, k * m);
    grow(ip_csup_gpu_nactive, nodes());
    grow(ip_csup_gpu_ncoll, s);
    for (auto a : {ip_csup_xc, ip_csup_xc0, ip_csup_xi})
        grow(a, 3 * m);
    grow(ip_csup_qw, m);
    grow(ip_csup_pene, m);
    grow(ip_csup_dmin, 2 * m);
    grow(ip_csup_fvec, 3 * m);
    grow(ip_csup_offset, m);
    grow(ip_csup_pthick, m);
    grow(ip_csup_p2e, 2 * m);
    grow(ip_csup_iclad, m);
    grow(ip_csup_sclad, 4 * m);
    if (gpu) grow(ip_csup_gpu_gauss, 24 * m);
    // The width depends on where contact runs: with m = 500 and k = 8 a GPU run gets 2000 entries
    // and a host run 4000.
    grow(ip_csup_gpu_dist, gpu ? 4 * m : k * m);
    grow(ip_csup_slide, s);
}

// Component records that stand in the model as analytic rigid frustums (shape kind 5).
std::int32_t frustum_count() {
    constexpr std::int32_t kFrustum = 5;
    // Each component record takes 100 integers with its shape kind in the first. The loop accepts
    // complete records only: a length of 250 gives k = 1 and 2, which read entries 1 and 101, and
    // the remaining 50 entries are ignored.
    std::int32_t n = 0;
    for (std::int64_t k = 1; 100 * k <= room(ip_efc_idata); ++k)
        n += at(ip_efc_idata, 100 * (k - 1) + 1) == kFrustum ? 1 : 0;
    return n;
}

// Node ids of the *REFINE_INTERFACE commands, four per command.
std::vector<std::int32_t> refine_interface_records() {
    constexpr std::int32_t kRefineInterface = 125;
    // The smaller of the nominal and the stored length, so a short record is not read past its
    // end: two commands with 6 stored integers give 6 entries, not 8.
    const std::int64_t n =
        std::min<std::int64_t>(4LL * count(kRefineInterface), cmd::int_length(kRefineInterface));
    std::vector<std::int32_t> records(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::int64_t j = 1; j <= n; ++j)
        records[static_cast<std::size_t>(j - 1)] = cmd::int_word(kRefineInterface, j);
    return records;
}

} // namespace

// Needed before another build in the same process. Counts such as merge_springs and nodal_loads
// are set only when their feature is present, so without this a model lacking the feature would
// inherit the value of the model before it.
void property_phases_reset() {
    property_counts = PropertyCounts{};
    property_work = PropertyWorkArrays{};
}

// Frees the 40 and 12 values per node that the merge set-up works with. The last use of them here
// is merge_failure_setup in phase 32, so this must not run earlier. constraint_marks keeps its
// memory until the reset.
void property_work_release() {
    property_work.merge_slots = {};
    property_work.slot_values = {};
}

std::int32_t node_curve_length(double termination_time, double text_interval) {
    // Three entries for each text output, the one at time zero included. An end time of 1.0 with
    // an interval of 0.25 gives trunc(4 + 1) = 5 outputs and 15 entries. The interval must not be
    // zero, since the quotient would then have no integer value.
    return 3 * static_cast<std::int32_t>(std::trunc(termination_time / text_interval + 1.0));
}

// Phase 3: springs, merges and the constraint tables of the extra nodes of higher-order
// elements.
void element_properties_pass1() {
    // Later steps of this pass build on earlier ones: springs and merges come first, the
    // constraint sizes are counted from what they leave, and the second merge stage runs when the
    // constraint tables have their final size.
    const std::int64_t n = nodes();
    // The external-face counts per node served the smoothing of phase 2 only.
    release(ip_cnorm_ptr);
    release(ip_cnorm_val);

    if (const std::int64_t g = count("GEOMETRY"); g > 0) {
        grow(ip_geo_buk0, g + 1);
        grow(ip_geo_list_nbuk, 3 * g);
        grow(ip_geo_list_bbuk, 6 * g);
        grow(ip_geo_idata, 10 * g);
        grow(ip_geo_rdata, 10 * g);
        std::int32_t length = 0;
        // This is the two-pass scheme used by many set-up routines here. The first pass hands back
        // a size, the arrays are grown by it, and the second pass goes over the same commands with
        // room to store the result. Growing after the second pass would leave it without storage.
        geometry_input(1, length);
        // Pass 1 counts every cell entry, so the list needs no reserve per face.
        grow(ip_geo_list, std::int64_t{length} + 1);
        grow(ip_geo_list_ptr, std::int64_t{geometry_cell_total()} + 1);
        grow(ip_geo_list_outside, g + length);
        geometry_input(2, length);
    }
    // Sets of geometries are read after the geometries themselves have been stored.
    if (count("SET_GEOMETRY") > 0) geometry_set_input();

    grow(ip_icon1, n + 1);
    grow(ip_jcon1, 2 * n + 2);
    // The merge ties count into it before the constraint sizes do, which keep those counts.
    std::fill(ptr(ip_jcon1), ptr(ip_jcon1) + (2 * n + 2), 0);

    pc.springs = count("CONNECTOR_SPRING");
    if (pc.springs > 0) {
        spring_growth(pc.springs, true);
        spring_input();
    }

    grow(ip_node_merge, n);
    grow(ip_node_merge_face, n);
    const auto per_node = [n](std::int64_t k) { return static_cast<std::size_t>(k * n); };
    // assign() sets both length and content, so nothing from an earlier build survives. A model of
    // 1000 nodes gets 40000 merge slots and 12000 slot values.
    property_work.merge_flags.assign(per_node(1), 0);
    property_work.merge_slots.assign(per_node(40), 0);
    property_work.slot_values.assign(per_node(12), 0.0);
    property_work.constraint_marks.assign(per_node(1), 0);

    // Must run before the merges are counted, because its result decides on the extra merge: three
    // merge commands and a refined region give pc.merges = 4.
    pc.refine_interface_nodes = merge_node_lists_expand();
    pc.merges_to_face = count("MERGE_NODE_TO_FACE");
    // A refined region is tied to its base mesh by one more merge.
    pc.merges = count("MERGE") + (pc.refine_interface_nodes > 0 ? 1 : 0);
    const std::int64_t m = pc.merges;
    if (merges_present()) {
        for (auto a : {ip_merge_ptr_sn, ip_merge_ptr_mn, ip_merge_ptr_sf, ip_merge_ptr_mf})
            grow(a, m + 1);
        // The added 100 entries give the array a usable length when m is 0, which happens when the
        // deck holds node-to-face merges alone. With m = 2 the length is 200.
        grow(ip_merge_data, 50 * m + 100);
        grow(ip_merge_title, 80 * m + 80);
        std::int32_t sn = 0, mn = 0, sf = 0, mf = 0;
        merge_definitions_input(1, sn, mn, sf, mf);
        grow(ip_merge_snode, sn);
        grow(ip_merge_mnode, mn);
        grow(ip_merge_sface, sf);
        grow(ip_merge_mface, mf);
        grow(ip_merge_ptr_buk, std::int64_t{mf} + 1);
        grow(ip_merge_buk, 40 * std::int64_t{mf});
        grow(ip_merge_mfbuk, 6 * std::int64_t{mf});
        grow(ip_merge_level, n);
        merge_definitions_input(2, sn, mn, sf, mf);
        // The first stage yields the number of merge springs, for which the spring arrays are
        // extended behind those of the spring commands. The second stage follows further down.
        merge_pairs_build(1, pc.merge_springs, merge_work());
        if (pc.merge_springs > 0) spring_growth(pc.merge_springs, true);
    }
    // Mixed particle/structure fragments: one more merge record, marked in its 20th value.
    if (pc.fragment_mixed == 1) {
        // The record goes behind the m regular ones: with m = 2 the marked entry is 120. If the
        // block above was skipped, m is 0 and this growth alone creates the array, with the mark
        // at entry 20.
        grow(ip_merge_data, 50);
        at(ip_merge_data, 50 * m + 20) = -7.0;
    }

    std::int32_t c1 = 0, c2 = 0;
    // Besides the two table sizes this leaves marks per node, which are counted next to make room
    // for springs.
    order_constraint_sizes(property_work.constraint_marks, c1, c2);
    if (merges_present()) {
        // Each node marked 1 gets room for one spring. This happens only with merges; the springs
        // that phase 32 reports are added there without user ids.
        const auto marked = std::count(property_work.constraint_marks.begin(),
                                       property_work.constraint_marks.end(), 1);
        if (marked > 0) spring_growth(marked, true);
    }

    // The pools are told both sizes before the tables grow, in the same order of reserve and grow
    // as the contact arrays of phase 5.
    db_reserve_properties(c1, c2);
    grow(ip_icon2, c1);
    grow(ip_jcon2, c2);
    for (auto a : {ip_jcon_ptr_free, ip_jcon_ptr_node, ip_jcon_ptr_edge, ip_jcon_ptr_face})
        grow(a, kConstraintPointerEntries);
    grow(ip_jcon_free, n);
    grow(ip_jcon_node, n);
    grow(ip_rcon2, c1);
    grow(ip_scon2, 3 * std::int64_t{c2});

    if (merges_present()) {
        // Repeats the pair build as its second stage, now that springs and constraint tables have
        // their room; the release of mutual ties works on the finished pairs and so comes last.
        merge_pairs_build(2, pc.merge_springs, merge_work());
        merge_mutual_tie_release(merge_work());
    }
}

// Phase 30: sets, the reference state of the integration points, initial states and fields.
void element_properties_pass2(bool mesh) {
    // With mesh false the solid steps of this pass are left out, while sets, shells and initial
    // fields are still handled.
    if (mesh) overlapping_elements_check();

    if (const std::int32_t fs = count(cmd::kSetFace); fs > 0) {
        // One id per set, and one pointer more than there are sets to close the last one.
        grow(ip_face_set_id, fs);
        grow(ip_face_set_ptr, fs + 1);
        face_set_input(1);
        face_set_input(2);
    }
    if (count(cmd::kSetNode) > 0) node_set_input();
    if (count(cmd::kSetElement) > 0) element_set_input();

    if (mesh) {
        // The identity values go in before binary includes and initial states are applied. In the
        // reverse order they would overwrite any of these tensors that an include or a state had
        // supplied.
        point_stretch_identity_init(family_umat_arrays());
        point_stretch_identity_init(family_uinv_arrays());
        point_matrix_identity_init(family_ini_fmat_arrays());
        point_matrix_identity_init(family_rmat_arrays());
    }
    shell_rmat_init();
    shell_reference_setup();

    const std::int32_t binary_includes = count("INCLUDE_BINARY");
    if (binary_includes > 0) {
        grow(ip_restart_idata, binary_includes);
        binary_include_read(1, 0);
    }
    // First of two applications. It puts the given states in place before the solid reference
    // set-up and the fields below, and the second one puts them back over whatever those fields
    // have written.
    pc.initial_states = count("INITIAL_STATE");
    if (pc.initial_states > 0) initial_element_state_apply();

    // Reference shape gradients and volumes from the initial coordinates, copied to the initial
    // volumes.
    if (mesh) solid_reference_setup();

    if (count("INITIAL_STATE_WELDSIM") > 0) initial_history_from_nodes();
    if (count("INITIAL_STRESS_WELDSIM") > 0) initial_stress_from_nodes();
    // The note appears only when thermal properties exist without any initial temperature command;
    // a deck with neither passes silently.
    if (count("INITIAL_TEMPERATURE") > 0)
        initial_temperature_setup();
    else if (count("PROP_THERMAL") > 0)
        note(20, "Thermal properties but no initial temperatures have been defined");
    // Coordinate systems are read in stages. This one belongs to the initial state, and stage 4
    // follows in phase 7 once the sensors exist.
    if (count("COORDINATE_SYSTEM") > 0) csys_input(3);

    // Binary includes and initial states once more, over the fields just set.
    if (binary_includes > 0) binary_include_read(1, 0);
    pc.initial_states = count("INITIAL_STATE");
    if (pc.initial_states > 0) initial_element_state_apply();

    // These four run in every build, whether or not the deck holds their commands, so the decision
    // to do nothing lies within them.
    initial_damage_random_input(1);
    random_damage_field();
    initial_damage_function_input();
    random_surface_flaws_input();
}

// Phase 32: initial fields, materials, constraints, merge ties, masses and the part echo.
void element_properties_pass3(bool mesh) {
    const std::int64_t n = nodes();
    // The maps are read here and applied in phase 4, which tests this count.
    pc.damage_maps = count("INITIAL_DAMAGE_MAP");
    if (const std::int64_t dm = pc.damage_maps; dm > 0) {
        grow(ip_inidmap_idata, 100 * dm);
        grow(ip_inidmap_rdata, 100 * dm);
        grow(ip_inidmap_cdata, 160 * dm);
        damage_mapping_input();
    }
    random_element_field();
    if (count("RANDOM_FLOW_STRESS_VARIATION") > 0) random_flow_stress_input();
    if (count("INITIAL_STRESS_FUNCTION") > 0) initial_stress_function_setup();

    // Covers the nine solid families, numbered from 1, with four values per element. A family
    // without elements gives a size of 0 and its array is not touched.
    for (std::int32_t t = 1; t <= 9; ++t)
        grow(solid_family(t).thick, 4 * std::int64_t{element_count(t)});
    // The three switches must be set before the first thickness update below, and each stands for
    // one user of the measure.
    thickness_switches.regularised_damage = solid_thickness_switch;
    // The forming option and initial material directions read the measure too.
    const std::int32_t forming = keyword_code_of("OUTPUT_FORMING");
    // On only for exactly one forming command whose first integer is 1. The count is tested first,
    // so the record is not read when the command is absent.
    thickness_switches.forming = count(forming) == 1 && first_integer(forming) == 1 ? 1 : 0;
    thickness_switches.material_directions =
        count("INITIAL_STATE_TEXTURE") > 0 || count(kw::initial_material_direction) > 0 ? 1 : 0;
    // The first stage runs ahead of the material directions, which read the measure. The second
    // waits until solid and shell materials are initialised.
    solid_thickness_update(1);

    if (count("INITIAL_STATE_TEXTURE") > 0) material_direction_nodes_input();
    if (count(kw::initial_material_direction) > 0) material_direction_input();
    if (count("INITIAL_PLASTIC_STRAIN_FUNCTION") > 0) initial_plastic_strain_function_input();
    if (count("INITIAL_STATE_FUNCTION") > 0) initial_state_variable_function_input();
    if (count("INITIAL_STRAIN_FUNCTION") > 0) initial_strain_function_input();
    if (count("INITIAL_DENSITY") > 0) initial_density_variation_input();

    if (const std::int64_t dn = count("DETONATION"); dn > 0) {
        grow(ip_detonation_idata, 5 * dn);
        grow(ip_detonation_rdata, 4 * dn);
        detonation_setup();
    }

    // Comes after the initial fields above, so that the material set-up finds directions, strains,
    // state variables and densities already in place.
    if (mesh) solid_material_init();
    shell_material_init();
    solid_thickness_update(2);

    set_id_unique_check(cmd::kSetNode);
    set_id_unique_check(cmd::kSetFace);

    grow(ip_merge_type, n);
    std::int32_t constraint_springs = 0;
    // Returns the number of springs the constraints need. Only that number is added below, as the
    // merge springs received their room in phase 3.
    constraint_springs = order_constraint_setup();
    if (split_group_count > 0) {
        split_face_order_constraints();
        split_opposed_faces_setup();
        split_group_material_value();
        // Five values per face, made before the softening set-up that follows.
        grow(ip_split_csoft, 5 * faces());
        split_face_softening_setup();
    }
    // Tests the sum because merge springs alone also need spring_setup. In that case
    // constraint_springs is 0 and the growth adds just one entry to each of the two pointer
    // arrays.
    if (pc.merge_springs + constraint_springs != 0) {
        spring_growth(constraint_springs, false);
        spring_setup();
    }
    // Constraint springs fail like the others: one state per spring of every kind.
    if (spring_input_count + merge_spring_count != 0)
        grow(ip_spring_fail, spring_input_count + merge_spring_count);

    merge_tie_lists(merge_work());
    grow(ip_merge_n2f, n);
    merge_node_areas(pc.merge_ties, merge_work());
    // Ten integers and twenty reals per tie, so 30 ties give 300 and 600 entries. They are grown
    // after merge_node_areas has received the tie count and before merge_failure_setup.
    grow(ip_merge_ifail, 10 * std::int64_t{pc.merge_ties});
    grow(ip_merge_rfail, 20 * std::int64_t{pc.merge_ties});
    pc.merge_ties_flag = pc.merge_ties > 0 ? 1 : 0;
    merge_failure_setup(merge_work());
    // Also true without any merge command when phase 3 has added the record for mixed fragments.
    if (pc.merges > 0 || pc.refine_interface_nodes > 0 || pc.fragment_mixed == 1) {
        merge_echo();
        if (pc.refine_interface_nodes > 0) {
            std::int32_t entries = 0;
            refine_interface_setup(1, entries);
            grow(ip_refine_interface, entries);
            // Cleared so that the second pass does not start from the total of the first.
            entries = 0;
            refine_interface_setup(2, entries);
        }
    }
    // The flags have served their last user here, merge_failure_setup, and are freed ahead of the
    // two larger work arrays.
    property_work.merge_flags = {};

    // Element masses come first, then their balancing, so the part echo is written after both. The
    // masses at the spring ends follow last.
    if (mesh) element_mass_setup();
    if (count("BALANCE_SURFACE_MASS") > 0) balance_mass_input();
    if (part_total > 0) part_data_echo();
    if (count(cmd::kSetPart) > 0) part_set_input();
    spring_end_masses();
}

// Phase 4: initial velocities on the lumped masses, damage maps of the start, and the friction
// and contact pressure arrays of every model.
void initial_velocity_phase() {
    if (count(kInitialVelocityKeyword) > 0) initial_velocity_input(1);
    // Relies on the count from phase 32, so this phase cannot run before it.
    if (pc.damage_maps > 0) damage_mapping_apply(1);
    pc.contact_curve_flag = 0;
    const std::int64_t c = count("CONTACT");
    // The note is written only when the deck has contact commands and the GPU switch for contact
    // is off.
    if (gpu_phase_switches[kGpuContact] == 0 && c != 0)
        note(4, "Contact calculations without GPU acceleration may be slow.");
    db_reserve_contact(1, static_cast<std::int32_t>(c), 0);
    grow(ip_node_fricenrg, nodes());
    // One block of nodal values per contact command and one more, so the arrays exist without
    // contact too: 1000 nodes give 1000 entries with no command and 3000 with two.
    for (auto a : {ip_cont_pressure, ip_cont_friction, ip_cont_fricenrg})
        grow(a, (c + 1) * nodes());
}

// Phase 5: refinement interfaces, the contact arrays, face neighbours, particle contact and
// the rigid bodies.
void contact_phase() {
    const std::int64_t n = nodes(), nf = faces();
    // Refined faces and interface commands are marked in one call; either of them alone is enough
    // to trigger it.
    const std::vector<std::int32_t>& refined = refine_coarse_faces();
    if (!refined.empty() || count("REFINE_INTERFACE") > 0) {
        const std::vector<std::int32_t> commands = refine_interface_records();
        refine_faces_mark({std::span<const std::int32_t>(refined), commands});
    }

    const std::int32_t domains = count("PARTICLE_DOMAIN");
    if (domains > 0) {
        constexpr std::int32_t kParticleDomain = 132;
        // The type is the ninth integer of the record and is read only if the record is that long.
        // The SPH test after it can still override the value with 1.
        if (cmd::int_length(kParticleDomain) >= 9)
            pc.particle_contact_type = cmd::int_word(kParticleDomain, 9);
        if (pdomain_has_sph() == 2) pc.particle_contact_type = 1;
    }
    const std::int64_t c = count("CONTACT");
    // Particle domains need these arrays even without a contact command. Then c is 0, the records
    // per command stay empty and the tables per part, node and face are still made.
    if (domains + c > 0) {
        const std::int64_t parts = part_total;
        // One entry for each ordered pair of parts, so 20 parts give 400.
        grow(ip_csup_p2p_cid, parts * parts);
        grow(ip_csup_node, n);
        grow(ip_csup_rdat, 100 * c);
        grow(ip_csup_xf, 48 * nf);
        grow(ip_csup_xf0, 48 * nf);
        grow(ip_csup_pstiff, parts);
        grow(ip_face_cforce, 6 * nf);
        std::int32_t& contact_gpu = gpu_phase_switches[kGpuContact];
        contact_gpu = std::min(contact_gpu, 1); // contact runs on one device at most
        // Two values per face, shared by the input and set-up passes below. It must live until the
        // second accuracy stage at the end of this block.
        std::vector<std::int32_t> accuracy(static_cast<std::size_t>(2 * nf), 0);
        const bool accuracy_commands = count("CONTACT_ACCURACY") > 0;
        if (accuracy_commands) contact_accuracy_input(1, accuracy);
        // References into the shared counts, so whatever contact_input stores in s and k is kept
        // for later phases.
        std::int32_t& s = pc.contact_segments;
        std::int32_t& k = pc.contact_gpu_slots;
        contact_input(1, accuracy, pc.particle_contact_type, s, k);
        // Without segments contact is taken off the GPU. This has to happen before the arrays are
        // sized, because their widths depend on the switch.
        if (contact_gpu == 1 && s == 0) contact_gpu = 0;
        // The sums are formed in 64 bits and then narrowed, so both must stay below 2^31; for the
        // first that means about 107 million segments.
        db_reserve_contact(2, static_cast<std::int32_t>(20 * std::int64_t{s} + c),
                           static_cast<std::int32_t>(c * n));
        contact_segment_arrays(s, c, contact_gpu == 1);
        contact_input(2, accuracy, pc.particle_contact_type, s, k);
        if (s > 0) {
            // Yields the number of contact points, from which the point arrays are reserved and
            // grown before the second pass fills them.
            contact_init(1, accuracy, pc.contact_points);
            db_reserve_contact(3, static_cast<std::int32_t>(pc.contact_points), 0);
            contact_point_arrays(pc.contact_points, s, k, contact_gpu == 1);
            contact_init(2, accuracy, pc.contact_points);
        }
        // Stands outside the test for segments, so it also runs when the search found none.
        initial_contact_input();
        if (accuracy_commands) contact_accuracy_input(2, accuracy);
    }

    pc.contact_force_outputs = count("OUTPUT_CONTACT_FORCE");
    if (const std::int64_t f = pc.contact_force_outputs; f > 0) {
        grow(ip_cforce_ptr, f + 1);
        grow(ip_cforce_idata, 10 * f);
        grow(ip_cforce_rdata, 10 * f);
        std::int32_t length = 0;
        contact_force_output_input(1, length);
        grow(ip_cforce_list, length);
        contact_force_output_input(2, length);
    }

    if (nf > 0) {
        // Both need external faces and are skipped without them; the shell steps that follow run
        // in either case.
        external_face_neighbours();
        face_owner_local_faces();
    }
    shell_edge_angles(1);
    shell_junction_bending(1);

    pc.region_box_flag = 0;
    // Runs for exactly one such command. The arrays hold 15 slots per node, and the displacement
    // array three values for each slot, hence 45.
    if (count("CONTACT_PARTICLE") == 1) {
        grow(ip_cont_ifree, 100);
        grow(ip_cont_rfree, 100);
        grow(ip_cont_idisp, 15 * n);
        grow(ip_cont_ndisp, 15 * n);
        grow(ip_cont_tdisp, 45 * n);
        contact_region_box();
    }
    // The frustums are set up before the rigid bodies are counted below.
    if (const std::int32_t shapes = frustum_count(); shapes > 0) {
        rigid_frustum_setup(shapes);
        // The shape contact bins every external node, generated ones included.
        if (room(ip_efc_buk) < node_total) grow(ip_efc_buk, node_total - room(ip_efc_buk));
    }

    std::int32_t bodies = 0;
    // Delivers the number of bodies and of their nodes. The body count is published in
    // rigid_body_count before the arrays are grown and the bodies are read.
    rigid_bodies_count(bodies, pc.rigid_body_nodes);
    rigid_body_count = bodies;
    const std::int64_t r = bodies;
    grow(ip_rigid_rdata, 100 * r);
    grow(ip_rigid_rload, 600 * r);
    grow(ip_rigid_force, 6 * r);
    grow(ip_rigid_idata, 10 * r);
    grow(ip_rigid_nptr, r + 1);
    grow(ip_rigid_node, pc.rigid_body_nodes);
    grow(ip_rigid_pid, r);
    grow(ip_rigid_iload, 600 * r);
    // Six pointers per body and a closing group of six: 3 bodies give 24.
    grow(ip_rigid_ptr_pre, 6 * r + 6);
    rigid_body_input();
    // Extra nodes are attached after the bodies have been read.
    if (count("RIGID_BODY_ADD_NODES") > 0) rigid_body_add_nodes_input();
}

// Phase 6: prescribed motion and temperatures.
void boundary_condition_phase() {
    pc.prescribed_nodes = 0;
    std::int32_t rigid_prescribed = 0;
    const std::int64_t motions = count("BC_MOTION");
    // Rigid connectors also pass through the motion input, so this block can run with motions
    // equal to 0.
    if (motions > 0 || count("CONNECTOR_RIGID") > 0) {
        std::int32_t& p = pc.prescribed_nodes;
        bc_motion_input(1, p, rigid_prescribed);
        const std::int64_t q = rigid_prescribed;
        grow(ip_node_ipresc, 10 * std::int64_t{p});
        grow(ip_node_rpresc, 10 * std::int64_t{p});
        // Records for prescribed rigid bodies and for motion commands share this array: 2 of the
        // former and 3 of the latter give 500 entries.
        grow(ip_presc_data, 100 * (q + motions));
        grow(ip_presc_id, q + motions);
        grow(ip_rigid_ipresc, 10 * q);
        grow(ip_rigid_rpresc, 10 * q);
        grow(ip_node_ipresc, 10 * std::int64_t{p});
        grow(ip_node_rpresc, 10 * std::int64_t{p});
        bc_motion_input(2, p, rigid_prescribed);
    }
    // Made in every model, whereas the arrays below exist only with prescribed temperatures.
    grow(ip_pre_temp_ptr, kPrescribedTemperaturePointers);
    if (const std::int64_t t = count("BC_TEMPERATURE"); t > 0) {
        grow(ip_bc_rtherm, 2 * t);
        std::int32_t entries = 0;
        bc_temperature_input(1, entries);
        grow(ip_pre_temp_idata, 10 * std::int64_t{entries});
        grow(ip_pre_temp_rdata, 10 * std::int64_t{entries});
        bc_temperature_input(2, entries);
    }
}

// Phase 7: periodic boundaries, the first loads, output selections, sensors and user output.
void external_loads_pass1() {
    const std::int64_t n = nodes(), nf = faces();
    if (const std::int64_t b = count("BC_PERIODIC"); b > 0) {
        grow(ip_bc_periodic_idata, 100 * b);
        grow(ip_bc_periodic_rdata, 100 * b);
        grow(ip_bc_periodic_ptr, b + 1);
        std::int32_t pairs = 0;
        pbc_input(1, pairs);
        // Two entries for each pair counted in the first pass.
        grow(ip_bc_periodic_list, 2 * std::int64_t{pairs});
        pbc_input(2, pairs);
    }
    // The four load kinds share one set of output records, ten entries per command, so the
    // commands are counted together.
    if (const std::int64_t l =
            count_sum({"LOAD_PRESSURE", "LOAD_FORCE", "LOAD_AIR_BLAST", "LOAD_SHEAR"});
        l > 0) {
        grow(ip_load_ioutput, 10 * l);
        grow(ip_load_routput, 10 * l);
    }
    pc.loaded_faces = 0;
    pc.sph_load_faces = 0;
    pc.contact_activity = 0; // only the loads of this phase raise the request
    if (count("LOAD_PRESSURE") > 0) {
        // The first pass reports the loaded faces, the faces loaded through SPH and whether the
        // activity array is wanted. All of that storage is made before the second pass.
        load_pressure_input(1, pc.loaded_faces, pc.sph_load_faces, pc.contact_activity);
        grow(ip_load_iface, 10 * std::int64_t{pc.loaded_faces});
        grow(ip_load_rface, 10 * std::int64_t{pc.loaded_faces});
        if (pc.sph_load_faces > 0) {
            grow(ip_sph_load_iface, 100 * std::int64_t{pc.sph_load_faces});
            grow(ip_sph_load_rface, 100 * std::int64_t{pc.sph_load_faces});
        }
        contact_activity_make();
        load_pressure_input(2, pc.loaded_faces, pc.sph_load_faces, pc.contact_activity);
    }
    pc.surface_smoothing = count("LOAD_SURFACE_SMOOTHING");
    if (const std::int64_t ss = pc.surface_smoothing; ss > 0) {
        grow(ip_surfsmooth_idata, 100 * ss);
        grow(ip_surfsmooth_rdata, 100 * ss);
        grow(ip_surfsmooth_ptr, ss + 1);
        grow(ip_surfsmooth_ncrv, 6 * n);
        std::int32_t entries = 0;
        surface_smoothing_input(1, entries);
        grow(ip_surfsmooth_list, 3 * std::int64_t{entries});
        surface_smoothing_input(2, entries);
    }
    pc.element_smoothing = count("LOAD_ELEMENT_SMOOTHING");
    if (const std::int64_t se = pc.element_smoothing; se > 0) {
        grow(ip_elsmooth_idata, 100 * se);
        grow(ip_elsmooth_rdata, 100 * se);
        grow(ip_elsmooth_ptr, se + 1);
        std::int32_t entries = 0;
        element_smoothing_input(1, entries);
        grow(ip_elsmooth_list, 2 * std::int64_t{entries});
        element_smoothing_input(2, entries);
    }
    // Made for every model with external faces, whether or not a load uses it.
    grow(ip_face_shield, nf);
    pc.thermal_faces = 0;
    pc.thermal_surfaces = count("LOAD_THERMAL_SURFACE");
    if (const std::int64_t ts = pc.thermal_surfaces; ts > 0) {
        grow(ip_load_itsurf, 10 * ts);
        grow(ip_load_rtsurf, 10 * ts);
        thermal_surface_load_input(1, pc.thermal_faces);
        grow(ip_load_therm_iface, 10 * std::int64_t{pc.thermal_faces});
        grow(ip_load_therm_rface, 10 * std::int64_t{pc.thermal_faces});
        thermal_surface_load_input(2, pc.thermal_faces);
    }
    pc.thermal_radiation = count("LOAD_THERMAL_RADIATION");
    if (const std::int64_t tr = pc.thermal_radiation; tr > 0) {
        grow(ip_radiation_idata, 100 * tr);
        grow(ip_radiation_rdata, 100 * tr);
        std::int32_t a = 0, b = 0, d = 0;
        // Three passes. The first sizes the two face lists and their values and the second fills
        // them. The pair array is grown from the d that stands after the second pass, and the
        // third pass then has room for the pairs.
        thermal_radiation_input(1, a, b, d);
        grow(ip_radiation_list1, 10 * std::int64_t{a});
        grow(ip_radiation_list2, 10 * std::int64_t{b});
        grow(ip_radiation_face, nf);
        grow(ip_radiation_q1, a);
        grow(ip_radiation_q2, b);
        grow(ip_radiation_t1, a);
        grow(ip_radiation_t2, b);
        grow(ip_radiation_r1, a);
        thermal_radiation_input(2, a, b, d);
        grow(ip_radiation_pair, d);
        thermal_radiation_input(3, a, b, d);
    }
    pc.underwater_explosions = count("LOAD_UNDEX");
    if (const std::int64_t u = pc.underwater_explosions; u > 0) {
        grow(ip_undex_idata, 100 * u);
        grow(ip_undex_rdata, 100 * u);
        std::int32_t entries = 0;
        undex_input(1, entries);
        grow(ip_undex_list, entries);
        undex_input(2, entries);
    }
    if (count("LOAD_SHEAR") > 0) {
        // Counts the shear faces alone. Their entries are added behind the pressure faces in the
        // same arrays: 200 pressure and 50 shear faces give 2000 + 500 entries.
        std::int32_t added = 0;
        load_shear_input(1, added, pc.contact_activity);
        grow(ip_load_iface, 10 * std::int64_t{added});
        grow(ip_load_rface, 10 * std::int64_t{added});
        // Has no effect if the pressure loads have already made the array and the request still
        // stands at 2.
        contact_activity_make();
        load_shear_input(2, added, pc.contact_activity);
    }
    if (count("LOAD_FORCE") > 0) {
        load_force_input(1, pc.nodal_loads);
        grow(ip_node_iload, 10 * std::int64_t{pc.nodal_loads});
        grow(ip_node_rload, 10 * std::int64_t{pc.nodal_loads});
        load_force_input(2, pc.nodal_loads);
    }
    pc.force_interactions = count("LOAD_FORCE_INTERACT");
    if (const std::int64_t fi = pc.force_interactions; fi > 0) {
        grow(ip_forcint_idata, 100 * fi);
        grow(ip_forcint_rdata, 100 * fi);
        std::int32_t na = 0, nb = 0, ea = 0, eb = 0;
        // Returns node counts and element counts for both sides. The nearest-element and
        // local-coordinate arrays of either side are all sized by ea, the element count of the
        // first side, not by eb.
        force_interact_input(1, na, nb, ea, eb);
        grow(ip_forcint_node_1, na);
        grow(ip_forcint_node_2, nb);
        grow(ip_forcint_element_1, 2 * std::int64_t{ea});
        grow(ip_forcint_element_2, 2 * std::int64_t{eb});
        grow(ip_forcint_nnear, na);
        grow(ip_forcint_enear_1, 2 * std::int64_t{ea});
        grow(ip_forcint_enear_2, 2 * std::int64_t{ea});
        grow(ip_forcint_xi_1, 4 * std::int64_t{ea});
        grow(ip_forcint_xi_2, 4 * std::int64_t{ea});
        grow(ip_forcint_ptr, nb);
        grow(ip_forcint_buk, std::int64_t{nb} + 1);
        force_interact_input(2, na, nb, ea, eb);
    }
    pc.em_cables = count("LOAD_EM_CABLE");
    if (const std::int64_t ec = pc.em_cables; ec > 0) {
        grow(ip_em_cable_idata, 100 * ec);
        grow(ip_em_cable_rdata, 100 * ec);
        std::int32_t a = 0, b = 0;
        em_cable_input(1, a, b);
        grow(ip_em_cable_ival_a, 10 * std::int64_t{a});
        grow(ip_em_cable_ival_b, 10 * std::int64_t{b});
        grow(ip_em_cable_rval_a, 10 * std::int64_t{a});
        grow(ip_em_cable_rval_b, 10 * std::int64_t{b});
        em_cable_input(2, a, b);
    }

    // Stays 0 without the command, so a count left in output_element_count cannot raise the damage
    // copy request below.
    std::int32_t output_elements = 0;
    if (count("OUTPUT_ELEMENT") > 0) {
        output_element_select(1);
        grow(ip_output_element, 2 * std::int64_t{output_element_count});
        output_element_select(2);
        output_elements = output_element_count;
    }
    pc.damage_copy_request = output_elements > 0 || element_damage_switch == 1 ? 1 : 0;
    // Runs before the GPU switches are tested for the damage arrays.
    gpu_material_check();
    // The GPU stress update keeps one damage value per integration point for the host.
    if (gpu_element_switch == 1 && gpu_phase_switches[kGpuElements] > 0 &&
        pc.damage_copy_request == 1)
        for (std::int32_t t = 1; t <= 9; ++t)
            grow(solid_family(t).gpu_dmg, std::int64_t{element_point_count(t)} * element_count(t));

    if (count("OUTPUT_NODE") > 0) {
        output_node_select(1);
        grow(ip_output_inode, output_node_count);
        grow(ip_output_rnode, 10 * std::int64_t{output_node_count});
        // Curves are kept for motion nodes only. With 5 such nodes and a curve length of 15 the
        // value array gets 75 entries, while a single time row of 15 serves them all. The arrays
        // must exist before the second selection pass.
        if (motion_node_count > 0) {
            pc.node_curve_length = node_curve_length(time_data[kEndTime], time_data[kTextInterval]);
            grow(ip_node_icurve, 2 * std::int64_t{motion_node_count});
            grow(ip_node_rcurve, std::int64_t{motion_node_count} * pc.node_curve_length);
            grow(ip_node_rtime, pc.node_curve_length);
        }
        output_node_select(2);
    }

    pc.sensors = count("OUTPUT_SENSOR");
    // Cleared even when there are no sensors, so values of an earlier model do not remain.
    pc.sensor_output_ints = {};
    pc.sensor_output_real = 0.0;
    if (const std::int64_t so = pc.sensors; so > 0) {
        grow(ip_sensor_idata, 20 * so);
        grow(ip_sensor_rdata, 100 * so);
        grow(ip_sensor_title, 80 * so);
        output_sensor_input();
    }
    pc.sensor_paths = count("OUTPUT_SENSOR_PATH");
    if (const std::int64_t sp = pc.sensor_paths; sp > 0) {
        grow(ip_sensor_ipath, 10 * sp);
        grow(ip_sensor_rpath, 20 * sp);
        std::int32_t points = 0;
        sensor_path_input(1, points);
        grow(ip_sensor_path_idata, 10 * std::int64_t{points});
        grow(ip_sensor_path_rdata, 10 * std::int64_t{points});
        sensor_path_input(2, points);
    }
    pc.thickness_sensors = count("OUTPUT_SENSOR_THICKNESS");
    if (const std::int64_t st = pc.thickness_sensors; st > 0) {
        grow(ip_sensor_thk_idata, 100 * st);
        grow(ip_sensor_thk_rdata, 100 * st);
        // A fixed 1000 face entries per sensor, which is why no counting pass is needed here.
        grow(ip_sensor_thk_face, 1000 * st);
        sensor_thickness_input();
    }
    pc.user_outputs = count("OUTPUT_USER");
    if (const std::int64_t ou = pc.user_outputs; ou > 0) {
        grow(ip_output_cdat, 160 * ou);
        std::int32_t files = 0;
        // The first pass gives the number of files, which may differ from the number of commands,
        // so the data arrays follow files and the text array follows ou.
        user_output_open(1, files);
        grow(ip_output_idat, 10 * std::int64_t{files});
        grow(ip_output_rdat, 10 * std::int64_t{files});
        user_output_open(2, files);
    }
    pc.user_collections = count("OUTPUT_USER_COLLECTION");
    if (const std::int64_t uc = pc.user_collections; uc > 0) {
        grow(ip_output_uc_idata, 100 * uc);
        grow(ip_output_uc_rdata, 100 * uc);
        grow(ip_output_uc_cdata, 160 * uc);
        std::int32_t entries = 0;
        user_collection_input(1, entries);
        grow(ip_output_uc_list, entries);
        grow(ip_output_uc_val, entries);
        user_collection_input(2, entries);
    }
    pc.part_sensors = count("OUTPUT_SENSOR_PART");
    if (const std::int64_t ps = pc.part_sensors; ps > 0) {
        grow(ip_sensor_part_idata, 100 * ps);
        grow(ip_sensor_part_rdata, 100 * ps);
        std::int32_t pn = 0, pe = 0;
        // Nodes and elements are counted separately; the element list takes two entries for each
        // element.
        sensor_part_input(1, pn, pe);
        grow(ip_sensor_part_nlist, pn);
        grow(ip_sensor_part_elist, 2 * std::int64_t{pe});
        sensor_part_input(2, pn, pe);
    }

    if (count("COORDINATE_SYSTEM") > 0) {
        // The last stage and the update come after the sensors and before the air blast loads are
        // set up.
        csys_input(4);
        csys_update(2);
    }
    if (count("LOAD_AIR_BLAST") > 0) {
        // One zeroed mark per face, handed to both passes so that the second works with what the
        // first left in it.
        std::vector<std::int32_t> work(static_cast<std::size_t>(nf), 0);
        std::int32_t added = 0;
        load_air_blast_input(1, added, work);
        // Air blast faces are appended last, behind any pressure and shear faces in the same load
        // arrays.
        grow(ip_load_iface, 10 * std::int64_t{added});
        grow(ip_load_rface, 10 * std::int64_t{added});
        load_air_blast_input(2, added, work);
    }
}

// Runs the phases in a fixed order that is not the order of their numbers: 3, 30, 31, 32 and then
// 4 to 7. Each reads counts and arrays from those before it; the contact phase, for example, needs
// the masses, faces and materials stage to be over. Moving a phase means checking which fields of
// pc it reads.
void element_property_phases(build::Progress& progress, bool mesh) {
    progress.phase(3);
    // Element-to-particle conversion of an SPH sub-domain makes mixed fragments.
    pc.fragment_mixed = pdomain_mixed_flag();
    // Reads the mixed-fragment flag set just above, as phase 32 does later, so the flag must be
    // known first.
    element_properties_pass1();
    progress.phase(30);
    element_properties_pass2(mesh);
    // Phase 31 is announced and run only with this command. It sits between the initial states and
    // the material set-up.
    if (count("INITIAL_STATE_HAZ") > 0) {
        progress.phase(31);
        initial_state_haz_input();
    }
    progress.phase(32);
    element_properties_pass3(mesh);
    progress.phase(4);
    initial_velocity_phase();
    progress.phase(5);
    contact_phase();
    progress.phase(6);
    boundary_condition_phase();
    progress.phase(7);
    external_loads_pass1();
    // With mesh false the timer is not touched either, so its start and stop remain paired.
    if (mesh) {
        external_faces_update(1);
        // The first characteristic element sizes, after the last face geometry; the time step
        // stops the timer they start.
        element_sizes_update();
        timer_stop_(kTimerTimeStep);
    }
}

} // namespace tervane
