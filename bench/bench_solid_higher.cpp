// Cost of the three solid passes (deformation gradient, strain update, internal forces) per
// element and cycle on a 20 x 20 x 10 block of linear, quadratic and cubic hexahedra and of
// cubic tetrahedra (six per cube), under a fixed homogeneous stretch with rotation. The linear
// hexahedron runs on the same block in the same program, so the ratios of the per_element
// figures compare the families on one machine state.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "elements/hexc.hpp"
#include "elements/hexq.hpp"
#include "elements/solid_families.hpp"
#include "elements/solid_phases.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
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

// Family t with its node blocks, all on part 1, identity stretches, size factors (0, .., 1)
// and a stress.
void family(std::int32_t t, const std::vector<std::int32_t>& nodes) {
    const SolidFamily& d = solid_descriptor(t);
    const SolidFamilyArrays& f = d.arrays;
    const std::int64_t ne = static_cast<std::int64_t>(nodes.size()) / d.nodes;
    const std::int64_t p = d.points;
    fill(f.node, nodes);
    fill(f.pid, std::vector<std::int32_t>(static_cast<std::size_t>(ne), 1));
    sized(f.fail, ne);
    sized(f.inifmat_flg, ne);
    sized(f.invflg, ne);
    sized(f.esize, ne);
    sized(f.size_sf, d.size_factors * ne);
    for (std::int64_t e = 1; e <= ne; ++e)
        at(f.size_sf, d.size_factors * e) = 1.0;
    for (auto a : {f.volume, f.inivol})
        sized(a, ne * p);
    for (auto a : {f.stress, f.strain, f.umat, f.uinv, f.deps})
        sized(a, 6 * ne * p);
    for (auto a : {f.fmat, f.ini_fmat, f.rmat})
        sized(a, 9 * ne * p);
    sized(f.dxi_dx, std::int64_t{d.derivatives} * p * ne);
    sized(f.dxi_dy, std::int64_t{d.derivatives} * p * ne);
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

// Natural position of local node n of family t on the grid of the element's order, in steps
// from its first corner: 0..order in each direction.
void grid_offset(std::int32_t t, int n, int (&o)[3]) {
    for (int c = 0; c < 3; ++c) {
        if (t == kHexLinear) {
            constexpr int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                          {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
            o[c] = corner[n][c];
        } else if (t == kHexQuadratic) {
            o[c] = hexq_node_position[n][c] + 1;
        } else {
            o[c] = hexc_node_index(n + 1)[c] - 1;
        }
    }
}

// The cubic tetrahedron's nodes as volume coordinates in thirds.
constexpr int kTetcThirds[20][4] = {
    {3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {0, 0, 0, 3}, {2, 1, 0, 0}, {1, 2, 0, 0}, {0, 2, 1, 0},
    {0, 1, 2, 0}, {1, 0, 2, 0}, {2, 0, 1, 0}, {0, 2, 0, 1}, {0, 1, 0, 2}, {0, 0, 2, 1}, {0, 0, 1, 2},
    {2, 0, 0, 1}, {1, 0, 0, 2}, {1, 1, 1, 0}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}};

// The block of family t, deformed by a stretch with shear and a rotation.
void set_up(std::int32_t t) {
    engine_reset();
    output_folder = std::filesystem::temp_directory_path().string() + "/";
    echo_enabled = 0;
    element_counts = ElementCountTable{};
    solid_shape_tables();

    const int order = t == kHexLinear ? 1 : (t == kHexQuadratic ? 2 : 3);
    const int sx = order * kNx + 1, sy = order * kNy + 1, sz = order * kNz + 1;
    const auto id = [&](int i, int j, int k) { return 1 + i + sx * (j + sy * k); };
    std::vector<double> x0;
    const double h = 0.01 / order;
    for (int k = 0; k < sz; ++k)
        for (int j = 0; j < sy; ++j)
            for (int i = 0; i < sx; ++i)
                x0.insert(x0.end(), {h * i, h * j, h * k});
    fill(ip_node_ini_coord, x0);
    fill(ip_node_coord, x0);
    node_total = sx * sy * sz;
    sized(ip_node_force, 3 * std::int64_t{node_total});
    fill(ip_part_matid, std::vector<std::int32_t>{1});
    fill(ip_mat_type, std::vector<std::int32_t>{1});
    part_total = material_total = 1;

    std::vector<std::int32_t> nodes;
    for (int k = 0; k < kNz; ++k)
        for (int j = 0; j < kNy; ++j)
            for (int i = 0; i < kNx; ++i) {
                const int base[3] = {order * i, order * j, order * k};
                if (t != kTetCubic) {
                    for (int n = 0; n < element_node_count(t); ++n) {
                        int o[3];
                        grid_offset(t, n, o);
                        nodes.push_back(id(base[0] + o[0], base[1] + o[1], base[2] + o[2]));
                    }
                    continue;
                }
                // Six tetrahedra around the diagonal 1-7, all positively oriented.
                constexpr int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
                constexpr int tets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                            {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
                for (const auto& q : tets)
                    for (const auto& l : kTetcThirds) {
                        int o[3] = {0, 0, 0};
                        for (int v = 0; v < 4; ++v)
                            for (int c = 0; c < 3; ++c)
                                o[c] += l[v] * corner[q[v]][c];
                        nodes.push_back(id(base[0] + o[0], base[1] + o[1], base[2] + o[2]));
                    }
            }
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

// pass 0: all three; 1 deformation gradients, 2 strain update, 3 forces.
void cycle(std::int32_t t, int pass) {
    const SolidFamilyKernels& k = solid_kernels(t);
    if (pass == 0 || pass == 1) k.defgrad(ptr(ip_node_coord), false);
    if (pass == 0 || pass == 2) k.strain_update();
    if (pass == 0 || pass == 3) k.forces();
}

// Reported: seconds per element and cycle ("per_element", shown in us by the console).
void BM_SolidPasses(benchmark::State& state) {
    const auto t = static_cast<std::int32_t>(state.range(0));
    const auto pass = static_cast<int>(state.range(1));
    set_up(t);
    const std::int64_t elements = element_count(t);
    for (auto _ : state) {
        cycle(t, pass);
        benchmark::ClobberMemory();
    }
    state.counters["per_element"] = benchmark::Counter(
        static_cast<double>(elements), benchmark::Counter::kIsIterationInvariantRate |
                                           benchmark::Counter::kInvert);
}
// Arguments: element type (2 hexl, 4 hexq, 6 hexc, 5 tetc) and pass (0 all three,
// 1 deformation gradients, 2 strain update, 3 forces).
BENCHMARK(BM_SolidPasses)
    ->ArgNames({"type", "pass"})
    ->ArgsProduct({{kHexLinear, kHexQuadratic, kHexCubic, kTetCubic}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);

} // namespace
