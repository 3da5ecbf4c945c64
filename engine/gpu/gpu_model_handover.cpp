#include "gpu/gpu_model_handover.hpp"

#include "contact/contact.hpp"
#include "contact/contact_gpu.hpp"
#include "core/gpu_element_data.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "fracture/order_constraints.hpp"
#include "gpu/gpu_element_handover.hpp"
#include "gpu/gpu_entries.hpp"
#include "gpu/particle_host_dynamics.hpp"
#include "gpu/vaa_frame.hpp"
#include "gpu/tervane_solver.hpp"
#include "loads/petrify.hpp"
#include "materials/material_standin_steps.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"
#include "model/solid_families.hpp"
#include "particles/particle_domain.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_faces.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <algorithm>
#include <string>

namespace tervane {

namespace {

template <Pool P> void* address(NamedArray<P> a) {
    return ptr(a);
}
// A per-node array, null when it does not cover every node.
template <Pool P> void* nodal_address(NamedArray<P> a) {
    return room(a) >= node_total ? ptr(a) : nullptr;
}

// Rebar hosting and the gas forces of a CFD domain stay with the CPU update.
bool plain_nodal_model() {
    return rebar_element_count == 0 && cfd_domain_count == 0;
}

std::int32_t on_if(bool b) {
    return b ? 1 : 0;
}

// The nodal update's set-up: the constraint, merge, split and symmetry lists and the counts
// and switches that decide which force vectors and lists the cycle reads.
void time_integration_handover() {
    const std::int32_t n = node_total;
    const auto nodal = [n](auto a) { return on_if(room(a) >= 3 * std::int64_t{n}); };
    // The level groups the cycle walks (none while every node moves by itself).
    const std::int64_t groups = order_constraint_lists_active() ? order_constraint_levels() : 0;
    const std::int64_t merged =
        groups > 0 ? std::max<std::int64_t>(at(ip_jcon_ptr_node, groups + 1) - 1, 0) : 0;
    std::int32_t values[16] = {n,
                               merge_tie_count,
                               static_cast<std::int32_t>(groups),
                               keyword_counts[kPetrifyKeyword - 1],
                               rebar_element_count,
                               nodal(ip_node_dforce),
                               nodal(ip_node_jforce),
                               static_cast<std::int32_t>(merged),
                               contact_count,
                               split_group_count,
                               sms_mode,
                               nodal(ip_node_vecmass),
                               nodal(ip_node_cforce),
                               symmetry_switches[0],
                               symmetry_switches[1],
                               symmetry_switches[2]};
    // The module takes the level groups' node lists at set-up, n entries each.
    for (auto a : {ip_jcon_free, ip_jcon_node})
        if (groups > 0 && room(a) < n) db_resize(a, 0, n - room(a));
    double cap = run_settings.velocity_cap_nodes;
    void* args[31] = {address(ip_split_ptr),
                      address(ip_split_list),
                      address(ip_jcon_free),
                      address(ip_jcon_node),
                      nodal_address(ip_node_rigid),
                      address(ip_icon1),
                      address(ip_icon2),
                      address(ip_rcon2),
                      address(ip_jcon1),
                      address(ip_jcon2),
                      address(ip_scon2),
                      nodal_address(ip_symm_plane_node),
                      address(ip_symm_plane_dir),
                      address(ip_symm_plane_coord)};
    for (int k = 0; k < 16; ++k)
        args[14 + k] = &values[k];
    args[30] = &cap;
    gpu::gpu_setup_time_integration_(args);
}

// The selective-mass-scaling solve on a device module over the host storage of the scaled
// system (rows and columns from 1, upper half with the halved diagonal): the module runs the
// host solve's iteration, so a host device gives the host's accelerations. False without a
// system to hand over.
bool sms_handover() {
    const std::int64_t n = node_total;
    if (gpu::gpuSolver == nullptr || room(ip_sms_row) < n + 1) return false;
    std::int32_t entries = at(ip_sms_row, static_cast<std::int32_t>(n + 1)) - 1;
    if (entries < 1 || room(ip_sms_val) < entries || room(ip_sms_col) < entries) return false;
    std::int32_t values = static_cast<std::int32_t>(3 * n);
    void* args[5] = {address(ip_sms_val), address(ip_sms_row), address(ip_sms_col), &entries,
                     &values};
    gpu::gpu_setup_conjugate_gradient_(args);
    return true;
}

// The contact entries of the cycle, through the GPU entries.
void contact_entry_pre(ContactPreParam& c) {
    // Without the nodal update on a device the contact device's coordinates come from here; with
    // it, from here too until its first step has written them (the first cycle's contact pass
    // runs before it), else the first search sees every node at the origin.
    if (gpu::gpuSolver && (gpu_phase_switches[kGpuTimeIntegration] <= 0 ||
                           !gpu::gpuSolver->nodalUpdateStepped()))
        gpu::gpuSolver->uploadContactCoordinates(ptr(ip_node_coord));
    void* args[13] = {c.force,    c.slot_distances,  c.normals,         c.sizes,
                      c.face_ext, c.points,          c.points_previous, c.contact_reals,
                      c.distance, &c.search_request, c.request,         &c.speed,
                      &c.dt};
    gpu::gpu_run_contact_pre_(args);
}
void contact_entry_search(ContactSearchParam& c) {
    void* args[14] = {c.slots,       c.slot_values,     c.active, c.corners, c.active_count,
                      c.coordinates, c.normals,         c.owners, &c.margin, c.count,
                      c.counter,     &c.search_request, &c.dt,    &c.t};
    gpu::gpu_run_contact_search_(args);
}
void contact_entry_wait() {
    gpu::gpu_wait_contact_();
}
void contact_entry_update(const std::int32_t* keys, const std::int32_t* signs,
                          const float* offsets) {
    gpu::gpu_update_polygons_(keys, signs, offsets);
}
void contact_entry_previous(const double* coordinates) {
    gpu::gpu_set_contact_update_prev_coord_(coordinates);
}
void contact_entry_active_list() {
    if (gpu::gpuSolver)
        gpu::gpuSolver->setPolygonActiveList(ptr(ip_csup_active), ptr(ip_csup_conn),
                                             ptr(ip_csup_edge), ptr(ip_csup_parloc));
}

// The contact surfaces: the contact triangles with their faces, when the contact or particle
// phase was asked for on a device. Without the device search the contact forces stay on the
// CPU; the surfaces follow every cycle through the contact entries installed here.
void polygon_handover() {
    const bool asked = gpu_phase_switches[kGpuContact] > 0 ||
                       gpu_phase_switches[kGpuParticles] > 0 || gpu_contact_requested == 1;
    if (!asked || contact_triangle_count == 0 || gpu::gpuSolver == nullptr) return;
    std::int32_t values[6] = {contact_count,          node_total,         face_total,
                              contact_triangle_count, contact_node_count, kContactCandidateSlots};
    void* args[16] = {&values[0],
                      &values[1],
                      &values[2],
                      &values[3],
                      &values[4],
                      &values[5],
                      address(ip_csup_conn),
                      address(ip_csup_edge),
                      address(ip_csup_gpu_part),
                      address(ip_csup_face),
                      address(ip_face_1),
                      address(ip_part_matid),
                      address(ip_mat_type),
                      address(ip_csup_ptr_pene),
                      address(ip_csup_parloc),
                      address(ip_csup_tthick)};
    gpu::gpu_setup_polygons_(args);
    ContactDeviceEntries e;
    e.run_contact_pre = contact_entry_pre;
    e.update_polygons = contact_entry_update;
    e.set_active_list = contact_entry_active_list;
    e.set_previous_coordinates = contact_entry_previous;
    if (gpu_phase_switches[kGpuContact] > 0 && contact_count > 0) {
        // The device search: the pairs of the force pass come from the contact module.
        void* search[15] = {&values[0],
                            &values[1],
                            &values[2],
                            &values[3],
                            &values[4],
                            &values[5],
                            address(ip_csup_conn),
                            address(ip_csup_edge),
                            address(ip_csup_gpu_part),
                            address(ip_csup_face),
                            address(ip_face_1),
                            address(ip_csup_ptr_pene),
                            address(ip_csup_xi),
                            address(ip_csup_pthick),
                            address(ip_csup_element)};
        gpu::gpu_setup_contact_(search);
        e.run_contact_search = contact_entry_search;
        e.wait_contact = contact_entry_wait;
    }
    contact_device_entries_install(e);
}

// The element phases go to the element modules when every family present has its device
// phases; otherwise they stay on the CPU. Stiffness damping goes with them, so the shells
// would lose theirs: a damped model with shells stays on the CPU.
void element_handover() {
    std::int32_t& elements = gpu_phase_switches[kGpuElements];
    if (elements <= 0) return;
    const bool shells = element_count(kShellTri) > 0 || element_count(kShellQuad) > 0;
    bool built = gpu::gpuSolver != nullptr && !(stiffness_damping_switch == 1 && shells);
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0 && !gpu::element_phases_built(t)) built = false;
    if (!built) {
        elements = 0;
        return;
    }
    gpu::gpu_element_handover();
    // The stress update goes with the elements when every module runs it on its device;
    // otherwise the modules are set up again for the host update, without a second check.
    if (gpu_element_switch == 1 && !gpu::gpuSolver->elementStressRuns()) {
        gpu_element_switch = 0;
        gpu::gpu_element_setup();
    }
}

static_assert(kVaaDeviceTableWords == gpu::kVaaVolumeTableWords);

// The trajectory analysis's frames on the assessment module: the run record packed from the
// solver core's arrays, protected-volume mode through the short entry, vital volumes through
// the full one.
std::int32_t vaa_device_run(VaaDeviceArrays& a) {
    VaaWork& w = *a.work;
    std::int32_t edgeMode = 0;
    const std::initializer_list<void*> outputs = {
        address(ip_va_layer_ptr), address(ip_va_layer_mat),  address(ip_va_layer_pid),
        address(ip_va_layer_thick), address(ip_va_layer_lof), address(ip_va_layer_ang),
        address(ip_node_coord),   address(ip_va_search_ptr), address(ip_va_search_list),
        address(ip_face_1),       address(ip_face_2),        address(ip_face_3)};
    const std::initializer_list<void*> model = {w.edge_pointers.data(),
                                                w.edge_list.data(),
                                                w.edge_material.data(),
                                                address(ip_va_face_eprop),
                                                address(ip_va_element_id),
                                                address(ip_va_element_type),
                                                address(ip_va_element_conn),
                                                address(ip_va_element_rha),
                                                w.material_rows.data(),
                                                w.fragment_of.data(),
                                                address(ip_va_idata),
                                                address(ip_va_sdata),
                                                address(ip_va_angle)};
    if (a.vital <= 0) {
        void* args[33] = {address(ip_va_coord), address(ip_va_dir), address(ip_va_damage),
                          address(ip_va_hit_coord)};
        std::copy(outputs.begin(), outputs.end(), args + 4);
        std::copy(model.begin(), model.end(), args + 16);
        args[29] = &edgeMode;
        args[30] = a.masking_parts;
        args[31] = &a.masking;
        args[32] = &a.parts;
        return static_cast<std::int32_t>(gpu::gpu_run_vaa_(args));
    }
    void* args[43] = {address(ip_va_coord), address(ip_va_dir), address(ip_va_damage),
                      address(ip_va_fragment), address(ip_va_hit_coord)};
    std::copy(outputs.begin(), outputs.end(), args + 5);
    args[17] = address(ip_face_norm);
    args[18] = address(ip_face_center);
    args[19] = address(ip_face_area);
    std::copy(model.begin(), model.end(), args + 20);
    args[33] = &edgeMode;
    args[34] = a.membership;
    args[35] = w.armour_parts.data();
    args[36] = a.sensitivity;
    args[37] = a.tables;
    args[38] = &a.vital;
    args[39] = &a.parts;
    args[40] = a.masking_parts;
    args[41] = &a.masking;
    args[42] = &a.spall;
    return static_cast<std::int32_t>(gpu::gpu_run_vaa_full_(args));
}

// The *VAA assessment's model to the device module: the grid records of the set-up, the
// curves, the face tables of the solid families and shells, the counts, and the command and
// model arrays that a builder on the device side would read. Off when no module was made.
void vaa_handover() {
    std::int32_t& assessment = gpu_phase_switches[kGpuAssessment];
    vaa_device_run_install(nullptr);
    if (assessment <= 0) return;
    // Only the *VAA command has the grid records the module takes; the older assessment
    // stays with its own march.
    if (vaa_switch != 1 || room(ip_va_idata) < 24 || room(ip_va_sdata) < 29 ||
        at(ip_va_idata, 12) == 0 || gpu::gpuSolver == nullptr) {
        assessment = 0;
        return;
    }
    const std::int32_t cellFaces = static_cast<std::int32_t>(vaa_face_data());
    std::int32_t solids[9];
    for (std::int32_t t = 1; t <= 9; ++t)
        solids[t - 1] = element_count(t);
    std::int32_t values[10] = {element_count(kShellList), node_total,     face_total,
                               curve_entry_count,         material_total, cellFaces,
                               vaa_vital_volume_count_(), part_total,     vaa_masking_count_(),
                               vaa_spall_count_()};
    std::int32_t none = 0, done = 0;
    void* args[48] = {address(ip_va_idata), address(ip_va_sdata), address(ip_lc_idat),
                      address(ip_lc_val)};
    for (std::int32_t t = 1; t <= 9; ++t)
        args[3 + t] = address(solid_family(t).face);
    args[13] = address(ip_shell_face);
    args[14] = address(ip_face_ext);
    args[15] = solids;
    for (int k = 0; k < 10; ++k)
        args[16 + k] = &values[k];
    const std::initializer_list<void*> model = {address(sub(ip_ikey, kVaaKeyword)),
                                                address(sub(ip_rkey, kVaaKeyword)),
                                                address(sub(ip_ckey, kVaaKeyword)),
                                                address(ip_node_coord),
                                                address(ip_mat_parm),
                                                address(ip_table_idata),
                                                address(ip_table_val),
                                                address(ip_face_1),
                                                address(ip_face_2),
                                                address(ip_face_3),
                                                address(ip_face_norm),
                                                address(ip_face_center),
                                                address(ip_face_size),
                                                address(ip_face_area),
                                                address(ip_split_n2m)};
    std::copy(model.begin(), model.end(), args + 26);
    // No older spall or fragment lists: their counts are 0.
    args[41] = &none;
    args[44] = address(ip_frag_num);
    args[45] = address(ip_frag_list);
    args[46] = &none;
    args[47] = &done;
    gpu::gpu_setup_vaa_(args);
    if (done != 1)
        assessment = 0;
    else
        vaa_device_run_install(vaa_device_run);
}

// The particle domain, when its particles were asked for on a device: the solver object builds
// the particle module from it, and the memory plan places it.
void particle_handover() {
    if (gpu_particles_requested != 1 || pdomain_count == 0 || gpu::gpuSolver == nullptr) return;
    if (room(ip_pdomain_idata) < kPdomainWords) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    ParticleView v;
    v.n_air = id[0];
    v.n_he = id[1];
    v.n_soil = id[2];
    v.n_sph = id[3];
    if (v.n_tot() <= 0) return;
    v.coord = ptr(ip_pdomain_coord);
    v.cmat_soil = ptr(ip_pdomain_cmat_soil);
    v.capacity = pdomain_module.candidates;
    gpu::particle_domain_hand_over(v);
}

} // namespace

void gpu_model_handover() {
    // The contact entries of an earlier run of the process go with its solver object.
    contact_device_entries_install(ContactDeviceEntries{});
    if (check_mask > 0) return;
    // The particle and CFD phases take their own device paths, their switches are never on
    // here; the contact surfaces are kept on a device when asked for, with the device search
    // unless it was forced onto the CPU. The assessment module takes the *VAA model. The element
    // modules take the kinematics and forces, and the stress update where their material blocks
    // allow it.
    polygon_handover();
    element_handover();
    if (gpu_phase_switches[kGpuElements] <= 0) gpu_element_switch = 0;
    standin_steps::gpu_host_notice_settle(gpu_element_switch != 1);
    // With the stress update on the devices they hold the element state: host readers fetch it.
    gpu::gpu_element_state_flag = gpu_element_switch == 1 ? 1 : 0;
    std::int32_t& integration = gpu_phase_switches[kGpuTimeIntegration];
    // With selective mass scaling the nodal update stays on the CPU and the switch stands for
    // the scaled system's solve.
    if (integration > 0 && node_total > 0 && sms_mode == 0 && plain_nodal_model())
        time_integration_handover();
    else if (!(integration > 0 && node_total > 0 && sms_mode == 1 && sms_handover()))
        integration = 0;
    vaa_handover();
    particle_handover();
    gpu::gpu_allocate_device_memory_();
    // The modules of the plan take the initial element state (a continued run's included).
    if (gpu_phase_switches[kGpuElements] > 0) gpu::gpu_element_state_upload();
    // A continued run's particle module goes on from where the dumped run's left off.
    if (gpu_particles_requested == 1 && pdomain_count > 0) gpu::particle_domain_resume();
}

void gpu_material_check() {
    using namespace gpu;
    if (gpu_phase_switches[kGpuElements] == 0) {
        gpu_element_switch = 0;
        return;
    }
    gpu_fetch_fmat_flag = gpu_fetch_umat_flag = 0;
    std::string library = user_material_path;
    library.erase(library.find_last_not_of(' ') + 1);
    for (std::int32_t t = 1; t <= 9; ++t)
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t type = element_mat_type(e, t);
            std::int32_t supported = 0;
            gpu_material_supported_(library.c_str(), type, supported);
            if (supported == 0) gpu_element_switch = 0;
            if ((type >= 10 && type <= 17) || type == 28 || type == 40 || type == 45)
                gpu_fetch_fmat_flag = 1;
            if (type == 30 || type == 35 || type == 44 || type == 45 || type == 67)
                gpu_fetch_umat_flag = 1;
            if (type == 40) gpu_material40_flag = 1;
        }
    if (gpu_element_switch == 1) gpu_fetch_fmat_flag = gpu_fetch_umat_flag = 0;
}

} // namespace tervane
