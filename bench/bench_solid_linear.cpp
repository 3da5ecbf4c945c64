// Cost of the three solid passes (deformation gradient, strain update, internal forces) per
// element and cycle on a 40 x 40 x 40 block of linear hexahedra, and of the same block cut
// into linear tetrahedra (six per cube), under a fixed homogeneous deformation with rotation;
// and of one polar decomposition of a deformation gradient.

#include "app/engine_reset.hpp"
#include "solver/element_phases.hpp"
#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "elements/solid_phases.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"
#include "core/polar_split.hpp"

#include "core/lane_width.hpp"
#include "lane_width_arg.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using namespace tervane;

// 40 cells along each edge need 41 nodes, so the block holds 64000 hexahedra or 384000 tetrahedra
// on the same 68921 nodes.
constexpr int kCells = 40;
constexpr int kSide = kCells + 1;

// Node numbers start at 1 and run fastest in i, then j, then k: (1,0,0) is 2, (0,1,0) is 42,
// (0,0,1) is 1682 and the last corner (40,40,40) is 68921. set_up must push the coordinates in
// this same order.
std::int32_t node_id(int i, int j, int k) {
    return 1 + i + kSide * (j + kSide * k);
}

// Gives a the contents of v. db_resize receives the difference between the wanted size and the
// present room, not the size itself, and at() counts from 1 while the vector counts from 0.
template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}
// Brings a to n entries by the same difference as fill but writes no values, so a caller that
// needs particular contents sets them afterwards.
template <Pool P> void sized(NamedArray<P> a, std::int64_t n) {
    db_resize(a, 0, n - room(a));
}

// Family t with its node blocks, all on part 1, identity stretches and a stress.
void family(std::int32_t t, const std::vector<std::int32_t>& nodes) {
    // The arrays that both families have come through f; those named per family are picked with
    // tet below, and the two must refer to the same t.
    const SolidFamilyArrays& f = solid_family(t);
    const std::int32_t nn = element_node_count(t);
    const std::int64_t ne = static_cast<std::int64_t>(nodes.size()) / nn;
    const std::int64_t p = element_point_count(t);
    const bool tet = t == kTetLinear;
    fill(f.node, nodes);
    fill(f.pid, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 1));
    sized(f.fail, ne);
    sized(f.inifmat_flg, ne);
    sized(tet ? ip_tetl_invflg : ip_hexl_invflg, ne);
    for (auto a : {f.volume, f.inivol})
        sized(a, ne * p);
    for (auto a : {f.stress, f.strain, f.umat, tet ? ip_tetl_uinv : ip_hexl_uinv,
                   tet ? ip_tetl_deps : ip_hexl_deps})
        sized(a, 6 * ne * p);
    for (auto a : {f.fmat, f.ini_fmat, f.rmat})
        sized(a, 9 * ne * p);
    // Derivative storage per element: a fixed 12 entries for the tetrahedron, 9 per integration
    // point for the hexahedron.
    const std::int64_t g = tet ? 12 : 9 * p;
    sized(tet ? ip_tetl_dxi_dx : ip_hexl_dxi_dx, g * ne);
    sized(tet ? ip_tetl_dxi_dy : ip_hexl_dxi_dy, g * ne);
    // k counts the points of the whole family from 0. Offsets 0, 4 and 8 are the diagonal of a 3 x
    // 3 block, so point k = 1 sets rmat entries 10, 14 and 18. The symmetric tensors take 6
    // entries per point with the diagonal in the first three.
    for (std::int64_t k = 0; k < ne * p; ++k) {
        for (std::int64_t i : {0, 4, 8})
            at(f.rmat, 9 * k + i + 1) = 1.0;
        for (std::int64_t i = 1; i <= 3; ++i) {
            at(f.umat, 6 * k + i) = 1.0;
            at(tet ? ip_tetl_uinv : ip_hexl_uinv, 6 * k + i) = 1.0;
        }
        // The same nonzero stress at each point, so that the force pass has real values to work on
        // even when it is timed alone.
        const double s[6] = {120.0, -35.0, 60.0, 14.0, -7.0, 3.0};
        for (int c = 0; c < 6; ++c)
            at(f.stress, 6 * k + c + 1) = s[c];
    }
    // Element types count from 1 and the table from 0: type 2 goes to slot 1.
    element_counts.solid[static_cast<std::size_t>(t - 1)] = static_cast<std::int32_t>(ne);
}

// The block, one family at a time, deformed by a stretch with shear and a rotation.
void set_up(std::int32_t t) {
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    // Drops the counts of the family that an earlier benchmark case set up, leaving family t as
    // the one with elements.
    element_counts = ElementCountTable{};
    tetl_shape_tables();
    hexl_shape_tables();

    // Kept after the copies below, because the deformation at the end is computed from these
    // undeformed positions.
    std::vector<double> x0;
    for (int k = 0; k < kSide; ++k)
        for (int j = 0; j < kSide; ++j)
            for (int i = 0; i < kSide; ++i)
                x0.insert(x0.end(), {0.01 * i, 0.01 * j, 0.01 * k});
    fill(ip_node_ini_coord, x0);
    fill(ip_node_coord, x0);
    node_total = kSide * kSide * kSide;
    sized(ip_node_force, 3 * std::int64_t{node_total});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    part_total = material_total = 1;

    std::vector<std::int32_t> nodes;
    for (int k = 0; k < kCells; ++k)
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                // Corners 0 to 3 go round the lower face and 4 to 7 round the upper one. The first
                // cube has nodes 1, 2, 43, 42, 1682, 1683, 1724, 1723, and its first tetrahedron
                // is 1, 2, 43, 1724. The cut is the same in each cube, so the face diagonals of
                // neighbours coincide and no extra nodes are needed.
                const std::int32_t c[8] = {node_id(i, j, k),         node_id(i + 1, j, k),
                                           node_id(i + 1, j + 1, k), node_id(i, j + 1, k),
                                           node_id(i, j, k + 1),     node_id(i + 1, j, k + 1),
                                           node_id(i + 1, j + 1, k + 1),
                                           node_id(i, j + 1, k + 1)};
                if (t == kHexLinear) {
                    nodes.insert(nodes.end(), c, c + 8);
                    continue;
                }
                // Six tetrahedra around the diagonal 1-7, all positively oriented.
                const int tets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                        {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
                for (const auto& q : tets)
                    for (int v : q)
                        nodes.push_back(c[v]);
            }
    family(t, nodes);
    // Runs while the current coordinates still equal the initial ones; the deformation has to come
    // after it.
    solid_reference_setup();

    // Rows of the stretch with shear. Its determinant is about 1.020, so elements grow by some 2
    // percent and none inverts. The rotation that follows is 0.3 rad about z and leaves volumes
    // alone.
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

// pass 0: all three; 1 deformation gradients, 2 strain update, 3 forces.
void cycle(std::int32_t t, int pass = 0) {
    const bool g = pass == 0 || pass == 1, s = pass == 0 || pass == 2, f = pass == 0 || pass == 3;
    if (t == kHexLinear) {
        if (g) hexl_defgrad(ptr(ip_hexl_node), ptr(ip_node_coord), ptr(ip_hexl_dxi_dx),
                     ptr(ip_hexl_dxi_dy), ptr(ip_hexl_volume), ptr(ip_hexl_inivol),
                     ptr(ip_hexl_fmat), ptr(ip_hexl_fail), ptr(ip_hexl_inifmat_flg),
                     ptr(ip_hexl_ini_fmat));
        if (s) hexl_strain_update(ptr(ip_hexl_fmat), ptr(ip_hexl_rmat), ptr(ip_hexl_umat),
                           ptr(ip_hexl_uinv), ptr(ip_hexl_strain), ptr(ip_hexl_deps),
                           ptr(ip_hexl_volume), ptr(ip_hexl_inivol), ptr(ip_hexl_invflg),
                           ptr(ip_hexl_fail));
        if (f) hexl_forces(ptr(ip_hexl_node), ptr(ip_hexl_volume), ptr(ip_hexl_stress),
                    ptr(ip_hexl_dxi_dx), ptr(ip_hexl_rmat), ptr(ip_hexl_fail),
                    ptr(ip_node_force));
    } else {
        // The argument order differs from the hexahedron: fail comes last here, and the strain
        // update and forces take no fail array.
        if (g) tetl_defgrad(ptr(ip_tetl_node), ptr(ip_node_coord), ptr(ip_tetl_dxi_dx),
                     ptr(ip_tetl_dxi_dy), ptr(ip_tetl_volume), ptr(ip_tetl_fmat),
                     ptr(ip_tetl_inifmat_flg), ptr(ip_tetl_ini_fmat), ptr(ip_tetl_fail));
        if (s) tetl_strain_update(ptr(ip_tetl_fmat), ptr(ip_tetl_rmat), ptr(ip_tetl_umat),
                           ptr(ip_tetl_uinv), ptr(ip_tetl_strain), ptr(ip_tetl_deps));
        if (f) tetl_forces(ptr(ip_tetl_node), ptr(ip_tetl_volume), ptr(ip_tetl_stress),
                    ptr(ip_tetl_dxi_dx), ptr(ip_tetl_rmat), ptr(ip_node_force));
    }
}

// Reported: seconds per element and cycle ("per_element", shown in us by the console).
void BM_SolidPasses(benchmark::State& state) {
    const auto t = static_cast<std::int32_t>(state.range(0));
    const auto pass = static_cast<int>(state.range(1));
    // The third argument is the lane width. A false return ends this case before the costly
    // set_up.
    if (!lane_width_arg(state, 2)) return;
    set_up(t);
    const std::int64_t elements = element_count(t);
    for (auto _ : state) {
        cycle(t, pass);
        // Makes the compiler treat the arrays as read here, so the stores of each cycle stay in
        // the loop.
        benchmark::ClobberMemory();
    }
    // The inverted rate is time divided by elements times iterations: 6.4 ms per cycle on 64000
    // hexahedra gives 0.1 us.
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
// Arguments: element type (2 hexl, 1 tetl), pass (0 all three, 1 deformation gradients,
// 2 strain update, 3 forces) and lane width (core/lane_width.hpp; 0: each pass at the width
// its kind takes unforced).
BENCHMARK(BM_SolidPasses)
    ->ArgNames({"type", "pass", "lanes"})
    ->ArgsProduct({{kHexLinear, kTetLinear}, {0, 1, 2, 3}, {1, 2, 4, 8, 0}})
    ->Unit(benchmark::kMillisecond);

// The gradient is the matrix a of set_up stored column by column, without the 0.3 rad rotation.
void BM_PolarDecompose(benchmark::State& state) {
    double f[9] = {1.02, -0.01, 0.015, 0.03, 0.99, 0.0, 0.0, 0.02, 1.01};
    double r[9], u[6], ui[6];
    double sum = 0.0;
    for (auto _ : state) {
        // The step is small enough to keep the input near its start: ten million calls move f[0]
        // from 1.02 to 1.03.
        f[0] += 1e-9; // a different gradient every call
        defgrad_polar_decompose(f, r, u, ui);
        // Uses one entry of each result, so the decomposition cannot be dropped as unused.
        sum += u[0] + r[1];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PolarDecompose);

} // namespace
