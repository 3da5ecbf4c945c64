// The CFD advance on the host threads: 64^3 cells of air at rest around a lit sphere of
// detonation products, one advance per iteration (the state keeps evolving, as in a run).
// BM_CfdBareLoop is the floor to compare with: one read-and-write pass over the 25 floats of
// state that every cell carries. The argument is the *SMP thread count; allocs_per_advance
// counts heap allocations inside the timed loop.
#include "allocation_count.hpp"

#include "cfd/cfd_advance.hpp"
#include "cfd/cfd_cells.hpp"
#include "core/smp.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace tervane;

namespace {

constexpr int kN = 64;

struct Blast {
    cfd::GridParams g;
    cfd::GasParams gas;
    std::vector<std::int32_t> block;
    std::vector<float> plane[13], velo, prop, ff, share[2], work[5], mom, pm;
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
        ff.assign(18 * n, 0.0f);
        for (auto& p : share)
            p.assign(6 * n, 0.0f);
        for (auto& p : work)
            p.assign(n, 0.0f);
        mom.assign(4 * n, 0.0f);
        pm.assign(13 * n, 0.0f);
        layers.resize(kN);
        float** f[] = {&s.density,       &s.energy,      &s.pressure,    &s.omega, &s.det_energy,
                       &s.light_time,    &s.eta,         &s.imperm,      &s.dbuf,  &s.ebuf,
                       &s.boundary_term, &s.next_energy, &s.next_density};
        for (int k = 0; k < 13; ++k)
            *f[k] = plane[k].data();
        float** w[] = {&s.div_v, &s.int_energy_total, &s.kin_energy_total, &s.mass_omega,
                       &s.mass_det_energy};
        for (int k = 0; k < 5; ++k)
            *w[k] = work[k].data();
        s.block = block.data();
        s.velocity = velo.data();
        s.prop = prop.data();
        s.face_factor = ff.data();
        s.density_share = share[0].data();
        s.energy_share = share[1].data();
        s.momentum = mom.data();
        s.prop_mass = pm.data();
        for (int k = 0; k < kN; ++k)
            for (int j = 0; j < kN; ++j)
                for (int i = 0; i < kN; ++i) {
                    const std::size_t c = (std::size_t{std::size_t(k) * kN} + j) * kN + i;
                    const float x = (i + 0.5f) / kN - 0.5f, y = (j + 0.5f) / kN - 0.5f,
                                z = (k + 0.5f) / kN - 0.5f;
                    const bool products = std::sqrt(x * x + y * y + z * z) < 0.08f;
                    s.light_time[c] = products ? -1.0f : 1.0e20f;
                    s.eta[c] = products ? 1.0f : 0.0f;
                    s.density[c] = products ? 1630.0f : 1.2f;
                    s.energy[c] = products ? 7.0e9f : 2.5e5f;
                    s.omega[c] = products ? 0.3f : 0.4f;
                    s.pressure[c] = products ? 2.0e10f : 1.0e5f;
                    if (products) {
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
    in.dt = 1.0e-7f;
    in.time = 1.0e-6f;
    in.ambient_pressure = 1.0e5f;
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
    state.counters["ns_per_cell"] =
        benchmark::Counter(static_cast<double>(advances) * kN * kN * kN,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    smp_stop();
}
BENCHMARK(BM_CfdAdvance)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CfdBareLoop(benchmark::State& state) {
    const std::size_t n = std::size_t{kN} * kN * kN;
    std::vector<float> cells(25 * n, 1.0f);
    std::int64_t passes = 0;
    for (auto _ : state) {
        float* p = cells.data();
        for (std::size_t i = 0; i < 25 * n; ++i)
            p[i] = p[i] * 1.0000001f + 1.0e-7f;
        benchmark::ClobberMemory();
        ++passes;
    }
    state.counters["ns_per_cell"] = benchmark::Counter(
        static_cast<double>(passes) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CfdBareLoop)->Unit(benchmark::kMillisecond);

} // namespace
