// Particles meet a plate of quadrilateral faces: gas particles bounce and book their impulse,
// soil and SPH particles are pushed out by penalty springs or as spheres, and the release hands
// the face impulses to the nodes. Momentum is followed from particle to node force.
#include "particles/particle_structure_contact.hpp"

#include "core/lane_width.hpp"
#include "core/smp.hpp"
#include "model/bucket_grids.hpp"
#include "model/faces.hpp"
#include "particles/particle_face_projection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tervane;

// An n x n plate of four-node faces over [0, 1]^2 at z = 0, normal +z, every node external,
// part 1; optionally a wall x = 0 (faces facing +x) for corners.
struct Plate {
    std::int32_t n = 0;
    std::vector<double> coord, velo, nnorm, nmass;
    std::vector<std::int32_t> ext_node, free_node, fnodes, fkind, fext, fpart, fneigh;
    std::vector<double> fnorm, fcenter, farea, fpad, fvmax;
    std::vector<double> face_imp, node_force, node_pforce, part_sums;
    std::vector<float> intensity, store, damping;
    std::vector<std::int32_t> dom_faces, dom_nodes;
    StructureView s;
    StructureLoads loads;
    ParticleContactDomain domain;

    std::int32_t node(double x, double y, double z, double nx, double ny, double nz) {
        coord.insert(coord.end(), {x, y, z});
        velo.insert(velo.end(), {0, 0, 0});
        nnorm.insert(nnorm.end(), {nx, ny, nz});
        nmass.push_back(1.0);
        ext_node.push_back(1);
        free_node.push_back(0);
        return static_cast<std::int32_t>(nmass.size());
    }
    void face(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
        std::int32_t nodes[16] = {a, b, c, d};
        fnodes.insert(fnodes.end(), nodes, nodes + 16);
        fkind.push_back(2);
        fext.push_back(1);
        fpart.push_back(1);
        double cen[3] = {}, e1[3], e2[3], nn[3];
        for (int k = 0; k < 3; ++k) {
            for (std::int32_t q : {a, b, c, d})
                cen[k] += coord[3 * (q - 1) + k] / 4;
            e1[k] = coord[3 * (c - 1) + k] - coord[3 * (a - 1) + k];
            e2[k] = coord[3 * (d - 1) + k] - coord[3 * (b - 1) + k];
        }
        nn[0] = e1[1] * e2[2] - e1[2] * e2[1];
        nn[1] = e1[2] * e2[0] - e1[0] * e2[2];
        nn[2] = e1[0] * e2[1] - e1[1] * e2[0];
        const double l = std::sqrt(nn[0] * nn[0] + nn[1] * nn[1] + nn[2] * nn[2]);
        fcenter.insert(fcenter.end(), cen, cen + 3);
        fnorm.insert(fnorm.end(), {nn[0] / l, nn[1] / l, nn[2] / l});
        farea.push_back(l / 2);
        fpad.push_back(0.0);
        fvmax.push_back(0.0);
    }
    // fold: the plate folded into a ridge along x = 0.5, z = -fold |x - 0.5|.
    explicit Plate(std::int32_t cells, bool wall = false, double fold = 0.0) : n(cells) {
        for (std::int32_t j = 0; j <= n; ++j)
            for (std::int32_t i = 0; i <= n; ++i)
                node(double(i) / n, double(j) / n, -fold * std::abs(double(i) / n - 0.5), 0, 0, 1);
        const auto id = [&](std::int32_t i, std::int32_t j) { return 1 + i + (n + 1) * j; };
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < n; ++i) {
                face(id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1));
                const std::int32_t f = 1 + i + n * j;
                (void)f;
                fneigh.insert(fneigh.end(), {i > 0 ? f - 1 : 0, i + 1 < n ? f + 1 : 0,
                                             j > 0 ? f - n : 0, j + 1 < n ? f + n : 0});
            }
        if (wall) {
            // The wall x = 0 over 0 <= y <= 1, 0 <= z <= 1, facing +x.
            const std::int32_t a = node(0, 0, 0, 1, 0, 0), b = node(0, 1, 0, 1, 0, 0);
            const std::int32_t c = node(0, 1, 1, 1, 0, 0), d = node(0, 0, 1, 1, 0, 0);
            face(a, b, c, d);
            fneigh.insert(fneigh.end(), {0, 0, 0, 0});
        }
        const std::int32_t faces = static_cast<std::int32_t>(fkind.size());
        const std::int32_t nodes = static_cast<std::int32_t>(nmass.size());
        face_imp.assign(6 * faces, 0.0);
        intensity.assign(faces, 0.0f);
        store.assign(3 * nodes, 0.0f);
        damping.assign(3 * nodes, 0.0f);
        node_force.assign(3 * nodes, 0.0);
        node_pforce.assign(3 * nodes, 0.0);
        part_sums.assign(20, 0.0);
        for (std::int32_t f = 1; f <= faces; ++f)
            dom_faces.push_back(f);
        for (std::int32_t k = 1; k <= nodes; ++k)
            dom_nodes.push_back(k);
        s.node_count = nodes;
        s.face_count = faces;
        s.node_coord = coord.data();
        s.node_velo = velo.data();
        s.node_norm = nnorm.data();
        s.node_mass = nmass.data();
        s.node_ext = ext_node.data();
        s.node_free = free_node.data();
        s.face_nodes = fnodes.data();
        s.face_kind = fkind.data();
        s.face_ext = fext.data();
        s.face_part = fpart.data();
        s.face_neigh = fneigh.data();
        s.face_norm = fnorm.data();
        s.face_center = fcenter.data();
        s.face_area = farea.data();
        s.face_padding = fpad.data();
        s.face_vmax = fvmax.data();
        loads.face_impulse = face_imp.data();
        loads.face_intensity = intensity.data();
        loads.node_store = store.data();
        loads.node_force = node_force.data();
        loads.node_pforce = node_pforce.data();
        loads.node_damping = damping.data();
        loads.part_sums = part_sums.data();
        loads.part_count = 1;
        domain.faces = dom_faces.data();
        domain.face_count = faces;
        domain.nodes = dom_nodes.data();
        domain.node_count = nodes;
    }
    double force_sum(int axis) const {
        double sum = 0.0;
        for (std::size_t k = axis; k < node_force.size(); k += 3)
            sum += node_force[k];
        return sum;
    }
};

// Particles of the four kinds with their contact state and the workspace.
struct Particles {
    std::vector<float> coord, velo, mass, rad, eint, tdet, force, old, tsearch, eta, crad, fdisp,
        fdp, coord2, velo2;
    std::vector<std::int32_t> leak, active, nearface, cflg2;
    std::vector<std::int32_t> fptr, fent, franges, cells, cptr, cent;
    std::vector<double> work;
    std::vector<std::uint8_t> near_empty;
    std::vector<FaceStart> starts;
    std::vector<FaceStartSlot> start_slots;
    ParticleView v;
    ParticleContactView c;
    ParticleContactWorkspace w;

    Particles(std::int32_t air, std::int32_t he, std::int32_t soil, std::int32_t sph) {
        v.n_air = air, v.n_he = he, v.n_soil = soil, v.n_sph = sph;
        const std::size_t n = static_cast<std::size_t>(v.n_tot());
        coord.assign(8 * n, 0.0f);
        velo.assign(8 * n, 0.0f);
        mass.assign(n, 1.0f);
        rad.assign(n, 0.01f);
        eint.assign(n, 0.0f);
        tdet.assign(n, 0.0f);
        force.assign(4 * n, 0.0f);
        old.assign(4 * n, 0.0f);
        tsearch.assign(n, 0.0f);
        eta.assign(n, 0.0f);
        crad.assign(n, 0.0f);
        fdisp.assign(3 * n, 0.0f);
        fdp.assign(3 * n, 0.0f);
        leak.assign(n, 0);
        active.assign(n, 1);
        nearface.assign(kNearFaces * n, 0);
        cflg2.assign(n, 0);
        v.coord = coord.data(), v.velo = velo.data(), v.mass = mass.data(), v.rad = rad.data();
        v.eint = eint.data(), v.tdet = tdet.data(), v.force = force.data();
        v.leak = leak.data(), v.active = active.data();
        c.old_coord = old.data(), c.tsearch = tsearch.data(), c.nearface = nearface.data();
        c.cflg2 = cflg2.data(), c.eta = eta.data(), c.crad = crad.data();
        c.fdisp = fdisp.data(), c.cont_fdp = fdp.data();
    }
    void size(const Plate& plate, const ParticleContactSettings& set) {
        const auto n = [&](int a) {
            return static_cast<std::size_t>(
                particle_contact_workspace_size(a, v, plate.domain, plate.s, set));
        };
        fptr.assign(n(0), 0), fent.assign(n(1), 0), franges.assign(n(2), 0);
        cells.assign(n(3), 0), cptr.assign(n(4), 0), cent.assign(n(5), 0);
        coord2.assign(n(6), 0.0f), velo2.assign(n(6), 0.0f), work.assign(n(7), 0.0);
        near_empty.assign(n(8), 0);
        starts.assign(n(9), FaceStart{});
        start_slots.assign(n(9), FaceStartSlot{});
        w.face_starts = starts.data(), w.face_start_slots = start_slots.data();
        w.face_start_count = static_cast<std::int64_t>(starts.size());
        w.face_pointers = fptr.data(), w.face_entries = fent.data();
        w.face_ranges = franges.data(), w.particle_cell = cells.data();
        w.cell_pointers = cptr.data(), w.cell_entries = cent.data();
        w.coord2 = coord2.data(), w.velo2 = velo2.data(), w.face_work = work.data();
        w.near_empty = near_empty.data();
    }
    void place(std::int32_t p, double x, double y, double z, double vx, double vy, double vz) {
        float* q = &coord[8 * (p - 1)];
        q[0] = float(x), q[1] = float(y), q[2] = float(z);
        float* u = &velo[8 * (p - 1)];
        u[0] = float(vx), u[1] = float(vy), u[2] = float(vz);
        // Where it stood one step of 1e-5 before.
        float* o = &old[4 * (p - 1)];
        for (int a = 0; a < 3; ++a)
            o[a] = q[a] - float(1.0e-5) * u[a];
    }
    double z(std::int32_t p) const { return coord[8 * (p - 1) + 2]; }
    double vel(std::int32_t p, int a) const { return velo[8 * (p - 1) + a]; }
    double f(std::int32_t p, int a) const { return force[4 * (p - 1) + a]; }
};

ParticleContactSettings settings() {
    ParticleContactSettings set;
    set.t = 1.0e-3;
    set.t_start = 0.0;
    set.dt_prev = set.dt = 1.0e-5;
    set.particle_cells[0] = set.particle_cells[1] = set.particle_cells[2] = 4;
    const double box[6] = {-0.5, -0.5, -0.5, 1.5, 1.5, 1.5};
    std::copy(box, box + 6, set.particle_box);
    return set;
}

// One cycle's two calls.
void cycle(Plate& plate, Particles& p, const ParticleContactSettings& set,
           ParticleContactResults& out) {
    pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w, out);
    pdomain_impulse_contact(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w, out);
}

// A gas particle found just behind the plate, moving into it, alone: its own velocity is its
// neighbourhood's, which flows into the face, so it loses its normal velocity (the kinetic
// energy m vn^2 / 2 goes to eint), is moved back onto the face, and its impulse is booked on the
// face, the part and, with tau = 0, on the node forces in the same cycle.
TEST(ParticleStructureContact, GasParticleBouncesAndItsMomentumReachesTheNodes) {
    Plate plate(4);
    Particles p(1, 0, 0, 0);
    auto set = settings();
    p.size(plate, set);
    p.place(1, 0.3, 0.4, -0.0005, 0.0, 0.0, -100.0);
    p.nearface[0] = 6; // it saw the face in front the cycle before
    // Blast export of face 6 only, and a peak tracker that counts its calls.
    std::vector<std::int32_t> exported(16, 0);
    std::vector<double> rface(10 * 16, 0.0);
    exported[5] = 1;
    int peaks = 0;
    set.blast_export = true;
    plate.loads.blast_iface = exported.data();
    plate.loads.blast_rface = rface.data();
    plate.loads.blast_context = &peaks;
    plate.loads.blast_track_peak = [](void* c) { ++*static_cast<int*>(c); };
    ParticleContactResults out;
    cycle(plate, p, set, out);
    EXPECT_EQ(out.contacts, 1);
    EXPECT_NEAR(rface[10 * 5 + 1], 100.0, 1e-3); // lowered by J = -100
    EXPECT_EQ(peaks, 1);
    EXPECT_EQ(out.releases, 1);
    EXPECT_NEAR(p.vel(1, 2), 0.0, 1e-3);
    EXPECT_NEAR(p.z(1), 0.0, 1e-6);
    EXPECT_NEAR(p.eint[0], 0.5 * 100.0 * 100.0, 1e-2);
    EXPECT_NEAR(plate.part_sums[2], -100.0, 1e-3); // J = 2 m d along +z, d = vn / 2
    EXPECT_EQ(plate.part_sums[12], 1.0);
    const double dt_mid = 0.5 * (set.dt + set.dt_prev);
    // The particle gained +100 in z; the structure received -100 as force x dt_mid.
    EXPECT_NEAR(plate.force_sum(2) * dt_mid, -100.0, 1e-3);
    EXPECT_NEAR(plate.force_sum(0), 0.0, 1e-9);
    EXPECT_NEAR(plate.intensity[5], 100.0 / plate.farea[5], 1e-2); // face 6 was hit
    // Nothing left in the node stores (tau = 0 releases all).
    for (float q : plate.store)
        EXPECT_FLOAT_EQ(q, 0.0f);
}

// The neighbourhood decides the restitution; an HE particle before its detonation time always
// bounces elastically; the speed cap puts the removed energy into eint; leak 2 is capped only.
TEST(ParticleStructureContact, GasResponseCases) {
    struct Case {
        const char* what;
        std::int32_t air, he;
        double neighbour_vz; // 0: no neighbour
        float tdet;
        double limit, leak;
        double vz_after, eint_after;
    };
    const Case cases[] = {
        {"neighbour flows in as fast", 2, 0, -100.0, 0.0f, 0.0, 0, 0.0, 0.5 * 100.0 * 100.0},
        {"neighbour flows away", 2, 0, 200.0, 0.0f, 0.0, 0, 100.0, 0.0},
        {"HE before detonation", 0, 2, -100.0, 1.0f, 0.0, 0, 100.0, 0.0},
        // Capped from 100 to 50 (1.5 m 50^2 into eint), then stopped at the face (m 50^2 / 2).
        {"capped to the limit", 1, 0, 0.0, 0.0f, 50.0 * 50.0, 0, 0.0, 1.5 * 2500.0 + 1250.0},
        {"leak 2: capped, not contacted", 1, 0, 0.0, 0.0f, 50.0 * 50.0, 2, -50.0, 1.5 * 2500.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plate plate(4);
        Particles p(k.air, k.he, 0, 0);
        auto set = settings();
        set.speed_limit2 = k.limit;
        p.size(plate, set);
        p.place(1, 0.3, 0.4, -0.0005, 0.0, 0.0, -100.0);
        p.nearface[0] = 6;
        p.leak[0] = static_cast<std::int32_t>(k.leak);
        p.tdet[0] = k.tdet;
        if (k.air + k.he > 1) {
            p.place(2, 0.3, 0.4, 0.1, 0.0, 0.0, k.neighbour_vz);
            p.tdet[1] = k.tdet;
        }
        ParticleContactResults out;
        cycle(plate, p, set, out);
        EXPECT_NEAR(p.vel(1, 2), k.vz_after, 1e-3);
        const double eint = k.eint_after;
        EXPECT_NEAR(p.eint[0], eint, 1e-2 * std::max(1.0, eint));
        // The particle's momentum change is what the nodes received.
        const double dt_mid = 0.5 * (set.dt + set.dt_prev);
        const double gained = p.vel(1, 2) - (k.limit > 0.0 ? -50.0 : -100.0);
        EXPECT_NEAR(plate.force_sum(2) * dt_mid, -gained, 1e-3);
        // Every gas particle's old position is where it ends the cycle, one left out included.
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(p.old[a], p.coord[a]);
    }
}

// The neighbourhood comes from the particle grid: the neighbour is found whatever particle
// stands between the two in the list (here one in a far cell), and one beyond the radius
// leaves the particle alone (it stops at the face).
TEST(ParticleStructureContact, NeighbourFoundThroughTheGrid) {
    for (const double neighbour_z : {0.1, 0.7}) {
        SCOPED_TRACE(neighbour_z);
        Plate plate(4);
        Particles p(3, 0, 0, 0);
        auto set = settings();
        p.size(plate, set);
        p.place(1, 0.3, 0.4, -0.0005, 0.0, 0.0, -100.0);
        p.nearface[0] = 6;
        p.place(2, 1.2, 1.2, 1.2, 0.0, 0.0, 0.0);
        p.place(3, 0.3, 0.4, neighbour_z, 0.0, 0.0, 200.0);
        ParticleContactResults out;
        cycle(plate, p, set, out);
        EXPECT_NEAR(p.vel(1, 2), neighbour_z < 0.5 ? 100.0 : 0.0, 1e-3);
    }
}

// A slow particle behind a face it did not see before is left alone, unless the face comes at it
// fast (the speed that counts is the particle's against the face corners' mean); the same face
// in its previous near-face list is accepted at any speed, but not after a cycle in which the
// particle skipped its search on the budget (its list is emptied then).
TEST(ParticleStructureContact, SlowParticleNeedsThePreviousList) {
    struct Case {
        bool listed, skipped;
        double plate_speed; // of every node along +z
    };
    for (const Case k : {Case{false, false, 0.0}, Case{true, false, 0.0}, Case{true, true, 0.0},
                         Case{false, false, 1.0e5}}) {
        SCOPED_TRACE(std::to_string(k.listed) + std::to_string(k.skipped) +
                     std::to_string(k.plate_speed));
        Plate plate(4);
        for (std::size_t q = 2; q < plate.velo.size(); q += 3)
            plate.velo[q] = k.plate_speed;
        Particles p(1, 0, 0, 0);
        auto set = settings();
        p.size(plate, set);
        p.place(1, 0.3, 0.4, -0.000005, 0.0, 0.0, -1.0);
        const std::int32_t face = 1 + 1 + 4 * 1; // (0.3, 0.4) lies in face (1, 1)
        if (k.listed) p.nearface[0] = -face;
        ParticleContactResults out;
        if (k.skipped) {
            p.tsearch[0] = 1.0f;
            cycle(plate, p, set, out);
            EXPECT_EQ(out.contacts, 0);
            EXPECT_EQ(p.nearface[0], 0);
            p.tsearch[0] = 0.0f;
        }
        cycle(plate, p, set, out);
        const bool hit = (k.listed && !k.skipped) || k.plate_speed != 0.0;
        EXPECT_EQ(out.contacts, hit ? 1 : 0);
        if (k.plate_speed == 0.0) {
            EXPECT_NEAR(p.vel(1, 2), hit ? 0.0 : -1.0, 1e-5);
        } else {
            EXPECT_GT(p.vel(1, 2), 0.0); // thrown along with the face
        }
        // Met either way: the face stands in the new list as one the particle is behind or hit.
        EXPECT_EQ(std::abs(p.nearface[0]), face);
    }
}

// The faces a search listed are forgotten when the particle next skips on its budget, also
// after it had skipped before that search: the slow particle behind the face is then not met in
// the search after the skip.
TEST(ParticleStructureContact, SkipForgetsTheFacesTheLastSearchListed) {
    Plate plate(4);
    Particles p(1, 0, 0, 0);
    auto set = settings();
    p.size(plate, set);
    p.place(1, 0.3, 0.4, -0.000005, 0.0, 0.0, -1.0);
    const std::int32_t face = 1 + 1 + 4 * 1;
    ParticleContactResults out;
    for (const bool skip : {true, false, true, false}) {
        p.tsearch[0] = skip ? 1.0f : 0.0f;
        cycle(plate, p, set, out);
        EXPECT_EQ(out.contacts, 0);
        if (skip) {
            for (int k = 0; k < kNearFaces; ++k)
                EXPECT_EQ(p.nearface[k], 0);
        } else {
            EXPECT_EQ(p.nearface[0], -face);
        }
    }
    EXPECT_NEAR(p.vel(1, 2), -1.0, 1e-6);
}

// Penalty contact: a soil particle 0.001 into the plate with the explicit stiffness k0 gets
// k0 pi r^2 delta along +z, the face the reaction, and the step limit 0.5 sqrt(m_e / k).
TEST(ParticleStructureContact, PenaltySpringDamperAndFriction) {
    struct Case {
        const char* what;
        std::int32_t soil, sph;
        double vx, vz, mu;
    };
    const Case cases[] = {{"soil at rest", 1, 0, 0, 0, 0},
                          {"soil approaching is damped", 1, 0, 0, -2, 0},
                          {"SPH approaching is not damped", 0, 1, 0, -2, 0},
                          {"soil sliding slips", 1, 0, 50, 0, 0.3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plate plate(4);
        Particles p(0, 0, k.soil, k.sph);
        auto set = settings();
        const double k0 = 1.0e6, r = 0.01, delta = 0.0005;
        set.stiffness = -k0;
        set.mu = k.mu;
        p.size(plate, set);
        p.place(1, 0.3, 0.4, -delta, k.vx, 0, k.vz);
        // In contact with face 6 in the cycle before: tried first, with its depth as tolerance.
        p.cflg2[0] = 6;
        p.eta[0] = float(2 * delta);
        ParticleContactResults out;
        pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                         out);
        const double kk = k0 * M_PI * r * r, me = 1.0; // m_e: min(m, weighted face masses)
        ASSERT_EQ(out.contacts, 1);
        EXPECT_EQ(p.cflg2[0], 1 + 1 + 4 * 1);
        const double damping = k.soil == 1 ? std::sqrt(kk * me) * k.vz : 0.0;
        EXPECT_NEAR(p.f(1, 2), kk * delta - damping, 1e-3 * kk * delta);
        EXPECT_NEAR(out.dt_contact, 0.5 * std::sqrt(me / kk), 1e-6 * out.dt_contact);
        // A grain's normal spring holds 1/2 k delta^2; SPH springs are not the soil's.
        EXPECT_NEAR(out.w_elastic, k.soil ? 0.5 * kk * delta * delta : 0.0,
                    1e-6 * kk * delta * delta);
        if (k.mu > 0.0) {
            // Slip: the tangential force is capped at mu k |K| and the slipped work booked.
            EXPECT_NEAR(-p.f(1, 0), k.mu * kk * delta, 1e-4 * kk * delta);
            EXPECT_GT(out.w_friction, 0.0);
        } else {
            EXPECT_FLOAT_EQ(p.fdisp[0], 0.0f);
        }
        // The face holds the reaction: particle force dt_mid + face impulse = 0.
        const double dt_mid = 0.5 * (set.dt + set.dt_prev);
        const double* fi = &plate.face_imp[6 * (1 + 4 * 1)];
        EXPECT_NEAR(fi[4] + p.f(1, 2) * dt_mid, 0.0, 1e-9);
        EXPECT_NEAR(fi[0] + p.f(1, 0) * dt_mid, 0.0, 1e-9);
        // Forces of the cycle in the part's soil or SPH columns.
        EXPECT_NEAR(plate.part_sums[k.soil ? 16 : 19], -p.f(1, 2), 1e-6 * std::abs(p.f(1, 2)));
        EXPECT_NEAR(plate.part_sums[13], delta, 1e-7);
    }
}

// The scaled stiffness: word 19 = 1 and dt_p above the floor gives k = 0.1 m_e / dt_p^2.
TEST(ParticleStructureContact, PenaltyScaledStiffness) {
    Plate plate(4);
    Particles p(0, 0, 1, 0);
    auto set = settings();
    set.stiffness = 1.0;
    set.dt_floor = 1.0e-7;
    p.size(plate, set);
    p.place(1, 0.3, 0.4, -0.0005, 0, 0, 0);
    p.cflg2[0] = 6;
    p.eta[0] = 0.001f;
    ParticleContactResults out;
    pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w, out);
    const double k = 0.1 * 1.0 / (set.dt_prev * set.dt_prev);
    EXPECT_NEAR(p.f(1, 2), k * 0.0005, 1e-4 * k * 0.0005);
    EXPECT_EQ(out.dt_contact, 1.0e20); // only the explicit stiffness bounds the step
}

// Sphere contact (ctype 1): one face pushes with k delta, a right-angle corner with two forces
// of k delta / 2; an SPH particle overlapping at the start shrinks its radius and feels nothing.
TEST(ParticleStructureContact, SphereContactFaceCornerAndStart) {
    const double k0 = 1.0e6, r = 0.02, delta = 0.001;
    const double kk = k0 * M_PI * r * r;
    {
        Plate plate(4, true);
        Particles p(0, 0, 2, 0);
        auto set = settings();
        set.ctype = 1;
        set.stiffness = -k0;
        p.size(plate, set);
        p.rad.assign(2, float(r));
        p.crad.assign(2, float(r / 2));
        p.place(1, 0.6, 0.4, r / 2 - delta, 0, 0, 0);           // on the plate
        p.place(2, r / 2 - delta, 0.4, r / 2 - delta, 0, 0, 0); // in the corner
        p.eta.assign(2, float(2 * delta));                      // in contact the cycle before
        ParticleContactResults out;
        cycle(plate, p, set, out);
        const double grown = delta; // rho = r / 2 does not grow
        EXPECT_NEAR(p.f(1, 2), kk * grown, 1e-3 * kk * grown);
        EXPECT_NEAR(p.f(1, 0), 0.0, 1e-6);
        EXPECT_NEAR(p.f(2, 0), kk * grown / 2, 1e-3 * kk * grown);
        EXPECT_NEAR(p.f(2, 2), kk * grown / 2, 1e-3 * kk * grown);
        EXPECT_EQ(out.contacts, 3);
        // With ctype 1 on the CPU the release still hands the sphere impulses to the nodes.
        const double dt_mid = 0.5 * (set.dt + set.dt_prev);
        EXPECT_NEAR(plate.force_sum(2) * dt_mid + (p.f(1, 2) + p.f(2, 2)) * dt_mid, 0.0, 1e-9);
        EXPECT_NEAR(plate.force_sum(0) * dt_mid + (p.f(1, 0) + p.f(2, 0)) * dt_mid, 0.0, 1e-9);
        EXPECT_NEAR(plate.part_sums[8], -(p.f(1, 2) + p.f(2, 2)) * dt_mid, 1e-12);
    }
    {
        Plate plate(4);
        Particles p(0, 0, 0, 1);
        auto set = settings();
        set.ctype = 1;
        set.stiffness = -k0;
        set.t = set.t_start;
        p.size(plate, set);
        p.rad.assign(1, float(r));
        p.place(1, 0.6, 0.4, r / 2 - delta, 0, 0, 0);
        ParticleContactResults out;
        pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                         out);
        EXPECT_NEAR(p.crad[0], r / 2 - delta, 1e-7);
        EXPECT_FLOAT_EQ(p.f(1, 2), 0.0f);
        EXPECT_EQ(out.contacts, 0);
    }
}

// An SPH sphere whose contact radius is four times the faces under it, resting on them with
// overlap delta (its centre farther off than a face is wide): pushed out with k delta as by
// one big face, over a face's middle and over a node, where the four faces share the
// stiffness. Its momentum reaches the plate's nodes.
TEST(ParticleStructureContact, SphereContactOnFacesSmallerThanTheSphere) {
    const double k0 = 1.0e6, r = 0.2, delta = 0.001;
    const double kk = k0 * M_PI * r * r;
    struct Case {
        const char* what;
        double x, y;
        std::int32_t contacts;
    };
    const Case cases[] = {{"over a face's middle", 0.5125, 0.4125, 1},
                          {"over a node", 0.5, 0.4, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plate plate(40); // faces 0.025 across, the contact radius 0.1
        Particles p(0, 0, 0, 1);
        auto set = settings();
        set.ctype = 1;
        set.stiffness = -k0;
        p.size(plate, set);
        p.rad.assign(1, float(r));
        p.crad.assign(1, float(r / 2));
        p.place(1, k.x, k.y, r / 2 - delta, 0, 0, 0);
        p.eta.assign(1, float(2 * delta));
        ParticleContactResults out;
        cycle(plate, p, set, out);
        EXPECT_EQ(out.contacts, k.contacts);
        EXPECT_NEAR(p.f(1, 2), kk * delta, 1e-3 * kk * delta);
        EXPECT_NEAR(p.f(1, 0), 0.0, 1e-6 * kk * delta);
        EXPECT_NEAR(p.f(1, 1), 0.0, 1e-6 * kk * delta);
        const double dt_mid = 0.5 * (set.dt + set.dt_prev);
        EXPECT_NEAR((plate.force_sum(2) + p.f(1, 2)) * dt_mid, 0.0, 1e-6 * kk * delta * dt_mid);
    }
}

// A sphere bigger than the faces over the ridge of a plate folded down at 45 degrees on each
// side: the foot points on both faces lie beyond them by more than the projection accepts, yet
// the sphere overlaps the ridge. It touches the nearer face at the ridge, once, along the line
// from the ridge to its centre; out of the ridge's reach, or behind it, nothing.
TEST(ParticleStructureContact, SphereOverARidgeTouchesTheNearestFace) {
    const double k0 = 1.0e6, r = 0.6, rho = 0.3, kk = k0 * M_PI * r * r;
    struct Case {
        const char* what;
        double x, z, vz;
        std::int32_t contacts;
    };
    const Case cases[] = {{"over the ridge", 0.5, 0.28, 0.0, 1},
                          {"over the ridge, falling", 0.5, 0.28, -1.0, 1},
                          {"beside the ridge", 0.52, 0.28, 0.0, 1},
                          {"out of reach", 0.5, 0.31, 0.0, 0},
                          {"under the ridge", 0.5, -0.28, 0.0, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plate plate(2, false, 1.0); // faces 0.5 across (0.71 along the slope)
        Particles p(0, 0, 0, 1);
        auto set = settings();
        set.ctype = 1;
        set.stiffness = -k0;
        p.size(plate, set);
        p.rad.assign(1, float(r));
        p.crad.assign(1, float(rho));
        p.place(1, k.x, 0.25, k.z, 0, 0, k.vz);
        p.eta.assign(1, 0.05f);
        ParticleContactResults out;
        pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                         out);
        EXPECT_EQ(out.contacts, k.contacts);
        if (k.contacts == 0) {
            EXPECT_EQ(p.f(1, 2), 0.0f);
            continue;
        }
        const double dist = std::hypot(k.x - 0.5, double(float(k.z)));
        const double spring = kk * (rho - dist);
        const double c = 0.5 * std::sqrt(p.mass[0] * kk);
        const double ux = (k.x - 0.5) / dist, uz = double(float(k.z)) / dist;
        // Along the line from the ridge, with the dashpot against the falling speed.
        EXPECT_NEAR(p.f(1, 0), (spring - c * k.vz * uz) * ux, 1e-3 * spring);
        EXPECT_NEAR(p.f(1, 2), (spring - c * k.vz * uz) * uz, 1e-3 * spring);
        EXPECT_NEAR(p.f(1, 1), 0.0, 1e-6 * spring);
        const double dt_mid = 0.5 * (set.dt + set.dt_prev);
        EXPECT_NEAR(plate.part_sums[11], -p.f(1, 2) * dt_mid, 1e-6 * spring * dt_mid);
    }
}

// A plate coming up at 100 into an SPH sphere at rest, over a step four times the coming one
// (as the first step of a run, taken before any contact bounds it): the overlap it made then
// is a contact; after a step as long as the coming one the same overlap is too deep to be.
TEST(ParticleStructureContact, SphereContactCatchesTheFacesOfALongerLastStep) {
    const double k0 = 1.0e6, r = 0.02, delta = 0.003, up = 100.0;
    struct Case {
        const char* what;
        double dt_prev;
        std::int32_t contacts;
    };
    const Case cases[] = {{"after a step four times as long", 4.0e-5, 1},
                          {"after a step as long", 1.0e-5, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plate plate(4);
        for (std::size_t q = 2; q < plate.velo.size(); q += 3)
            plate.velo[q] = up;
        Particles p(0, 0, 0, 1);
        auto set = settings();
        set.ctype = 1;
        set.stiffness = -k0;
        set.dt = 1.0e-5;
        set.dt_prev = k.dt_prev;
        p.size(plate, set);
        p.rad.assign(1, float(r));
        p.crad.assign(1, float(r / 2));
        p.place(1, 0.6, 0.4, r / 2 - delta, 0, 0, 0);
        ParticleContactResults out;
        pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                         out);
        EXPECT_EQ(out.contacts, k.contacts);
        if (k.contacts == 0) continue;
        EXPECT_GT(p.f(1, 2), k0 * M_PI * r * r * delta); // the spring and the dashpot push up
    }
}

// The sphere contact's dashpot work and the spring energy of the grains' contacts are handed
// back for the energy account (the dashpot once took its energy out unseen); an SPH sphere's
// spring is not a grain's. A grain leaving fast is not pulled back: its dashpot only cancels the
// spring (slower, it only lessens the push).
TEST(ParticleStructureContact, SphereContactBooksDashpotWorkAndGrainSpring) {
    struct Case {
        const char* what;
        std::int32_t soil, sph;
        double vz;
    };
    const Case cases[] = {{"grain at rest", 1, 0, 0.0},
                          {"grain approaching", 1, 0, -2.0},
                          {"grain leaving slowly", 1, 0, 0.05},
                          {"grain leaving", 1, 0, 3.0},
                          {"SPH approaching", 0, 1, -2.0}};
    const double k0 = 1.0e6, r = 0.02, delta = 0.001;
    const double kk = k0 * M_PI * r * r;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plate plate(4, true);
        Particles p(0, 0, k.soil, k.sph);
        auto set = settings();
        set.ctype = 1;
        set.stiffness = -k0;
        p.size(plate, set);
        p.rad.assign(1, float(r));
        p.crad.assign(1, float(r / 2));
        p.place(1, 0.6, 0.4, r / 2 - delta, 0, 0, k.vz);
        p.eta.assign(1, float(2 * delta));
        ParticleContactResults out;
        pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                         out);
        ASSERT_EQ(out.contacts, 1);
        const double m = p.mass[0], dt_mid = 0.5 * (set.dt + set.dt_prev);
        const double c = 0.5 * std::sqrt(m * kk), spring = kk * delta;
        const double dashpot = std::max(-c * k.vz, -spring); // on the particle, along +z
        // Where the dashpot is held to the spring it carries the overlap's rounding to float.
        const double tol =
            (dashpot == -spring ? 1e-3 * spring * k.vz : 1e-6 * c * 4) * dt_mid + 1e-15;
        EXPECT_NEAR(p.f(1, 2), spring + dashpot, 1e-3 * spring);
        EXPECT_GE(p.f(1, 2), 0.0f);
        // Half of the work now, with the velocity the particle came with; the other half with
        // the one it leaves with, in the next call (here the dashpot has turned it to vz2).
        EXPECT_NEAR(out.w_damping, -0.5 * dashpot * k.vz * dt_mid, tol);
        EXPECT_GE(out.w_damping, 0.0);
        EXPECT_NEAR(out.w_elastic, k.soil ? 0.5 * kk * delta * delta : 0.0,
                    1e-3 * 0.5 * kk * delta * delta);
        EXPECT_EQ(out.w_friction, 0.0);
        const double vz2 = 0.5 * k.vz;
        p.velo[2] = float(vz2);
        p.coord[2] += float(1.0); // out of reach: nothing but the booking of the half left
        ParticleContactResults next;
        pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                         next);
        EXPECT_EQ(next.contacts, 0);
        EXPECT_NEAR(next.w_damping, -0.5 * dashpot * vz2 * dt_mid, tol);
    }
}

// One SPH sphere falls from well above onto a resting plate and bounces, integrated as the
// particle step does (v += F dt / m, x += v dt). On one face wider than the sphere, and on faces
// a tenth of its contact radius, at their common node and sliding across them. The faces out of
// the projection's reach still bound how far it may go unsearched (else it went through the
// small faces unseen); the faces under it share the dashpot as they share the spring (else four
// faces damped it four times as hard); and the dashpot's work booked is the kinetic energy the
// particle lost (it was booked with the incoming velocity only, far more than that).
TEST(ParticleStructureContact, SphereBouncesAlikeOnFacesOfAnySizeAndBooksWhatItLoses) {
    struct Case {
        const char* what;
        std::int32_t cells;
        double r, x, y, slide;
    };
    const Case cases[] = {{"one face wider than the sphere", 4, 0.02, 0.6, 0.4, 0.0},
                          {"small faces, over their node", 40, 0.2, 0.5, 0.4, 0.0},
                          {"small faces, sliding across", 40, 0.2, 0.3, 0.4, 1.0}};
    double rebound_one_face = 0.0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plate plate(k.cells);
        Particles p(0, 0, 0, 1);
        auto set = settings();
        set.ctype = 1;
        set.stiffness = -1.0e6;
        const double m = 1.0, rho = k.r / 2, kk = 1.0e6 * M_PI * k.r * k.r;
        set.dt = set.dt_prev = 0.25 * std::sqrt(m / kk); // half the contact's step bound
        const double down = 0.1 * rho / set.dt, along = k.slide * down;
        p.size(plate, set);
        p.rad.assign(1, float(k.r));
        p.crad.assign(1, float(rho));
        p.place(1, k.x, k.y, 4.037 * rho, along, 0, -down);
        const double ke0 = 0.5 * m * (down * down + along * along);
        double booked = 0.0, lowest = 1.0;
        std::int64_t contacts = 0;
        for (int step = 0; step < 200 && !(p.z(1) > 2 * rho && p.vel(1, 2) > 0); ++step) {
            std::fill(p.force.begin(), p.force.end(), 0.0f);
            ParticleContactResults out;
            pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set,
                                             p.w, out);
            booked += out.w_damping;
            contacts += out.contacts;
            for (int a = 0; a < 3; ++a) {
                p.velo[a] = float(p.velo[a] + set.dt * p.force[a] / m);
                p.coord[a] = float(p.coord[a] + set.dt * p.velo[a]);
            }
            lowest = std::min(lowest, p.z(1));
            set.t += set.dt;
        }
        ParticleContactResults last; // books the half left of the last contact
        pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                         last);
        booked += last.w_damping;
        ASSERT_GT(contacts, 0);
        EXPECT_GT(lowest, 0.5 * rho); // it never came near passing the plate
        ASSERT_GT(p.vel(1, 2), 0.0);
        const double rebound = p.vel(1, 2) / down;
        if (rebound_one_face == 0.0) rebound_one_face = rebound;
        EXPECT_NEAR(rebound, rebound_one_face, 0.01 * rebound_one_face);
        EXPECT_LT(rebound, 0.8); // the dashpot took a good part
        EXPECT_NEAR(p.vel(1, 0), along, 1e-4 * down); // no friction
        const double ke1 = 0.5 * m *
                           (p.vel(1, 0) * p.vel(1, 0) + p.vel(1, 1) * p.vel(1, 1) +
                            p.vel(1, 2) * p.vel(1, 2));
        EXPECT_LT(ke1, ke0);
        // What is left over is the spring's: its first and last overlaps fall between steps.
        EXPECT_NEAR(booked, ke0 - ke1, 0.02 * ke0);
    }
}

// An SPH sphere at rest struck by a plate coming up as fast as the decks' structures come at
// their water (0.6 to 1 contact radius a step, the step near its bound and, in one case,
// varying): found deep, turned within a few steps. Alone against the faces the contact makes no
// energy: what the particle takes away relative to the plate plus the dashpot's booked work is
// what it met the plate with; the booking needs the faces' velocity for that. (What the sphere
// decks gain is not the contact's: there the SPH coordinate smoothing moves particles into the
// faces without work, and the spring pushes them out.)
TEST(ParticleStructureContact, SphereStruckByAFastPlateMakesNoEnergy) {
    struct Case {
        const char* what;
        std::int32_t cells;
        double fold, r, x, per_step, jitter;
    };
    const Case cases[] = {{"one face wider than the sphere", 4, 0.0, 0.02, 0.6, 0.6, 0.0},
                          {"the same, steps varying by 30 %", 4, 0.0, 0.02, 0.6, 0.6, 0.3},
                          {"small faces", 40, 0.0, 0.2, 0.51, 1.0, 0.0},
                          {"a ridge of small faces", 40, 0.3, 0.2, 0.53, 0.6, 0.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Plate plate(k.cells, false, k.fold);
        Particles p(0, 0, 0, 1);
        auto set = settings();
        set.ctype = 1;
        set.stiffness = -1.0e6;
        const double m = 1.0, rho = k.r / 2, kk = 1.0e6 * M_PI * k.r * k.r;
        const double dt0 = 0.45 * std::sqrt(m / kk), up = k.per_step * rho / dt0;
        set.dt = set.dt_prev = dt0;
        for (std::size_t q = 2; q < plate.velo.size(); q += 3)
            plate.velo[q] = up;
        std::fill(plate.fvmax.begin(), plate.fvmax.end(), up);
        p.size(plate, set);
        p.rad.assign(1, float(k.r));
        p.crad.assign(1, float(rho));
        const double surface = -k.fold * std::abs(k.x - 0.5); // the plate's height under it
        p.place(1, k.x, 0.4, surface + 3.0 * rho, 0, 0, 0);
        const auto ke_rel = [&]() {
            const double a = p.vel(1, 0), b = p.vel(1, 1), c = p.vel(1, 2) - up;
            return 0.5 * m * (a * a + b * b + c * c);
        };
        const double ke0 = ke_rel();
        double booked = 0.0, lowest = 1.0, lift = 0.0;
        std::int64_t contacts = 0;
        std::uint32_t seed = 12345;
        for (int step = 0; step < 100; ++step) {
            std::fill(p.force.begin(), p.force.end(), 0.0f);
            ParticleContactResults out;
            pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                             out);
            booked += out.w_damping;
            contacts += out.contacts;
            if (out.contacts == 0 && contacts > 0) break; // off the plate: its last half booked
            const double dt_mid = 0.5 * (set.dt + set.dt_prev);
            for (int a = 0; a < 3; ++a) {
                p.velo[a] = float(p.velo[a] + dt_mid * p.force[a] / m);
                p.coord[a] = float(p.coord[a] + set.dt * p.velo[a]);
            }
            lift += up * set.dt;
            for (std::size_t q = 2; q < plate.coord.size(); q += 3)
                plate.coord[q] += up * set.dt;
            for (std::size_t q = 2; q < plate.fcenter.size(); q += 3)
                plate.fcenter[q] += up * set.dt;
            lowest = std::min(lowest, p.z(1) - surface - lift);
            set.t += set.dt;
            set.dt_prev = set.dt;
            seed = seed * 1664525u + 1013904223u;
            set.dt = dt0 * (1.0 + k.jitter * ((seed >> 8) / double(1 << 24) - 0.5));
        }
        ASSERT_GT(contacts, 0);
        // Thrown off ahead of the plate; at a contact radius a step the soft spring lets the
        // centre reach behind the faces for a moment, never by the whole radius.
        EXPECT_GT(lowest, -0.8 * rho);
        EXPECT_GT(p.z(1) - surface - lift, 0.0);
        EXPECT_GT(p.vel(1, 2), up);
        const double ke1 = ke_rel();
        EXPECT_LT(ke1, 0.5 * ke0);           // the dashpot took a good part
        EXPECT_LT(ke1 + booked, 1.02 * ke0); // made no energy
        EXPECT_GT(ke1 + booked, 0.94 * ke0); // nor lost much unbooked (the spring's first and
                                             // last overlaps fall between steps)
    }
}

// The release: tau = 0 releases all at once, tau > 0 the fraction 1 - exp(-dt / tau) per cycle;
// spatial smoothing 0.4 is no pass, 0.6 one pass; the velocity weights fall back to the plain
// weights where the shifted sum is 0.
TEST(ParticleStructureContact, ReleaseFractionSmoothingAndWeights) {
    const auto run = [](double tau, double smoothing, Plate& plate) {
        Particles p(1, 0, 0, 0);
        auto set = settings();
        set.tau = tau;
        set.smoothing = smoothing;
        ParticleContactResults out;
        const std::int32_t f = 1 + 1 + 4 * 1;
        plate.face_imp[6 * (f - 1) + 4] = -1.0;
        p.size(plate, set);
        pdomain_impulse_release(p.v, plate.s, plate.loads, set, p.w, out);
        return out;
    };
    const double dt_mid = 1.0e-5;
    {
        Plate plate(4);
        run(0.0, 0.0, plate);
        EXPECT_NEAR(plate.force_sum(2) * dt_mid, -1.0, 1e-9);
        EXPECT_NEAR(plate.intensity[5], 1.0 / plate.farea[5], 1e-3);
        // Word 1 of the pressure record: the impulse pushes against the node normal.
        EXPECT_NEAR(plate.node_pforce[3 * (7 - 1)], 0.25, 1e-6);
        EXPECT_EQ(plate.node_pforce[3 * (7 - 1) + 1], 1.0e-3); // air particles: arrival time
    }
    {
        Plate plate(4);
        const double tau = 2.0e-5, fraction = 1.0 - std::exp(-1.0e-5 / tau);
        run(tau, 0.0, plate);
        EXPECT_NEAR(plate.force_sum(2) * dt_mid, -fraction, 1e-6);
        double stored = 0.0;
        for (std::size_t k = 2; k < plate.store.size(); k += 3)
            stored += plate.store[k];
        EXPECT_NEAR(stored, -(1.0 - fraction), 1e-6);
    }
    for (double smoothing : {0.4, 0.6}) {
        Plate plate(4);
        run(0.0, smoothing, plate);
        // One pass moves 0.1 of the normal impulse to each of the four equal neighbours.
        const double f6 = plate.intensity[5] * plate.farea[5];
        const double f2 = plate.intensity[1] * plate.farea[1];
        EXPECT_NEAR(f6, smoothing > 0.5 ? 0.6 : 1.0, 1e-5);
        EXPECT_NEAR(f2, smoothing > 0.5 ? 0.1 : 0.0, 1e-5);
        EXPECT_NEAR(plate.force_sum(2) * dt_mid, -1.0, 1e-5);
    }
    // Velocity weights: a face moving inwards as one beyond 1000 m/s keeps the plain shares.
    Plate plate(1);
    for (std::size_t k = 2; k < plate.velo.size(); k += 3)
        plate.velo[k] = -2000.0;
    double w[16] = {0.25, 0.25, 0.25, 0.25};
    const std::int32_t nodes[4] = {1, 2, 4, 3};
    const double normal[3] = {0, 0, 1};
    face_node_weights_by_velocity(w, nodes, 4, normal, plate.velo.data(), 1.0);
    for (int j = 0; j < 4; ++j)
        EXPECT_DOUBLE_EQ(w[j], 0.25);
    // A node moving outwards faster gets the larger share; the shares sum to 1.
    plate.velo[2] = 1000.0;
    face_node_weights_by_velocity(w, nodes, 4, normal, plate.velo.data(), 1.0);
    EXPECT_GT(w[0], w[1]);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 1e-12);
}

// A node that is not on the external surface keeps no stored impulse.
TEST(ParticleStructureContact, InternalNodeKeepsNothing) {
    Plate plate(1);
    plate.ext_node[0] = 0;
    plate.face_imp[4] = -1.0;
    Particles p(0, 0, 0, 0);
    auto set = settings();
    set.tau = 1.0;
    p.size(plate, set);
    ParticleContactResults out;
    pdomain_impulse_release(p.v, plate.s, plate.loads, set, p.w, out);
    EXPECT_FLOAT_EQ(plate.store[2], 0.0f);
    EXPECT_NE(plate.store[5], 0.0f);
}

// A fast particle searches a block of several grid cells, and every face lies in several
// cells: each face is still tested once, so its near-face list holds no face twice (the face
// below it, tested from three cells, would otherwise fill four entries).
TEST(ParticleStructureContact, FaceInSeveralCellsIsTestedOnce) {
    // A flat plate (one layer of cells), and a ridge whose grid has layers along z that a
    // particle falling fast sweeps through.
    struct Case {
        const char* name;
        double fold, x[3], v[3];
    };
    const Case cases[] = {
        {"flat plate", 0.0, {0.45, 0.45, 0.001}, {2.0e4, 1.0e4, -10.0}},
        {"ridge, block over two layers", 1.0, {0.25, 0.45, -0.249}, {0.0, 0.0, -4.0e4}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        Plate plate(10, false, cs.fold);
        Particles p(1, 0, 0, 0);
        auto set = settings();
        p.size(plate, set);
        p.place(1, cs.x[0], cs.x[1], cs.x[2], cs.v[0], cs.v[1], cs.v[2]);
        ParticleContactResults out;
        cycle(plate, p, set, out);
        if (cs.fold != 0.0) {
            EXPECT_GE(p.w.face_cells[2], 2);
        }
        std::int32_t listed = 0, repeated = 0;
        for (int a = 0; a < kNearFaces; ++a) {
            if (p.nearface[a] == 0) continue;
            ++listed;
            for (int b = a + 1; b < kNearFaces; ++b)
                if (std::abs(p.nearface[a]) == std::abs(p.nearface[b])) ++repeated;
        }
        EXPECT_GE(listed, 1);
        EXPECT_EQ(repeated, 0);
    }
}

// A cloud of gas particles falling on the plate for many cycles: none ends behind the plate,
// and the momentum the particles gained is the momentum the nodes received.
TEST(ParticleStructureContact, GasCloudStaysOutAndMomentumBalances) {
    Plate plate(10);
    const std::int32_t n = 600;
    Particles p(n, 0, 0, 0);
    auto set = settings();
    set.particle_cells[0] = set.particle_cells[1] = set.particle_cells[2] = 8;
    p.size(plate, set);
    std::uint32_t seed = 12345;
    const auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    double p0 = 0.0;
    for (std::int32_t i = 1; i <= n; ++i) {
        p.place(i, 0.05 + 0.9 * rnd(), 0.05 + 0.9 * rnd(), 0.02 + 0.02 * rnd(),
                50.0 * (rnd() - 0.5), 50.0 * (rnd() - 0.5), -200.0 - 400.0 * rnd());
        p0 += p.vel(i, 2);
    }
    const double dt_mid = 0.5 * (set.dt + set.dt_prev);
    double received = 0.0;
    std::int64_t contacts = 0;
    for (int cycle_no = 0; cycle_no < 40; ++cycle_no) {
        ParticleContactResults out;
        pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                         out);
        for (std::int32_t i = 1; i <= n; ++i)
            for (int a = 0; a < 3; ++a)
                p.coord[8 * (i - 1) + a] += float(set.dt * p.velo[8 * (i - 1) + a]);
        std::fill(plate.node_force.begin(), plate.node_force.end(), 0.0);
        pdomain_impulse_contact(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w, out);
        received += plate.force_sum(2) * dt_mid;
        contacts += out.contacts;
        set.t += set.dt;
    }
    double p1 = 0.0;
    std::int32_t behind = 0;
    for (std::int32_t i = 1; i <= n; ++i) {
        p1 += p.vel(i, 2);
        const float* x = &p.coord[8 * (i - 1)];
        if (x[0] > 0 && x[0] < 1 && x[1] > 0 && x[1] < 1 && x[2] < -1e-6f) ++behind;
    }
    EXPECT_EQ(behind, 0);
    EXPECT_GT(contacts, n / 2);
    EXPECT_NEAR(received, -(p1 - p0), 1e-4 * std::abs(p1 - p0));
    EXPECT_NEAR(plate.part_sums[2], -(p1 - p0), 1e-4 * std::abs(p1 - p0));
}

// Gas, soil and SPH particles raining on a plate for a few cycles, large enough to be cut into
// many ranges, with the penalty and with the sphere contact: the particles, the face impulses,
// the node forces and stores, the part sums and the works come out the same bytes on one,
// three and eight threads.
// The faces' shared projection starts change no bit either: the fourth run makes none, and in
// the last every face shares one slot, so that only one face a call gets a start.
TEST(ParticleStructureContact, SameBitsForAnyThreadCount) {
    for (const std::int32_t ctype : {0, 1}) {
        SCOPED_TRACE(ctype);
        std::vector<std::vector<unsigned char>> runs;
        for (const std::int32_t threads : {1, 3, 8, 0, -1}) {
            smp_start(threads <= 0 ? 3 : threads);
            Plate plate(12);
            Particles p(1200, 600, 700, 300);
            auto set = settings();
            set.ctype = ctype;
            set.stiffness = -1.0e6;
            set.mu = 0.3;
            set.smoothing = 1.0;
            set.tau = 2.0e-5;
            set.t = set.t_start; // the start: SPH radii set, overlaps removed
            set.particle_cells[0] = set.particle_cells[1] = set.particle_cells[2] = 10;
            p.size(plate, set);
            if (threads == 0) p.w.face_starts = nullptr, p.w.face_start_slots = nullptr;
            if (threads == -1) p.w.face_start_count = 1;
            std::uint32_t seed = 777;
            const auto rnd = [&] {
                seed = seed * 1664525u + 1013904223u;
                return (seed >> 8) / double(1u << 24);
            };
            for (std::int32_t i = 1; i <= p.v.n_tot(); ++i) {
                p.rad[i - 1] = 0.004f;
                p.mass[i - 1] = 1e-3f * float(1.0 + rnd());
                p.place(i, 0.02 + 0.96 * rnd(), 0.02 + 0.96 * rnd(), -0.002 + 0.03 * rnd(),
                        40.0 * (rnd() - 0.5), 40.0 * (rnd() - 0.5), -100.0 - 300.0 * rnd());
            }
            ParticleContactResults out;
            std::int64_t contacts = 0;
            for (int cycle_no = 0; cycle_no < 6; ++cycle_no) {
                pdomain_structure_contact_before(p.v, p.c, plate.domain, plate.s, plate.loads, set,
                                                 p.w, out);
                contacts += out.contacts;
                for (std::int32_t i = 1; i <= p.v.n_tot(); ++i)
                    for (int a = 0; a < 3; ++a) {
                        float* u = &p.velo[8 * (i - 1) + a];
                        *u += float(set.dt * p.force[4 * (i - 1) + a] / p.mass[i - 1]);
                        p.force[4 * (i - 1) + a] = 0.0f;
                        p.coord[8 * (i - 1) + a] += float(set.dt * *u);
                    }
                pdomain_impulse_contact(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w,
                                        out);
                contacts += out.contacts;
                set.t += set.dt;
            }
            if (threads == 1) {
                EXPECT_GT(contacts, 1000); // the fixture does work
            }
            std::vector<unsigned char> b;
            const auto add = [&](const auto& a) {
                const auto* c = reinterpret_cast<const unsigned char*>(a.data());
                b.insert(b.end(), c, c + a.size() * sizeof(a[0]));
            };
            add(p.coord), add(p.velo), add(p.eint), add(p.old), add(p.tsearch), add(p.eta);
            add(p.crad), add(p.fdisp), add(p.fdp), add(p.nearface), add(p.cflg2);
            add(plate.face_imp), add(plate.node_force), add(plate.node_pforce);
            add(plate.part_sums), add(plate.intensity), add(plate.store), add(plate.damping);
            const double works[3] = {out.w_damping, out.w_friction, out.dt_contact};
            b.insert(b.end(), reinterpret_cast<const unsigned char*>(works),
                     reinterpret_cast<const unsigned char*>(works) + sizeof works);
            runs.push_back(b);
        }
        smp_start(1);
        EXPECT_TRUE(runs[0] == runs[1]) << "3 threads";
        EXPECT_TRUE(runs[0] == runs[2]) << "8 threads";
        EXPECT_TRUE(runs[0] == runs[3]) << "no face starts";
        EXPECT_TRUE(runs[0] == runs[4]) << "one slot for every face";
    }
}

// The face grid as a plain description gives it: the box of the external fixed nodes within
// the domain box, grown by the margin; each face's swept box grown by 0.3 of its largest
// extent, its cells floor((x - origin) / edge) + 1 held within 1 .. n; the cells in raster
// order, each listing its faces last to first; fewer cells while the entries overflow.
struct PlainGrid {
    std::int32_t n[3] = {};
    std::vector<std::int32_t> pointers, entries, ranges;
    std::int32_t retries = 0;
};

PlainGrid plain_face_grid(const Plate& pl, const ParticleContactSettings& set) {
    const StructureView& s = pl.s;
    double box[6] = {1e20, 1e20, 1e20, -1e20, -1e20, -1e20}, vn = 0.0;
    for (const std::int32_t k : pl.dom_nodes) {
        const double* x = &pl.coord[3 * (k - 1)];
        const double* u = &pl.velo[3 * (k - 1)];
        if (pl.ext_node[k - 1] != 0) vn = std::max(vn, u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        if (pl.ext_node[k - 1] != 1 || pl.free_node[k - 1] != 0) continue;
        for (int a = 0; a < 3; ++a) {
            box[a] = std::min(box[a], x[a]);
            box[a + 3] = std::max(box[a + 3], x[a]);
        }
    }
    for (int a = 0; a < 3; ++a) {
        box[a] = std::max(box[a], set.domain_box[a]);
        box[a + 3] = std::min(box[a + 3], set.domain_box[a + 3]);
    }
    const double grow = std::max(1.5 * set.dt_prev * std::sqrt(vn),
                                 0.001 * std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]}));
    for (int a = 0; a < 3; ++a)
        box[a] -= grow, box[a + 3] += grow;
    const std::int32_t faces = pl.domain.face_count;
    const double sweep = 20.0 * set.dt_prev;
    double target = faces, scale = 1.0;
    PlainGrid g;
    for (;;) {
        target = std::max(1.0, std::trunc(target * scale));
        BucketGrid b;
        std::copy_n(box, 6, b.box);
        bucket_grid_dims(static_cast<std::int32_t>(target), b);
        std::copy_n(b.n, 3, g.n);
        const auto cell = [&](int a, double x) {
            const double q = (x - b.box[a]) / b.cell[a];
            if (!(q >= 0.0)) return 1;
            if (!(q < double(b.n[a]))) return b.n[a];
            return static_cast<std::int32_t>(q) + 1;
        };
        g.ranges.assign(6 * faces, 0);
        std::vector<std::vector<std::int32_t>> lists(b.cells());
        std::int64_t total = 0;
        for (std::int32_t k = 0; k < faces; ++k) {
            const std::int32_t f = pl.dom_faces[k];
            std::int32_t* r = &g.ranges[6 * k];
            r[0] = -1;
            const std::int32_t m = kFaceKindNodes[s.face_kind[f - 1]];
            if (s.face_ext[f - 1] == 0 || m == 0) continue;
            double lo[3] = {1e20, 1e20, 1e20}, hi[3] = {-1e20, -1e20, -1e20};
            for (std::int32_t j = 0; j < m; ++j) {
                const std::int32_t q = s.face_nodes[kFaceNodesMax * (f - 1) + j];
                for (int a = 0; a < 3; ++a) {
                    const double x = pl.coord[3 * (q - 1) + a];
                    const double y = x + sweep * pl.velo[3 * (q - 1) + a];
                    lo[a] = std::min(std::min(lo[a], x), y);
                    hi[a] = std::max(std::max(hi[a], x), y);
                }
            }
            bool off = false;
            for (int a = 0; a < 3; ++a)
                off = off || hi[a] < b.box[a] || lo[a] > b.box[a + 3];
            if (off) continue;
            const double e = 0.3 * std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
            for (int a = 0; a < 3; ++a)
                r[a] = cell(a, lo[a] - e), r[a + 3] = cell(a, hi[a] + e);
            for (std::int32_t c = r[2]; c <= r[5]; ++c)
                for (std::int32_t bb = r[1]; bb <= r[4]; ++bb)
                    for (std::int32_t a = r[0]; a <= r[3]; ++a) {
                        lists[(a - 1) + b.n[0] * ((bb - 1) + b.n[1] * (c - 1))].push_back(k + 1);
                        ++total;
                    }
        }
        const std::int64_t capacity = std::int64_t{kBucketEntriesPerFace} * faces;
        if (total > capacity) {
            scale = 0.99 * double(capacity) / double(total);
            ++g.retries;
            continue;
        }
        g.pointers.assign(1, 1);
        g.entries.clear();
        for (const auto& list : lists) {
            g.entries.insert(g.entries.end(), list.rbegin(), list.rend());
            g.pointers.push_back(static_cast<std::int32_t>(g.entries.size()) + 1);
        }
        return g;
    }
}

// The face grid the contact builds against the plain description, word for word: pointers,
// entries and the cell range of every face in the grid (a face left out has -1 in word 1).
// Faces of every node count, a face without nodes and one switched off, a NaN corner, a face
// sweeping over more than a thousand cells, a domain box cutting the plate, and a grid whose
// entries overflow until it has fewer cells; on one and three threads, the boxes taken at the
// widest lanes and at two.
TEST(ParticleStructureContact, FaceGridMatchesThePlainDescription) {
    struct Case {
        const char* name;
        std::int32_t cells;
        double speed;      // random node speeds up to this
        double fast_speed; // one face's nodes (0: none)
        bool mixed, cut;
        std::int32_t threads, lanes; // lanes 0: the widest
    };
    const Case cases[] = {
        {"mixed kinds, NaN, switched-off faces", 12, 300.0, 0.0, true, false, 1, 0},
        {"mixed kinds on three threads", 12, 300.0, 0.0, true, false, 3, 0},
        {"cut by the domain box", 12, 50.0, 0.0, false, true, 1, 0},
        {"one face over a thousand cells", 40, 10.0, 4.0e4, false, false, 1, 0},
        {"entries overflow: fewer cells", 8, 2.0e6, 0.0, false, false, 1, 0},
        {"mixed kinds two lanes wide", 12, 300.0, 0.0, true, false, 1, 2},
        {"cut, two lanes wide", 12, 50.0, 0.0, false, true, 3, 2},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        lane_width_select(cs.lanes);
        smp_start(cs.threads);
        Plate plate(cs.cells);
        std::uint32_t seed = 99;
        const auto rnd = [&] {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / double(1u << 24);
        };
        const std::int32_t nodes = plate.s.node_count, faces = plate.s.face_count;
        for (std::int32_t k = 0; k < nodes; ++k) {
            plate.coord[3 * k + 2] = 0.02 * (rnd() - 0.5);
            for (int a = 0; a < 3; ++a)
                plate.velo[3 * k + a] = cs.speed * (rnd() - 0.5);
        }
        if (cs.fast_speed != 0.0)
            for (int j = 0; j < 4; ++j) {
                const std::int32_t q = plate.fnodes[kFaceNodesMax * (faces / 3) + j];
                plate.velo[3 * (q - 1)] = cs.fast_speed, plate.velo[3 * (q - 1) + 1] = cs.fast_speed;
            }
        if (cs.mixed) {
            // Kinds 0 to 6 in turn, the extra nodes taken from anywhere on the plate.
            for (std::int32_t f = 0; f < faces; ++f) {
                plate.fkind[f] = f % 7;
                for (int j = 4; j < kFaceNodesMax; ++j)
                    plate.fnodes[kFaceNodesMax * f + j] = 1 + (f * 7 + j * 13) % nodes;
            }
            plate.fext[5] = 0;
            plate.fext[9] = -1;
            plate.coord[3 * 20 + 1] = std::nan("");
            plate.free_node[3] = 1, plate.ext_node[4] = 2; // off the grid box
        }
        auto set = settings();
        set.dt_prev = set.dt = 1.0e-6;
        if (cs.cut) set.domain_box[3] = 0.55;
        Particles p(0, 0, 0, 0);
        p.size(plate, set);
        ParticleContactResults out;
        pdomain_penalty_contact(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w, out);
        ASSERT_TRUE(p.w.face_grid);
        const PlainGrid g = plain_face_grid(plate, set);
        ASSERT_EQ(std::vector<std::int32_t>(p.w.face_cells, p.w.face_cells + 3),
                  std::vector<std::int32_t>(g.n, g.n + 3));
        const std::size_t cells = g.pointers.size() - 1;
        ASSERT_EQ(std::vector<std::int32_t>(p.fptr.begin(), p.fptr.begin() + cells + 1),
                  g.pointers);
        ASSERT_EQ(std::vector<std::int32_t>(p.fent.begin(), p.fent.begin() + g.entries.size()),
                  g.entries);
        std::int32_t in_grid = 0, widest = 0;
        for (std::int32_t k = 0; k < faces; ++k) {
            const std::int32_t* r = &g.ranges[6 * k];
            const std::int32_t* q = &p.franges[6 * k];
            if (r[0] < 1) {
                EXPECT_LT(q[0], 1) << "face " << k + 1;
                continue;
            }
            ++in_grid;
            widest = std::max(widest, (r[3] - r[0] + 1) * (r[4] - r[1] + 1) * (r[5] - r[2] + 1));
            EXPECT_EQ(std::vector<std::int32_t>(q, q + 6), std::vector<std::int32_t>(r, r + 6))
                << "face " << k + 1;
        }
        // The fixtures reach what they are for.
        EXPECT_GT(in_grid, faces / 3);
        if (cs.mixed) {
            EXPECT_LT(in_grid, faces - faces / 7);
        }
        if (cs.cut) {
            EXPECT_LT(in_grid, faces * 3 / 4);
        }
        if (cs.fast_speed != 0.0) {
            EXPECT_GT(widest, 1024);
        }
        if (cs.speed > 1.0e6) {
            EXPECT_GT(g.retries, 0);
        }
    }
    lane_width_select(0);
    smp_start(1);
}

// The face grid kept from call to call against a fresh plain description at every call, word
// for word, while the plate changes under one workspace: nothing moved, a few faces crossing
// cells, a face switched off and one sweeping over many cells (and back), every face moved (more
// than the grid keeps faces for), a NaN corner, pointers and entries cleared behind its back,
// other cells (a domain box), and entries past the room a kept grid has. On one thread at the
// widest lanes and on three at two.
TEST(ParticleStructureContact, FaceGridKeptAcrossCallsMatchesAFreshOne) {
    enum Changed { kNone, kFew, kMany, kAny };
    struct Step {
        const char* name;
        Changed changed;
        bool kept; // the grid kept for the next call afterwards
    };
    const Step steps[] = {
        {"first build", kAny, true},
        {"nothing moved", kNone, true},
        {"a few nodes moved within the plate", kFew, true},
        {"a face switched off", kFew, true},
        {"faces sweeping over more cells than the pool holds", kFew, true},
        {"both back", kFew, true},
        {"every inner node moved", kMany, true},
        {"a NaN corner next to a moved node", kFew, true},
        {"pointers and entries cleared", kNone, true},
        {"a domain box: other cells", kAny, true},
        {"a few nodes moved under the box", kFew, true},
        {"entries past the kept room", kAny, false},
        {"the same again", kNone, false},
        {"back to a kept grid", kAny, true},
    };
    const std::pair<std::int32_t, std::int32_t> runs[] = {{1, 0}, {3, 2}}; // threads, lanes
    for (const auto& [threads, lanes] : runs) {
        SCOPED_TRACE(threads);
        lane_width_select(lanes);
        smp_start(threads);
        Plate plate(12);
        const std::int32_t n = 12, faces = plate.s.face_count;
        std::uint32_t seed = 5;
        const auto rnd = [&] {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / double(1u << 24);
        };
        for (std::size_t k = 0; k < plate.velo.size(); ++k)
            plate.velo[k] = 50.0 * (rnd() - 0.5);
        for (std::int32_t k = 0; k < plate.s.node_count; ++k)
            plate.coord[3 * k + 2] = 0.02 * (rnd() - 0.5);
        // Inner node (i, j): the plate's edges stay, so the grid box does.
        const auto inner = [&](std::int32_t i, std::int32_t j) { return 3 * (i + (n + 1) * j); };
        const double h = 1.0 / n;
        auto set = settings();
        set.dt_prev = set.dt = 1.0e-6;
        Particles p(0, 0, 0, 0);
        p.size(plate, set);
        ParticleContactResults out;
        PlainGrid before;
        const std::int32_t fast = kFaceNodesMax * 40;
        for (std::size_t s = 0; s < std::size(steps); ++s) {
            const Step& st = steps[s];
            SCOPED_TRACE(st.name);
            switch (s) {
            case 2:
                for (const auto& [i, j] : {std::pair{3, 4}, {7, 7}, {9, 2}})
                    plate.coord[inner(i, j)] += 0.7 * h, plate.coord[inner(i, j) + 1] -= 0.6 * h;
                break;
            case 3:
                plate.fext[20] = 0;
                break;
            case 4:
                for (int j = 0; j < 4; ++j)
                    plate.velo[3 * (plate.fnodes[fast + j] - 1)] = 2.0e4;
                break;
            case 5:
                plate.fext[20] = 1;
                for (int j = 0; j < 4; ++j)
                    plate.velo[3 * (plate.fnodes[fast + j] - 1)] = 0.0;
                break;
            case 6:
                for (std::int32_t j = 1; j < n; ++j)
                    for (std::int32_t i = 1; i < n; ++i)
                        plate.coord[inner(i, j)] += 0.35 * h;
                break;
            case 7:
                plate.coord[inner(5, 6) + 1] = std::nan("");
                plate.coord[inner(6, 6)] += 0.7 * h;
                break;
            case 8:
                // The ranges left as they are: only the mark can tell.
                std::fill(p.fptr.begin(), p.fptr.end(), 0);
                std::fill(p.fent.begin(), p.fent.end(), 0);
                break;
            case 9:
                set.domain_box[3] = 0.55;
                break;
            case 10:
                for (const auto& [i, j] : {std::pair{2, 2}, {4, 9}})
                    plate.coord[inner(i, j) + 1] += 0.7 * h;
                break;
            case 11:
                set.domain_box[3] = 1.0e20;
                for (std::size_t k = 0; k < plate.velo.size(); ++k)
                    plate.velo[k] *= 4.0e3;
                break;
            case 13:
                for (std::size_t k = 0; k < plate.velo.size(); ++k)
                    plate.velo[k] /= 4.0e3;
                break;
            default:
                break;
            }
            pdomain_penalty_contact(p.v, p.c, plate.domain, plate.s, plate.loads, set, p.w, out);
            ASSERT_TRUE(p.w.face_grid);
            const PlainGrid g = plain_face_grid(plate, set);
            ASSERT_EQ(std::vector<std::int32_t>(p.w.face_cells, p.w.face_cells + 3),
                      std::vector<std::int32_t>(g.n, g.n + 3));
            const std::size_t cells = g.pointers.size() - 1;
            ASSERT_EQ(std::vector<std::int32_t>(p.fptr.begin(), p.fptr.begin() + cells + 1),
                      g.pointers);
            ASSERT_EQ(std::vector<std::int32_t>(p.fent.begin(), p.fent.begin() + g.entries.size()),
                      g.entries);
            for (std::int32_t k = 0; k < faces; ++k) {
                const std::int32_t* r = &g.ranges[6 * k];
                const std::int32_t* q = &p.franges[6 * k];
                if (r[0] < 1)
                    EXPECT_LT(q[0], 1) << "face " << k + 1;
                else
                    EXPECT_EQ(std::vector<std::int32_t>(q, q + 6), std::vector<std::int32_t>(r, r + 6))
                        << "face " << k + 1;
            }
            // The step reaches what it is for: how many faces changed their cells.
            if (st.changed != kAny) {
                ASSERT_EQ(std::vector<std::int32_t>(before.n, before.n + 3),
                          std::vector<std::int32_t>(g.n, g.n + 3));
                std::int32_t moved = 0;
                for (std::int32_t k = 0; k < faces; ++k) {
                    const std::int32_t *r = &g.ranges[6 * k], *q = &before.ranges[6 * k];
                    const bool in_r = r[0] >= 1, in_q = q[0] >= 1;
                    moved += in_r != in_q || (in_r && !std::equal(r, r + 6, q));
                }
                if (st.changed == kNone) {
                    EXPECT_EQ(moved, 0);
                }
                if (st.changed == kFew) {
                    EXPECT_GT(moved, 0);
                    EXPECT_LE(moved, faces / 4);
                }
                if (st.changed == kMany) {
                    EXPECT_GT(moved, faces / 4);
                }
            }
            EXPECT_EQ(p.w.kept_faces, st.kept ? faces : -1);
            before = g;
        }
    }
    lane_width_select(0);
    smp_start(1);
}

TEST(ParticleStructureContact, OutputLinesAndTotals) {
    std::vector<double> sums(40, 0.0);
    sums[0] = 1.0, sums[2] = 2.0;            // part 1: air x, z
    sums[20 + 8] = 3.0, sums[20 + 13] = 0.5; // part 2: soil z, penetration
    sums[13] = 0.25;
    const std::int32_t plist[2] = {7, 9};
    std::string text;
    particle_contact_output(text, 1.5e-4, plist, 2, sums.data());
    std::vector<std::string> lines;
    for (std::size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1)
        lines.push_back(text.substr(a, b - a));
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines)
        EXPECT_EQ(l.size(), 13u + 10u + 22u * 13u);
    EXPECT_EQ(lines[0].substr(0, 23), " 0.150000E-03         7");
    EXPECT_EQ(lines[2].substr(13, 10), "         0");
    EXPECT_EQ(lines[2].substr(23 + 2 * 13, 13), "  0.50000E+01");  // total z: 2 + 3
    EXPECT_EQ(lines[2].substr(23 + 15 * 13, 13), "  0.50000E+00"); // the largest penetration
    // Nothing listed: the totals line alone, all zero.
    const std::int32_t none[2] = {0, 0};
    text.clear();
    particle_contact_output(text, 0.0, none, 2, sums.data());
    EXPECT_EQ(text.size(), 13u + 10u + 22u * 13u + 1u);
    EXPECT_EQ(text.find_first_of("123456789"), std::string::npos);
}

// The gas contact books in particle order whatever order it visits the particles in: three
// particles behind the plate in particle-grid cells that come in another order than their
// numbers, at one height (none is another's neighbour), each with the impulse it gets alone.
// Their part sum must be those impulses added in particle order, to the bit.
TEST(ParticleStructureContact, GasImpulsesAddUpInParticleOrder) {
    const double at[3][2] = {{0.9, 0.9}, {0.1, 0.1}, {0.6, 0.4}};
    const double speed[3] = {-100.0, -37.3, -71.9};
    const float mass[3] = {1.0f, 0.0017f, 0.0013f};
    const auto prepare = [&](Particles& p, std::int32_t i, int k) {
        p.place(i, at[k][0], at[k][1], -0.0002, 0.0, 0.0, speed[k]);
        p.mass[i - 1] = mass[k];
        // It saw the face in front the cycle before.
        p.nearface[kNearFaces * (i - 1)] = 1 + int(4 * at[k][0]) + 4 * int(4 * at[k][1]);
    };
    double alone[3];
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        Plate plate(4);
        Particles p(1, 0, 0, 0);
        auto set = settings();
        p.size(plate, set);
        prepare(p, 1, k);
        ParticleContactResults out;
        cycle(plate, p, set, out);
        ASSERT_EQ(out.contacts, 1);
        alone[k] = plate.part_sums[2];
    }
    // The fixture tells particle order from cell order.
    const double in_order = (alone[0] + alone[1]) + alone[2];
    ASSERT_NE(in_order, (alone[1] + alone[2]) + alone[0]);
    Plate plate(4);
    Particles p(3, 0, 0, 0);
    auto set = settings();
    p.size(plate, set);
    for (int k = 0; k < 3; ++k)
        prepare(p, k + 1, k);
    ParticleContactResults out;
    cycle(plate, p, set, out);
    EXPECT_EQ(out.contacts, 3);
    EXPECT_EQ(plate.part_sums[2], in_order);
}

// The faces of a search are projected two at a time: a search that meets an odd number of
// faces (here the one face of a one-face plate, and three faces of a plate of 3 x 1) still
// answers its last one.
TEST(ParticleStructureContact, GasSearchAnswersItsLastOddFace) {
    for (const std::int32_t cells : {1, 3}) {
        SCOPED_TRACE(cells);
        Plate plate(cells);
        Particles p(1, 0, 0, 0);
        auto set = settings();
        p.size(plate, set);
        const double x = (cells - 0.5) / cells; // over the last face of the first row
        p.place(1, x, 0.5 / cells, -0.0002, 0.0, 0.0, -100.0);
        p.nearface[0] = cells;
        ParticleContactResults out;
        cycle(plate, p, set, out);
        EXPECT_EQ(out.contacts, 1);
        EXPECT_NEAR(p.vel(1, 2), 0.0, 1e-3);
        EXPECT_NEAR(plate.part_sums[2], -100.0, 1e-3);
    }
}

} // namespace
