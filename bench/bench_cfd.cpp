// The CFD advance on the host threads: 64^3 cells of air at rest around a lit sphere of
// detonation products, one advance per iteration (the state keeps evolving, as in a run).
// BM_CfdBareLoop is the floor to compare with: one read-and-write pass over the 25 floats of
// state that every cell carries. The argument is the *SMP thread count; allocs_per_advance
// counts heap allocations inside the timed loop.
//
// BM_CfdSphCoupling: the gas-particle exchange over the same grid with 10^5 SPH particles on
// the faces of a cube (force coupling, key sort, per-cell sums, smoothing). BM_CfdModuleStep:
// the advance through the CFD module on one host device (no host transfers: mode 2).
#include "allocation_count.hpp"

#include "cfd/cfd_advance.hpp"
#include "cfd/cfd_cells.hpp"
#include "cfd/cfd_sph_coupling.hpp"
#include "core/gpu_api.hpp"
#include "core/smp.hpp"
#include "gpu/cfd_module.hpp"
#include "platform/gpu_runtime.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace tervane;

namespace {

// Cells along each axis, used for every grid here: 64^3 = 262,144 cells. With a box of side 1, a
// cell is 1/64 = 0.015625 wide.
constexpr int kN = 64;

// Owns the storage of one test grid and the view s over it. s holds raw pointers into the vectors,
// so none of them may be resized after construction, and a copied Blast would still point at the
// original's arrays.
struct Blast {
    cfd::GridParams g;
    cfd::GasParams gas;
    std::vector<std::int32_t> block;
    std::vector<float> plane[10], velo, prop;
    CfdWorkArrays work; // laid out as the engine's advance lays them out
    std::vector<cfd::LayerSums> layers;
    cfd::Cells s;

    Blast() {
        const std::size_t n = std::size_t{kN} * kN * kN;
        for (int a = 0; a < 3; ++a) {
            g.dims[a] = kN;
            g.box_max[a] = 1.0f;
            g.cell_size[a] = 1.0f / kN;
            g.bc_lower[a] = g.bc_upper[a] = 0;
        }
        g.cell_count = static_cast<std::uint32_t>(n);
        gas.air_density = 1.2f;
        gas.air_sound_speed = 340.0f;
        gas.he_density = 1630.0f;
        gas.det_velocity = 6930.0f;
        block.assign(n, 0);
        for (auto& p : plane)
            p.assign(n, 0.0f);
        velo.assign(4 * n, 0.0f);
        prop.assign(13 * n, 0.0f);
        layers.resize(kN);
        // The ten entries pair with plane[0] to plane[9] by position. A field added here also
        // needs a larger plane array and a higher loop bound, or its pointer stays unset.
        float** f[] = {&s.density,    &s.energy, &s.pressure, &s.omega, &s.det_energy,
                       &s.light_time, &s.eta,    &s.imperm,   &s.dbuf,  &s.ebuf};
        for (int k = 0; k < 10; ++k)
            *f[k] = plane[k].data();
        s.block = block.data();
        s.velocity = velo.data();
        s.prop = prop.data();
        work.make(n);
        work.attach(s);
        for (int k = 0; k < kN; ++k)
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kN; ++i) {
                    // x runs fastest, then y, then z: i = 1, j = 2, k = 3 gives (3 * 64 + 2) * 64
                    // + 1 = 12,417. The first factor is widened to size_t before multiplying.
                    const std::size_t c = (std::size_t{std::size_t(k) * kN} + j) * kN + i;
                    // Cell centres measured from the middle of the box: i = 31 gives -0.0078125
                    // and i = 32 gives +0.0078125, so the sphere lies symmetrically between cells.
                    const float x = (i + 0.5f) / kN - 0.5f, y = (j + 0.5f) / kN - 0.5f,
                                z = (k + 0.5f) / kN - 0.5f;
                    // The radius 0.08 is 5.12 cell widths, so only a few hundred of the cells hold
                    // products.
                    const bool products = std::sqrt(x * x + y * y + z * z) < 0.08f;
                    // The products carry a time before the start of the run and the air one that
                    // no run reaches, so only the sphere counts as lit.
                    s.light_time[c] = products ? -1.0f : 1.0e20f;
                    s.eta[c] = products ? 1.0f : 0.0f;
                    s.density[c] = products ? 1630.0f : 1.2f;
                    s.energy[c] = products ? 7.0e9f : 2.5e5f;
                    s.omega[c] = products ? 0.3f : 0.4f;
                    // The air values agree with an ideal gas: omega times energy is 0.4 * 2.5e5 =
                    // 1.0e5, the ambient pressure given to the advance.
                    s.pressure[c] = products ? 2.0e10f : 1.0e5f;
                    if (products) {
                        // prop is stored plane by plane, not cell by cell: value p of cell c is at
                        // p * n + c, so value 2 starts at 524,288. Six of the 13 planes are
                        // filled, inside the sphere only; the rest keep the zeros assigned above.
                        const float jwl[6] = {1630.0f, 0.0f, 3.712e11f, 3.23e9f, 4.15f, 0.95f};
                        for (int p = 0; p < 6; ++p)
                            s.prop[p * n + c] = jwl[p];
                    }
                }
    }
};

void BM_CfdAdvance(benchmark::State& state) {
    smp_start(static_cast<std::int32_t>(state.range(0)));
    Blast b;
    CfdAdvanceInput in;
    // The timed loop does not feed the returned r.dt back into in, so the requested step stays at
    // 1.0e-7 while the gas state moves on.
    in.dt = 1.0e-7f;
    in.time = 1.0e-6f;
    in.ambient_pressure = 1.0e5f;
    // One untimed advance before the counter is cleared, so that buffers allocated on first use do
    // not show up in allocs_per_advance.
    cfd_advance_cells(b.g, b.gas, b.s, b.layers.data(), in);
    std::int64_t advances = 0;
    allocations = 0;
    for (auto _ : state) {
        const CfdAdvanceResult r = cfd_advance_cells(b.g, b.gas, b.s, b.layers.data(), in);
        benchmark::DoNotOptimize(r.dt);
        ++advances;
    }
    state.counters["allocs_per_advance"] =
        benchmark::Counter(static_cast<double>(allocations.load()) / static_cast<double>(advances));
    // kIsRate divides by the elapsed time and kInvert takes the reciprocal, leaving time per cell:
    // 10 advances in 0.1 s give 0.1 / 2,621,440, about 38 ns.
    state.counters["ns_per_cell"] =
        benchmark::Counter(static_cast<double>(advances) * kN * kN * kN,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    smp_stop();
}
// Wall time is needed with 8 threads: the default CPU time covers the calling thread and would
// miss work done by the others.
BENCHMARK(BM_CfdAdvance)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CfdBareLoop(benchmark::State& state) {
    const std::size_t n = std::size_t{kN} * kN * kN;
    // 6,553,600 floats, about 26 MB, in one contiguous block.
    std::vector<float> cells(25 * n, 1.0f);
    std::int64_t passes = 0;
    for (auto _ : state) {
        float* p = cells.data();
        // Near 1 an update adds only about 2e-7, so the values stay ordinary floats over many
        // passes and the cost per pass does not drift.
        for (std::size_t i = 0; i < 25 * n; ++i)
            p[i] = p[i] * 1.0000001f + 1.0e-7f;
        benchmark::ClobberMemory();
        ++passes;
    }
    state.counters["ns_per_cell"] = benchmark::Counter(
        static_cast<double>(passes) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CfdBareLoop)->Unit(benchmark::kMillisecond);

void BM_CfdSphCoupling(benchmark::State& state) {
    smp_start(static_cast<std::int32_t>(state.range(0)));
    Blast b;
    // 10^5 particles of 2 mm on the six faces of a cube of side 0.4 m around the centre, the
    // cells under them blocked.
    constexpr std::uint32_t kParticles = 100000;
    // The spacing of 129 x 129 points on a face 0.4 wide, about 0.0031. That makes 16,641 points,
    // close to the 100,000 / 6 = 16,667 particles each face receives.
    const float r = 0.4f / 129.0f;
    std::vector<std::int32_t> status(kParticles, 0), type(kParticles, 1);
    std::vector<float> pos(4 * kParticles), vel(4 * kParticles, 0.0f), mass(kParticles, 1.0e-4f),
        normal(4 * kParticles), force(4 * kParticles), pressure(kParticles), power(kParticles),
        weight(kParticles), correction(4 * kParticles);
    std::vector<std::uint32_t> key(kParticles), value(kParticles);
    // The fixed seed gives both thread counts the same particles, so their times can be compared.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.3f, 0.7f), w(-1.0f, 1.0f);
    for (std::uint32_t i = 0; i < kParticles; ++i) {
        // Particles are dealt to the faces in turn; even faces lie at 0.3 with normal -1, odd ones
        // at 0.7 with normal +1. Particle 9 gets face 3, axis 1, so y = 0.7 and the normal (0, 1,
        // 0).
        const int face = static_cast<int>(i % 6), axis = face / 2;
        const float side = face % 2 == 0 ? 0.3f : 0.7f;
        float p[3] = {u(rng), u(rng), u(rng)};
        p[axis] = side;
        for (int a = 0; a < 3; ++a) {
            pos[4 * i + a] = p[a];
            normal[4 * i + a] = a == axis ? (face % 2 == 0 ? -1.0f : 1.0f) : 0.0f;
            vel[4 * i + a] = 10.0f * w(rng);
        }
        pos[4 * i + 3] = r;
        normal[4 * i + 3] = 1.0f;
    }
    // The view only borrows the vectors above; they must keep their size and outlive every pass.
    cfd::SphCouplingView v;
    v.n = kParticles;
    v.status = status.data();
    v.interaction_type = type.data();
    v.pos = pos.data();
    v.vel = vel.data();
    v.mass = mass.data();
    v.normal = normal.data();
    v.coupling_force = force.data();
    v.coupling_pressure = pressure.data();
    v.coupling_power = power.data();
    v.cell_key = key.data();
    v.particle_value = value.data();
    v.weight_sum = weight.data();
    v.force_correction = correction.data();
    // Must come before the first pass, which reads the same block array through c.block.
    cfd::sph_mark_cells(b.g, v, b.s.block);
    const cfd::CouplingGrid coarse = cfd::coupling_grid(b.g, r);
    cfd::CouplingPass c;
    c.grid = &b.g;
    // c keeps a pointer into the local coarse, which therefore has to stay alive as long as c is
    // used.
    c.coarse = &coarse.grid;
    c.pressure = b.s.pressure;
    c.block = b.s.block;
    c.ebuf = b.s.ebuf;
    c.energy_factor = 1.0e-7f;
    c.dt = 1.0e-7f;
    cfd::KeySort sort;
    // An untimed pass with the same sort object that the loop reuses, so first-use allocations
    // fall before the counter is cleared.
    cfd::sph_coupling_pass(c, v, sort);
    std::int64_t passes = 0;
    allocations = 0;
    for (auto _ : state) {
        cfd::sph_coupling_pass(c, v, sort);
        benchmark::DoNotOptimize(force.data());
        ++passes;
    }
    state.counters["allocs_per_pass"] =
        benchmark::Counter(static_cast<double>(allocations.load()) / static_cast<double>(passes));
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(passes) * kParticles,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    smp_stop();
}
BENCHMARK(BM_CfdSphCoupling)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CfdModuleStep(benchmark::State& state) {
    smp_start(static_cast<std::int32_t>(state.range(0)));
    platform::HostDeviceSetup devices;
    devices.devices.resize(1);
    platform::use_host_devices(devices);
    gpu::set_device(0);
    Blast b;
    const std::size_t n = b.g.cell_count;
    // The parameter blocks of the same grid and gas.
    std::vector<float> rdata(100, 0.0f);
    std::vector<std::int32_t> idata(100, 0);
    for (int a = 0; a < 3; ++a) {
        idata[1 + a] = kN;
        rdata[14 + a] = 1.0f;
    }
    idata[34] = 1;
    rdata[0] = b.gas.he_density;
    rdata[7] = b.gas.det_velocity;
    rdata[9] = b.gas.air_density;
    rdata[10] = b.gas.air_sound_speed;
    gpu::CfdSetupParam setup{};
    // Untyped pointers identified by position alone: the compiler cannot catch two swapped
    // entries. The memcpy below copies the pointers and not the cell data, so b, rdata and idata
    // must outlive the module.
    void* arrays[18] = {rdata.data(), idata.data(), b.s.block, b.s.density,    b.s.pressure,
                        b.s.energy,   b.s.prop,     b.s.omega, b.s.det_energy, b.s.light_time,
                        b.s.eta,      b.s.velocity, b.s.dbuf,  b.s.ebuf,       b.s.imperm,
                        nullptr,      nullptr,      nullptr};
    std::memcpy(setup.arrays, arrays, sizeof arrays);
    {
        // The inner braces destroy the module before the device runtime is reset and the threads
        // are stopped.
        gpu::CfdModule m(setup, 0, 0, false, "gpu.info");
        m.allocate();
        m.uploadInitial(gpu::SphArrayView{});
        gpu::CfdCouplingDataParam t{};
        t.arrays[1] = b.s.pressure;
        m.setCouplingData(t);
        double E[4] = {0, 0, 0, 0}, dt = 0;
        float O[2] = {0, 0};
        gpu::CfdRunParam p{};
        // Entries 9 to 12 point at the doubles of E, 13 at the double dt, 14 and 15 at the floats
        // of O. These locals must outlive the steps, and their types must not be changed on their
        // own.
        void* a[16] = {b.s.block,   b.s.omega,  b.s.det_energy, b.s.light_time,
                       b.s.density, b.s.energy, b.s.dbuf,       b.s.ebuf,
                       b.s.imperm,  &E[0],      &E[1],          &E[2],
                       &E[3],       &dt,        &O[0],          &O[1]};
        std::memcpy(p.arrays, a, sizeof a);
        // p15, p18 and p19 repeat the step, time and ambient pressure of BM_CfdAdvance, which
        // keeps the two timings comparable.
        p.p15 = 1.0e-7f;
        p.p18 = 1.0e-6f;
        p.p19 = 1.0e5f;
        p.p20 = 2;
        p.p21 = 1.0f;
        m.step(p);
        std::int64_t steps = 0;
        allocations = 0;
        for (auto _ : state) {
            m.step(p);
            benchmark::DoNotOptimize(dt);
            ++steps;
        }
        state.counters["allocs_per_step"] = benchmark::Counter(
            static_cast<double>(allocations.load()) / static_cast<double>(steps));
        state.counters["ns_per_cell"] =
            benchmark::Counter(static_cast<double>(steps) * static_cast<double>(n),
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    platform::gpu_runtime_reset();
    smp_stop();
}
BENCHMARK(BM_CfdModuleStep)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
