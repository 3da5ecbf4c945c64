// One cycle of the discrete particles on the host (pdomain_cpu_dynamics): a gas of air and
// high-explosive particles at about one per cell, and soil grains on a lattice with six
// contacts each. Arguments: particles, *SMP threads and, for the gas, the order the particles
// are stored in (0 random, 1 cell by cell as a fill places them). Counters: ns per
// particle-cycle (wall clock) and heap allocations per cycle.
//
// Limits: gas at most 2 x and soil at most 3 x the per-element-cycle time of BM_SolidPasses
// (bench_solid_linear, linear hexahedron) on one thread; the cost per particle at 10^6 within
// 1.5 x of that at 10^4; no allocation per cycle.
//
// BM_DeviceStepGas: the device step of the same gas on one host device (hash, radix sort,
// reorder, flow statistics, collision search, velocity, coordinates). Arguments: particles and
// *SMP threads. Limits: at most 3 x BM_ParticleGas per particle-cycle on one thread, at least
// 4 x faster on 8 threads than on one, no allocation per step.
#include "allocation_count.hpp"

#include "core/large_blocks.hpp"
#include "core/smp.hpp"
#include "gpu/particle_step.hpp"
#include "particles/particle_dynamics.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

using namespace tervane;

// The arrays a run keeps in the pools, on the same storage: 2 MB pages from some megabytes on
// unless TERVANE_HUGE_PAGES=0.
struct Domain {
    LargeVector<float> coord, velo, mass, rad, eint, xi, tdet, edet, cinit, force, fforce, dforce;
    LargeVector<float> cdisp, mdisp, cmat, old_disp, bukmass, bukvelo, bukpres;
    LargeVector<std::int32_t> leak, active, collide, clist, old_list, cell_start, cell_list;
    ParticleView v;

    Domain(std::int32_t gas, std::int32_t soil, std::int32_t nb) {
        const std::size_t n = static_cast<std::size_t>(gas + soil), c = 10;
        coord.assign(8 * n, 0.0f);
        velo.assign(8 * n, 0.0f);
        mass.assign(n, 1e-6f);
        rad.assign(n, 0.0f);
        eint.assign(n, 1e-2f);
        xi.assign(n, 1.5f);
        tdet.assign(n, 1e20f);
        edet.assign(5 * n, 0.0f);
        cinit.assign(5 * n, 0.0f);
        force.assign(4 * n, 0.0f);
        fforce.assign(3 * n, 0.0f);
        dforce.assign(3 * n, 0.0f);
        clist.assign(c * n, 0);
        cdisp.assign(3 * c * n, 0.0f);
        mdisp.assign(3 * c * n, 0.0f);
        const std::size_t ns = static_cast<std::size_t>(std::max(soil, 1));
        cmat.assign(4 * ns, 0.0f);
        for (std::size_t r = 0; r < ns; ++r)
            cmat[r] = 1e5f, cmat[ns + r] = 0.5f, cmat[2 * ns + r] = 1e-2f, cmat[3 * ns + r] = 1.0f;
        old_list.assign(c, 0);
        old_disp.assign(6 * c, 0.0f);
        const std::size_t cells = static_cast<std::size_t>(nb) * nb * nb;
        bukmass.assign(2 * cells, 0.0f);
        bukvelo.assign(4 * cells, 0.0f);
        bukpres.assign(cells, 0.0f);
        leak.assign(n, 0);
        active.assign(n, 1);
        collide.assign(n, 0);
        cell_start.assign(n + 1, 0);
        cell_list.assign(n, 0);
        v.n_air = gas / 2, v.n_he = gas - gas / 2, v.n_soil = soil;
        v.coord = coord.data(), v.velo = velo.data(), v.mass = mass.data(), v.rad = rad.data();
        v.eint = eint.data(), v.xi = xi.data(), v.tdet = tdet.data(), v.edet = edet.data();
        v.cinit = cinit.data(), v.force = force.data(), v.fforce = fforce.data();
        v.dforce = dforce.data(), v.leak = leak.data(), v.active = active.data();
        v.collide = collide.data(), v.capacity = static_cast<std::int32_t>(c);
        v.clist = clist.data(), v.cdisp = cdisp.data(), v.mdisp = mdisp.data();
        v.cmat_soil = cmat.data(), v.soil_dim = static_cast<std::int32_t>(ns);
        v.old_list = old_list.data(), v.old_disp = old_disp.data();
        v.cell_start = cell_start.data(), v.cell_list = cell_list.data();
        v.bukmass = bukmass.data(), v.bukvelo = bukvelo.data(), v.bukpres = bukpres.data();
        v.nb[0] = v.nb[1] = v.nb[2] = nb;
        for (int a = 0; a < 3; ++a) {
            v.box[a] = v.bucket_box[a] = 0.0;
            v.box[a + 3] = v.bucket_box[a + 3] = 1.0;
            v.walls[a] = v.walls[a + 3] = 1;
        }
    }
};

void run(benchmark::State& state, Domain& d, double dt) {
    smp_start(static_cast<std::int32_t>(state.range(1)));
    ParticleStepTimes t{0.0, dt, dt, dt};
    ParticleEnergies e;
    pdomain_cpu_dynamics(d.v, t, e); // settle the lists
    const std::int64_t a0 = allocations.load();
    std::int64_t cycles = 0;
    for (auto _ : state) {
        std::fill(d.collide.begin(), d.collide.end(), 0);
        pdomain_cpu_dynamics(d.v, t, e);
        t.t += dt;
        ++cycles;
    }
    // Read before the counters below are created: their map allocates.
    const std::int64_t allocated = allocations.load() - a0;
    const double n = d.v.n_tot();
    // Inverted rate of particle-cycles in units of 1e-9: nanoseconds per particle-cycle.
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(cycles) * n * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_cycle"] =
        static_cast<double>(allocated) / static_cast<double>(std::max<std::int64_t>(cycles, 1));
    state.counters["collisions_per_cycle"] =
        static_cast<double>(e.collisions) / static_cast<double>(cycles + 1);
    smp_stop();
}

void BM_ParticleGas(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const auto nb = static_cast<std::int32_t>(std::cbrt(n / 8.0)) + 1;
    Domain d(n, 0, nb);
    std::mt19937 g(3);
    std::uniform_real_distribution<double> x(0.0, 1.0), u(-300.0, 300.0);
    const double h = std::cbrt(1.0 / n);
    std::vector<double> xs(3 * static_cast<std::size_t>(n));
    for (double& c : xs)
        c = x(g);
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    if (state.range(2) == 1) {
        // Cell by cell on a grid of about one particle per cell, x fastest.
        const auto m = static_cast<std::int64_t>(std::cbrt(static_cast<double>(n))) + 1;
        const auto cell = [&](std::int32_t p) {
            std::int64_t c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = std::min<std::int64_t>(static_cast<std::int64_t>(xs[3 * p + a] * m), m - 1);
            return (c[2] * m + c[1]) * m + c[0];
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](std::int32_t a, std::int32_t b) { return cell(a) < cell(b); });
    }
    for (std::int32_t p = 0; p < n; ++p) {
        d.rad[p] = static_cast<float>(0.3 * h);
        for (int a = 0; a < 3; ++a) {
            d.coord[8 * p + a] = static_cast<float>(xs[3 * order[p] + a]);
            d.velo[8 * p + a] = static_cast<float>(u(g));
        }
        d.coord[8 * p + 3] = d.rad[p];
    }
    run(state, d, 0.1 * h / 300.0);
}
BENCHMARK(BM_ParticleGas)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {1, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Soil grains on a cubic lattice, each overlapping its six neighbours a little.
void BM_ParticleSoil(benchmark::State& state) {
    const auto m =
        static_cast<std::int32_t>(std::lround(std::cbrt(static_cast<double>(state.range(0)))));
    const std::int32_t n = m * m * m;
    Domain d(0, n, 1);
    const double h = 1.0 / (m + 1);
    std::int32_t p = 0;
    for (std::int32_t k = 1; k <= m; ++k)
        for (std::int32_t j = 1; j <= m; ++j)
            for (std::int32_t i = 1; i <= m; ++i, ++p) {
                d.rad[p] = static_cast<float>(0.51 * h);
                d.coord[8 * p] = static_cast<float>(i * h);
                d.coord[8 * p + 1] = static_cast<float>(j * h);
                d.coord[8 * p + 2] = static_cast<float>(k * h);
                d.coord[8 * p + 3] = d.rad[p];
            }
    run(state, d, 1e-7);
}
BENCHMARK(BM_ParticleSoil)
    ->ArgsProduct({{10'000, 100'000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DeviceStepGas(benchmark::State& state) {
    using namespace tervane::gpu;
    const auto n = static_cast<std::uint64_t>(state.range(0));
    smp_start(static_cast<std::int32_t>(state.range(1)));
    const double h = std::cbrt(1.0 / static_cast<double>(n));
    ParticleGridSetup s;
    s.air_count = n / 2;
    s.he_count = n - n / 2;
    s.largest_radius = static_cast<float>(0.3 * h);
    s.max_cells_base = n;
    for (int a = 0; a < 3; ++a) {
        s.domain_box[a] = 0.0f;
        s.domain_box[a + 3] = 1.0f;
    }
    for (int& w : s.wall_flags)
        w = 1;
    ParticleGrid grid(s);
    ParticleStepArrays a;
    a.resize(n, 0, 1, grid.maxCells());
    std::mt19937 g(3);
    std::uniform_real_distribution<float> x(0.0f, 1.0f), u(-300.0f, 300.0f);
    for (std::uint64_t i = 0; i < n; ++i) {
        a.pos[i] = {x(g), x(g), x(g), s.largest_radius};
        a.vel[i] = {u(g), u(g), u(g), 1e-6f};
        a.mass[i] = 1e-6f;
        a.internal_in[i] = 1e-2f;
        a.energy_ratio[i] = 1.5f;
    }
    ParticleStepSettings st;
    st.dt = st.dt2 = static_cast<float>(0.1 * h / 300.0);
    st.vmax_gas = st.vmax_solid = 1e6f;
    particle_device_step(a, grid.current(), st); // settle
    const std::int64_t a0 = allocations.load();
    std::int64_t cycles = 0;
    for (auto _ : state) {
        st.step = static_cast<std::uint64_t>(cycles);
        particle_device_step(a, grid.current(), st);
        ++cycles;
    }
    const std::int64_t allocated = allocations.load() - a0;
    state.counters["ns_per_particle"] =
        benchmark::Counter(static_cast<double>(cycles) * static_cast<double>(n) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_cycle"] =
        static_cast<double>(allocated) / static_cast<double>(std::max<std::int64_t>(cycles, 1));
    smp_stop();
}
BENCHMARK(BM_DeviceStepGas)
    ->ArgsProduct({{100'000, 1'000'000}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
