// The time-step phase and the nodal update of the explicit cycle on 100,000 linear
// hexahedra of one elastic material and on the nodes of such a block, the forces of 100,000
// two-node springs between neighbouring nodes of that block and those of 10,000 rivets
// between groups of 8 nodes. The nodal update also runs through weight and dependency lists:
// every node in a 3-entry weight list, every tenth node tied to its two neighbours. The merge
// tie passes run over 20,000 breakable ties of four definitions: all intact under the failure
// pass, all released and softening under the cohesive pass, or half of each. Periodic pairs and
// radial deformation share out the forces of half the block's nodes, and element smoothing
// relaxes 10,000 quadratic tetrahedra or hexahedra.

#include "app/engine_reset.hpp"
#include "connectors/merge_failure.hpp"
#include "connectors/springs.hpp"
#include "connectors/spr.hpp"
#include "core/lane_width.hpp"
#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "fracture/order_constraints.hpp"
#include "loads/periodic_boundaries.hpp"
#include "loads/radial_deformation.hpp"
#include "loads/smoothing.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "solver/damping.hpp"
#include "solver/frequency_cutoff.hpp"
#include "solver/nodal_update.hpp"
#include "solver/sms_variants.hpp"
#include "solver/time_step.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kElements = 100000;
constexpr std::int32_t kNodes = 103823; // 47^3, the nodes of a block of about that many

void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    timers_init_(timer_values);
    time_step_reset();
    part_total = 1;
    material_total = 1;
    db_resize(ip_part_matid, 0, 1);
    at(ip_part_matid, 1) = 1;
    db_resize(ip_mat_type, 0, 1);
    at(ip_mat_type, 1) = 1;
    db_resize(ip_mat_parm, 0, kMatParmWords);
    at(ip_mat_parm, 1) = 7850.0;
    db_resize(ip_part_rdata, 0, kPartRealWords);
    element_counts = ElementCountTable{};
    element_counts.solid[kHexLinear - 1] = kElements;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    db_resize(hex.fail, 0, kElements);
    db_resize(hex.pid, 0, kElements);
    db_resize(hex.i2u, 0, kElements);
    db_resize(hex.esize, 0, kElements);
    db_resize(hex.stiffness, 0, 6 * std::int64_t{kElements});
    db_resize(hex.mscale, 0, 2 * std::int64_t{kElements});
    db_resize(hex.mass, 0, kElements);
    db_resize(ip_hexl_dt, 0, kElements);
    for (std::int32_t e = 1; e <= kElements; ++e) {
        at(hex.pid, e) = 1;
        at(hex.i2u, e) = e;
        at(hex.esize, e) = 0.01 * (1.0 + 1e-6 * (e % 7)); // sizes differ, moduli repeat
        at(hex.stiffness, 6 * (e - 1) + 1) = 8.1e10;
        at(hex.stiffness, 6 * (e - 1) + 2) = 1.75e11;
    }
    node_total = kNodes;
    for (auto a : {ip_node_coord, ip_node_old_coord, ip_node_disp, ip_node_velo, ip_node_acc,
                   ip_node_force, ip_node_eforce})
        db_resize(a, 0, 3 * std::int64_t{kNodes});
    for (auto a : {ip_node_mass, ip_node_addmass, ip_node_addstat, ip_node_vabs})
        db_resize(a, 0, kNodes);
    db_resize(ip_node_bc, 0, kNodes);
    db_resize(ip_node_free, 0, kNodes);
    for (std::int32_t n = 1; n <= kNodes; ++n) {
        at(ip_node_mass, n) = 1.0;
        at(ip_node_force, 3 * n - 2) = 1.0;
    }
    auto& td = time_data;
    td[kEndTime] = 1.0e20;
    td[kStepScale] = 0.9;
    td[kTextInterval] = 1.0e20;
    td[kPreviousStep] = td[kTimeStep] = 1.0e-20;
    td[kAllowedStepMax] = 1.0e10;
    time_step_start();
}

void BM_time_step(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        timer_start_(kTimerTimeStep);
        time_step();
    }
    state.counters["ns/element"] = benchmark::Counter(
        kElements, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_time_step)->Unit(benchmark::kMicrosecond);

void BM_nodal_update(benchmark::State& state) {
    set_up();
    time_data[kPreviousStep] = time_data[kTimeStep] = 1.0e-9;
    for (auto _ : state) {
        accelerations();
        time_integration_step();
    }
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_nodal_update)->Unit(benchmark::kMicrosecond);

// Every node k in the list (k 0.5, a 0.25, b 0.25) of two neighbours, every tenth node tied to
// nodes k - 1 and k + 1; a master's list keeps clear of the node tied to it.
void lists_set_up() {
    set_up();
    const std::int32_t n = kNodes;
    db_resize(ip_icon1, 0, n + 1 - room(ip_icon1));
    db_resize(ip_icon2, 0, 3LL * n - room(ip_icon2));
    db_resize(ip_rcon2, 0, 3LL * n - room(ip_rcon2));
    db_resize(ip_jcon1, 0, 2LL * n + 2 - room(ip_jcon1));
    const std::int64_t ties = (n - 1) / 10;
    db_resize(ip_jcon2, 0, 2 * ties - room(ip_jcon2));
    db_resize(ip_scon2, 0, 6 * ties - room(ip_scon2));
    for (auto a : {ip_jcon_ptr_free, ip_jcon_ptr_node})
        db_resize(a, 0, 10000 - room(a));
    for (auto a : {ip_jcon_free, ip_jcon_node, ip_node_merge, ip_merge_type, ip_node_type})
        db_resize(a, 0, n - room(a));
    std::int32_t e = 1;
    for (std::int32_t k = 1; k <= n; ++k) {
        std::int32_t a = k - 1, b = k + 1;
        if (k % 10 == 9 || k == n) b = k - 2;
        if (k % 10 == 1) a = k + 2;
        at(ip_icon1, k) = 3 * k - 2;
        const std::int32_t list[3] = {k, a, b};
        const double w[3] = {0.5, 0.25, 0.25};
        for (int j = 0; j < 3; ++j) {
            at(ip_icon2, 3 * k - 2 + j) = list[j];
            at(ip_rcon2, 3 * k - 2 + j) = w[j];
        }
        at(ip_node_type, k) = 1;
        at(ip_jcon1, 2 * k - 1) = e;
        at(ip_jcon1, 2 * k) = 0;
        if (k % 10 == 0 && k < n) {
            at(ip_jcon1, 2 * k) = 2;
            for (const std::int32_t m : {k - 1, k + 1}) {
                at(ip_jcon2, e) = m;
                at(ip_scon2, 3 * e - 2) = at(ip_scon2, 3 * e - 1) = at(ip_scon2, 3 * e) = 0.5;
                ++e;
            }
        }
    }
    at(ip_icon1, n + 1) = 3 * n + 1;
    at(ip_jcon1, 2 * n + 1) = e;
    order_constraint_levels_build();
}

void BM_nodal_update_lists(benchmark::State& state) {
    lists_set_up();
    time_data[kPreviousStep] = time_data[kTimeStep] = 1.0e-9;
    for (auto _ : state) {
        accelerations();
        time_integration_step();
    }
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    order_constraints_reset(); // the other benchmarks run without lists
}
BENCHMARK(BM_nodal_update_lists)->Unit(benchmark::kMicrosecond);

// The cluster force pass over the block's nodes on a 47^3 grid, in clusters of the 3 x 3 x 3
// sub-blocks (the last layer joins the clusters before it), with the element factors of the
// 100,000 hexahedra, each inside a cluster in all three directions. Compare its ns/node with
// the nodal update's.
void BM_sms_cluster_force_pass(benchmark::State& state) {
    set_up();
    constexpr std::int32_t kSide = 47, kGroups = 15;
    const auto group = [](std::int32_t i) { return std::min(i / 3, kGroups - 1); };
    const std::int32_t clusters = kGroups * kGroups * kGroups;
    std::vector<std::vector<std::int32_t>> members(static_cast<std::size_t>(clusters));
    for (std::int32_t k = 0; k < kSide; ++k)
        for (std::int32_t j = 0; j < kSide; ++j)
            for (std::int32_t i = 0; i < kSide; ++i) {
                const std::int32_t n = 1 + i + kSide * (j + kSide * k);
                at(ip_node_coord, 3 * n - 2) = 0.01 * i;
                at(ip_node_coord, 3 * n - 1) = 0.01 * j;
                at(ip_node_coord, 3 * n) = 0.01 * k;
                const std::int32_t c = group(i) + kGroups * (group(j) + kGroups * group(k));
                members[static_cast<std::size_t>(c)].push_back(n);
            }
    const auto size_to = [](auto a, std::int64_t n) {
        if (room(a) < n) db_resize(a, 0, n - room(a));
    };
    size_to(ip_sms_cluster_sf, 1);
    size_to(ip_sms_cluster_ptr, clusters + 1);
    size_to(ip_sms_cluster_node, kNodes);
    size_to(ip_sms_cluster_n2c, kNodes);
    size_to(ip_sms_cluster_data, 20 * std::int64_t{clusters});
    at(ip_sms_cluster_sf, 1) = 3.0;
    std::int32_t next = 1;
    for (std::int32_t c = 1; c <= clusters; ++c) {
        at(ip_sms_cluster_ptr, c) = next;
        auto& m = members[static_cast<std::size_t>(c - 1)];
        std::sort(m.rbegin(), m.rend());
        for (const std::int32_t n : m) {
            at(ip_sms_cluster_node, next++) = n;
            at(ip_sms_cluster_n2c, n) = c;
        }
        at(ip_sms_cluster_data, 20 * std::int64_t{c - 1} + 1) = 1.0;
        at(ip_sms_cluster_data, 20 * std::int64_t{c - 1} + 2) = 4.0;
    }
    at(ip_sms_cluster_ptr, clusters + 1) = next;
    const SolidFamilyArrays& hex = solid_family(kHexLinear);
    size_to(hex.cluster_id, 3 * std::int64_t{kElements});
    size_to(hex.size_sf, 4 * std::int64_t{kElements});
    for (std::int64_t k = 1; k <= 3 * std::int64_t{kElements}; ++k) at(hex.cluster_id, k) = 1;
    std::vector<double> force(3 * std::size_t{kNodes}), mass(kNodes, 1.0);
    for (std::size_t k = 0; k < force.size(); ++k)
        force[k] = 1.0 + 0.001 * static_cast<double>(k % 13);
    sms_cluster_count = clusters;
    for (auto _ : state) {
        sms_cluster_step(force.data(), mass.data(), 2);
        benchmark::DoNotOptimize(force.data());
    }
    sms_cluster_count = 0; // the other benchmarks run without clusters
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_sms_cluster_force_pass)->Unit(benchmark::kMicrosecond);

constexpr std::int32_t kSprings = 100000;

// Spring i from node i to node i + 1, a linear spring with some damping.
void springs_set_up() {
    set_up();
    static bool ready = false;
    if (ready) return;
    ready = true;
    for (std::int32_t n = 1; n <= kNodes; ++n) at(ip_node_coord, 3 * n - 2) = 1.001 * n;
    db_resize(ip_spring_i2u, 0, kSprings);
    db_resize(ip_spring_ptr_sn, 0, kSprings + 1);
    db_resize(ip_spring_ptr_mn, 0, kSprings + 1);
    db_resize(ip_spring_sn, 0, kSpringGroupEntries * std::int64_t{kSprings});
    db_resize(ip_spring_mn, 0, kSpringGroupEntries * std::int64_t{kSprings});
    db_resize(ip_spring_ssf, 0, 2 * kSpringGroupEntries * std::int64_t{kSprings});
    db_resize(ip_spring_msf, 0, 2 * kSpringGroupEntries * std::int64_t{kSprings});
    db_resize(ip_spring_data, 0, kSpringWords * std::int64_t{kSprings});
    db_resize(ip_spring_fail, 0, kSprings);
    for (std::int32_t i = 1; i <= kSprings; ++i) {
        at(ip_spring_i2u, i) = i;
        at(ip_spring_ptr_sn, i) = at(ip_spring_ptr_mn, i) = i;
        at(ip_spring_sn, i) = i;
        at(ip_spring_mn, i) = i + 1;
        for (int k = 1; k <= 2; ++k) at(ip_spring_ssf, 2 * i - 2 + k) = at(ip_spring_msf, 2 * i - 2 + k) = 1.0;
        const std::int64_t w = std::int64_t{kSpringWords} * (i - 1);
        at(ip_spring_data, w + spring_word::mass) = 0.01;
        at(ip_spring_data, w + spring_word::free_length) = 1.0;
        at(ip_spring_data, w + spring_word::stiffness) = -1.0e3;
        at(ip_spring_data, w + spring_word::damping) = 0.05;
        at(ip_spring_data, w + spring_word::fail_force) = 1.0e20;
    }
    at(ip_spring_ptr_sn, kSprings + 1) = at(ip_spring_ptr_mn, kSprings + 1) = kSprings + 1;
    spring_input_count = kSprings;
}

void BM_spring_forces(benchmark::State& state) {
    springs_set_up();
    for (auto _ : state) spring_forces();
    state.counters["ns/spring"] = benchmark::Counter(
        kSprings, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_spring_forces)->Unit(benchmark::kMicrosecond);

constexpr std::int32_t kRivets = 10000;
constexpr std::int32_t kRivetSide = 8;

// Rivet k's slave group the 8 nodes from 16 k on, its master group the 8 after them (wrapping
// round the block), equal weights, normals along z; a law under which the springs' coordinates
// leave every rivet partly damaged, so that each cycle evaluates the whole law and moves no
// damage.
void rivets_set_up() {
    springs_set_up();
    static bool ready = false;
    if (ready) return;
    ready = true;
    keyword_counts[kSprKeyword - 1] = kRivets;
    const std::int64_t entries = std::int64_t{kRivetSide} * kRivets;
    db_resize(ip_node_norm, 0, 3 * std::int64_t{kNodes} - room(ip_node_norm));
    for (std::int32_t n = 1; n <= kNodes; ++n)
        at(ip_node_norm, 3 * n) = 1.0;
    db_resize(ip_spr_idata, 0, std::int64_t{kSprIntWords} * kRivets);
    db_resize(ip_spr_rdata, 0, std::int64_t{kSprRealWords} * kRivets);
    for (auto a : {ip_spr_ptr_snode, ip_spr_ptr_mnode})
        db_resize(a, 0, kRivets + 1);
    for (auto a : {ip_spr_snode, ip_spr_mnode})
        db_resize(a, 0, entries);
    for (auto a : {ip_spr_sfun, ip_spr_mfun})
        db_resize(a, 0, entries);
    for (auto a : {ip_spr_sforce, ip_spr_mforce})
        db_resize(a, 0, 3 * entries);
    for (std::int32_t k = 0; k < kRivets; ++k) {
        at(ip_spr_ptr_snode, k + 1) = at(ip_spr_ptr_mnode, k + 1) = kRivetSide * k + 1;
        for (std::int32_t j = 0; j < kRivetSide; ++j) {
            const std::int64_t e = std::int64_t{kRivetSide} * k + j + 1;
            at(ip_spr_snode, e) =
                static_cast<std::int32_t>((2LL * kRivetSide * k + j) % kNodes + 1);
            at(ip_spr_mnode, e) =
                static_cast<std::int32_t>((2LL * kRivetSide * k + kRivetSide + j) % kNodes + 1);
            at(ip_spr_sfun, e) = at(ip_spr_mfun, e) = 1.0 / kRivetSide;
        }
        const std::int64_t r = std::int64_t{kSprRealWords} * k;
        const double law[9] = {1000.0, 1000.0, 40.0, 40.0, 0.5, 0.5, 1.0, 1.0, 1.0};
        for (int q = 0; q < 9; ++q)
            at(ip_spr_rdata, r + spr_real::law + q) = law[q];
        at(ip_spr_rdata, r + spr_real::rest_length) = -1.0;
        at(ip_spr_rdata, r + spr_real::height) = 0.002;
    }
    at(ip_spr_ptr_snode, kRivets + 1) = at(ip_spr_ptr_mnode, kRivets + 1) =
        kRivetSide * kRivets + 1;
}

// A cycle of the rivets: their forces and both halves of their work. Compare its ns/entry
// with half the ns/spring of BM_spring_forces (a spring has two group entries).
void BM_spr_forces(benchmark::State& state) {
    rivets_set_up();
    time_data[kCurrentTime] = 1.0e-3;
    time_data[kTimeStep] = 1.0e-7;
    for (auto _ : state) {
        spr_forces();
        benchmark::DoNotOptimize(spr_energy_step());
        benchmark::DoNotOptimize(spr_energy_step());
    }
    state.counters["ns/entry"] = benchmark::Counter(2.0 * kRivetSide * kRivets,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_spr_forces)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// Both modes over the family, out of line so that an instruction count can single it out.
[[gnu::noinline]] double damping_modes(const DampingFamilyArrays& a) {
    const auto skip = [](std::int32_t) { return false; };
    const double work = stiffness_damping_family(a, 1, 1.0e-7, skip);
    stiffness_damping_family(a, 2, 1.0e-7, skip);
    return work;
}

// Stiffness damping, modes 1 and 2, on 12,500 damped linear hexahedra of 8 points each: the
// points of the material-update benchmark of elastic hexahedra, against which it is compared.
void BM_stiffness_damping(benchmark::State& state) {
    constexpr std::int32_t kDamped = 12500;
    const std::int64_t points = 8 * std::int64_t{kDamped};
    std::vector<float> data(2 * std::size_t{kDamped}), dstress(6 * std::size_t(points), 0.0f);
    std::vector<double> deps(6 * std::size_t(points)), stress(6 * std::size_t(points), 0.0),
        volume(std::size_t(points), 1.0e-6);
    for (std::size_t e = 0; e < std::size_t{kDamped}; ++e) {
        data[2 * e] = 4.0e5f;
        data[2 * e + 1] = 1.0e-5f;
    }
    for (std::size_t j = 0; j < deps.size(); ++j) deps[j] = 1.0e-7 * double(j % 13);
    const DampingFamilyArrays a{kDamped, 8, data.data(), dstress.data(), deps.data(),
                                stress.data(), volume.data()};
    double work = 0.0;
    for (auto _ : state) {
        work += damping_modes(a);
        benchmark::DoNotOptimize(work);
    }
    state.counters["ns/point"] = benchmark::Counter(
        double(points), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_stiffness_damping)->Unit(benchmark::kMicrosecond);

// The mass-damping forces of every node of the block, in the command's decreasing node order.
void BM_mass_damping_forces(benchmark::State& state) {
    std::vector<std::int32_t> list(kNodes);
    for (std::int32_t n = 0; n < kNodes; ++n) list[std::size_t(n)] = kNodes - n;
    std::vector<double> mass(kNodes, 1.0), velocity(3 * std::size_t{kNodes}, 0.5),
        dforce(3 * std::size_t{kNodes}, 0.0);
    std::vector<std::int32_t> kinds(kNodes, 1);
    for (auto _ : state) {
        mass_damping_nodes(list, 1.0e3, mass.data(), nullptr, nullptr, kinds.data(),
                           velocity.data(), nullptr, dforce.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_mass_damping_forces)->Unit(benchmark::kMicrosecond);

// The cut-off grid of a region holding every node of the 47^3 block (1 cm apart): scatter of
// the accelerations, the grid division and the gather back, with a spacing of 5 cm.
void BM_frequency_cutoff(benchmark::State& state) {
    constexpr int kSide = 47;
    std::vector<std::int32_t> list(kNodes);
    std::vector<double> x(3 * std::size_t{kNodes}), v(3 * std::size_t{kNodes}, 0.0),
        a(3 * std::size_t{kNodes}), m(kNodes, 1.0);
    for (std::int32_t n = 0; n < kNodes; ++n) {
        list[std::size_t(n)] = n + 1;
        const int i = n % kSide, j = (n / kSide) % kSide, k = n / (kSide * kSide);
        x[3 * std::size_t(n)] = 0.01 * i;
        x[3 * std::size_t(n) + 1] = 0.01 * j;
        x[3 * std::size_t(n) + 2] = 0.01 * k;
        for (int d = 0; d < 3; ++d) a[3 * std::size_t(n) + std::size_t(d)] = std::sin(n + d);
    }
    const std::int64_t budget = kNodes + 1000;
    std::vector<double> val(6 * std::size_t(budget)), velo(4 * std::size_t(budget)),
        cell(static_cast<std::size_t>(budget));
    CutoffSettings s{};
    s.target = 1.0e-5;
    s.c_max = 1000.0;
    s.s_min = 0.0;
    s.k_h = 5.0;
    s.h_max = 1.0e20;
    s.factor = 0.25;
    s.rho_b = 1.0;
    s.face_size = 0.01;
    s.budget = budget;
    std::vector<double> work(4 * std::size_t{kNodes});
    const CutoffNodes nd{list,    x.data(), v.data(), a.data(),   m.data(), nullptr,
                         nullptr, nullptr,  nullptr, work.data()};
    for (auto _ : state) {
        const CutoffResult r = cutoff_filter(s, nd, val.data(), velo.data(), cell.data());
        benchmark::DoNotOptimize(r.scattered);
    }
    state.counters["ns/node"] = benchmark::Counter(
        kNodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_frequency_cutoff)->Unit(benchmark::kMicrosecond);

constexpr std::int32_t kMergeTies = 20000;

// Tie f: slave node 4T + f over face f, a unit square of its own (nodes 4f - 3 .. 4f) at
// x = 2f; cohesive ties of energy 100 J/m^2. Released ties (all for mode 1, the odd ones for
// mode 2, none for mode 0) have strength 1 MPa and are opened by half their critical opening
// (softening, D = 0.5 each cycle); intact ties have a strength they never reach. Ordinary
// coordinate-update lists (each node by itself). With `scattered` the node numbers are spread
// over the block (node k becomes 1 + 7919 (k - 1) mod 103823), as the nodes of a real
// interface lie in the node arrays, so that the passes cannot lean on the cache streaming them.
void merge_ties_set_up(std::int64_t mode, bool scattered = false) {
    set_up();
    constexpr std::int32_t T = kMergeTies;
    constexpr std::int32_t n = kNodes;
    static_assert(5 * T <= kNodes);
    face_total = T;
    db_resize(ip_face_1, 0, 6LL * T - room(ip_face_1));
    db_resize(ip_face_4, 0, T + 1LL - room(ip_face_4));
    db_resize(ip_face_ext, 0, T - room(ip_face_ext));
    for (auto a : {ip_node_mforce})
        db_resize(a, 0, 3LL * n - room(a));
    db_resize(ip_merge_n2f, 0, n - room(ip_merge_n2f));
    db_resize(ip_merge_ifail, 0, 10LL * T - room(ip_merge_ifail));
    db_resize(ip_merge_rfail, 0, 20LL * T - room(ip_merge_rfail));
    db_resize(ip_merge_data, 0, 50LL * 4 - room(ip_merge_data));
    db_resize(ip_icon1, 0, n + 1LL - room(ip_icon1));
    db_resize(ip_icon2, 0, n - room(ip_icon2));
    db_resize(ip_rcon2, 0, n - room(ip_rcon2));
    for (std::int32_t k = 1; k <= n; ++k) {
        at(ip_icon1, k) = k;
        at(ip_icon2, k) = k;
        at(ip_rcon2, k) = 1.0;
        at(ip_merge_n2f, k) = 0;
    }
    at(ip_icon1, n + 1) = n + 1;
    const double corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // 7919 is prime and 103823 = 47^3, so this is a permutation of the nodes.
    const auto spread = [scattered](std::int32_t k) {
        return scattered ? static_cast<std::int32_t>(1 + (7919LL * (k - 1)) % kNodes) : k;
    };
    for (std::int32_t f = 1; f <= T; ++f) {
        const double x0 = 2.0 * f;
        for (int c = 0; c < 4; ++c) {
            const std::int32_t node = spread(4 * f - 3 + c);
            at(ip_face_1, 6LL * (f - 1) + c + 1) = node;
            at(ip_node_coord, 3LL * node - 2) = x0 + corner[c][0];
            at(ip_node_coord, 3LL * node - 1) = corner[c][1];
            at(ip_node_coord, 3LL * node) = 0.0;
        }
        at(ip_face_1, 6LL * (f - 1) + 5) = 2;
        at(ip_face_4, f) = 1;
        at(ip_face_ext, f) = 1;
        const std::int32_t slave = spread(4 * T + f);
        const bool released = mode == 1 || (mode == 2 && f % 2 == 1);
        at(ip_node_coord, 3LL * slave - 2) = x0 + 0.5;
        at(ip_node_coord, 3LL * slave - 1) = 0.5;
        at(ip_node_coord, 3LL * slave) = released ? 1.0e-4 : 0.0;
        at(ip_merge_n2f, slave) = released ? -f : f;
        const std::int64_t i = 10LL * (f - 1), r = 20LL * (f - 1);
        const std::int32_t words[10] = {slave, f, released ? 1 : 0, 1 + f % 4, 1, 0, 0, 0, 0, 0};
        for (int w = 0; w < 10; ++w)
            at(ip_merge_ifail, i + w + 1) = words[w];
        const double strength = released ? 1.0e6 : 1.0e20;
        const double reals[9] = {0.0, 0.0, strength, strength, 100.0, 100.0, 0.0, 0.0, 0.01};
        for (int w = 0; w < 20; ++w)
            at(ip_merge_rfail, r + w + 1) = w < 9 ? reals[w] : 0.0;
        at(ip_merge_rfail, r + 10) = -1.0; // the slave's own force
    }
    at(ip_face_4, T + 1) = 1;
    merge_definition_count = 4;
    merge_tie_count = T;
}

// Both merge passes of a cycle, per tie record: all intact (0), all released (1), half (2);
// the second argument is the lane width of the tie passes (0 the widest the CPU offers).
void BM_merge_tie_passes(benchmark::State& state) {
    merge_ties_set_up(state.range(0));
    lane_width_select(static_cast<std::int32_t>(state.range(1)));
    for (auto _ : state) {
        merge_forces(2);
        merge_forces(1);
    }
    state.counters["ns/tie"] = benchmark::Counter(
        kMergeTies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    merge_tie_count = 0; // the other benchmarks run without ties
    merge_definition_count = 0;
    face_total = 0;
    lane_width_select(0);
}
BENCHMARK(BM_merge_tie_passes)
    ->ArgsProduct({{0, 1, 2}, {0}})
    ->ArgsProduct({{0, 1}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond);


// The listed nodes of the tie kernels: every other node of the block.
constexpr std::int32_t kTiedNodes = kNodes / 2;

template <class A> void drop(A a) {
    db_resize(a, 0, -room(a));
}

// The bare loop over the listed nodes: each force divided by its mass, as the accelerations are
// formed. The three products are written out: as a loop of three the compiler kept the loop and
// its branch, which made this reference a third slower or more and its time dependent on where
// the code lands.
void divide_by_mass(double* f, const std::vector<double>& mass,
                    const std::vector<std::int32_t>& listed) {
    for (const std::int32_t n : listed) {
        const double r = 1.0 / mass[static_cast<std::size_t>(n - 1)];
        double* fn = f + 3 * (n - 1);
        fn[0] *= r;
        fn[1] *= r;
        fn[2] *= r;
    }
}

// 0: the bare loop over the listed nodes; 1: periodic pairs of neighbouring listed nodes; 2: one
// radial set of them all. The second argument is the number of listed nodes, every other node from
// the first: half the block, a surface whose node data fit in a core's second-level cache, or in
// its first.
void BM_surface_ties(benchmark::State& state) {
    set_up();
    const std::int64_t mode = state.range(0);
    const auto tied = static_cast<std::int32_t>(state.range(1));
    std::vector<double> mass(static_cast<std::size_t>(kNodes), 1.0);
    std::vector<std::int32_t> listed(static_cast<std::size_t>(tied));
    for (std::int32_t j = 0; j < tied; ++j)
        listed[static_cast<std::size_t>(j)] = 2 * j + 1;
    for (std::int32_t n = 1; n <= kNodes; ++n)
        at(ip_node_coord, 3 * n - 2) = 0.01 * std::sin(0.1 * n);
    if (mode == 1) {
        const std::int32_t pairs = tied / 2;
        db_resize(ip_bc_periodic_ptr, 0, 2);
        db_resize(ip_bc_periodic_rdata, 0, kPeriodicWords);
        db_resize(ip_bc_periodic_list, 0, 2 * std::int64_t{pairs});
        at(ip_bc_periodic_ptr, 1) = 1;
        at(ip_bc_periodic_ptr, 2) = pairs + 1;
        for (const std::int64_t w : {11, 16, 18, 21, 26, 28}) // N, E and F of both frames
            at(ip_bc_periodic_rdata, w) = 1.0;
        std::copy(listed.begin(), listed.begin() + 2 * pairs, ptr(ip_bc_periodic_list));
    } else if (mode == 2) {
        db_resize(ip_radial_def_idata, 0, kRadialWords);
        db_resize(ip_radial_def_rdata, 0, kRadialWords);
        db_resize(ip_radial_def_list, 0, tied);
        at(ip_radial_def_idata, 1) = 1;
        at(ip_radial_def_idata, 2) = tied;
        at(ip_radial_def_rdata, 2) = 1.0e20;
        std::copy(listed.begin(), listed.end(), ptr(ip_radial_def_list));
    }
    double* f = ptr(ip_node_force);
    for (auto _ : state) {
        if (mode == 0) {
            divide_by_mass(f, mass, listed);
        } else if (mode == 1) {
            pbc_apply(f, mass.data());
        } else {
            radial_deformation_apply(mass.data());
        }
        benchmark::DoNotOptimize(f[0]);
    }
    state.counters["ns/node"] = benchmark::Counter(
        tied, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    for (auto a : {ip_bc_periodic_ptr, ip_bc_periodic_list, ip_radial_def_idata, ip_radial_def_list})
        drop(a);
    for (auto a : {ip_bc_periodic_rdata, ip_radial_def_rdata})
        drop(a);
}
BENCHMARK(BM_surface_ties)
    ->ArgsProduct({{0, 1, 2}, {kTiedNodes, 2000, 200}})
    ->Unit(benchmark::kMicrosecond);

// Radial deformation against the bare loop over its nodes, in alternating blocks of a few
// calls in one run, so that both sides see the same load of the machine: the medians of the
// blocks' times per node and their ratio.
void BM_surface_ties_paired(benchmark::State& state) {
    set_up();
    const auto tied = static_cast<std::int32_t>(state.range(0));
    std::vector<double> mass(static_cast<std::size_t>(kNodes), 1.0);
    std::vector<std::int32_t> listed(static_cast<std::size_t>(tied));
    for (std::int32_t j = 0; j < tied; ++j)
        listed[static_cast<std::size_t>(j)] = 2 * j + 1;
    for (std::int32_t n = 1; n <= kNodes; ++n)
        at(ip_node_coord, 3 * n - 2) = 0.01 * std::sin(0.1 * n);
    db_resize(ip_radial_def_idata, 0, kRadialWords);
    db_resize(ip_radial_def_rdata, 0, kRadialWords);
    db_resize(ip_radial_def_list, 0, tied);
    at(ip_radial_def_idata, 1) = 1;
    at(ip_radial_def_idata, 2) = tied;
    at(ip_radial_def_rdata, 2) = 1.0e20;
    std::copy(listed.begin(), listed.end(), ptr(ip_radial_def_list));
    double* f = ptr(ip_node_force);
    // About a millisecond a block on either side.
    const std::int64_t calls = std::max<std::int64_t>(1, 5000000 / (std::int64_t{tied} * 20));
    std::vector<double> bare, radial;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (std::int64_t c = 0; c < calls; ++c) {
            divide_by_mass(f, mass, listed);
            benchmark::DoNotOptimize(f[0]);
        }
        const auto t1 = Clock::now();
        for (std::int64_t c = 0; c < calls; ++c) {
            radial_deformation_apply(mass.data());
            benchmark::DoNotOptimize(f[0]);
        }
        const auto t2 = Clock::now();
        const double per = 1.0e9 / static_cast<double>(calls * tied);
        bare.push_back(std::chrono::duration<double>(t1 - t0).count() * per);
        radial.push_back(std::chrono::duration<double>(t2 - t1).count() * per);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double b = median(bare), r = median(radial);
    state.counters["bare ns/node"] = b;
    state.counters["radial ns/node"] = r;
    state.counters["ratio"] = b > 0.0 ? r / b : 0.0;
    for (auto a : {ip_radial_def_idata, ip_radial_def_list})
        drop(a);
    drop(ip_radial_def_rdata);
}
BENCHMARK(BM_surface_ties_paired)
    ->Arg(kTiedNodes)
    ->Arg(2000)
    ->Arg(200)
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);

// Element smoothing of 10,000 quadratic elements (family 3: ten-node tetrahedra, 4: 27-node
// hexahedra), every element on nodes of its own, with velocities that differ node by node; the
// second argument is the lane width (0: the widest the CPU runs).
constexpr std::int32_t kSmoothElements = 10000;

void BM_element_smoothing(benchmark::State& state) {
    set_up();
    const auto t = static_cast<std::int32_t>(state.range(0));
    lane_width_select(static_cast<std::int32_t>(state.range(1)));
    const std::int32_t width = element_node_count(t);
    const std::int32_t nodes = kSmoothElements * width;
    const std::int32_t saved_nodes = node_total;
    node_total = nodes;
    for (auto a : {ip_node_velo, ip_node_force})
        if (room(a) < 3 * std::int64_t{nodes}) db_resize(a, 0, 3 * std::int64_t{nodes} - room(a));
    if (room(ip_node_mass) < nodes) db_resize(ip_node_mass, 0, nodes - room(ip_node_mass));
    for (std::int32_t n = 1; n <= nodes; ++n) {
        at(ip_node_mass, n) = 1.0e-3;
        for (int k = 1; k <= 3; ++k)
            at(ip_node_velo, 3 * std::int64_t{n - 1} + k) = std::sin(0.37 * n + k);
    }
    const auto saved_counts = element_counts;
    element_counts.solid[t - 1] = kSmoothElements;
    const SolidFamilyArrays& fa = solid_family(t);
    db_resize(fa.node, 0, std::int64_t{width} * kSmoothElements);
    for (auto a : {fa.fail})
        db_resize(a, 0, kSmoothElements);
    db_resize(fa.mass, 0, kSmoothElements);
    db_resize(fa.dt, 0, kSmoothElements);
    for (std::int32_t e = 1; e <= kSmoothElements; ++e) {
        at(fa.mass, e) = 0.027;
        at(fa.dt, e) = 1.0e-7f;
        for (std::int32_t k = 1; k <= width; ++k)
            at(fa.node, std::int64_t{width} * (e - 1) + k) = width * (e - 1) + k;
    }
    db_resize(ip_elsmooth_ptr, 0, 2);
    db_resize(ip_elsmooth_rdata, 0, kSmoothingWords);
    db_resize(ip_elsmooth_list, 0, 2 * std::int64_t{kSmoothElements});
    at(ip_elsmooth_ptr, 1) = 1;
    at(ip_elsmooth_ptr, 2) = kSmoothElements + 1;
    at(ip_elsmooth_rdata, 4) = 1.0e20; // t_end
    at(ip_elsmooth_rdata, 5) = 1.0;    // xi
    for (std::int32_t e = 1; e <= kSmoothElements; ++e) {
        at(ip_elsmooth_list, 2 * std::int64_t{e} - 1) = e;
        at(ip_elsmooth_list, 2 * std::int64_t{e}) = t;
    }
    if (room(ip_scratch_2) < 3 * std::int64_t{nodes})
        db_resize(ip_scratch_2, 0, 3 * std::int64_t{nodes} - room(ip_scratch_2));
    time_data[kCurrentTime] = 1.0e-6;
    time_data[kTimeStep] = 1.0e-7;
    for (auto _ : state)
        element_smoothing_apply();
    state.counters["ns/element"] =
        benchmark::Counter(kSmoothElements, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
    for (auto a : {ip_elsmooth_ptr, ip_elsmooth_list})
        drop(a);
    drop(ip_elsmooth_rdata);
    time_data[kCurrentTime] = 0.0;
    element_counts = saved_counts;
    node_total = saved_nodes;
    lane_width_select(0);
}
BENCHMARK(BM_element_smoothing)
    ->ArgsProduct({{3, 4}, {0, 2, 4}})
    ->Unit(benchmark::kMicrosecond);

// The merge tie passes with the tie nodes spread over the node arrays (mode as for
// BM_merge_tie_passes, widest width). Registered last: it moves other nodes than the
// benchmarks before it do.
void BM_merge_tie_passes_scattered(benchmark::State& state) {
    merge_ties_set_up(state.range(0), true);
    for (auto _ : state) {
        merge_forces(2);
        merge_forces(1);
    }
    state.counters["ns/tie"] = benchmark::Counter(
        kMergeTies, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    merge_tie_count = 0;
    merge_definition_count = 0;
    face_total = 0;
}
BENCHMARK(BM_merge_tie_passes_scattered)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace
