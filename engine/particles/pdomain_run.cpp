// The particle-domain step and the particle update of one cycle over the domain's arrays.
#include "particles/pdomain_run.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/units.hpp"
#include "elements/erosion.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"
#include "particles/blast_export.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_dynamics.hpp"
#include "particles/particle_face_projection.hpp"
#include "particles/particle_ties.hpp"
#include "particles/pdomain_carry.hpp"
#include "particles/particle_structure_contact.hpp"
#include "particles/pdomain_passes.hpp"
#include "particles/pdomain_prescribed.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_start.hpp"
#include "particles/pdomain_step.hpp"
#include "particles/sph_cleanup.hpp"
#include "particles/sph_jet.hpp"
#include "particles/sph_step.hpp"
#include "particles/sph_water_tunnel.hpp"
#include "shells/rebar_run.hpp"

#include <algorithm>
#include <bit>
#include <array>
#include <cassert>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

double pdomain_contact_bound = 0.0;
std::array<double, 2> pdomain_contact_works{};
double pdomain_wall_work = 0.0;

namespace {

constexpr int kDomainUnit = 129;
constexpr int kSubDomainUnit = 130;

// The particle-structure contacts: the faces packed once at set-up and the contacts' scratch,
// sized once so that the cycle allocates nothing.
struct ContactState {
    bool on = false;
    std::vector<std::int32_t> face_nodes, face_kind, face_part, face_shell;
    std::vector<std::int32_t> pointers, entries, ranges, particle_cells, cell_pointers,
        cell_entries;
    std::vector<float> coord2, velo2;
    std::vector<double> face_work;
    std::vector<FaceStart> face_starts;
    std::vector<FaceStartSlot> face_start_slots;
    std::vector<std::uint8_t> near_empty;
    ParticleContactWorkspace w;
    ParticleContactResults out;
    double elastic = 0.0; // spring energy of the grains' face contacts of this cycle
};

struct RunState {
    ParticleEnergies e;
    std::array<std::array<double, 3>, 4> momentum{};
    std::array<SubdomainSums, kSubdomainSumRecords> sums{};
    // Scratch of one soil particle's old contacts (capacity ints, 6 capacity floats).
    std::vector<std::int32_t> old_list;
    std::vector<float> old_disp;
    std::string line;
    ParticleDampingHook damping = nullptr;
    ParticleDeviceRoutines device;
    bool sized = false;
    // The particles all come from an earlier run's state file and no cycle has run yet: their
    // velocities stand half a step behind and the SPH stresses one step behind the positions.
    bool resumed = false;
    // Some particles, not all, come from a state file and no cycle has run yet: those go on as
    // `resumed` says, the new ones start as at time 0.
    bool mixed = false;
    ContactState contact;
    SphEnergies sph;
    // The device step's return slots, and the step lengths of saved particles during the
    // update's dynamics (what its arguments do not carry).
    ParticleDeviceSlots slots;
    ParticleStepTimes cycle_times;
};
RunState rs;

std::int32_t word(std::int32_t j) {
    return ptr(ip_pdomain_idata)[j - 1];
}

// The view of this cycle over the named arrays (their addresses may move between cycles).
ParticleView domain_view() {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const float* rd = ptr(ip_pdomain_rdata);
    ParticleView v;
    v.n_air = id[0];
    v.n_he = id[1];
    v.n_soil = id[2];
    v.n_sph = id[3];
    v.coord = ptr(ip_pdomain_coord);
    v.velo = ptr(ip_pdomain_velo);
    v.mass = ptr(ip_pdomain_mass);
    v.rad = ptr(ip_pdomain_rad);
    v.eint = ptr(ip_pdomain_eint);
    v.xi = ptr(ip_pdomain_xi);
    v.tdet = ptr(ip_pdomain_tdet);
    v.edet = ptr(ip_pdomain_edet);
    v.cinit = ptr(ip_pdomain_cinit);
    v.force = ptr(ip_pdomain_force);
    v.fforce = ptr(ip_pdomain_fforce);
    v.dforce = ptr(ip_pdomain_dforce);
    v.leak = ptr(ip_pdomain_leak);
    v.active = ptr(ip_pdomain_active);
    v.collide = ptr(ip_pdomain_collide);
    v.capacity = pdomain_module.candidates;
    v.clist = ptr(ip_pdomain_clist);
    v.cdisp = ptr(ip_pdomain_cdisp);
    v.mdisp = ptr(ip_pdomain_mdisp);
    v.cmat_soil = ptr(ip_pdomain_cmat_soil);
    v.soil_dim = std::max(v.n_soil, 1);
    v.old_list = rs.old_list.data();
    v.old_disp = rs.old_disp.data();
    v.cell_start = ptr(ip_pdomain_ptr_cell);
    v.cell_list = ptr(ip_pdomain_cell);
    v.bukmass = ptr(ip_pdomain_bukmass);
    v.bukvelo = ptr(ip_pdomain_bukvelo);
    v.bukpres = ptr(ip_pdomain_bukpres);
    for (int a = 0; a < 3; ++a)
        v.nb[a] = std::max(id[9 + a], 1);
    for (int k = 0; k < 6; ++k) {
        v.box[k] = rd[k];
        v.walls[k] = id[19 + k];
    }
    for (int k = 0; k < 7; ++k)
        v.bucket_box[k] = rd[6 + k];
    return v;
}

// Step 2: each trigger function once per cycle; a trigger that fires lights its group.
void detonation_triggers(const ParticleView& v, double t) {
    const std::int32_t first = v.n_air + 1, last = v.n_gas();
    std::int32_t* fdet = ptr(ip_pdomain_fdet);
    const bool embedded = pdomain_step_switch == 1;
    for (std::int32_t p = first; p <= last; ++p) {
        const std::int32_t f = fdet[p - 1];
        if (f <= 0) continue;
        if (embedded) pdomain_embedded_sync(3);
        if (curve_value(f, t) > 0.0) {
            const std::int32_t* xd = ptr(ip_pdomain_xdet) + 3 * std::int64_t{p - 1};
            double point[3];
            bool has_point = false;
            if (xd[0] != 0 && xd[1] != 0 && xd[2] != 0) {
                for (int a = 0; a < 3; ++a)
                    point[a] = curve_value(xd[a], t);
                has_point = true;
                std::int32_t best = 0;
                double nearest = 0.0;
                for (std::int32_t q = first; q <= last; ++q) {
                    if (fdet[q - 1] != f || v.leak[q - 1] == 1) continue;
                    const float* x = v.coord + std::int64_t{kParticleCoordStride} * (q - 1);
                    const double d = std::hypot(x[0] - point[0], x[1] - point[1], x[2] - point[2]);
                    if (best == 0 || d < nearest) {
                        best = q;
                        nearest = d;
                    }
                }
                if (best != 0) v.tdet[best - 1] = -1e20f;
            } else {
                has_point = pdomain_detonation_point(f, point);
            }
            pdomain_detonation_times(f, first, last, has_point ? point : nullptr);
            fdet = ptr(ip_pdomain_fdet);
        } else {
            for (std::int32_t q = p + 1; q <= last; ++q)
                if (fdet[q - 1] == f) fdet[q - 1] = -f;
        }
        if (embedded) pdomain_embedded_sync(2);
    }
    for (std::int32_t p = first; p <= last; ++p)
        fdet[p - 1] = std::abs(fdet[p - 1]);
}

[[noreturn]] void non_finite_stop(std::int64_t p, double t) {
    const std::int32_t* type = ptr(ip_pdomain_type);
    const std::int32_t s = type[p - 1];
    const std::int32_t id =
        s >= 1 && room(ip_pdomain_subid) >= s ? at(ip_pdomain_subid, s) : std::int32_t{0};
    std::cerr << " Error: *PARTICLE_DOMAIN: particle " << p << " of sub-domain " << id
              << " has a non-finite position or velocity at time " << ffmt::E(t, 13, 6) << '\n';
    program_exit_(1);
    std::abort();
}

void domain_line(double t, const ParticleEnergies& e, const double* w, double wflux) {
    std::string& s = rs.line;
    s = ffmt::E(t, 13, 6);
    for (int k = 0; k < 13; ++k)
        s += ffmt::E(w[k], 13, 5);
    s += ffmt::E(wflux, 13, 5);
    s += ffmt::E(e.wcont, 13, 5);
    for (const auto& m : rs.momentum)
        for (double c : m)
            s += ffmt::E(c, 13, 5);
    s += ffmt::I(e.collisions, 9);
    io::unit_write(kDomainUnit, s);
}

void sub_domain_lines(const ParticleView& v, double t) {
    const std::int32_t top =
        pdomain_subdomain_sums(v, ptr(ip_pdomain_type), ptr(ip_pdomain_element),
                               ptr(ip_pdomain_reactant), ptr(ip_pdomain_oxygen), rs.sums);
    for (std::int32_t k = 1; k <= top; ++k) {
        const SubdomainSums& r = rs.sums[static_cast<std::size_t>(k - 1)];
        const double m = std::max(r.mass, 1e-20);
        const std::int32_t id = room(ip_pdomain_subid) >= k ? at(ip_pdomain_subid, k) : 0;
        std::string& s = rs.line;
        s = ffmt::E(t, 13, 6) + ffmt::I(id, 9) + ffmt::E(r.mass, 13, 5);
        for (int a = 0; a < 3; ++a)
            s += ffmt::E(r.momentum[a] / m, 13, 5);
        for (int a = 0; a < 3; ++a)
            s += ffmt::E(r.momentum[a], 13, 5);
        // Internal energy per sub-domain comes with the SPH materials; 0 for discrete ones.
        s += ffmt::E(r.wk, 13, 5) + ffmt::E(0.0, 13, 5) + ffmt::E(r.wc, 13, 5);
        s += ffmt::I(r.count, 9);
        io::unit_write(kSubDomainUnit, s);
    }
}

// The contact type: the command's, 1 when SPH sub-domains meet a structure entity.
std::int32_t contact_type() {
    constexpr std::int32_t kDomainCommand = 132;
    if (pdomain_has_sph() == 2) return 1;
    return cmd::int_length(kDomainCommand) >= 9 ? cmd::int_word(kDomainCommand, 9) : 0;
}

struct ContactCall {
    ParticleContactView c;
    ParticleContactDomain d;
    StructureView s;
    StructureLoads l;
    ParticleContactSettings set;
};

// The views of this cycle over the named arrays and the set-up's packed faces.
ContactCall contact_call(const ParticleView& v) {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const float* rd = ptr(ip_pdomain_rdata);
    const ContactState& cs = rs.contact;
    ContactCall k;
    k.c.old_coord = ptr(ip_pdomain_old_coord);
    k.c.tsearch = ptr(ip_pdomain_tsearch);
    k.c.nearface = ptr(ip_pdomain_nearface);
    k.c.cflg2 = ptr(ip_pdomain_cflg2);
    k.c.eta = ptr(ip_pdomain_eta);
    k.c.crad = ptr(ip_pdomain_crad);
    k.c.fdisp = ptr(ip_pdomain_fdisp);
    k.c.cont_fdp = ptr(ip_pdomain_cont_fdp);

    const std::int32_t face_first = at(ip_pdomain_ptr_face, 1);
    const std::int32_t node_first = at(ip_pdomain_ptr_node, 1);
    k.d.faces = ptr(ip_pdomain_face) + (face_first - 1);
    k.d.face_count = at(ip_pdomain_ptr_face, 2) - face_first;
    k.d.nodes = ptr(ip_pdomain_node) + (node_first - 1);
    k.d.node_count = at(ip_pdomain_ptr_node, 2) - node_first;

    StructureView& s = k.s;
    const std::int64_t n = node_total;
    s.node_count = node_total;
    s.face_count = face_total;
    s.node_coord = ptr(ip_node_coord);
    s.node_velo = ptr(ip_node_velo);
    s.node_norm = ptr(ip_node_norm);
    s.node_mass = ptr(ip_node_mass);
    s.node_ext = ptr(ip_node_ext);
    s.node_free = ptr(ip_node_free);
    if (room(ip_icon1) >= n + 1 && at(ip_icon1, n + 1) > 1 &&
        room(ip_icon2) >= at(ip_icon1, n + 1) - 1 && room(ip_rcon2) >= at(ip_icon1, n + 1) - 1) {
        s.icon1 = ptr(ip_icon1);
        s.icon2 = ptr(ip_icon2);
        s.rcon2 = ptr(ip_rcon2);
    }
    s.face_nodes = cs.face_nodes.data();
    s.face_kind = cs.face_kind.data();
    s.face_ext = ptr(ip_face_ext);
    s.face_part = cs.face_part.data();
    s.face_shell = cs.face_shell.data();
    s.face_neigh =
        room(ip_face_neigh) >= 4 * std::int64_t{face_total} ? ptr(ip_face_neigh) : nullptr;
    s.face_norm = ptr(ip_face_norm);
    s.face_center = ptr(ip_face_center);
    s.face_area = ptr(ip_face_area);
    s.face_padding = ptr(ip_face_padding);
    s.face_vmax = ptr(ip_face_vmax);
    s.csup_npene = room(ip_csup_npene) >= 5 * n ? ptr(ip_csup_npene) : nullptr;

    StructureLoads& l = k.l;
    l.face_impulse = ptr(ip_pdomain_face_imp);
    constexpr std::int64_t kIntensityColumn = 5;
    if (room(ip_face_val) >= kIntensityColumn * face_total)
        l.face_intensity = ptr(ip_face_val) + (kIntensityColumn - 1) * face_total;
    l.node_store = ptr(ip_pdomain_impulse);
    l.node_force = ptr(ip_node_force);
    l.node_pforce = room(ip_node_pforce) >= 3 * n ? ptr(ip_node_pforce) : nullptr;
    l.node_damping = ptr(ip_pdomain_cont_fdn);
    l.part_sums = ptr(ip_pdomain_ascii);
    l.part_count = part_total;
    const bool exporting = blast_export == 1 && room(ip_blastexp_iface) >= face_total &&
                           room(ip_blastexp_rface) >= kBlastExportRecordWords * face_total;
    if (exporting) {
        l.blast_iface = ptr(ip_blastexp_iface);
        l.blast_rface = ptr(ip_blastexp_rface);
        l.blast_track_peak = blast_export_track_hook;
    }

    ParticleContactSettings& set = k.set;
    const auto& td = time_data;
    set.ctype = contact_type();
    // The particle dynamics runs on the host, so the contacts take the host path too.
    set.gpu = false;
    set.margin = false;
    // The powder burn keeps its switch off until it is built.
    set.powder_burn = false;
    set.blast_export = exporting;
    set.penalty_contacts = contact_count;
    set.t = td[kCurrentTime];
    set.t_start = time_start;
    set.dt_prev = td[kPreviousStep];
    set.dt = td[kTimeStep];
    set.t_off = rd[25];
    set.speed_limit2 = rd[61];
    set.mu = rd[17];
    set.stiffness = rd[18];
    set.dt_floor = rd[47];
    set.tau = rd[26];
    set.smoothing = rd[27];
    set.gpu_speeds[0] = rd[64];
    set.gpu_speeds[1] = rd[65];
    set.metre_per_second = current_unit_factors[6];
    for (int a = 0; a < 6; ++a) {
        set.domain_box[a] = rd[a];
        set.particle_box[a] = rd[70 + a];
    }
    for (int a = 0; a < 3; ++a)
        set.particle_cells[a] = std::max(id[9 + a], 1);
    (void)v;
    return k;
}

// Set-up of the contacts of a domain whose entity selects structure faces: the contact arrays,
// the packed faces and the workspace, once.
void contact_setup() {
    ContactState& cs = rs.contact;
    cs = ContactState{};
    if (pdomain_module.faces <= 0 || face_total <= 0) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t n = std::int64_t{id[0]} + id[1] + id[2] + id[3];
    const std::int64_t n_gas = std::max<std::int64_t>(std::int64_t{id[0]} + id[1], 1);
    const std::int64_t solids = std::int64_t{id[2]} + id[3];
    const std::int64_t nodes = node_total, faces = face_total;
    const bool old_missing = room(ip_pdomain_old_coord) < 4 * n;
    db_room_at_least(ip_pdomain_old_coord, 4 * n);
    if (old_missing) {
        const float* x = ptr(ip_pdomain_coord);
        float* o = ptr(ip_pdomain_old_coord);
        for (std::int64_t p = 0; p < n; ++p)
            for (int a = 0; a < 3; ++a)
                o[4 * p + a] = x[kParticleCoordStride * p + a];
    }
    for (auto a : {ip_pdomain_tsearch, ip_pdomain_eta, ip_pdomain_crad})
        db_room_at_least(a, std::max<std::int64_t>(n, 1));
    db_room_at_least(ip_pdomain_cflg2, std::max<std::int64_t>(n, 1));
    db_room_at_least(ip_pdomain_nearface, kNearFaces * n_gas);
    for (auto a : {ip_pdomain_fdisp, ip_pdomain_cont_fdp})
        db_room_at_least(a, 3 * std::max<std::int64_t>(n, 1));
    db_room_at_least(ip_pdomain_cont_fdn, 3 * nodes);
    db_room_at_least(ip_pdomain_impulse, 3 * nodes);
    db_room_at_least(ip_pdomain_face_imp, kFaceImpulseWords * faces);
    db_room_at_least(ip_pdomain_ascii, kPartContactWords * std::int64_t{std::max(part_total, 1)});
    // Room behind the device step's block of the domain's GPU words for the device contact's
    // history (see particle_contact_run).
    if (gpu_particles_requested == 1 && room(ip_pdomain_igpu) >= 100) {
        db_room_at_least(ip_pdomain_igpu, 100 + 4 * solids);
        db_room_at_least(ip_pdomain_rgpu, 100 + 5 * n + solids + 3 * nodes);
    }
    // The nodes receive particle forces: their impulse records exist and are kept.
    db_room_at_least(ip_node_pforce, 3 * nodes);
    db_room_at_least(ip_node_impulse, nodes);
    impulse_flag = 1;

    cs.face_nodes.assign(static_cast<std::size_t>(kFaceNodesMax * faces), 0);
    cs.face_kind.assign(static_cast<std::size_t>(faces), 0);
    cs.face_part.assign(static_cast<std::size_t>(faces), 0);
    cs.face_shell.assign(static_cast<std::size_t>(faces), 0);
    constexpr std::int32_t kShellOwner = 100;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const auto q = static_cast<std::size_t>(f - 1);
        std::int32_t* nodes = cs.face_nodes.data() + kFaceNodesMax * q;
        face_nodes(f, nodes);
        cs.face_kind[q] = std::clamp(face_kind(f), 0, 6);
        // A quadrilateral whose fourth corner repeats its third keeps that corner for its shape
        // (face_nodes gives 0 there); the corner count still sees a triangle.
        if (cs.face_kind[q] % 2 == 0 && nodes[3] == 0) nodes[3] = nodes[2];
        const std::int32_t j = at(ip_face_2, f);
        if (j >= 1 && j < at(ip_face_2, f + 1)) {
            cs.face_part[q] = face_owner_part(j);
            cs.face_shell[q] = at(ip_face_3, 2 * std::int64_t{j}) == kShellOwner ? 1 : 0;
        }
    }

    const ParticleView v = domain_view();
    const ContactCall k = contact_call(v);
    const auto size = [&](int a) {
        return static_cast<std::size_t>(particle_contact_workspace_size(a, v, k.d, k.s, k.set));
    };
    cs.pointers.assign(size(0), 0);
    cs.entries.assign(size(1), 0);
    cs.ranges.assign(size(2), 0);
    cs.particle_cells.assign(size(3), 0);
    cs.cell_pointers.assign(size(4), 0);
    cs.cell_entries.assign(size(5), 0);
    cs.coord2.assign(size(6), 0.0f);
    cs.velo2.assign(size(6), 0.0f);
    cs.face_work.assign(size(7), 0.0);
    cs.near_empty.assign(size(8), 0);
    cs.face_starts.assign(size(9), FaceStart{});
    cs.face_start_slots.assign(size(9), FaceStartSlot{});
    ParticleContactWorkspace& w = cs.w;
    w.face_pointers = cs.pointers.data();
    w.face_entries = cs.entries.data();
    w.face_ranges = cs.ranges.data();
    w.particle_cell = cs.particle_cells.data();
    w.cell_pointers = cs.cell_pointers.data();
    w.cell_entries = cs.cell_entries.data();
    w.coord2 = cs.coord2.data();
    w.velo2 = cs.velo2.data();
    w.face_work = cs.face_work.data();
    w.near_empty = cs.near_empty.data();
    w.face_starts = cs.face_starts.data();
    w.face_start_slots = cs.face_start_slots.data();
    w.face_start_count = static_cast<std::int64_t>(cs.face_starts.size());
    cs.on = true;
}

} // namespace

std::int64_t pdomain_carry_room(std::int64_t word, std::int64_t after, std::int64_t need) {
    const std::int64_t at = ptr(ip_pdomain_igpu)[word];
    if (at >= after && room(ip_pdomain_rgpu) >= at + need) return at;
    const std::int64_t start = std::max(room(ip_pdomain_rgpu), after);
    db_room_at_least(ip_pdomain_rgpu, start + need);
    ptr(ip_pdomain_igpu)[word] = static_cast<std::int32_t>(start);
    return start;
}

float* pdomain_carry_block(std::int64_t word, std::int64_t reals) {
    if (room(ip_pdomain_igpu) <= word) return nullptr;
    const std::int64_t at = ptr(ip_pdomain_igpu)[word];
    if (at < kCarryFirstReal || room(ip_pdomain_rgpu) < at + reals) return nullptr;
    return ptr(ip_pdomain_rgpu) + at;
}

void pdomain_sph_blocks_room(std::int64_t S, bool strains) {
    db_room_at_least(ip_pdomain_igpu, kCarryFirstReal);
    db_room_at_least(ip_pdomain_rgpu, kCarryFirstReal);
    // Whether each block holds a dump's state is read before either is placed: placing one
    // writes the SPH count both belong to.
    const std::int32_t* w = ptr(ip_pdomain_igpu);
    const bool same = w[kCarrySphCountWord] == S;
    const bool strains_kept = strains && same && w[kFluidFlagWord] == 1 &&
                              pdomain_carry_block(kFluidStartWord, 6 * S) != nullptr;
    const bool work_kept =
        same && w[kWorkFlagWord] == 1 && pdomain_carry_block(kWorkStartWord, S) != nullptr;
    std::int64_t after = kCarryFirstReal;
    if (strains) {
        const std::int64_t at = pdomain_carry_room(kFluidStartWord, after, 6 * S);
        if (!strains_kept) std::fill_n(ptr(ip_pdomain_rgpu) + at, 6 * S, 0.0f);
        after = at + 6 * S;
    }
    const std::int64_t at = pdomain_carry_room(kWorkStartWord, after, S);
    if (!work_kept) {
        std::fill_n(ptr(ip_pdomain_rgpu) + at, S, -1.0f);
        const double zero[3] = {};
        pdomain_work_sums_put(zero);
    }
    std::int32_t* u = ptr(ip_pdomain_igpu);
    u[kCarrySphCountWord] = static_cast<std::int32_t>(S);
    if (strains) u[kFluidFlagWord] = 1;
    u[kWorkFlagWord] = 1;
}

void pdomain_work_sums_put(const double* moved) {
    if (room(ip_pdomain_igpu) < kWorkSumsWord + 6) return;
    std::int32_t* w = ptr(ip_pdomain_igpu) + kWorkSumsWord;
    for (int k = 0; k < 3; ++k) {
        const auto b = std::bit_cast<std::uint64_t>(moved[k]);
        w[2 * k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(b & 0xffffffffu));
        w[2 * k + 1] = static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 32));
    }
}

void pdomain_work_sums_get(double* moved) {
    std::fill_n(moved, 3, 0.0);
    if (room(ip_pdomain_igpu) < kWorkSumsWord + 6) return;
    const std::int32_t* w = ptr(ip_pdomain_igpu) + kWorkSumsWord;
    for (int k = 0; k < 3; ++k)
        moved[k] = std::bit_cast<double>(
            std::uint64_t{static_cast<std::uint32_t>(w[2 * k])} |
            std::uint64_t{static_cast<std::uint32_t>(w[2 * k + 1])} << 32);
}

namespace {

// Room in the domain's GPU reals for the device step's per-particle state (3 reals per gas and
// 4 per SPH particle, see particle_host_dynamics), behind the device contact's history, so that
// a dump carries it, and behind that for the SPH particles' fluid strains (6 reals each). Their
// starts go in integers 14 and 18 of the GPU words; a continued run keeps the dumped run's
// starts while the particle counts stay, and a dump without the second block gets it at the end.
void device_carry_room() {
    if (gpu_particles_requested != 1 || room(ip_pdomain_igpu) < 100) return;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t n = std::int64_t{id[0]} + id[1] + id[2] + id[3];
    const std::int64_t need = 3 * (std::int64_t{id[0]} + id[1]) + 4 * std::int64_t{id[3]};
    // The contact history's end (its room in contact_setup).
    const std::int64_t after =
        rs.contact.on ? 100 + 5 * n + std::int64_t{id[2]} + id[3] + 3 * std::int64_t{node_total}
                      : 100;
    constexpr std::int64_t kCarryStart = 13;
    const std::int64_t start = pdomain_carry_room(kCarryStart, after, need);
    if (id[3] <= 0) return;
    const std::int64_t S = id[3];
    const std::int64_t fluid = pdomain_carry_room(kFluidStartWord, start + need, 6 * S);
    pdomain_carry_room(kWorkStartWord, fluid + 6 * S, S);
}

// One of the two contact stages of the cycle: 1 before the particle update (penalty or sphere
// contact, which also builds the face grid), 2 after it (gas contact and release).
void structure_contact(int stage) {
    ContactState& cs = rs.contact;
    auto& td = time_data;
    const ParticleView v = domain_view();
    ContactCall k = contact_call(v);
    ParticleContactResults& out = cs.out;
    out.releases = 0;
    out.w_damping = 0.0;
    out.w_friction = 0.0;
    if (stage == 1) out.w_elastic = 0.0;
    out.dt_mid = 0.5 * (td[kPreviousStep] + td[kTimeStep]);
    if (stage == 1)
        pdomain_structure_contact_before(v, k.c, k.d, k.s, k.l, k.set, cs.w, out);
    else
        pdomain_impulse_contact(v, k.c, k.d, k.s, k.l, k.set, cs.w, out);
    td[kHalfStep] = out.dt_mid;
    std::int32_t* id = ptr(ip_pdomain_idata);
    id[30] = static_cast<std::int32_t>(std::min<std::int64_t>(id[30] + out.releases, 2147483647));
    pdomain_contact_works[0] += out.w_damping;
    pdomain_contact_works[1] += out.w_friction;
    if (stage == 1) cs.elastic = out.w_elastic;
    if (stage == 1 && cs.w.face_grid) {
        float* rd = ptr(ip_pdomain_rdata);
        for (int a = 0; a < 3; ++a)
            id[12 + a] = cs.w.face_cells[a];
        for (int a = 0; a < 6; ++a)
            rd[50 + a] = static_cast<float>(cs.w.face_box[a]);
    }
    pdomain_contact_bound = out.dt_contact;
}

// The device runs the contacts of this domain (with the particle dynamics).
bool device_contact() {
    const ParticleDeviceRoutines& d = rs.device;
    return rs.contact.on && gpu_particles_requested == 1 && d.run != nullptr &&
           d.contact_takes != nullptr && d.contact != nullptr && d.contact_takes(domain_view());
}

// The device's contact pass after the particle update, in place of both host stages.
void device_structure_contact() {
    ContactState& cs = rs.contact;
    auto& td = time_data;
    const ParticleView v = domain_view();
    ContactCall k = contact_call(v);
    ParticleContactResults& out = cs.out;
    out.releases = 0;
    out.w_damping = out.w_friction = out.w_elastic = 0.0;
    out.dt_mid = 0.5 * (td[kPreviousStep] + td[kTimeStep]);
    // Past the domain's deactivation time the host's contact stages return at once: no pass,
    // no release, and the last step bound stands.
    if (k.set.t <= k.set.t_off) rs.device.contact(v, k.d, k.s, k.l, k.set, out);
    td[kHalfStep] = out.dt_mid;
    std::int32_t* id = ptr(ip_pdomain_idata);
    id[30] = static_cast<std::int32_t>(std::min<std::int64_t>(id[30] + out.releases, 2147483647));
    pdomain_contact_bound = out.dt_contact;
    pdomain_contact_works[0] += out.w_damping;
    pdomain_contact_works[1] += out.w_friction;
    cs.elastic = out.w_elastic;
}


// The first particle (from 1) still in play whose position or velocity is not finite; 0 none.
std::int64_t first_non_finite(const ParticleView& v) {
    for (std::int64_t i = 0; i < v.n_tot(); ++i) {
        if (v.leak[i] != 0) continue;
        const float* x = v.coord + kParticleCoordStride * i;
        const float* u = v.velo + kParticleVeloStride * i;
        if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]) ||
            !std::isfinite(u[0]) || !std::isfinite(u[1]) || !std::isfinite(u[2]))
            return i + 1;
    }
    return 0;
}

// The particle dynamics on the device: the slots cleared (the running ones holding their
// totals), the structure's particle forces cleared, one device step, and its energies into the
// cycle's account.
void device_dynamics(const ParticleView& v, const ParticleStepTimes& times) {
    ParticleEnergies& e = rs.e;
    ParticleDeviceSlots& sl = rs.slots;
    const float* rd = ptr(ip_pdomain_rdata);
    const double limit = sl.step_limit;
    sl = ParticleDeviceSlots{};
    sl.step_limit = limit;
    sl.energy[kSlotSoilFriction] = e.w_friction;
    sl.energy[kSlotSoilDamping] = e.w_damping;
    sl.energy[kSlotSphPressureWork] = rs.sph.plastic;
    sl.energy[kSlotSphDamping] = rs.sph.damping;
    sl.energy[kSlotSphElastic] = rs.sph.elastic;
    sl.energy[kSlotSphVolumetric] = rs.sph.volumetric;
    sl.energy[kSlotWord35] = rd[34];
    sl.collisions = e.collisions;
    if (room(ip_node_gforce) >= 3 * std::int64_t{node_total})
        std::fill_n(ptr(ip_node_gforce), 3 * std::int64_t{node_total}, 0.0);

    const auto& td = time_data;
    ParticleDeviceCall call;
    call.dt = times.dt;
    call.dt_prev = times.dt_prev;
    call.t = times.t;
    call.text_output = td[kSinceText] + td[kTimeStep] >= td[kTextInterval] && echo_enabled == 1;
    call.host_change = 0; // the water tunnel feeds its stream on the host after the step
    call.erosion = mesh_changed > 0 ? 1 : 0;
    call.word27 = rd[26];
    call.powder_burn = 0; // the powder burn is not coupled to the particle forces yet
    call.cap_solid = run_settings.velocity_cap_soil;
    call.cap_gas = run_settings.velocity_cap_gas;
    call.fill(sl);
    rs.cycle_times = times;
    rs.device.run(call.arguments);
    rs.cycle_times = ParticleStepTimes{};
    // A limit the device raises grows by at most 5 % a cycle.
    if (limit != 0.0) sl.step_limit = std::min(sl.step_limit, 1.05 * limit);

    e.flow_air = sl.energy[kSlotFlowAir];
    e.flow_he = sl.energy[kSlotFlowHe];
    e.kinetic_air = sl.energy[kSlotKineticAir];
    e.kinetic_he = sl.energy[kSlotKineticHe];
    e.w_friction = sl.energy[kSlotSoilFriction];
    e.w_damping = sl.energy[kSlotSoilDamping];
    e.wes = sl.energy[kSlotSoilElastic];
    e.wks = sl.energy[kSlotSoilKinetic];
    e.wksph = sl.energy[kSlotSphKinetic];
    rs.sph.plastic = sl.energy[kSlotSphPressureWork];
    rs.sph.damping = sl.energy[kSlotSphDamping];
    rs.sph.elastic = sl.energy[kSlotSphElastic];
    rs.sph.volumetric = sl.energy[kSlotSphVolumetric];
    e.collisions = sl.collisions;
    e.bad_particle = first_non_finite(v);
}

// After the device step and the water tunnel: the per-kind values into the domain record and
// the gas energies the host keeps (internal energy of air and explosive, the chemical energy
// still held by the explosive), in particle order.
void device_gas_sums(const ParticleView& v) {
    ParticleEnergies& e = rs.e;
    float* rd = ptr(ip_pdomain_rdata);
    for (int k = 0; k < 4; ++k)
        rd[62 + k] = static_cast<float>(rs.slots.kinds[k]);
    rd[34] = static_cast<float>(rs.slots.energy[kSlotWord35]);
    const float* reactant = ptr(ip_pdomain_reactant);
    const float* relrate = ptr(ip_pdomain_relrate);
    for (std::int64_t i = 0; i < v.n_gas(); ++i) {
        if (v.leak[i] != 0) continue;
        if (i < v.n_air) {
            e.eint_air += v.eint[i];
            continue;
        }
        const float* w = v.edet + 5 * i;
        const double m = v.mass[i];
        e.eint_he += v.eint[i];
        // The afterburn energy not released yet is chemical energy too (only where it can be
        // released: air present and a release rate).
        const double afterburn = v.n_air > 0 && relrate[i] > 0.0f ? double{reactant[i]} : 0.0;
        e.wche += afterburn +
                  v.cinit[5 * i + 2] *
                      (w[3] + 0.5 * m * (double{w[0]} * w[0] + double{w[1]} * w[1] +
                                         double{w[2]} * w[2]));
    }
}

// Clamp codes 1 x, 2 y, 3 z, 4 x and y, 5 y and z, 6 x and z, 7 all: as axis bits.
constexpr std::int32_t kHeldAxes[8] = {0, 1, 2, 4, 3, 6, 5, 7};

// Kinetic energy of the held axes' velocity of the SPH particles in the energy sums (leak 0,
// active 1).
double held_axes_kinetic(const ParticleView& v) {
    const std::int32_t* clamp = ptr(ip_pdomain_clamp);
    double k = 0.0;
    for (std::int32_t p = v.n_dp() + 1; p <= v.n_tot(); ++p) {
        const std::int32_t code = clamp[p - 1];
        if (code <= 0 || code > 7 || v.leak[p - 1] != 0 || v.active[p - 1] != 1) continue;
        const float* u = v.velo + std::int64_t{kParticleVeloStride} * (p - 1);
        for (int a = 0; a < 3; ++a)
            if ((kHeldAxes[code] >> a) & 1) k += 0.5 * v.mass[p - 1] * (double(u[a]) * u[a]);
    }
    return k;
}

} // namespace

void ParticleDeviceCall::fill(ParticleDeviceSlots& slots) {
    void** a = arguments.data();
    const auto put = [&a](auto* address) { *a++ = static_cast<void*>(address); };
    put(ptr(ip_pdomain_leak));
    put(ptr(ip_pdomain_coord));
    put(ptr(ip_pdomain_velo));
    put(ptr(ip_pdomain_force));
    put(ptr(ip_pdomain_mass));
    put(ptr(ip_pdomain_crad));
    put(ptr(ip_pdomain_vthermal));
    put(ptr(ip_pdomain_hist));
    put(ptr(ip_pdomain_stress));
    put(ptr(ip_cfd_sph_vec));
    put(ptr(ip_pdomain_dens));
    put(ptr(ip_pdomain_pres));
    put(ptr(ip_pdomain_dens0));
    put(ptr(ip_pdomain_pres0));
    put(ptr(ip_pdomain_eint));
    put(ptr(ip_pdomain_reactant));
    put(ptr(ip_pdomain_oxygen));
    put(ptr(ip_pdomain_cparm));
    put(ptr(ip_csup_active));
    put(ptr(ip_csup_gpu_nactive));
    put(ptr(ip_csup_norm));
    put(ptr(ip_node_coord));
    put(ptr(ip_node_gforce));
    put(ptr(ip_node_mass));
    for (double& slot : slots.energy)
        put(&slot);
    put(ptr(ip_pdomain_rsph));
    for (auto& triple : slots.momentum)
        put(triple);
    put(ptr(ip_pdomain_ascii));
    for (double& value : slots.kinds)
        put(&value);
    put(&slots.collisions);
    put(&slots.step_limit);
    put(&dt);
    put(&dt_prev);
    put(&t);
    put(&text_output);
    put(&host_change);
    put(&erosion);
    put(&word27);
    put(&powder_burn);
    put(&cap_solid);
    put(&cap_gas);
    assert(a == arguments.data() + arguments.size());
}

ParticleView pdomain_domain_view() {
    return domain_view();
}

ParticleStepTimes pdomain_cycle_times() {
    return rs.cycle_times;
}

void pdomain_runtime_arrays_size(bool placed) {
    const std::int32_t* id = ptr(ip_pdomain_idata);
    const std::int64_t n = std::int64_t{id[0]} + id[1] + id[2] + id[3];
    const std::int64_t cells =
        std::int64_t{std::max(id[9], 1)} * std::max(id[10], 1) * std::max(id[11], 1);
    const std::int64_t cap = pdomain_module.candidates;
    db_room_at_least(ip_pdomain_bukmass, 2 * cells);
    db_room_at_least(ip_pdomain_bukvelo, 4 * cells);
    for (auto a : {ip_pdomain_bukpres, ip_pdomain_bukcvol, ip_pdomain_bukvmax, ip_pdomain_bukrmax})
        db_room_at_least(a, cells);
    db_room_at_least(ip_pdomain_collide, n);
    db_room_at_least(ip_pdomain_force, std::int64_t{kParticleForceStride} * n);
    for (auto a : {ip_pdomain_fforce, ip_pdomain_dforce, ip_pdomain_eforce})
        db_room_at_least(a, 3 * n);
    db_room_at_least(ip_pdomain_vthermal, n);
    // The contact histories are indexed by the global particle number (the soil grains sit
    // behind the gas), so they hold room for every particle, not only the soil.
    const std::int64_t history = cap * std::max<std::int64_t>(n, 1);
    db_room_at_least(ip_pdomain_clist, history);
    db_room_at_least(ip_pdomain_cdisp, 3 * history);
    db_room_at_least(ip_pdomain_mdisp, 3 * history);
    db_room_at_least(ip_pdomain_ptr_cell, n + 2);
    db_room_at_least(ip_pdomain_cell, std::max<std::int64_t>(n, 1));
    rs.old_list.assign(static_cast<std::size_t>(cap), 0);
    rs.old_disp.assign(static_cast<std::size_t>(6 * cap), 0.0f);
    // The resizes above may move the pools: the records are fetched again.
    id = ptr(ip_pdomain_idata);
    const float* rd = ptr(ip_pdomain_rdata);
    rs.e = ParticleEnergies{};
    rs.e.w_damping = rd[30];
    rs.e.w_friction = rd[31];
    rs.e.collisions = id[38];
    rs.e.wcont = pdomain_wall_work;
    if (placed) sph_stress_deviators(std::int64_t{id[3]} - pdomain_module.loaded_kinds[3]);
    // The SPH set-up may grow the domain's GPU words and reals, which moves the pools.
    const double sph_damping = rd[33];
    sph_cpu_setup(sph_damping);
    rs.sph.damping = sph_damping; // the device step carries the running damping work on from here
    contact_setup();
    device_carry_room();
    id = ptr(ip_pdomain_idata);
    rs.resumed = pdomain_module.loaded && n > 0;
    bool some = false;
    for (int g = 0; g < 4; ++g) {
        const std::int32_t k = pdomain_module.loaded_kinds[static_cast<std::size_t>(g)];
        rs.resumed = rs.resumed && k == id[g];
        some = some || k > 0;
    }
    rs.mixed = pdomain_module.loaded && some && !rs.resumed;
    rs.sized = true;
}

void pdomain_update() {
    auto& td = time_data;
    const double t = td[kCurrentTime];
    std::int32_t* id = ptr(ip_pdomain_idata);
    float* rd = ptr(ip_pdomain_rdata);

    // 1. Step bounds.
    td[kHalfStep] = 0.5 * (td[kPreviousStep] + td[kTimeStep]);
    td[kParticleStep] =
        id[28] != 0 ? double{rd[46]} : std::min(1.001 * td[kParticleStep], double{rd[47]});
    if (rd[25] > t) {
        td[kParticleKinetic] = 0.0;
        td[kParticleInternal] = 0.0;
    }

    // A run that starts from saved particles goes on with the leapfrog of the run that saved
    // them: the first SPH pass catches the stresses up by a whole step and the velocities move
    // a whole step, not the half step that starts velocities given at time 0. The saving run's
    // last step is not in the file; the first step stands in for it (the same when the saving
    // run's step was steady).
    double dt_prev = td[kPreviousStep], dt_mid = td[kHalfStep];
    ParticleStepTimes times;
    if (rs.resumed) {
        // A continuation of a dumped run (time past 0) keeps the steps it restored.
        if (t == 0.0) {
            dt_prev = dt_mid = td[kTimeStep];
            times.loaded = pdomain_module.loaded_kinds; // all of them
        }
        rs.resumed = false;
    }
    times.dt_prev_loaded = dt_prev;
    times.dt_mid_loaded = dt_mid;
    if (rs.mixed) {
        if (t == 0.0) {
            times.loaded = pdomain_module.loaded_kinds;
            times.dt_prev_loaded = times.dt_mid_loaded = td[kTimeStep];
        }
        rs.mixed = false;
    }

    ParticleView v = domain_view();
    // 2. Detonation triggers; 3. instant activation.
    detonation_triggers(v, t);
    v = domain_view();
    if (v.n_he > 0) id[28] = pdomain_instant_activation(v, ptr(ip_pdomain_fdet), t);

    // 5. Domain deactivation: from then on every cycle only deactivates and books.
    if (t > rd[25]) {
        for (std::int32_t p = 1; p <= v.n_tot(); ++p)
            v.leak[p - 1] = 1;
        // The chemical energy of the powder grains joins the balance once.
        td[kParticleReleased] +=
            td[kParticleKinetic] + td[kParticleInternal] + powder_energy_pending;
        powder_energy_pending = 0.0;
        td[kParticleKinetic] = 0.0;
        td[kParticleInternal] = 0.0;
        if (gpu_particles_requested == 1 && rs.device.release != nullptr) rs.device.release();
        return;
    }

    // 6. Jets, damping, ties.
    sph_jet_update();
    if (rs.damping != nullptr) rs.damping();
    pdomain_merge_forces(2);

    // 7. External loads on particles.
    {
        float* ef = ptr(ip_pdomain_eforce);
        for (std::int32_t p = 1; p <= v.n_tot(); ++p) {
            float* f = v.force + std::int64_t{kParticleForceStride} * (p - 1);
            for (int a = 0; a < 3; ++a) {
                f[a] += ef[3 * std::int64_t{p - 1} + a];
                ef[3 * std::int64_t{p - 1} + a] = 0.0f;
            }
        }
    }

    // The SPH forces join the particles' forces before the one integration of the dynamics;
    // their critical step bounds the particle step.
    const bool device = gpu_particles_requested == 1 && rs.device.run != nullptr;
    if (v.n_sph > 0) {
        // On a device the SPH passes are part of the device step.
        if (!device)
            sph_cpu_step(v, t, dt_prev, dt_mid, rs.sph, times.loaded[3], times.dt_prev_loaded);
        td[kParticleStep] = std::min(td[kParticleStep], pdomain_setup_state.sph_step);
        v = domain_view();
    }

    // 8. The dynamics on the host (4. the bucket arrays are cleared inside).
    times.t = t;
    times.dt = td[kTimeStep];
    times.dt_prev = dt_prev;
    times.dt_mid = dt_mid;
    const bool on_device = device && v.n_tot() > 0;
    if (on_device) {
        ParticleEnergies& e = rs.e;
        e.flow_air = e.flow_he = e.kinetic_air = e.kinetic_he = 0.0;
        e.eint_air = e.eint_he = e.wche = e.wes = e.wks = e.wksph = 0.0;
        e.bad_particle = 0;
        if (rs.device.hand_over != nullptr) rs.device.hand_over(v);
        device_dynamics(v, times);
    } else {
        pdomain_cpu_dynamics(v, times, rs.e);
    }
    if (rs.e.bad_particle != 0) non_finite_stop(rs.e.bad_particle, t);
    // 9. The water tunnel holds and feeds its stream on the host as well.
    sph_water_tunnel_step();
    if (on_device) device_gas_sums(domain_view());

    // 10. Clean-up; 11. booking of the particles that left; 12. deaths.
    pdomain_cleanup_step();
    v = domain_view();
    pdomain_book_released(v, ptr(ip_pdomain_element), td[kParticleReleased]);
    pdomain_particle_deaths(v, ptr(ip_pdomain_tdeath), t);

    // 13. The gradual burn runs on the host too, before the caps (else a charge with a burn
    // function keeps its energy).
    if (v.n_he > 0) {
        const std::int32_t burnt =
            pdomain_gradual_burn(v, ptr(ip_pdomain_fdet), ptr(ip_pdomain_vthermal), t,
                                 td[kTimeStep], current_unit_factors[6]);
        if (burnt != 0) id[28] = 1;
    }
    pdomain_velocity_caps(v, run_settings.velocity_cap_gas, run_settings.velocity_cap_soil);

    // 14. Collision marks and clamps.
    std::fill_n(v.collide, v.n_tot(), 0);
    {
        const std::int32_t* clamp = ptr(ip_pdomain_clamp);
        const float* ini = ptr(ip_pdomain_ini_coord);
        // A held particle is put back where it was, so the velocity its held axes took on in
        // this step never moves it: that share leaves the SPH kinetic energy summed with the
        // integration (else every held layer under pressure adds kinetic energy that is not
        // there, growing with the loaded wall area).
        rs.e.wksph -= held_axes_kinetic(v);
        for (std::int32_t p = 1; p <= v.n_tot(); ++p) {
            const std::int32_t code = clamp[p - 1];
            if (code <= 0 || code > 7) continue;
            const std::int32_t c = kHeldAxes[code];
            float* x = v.coord + std::int64_t{kParticleCoordStride} * (p - 1);
            float* u = v.velo + std::int64_t{kParticleVeloStride} * (p - 1);
            for (int a = 0; a < 3; ++a)
                if ((c >> a) & 1) {
                    x[a] = ini[3 * std::int64_t{p - 1} + a];
                    u[a] = 0.0f;
                }
        }
    }

    // 15. The chemical energy of embedded charges.
    double wche = rs.e.wche;
    {
        const std::int32_t* element = ptr(ip_pdomain_element);
        for (std::int32_t p = v.n_air + 1; p <= v.n_gas(); ++p) {
            if (element[2 * std::int64_t{p - 1}] == 0) continue;
            const float* w = v.edet + 5 * std::int64_t{p - 1};
            const double m = v.mass[p - 1];
            wche +=
                w[3] + 0.5 * m * (double{w[0]} * w[0] + double{w[1]} * w[1] + double{w[2]} * w[2]);
        }
    }

    // 16. Back into the records.
    rd[30] = static_cast<float>(rs.e.w_damping);
    rd[31] = static_cast<float>(rs.e.w_friction);
    if (v.n_sph > 0) {
        rd[32] = static_cast<float>(rs.sph.plastic);
        rd[33] = static_cast<float>(rs.sph.damping);
    }
    id[38] = static_cast<std::int32_t>(std::min<std::int64_t>(rs.e.collisions, 2147483647));
    pdomain_wall_work = rs.e.wcont;

    // 17. Momentum per kind.
    for (auto& m : rs.momentum)
        m = {0.0, 0.0, 0.0};
    if (v.n_tot() > 0) pdomain_momentum_sums(v, rs.momentum);

    // 18. Totals.
    const ParticleEnergies& e = rs.e;
    const double w[13] = {e.flow_air,
                          e.eint_air + e.kinetic_air - e.flow_air,
                          e.flow_he,
                          e.eint_he + e.kinetic_he - e.flow_he,
                          wche,
                          e.wks,
                          e.wes + rs.contact.elastic,
                          e.w_friction,
                          e.w_damping,
                          e.wksph,
                          rs.sph.elastic + rs.sph.volumetric,
                          double{rd[33]},
                          double{rd[32]}};
    td[kParticleKinetic] += w[0] + w[2] + w[5] + w[9];
    td[kParticleInternal] +=
        w[1] + w[3] + w[4] + w[6] + rs.sph.elastic + w[7] + w[8] + w[11] + w[12];

    // 19. Text results.
    if (td[kSinceText] >= td[kTextInterval] && echo_enabled == 1) {
        if (io::unit_is_open(kDomainUnit)) domain_line(t, e, w, td[kParticleReleased]);
        if (io::unit_is_open(kSubDomainUnit)) sub_domain_lines(v, t);
    }
}

void pdomain_step() {
    if (pdomain_count == 0) return;
    if (!rs.sized) pdomain_runtime_arrays_size(false);
    if (pdomain_step_switch == 1) pdomain_embedded_sync(2);
    time_data[kParticleStep] = 1e20;
    timer_start_(kTimerParticleContact);
    const bool on_device = device_contact();
    if (rs.contact.on && !on_device) structure_contact(1);
    rebar_particle_coupling();
    pdomain_particle_bc();
    timer_stop_(kTimerParticleContact);
    timer_start_(kTimerParticles);
    if (pdomain_step_switch == 1) pdomain_embedded_sync(1);
    pdomain_update();
    timer_stop_(kTimerParticles);
    timer_start_(kTimerParticleContact);
    if (on_device)
        device_structure_contact();
    else if (rs.contact.on)
        structure_contact(2);
    pdomain_prescribed_step();
    timer_stop_(kTimerParticleContact);
}

void pdomain_unbuilt_stop() {
    sph_unbuilt_stop();
}

double pdomain_start_step() {
    if (pdomain_count == 0 || room(ip_pdomain_rdata) < kPdomainWords) return 1e20;
    const double dt = at(ip_pdomain_rdata, 47);
    const double sph = word(4) > 0 ? pdomain_setup_state.sph_step : 1e20;
    return std::min(dt > 0.0 ? std::min(1e20, dt) : 1e20, sph);
}

double pdomain_contact_step() {
    const double dt = pdomain_contact_bound;
    return dt > 0.0 && dt < 1.0e20 ? dt : 0.0;
}

void pdomain_contact_works_take(double& damping, double& friction) {
    damping = pdomain_contact_works[0];
    friction = pdomain_contact_works[1];
    pdomain_contact_works = {0.0, 0.0};
}

double particle_structure_dissipated() {
    return pdomain_wall_work;
}

void particle_damping_install(ParticleDampingHook hook) {
    rs.damping = hook;
}

void particle_device_routines_install(ParticleDeviceRoutines routines) {
    rs.device = routines;
}

void pdomain_run_reset() {
    const ParticleDampingHook hook = rs.damping;
    const ParticleDeviceRoutines device = rs.device;
    if (device.reset != nullptr) device.reset();
    if (device.contact_reset != nullptr) device.contact_reset();
    rs = RunState{};
    pdomain_contact_bound = 0.0;
    pdomain_contact_works = {0.0, 0.0};
    pdomain_wall_work = 0.0;
    rs.damping = hook;
    rs.device = device;
    sph_cpu_reset();
    sph_water_tunnel_reset();
    pdomain_prescribed_reset();
}

} // namespace tervane
