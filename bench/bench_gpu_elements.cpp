// The strains-and-rotations phase of a 20 x 20 x 10 block of linear hexahedra per element and
// cycle: the CPU passes (deformation gradients, then polar split and strain increments)
// against the element module on one host device (its kinematics alone, and the phase with its
// host hand-over); and the build of the force-assembly key
// index (keys, stable sort, node ranges) per slot; the force phase per element and cycle (the
// CPU force passes against the module's slot forces and node sums); and the conjugate gradients
// of selective mass scaling on the block's node system per iteration and row (the CPU solve's
// three directions against the module's solve on one host device).

#include "allocation_count.hpp"
#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/sms_conjugate_gradient.hpp"
#include "elements/hexl.hpp"
#include "elements/solid_phases.hpp"
#include "gpu/conjugate_gradient.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/element_processing.hpp"
#include "gpu/element_record.hpp"
#include "gpu/force_key_index.hpp"
#include "gpu/node_index.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "platform/gpu_runtime.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace tervane;

constexpr int kNx = 20, kNy = 20, kNz = 10;

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}
template <Pool P> void sized(NamedArray<P> a, std::int64_t n) {
    db_resize(a, 0, n - room(a));
}

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    element_counts = ElementCountTable{};
    hexl_shape_tables();
    const auto id = [](int i, int j, int k) { return 1 + i + (kNx + 1) * (j + (kNy + 1) * k); };
    std::vector<double> x0;
    for (int k = 0; k <= kNz; ++k)
        for (int j = 0; j <= kNy; ++j)
            for (int i = 0; i <= kNx; ++i)
                x0.insert(x0.end(), {0.01 * i, 0.01 * j, 0.01 * k});
    fill(ip_node_ini_coord, x0);
    fill(ip_node_coord, x0);
    node_total = (kNx + 1) * (kNy + 1) * (kNz + 1);
    sized(ip_node_force, 3 * std::int64_t{node_total});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    fill(ip_part_eosid, std::vector<std::int32_t>{0});
    sized(ip_part_rdata, 1000);
    part_total = material_total = 1;
    std::vector<std::int32_t> nodes;
    for (int k = 0; k < kNz; ++k)
        for (int j = 0; j < kNy; ++j)
            for (int i = 0; i < kNx; ++i)
                for (const auto& c : {std::array{0, 0, 0},
                                      {1, 0, 0},
                                      {1, 1, 0},
                                      {0, 1, 0},
                                      {0, 0, 1},
                                      {1, 0, 1},
                                      {1, 1, 1},
                                      {0, 1, 1}})
                    nodes.push_back(id(i + c[0], j + c[1], k + c[2]));
    const SolidFamilyArrays& f = solid_family(kHexLinear);
    const std::int64_t ne = kNx * kNy * kNz, np = 8 * ne;
    fill(f.node, nodes);
    fill(f.pid, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 1));
    for (auto a : {f.fail, f.inifmat_flg, ip_hexl_invflg})
        sized(a, ne);
    sized(f.esize, ne);
    for (auto a : {f.volume, f.inivol})
        sized(a, np);
    for (auto a : {f.stress, f.strain, f.umat, ip_hexl_uinv, ip_hexl_deps})
        sized(a, 6 * np);
    for (auto a : {f.fmat, f.ini_fmat, f.rmat, ip_hexl_dxi_dx, ip_hexl_dxi_dy})
        sized(a, 9 * np);
    for (std::int64_t k = 0; k < np; ++k) {
        for (std::int64_t i : {0, 4, 8})
            at(f.rmat, 9 * k + i + 1) = 1.0;
        for (std::int64_t i = 1; i <= 3; ++i) {
            at(f.umat, 6 * k + i) = 1.0;
            at(ip_hexl_uinv, 6 * k + i) = 1.0;
        }
    }
    element_counts.solid[kHexLinear - 1] = static_cast<std::int32_t>(ne);
    solid_reference_setup();
    const double a[3][3] = {{1.02, 0.03, 0.0}, {-0.01, 0.99, 0.02}, {0.015, 0.0, 1.01}};
    const double r = 0.3, cr = std::cos(r), sr = std::sin(r);
    for (std::int64_t n = 0; n < node_total; ++n) {
        double y[3];
        for (int i = 0; i < 3; ++i)
            y[i] = a[i][0] * x0[3 * n] + a[i][1] * x0[3 * n + 1] + a[i][2] * x0[3 * n + 2];
        at(ip_node_coord, 3 * n + 1) = cr * y[0] - sr * y[1];
        at(ip_node_coord, 3 * n + 2) = sr * y[0] + cr * y[1];
        at(ip_node_coord, 3 * n + 3) = y[2];
    }
    time_data[kCurrentTime] = time_start + 1e-6;
}

void per_element(benchmark::State& state) {
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(kNx * kNy * kNz),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Heap allocations per cycle of a module phase, counted from a0 (read before the counters are
// created: their map allocates).
void allocs_per_cycle(benchmark::State& state, std::int64_t a0) {
    const std::int64_t allocated = allocations.load() - a0;
    state.counters["allocs_per_cycle"] =
        static_cast<double>(allocated) /
        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
}

void BM_cpu_strains(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        solid_defgrad_passes();
        solid_strain_passes();
        benchmark::ClobberMemory();
    }
    per_element(state);
}
BENCHMARK(BM_cpu_strains)->Unit(benchmark::kMicrosecond);

// The deformation-gradient passes alone: with BM_cpu_strains they split the CPU figure into its
// two passes, to set beside the module's steps.
void BM_cpu_defgrad(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        solid_defgrad_passes();
        benchmark::ClobberMemory();
    }
    per_element(state);
}
BENCHMARK(BM_cpu_defgrad)->Unit(benchmark::kMicrosecond);

struct HostModule {
    double* coords = nullptr;
    double* forces = nullptr;
    std::unique_ptr<gpu::ElementProcessingModule> m;
    HostModule() {
        platform::HostDeviceSetup setup;
        setup.devices.emplace_back();
        platform::use_host_devices(setup);
        gpu::set_device(0);
        const auto n = 3 * static_cast<std::uint64_t>(node_total);
        coords = static_cast<double*>(gpu::device_alloc(n, sizeof(double), __FILE__, __LINE__));
        gpu::copy_host_to_device(n, sizeof(double), ptr(ip_node_coord), coords, __FILE__, __LINE__);
        forces = static_cast<double*>(gpu::device_alloc(n, sizeof(double), __FILE__, __LINE__));
        gpu::NodeBufferRecord buffers;
        buffers.nodeVector = coords;
        buffers.nodeForces = forces;
        const gpu::ElementRuntimeRecord record = gpu::solid_runtime_record(kHexLinear);
        m = std::make_unique<gpu::ElementProcessingModule>(
            kHexLinear, 1, record, buffers, "",
            std::filesystem::temp_directory_path().string() + "/gpu.info");
        m->buildMaterialBlocks(record);
        m->allocate();
        m->distributeElements();
    }
};

// One module for every benchmark: a second set-up of the host devices would free the first's
// arrays, which benchmarks run in interleaved repetitions still use.
HostModule* host_module() {
    static HostModule* host = new HostModule;
    return host;
}

void BM_module_strains(benchmark::State& state) {
    set_up();
    HostModule* host = host_module();
    host->m->runStrainsRotations(ptr(ip_hexl_fail));
    const std::int64_t a0 = allocations.load();
    for (auto _ : state) {
        host->m->runStrainsRotations(ptr(ip_hexl_fail));
        benchmark::ClobberMemory();
    }
    allocs_per_cycle(state, a0);
    per_element(state);
}
BENCHMARK(BM_module_strains)->Unit(benchmark::kMicrosecond);

// The phase as the solver's hand-over drives it with the stress update on the host: the host's
// element sizes in, the point volumes, raw increments and codes out to the host's arrays.
void BM_module_strains_driven(benchmark::State& state) {
    set_up();
    HostModule* host = host_module();
    const SolidFamilyArrays& f = solid_family(kHexLinear);
    const gpu::DefgradRuntimeParam d{ptr(f.fail),   ptr(ip_node_coord), ptr(f.esize),
                                     ptr(f.dxi_dx), ptr(f.volume),      ptr(f.deps),
                                     ptr(f.history)};
    for (auto _ : state) {
        host->m->runStrainsRotations(d);
        benchmark::ClobberMemory();
    }
    per_element(state);
}
BENCHMARK(BM_module_strains_driven)->Unit(benchmark::kMicrosecond);

void set_stress() {
    const SolidFamilyArrays& f = solid_family(kHexLinear);
    const std::int64_t n = 6 * 8 * std::int64_t{kNx * kNy * kNz};
    for (std::int64_t k = 1; k <= n; ++k)
        at(f.stress, k) = 1e6 * std::sin(0.1 * static_cast<double>(k));
}

void BM_cpu_forces(benchmark::State& state) {
    set_up();
    set_stress();
    solid_defgrad_passes();
    solid_strain_passes();
    for (auto _ : state) {
        solid_force_passes(nullptr);
        benchmark::ClobberMemory();
    }
    per_element(state);
}
BENCHMARK(BM_cpu_forces)->Unit(benchmark::kMicrosecond);

// The stress upload of a host stress update, the slot forces and the node sums.
void BM_module_forces(benchmark::State& state) {
    set_up();
    set_stress();
    HostModule* host = host_module();
    host->m->runStrainsRotations(ptr(ip_hexl_fail));
    const gpu::InternalForcesParam f{ptr(ip_hexl_stress),     nullptr, nullptr,   nullptr, nullptr,
                                     time_data[kCurrentTime], 1e-7,    time_start};
    const auto n = 3 * static_cast<std::uint64_t>(node_total);
    host->m->runForces(f);
    const std::int64_t a0 = allocations.load();
    for (auto _ : state) {
        gpu::device_memset(0, n, sizeof(double), host->forces, __FILE__, __LINE__);
        host->m->runForces(f);
        benchmark::ClobberMemory();
    }
    allocs_per_cycle(state, a0);
    per_element(state);
}
BENCHMARK(BM_module_forces)->Unit(benchmark::kMicrosecond);

// Keys, stable sort and node ranges of the block's F = 8 E slots.
void BM_key_index(benchmark::State& state) {
    set_up();
    HostModule* host = host_module();
    (void)host;
    const std::uint64_t e = kNx * kNy * kNz, s = 8 * e;
    const auto m = static_cast<std::uint32_t>(node_total);
    auto* conn = static_cast<std::int32_t*>(gpu::device_alloc(s, 4, __FILE__, __LINE__));
    gpu::copy_host_to_device(s, 4, ptr(ip_hexl_node), conn, __FILE__, __LINE__);
    auto* keys = static_cast<std::uint32_t*>(gpu::device_alloc(s, 4, __FILE__, __LINE__));
    auto* values = static_cast<std::uint32_t*>(gpu::device_alloc(s, 4, __FILE__, __LINE__));
    auto* positions = static_cast<std::int32_t*>(gpu::device_alloc(s, 4, __FILE__, __LINE__));
    auto* start = static_cast<std::int32_t*>(gpu::device_alloc(m, 4, __FILE__, __LINE__));
    auto* end = static_cast<std::int32_t*>(gpu::device_alloc(m, 4, __FILE__, __LINE__));
    gpu::CachedAllocator cache;
    gpu::reserve_cached_memory(2 * s, 4, cache, __FILE__, __LINE__);
    for (auto _ : state) {
        gpu::launch_key_index(conn, keys, values, m, s, kHexLinear, 8, 8);
        gpu::smart_sort(keys, values, s, cache, nullptr);
        gpu::launch_find_node_start(start, end, reinterpret_cast<const std::int32_t*>(keys),
                                    reinterpret_cast<const std::int32_t*>(values), positions, s);
        benchmark::ClobberMemory();
    }
    state.counters["per_slot"] =
        benchmark::Counter(static_cast<double>(s), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    for (void* p :
         {static_cast<void*>(conn), static_cast<void*>(keys), static_cast<void*>(values),
          static_cast<void*>(positions), static_cast<void*>(start), static_cast<void*>(end)})
        gpu::device_free(p, __FILE__, __LINE__);
}
BENCHMARK(BM_key_index)->Unit(benchmark::kMicrosecond);

// The node system of the block: every node coupled with its 26 neighbours, unit diagonal
// (stored halved), couplings small enough to keep it positive definite; a right-hand side of
// its own per direction, node-interleaved as the solve takes it.
struct NodeSystem {
    static constexpr int kX = kNx + 1, kY = kNy + 1, kZ = kNz + 1;
    static constexpr std::int32_t kRows = kX * kY * kZ;
    std::vector<std::int32_t> row, col, mask;
    std::vector<float> val;
    std::vector<double> rhs, solution;
    std::int32_t iterations = 0; // of the three directions of one solve
    NodeSystem() {
        const auto id = [](int i, int j, int k) { return 1 + i + kX * (j + kY * k); };
        row.push_back(1);
        for (int k = 0; k < kZ; ++k)
            for (int j = 0; j < kY; ++j)
                for (int i = 0; i < kX; ++i) {
                    const std::int32_t a = id(i, j, k);
                    col.push_back(a);
                    val.push_back(0.5f);
                    for (int dk = -1; dk <= 1; ++dk)
                        for (int dj = -1; dj <= 1; ++dj)
                            for (int di = -1; di <= 1; ++di) {
                                const int x = i + di, y = j + dj, z = k + dk;
                                if (x < 0 || y < 0 || z < 0 || x >= kX || y >= kY || z >= kZ)
                                    continue;
                                const std::int32_t c = id(x, y, z);
                                if (c <= a) continue;
                                col.push_back(c);
                                val.push_back(-0.035f);
                            }
                    row.push_back(static_cast<std::int32_t>(col.size()) + 1);
                }
        rhs.resize(3 * std::size_t{kRows});
        for (std::size_t n = 0; n < rhs.size(); ++n)
            rhs[n] = static_cast<double>(n % 7) - 3.0;
        mask.assign(rhs.size(), 1);
        solution.assign(rhs.size(), 0.0);
    }
};

void per_iteration_row(benchmark::State& state, std::int32_t iterations) {
    state.counters["per_iteration_row"] = benchmark::Counter(
        static_cast<double>(iterations) * NodeSystem::kRows,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The CPU solve: each direction taken out of the interleaved right-hand side, solved and put
// back, as the solver core does without a device.
void BM_cpu_cg(benchmark::State& state) {
    static NodeSystem s;
    const std::int32_t n = NodeSystem::kRows;
    std::vector<double> b(n), y(n), r(n), p(n), q(n);
    std::vector<std::int32_t> flag(n);
    for (auto _ : state) {
        s.iterations = 0;
        for (int dir = 0; dir < 3; ++dir) {
            for (std::int32_t i = 0; i < n; ++i) {
                b[i] = s.rhs[3 * std::size_t(i) + dir];
                flag[i] = s.mask[3 * std::size_t(i) + dir];
            }
            s.iterations += sms_conjugate_gradient(n, s.row.data(), s.col.data(), s.val.data(),
                                                   b.data(), flag.data(), y.data(), r.data(),
                                                   p.data(), q.data(), 1.0e-8, 200);
            for (std::int32_t i = 0; i < n; ++i)
                s.solution[3 * std::size_t(i) + dir] = y[i];
        }
        benchmark::ClobberMemory();
    }
    per_iteration_row(state, s.iterations);
}
BENCHMARK(BM_cpu_cg)->Unit(benchmark::kMicrosecond);

void BM_module_cg(benchmark::State& state) {
    set_up();
    HostModule* host = host_module();
    (void)host;
    static NodeSystem s;
    const auto nnz = static_cast<std::int32_t>(s.col.size());
    gpu::ConjugateGradientModule m(
        gpu::CgSetupParam{s.val.data(), s.row.data(), s.col.data(), nnz, 3 * NodeSystem::kRows}, 0,
        0, std::filesystem::temp_directory_path().string() + "/gpu.info");
    m.allocate();
    m.uploadMatrix();
    for (auto _ : state) {
        m.solve(gpu::CgSolveParam{{s.solution.data(), s.rhs.data(), s.mask.data()}});
        benchmark::ClobberMemory();
    }
    per_iteration_row(state, m.iterations(0) + m.iterations(1) + m.iterations(2));
    m.release();
}
BENCHMARK(BM_module_cg)->Unit(benchmark::kMicrosecond);

} // namespace
