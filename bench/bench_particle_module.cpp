// The particle module on one host device: a closed unit box with a gas of air and explosive
// particles at random in its lower half and a water block of SPH particles on a lattice in its
// upper half, half the particles each. Arguments: particles and *SMP threads.
//
// BM_ParticleModuleRun: one ParticlesModule::run per iteration (records in, sort, flow,
// collision, SPH, velocity, coordinates, results out). Counters: ns per particle-step, heap
// allocations per step after the first steps, and the memory plan less the bytes allocated.
//
// BM_ParticleModuleKernels: each iteration one run, then the same step's kernels alone on the
// module's own arrays (without the copies in and out and the grid update), both timed, so the
// two see the same state and the same machine load. Counters (ns per particle): the run, the
// kernels' sum and each stage; run_over_kernels their ratio. Limit: at most 1.3.
#include "allocation_count.hpp"

#include "core/smp.hpp"
#include "gpu/particle_module.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tervane;
using namespace tervane::gpu;

constexpr int kHistory = 23;
constexpr double kDt = 1.0e-7;

struct Domain {
    std::uint64_t gas = 0, sph = 0;
    std::vector<Float4> pos, vel, force;
    std::vector<std::uint32_t> flags;
    std::vector<float> eint, xi, flow, sph_values, hist, stress, pres;
    ParticleSetupRecord rec;

    explicit Domain(std::uint64_t n) {
        // The water lattice: nx by nx by nx / 2 in the upper half, about n / 2 particles.
        const auto nx = static_cast<std::uint64_t>(std::lround(std::cbrt(static_cast<double>(n))));
        const std::uint64_t nz = std::max<std::uint64_t>(nx / 2, 1);
        const float dx = 1.0f / static_cast<float>(nx);
        sph = nx * nx * nz;
        gas = n > sph ? n - sph : 0;
        const std::uint64_t air = gas / 2, he = gas - air;
        const float hg = static_cast<float>(
            std::cbrt(0.5 / static_cast<double>(std::max<std::uint64_t>(gas, 1))));
        std::mt19937 g(7);
        std::uniform_real_distribution<float> x(0.02f, 0.98f), z(0.02f, 0.48f), u(-300.0f, 300.0f);
        for (std::uint64_t i = 0; i < gas; ++i) {
            pos.push_back({x(g), x(g), z(g), 0.3f * hg});
            vel.push_back({u(g), u(g), u(g), 1.0e-6f});
        }
        const float mass = 1000.0f * dx * dx * dx;
        for (std::uint64_t k = 0; k < nz; ++k)
            for (std::uint64_t j = 0; j < nx; ++j)
                for (std::uint64_t i = 0; i < nx; ++i) {
                    pos.push_back({dx * (static_cast<float>(i) + 0.5f),
                                   dx * (static_cast<float>(j) + 0.5f),
                                   0.5f + dx * (static_cast<float>(k) + 0.5f), 0.5f * dx});
                    vel.push_back({0.0f, 0.0f, -1.0f, mass});
                }
        const std::size_t total = pos.size();
        force.assign(total, Float4{});
        flags.assign(total, 0u);
        eint.assign(total, 0.01f);
        xi.assign(total, 1.4f);
        flow.assign(total, 0.0f);
        sph_values.assign(3 * sph, 0.0f);
        for (std::uint64_t i = 0; i < sph; ++i) {
            sph_values[i] = 1500.0f;           // wave speed
            sph_values[sph + i] = 1.3f * dx;   // smoothing length
            sph_values[2 * sph + i] = 1000.0f; // reference density
        }
        hist.assign(kHistory * sph, 0.0f);
        for (std::uint64_t i = 0; i < sph; ++i)
            hist[16 * sph + i] = 1e10f; // no overlap recorded yet
        stress.assign(6 * sph, 0.0f);
        pres.assign(sph, 0.0f);
        rec.particle_count = static_cast<std::int32_t>(total);
        rec.neighbour_slots = 40;
        rec.sph_history_count = kHistory;
        for (int a = 0; a < 3; ++a)
            rec.domain_box[a] = 0.0f, rec.domain_box[a + 3] = 1.0f;
        for (std::int32_t& w : rec.wall_flags)
            w = 1;
        const auto add_row = [&](std::int32_t code, std::uint64_t count) {
            std::vector<std::int32_t> r(kSubPartRowInts, 0);
            r[kSubPartCode] = code, r[kSubPartCount] = static_cast<std::int32_t>(count);
            rec.sub_parts.insert(rec.sub_parts.end(), r.begin(), r.end());
        };
        if (air > 0) add_row(1001, air);
        if (he > 0) add_row(2001, he);
        add_row(4001, sph);
        rec.sph_materials = {1, 8, 1, static_cast<std::int32_t>(sph), 1};
        rec.material_parameters.assign(kMaterialParameterCount, 0.0);
        rec.material_parameters[0] = 1000.0;
        rec.material_parameters[1] = 2.25e9;
        rec.state_flags = flags.data();
        rec.positions = pos.data();
        rec.sph_parameters = sph_values.data();
        rec.sph_history = hist.data();
        rec.sph_tensors = stress.data();
        rec.sph_values = pres.data();
    }

    ParticleStepRecord step(double time) {
        ParticleStepRecord r;
        r.time = time;
        r.step_size = r.mid_step = r.previous_step = kDt;
        r.speed_cap_gas = r.speed_cap_solid = 1.0e6f;
        r.state_flags = flags.data();
        r.positions = pos.data();
        r.velocities = vel.data();
        r.host_forces = force.data();
        r.per_particle = eint.data();
        r.energy_ratio = xi.data();
        r.gas_output = flow.data();
        r.sph_history = hist.data();
        r.sph_tensors = stress.data();
        r.sph_pressure = pres.data();
        return r;
    }
};

// A module set up, allocated, uploaded and stepped through time zero and one step, so that
// every lazily sized buffer has its size.
struct Ready {
    Domain d;
    ParticlesModule m;
    std::uint64_t plan = 0;
    double t = 0.0;
    explicit Ready(std::uint64_t n) : d(n), m(d.rec, "/dev/null") {
        plan = m.memoryEstimateBytes();
        m.allocate();
        m.uploadInitial();
        for (int s = 0; s < 2; ++s) {
            ParticleStepRecord r = d.step(t);
            m.run(r);
            t += kDt;
        }
    }
};

double per_particle(benchmark::State& state, double total, std::uint64_t n) {
    return total * 1e9 / (static_cast<double>(state.iterations()) * static_cast<double>(n));
}

void BM_ParticleModuleRun(benchmark::State& state) {
    smp_start(static_cast<std::int32_t>(state.range(1)));
    {
        Ready s(static_cast<std::uint64_t>(state.range(0)));
        const std::int64_t a0 = allocations.load();
        std::int64_t steps = 0;
        for (auto _ : state) {
            ParticleStepRecord r = s.d.step(s.t);
            s.m.run(r);
            benchmark::DoNotOptimize(r.kinds[3][40]);
            s.t += kDt;
            ++steps;
        }
        // Read before the counters below are created: their map allocates.
        const std::int64_t allocated = allocations.load() - a0;
        const double n = static_cast<double>(s.d.pos.size());
        state.counters["ns_per_particle"] =
            benchmark::Counter(static_cast<double>(steps) * n * 1e-9,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["allocs_per_step"] =
            static_cast<double>(allocated) / static_cast<double>(std::max<std::int64_t>(steps, 1));
        state.counters["plan_minus_allocated"] =
            static_cast<double>(s.plan) - static_cast<double>(s.m.allocatedBytes());
        state.counters["sph"] = static_cast<double>(s.d.sph);
    }
    smp_stop();
}

void BM_ParticleModuleKernels(benchmark::State& state) {
    smp_start(static_cast<std::int32_t>(state.range(1)));
    {
        Ready s(static_cast<std::uint64_t>(state.range(0)));
        // The module's own arrays: the module object is not const, only its accessors are.
        auto& a = const_cast<ParticleStepArrays&>(s.m.arrays());
        auto& sph = const_cast<ParticleSphStage&>(s.m.sphStage());
        const ParticleParams& P = s.m.grid()->current();
        const std::vector<std::int32_t> smoothing = {1};
        using Clock = std::chrono::steady_clock;
        double spent[6] = {0, 0, 0, 0, 0, 0}, runs = 0.0;
        std::uint64_t step = 3;
        for (auto _ : state) {
            const auto r0 = Clock::now();
            ParticleStepRecord r = s.d.step(s.t);
            s.m.run(r);
            s.t += kDt;
            runs += std::chrono::duration<double>(Clock::now() - r0).count();
            ParticleStepSettings st;
            st.dt = st.dt2 = st.dt_coord = static_cast<float>(kDt);
            st.vmax_gas = st.vmax_solid = 1.0e6f;
            st.step = step++;
            st.flow = true;
            st.dt_exact = st.dt_coord_exact = kDt;
            auto t0 = Clock::now();
            const auto lap = [&](int k) {
                const auto t1 = Clock::now();
                spent[k] += std::chrono::duration<double>(t1 - t0).count();
                t0 = t1;
            };
            const std::uint32_t* sorted = particle_neighbour_grid(a, P);
            lap(0);
            particle_flow_stage(a, P, sorted, st);
            lap(1);
            particle_collision_search(a, P, sorted, st);
            lap(2);
            sph.kinematics(a, kDt);
            sph.smooth(a, smoothing);
            lap(3);
            sph.forces(a, kDt);
            particle_velocity_stage(a, P, st);
            lap(4);
            particle_coordinate_stage(a, P, st);
            lap(5);
            benchmark::DoNotOptimize(a.momentum.data());
        }
        const std::uint64_t n = a.n;
        const char* names[6] = {"ns_grid", "ns_flow",     "ns_collision",
                                "ns_sph",  "ns_velocity", "ns_update"};
        double sum = 0.0;
        for (int k = 0; k < 6; ++k) {
            state.counters[names[k]] = per_particle(state, spent[k], n);
            sum += spent[k];
        }
        state.counters["ns_kernels"] = per_particle(state, sum, n);
        state.counters["ns_run"] = per_particle(state, runs, n);
        state.counters["run_over_kernels"] = sum > 0.0 ? runs / sum : 0.0;
    }
    smp_stop();
}

} // namespace

BENCHMARK(BM_ParticleModuleRun)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 4})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParticleModuleKernels)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 4})
    ->Unit(benchmark::kMillisecond);
