// The device contact pass of a run with device particles: the domain's faces become the
// module's faces once, and every pass copies the particle records in and out, adds the node
// reactions to the structure's node forces and books the face impulses and part sums.
#include "gpu/particle_contact_run.hpp"

#include "core/named_arrays.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/particle_contact.hpp"
#include "model/bucket_grids.hpp"
#include "model/faces.hpp"
#include "particles/blast_export.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tervane::gpu {

namespace {

struct DeviceContact {
    std::int32_t counts[4] = {-1, -1, -1, -1};
    std::int32_t face_count = -1;
    bool made = false; // a module was made in this run
    std::unique_ptr<ParticlesContactModule> module;
    std::vector<Float4> pos, vel, force;
    std::vector<std::uint32_t> inactive;
    std::vector<std::uint8_t> face_active;
    std::vector<std::int32_t> built_ext; // ip_face_ext of each domain face when oriented
};

// Erosion rewrites ip_face_ext: a face between two elements becomes an outer face when one of
// them fails, and -1 says its outside lies against its node order. True when a face now outside
// is oriented the other way round in the module's rows.
bool orientation_changed(const DeviceContact& st, const ParticleContactDomain& d,
                         const StructureView& s) {
    if (s.face_ext == nullptr) return false;
    for (std::int32_t q = 0; q < d.face_count; ++q) {
        const std::int32_t now = s.face_ext[d.faces[q] - 1];
        if (now != 0 && (now == -1) != (st.built_ext[static_cast<std::size_t>(q)] == -1))
            return true;
    }
    return false;
}

void remember_orientation(DeviceContact& st, const ParticleContactDomain& d,
                          const StructureView& s) {
    st.built_ext.assign(static_cast<std::size_t>(std::max(d.face_count, 0)), 1);
    if (s.face_ext == nullptr) return;
    for (std::int32_t q = 0; q < d.face_count; ++q)
        st.built_ext[static_cast<std::size_t>(q)] = s.face_ext[d.faces[q] - 1];
}

// The module's history in the domain's GPU words, which the dumps carry: integer 7 is 1 once a
// pass wrote it, 8-11 the kind counts and 12 the node count it belongs to; the history itself
// lies behind the particle module's block of 100 (integers and reals from 101).
constexpr std::int64_t kModuleBlock = 100, kHistoryFlag = 6, kHistoryCounts = 7;

bool history_room(const ParticlesContactModule& m) {
    return room(ip_pdomain_igpu) >= kModuleBlock + static_cast<std::int64_t>(m.historyWords()) &&
           room(ip_pdomain_rgpu) >= kModuleBlock + static_cast<std::int64_t>(m.historyReals());
}

void history_save(const ParticlesContactModule& m, const std::int32_t* counts, std::int32_t nodes) {
    if (room(ip_pdomain_igpu) < kModuleBlock) return;
    std::int32_t* w = ptr(ip_pdomain_igpu);
    w[kHistoryFlag] = 0;
    if (!m.hasHistory() || !history_room(m)) return;
    m.saveHistory(ptr(ip_pdomain_rgpu) + kModuleBlock,
                  reinterpret_cast<std::uint32_t*>(w + kModuleBlock));
    std::copy_n(counts, 4, w + kHistoryCounts);
    w[kHistoryCounts + 4] = nodes;
    w[kHistoryFlag] = 1;
}

// A continued run's first module goes on from the dumped run's last pass.
void history_resume(ParticlesContactModule& m, const std::int32_t* counts, std::int32_t nodes) {
    if (room(ip_pdomain_igpu) < kModuleBlock || !history_room(m)) return;
    const std::int32_t* w = ptr(ip_pdomain_igpu);
    if (w[kHistoryFlag] != 1 || !std::equal(counts, counts + 4, w + kHistoryCounts) ||
        w[kHistoryCounts + 4] != nodes)
        return;
    m.resumeHistory(ptr(ip_pdomain_rgpu) + kModuleBlock,
                    reinterpret_cast<const std::uint32_t*>(w + kModuleBlock));
}

// Node k hands the share of its stored impulse to its force and its impulse record, as the
// host's release does; a node no longer outside forgets its store.
void node_store_release(StructureLoads& loads, const StructureView& s, bool records, double share,
                        double dt_mid, bool air, double t, std::uint64_t k) {
    float* q = loads.node_store + 3 * k;
    if (s.node_ext[k] != 1) {
        q[0] = q[1] = q[2] = 0.0f;
        return;
    }
    const double in[3] = {q[0], q[1], q[2]};
    const double size = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    if (size == 0.0) return;
    const double out[3] = {share * in[0], share * in[1], share * in[2]};
    for (std::uint64_t a = 0; a < 3; ++a)
        loads.node_force[3 * k + a] += out[a] / dt_mid;
    if (records)
        node_impulse_record(loads.node_pforce + 3 * k, out, s.node_norm + 3 * k, share * size, air,
                            t);
    for (std::uint64_t a = 0; a < 3; ++a)
        q[a] = static_cast<float>(in[a] - out[a]);
}

std::unique_ptr<DeviceContact>& state() {
    static std::unique_ptr<DeviceContact> s;
    return s;
}

} // namespace

// ip_face_ext says on which side of its node order a face's outside lies, and ip_face_norm is
// only derived from it (and only at the next face update, so it can be stale in the cycle an
// erosion or activation turned a face round). Neither the stale normal nor the normal of three
// corners of a folded quadrilateral may turn a face back.
ParticleContactFaces particle_device_contact_faces(const ParticleContactDomain& d,
                                                   const StructureView& s, std::int32_t parts) {
    ParticleContactFaces out;
    out.node_count = s.node_count;
    out.part_count = parts;
    for (std::int32_t q = 0; q < d.face_count; ++q) {
        const std::int32_t f = d.faces[q];
        std::int32_t nodes[kFaceNodesMax];
        std::copy_n(s.face_nodes + kFaceNodesMax * (std::int64_t{f} - 1), kFaceNodesMax, nodes);
        const std::int32_t kind = s.face_kind[f - 1];
        if (s.face_ext != nullptr && s.face_ext[f - 1] == -1) element_nodes_reverse(nodes, kind);
        // FaceKind 1..6 are the types 0..5; anything else is refused by the module.
        out.type.push_back(static_cast<std::uint32_t>(kind - 1));
        out.node_start.push_back(static_cast<std::int32_t>(out.nodes.size()));
        const std::int32_t m = kind >= 1 && kind <= 6 ? kFaceKindNodes[kind] : 0;
        for (std::int32_t j = 0; j < m; ++j)
            out.nodes.push_back(nodes[j] - 1);
        out.part.push_back(s.face_part != nullptr ? s.face_part[f - 1] : 0);
    }
    return out;
}

// TERVANE_CPU_PARTICLE_CONTACT=1 keeps the contact on the CPU while the particles step on the
// device, for runs that compare the two contact paths on one deck.
bool particle_device_contact_takes(const ParticleView& v) {
    const char* cpu = std::getenv("TERVANE_CPU_PARTICLE_CONTACT");
    return v.n_tot() > 0 && !(cpu != nullptr && cpu[0] == '1');
}

void particle_device_contact_reset() {
    state().reset();
}

const ParticlesContactModule* particle_device_contact_module() {
    return state() != nullptr ? state()->module.get() : nullptr;
}

void particle_device_contact(const ParticleView& v, const ParticleContactDomain& domain,
                             const StructureView& s, StructureLoads& loads,
                             const ParticleContactSettings& set, ParticleContactResults& out) {
    if (state() == nullptr) state() = std::make_unique<DeviceContact>();
    DeviceContact& st = *state();
    const std::int32_t counts[4] = {v.n_air, v.n_he, v.n_soil, v.n_sph};
    if (st.module == nullptr || !std::equal(counts, counts + 4, st.counts) ||
        st.face_count != domain.face_count) {
        const std::array<std::uint64_t, 4> c = {static_cast<std::uint64_t>(std::max(v.n_air, 0)),
                                                static_cast<std::uint64_t>(std::max(v.n_he, 0)),
                                                static_cast<std::uint64_t>(std::max(v.n_soil, 0)),
                                                static_cast<std::uint64_t>(std::max(v.n_sph, 0))};
        // A particle near a finely meshed curved face (SPH water round a sphere) lists many
        // polygons: the list holds at least as many as the domain lets a particle hold
        // neighbours, and every polygon while the lists stay within kListEntries.
        const ParticleContactFaces faces =
            particle_device_contact_faces(domain, s, loads.part_count);
        std::uint64_t polygons = 0;
        for (const std::uint32_t t : faces.type)
            polygons += t % 2 == 0 ? 1 : 2;
        constexpr std::uint64_t kListEntries = std::uint64_t{1} << 24;
        const auto particles = static_cast<std::uint64_t>(std::max(v.n_tot(), 1));
        const std::uint64_t limit =
            std::max<std::uint64_t>({ParticlesContactModule::kDefaultMaxCandidates,
                                     static_cast<std::uint64_t>(std::max(v.capacity, 0)),
                                     std::min(polygons, kListEntries / particles)});
        st.module = std::make_unique<ParticlesContactModule>(
            c, set.domain_box, static_cast<std::uint32_t>(limit), gpu_info_path());
        st.module->setFaces(faces);
        if (!st.made) history_resume(*st.module, counts, s.node_count);
        st.made = true;
        remember_orientation(st, domain, s);
        std::copy(counts, counts + 4, st.counts);
        st.face_count = domain.face_count;
        st.pos.assign(particles, Float4{});
        st.vel.assign(particles, Float4{});
        st.force.assign(particles, Float4{});
        st.inactive.assign(particles, 0);
    }
    if (orientation_changed(st, domain, s)) {
        st.module->setFaces(particle_device_contact_faces(domain, s, loads.part_count));
        remember_orientation(st, domain, s);
    }
    const std::uint64_t n = static_cast<std::uint64_t>(v.n_tot());
    host_launch(n, [&](std::uint64_t i) {
        const float* x = v.coord + kParticleCoordStride * i;
        const float* u = v.velo + kParticleVeloStride * i;
        const float* f = v.force + kParticleForceStride * i;
        st.pos[i] = {x[0], x[1], x[2], v.rad[i]};
        st.vel[i] = {u[0], u[1], u[2], v.mass[i]};
        st.force[i] = {f[0], f[1], f[2], 0.0f};
        const bool out_of_play =
            (v.leak != nullptr && v.leak[i] != 0) || (v.active != nullptr && v.active[i] == 0);
        st.inactive[i] = out_of_play ? 1u : 0u;
    });
    // Only the structure's outer faces meet particles, as in the host contact (read every pass).
    st.face_active.resize(static_cast<std::size_t>(std::max(domain.face_count, 0)));
    for (std::int32_t q = 0; q < domain.face_count; ++q)
        st.face_active[static_cast<std::size_t>(q)] =
            s.face_ext == nullptr || s.face_ext[domain.faces[q] - 1] != 0 ? 1 : 0;
    ParticleContactStepRecord r;
    r.face_active = st.face_active.data();
    r.dt = out.dt_mid;
    r.time = set.t;
    r.node_coord = s.node_coord;
    r.node_mass = s.node_mass;
    r.inactive = st.inactive.data();
    r.positions = st.pos.data();
    r.velocities = st.vel.data();
    r.forces = st.force.data();
    r.contact_friction = static_cast<float>(set.mu);
    r.penalty_stiffness = static_cast<float>(std::abs(set.stiffness));
    ParticlesContactModule& m = *st.module;
    const std::uint32_t most = m.run(r);
    history_save(m, counts, s.node_count);
    out.dt_contact = m.timeStepEstimate();
    out.w_damping = m.dissipatedEnergy();
    out.contacts = 0;

    // The face impulses of this pass replace the last ones.
    if (loads.face_impulse != nullptr)
        std::fill_n(loads.face_impulse, kFaceImpulseWords * std::int64_t{s.face_count}, 0.0);
    if (loads.part_sums != nullptr) m.addPartSums(loads.part_sums, loads.part_count);
    // With a temporal smoothing the impulses wait in the node store and a share of it goes to
    // the forces each pass, as in the host's release, also in passes without contact.
    const bool delayed = set.tau != 0.0 && loads.node_store != nullptr && s.node_ext != nullptr;
    // With a spatial smoothing the face impulses are smoothed among neighbouring faces before
    // they reach the nodes: the pass hands its face impulses to the host's release, which
    // smooths, books the intensities, shares them to the node store and releases it.
    const bool smoothed = std::lround(set.smoothing) > 0 && loads.node_store != nullptr &&
                          loads.face_impulse != nullptr && s.node_ext != nullptr &&
                          s.node_velo != nullptr && s.face_area != nullptr &&
                          s.face_norm != nullptr;
    // Every pass is the cycle's release, as the host's gas contact ends in one; the host's
    // release counts itself when the smoothing hands the impulses to it.
    if (!smoothed) ++out.releases;
    if (most != 0) {
        host_launch(n, [&](std::uint64_t i) {
            float* x = v.coord + kParticleCoordStride * i;
            float* u = v.velo + kParticleVeloStride * i;
            float* f = v.force + kParticleForceStride * i;
            x[0] = st.pos[i].x, x[1] = st.pos[i].y, x[2] = st.pos[i].z;
            u[0] = st.vel[i].x, u[1] = st.vel[i].y, u[2] = st.vel[i].z;
            f[0] = st.force[i].x, f[1] = st.force[i].y, f[2] = st.force[i].z;
        });
        const std::vector<double>& nf = m.nodeForce();
        // The node records take the pass's impulse as the host's release books it: its size
        // with the sign of its push against the node normal, and the first arrival under a
        // blast.
        const bool records = loads.node_pforce != nullptr && s.node_norm != nullptr;
        if (!smoothed)
            host_launch(static_cast<std::uint64_t>(std::max(s.node_count, 0)), [&](std::uint64_t
                                                                                       k) {
                if (delayed) {
                    float* q = loads.node_store + 3 * k;
                    for (std::uint64_t a = 0; a < 3; ++a)
                        q[a] = static_cast<float>(q[a] + nf[3 * k + a] * r.dt);
                    return;
                }
                for (std::uint64_t a = 0; a < 3; ++a)
                    loads.node_force[3 * k + a] += nf[3 * k + a];
                if (!records || (s.node_ext != nullptr && s.node_ext[k] != 1)) return;
                const double j[3] = {nf[3 * k] * r.dt, nf[3 * k + 1] * r.dt, nf[3 * k + 2] * r.dt};
                const double size = std::sqrt(j[0] * j[0] + j[1] * j[1] + j[2] * j[2]);
                if (size == 0.0) return;
                node_impulse_record(loads.node_pforce + 3 * k, j, s.node_norm + 3 * k, size,
                                    v.n_air > 0, set.t);
            });
        const bool exporting = set.blast_export && loads.blast_iface != nullptr &&
                               loads.blast_rface != nullptr && s.face_norm != nullptr;
        for (std::int32_t q = 0; q < domain.face_count; ++q) {
            out.contacts += m.faceContacts(q);
            const std::int64_t f = domain.faces[q] - 1;
            double j[3] = {0.0, 0.0, 0.0};
            for (int k = 0; k < 4; ++k) {
                const Float4 g = m.faceImpulse(q, k);
                j[0] += g.x, j[1] += g.y, j[2] += g.z;
            }
            if (loads.face_impulse != nullptr) {
                double* w = loads.face_impulse + kFaceImpulseWords * f;
                w[0] += j[0], w[2] += j[1], w[4] += j[2];
            }
            if (j[0] == 0.0 && j[1] == 0.0 && j[2] == 0.0) continue;
            // The face results' impulse intensity: the impulse pressed into the face per area.
            if (!smoothed && loads.face_intensity != nullptr && s.face_norm != nullptr &&
                s.face_area != nullptr && s.face_area[f] > 0.0)
                face_intensity_add(loads.face_intensity[f], j, s.face_norm + 3 * f, s.face_area[f]);
            // The blast export's running impulse of a watched face: what was pressed into it.
            if (exporting && loads.blast_iface[f] == 1)
                loads.blast_rface[kBlastExportRecordWords * f + 1] -=
                    j[0] * s.face_norm[3 * f] + j[1] * s.face_norm[3 * f + 1] +
                    j[2] * s.face_norm[3 * f + 2];
        }
    }
    if (smoothed) {
        ParticleContactWorkspace unused;
        pdomain_impulse_release(v, s, loads, set, unused, out);
        out.dt_mid = r.dt;
        return;
    }
    if (delayed) {
        const double share = 1.0 - std::exp(-set.dt / set.tau);
        const bool records = loads.node_pforce != nullptr && s.node_norm != nullptr;
        host_launch(static_cast<std::uint64_t>(std::max(s.node_count, 0)), [&](std::uint64_t k) {
            node_store_release(loads, s, records, share, r.dt, v.n_air > 0, set.t, k);
        });
    }
    if (set.blast_export && loads.blast_track_peak != nullptr)
        loads.blast_track_peak(loads.blast_context);
}

} // namespace tervane::gpu
