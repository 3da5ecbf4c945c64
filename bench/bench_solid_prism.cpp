// Cost of the three solid passes (deformation gradient, strain update, internal forces) per
// element and cycle of the quadratic tetrahedron and the three pentahedra, beside the linear
// hexahedron in the same run: a 20 x 20 x 20 block of cubes, each one linear hexahedron, six
// tetrahedra or two prisms, under a fixed homogeneous deformation with rotation. The hexahedra
// share their nodes; the higher-order elements carry their own, placed on the straight shape.
// And the cost of locating an interior point in one element (solid_inverse_map).

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_phases.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace {

using namespace tervane;
using Natural = std::array<double, 4>;
using Xyz = std::array<double, 3>;

constexpr int kCells = 20;
constexpr int kSide = kCells + 1;
constexpr double kCell = 0.01;

template <Pool P> void fill(NamedArray<P> a, const std::vector<pool_elem_t<P>>& v) {
    db_resize(a, 0, static_cast<std::int64_t>(v.size()) - room(a));
    for (std::size_t k = 0; k < v.size(); ++k)
        at(a, static_cast<std::int64_t>(k + 1)) = v[k];
}
template <Pool P> void sized(NamedArray<P> a, std::int64_t n) {
    db_resize(a, 0, n - room(a));
}

// Natural coordinates of the nodes of the higher-order families, from their node tables.
std::vector<Natural> natural_nodes(std::int32_t t) {
    std::vector<Natural> s;
    if (t == kTetQuadratic) {
        s = {{1, 0, 0, 0},   {0, 1, 0, 0},   {0, 0, 1, 0},   {0, 0, 0, 1},   {.5, .5, 0, 0},
             {0, .5, .5, 0}, {.5, 0, .5, 0}, {0, .5, 0, .5}, {0, 0, .5, .5}, {.5, 0, 0, .5}};
    } else if (t == kPrismQuadratic) {
        const int h[18][4] = {
            {2, 0, 0, -1}, {0, 2, 0, -1}, {0, 2, 0, 1}, {2, 0, 0, 1}, {0, 0, 2, -1}, {0, 0, 2, 1},
            {1, 1, 0, -1}, {0, 2, 0, 0},  {1, 1, 0, 1}, {2, 0, 0, 0}, {0, 0, 2, 0},  {1, 0, 1, -1},
            {0, 1, 1, -1}, {0, 1, 1, 1},  {1, 0, 1, 1}, {1, 1, 0, 0}, {0, 1, 1, 0},  {1, 0, 1, 0}};
        for (const auto& r : h)
            s.push_back({r[0] / 2.0, r[1] / 2.0, r[2] / 2.0, double(r[3])});
    } else if (t == kPrismCubic) {
        const int h[40][4] = {
            {3, 0, 0, -3}, {0, 3, 0, -3}, {0, 3, 0, 3},  {3, 0, 0, 3},  {0, 0, 3, -3},
            {0, 0, 3, 3},  {2, 1, 0, -3}, {1, 2, 0, -3}, {0, 3, 0, -1}, {0, 3, 0, 1},
            {1, 2, 0, 3},  {2, 1, 0, 3},  {3, 0, 0, 1},  {3, 0, 0, -1}, {0, 0, 3, -1},
            {0, 0, 3, 1},  {2, 0, 1, -3}, {1, 0, 2, -3}, {0, 2, 1, -3}, {0, 1, 2, -3},
            {0, 2, 1, 3},  {0, 1, 2, 3},  {2, 0, 1, 3},  {1, 0, 2, 3},  {2, 1, 0, -1},
            {2, 1, 0, 1},  {1, 2, 0, 1},  {1, 2, 0, -1}, {0, 2, 1, -1}, {0, 2, 1, 1},
            {0, 1, 2, 1},  {0, 1, 2, -1}, {1, 0, 2, -1}, {1, 0, 2, 1},  {2, 0, 1, 1},
            {2, 0, 1, -1}, {1, 1, 1, -3}, {1, 1, 1, 3},  {1, 1, 1, -1}, {1, 1, 1, 1}};
        for (const auto& r : h)
            s.push_back({r[0] / 3.0, r[1] / 3.0, r[2] / 3.0, r[3] / 3.0});
    }
    return s;
}

// Position of a node of family t from the element's corners on the straight shape.
Xyz place(std::int32_t t, const Natural& s, const std::vector<Xyz>& corners) {
    double n[6];
    std::int32_t linear = kTetLinear;
    Natural p = s;
    if (t == kPrismQuadratic || t == kPrismCubic) {
        linear = kPrismLinear; // (a, b, c) of type 7 belong to nodes 5, 2, 1
        p = {s[2], s[1], s[0], s[3]};
    }
    shape_values(p.data(), linear, n);
    Xyz x{0, 0, 0};
    for (std::size_t k = 0; k < corners.size(); ++k)
        for (int i = 0; i < 3; ++i)
            x[static_cast<std::size_t>(i)] += n[k] * corners[k][static_cast<std::size_t>(i)];
    return x;
}

Xyz grid(int i, int j, int k) {
    return {kCell * i, kCell * j, kCell * k};
}

// Family t with its node blocks, all on part 1, identity stretches and a stress.
void family(std::int32_t t, const std::vector<std::int32_t>& nodes) {
    const SolidFamilyArrays& f = solid_family(t);
    const std::int32_t nn = element_node_count(t);
    const std::int64_t ne = static_cast<std::int64_t>(nodes.size()) / nn;
    const std::int64_t p = element_point_count(t);
    fill(f.node, nodes);
    fill(f.pid, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 1));
    sized(f.fail, ne);
    sized(f.inifmat_flg, ne);
    sized(f.invflg, ne);
    for (auto a : {f.volume, f.inivol})
        sized(a, ne * p);
    for (auto a : {f.stress, f.strain, f.umat, f.uinv, f.deps})
        sized(a, 6 * ne * p);
    for (auto a : {f.fmat, f.ini_fmat, f.rmat})
        sized(a, 9 * ne * p);
    const std::int64_t g = t == kTetLinear ? 12 : solid_descriptor(t).derivatives * p;
    sized(f.dxi_dx, g * ne);
    sized(f.dxi_dy, g * ne);
    for (std::int64_t k = 0; k < ne * p; ++k) {
        for (std::int64_t i : {0, 4, 8})
            at(f.rmat, 9 * k + i + 1) = 1.0;
        for (std::int64_t i = 1; i <= 3; ++i) {
            at(f.umat, 6 * k + i) = 1.0;
            at(f.uinv, 6 * k + i) = 1.0;
        }
        const double s[6] = {120.0, -35.0, 60.0, 14.0, -7.0, 3.0};
        for (int c = 0; c < 6; ++c)
            at(f.stress, 6 * k + c + 1) = s[c];
    }
    element_counts.solid[static_cast<std::size_t>(t - 1)] = static_cast<std::int32_t>(ne);
}

void model_start() {
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    element_counts = ElementCountTable{};
    solid_shape_tables();
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    part_total = material_total = 1;
}

void nodes_set(const std::vector<double>& x0) {
    fill(ip_node_ini_coord, x0);
    fill(ip_node_coord, x0);
    node_total = static_cast<std::int32_t>(x0.size() / 3);
    sized(ip_node_force, 3 * std::int64_t{node_total});
}

// The block of family t, deformed by a stretch with shear and a rotation.
void set_up(std::int32_t t) {
    model_start();
    std::vector<double> x0;
    std::vector<std::int32_t> nodes;
    const auto node_of = [](int i, int j, int k) { return 1 + i + kSide * (j + kSide * k); };
    if (t == kHexLinear) {
        for (int k = 0; k < kSide; ++k)
            for (int j = 0; j < kSide; ++j)
                for (int i = 0; i < kSide; ++i) {
                    const Xyz x = grid(i, j, k);
                    x0.insert(x0.end(), x.begin(), x.end());
                }
    }
    for (int k = 0; k < kCells; ++k)
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const int ci[8][3] = {
                    {i, j, k},     {i + 1, j, k},     {i + 1, j + 1, k},     {i, j + 1, k},
                    {i, j, k + 1}, {i + 1, j, k + 1}, {i + 1, j + 1, k + 1}, {i, j + 1, k + 1}};
                if (t == kHexLinear) {
                    for (const auto& c : ci)
                        nodes.push_back(node_of(c[0], c[1], c[2]));
                    continue;
                }
                // Corner lists of the cube's elements: six tetrahedra around the diagonal 1-7,
                // or two prisms (nodes 1, 2, 3, 4, 5, 6 of each) on the diagonal face 1-3-7-5.
                static const std::vector<std::vector<int>> tets = {{0, 1, 2, 6}, {0, 2, 3, 6},
                                                                   {0, 3, 7, 6}, {0, 7, 4, 6},
                                                                   {0, 4, 5, 6}, {0, 5, 1, 6}};
                static const std::vector<std::vector<int>> prisms = {{0, 2, 6, 4, 1, 5},
                                                                     {0, 3, 7, 4, 2, 6}};
                const auto& cells = t == kTetQuadratic ? tets : prisms;
                for (const auto& cell : cells) {
                    std::vector<Xyz> corners;
                    for (const int v : cell)
                        corners.push_back(grid(ci[v][0], ci[v][1], ci[v][2]));
                    if (t == kPrismLinear) {
                        for (const Xyz& x : corners) {
                            x0.insert(x0.end(), x.begin(), x.end());
                            nodes.push_back(static_cast<std::int32_t>(x0.size() / 3));
                        }
                        continue;
                    }
                    for (const Natural& s : natural_nodes(t)) {
                        const Xyz x = place(t, s, corners);
                        x0.insert(x0.end(), x.begin(), x.end());
                        nodes.push_back(static_cast<std::int32_t>(x0.size() / 3));
                    }
                }
            }
    nodes_set(x0);
    family(t, nodes);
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

// Reported: seconds per element and cycle ("per_element", shown in us by the console). Each
// cube is one hexahedron, six tetrahedra or two prisms; "per_cube" compares the fillings.
void BM_SolidPasses(benchmark::State& state) {
    const auto t = static_cast<std::int32_t>(state.range(0));
    const auto pass = static_cast<int>(state.range(1));
    set_up(t);
    const SolidFamilyKernels& k = solid_kernels(t);
    const std::int64_t elements = element_count(t);
    for (auto _ : state) {
        if (pass == 0 || pass == 1) k.defgrad(ptr(ip_node_coord), false);
        if (pass == 0 || pass == 2) k.strain_update();
        if (pass == 0 || pass == 3) k.forces();
        benchmark::ClobberMemory();
    }
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["per_cube"] = benchmark::Counter(double(kCells) * kCells * kCells,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
// Arguments: element type and pass (0 all three, 1 deformation gradients, 2 strain update,
// 3 forces).
BENCHMARK(BM_SolidPasses)
    ->ArgNames({"type", "pass"})
    ->ArgsProduct({{kHexLinear, kTetQuadratic, kPrismLinear, kPrismQuadratic, kPrismCubic},
                   {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

// One element of type t on the cube [0, 1]^3 (hexahedra: nodes from the index table for the
// cubic one), bent a little, and an interior point of it.
void BM_InverseMap(benchmark::State& state) {
    const auto t = static_cast<std::int32_t>(state.range(0));
    model_start();
    std::vector<Natural> natural;
    if (t == kHexLinear) {
        natural = {{-1, -1, -1, 0}, {1, -1, -1, 0}, {1, 1, -1, 0}, {-1, 1, -1, 0},
                   {-1, -1, 1, 0},  {1, -1, 1, 0},  {1, 1, 1, 0},  {-1, 1, 1, 0}};
    } else {
        const double level[5] = {0, -1, -1.0 / 3.0, 1.0 / 3.0, 1};
        for (std::int32_t n = 1; n <= 64; ++n) {
            const std::int8_t* i = hexc_node_index(n);
            natural.push_back({level[i[0]], level[i[1]], level[i[2]], 0});
        }
    }
    std::vector<double> x0;
    std::vector<std::int32_t> nodes;
    for (const Natural& s : natural) {
        const double x = (s[0] + 1) / 2, y = (s[1] + 1) / 2, z = (s[2] + 1) / 2;
        x0.insert(x0.end(), {x + 0.05 * y * z, y - 0.04 * x * z, z + 0.03 * x * y});
        nodes.push_back(static_cast<std::int32_t>(x0.size() / 3));
    }
    nodes_set(x0);
    fill(solid_family(t).node, nodes);
    element_counts.solid[static_cast<std::size_t>(t - 1)] = 1;
    const double p[4] = {0.3, -0.45, 0.6, 0};
    double target[3];
    element_point_coord(1, t, p, target);
    double s[4];
    for (auto _ : state) {
        solid_inverse_map(1, t, target, s, 0.0);
        benchmark::DoNotOptimize(s);
        target[0] += 1e-12; // a different point every call
    }
}
BENCHMARK(BM_InverseMap)->ArgName("type")->Arg(kHexLinear)->Arg(kHexCubic);

} // namespace
