// Particles against a plate of 10^4 four-node faces: a whole contact cycle of 10^5 gas and
// 10^5 soil particles (most of which skip their search on the budget), the cycle in which every
// particle searches and the one in which every particle skips, single projections onto a flat
// and a sixteen-node face, and the face grid rebuild alone; the same cycle and the polygon grid
// of the device contact pass.
#include "allocation_count.hpp"

#include "core/gpu_api.hpp"
#include "core/smp.hpp"
#include "gpu/particle_contact.hpp"
#include "gpu/particle_contact_run.hpp"
#include "particles/particle_face_projection.hpp"
#include "particles/particle_structure_contact.hpp"
#include "platform/gpu_runtime.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;

struct Model {
    std::int32_t n;
    std::vector<double> coord, velo, nnorm, nmass, fnorm, fcenter, farea, fpad, fvmax, face_imp,
        node_force, node_pforce, part_sums;
    std::vector<std::int32_t> ext, fr, fnodes, fkind, fext, fpart, fneigh, dfaces, dnodes;
    std::vector<float> intensity, store, damping;
    StructureView s;
    StructureLoads loads;
    ParticleContactDomain domain;
    explicit Model(std::int32_t cells) : n(cells) {
        const double h = 1.0 / n;
        for (std::int32_t j = 0; j <= n; ++j)
            for (std::int32_t i = 0; i <= n; ++i) {
                coord.insert(coord.end(), {i * h, j * h, 0.0});
                velo.insert(velo.end(), {0.0, 0.0, 0.0});
                nnorm.insert(nnorm.end(), {0.0, 0.0, 1.0});
                nmass.push_back(1.0);
                ext.push_back(1);
                fr.push_back(0);
            }
        const auto id = [&](std::int32_t i, std::int32_t j) { return 1 + i + (n + 1) * j; };
        for (std::int32_t j = 0; j < n; ++j)
            for (std::int32_t i = 0; i < n; ++i) {
                const std::int32_t f = 1 + i + n * j;
                std::int32_t q[16] = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
                fnodes.insert(fnodes.end(), q, q + 16);
                fkind.push_back(2), fext.push_back(1), fpart.push_back(1);
                fneigh.insert(fneigh.end(), {i > 0 ? f - 1 : 0, i + 1 < n ? f + 1 : 0,
                                             j > 0 ? f - n : 0, j + 1 < n ? f + n : 0});
                fnorm.insert(fnorm.end(), {0.0, 0.0, 1.0});
                fcenter.insert(fcenter.end(), {(i + 0.5) * h, (j + 0.5) * h, 0.0});
                farea.push_back(h * h), fpad.push_back(0.0), fvmax.push_back(0.0);
                dfaces.push_back(f);
            }
        for (std::int32_t k = 1; k <= (n + 1) * (n + 1); ++k)
            dnodes.push_back(k);
        const std::int32_t faces = n * n, nodes = (n + 1) * (n + 1);
        face_imp.assign(6 * faces, 0.0), intensity.assign(faces, 0.0f);
        store.assign(3 * nodes, 0.0f), damping.assign(3 * nodes, 0.0f);
        node_force.assign(3 * nodes, 0.0), node_pforce.assign(3 * nodes, 0.0);
        part_sums.assign(20, 0.0);
        s.node_count = nodes, s.face_count = faces;
        s.node_coord = coord.data(), s.node_velo = velo.data(), s.node_norm = nnorm.data();
        s.node_mass = nmass.data(), s.node_ext = ext.data(), s.node_free = fr.data();
        s.face_nodes = fnodes.data(), s.face_kind = fkind.data(), s.face_ext = fext.data();
        s.face_part = fpart.data(), s.face_neigh = fneigh.data(), s.face_norm = fnorm.data();
        s.face_center = fcenter.data(), s.face_area = farea.data(), s.face_padding = fpad.data();
        s.face_vmax = fvmax.data();
        loads.face_impulse = face_imp.data(), loads.face_intensity = intensity.data();
        loads.node_store = store.data(), loads.node_force = node_force.data();
        loads.node_pforce = node_pforce.data(), loads.node_damping = damping.data();
        loads.part_sums = part_sums.data(), loads.part_count = 1;
        domain.faces = dfaces.data(), domain.face_count = faces;
        domain.nodes = dnodes.data(), domain.node_count = nodes;
    }
};

struct Cloud {
    std::vector<float> coord, velo, mass, rad, eint, tdet, force, old, tsearch, eta, crad, fdisp,
        fdp, c2, v2;
    std::vector<std::int32_t> leak, active, nearface, cflg2, fptr, fent, frng, vis, cptr, cent;
    std::vector<double> work;
    std::vector<std::uint8_t> near_empty;
    std::vector<FaceStart> starts;
    std::vector<FaceStartSlot> start_slots;
    ParticleView v;
    ParticleContactView c;
    ParticleContactWorkspace w;
    Cloud(std::int32_t gas, std::int32_t soil, const Model& m, const ParticleContactSettings& set) {
        v.n_air = gas, v.n_soil = soil;
        const std::size_t n = static_cast<std::size_t>(gas + soil);
        coord.assign(8 * n, 0.0f), velo.assign(8 * n, 0.0f), mass.assign(n, 1e-3f);
        rad.assign(n, 0.002f), eint.assign(n, 0.0f), tdet.assign(n, 0.0f);
        force.assign(4 * n, 0.0f), old.assign(4 * n, 0.0f), tsearch.assign(n, 0.0f);
        eta.assign(n, 0.0f), crad.assign(n, 0.001f), fdisp.assign(3 * n, 0.0f);
        fdp.assign(3 * n, 0.0f), leak.assign(n, 0), active.assign(n, 1);
        nearface.assign(kNearFaces * n, 0), cflg2.assign(n, 0);
        std::uint32_t seed = 7;
        const auto rnd = [&] {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / double(1u << 24);
        };
        for (std::size_t p = 0; p < n; ++p) {
            // Spread over a metre above the plate, falling at up to 300 m/s.
            coord[8 * p] = float(rnd()), coord[8 * p + 1] = float(rnd());
            coord[8 * p + 2] = float(0.001 + rnd());
            velo[8 * p + 2] = float(-300.0 * rnd());
            for (int a = 0; a < 3; ++a)
                old[4 * p + a] = coord[8 * p + a];
        }
        v.coord = coord.data(), v.velo = velo.data(), v.mass = mass.data(), v.rad = rad.data();
        v.eint = eint.data(), v.tdet = tdet.data(), v.force = force.data();
        v.leak = leak.data(), v.active = active.data();
        c.old_coord = old.data(), c.tsearch = tsearch.data(), c.nearface = nearface.data();
        c.cflg2 = cflg2.data(), c.eta = eta.data(), c.crad = crad.data(), c.fdisp = fdisp.data();
        c.cont_fdp = fdp.data();
        const auto sz = [&](int a) {
            return static_cast<std::size_t>(
                particle_contact_workspace_size(a, v, m.domain, m.s, set));
        };
        fptr.assign(sz(0), 0), fent.assign(sz(1), 0), frng.assign(sz(2), 0), vis.assign(sz(3), 0);
        cptr.assign(sz(4), 0), cent.assign(sz(5), 0), c2.assign(sz(6), 0), v2.assign(sz(6), 0);
        work.assign(sz(7), 0.0), near_empty.assign(sz(8), 0);
        starts.assign(sz(9), FaceStart{});
        start_slots.assign(sz(9), FaceStartSlot{});
        w.face_starts = starts.data(), w.face_start_slots = start_slots.data();
        w.face_start_count = static_cast<std::int64_t>(starts.size());
        w.face_pointers = fptr.data(), w.face_entries = fent.data(), w.face_ranges = frng.data();
        w.particle_cell = vis.data(), w.cell_pointers = cptr.data(), w.cell_entries = cent.data();
        w.coord2 = c2.data(), w.velo2 = v2.data(), w.face_work = work.data();
        w.near_empty = near_empty.data();
    }
};

ParticleContactSettings bench_settings() {
    ParticleContactSettings set;
    set.t = 1e-3;
    set.dt = set.dt_prev = 1e-6;
    set.stiffness = -1e8;
    for (int a = 0; a < 3; ++a)
        set.particle_cells[a] = 40;
    const double box[6] = {0, 0, 0, 1, 1, 1.001};
    std::copy(box, box + 6, set.particle_box);
    return set;
}

// The cloud moved into a layer of 1 mm above the plate, inside the face grid's box.
void lay_on_plate(Cloud& cl, std::uint32_t seed) {
    const auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 24);
    };
    for (std::size_t p = 0; p < cl.old.size() / 4; ++p) {
        cl.coord[8 * p + 2] = float(0.001 * rnd());
        cl.old[4 * p + 2] = cl.coord[8 * p + 2];
    }
}

// One cycle of both contacts; per particle. Arguments: gas (and as many soil) particles,
// *SMP threads.
void BM_ParticleContactCycle(benchmark::State& state) {
    const auto particles = static_cast<std::int32_t>(state.range(0));
    smp_start(static_cast<std::int32_t>(state.range(1)));
    Model m(100);
    auto set = bench_settings();
    Cloud cl(particles, particles, m, set);
    ParticleContactResults out;
    for (auto _ : state) {
        pdomain_structure_contact_before(cl.v, cl.c, m.domain, m.s, m.loads, set, cl.w, out);
        pdomain_impulse_contact(cl.v, cl.c, m.domain, m.s, m.loads, set, cl.w, out);
        benchmark::DoNotOptimize(m.node_force.data());
    }
    state.SetItemsProcessed(state.iterations() * 2 * particles);
    smp_stop();
}
BENCHMARK(BM_ParticleContactCycle)
    ->ArgsProduct({{10'000, 100'000}, {1, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One cycle of both contacts in which every particle searches: the cloud in a layer of 1 mm
// above the plate (inside the face grid's box), falling at up to 300 m/s, its search budgets
// cleared and its state restored before each cycle (untimed); per searching particle.
// Arguments: gas, soil particles.
void BM_ParticleSearch(benchmark::State& state) {
    const auto gas = static_cast<std::int32_t>(state.range(0));
    const auto soil = static_cast<std::int32_t>(state.range(1));
    Model m(100);
    auto set = bench_settings();
    Cloud cl(gas, soil, m, set);
    lay_on_plate(cl, 11);
    const Cloud start = cl;
    ParticleContactResults out;
    std::int64_t contacts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cl.coord = start.coord, cl.velo = start.velo, cl.old = start.old;
        cl.tsearch = start.tsearch, cl.nearface = start.nearface, cl.cflg2 = start.cflg2;
        cl.eint = start.eint, cl.eta = start.eta, cl.fdp = start.fdp, cl.fdisp = start.fdisp;
        state.ResumeTiming();
        pdomain_structure_contact_before(cl.v, cl.c, m.domain, m.s, m.loads, set, cl.w, out);
        contacts += out.contacts;
        pdomain_impulse_contact(cl.v, cl.c, m.domain, m.s, m.loads, set, cl.w, out);
        benchmark::DoNotOptimize(m.node_force.data());
    }
    state.SetItemsProcessed(state.iterations() * (gas + soil));
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (gas + soil) * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["soil_contacts"] = static_cast<double>(contacts) / state.iterations();
}
BENCHMARK(BM_ParticleSearch)
    ->Args({100'000, 0})
    ->Args({0, 100'000})
    ->Args({100'000, 100'000})
    ->Unit(benchmark::kMillisecond);

// One cycle of both contacts in which every particle skips its search on its budget: the cloud
// in the layer of 1 mm above the plate (inside the face grid's box), its budgets of 10 m far
// beyond what the cycles take off them, each particle moved 0.1 mm to and fro between cycles
// (untimed) so that its travel counts; per particle, the cycle's fixed work (face grid,
// release) included. Arguments: gas (and as many soil) particles, *SMP threads.
void BM_ParticleSkip(benchmark::State& state) {
    const auto particles = static_cast<std::int32_t>(state.range(0));
    smp_start(static_cast<std::int32_t>(state.range(1)));
    Model m(100);
    auto set = bench_settings();
    Cloud cl(particles, particles, m, set);
    lay_on_plate(cl, 13);
    const std::size_t n = cl.old.size() / 4;
    std::fill(cl.tsearch.begin(), cl.tsearch.end(), 10.0f);
    ParticleContactResults out;
    std::int64_t contacts = 0;
    float step = 1.0e-4f;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t p = 0; p < n; ++p)
            cl.coord[8 * p] += step;
        step = -step;
        state.ResumeTiming();
        pdomain_structure_contact_before(cl.v, cl.c, m.domain, m.s, m.loads, set, cl.w, out);
        contacts += out.contacts;
        pdomain_impulse_contact(cl.v, cl.c, m.domain, m.s, m.loads, set, cl.w, out);
        contacts += out.contacts;
        benchmark::DoNotOptimize(m.node_force.data());
    }
    // A search would have set the budget to a distance of the plate's size or less.
    const bool searched = std::any_of(cl.tsearch.begin(), cl.tsearch.end(),
                                      [](float t) { return !(t > 2.0f); });
    if (contacts != 0 || searched) state.SkipWithError("a particle searched");
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2 * particles * 1.0e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    smp_stop();
}
BENCHMARK(BM_ParticleSkip)
    ->ArgsProduct({{1'000, 10'000, 30'000, 100'000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One device contact pass over the same plate and cloud; per particle. With `copies`, the same
// pass over device copies of its arrays on one host device (the CUDA backend's path with memory
// copies in place of transfers): what the copies around each launch cost. allocs_per_pass
// counts heap allocations in the timed loop; the copies variant sizes its device arrays in its
// first timed pass, so its count falls as 1 / iterations.
void device_contact_pass(benchmark::State& state, bool copies) {
    const auto particles = static_cast<std::int32_t>(state.range(0));
    smp_start(static_cast<std::int32_t>(state.range(1)));
    if (copies) {
        platform::HostDeviceSetup host;
        host.devices.emplace_back();
        platform::use_host_devices(host);
        gpu::set_device(0);
    }
    Model m(100);
    auto set = bench_settings();
    for (int a = 0; a < 6; ++a)
        set.domain_box[a] = set.particle_box[a];
    Cloud cl(particles, particles, m, set);
    ParticleContactResults out;
    out.dt_mid = set.dt;
    gpu::particle_device_contact_reset();
    gpu::particle_device_contact(cl.v, m.domain, m.s, m.loads, set, out); // set-up
    // The module is the run's own; only its launch path is switched.
    if (copies)
        const_cast<gpu::ParticlesContactModule*>(gpu::particle_device_contact_module())
            ->setDeviceArrays(true);
    allocations = 0;
    for (auto _ : state) {
        gpu::particle_device_contact(cl.v, m.domain, m.s, m.loads, set, out);
        benchmark::DoNotOptimize(m.node_force.data());
    }
    state.counters["allocs_per_pass"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * 2 * particles);
    gpu::particle_device_contact_reset();
    if (copies) {
        gpu::gpu_api_reset();
        platform::gpu_runtime_reset();
    }
    smp_stop();
}
void BM_DeviceContact(benchmark::State& state) {
    device_contact_pass(state, false);
}
BENCHMARK(BM_DeviceContact)
    ->ArgsProduct({{10'000, 100'000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
void BM_DeviceContactCopies(benchmark::State& state) {
    device_contact_pass(state, true);
}
BENCHMARK(BM_DeviceContactCopies)->Args({100'000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The device pass with one particle far from the plate: the polygon update, hashing and grid
// of the 2 x 10^4 polygons; per polygon.
void BM_DeviceContactGrid(benchmark::State& state) {
    Model m(100);
    auto set = bench_settings();
    for (int a = 0; a < 6; ++a)
        set.domain_box[a] = set.particle_box[a];
    Cloud cl(1, 0, m, set);
    cl.coord[2] = 0.9f;
    ParticleContactResults out;
    out.dt_mid = set.dt;
    gpu::particle_device_contact_reset();
    gpu::particle_device_contact(cl.v, m.domain, m.s, m.loads, set, out); // set-up
    allocations = 0;
    for (auto _ : state) {
        gpu::particle_device_contact(cl.v, m.domain, m.s, m.loads, set, out);
        benchmark::DoNotOptimize(m.part_sums.data());
    }
    state.counters["allocs_per_pass"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * 2 * m.domain.face_count);
    gpu::particle_device_contact_reset();
}
BENCHMARK(BM_DeviceContactGrid);

// The face grid rebuild alone (no particles); per face.
void BM_ParticleFaceGrid(benchmark::State& state) {
    Model m(static_cast<std::int32_t>(state.range(0)));
    auto set = bench_settings();
    Cloud cl(0, 0, m, set);
    ParticleContactResults out;
    for (auto _ : state) {
        pdomain_penalty_contact(cl.v, cl.c, m.domain, m.s, m.loads, set, cl.w, out);
        benchmark::DoNotOptimize(cl.fent.data());
    }
    state.SetItemsProcessed(state.iterations() * m.domain.face_count);
}
BENCHMARK(BM_ParticleFaceGrid)->Arg(100)->Arg(300);

// The same rebuild while the plate moves as under a blast: the inner nodes swing in and out
// of the plane (up to 100 and 150 m/s at the middle, turning every 50 calls), each call one
// step of 1 µs, so a few per cent of the faces cross into other cells per call; the node
// update is not timed. Counter changed_share: the faces whose cells changed per call.
void BM_ParticleFaceGridMoving(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    Model m(n);
    auto set = bench_settings();
    Cloud cl(0, 0, m, set);
    ParticleContactResults out;
    std::vector<double> shape(m.coord.size() / 3, 0.0);
    for (std::int32_t j = 1; j < n; ++j)
        for (std::int32_t i = 1; i < n; ++i)
            shape[i + (n + 1) * j] = std::sin(M_PI * i / n) * std::sin(M_PI * j / n);
    const auto set_speeds = [&](double sign) {
        for (std::size_t k = 0; k < shape.size(); ++k) {
            m.velo[3 * k] = sign * 100.0 * shape[k];
            m.velo[3 * k + 1] = sign * 60.0 * shape[k];
            m.velo[3 * k + 2] = sign * 150.0 * shape[k];
        }
    };
    set_speeds(1.0);
    std::vector<std::int32_t> last(cl.frng.size());
    std::int64_t calls = 0, changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (calls % 50 == 0) set_speeds(calls % 100 == 0 ? 1.0 : -1.0);
        for (std::size_t k = 0; k < m.coord.size(); ++k)
            m.coord[k] += set.dt * m.velo[k];
        last = cl.frng;
        state.ResumeTiming();
        pdomain_penalty_contact(cl.v, cl.c, m.domain, m.s, m.loads, set, cl.w, out);
        benchmark::DoNotOptimize(cl.fent.data());
        state.PauseTiming();
        if (calls++ > 0)
            for (std::int32_t f = 0; f < m.domain.face_count; ++f) {
                const std::int32_t *r = &cl.frng[6 * f], *q = &last[6 * f];
                changed += !std::equal(r, r + 6, q);
            }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * m.domain.face_count);
    state.counters["changed_share"] =
        double(changed) / double(std::max<std::int64_t>(1, calls - 1) * m.domain.face_count);
}
BENCHMARK(BM_ParticleFaceGridMoving)->Arg(100)->Arg(300);

// A flat unit square and one point near it. started: the projection is given the face's
// start, as the contacts give it from the second particle of a call on; BM_ProjectionStart is
// what making the start costs once per face and call.
void flat_quad_loop(benchmark::State& state, bool started) {
    const double x[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const double nn[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::int32_t nodes[16] = {1, 2, 3, 4};
    const double centre[3] = {0.5, 0.5, 0}, p[3] = {0.3, 0.6, -0.01};
    FaceStart start;
    face_offset_start(x, nodes, 2, start);
    const FaceStart* given = started ? &start : nullptr;
    FaceProjection pr;
    for (auto _ : state) {
        face_offset_projection(x, p, nn, nodes, 2, false, 0.1, 0.1, centre, true, pr, given);
        benchmark::DoNotOptimize(pr.d);
    }
}
void BM_ProjectionFlatQuad(benchmark::State& state) {
    flat_quad_loop(state, false);
}
BENCHMARK(BM_ProjectionFlatQuad);
void BM_ProjectionFlatQuadStarted(benchmark::State& state) {
    flat_quad_loop(state, true);
}
BENCHMARK(BM_ProjectionFlatQuadStarted);

void BM_ProjectionStart(benchmark::State& state) {
    const double x[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::int32_t nodes[16] = {1, 2, 3, 4};
    FaceStart start;
    for (auto _ : state) {
        face_offset_start(x, nodes, 2, start);
        benchmark::DoNotOptimize(start.inverse[0]);
    }
}
BENCHMARK(BM_ProjectionStart);

void BM_ProjectionWarpedQuad(benchmark::State& state) {
    // A warped four-node face (no two corners at the same height, not a parallelogram) and
    // points spread over it at both sides and near its corners and edges: the iteration takes
    // more steps than on a flat square, and each call starts from a different point.
    const double x[12] = {0, 0, 0.1, 1.2, -0.1, -0.15, 1.0, 1.1, 0.2, -0.1, 0.9, -0.05};
    const double nn[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    const std::int32_t nodes[16] = {1, 2, 3, 4};
    const double centre[3] = {0.5, 0.5, 0};
    const double p[8][3] = {{0.3, 0.6, -0.02}, {0.9, 0.1, 0.03},  {0.1, 0.2, 0.08},
                            {0.8, 0.9, 0.01},  {0.5, 0.05, -0.06}, {0.05, 0.7, 0.02},
                            {0.6, 0.4, 0.09},  {0.95, 0.6, -0.04}};
    FaceProjection pr;
    int k = 0;
    for (auto _ : state) {
        face_offset_projection(x, p[k], nn, nodes, 2, false, 0.1, 0.1, centre, true, pr);
        benchmark::DoNotOptimize(pr.d);
        k = (k + 1) & 7;
    }
}
BENCHMARK(BM_ProjectionWarpedQuad);

void BM_ProjectionCurved16(benchmark::State& state) {
    // A sixteen-node face on a cylinder of radius 1: corners, edge nodes, interior nodes.
    std::vector<double> x, nn;
    const double g[4] = {-1, -1.0 / 3, 1.0 / 3, 1};
    const auto add = [&](int i, int j) {
        const double t = 0.3 * g[i], y = 0.5 + 0.5 * g[j];
        x.insert(x.end(), {std::sin(t), y, std::cos(t)});
        nn.insert(nn.end(), {std::sin(t), 0, std::cos(t)});
    };
    const int order[16][2] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 0}, {2, 0}, {3, 1}, {3, 2},
                              {2, 3}, {1, 3}, {0, 2}, {0, 1}, {1, 1}, {2, 1}, {2, 2}, {1, 2}};
    std::int32_t nodes[16];
    for (int k = 0; k < 16; ++k) {
        add(order[k][0], order[k][1]);
        nodes[k] = k + 1;
    }
    const double centre[3] = {0, 0.5, 1}, p[3] = {0.05, 0.4, 0.99};
    FaceProjection pr;
    for (auto _ : state) {
        face_offset_projection(x.data(), p, nn.data(), nodes, 6, false, 0.1, 0.1, centre, true, pr);
        benchmark::DoNotOptimize(pr.d);
    }
}
BENCHMARK(BM_ProjectionCurved16);

} // namespace
