// The SPH step's per-particle bodies on a block of water (smoothing length 2.5 spacings,
// about 65 neighbours per particle): neighbour lists with density and velocity gradient, the
// pair forces, the fluid model and the metal model, per particle on one thread.
#include "core/smp.hpp"
#include "particles/sph_kernels.hpp"
#include "particles/sph_mat_table.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using namespace tervane;

// Owns the arrays of one cubic block and hands them to the kernels as raw pointers, through g and
// through the view that field() builds. Those pointers stay good only while no vector is
// reallocated, so after construction the benches overwrite elements but never resize. A copied
// Water would still have g pointing into the source's vectors.
struct Water {
    std::int64_t S = 0;
    std::vector<float> coord, velo, h, pressure, hist, stress, grad, density, dvol, dstrain;
    std::vector<float> fluid_aux, aux_a, aux_b, shift, overlap;
    std::vector<std::int32_t> leak, status, neighbours, counts, part_of, pointers, list;
    std::vector<std::int32_t> order_local; // the grid list's ordered copies, as the step has them
    std::vector<std::int32_t> pair_flags;  // the gradient's neighbour tests, as the step has them
    std::vector<float> order_pos;
    std::vector<SphSubPart> parts;
    SphGrid g;
    // Length of one particle's row in neighbours. A sphere of radius 2.5 spacings holds about 4/3
    // · π · 2.5³ = 65 lattice points, so 100 leaves room.
    std::int32_t K = 100;

    // The count asked for is rounded to a whole cube, so S and not n is the size to loop over and
    // report: 10000 gives side 22 and S = 10648, 100000 gives side 46 and S = 97336, 1000000 gives
    // side 100 exactly.
    explicit Water(std::int64_t n) {
        const int side = static_cast<int>(std::lround(std::cbrt(double(n))));
        S = std::int64_t{side} * side * side;
        const float d = 0.001f;
        const auto N = static_cast<std::size_t>(S);
        coord.assign(8 * N, 0.0f);
        velo.assign(8 * N, 0.0f);
        // Stored cell by cell so that neighbours lie near in memory.
        for (std::int64_t I = 0; I < S; ++I) {
            // x runs fastest, then y, then z: with side 22, particle 507 has i = j = k = 1, since
            // 507 = 1 + 22 + 484.
            const std::int64_t i = I % side, j = I / side % side, k = I / side / side;
            float* x = coord.data() + 8 * I;
            x[0] = d * float(i);
            x[1] = d * float(j);
            x[2] = d * float(k);
            x[3] = d;
            float* v = velo.data() + 8 * I;
            // The x velocity differs from particle to particle, so neighbouring pairs have a
            // velocity difference for the gradient to sum.
            v[0] = 0.1f * std::sin(float(I));
            // Density times the volume of one lattice cell: 1000 · 0.001³ = 1e-6.
            v[3] = 1000.0f * d * d * d;
        }
        h.assign(N, 2.5f * d);
        pressure.assign(N, 1.0e5f);
        hist.assign(23 * N, 0.0f);
        stress.assign(6 * N, 0.0f);
        grad.assign(9 * N, 0.0f);
        density.assign(N, 0.0f);
        dvol.assign(N, 0.0f);
        dstrain.assign(6 * N, 1e-7f);
        fluid_aux.assign(6 * N, 0.0f);
        aux_a.assign(4 * N, 0.0f);
        aux_b.assign(4 * N, 0.0f);
        shift.assign(4 * N, 0.0f);
        overlap.assign(N, 0.0f);
        leak.assign(N, 0);
        pair_flags.assign(N, 0);
        status.assign(N, 0);
        neighbours.assign(N * static_cast<std::size_t>(K), 0);
        counts.assign(N, 0);
        part_of.assign(N, 0);
        SphSubPart p;
        // last is inclusive and counts from 0, and part_of is 0 throughout, so this single part
        // covers the whole block.
        p.last = static_cast<std::int32_t>(S - 1);
        p.material_index = 1;
        p.material_type = 8;
        p.material_density = p.reference_density = 1000.0f;
        p.wave_speed = 1500.0f;
        parts.push_back(p);
        // A cell grid of edge h by counting.
        const float e = 2.5f * d;
        // Enough cells to reach the outermost particle: with side 22 it lies 21 spacings out, 21 /
        // 2.5 = 8.4 truncates to 8, and c becomes 9.
        const int c = std::max(1, static_cast<int>(d * float(side - 1) / e) + 1);
        g.n[0] = g.n[1] = g.n[2] = c;
        for (int a = 0; a < 3; ++a) {
            // The edge equals the smoothing length, so two particles closer than h lie in the same
            // cell or in touching ones.
            g.edge[a] = e;
            g.lower[a] = 0.0f;
        }
        const std::int64_t cells = std::int64_t{c} * c * c;
        pointers.assign(static_cast<std::size_t>(cells + 1), 0);
        list.assign(N, 0);
        std::vector<std::int64_t> cell(N);
        for (std::int64_t I = 0; I < S; ++I) {
            const float* x = coord.data() + 8 * I;
            std::int64_t k[3];
            // The clamp to c - 1 covers particles on a cell boundary at the far side, where
            // rounding decides the cell: with side 46 the last particle sits 45 / 2.5 = 18 edges
            // out.
            for (int a = 0; a < 3; ++a)
                k[a] = std::min<std::int64_t>(c - 1, static_cast<std::int64_t>(x[a] / e));
            cell[static_cast<std::size_t>(I)] = k[0] + c * (k[1] + c * k[2]);
            // Counted one entry late, so that the running sum below turns each entry into the
            // number of particles in the cells before it. Counts of 3 and 2 are stored as 0, 3, 2
            // and summed to 0, 3, 5.
            ++pointers[static_cast<std::size_t>(cell[static_cast<std::size_t>(I)] + 1)];
        }
        for (std::int64_t k = 1; k <= cells; ++k)
            pointers[static_cast<std::size_t>(k)] += pointers[static_cast<std::size_t>(k - 1)];
        std::vector<std::int32_t> fill(pointers.begin(), pointers.end() - 1);
        for (std::int64_t I = 0; I < S; ++I)
            list[static_cast<std::size_t>(fill[static_cast<std::size_t>(cell[I])]++)] =
                static_cast<std::int32_t>(I + 1);
        // Makes the starts count from 1, as the particle numbers in list already do: 0, 3, 5
        // becomes 1, 4, 6. This has to follow the fill, which uses the starts as plain vector
        // indices.
        for (auto& q : pointers)
            ++q;
        g.pointers = pointers.data();
        g.list = list.data();
        // Asked for only now, because the length is worked out from g, whose cell counts, pointers
        // and list have to be set first.
        const std::int64_t L = sph_grid_order_length(g);
        order_local.assign(static_cast<std::size_t>(L), -1);
        // Three runs of L floats in one vector, x, then y, then z. order() writes with the same
        // offsets that g.pos is given below, and the two have to agree.
        order_pos.assign(static_cast<std::size_t>(3 * L), 0.0f);
        g.local = order_local.data();
        for (int a = 0; a < 3; ++a)
            g.pos[a] = order_pos.data() + a * L;
    }
    // The ordered copies of the grid list, which the step makes once per step.
    void order() {
        // Fills the arrays that g.local and g.pos point to, so it has to run before
        // sph_neighbour_list is given g; until then local holds -1 and the positions are 0. The
        // range from 0 to sph_grid_cells(g) covers the grid in one call.
        const std::int64_t L = sph_grid_order_length(g);
        float* pos = order_pos.data();
        sph_grid_order(field(), g, 0, sph_grid_cells(g), order_local.data(), pos, pos + L,
                       pos + 2 * L);
    }

    // The pair flags, which the step makes once per step before the lists; the field that
    // reads them.
    SphField flagged() {
        // The flags are computed from a plain view and attached once they are filled. The result
        // points at the vector, so a later call also changes the flags seen through earlier views.
        SphField f = field();
        sph_pair_flags(f, 0, S, pair_flags.data());
        f.pair_flags = pair_flags.data();
        return f;
    }

    // Builds a view that owns nothing. A const SphField therefore still lets the kernels write
    // their results, and values changed in the vectors later show through it. pair_flags is not
    // set here; flagged() adds it.
    SphField field() {
        SphField f;
        f.S = S;
        f.coord = coord.data();
        f.velo = velo.data();
        f.leak = leak.data();
        f.h = h.data();
        f.pressure = pressure.data();
        f.hist = hist.data();
        f.stress = stress.data();
        f.grad = grad.data();
        f.density = density.data();
        f.dvol = dvol.data();
        f.dstrain = dstrain.data();
        f.fluid_aux = fluid_aux.data();
        f.aux_a = aux_a.data();
        f.aux_b = aux_b.data();
        f.shift = shift.data();
        f.overlap = overlap.data();
        f.status = status.data();
        f.neighbours = neighbours.data();
        f.counts = counts.data();
        f.K = K;
        f.parts = parts.data();
        f.R = 1;
        f.part_of = part_of.data();
        return f;
    }
    // Makes the ordered copies first, since the search reads them, then fills one row of K entries
    // for each particle and keeps the returned length in counts.
    void lists() {
        order();
        const SphField f = field();
        for (std::int64_t I = 0; I < S; ++I)
            counts[static_cast<std::size_t>(I)] =
                sph_neighbour_list(f, g, I, neighbours.data() + K * I, K);
    }
};

// Times search and gradient in one pass over the particles. The ordered copies and the pair flags
// are remade in every iteration and so count towards the time.
void BM_SphListsAndGradient(benchmark::State& state) {
    Water w(state.range(0));
    // Each particle's gradient right after its list, as the step runs them.
    for (auto _ : state) {
        w.order();
        const SphField f = w.flagged();
        for (std::int64_t I = 0; I < w.S; ++I) {
            w.counts[static_cast<std::size_t>(I)] =
                sph_neighbour_list(f, w.g, I, w.neighbours.data() + w.K * I, w.K);
            sph_velgrad(f, I, 1e-7);
        }
        // Passing the address makes the compiler assume that the gradients are read, which keeps
        // the work of the loop alive.
        benchmark::DoNotOptimize(w.grad.data());
    }
    state.counters["neighbours"] = double(w.counts[static_cast<std::size_t>(w.S / 2)]);
    // Items are particles, counted with the rounded S, so the reported rate is particles per
    // second.
    state.SetItemsProcessed(state.iterations() * w.S);
}
BENCHMARK(BM_SphListsAndGradient)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The neighbour lists alone (with the ordered copies they read): the share of the search.
void BM_SphLists(benchmark::State& state) {
    Water w(state.range(0));
    for (auto _ : state) {
        // lists() uses field(), so the search runs here without pair flags, unlike in
        // BM_SphListsAndGradient. The difference between the two figures is therefore not purely
        // the gradient.
        w.lists();
        benchmark::DoNotOptimize(w.neighbours.data());
    }
    state.SetItemsProcessed(state.iterations() * w.S);
}
BENCHMARK(BM_SphLists)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The velocity gradient alone over lists built once: the share of the pair arithmetic.
void BM_SphGradient(benchmark::State& state) {
    Water w(state.range(0));
    // Positions do not change in this bench, so one set of lists serves all iterations. flagged()
    // sits inside the loop, so its cost is part of the figure.
    w.lists();
    for (auto _ : state) {
        const SphField f = w.flagged();
        for (std::int64_t I = 0; I < w.S; ++I)
            sph_velgrad(f, I, 1e-7);
        benchmark::DoNotOptimize(w.grad.data());
    }
    state.SetItemsProcessed(state.iterations() * w.S);
}
BENCHMARK(BM_SphGradient)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Times the pair forces on lists built once. Pressure starts uniform at 1e5 and the stresses at
// zero, as the constructor left them, and no material model runs between iterations.
void BM_SphForces(benchmark::State& state) {
    Water w(state.range(0));
    w.lists();
    const SphField f = w.field();
    for (auto _ : state) {
        // One force component of each particle is summed, so that the calls have a result that is
        // used.
        double s = 0.0;
        for (std::int64_t I = 0; I < w.S; ++I)
            s += sph_force(f, I, 1e-7).f[0];
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * w.S);
}
BENCHMARK(BM_SphForces)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Times the fluid model alone on 10648 particles, without neighbour lists, with a volume change
// set once before the loop.
void BM_SphFluid(benchmark::State& state) {
    Water w(10000);
    double P[200] = {};
    P[0] = 1000.0;
    // Equal to 1000 · 1500², the density and wave speed that the constructor gives the part.
    P[1] = 2.25e9;
    const SphFluidParams c = sph_fluid_params(P, 1e-7);
    const SphField f = w.field();
    // f was taken before this line, but std::fill writes in place, so the view sees the new
    // values.
    std::fill(w.dvol.begin(), w.dvol.end(), -1e-6f);
    for (auto _ : state) {
        for (std::int64_t I = 0; I < w.S; ++I)
            sph_mat_fluid(f, c, I);
        benchmark::DoNotOptimize(w.pressure.data());
    }
    state.SetItemsProcessed(state.iterations() * w.S);
}
BENCHMARK(BM_SphFluid);

// The curve handed to the metal model; the table number is ignored. It rises from 3e8 at x = 0 to
// 4e8 at x = 1 and stays there, so x = 0.5 gives 3.5e8. There is no lower bound: a negative x
// gives less than 3e8.
double table(std::int32_t, double x) {
    return 3.0e8 + 1.0e8 * std::min(x, 1.0);
}

// Times the metal model on its yielding path, which a large shear increment on each particle is
// meant to force.
void BM_SphMetalYielding(benchmark::State& state) {
    Water w(10000);
    double P[200] = {};
    P[0] = 8600.0;
    P[6] = 1.0;
    P[196] = 4.6e10;
    P[197] = 1.4e11;
    const SphMetalParams c = sph_metal_params(P, 1e-7);
    const SphField f = w.field();
    // Clears the constructor's 1e-7 from all six components, so that the shear set below is the
    // whole strain increment.
    std::fill(w.dstrain.begin(), w.dstrain.end(), 0.0f);
    for (std::int64_t I = 0; I < w.S; ++I) {
        // History slot 4 starts at the value table() gives for x = 0.
        w.hist[static_cast<std::size_t>(4 * w.S + I)] = 3.0e8f;
        w.dstrain[static_cast<std::size_t>(6 * I + 3)] = 1e-2f; // yields every time
    }
    for (auto _ : state) {
        for (std::int64_t I = 0; I < w.S; ++I)
            sph_mat_metal(f, c, table, I);
        benchmark::DoNotOptimize(w.stress.data());
    }
    state.SetItemsProcessed(state.iterations() * w.S);
}
BENCHMARK(BM_SphMetalYielding);

// The particle models of the table on 10^5 particles, half of them yielding (a large shear
// increment every other particle, none on the rest), one thread, no rotation.
struct Lines {
    // Curve 0 is clamped at both ends, any other number gives a constant: (0, 0.25) returns
    // 1.25e6, (0, -1) returns 1e6 and (1, 0.25) returns 1e5.
    double operator()(std::int32_t c, double x) const {
        return c == 0 ? 1.0e6 + 1.0e6 * std::min(std::max(x, 0.0), 1.0) : 1.0e5;
    }
};

// Returns the 200 parameters of one model, starting from zeros so that a case lists only what it
// sets. A type without a case yields a block of zeros and no error, so a new BM_SphMat
// registration needs a case here as well.
std::vector<double> sph_block(std::int32_t type) {
    std::vector<double> P(200, 0.0);
    // Keys count from 1 and are shifted on storing: {197, 9e10} goes to P[196], the element
    // BM_SphMetalYielding fills directly. Keys have to lie in 1 to 200, as the index is not
    // checked.
    const auto set = [&P](std::initializer_list<std::pair<int, double>> v) {
        for (const auto& [k, x] : v)
            P[static_cast<std::size_t>(k - 1)] = x;
    };
    switch (type) {
    case 50:
        set({{1, 7800}, {2, 2e11}, {3, 0.3}, {7, 4e8}, {8, 6e8}, {9, 0.3}, {80, 1}, {82, 0.5}});
        break;
    case 41:
        set({{1, 7800},
             {2, 2e11},
             {3, 0.3},
             {10, 2e8},
             {11, 0.5},
             {12, 1e9},
             {17, 0.003},
             {19, 1},
             {30, 5e7},
             {197, 7.7e10}});
        break;
    case 20:
        set({{7, 0.93},
             {8, 0.31},
             {10, 0.6},
             {11, 0.6},
             {12, 1},
             {13, 2e8},
             {16, 1.46e9},
             {17, 1},
             {18, 0.005},
             {19, 1},
             {20, 1.3e11},
             {24, 1e20},
             {25, 1e20},
             {28, 2e9},
             {197, 9e10}});
        break;
    case 21:
        set({{7, 0.79},
             {8, 1.6},
             {9, 0.61},
             {10, 0.007},
             {11, 48e6},
             {12, 4e6},
             {13, 1},
             {14, 0.01},
             {15, 7},
             {16, 16e6},
             {17, 0.001},
             {18, 800e6},
             {19, 0.1},
             {20, 0.04},
             {21, 1},
             {22, 85e9},
             {197, 1.486e10}});
        break;
    case 27:
        set({{2, 1e8}, {3, 0.25}, {7, 1}, {8, 2}, {9, 0.5}, {10, 0.8}, {11, 1e9}, {12, 0.01}});
        break;
    // The braces give g and ps their own scope; without them the later case labels would jump past
    // their initialisation, which C++ rejects. With g = 2/3, ps = 1.5e14 / (3 · (3e6 - 20e6)),
    // about -2.94e6, so slot 41 becomes 30e6 / 12.94e6, about 2.32.
    case 61: {
        // The solid bench's concrete (BM_MatMmConcreteYielding), so that the two figures
        // compare one material in one state.
        const double g = 1.0 / 1.5, ps = 3e6 * 30e6 * (1.0 + g) / (3.0 * (3e6 - g * 30e6));
        set({{1, 2400.0}, {2, 2.9e10}, {7, 1.5e10}, {8, 3e10},   {10, 3e6},  {11, 30e6},
             {12, 0.5},   {13, 0.5},   {14, 0.5},   {15, 0.8},   {16, 0.2},  {17, 0.002},
             {18, 0.01},  {23, 1.0},   {24, 0.5},   {25, 1.0},   {28, 1e3},  {30, 1e20},
             {37, 3e7},   {38, 5e8},   {39, 0.1},   {40, ps},    {41, 30e6 / (10e6 - ps)},
             {197, 1.2e10}});
        break;
    }
    case 73:
        set({{7, 200e9},
             {10, 2.5e9},
             {11, 0.3e9},
             {12, 6e9},
             {13, 0.5},
             {14, 0.01},
             {31, 3},
             {33, 3.0 / 3.5e9},
             {34, -0.3},
             {197, 150e9}});
        break;
    case 55:
        set({{7, 3e9},
             {9, 0.5e9},
             {10, 6e9},
             {11, 0.5},
             {12, 2e9},
             {13, 0.01},
             {14, 1},
             {15, 200e9},
             {19, 0.5},
             {20, 0.01},
             {30, 1},
             {31, 1.5},
             {32, 0.3e9},
             {33, 1e-9},
             {35, 1e-9},
             {38, 5e9},
             {197, 150e9}});
        break;
    case 53:
        set({{7, 3e9},
             {9, 0.5e9},
             {10, 4e9},
             {11, 0.5},
             {12, 0.01},
             {15, 200e9},
             {16, 0.5},
             {23, 1.5},
             {24, 0.3e9},
             {25, 1e-9},
             {197, 150e9}});
        break;
    default:
        break;
    }
    return P;
}

// Times one particle model on plain arrays, with neither Water nor neighbour lists. Stress,
// pressure and history are not reset between sweeps, so a sweep starts from the state the last one
// left.
void BM_SphMat(benchmark::State& state, std::int32_t type) {
    const std::int64_t S = 100000;
    const auto n = static_cast<std::size_t>(S);
    // The MM concrete gets the solid bench's loading, free of volume change: under the common
    // compression (slot 7 is its volumetric strain) every particle sits on the compaction cap
    // after a few sweeps, a state BM_MatMmConcreteYielding never reaches.
    const bool volume_free = type == 61;
    std::vector<float> stress(6 * n, 0.0f), de(6 * n, 0.0f), pressure(n, 0.0f),
        dv(n, volume_free ? 0.0f : -1e-5f);
    std::vector<float> hist(23 * n, 0.0f);
    for (std::size_t I = 0; I < n; ++I) {
        if (I % 2 == 0) de[6 * I + 3] = 1e-2f; // yields every time
        hist[3 * n + I] = 300.0f;
        hist[7 * n + I] = volume_free ? 0.0f : -1e-3f;
    }
    const std::vector<double> P = sph_block(type);
    // Converted once before the loop, so the time covers the updates and not the reading of the
    // block.
    const sph_models::Params c = sph_models::params_of(type, P.data(), 1e-7);
    for (auto _ : state) {
        for (std::int64_t I = 0; I < S; ++I) {
            // Stress and strain increments lie six to a particle, so their components are 1 apart,
            // while history slots are S apart: for I = 2, slot 3 is hist[300002].
            const sph_models::Item it{stress.data() + 6 * I,
                                      1,
                                      de.data() + 6 * I,
                                      1,
                                      pressure.data() + I,
                                      dv[static_cast<std::size_t>(I)],
                                      hist.data() + I,
                                      S,
                                      1e-3f};
            benchmark::DoNotOptimize(sph_models::update(c, it, Lines{}));
        }
        benchmark::DoNotOptimize(stress.data());
    }
    state.SetItemsProcessed(state.iterations() * S);
}
// The name only labels the result. The number picks both the block in sph_block and the model in
// params_of, so it has to be one that both know.
BENCHMARK_CAPTURE(BM_SphMat, Hss, 50);
BENCHMARK_CAPTURE(BM_SphMat, Za, 41);
BENCHMARK_CAPTURE(BM_SphMat, JhCeramic, 20);
BENCHMARK_CAPTURE(BM_SphMat, HjcConcrete, 21);
BENCHMARK_CAPTURE(BM_SphMat, GranularCap, 27);
BENCHMARK_CAPTURE(BM_SphMat, MmConcrete, 61);
BENCHMARK_CAPTURE(BM_SphMat, CeramicIcoce, 73);
BENCHMARK_CAPTURE(BM_SphMat, MmVelCeramic, 55);
BENCHMARK_CAPTURE(BM_SphMat, MmCeramic, 53);

// The per-particle passes of one SPH step on the *SMP threads, as the step runs them: the
// ordered grid copies by cells, the pair flags, each particle's list with its gradient, the
// fluid model and the pair forces, each a split loop over the particles. threads:1 against
// threads:8 is the step's speed-up on eight threads.
void BM_SphStepThreads(benchmark::State& state) {
    Water w(state.range(0));
    const auto threads = static_cast<std::int32_t>(state.range(1));
    double P[200] = {};
    P[0] = 1000.0;
    P[1] = 2.25e9;
    const SphFluidParams c = sph_fluid_params(P, 1e-7);
    smp_start(threads);
    // The block size given to each smp_for: it counts cells in the first loop and particles in the
    // others.
    constexpr std::int64_t kBlock = 64;
    // One element for each range number, so that ranges running side by side store into different
    // places.
    std::array<double, kSmpMaxRanges> sums{};
    for (auto _ : state) {
        const std::int64_t L = sph_grid_order_length(w.g);
        float* pos = w.order_pos.data();
        const SphField plain = w.field();
        // The order of the loops matters: the lists need the ordered copies and the flags
        // complete, and a pair force takes in neighbours that may belong to another range, so the
        // fluid model has to be through with all particles before the forces start.
        smp_for(sph_grid_cells(w.g), kBlock,
                [&](std::int64_t first, std::int64_t end, std::int32_t) {
                    sph_grid_order(plain, w.g, first, end, w.order_local.data(), pos, pos + L,
                                   pos + 2 * L);
                });
        smp_for(w.S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
            sph_pair_flags(plain, first, end, w.pair_flags.data());
        });
        SphField f = plain;
        f.pair_flags = w.pair_flags.data();
        smp_for(w.S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
            for (std::int64_t I = first; I < end; ++I) {
                // Writes only particle I's own count and its own row of K entries, so ranges do
                // not overlap.
                w.counts[static_cast<std::size_t>(I)] =
                    sph_neighbour_list(f, w.g, I, w.neighbours.data() + w.K * I, w.K);
                sph_velgrad(f, I, 1e-7);
            }
        });
        smp_for(w.S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t) {
            for (std::int64_t I = first; I < end; ++I)
                sph_mat_fluid(plain, c, I);
        });
        smp_for(w.S, kBlock, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
            // Summed in a local and stored once, so the threads do not keep writing to
            // neighbouring elements of sums.
            double s = 0.0;
            for (std::int64_t I = first; I < end; ++I)
                s += sph_force(plain, I, 1e-7).f[0];
            sums[static_cast<std::size_t>(k)] = s;
        });
        benchmark::DoNotOptimize(sums.data());
    }
    // Pairs with smp_start above, so that the next run can start its own number of threads.
    smp_stop();
    state.SetItemsProcessed(state.iterations() * w.S);
}
// Wall-clock time is needed here, because the CPU time of the calling thread would leave out the
// work done on the others.
BENCHMARK(BM_SphStepThreads)
    ->ArgNames({"particles", "threads"})
    ->Args({100000, 1})
    ->Args({100000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
