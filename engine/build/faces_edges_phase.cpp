#include "build/faces_edges_phase.hpp"

#include "core/progress.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "elements/external_faces.hpp"
#include "elements/high_order_nodes.hpp"
#include "elements/node_flags.hpp"
#include "elements/node_normals.hpp"
#include "loads/symmetry_planes.hpp"
#include "mesh/mesh_transform.hpp"
#include "mesh/mesh_translate.hpp"
#include "mesh/smooth_mesh.hpp"
#include "model/command_words.hpp"
#include "model/coordinate_systems.hpp"
#include "model/element_tables.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/face_incidence.hpp"
#include "model/faces.hpp"
#include "model/faces_edges.hpp"
#include "fracture/split_setup.hpp"
#include "model/id_maps.hpp"
#include "output/result_output.hpp"
#include "model/model_counts.hpp"
#include "model/part_id_change.hpp"
#include "core/node_ids.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "model/feature_counts.hpp"
#include "shells/rebar_setup.hpp"
#include "shells/shell_setup.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kBcSymmetry = 56;
constexpr std::int32_t kMultipleCommands = 20;
constexpr std::int32_t kInvalidNodeId = 16;

template <Pool P> void grow(NamedArray<P> a, std::int64_t delta) {
    if (delta != 0) db_resize(a, 0, delta);
}

std::int32_t count(std::int32_t k) {
    return keyword_counts[static_cast<std::size_t>(k - 1)];
}

// Error exit: the model is written once when check mode asks for it, then exit code 2.
[[noreturn]] void error_exit() {
    if (error_level.load() == 2) {
        const std::int32_t pmax = element_part_id_max;
        grow(ip_part_i2u, pmax);
        grow(ip_part_matid, pmax);
        part_total = pmax;
        for (std::int32_t k = 1; k <= pmax; ++k) {
            at(ip_part_i2u, k) = k;
            at(ip_part_matid, k) = 0;
        }
    }
    run_control.terminate = 1;
    run_settings.output_option1 = 1;
    run_settings.output_option2 = 2;
    if ((check_mask & 2) != 0) result_output(1);
    program_exit_(2);
}

} // namespace

void face_corners_record_write() {
    std::vector<std::int32_t> ids(4 * static_cast<std::size_t>(face_total));
    const std::int32_t* r = ptr(ip_face_1);
    for (std::int64_t f = 0; f < face_total; ++f)
        for (int k = 0; k < 4; ++k)
            ids[static_cast<std::size_t>(4 * f + k)] = node_i2u(r[6 * f + k]);
    bnfo_write_ints(1001, 0, ids, static_cast<std::int32_t>(ids.size()));
}

std::int32_t faces_edges_tables() {
    // Room for the largest possible counts.
    const std::int64_t fmax = face_count_estimate();
    const std::int64_t emax = edge_count_estimate();
    grow(ip_face_1, 6 * fmax);
    grow(ip_face_2, fmax + 1);
    grow(ip_face_3, 4 * fmax);
    grow(ip_face_7, 2 * fmax);
    grow(ip_edge_1, 6 * emax);
    grow(ip_edge_2, emax + 1);
    grow(ip_edge_3, 4 * emax);

    // The records.
    std::int32_t nf = 0, ne = 0;
    std::int64_t n5 = 0;
    faces_edges_build(nf, ne, n5);
    face_total = nf;
    edge_total = ne;

    // The set-up edits that move nodes, before the higher-order nodes are placed on them.
    transform_mesh();
    redistribute_mesh_cartesian();

    // Trimmed to the true counts.
    grow(ip_face_1, 6 * (nf - fmax));
    grow(ip_face_2, nf - fmax);
    grow(ip_edge_1, 6 * (ne - emax));
    grow(ip_edge_2, ne - emax);

    // Edge and face companions.
    grow(ip_edge_sharp, ne);
    grow(ip_edge_size, 3 * std::int64_t{ne});
    grow(ip_edge_spin, ne);
    grow(ip_edge_mbend, ne);
    grow(ip_face_4, nf + 1);
    grow(ip_face_5, n5);
    grow(ip_face_6, 4 * std::int64_t{nf});
    grow(ip_face_contact, nf);
    grow(ip_face_refine, nf);
    grow(ip_face_ini_area, nf);
    grow(ip_face_area, nf);
    grow(ip_face_norm, 3 * std::int64_t{nf});
    grow(ip_face_center, 3 * std::int64_t{nf});
    grow(ip_face_padding, nf);
    grow(ip_face_vmax, nf);
    grow(ip_face_size, nf);
    grow(ip_face_neigh, 4 * std::int64_t{nf});
    grow(ip_face_t, nf);
    grow(ip_face_dq, nf);
    std::fill(ptr(ip_face_dq), ptr(ip_face_dq) + nf, -1.0e20);
    grow(ip_face_thickness, nf);
    grow(ip_face_velo, 6 * std::int64_t{nf});

    // Per-family face and edge indices and element values.
    for (std::int32_t t = 1; t <= 9; ++t)
        grow(solid_family(t).face, std::int64_t{element_face_count(t)} * element_count(t));
    for (std::int32_t t = 1; t <= 9; ++t)
        grow(solid_family(t).edge, std::int64_t{element_edge_count(t)} * element_count(t));
    grow(ip_shell_edge, 4 * std::int64_t{element_counts.shell});
    grow(ip_shell_face, element_counts.shell);
    for (std::int32_t t = 1; t <= 9; ++t)
        grow(solid_family(t).esize, element_count(t));
    for (std::int32_t t = 1; t <= 9; ++t)
        grow(solid_family(t).stiffness, 6 * std::int64_t{element_count(t)});
    for (std::int32_t t = 1; t <= 9; ++t)
        grow(solid_family(t).tstiff, element_count(t));

    // Shared higher-order nodes, per-element indices, corner order.
    const std::int32_t n0 = node_total;
    faces_edges_complete(nf, ne, node_total);
    face_owner_local_faces();
    return n0;
}

void faces_edges_phase() {
    const std::int32_t n0 = faces_edges_tables();
    const std::int32_t nf = face_total;
    const std::int32_t ne = edge_total;

    // The face corners for the post-processor.
    face_corners_record_write();

    // The missing-node check follows the phase in the build.
    // Rebar: the nodes the components generate follow every node so far.
    rebar_dt_min = 1.0e20;
    const std::int32_t rebar_generated = rebar_size();
    const std::int32_t rebar_last_node = node_total;
    // Wraps only where the id check below stops the run before the ids are used.
    const auto rebar_last_id =
        static_cast<std::int32_t>(std::int64_t{node_id_max} + node_total - n0);
    if (rebar_part_count > 0) {
        rebar_arrays_create();
        node_total += rebar_generated;
    }
    // Scratch and node arrays at the final node count.
    const std::int32_t n = node_total;
    const std::int32_t added = n - n0;
    // The added nodes take the ids after the largest: they must stay inside the id range.
    if (added > 0 && node_id_max > std::numeric_limits<std::int32_t>::max() - added)
        msg_error_entity(cmd::kNode, 0, 0, 0, kInvalidNodeId, 1, node_id_max, 0, 0);
    db_reserve_setup(2);
    const std::int64_t elements = std::int64_t{element_counts.shell} + [] {
        std::int64_t s = 0;
        for (std::int32_t t = 1; t <= 9; ++t)
            s += element_count(t);
        return s;
    }();
    grow(ip_scratch_1, std::max({3 * elements, 3 * std::int64_t{nf}, 6 * std::int64_t{n}}) + 3);
    grow(ip_scratch_2, 6 * std::int64_t{n} + nf);
    grow(ip_node_i2u, added);
    node_u2i_map.reserve_more(added);
    node_u2k_map.reserve_more(added);
    grow(ip_node_bc, added);
    // The added nodes belong to no element's incidence list: empty lists, so that queries on
    // them stay inside the array.
    if (added > 0 && room(ip_node_ccon1) >= std::int64_t{n0} + 1) {
        grow(ip_node_ccon1, added);
        const std::int32_t end = at(ip_node_ccon1, std::int64_t{n0} + 1);
        for (std::int64_t k = n0 + 2; k <= n + 1; ++k)
            at(ip_node_ccon1, k) = end;
    }
    grow(ip_node_ptr_pre, 6 * std::int64_t{n} + 6);
    grow(ip_cnorm_ptr, std::int64_t{n} + 1);
    for (auto a : {ip_node_type, ip_node_type2, ip_node_ext, ip_node_free, ip_node_rigid})
        grow(a, n);
    grow(ip_node_predir, 3 * std::int64_t{n});
    grow(ip_face_ext, nf);
    grow(ip_node_coord, 3 * std::int64_t{n});
    for (auto a : {ip_node_ini_coord, ip_node_old_coord, ip_node_velo})
        grow(a, 3 * std::int64_t{n});
    grow(ip_node_vabs, n);
    for (auto a : {ip_node_acc, ip_node_disp, ip_node_force, ip_node_eforce, ip_node_gforce,
                   ip_node_mforce, ip_node_jforce})
        grow(a, 3 * std::int64_t{n});
    grow(ip_node_mass, n);
    grow(ip_node_norm, 3 * std::int64_t{n});
    for (auto a : {ip_node_area, ip_node_addstat, ip_node_addmass})
        grow(a, n);
    for (auto a : {ip_node_vecmass, ip_node_rad, ip_node_precoord})
        grow(a, 3 * std::int64_t{n});
    grow(ip_node_refmerge, n);
    grow(ip_logical, 6 * std::int64_t{n});
    grow(ip_node_ctip, n);
    grow(ip_face_ctip, nf);

    if (element_counts.rebar != 0) {
        component_rebar_input(rebar_last_node, rebar_last_id);
        rebar_geometry_assign();
        rebar_node_merge();
        rebar_initial_state();
    }
    // The part changes made before the element tables, with the rebar they moved.
    part_id_change_echo();

    // New nodes: user ids after the largest, positions from the corners; node classes.
    high_order_nodes_place(n0, n, node_id_max);
    high_order_node_flags(n);

    // Errors reported without stop so far end the run here.
    if (error_level.load() != 0) error_exit();

    // Node splitting: every node its own master until a group opens; the groups' node map.
    grow(ip_split_n2m, n);
    for (std::int32_t k = 1; k <= n; ++k)
        at(ip_split_n2m, k) = k;
    if (check_mask == 0) split_arrays_after_faces(n0);

    // 18-20. Free-face neighbours, node classes, external-face counts per node.
    free_face_neighbours();
    node_flags_compute();
    const std::int32_t k_ext = cnorm_ptr_build();
    grow(ip_cnorm_val, 3 * std::int64_t{k_ext});

    // Surface data of the initial mesh and the curved surface of higher-order meshes; the
    // moved positions become the initial ones.
    smooth_mesh(n0);
    hexq_center_nodes_update(n0);
    if (count(kRelocateNodeKeyword) > 0) node_offsets_apply();

    // Check mode that asked for the checked mesh ends here.
    if (check_mask != 0 && (check_mask & 2) != 0 && (check_mask & 4) == 0) {
        run_control.terminate = 1;
        run_control.output = 1;
        error_level = 1;
        result_output(1);
        program_exit_(0);
    }

    // 23-24. Faces of every edge and of every node.
    grow(ip_edge_fptr, std::int64_t{ne} + 1);
    std::int32_t m = 0;
    edge_face_lists(m, 1);
    grow(ip_edge_face, m);
    edge_face_lists(m, 2);
    grow(ip_node_face_ptr, std::int64_t{n} + 1);
    node_face_lists(m, 1);
    grow(ip_node_face_list, m);
    node_face_lists(m, 2);

    // Geometry of the external faces.
    grow(ip_node_static, n);
    grow(ip_face_static, nf);
    external_faces_compute(1);
    // The systems again, now on the edited node coordinates.
    if (csys_total > 0) csys_input(2);

    // Symmetry planes: one command at most.
    if (count(kBcSymmetry) > 1) msg_error(kBcSymmetry, 2, 0, 0, kMultipleCommands, 1);
    if (count(kBcSymmetry) == 1) {
        grow(ip_symm_plane_dir, 18);
        grow(ip_symm_plane_coord, 9);
        grow(ip_symm_plane_node, n);
        grow(ip_symm_plane_face, nf);
        // A plane given by a node takes that node's normal.
        if (symmetry_planes_need_normals()) node_normals_compute();
        symmetry_planes_input();
        // The node classes and normals again, now with the plane faces as inner faces.
        std::fill(ptr(ip_node_ext), ptr(ip_node_ext) + n, 0);
        node_flags_update();
    }
    element_size_factors_thin_limit();

    // Bucket grid of the external faces. The pointers need one more entry than buckets,
    // and there is at least one bucket even without faces.
    grow(ip_face_ext_ptr, std::int64_t{std::max(nf, 1)} + 1);
    grow(ip_face_ext_nbuk, 3);
    grow(ip_face_ext_bound, 6);
    external_face_buckets(m, 1);
    grow(ip_face_ext_buk, m);
    external_face_buckets(m, 2);

    // First nodal normals and areas.
    node_normals_compute();
    face_data_flag = 0;
    shell_edge_tables();
    // The element-property passes follow: the id maps and element data are complete now.
    data_phase = 0;
}

} // namespace tervane
