// Cost of the shell passes per element and cycle (kinematics, edge hinge angles, strain
// increments and internal forces) on a 200 x 200 plate of quadrilaterals and on the same plate
// cut into triangles, under a fixed stretch with shear and a rotation; and of the shell
// critical time step. Compare with BM_SolidPasses of bench_solid_linear (pass 0).

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "shells/shell_forces.hpp"
#include "shells/shell_hinges.hpp"
#include "shells/shell_kinematics.hpp"
#include "shells/shell_setup.hpp"
#include "shells/shell_time_step.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

namespace {

using namespace tervane;

// 200 cells a side give 40,000 quadrilaterals or 80,000 triangles on 201 x 201 = 40,401 nodes, so
// the two families share the nodes but not the element count; the counters divide by the count of
// the family under test.
constexpr int kCells = 200;
constexpr int kSide = kCells + 1;

// Leaves the array with exactly the words of v. The last argument of db_resize is a change in
// size, hence the wanted length less the present room, which is negative when the array has to
// shrink.
template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}

// Ids start at 1 and run along i first: node_id(0, 0) is 1, node_id(0, 1) is 202 and node_id(200,
// 200) is 40,401.
std::int32_t node_id(int i, int j) {
    return 1 + i + kSide * j;
}

// The plate of quadrilaterals (triangles: each cell cut along its diagonal), steel, 1 mm thick.
void set_up(bool triangles) {
    // Each benchmark run builds its model anew, so nothing left by another family or pass carries
    // over.
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    element_counts = ElementCountTable{};
    std::vector<double> x0, zero;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            x0.insert(x0.end(), {0.01 * i, 0.01 * j, 0.0});
            zero.insert(zero.end(), {0.0, 0.0, 0.0});
        }
    node_total = kSide * kSide;
    fill(ip_node_coord, x0);
    fill(ip_node_velo, zero);
    fill(ip_node_force, zero);

    std::vector<std::int32_t> nodes;
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            const std::int32_t a = node_id(i, j), b = node_id(i + 1, j), c = node_id(i + 1, j + 1),
                               d = node_id(i, j + 1);
            // Both families take four words per shell; a triangle repeats its third corner. The
            // first cell has corners 1, 2, 203, 202 and is cut into 1, 2, 203, 203 and 1, 203,
            // 202, 202.
            if (triangles)
                nodes.insert(nodes.end(), {a, b, c, c, a, c, d, d});
            else
                nodes.insert(nodes.end(), {a, b, c, d});
        }
    const auto n = static_cast<std::int32_t>(nodes.size() / 4);
    std::vector<std::int32_t> ids, pids, faces;
    std::vector<double> areas;
    for (std::int32_t s = 1; s <= n; ++s) {
        ids.push_back(s);
        pids.push_back(1);
        faces.push_back(s);
        // Area of the undeformed shell: a cell is 0.01 x 0.01 = 1.0e-4, and a triangle is half of
        // it. Face s belongs to shell s.
        areas.push_back(triangles ? 0.5e-4 : 1.0e-4);
    }
    element_counts.shell = n;
    fill(ip_shell_node, nodes);
    fill(ip_shell_i2u, ids);
    fill(ip_shell_pid, pids);
    fill(ip_shell_face, faces);
    fill(ip_face_area, areas);
    element_u2i_map.build(ids);
    fill(ip_part_i2u, std::vector<std::int32_t>{1});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    fill(ip_mat_i2u, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    part_total = material_total = 1;
    fill(ip_part_rdata, std::vector<double>(kPartRealWords, 0.0));
    part_real(1, PartReal::shell_thickness) = 0.001;
    part_real(1, PartReal::smallest_step) = 1.0e20;
    std::vector<double> parm(kMatParmWords, 0.0);
    parm[0] = 7850.0;
    parm[1] = 2.1e11;
    parm[2] = 0.3;
    fill(ip_mat_parm, parm);
    shell_families_setup();

    // The edge table: every distinct corner pair with its shells in shell order.
    std::map<std::pair<int, int>, std::vector<std::int32_t>> edges;
    for (std::int32_t s = 0; s < n; ++s) {
        const std::int32_t* c = &nodes[static_cast<std::size_t>(4 * s)];
        // A repeated last corner marks a triangle. Walking four sides there would add an edge from
        // a node to itself.
        const int k = c[2] == c[3] ? 3 : 4;
        for (int j = 0; j < k; ++j) {
            const int a = c[j], b = c[(j + 1) % k];
            // Neighbours walk their common side in opposite directions, so the smaller id goes
            // first to give both the same key. Quadrilateral 1 has the side 2 to 203 and
            // quadrilateral 2 has 203 to 2; both land under {2, 203}.
            edges[{std::min(a, b), std::max(a, b)}].push_back(s + 1);
        }
    }
    // e2 holds 1-based starts into the pairs of e3, with one closing entry: the shells of edge m
    // are pairs e2[m] to e2[m + 1] - 1. On the quadrilateral plate the first edges {1, 2}, {1,
    // 202}, {2, 3} and {2, 203} have 1, 1, 1 and 2 shells, so e2 begins 1, 2, 3, 4, 6.
    std::vector<std::int32_t> e1, e2{1}, e3;
    for (const auto& [pair, list] : edges) {
        e1.insert(e1.end(), {pair.first, pair.second, 0, 0, 0, 0});
        for (std::int32_t s : list)
            e3.insert(e3.end(), {s, kShellList});
        e2.push_back(static_cast<std::int32_t>(e3.size() / 2) + 1);
    }
    edge_total = static_cast<std::int32_t>(edges.size());
    fill(ip_edge_1, e1);
    fill(ip_edge_2, e2);
    fill(ip_edge_3, e3);
    // These calls must come after the edge arrays are filled and before the nodes move below,
    // while the coordinates are still those of the flat plate.
    shell_edge_tables();
    shell_rmat_init();
    shell_reference_setup();
    shell_edge_angles(1);

    // A stretch with shear, a slight bulge and a rotation about z; a velocity field to match.
    const double a[2][2] = {{1.02, 0.03}, {-0.01, 0.99}};
    const double r = 0.3, cr = std::cos(r), sr = std::sin(r);
    for (std::int64_t k = 0; k < node_total; ++k) {
        // Positions come from x0, the flat plate, and are stretched first and then rotated. The
        // far corner (2, 2) becomes u = 2.10, v = 1.96, then about (1.427, 2.493) after 0.3 rad,
        // with a height of 0.4.
        const double x = x0[static_cast<std::size_t>(3 * k)], y = x0[static_cast<std::size_t>(3 * k + 1)];
        const double u = a[0][0] * x + a[0][1] * y, v = a[1][0] * x + a[1][1] * y;
        at(ip_node_coord, 3 * k + 1) = cr * u - sr * v;
        at(ip_node_coord, 3 * k + 2) = sr * u + cr * v;
        at(ip_node_coord, 3 * k + 3) = 0.05 * (x * x + y * y);
        at(ip_node_velo, 3 * k + 1) = 0.1 * x;
        at(ip_node_velo, 3 * k + 2) = -0.05 * y;
        at(ip_node_velo, 3 * k + 3) = 0.2 * x * y;
    }
    const bool tri = triangles;
    // 15 points per triangle and 20 per quadrilateral, six stress words each. Both are multiples
    // of 5, so the factor 1.0 to 1.4 below repeats alike in every element.
    const std::int64_t points = std::int64_t{n} * (tri ? 15 : 20);
    const NamedArray<Pool::r> stress = tri ? ip_shellt_stress : ip_shellq_stress;
    const double s[6] = {120.0e6, -35.0e6, 0.0, 14.0e6, 0.0, 0.0};
    for (std::int64_t q = 0; q < points; ++q)
        for (int c = 0; c < 6; ++c)
            at(stress, 6 * q + c + 1) = s[c] * (1.0 + 0.1 * (q % 5));
    time_data[kCurrentTime] = time_start + 1e-6;
    time_data[kTimeStep] = 1.0e-7;
}

// pass 0: all four; 1 kinematics, 2 hinge angles, 3 strain increments, 4 forces.
void BM_ShellPasses(benchmark::State& state) {
    const bool triangles = state.range(0) == kShellTri;
    const auto pass = static_cast<int>(state.range(1));
    set_up(triangles);
    // Run once untimed on the deformed plate, because a benchmark of a later pass alone does not
    // call them in its loop.
    shell_strains_rotations();
    shell_edge_angles(0);
    const std::int64_t elements = element_counts.shell;
    for (auto _ : state) {
        if (pass == 0 || pass == 1) shell_strains_rotations();
        if (pass == 0 || pass == 2) shell_edge_angles(0);
        if (pass == 0 || pass == 3) shell_strains_post();
        if (pass == 0 || pass == 4) shell_forces();
        benchmark::ClobberMemory();
    }
    // The inverted rate is seconds per element and iteration: 4 ms over 40,000 elements reads as
    // 1.0e-7. For pass 0 it covers the four passes together.
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
// Arguments: family (92 quadrilaterals, 91 triangles) and pass.
BENCHMARK(BM_ShellPasses)
    ->ArgNames({"type", "pass"})
    ->ArgsProduct({{kShellQuad, kShellTri}, {0, 1, 2, 3, 4}})
    ->Unit(benchmark::kMillisecond);

void BM_ShellTimeStep(benchmark::State& state) {
    const bool triangles = state.range(0) == kShellTri;
    set_up(triangles);
    shell_strains_rotations();
    const std::int64_t elements = element_counts.shell;
    for (auto _ : state) {
        // The results and the critical step are set back in each iteration, so that no search
        // starts from the minimum found by the one before.
        double smallest = 1.0e20;
        std::int32_t element = 0, type = 0;
        time_data[kCriticalStep] = 1.0e20;
        shell_time_step(smallest, element, type);
        benchmark::DoNotOptimize(smallest);
    }
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShellTimeStep)->ArgName("type")->Arg(kShellQuad)->Arg(kShellTri)->Unit(
    benchmark::kMillisecond);

} // namespace
