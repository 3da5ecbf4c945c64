// The per-particle SPH bodies on small hand-made particle sets: kernels, neighbour lists,
// density and gradient, the fluid, Johnson-Cook and metal models, the pair forces and the
// fragment labelling of the clean-up.
#include "core/lane_width.hpp"
#include "core/smp.hpp"
#include "particles/sph_cleanup.hpp"
#include "particles/sph_kernels.hpp"
#include "particles/sph_material_pass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace tervane {
namespace {

// A block of SPH particles on a cubic lattice with its arrays.
struct Block {
    std::int64_t S = 0;
    std::vector<float> coord, velo, h, pressure, hist, stress, grad, density, dvol, dstrain;
    std::vector<float> fluid_aux, aux_a, aux_b, shift, overlap;
    std::vector<std::int32_t> leak, status, neighbours, counts, part_of;
    std::vector<SphSubPart> parts;
    std::int32_t K = 200;

    Block(int nx, int ny, int nz, float d, float hf, float rho) {
        S = std::int64_t{nx} * ny * nz;
        const auto n = static_cast<std::size_t>(S);
        coord.assign(8 * n, 0.0f);
        velo.assign(8 * n, 0.0f);
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const std::size_t I = static_cast<std::size_t>((k * ny + j) * nx + i);
                    coord[8 * I] = i * d;
                    coord[8 * I + 1] = j * d;
                    coord[8 * I + 2] = k * d;
                    coord[8 * I + 3] = d;
                    velo[8 * I + 3] = rho * d * d * d;
                }
        h.assign(n, hf * d);
        pressure.assign(n, 0.0f);
        hist.assign(23 * n, 0.0f);
        stress.assign(6 * n, 0.0f);
        grad.assign(9 * n, 0.0f);
        density.assign(n, 0.0f);
        dvol.assign(n, 0.0f);
        dstrain.assign(6 * n, 0.0f);
        fluid_aux.assign(6 * n, 0.0f);
        aux_a.assign(4 * n, 0.0f);
        aux_b.assign(4 * n, 0.0f);
        shift.assign(4 * n, 0.0f);
        overlap.assign(n, 0.0f);
        leak.assign(n, 0);
        status.assign(n, 0);
        neighbours.assign(n * static_cast<std::size_t>(K), 0);
        counts.assign(n, 0);
        part_of.assign(n, 0);
        SphSubPart p;
        p.last = static_cast<std::int32_t>(S - 1);
        p.material_index = 1;
        p.material_type = 8;
        p.material_density = rho;
        p.reference_density = rho;
        p.wave_speed = 1500.0f;
        parts.push_back(p);
    }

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
        f.R = static_cast<std::int32_t>(parts.size());
        f.part_of = part_of.data();
        return f;
    }

    // Lists by brute force over a one-cell grid.
    void lists() {
        std::vector<std::int32_t> pointers = {1, static_cast<std::int32_t>(S) + 1};
        std::vector<std::int32_t> list(static_cast<std::size_t>(S));
        for (std::int64_t I = 0; I < S; ++I)
            list[static_cast<std::size_t>(I)] = static_cast<std::int32_t>(I + 1);
        SphGrid g;
        g.pointers = pointers.data();
        g.list = list.data();
        const SphField f = field();
        for (std::int64_t I = 0; I < S; ++I)
            counts[static_cast<std::size_t>(I)] =
                sph_neighbour_list(f, g, I, neighbours.data() + K * I, K);
    }
    std::int64_t index(int i, int j, int k, int nx, int ny) const {
        return (std::int64_t{k} * ny + j) * nx + i;
    }
};

// The ordered copies of a grid's list, made in two ranges of cells as two threads would.
struct OrderedCopies {
    std::vector<std::int32_t> local;
    std::vector<float> pos;
    void attach(const SphField& f, SphGrid& g) {
        const std::int64_t L = sph_grid_order_length(g), cells = sph_grid_cells(g);
        local.assign(static_cast<std::size_t>(L), 0);
        pos.assign(static_cast<std::size_t>(3 * L), 0.0f);
        float* x = pos.data();
        sph_grid_order(f, g, 0, cells / 2, local.data(), x, x + L, x + 2 * L);
        sph_grid_order(f, g, cells / 2, cells, local.data(), x, x + L, x + 2 * L);
        g.local = local.data();
        for (int a = 0; a < 3; ++a)
            g.pos[a] = x + a * L;
    }
};

TEST(SphKernels, EachKernelHasUnitIntegralAndItsDerivative) {
    const double h = 0.3;
    for (std::int32_t type : {0, 1, 2}) {
        double integral = 0.0;
        const int n = 20000;
        for (int k = 0; k < n; ++k) {
            const double r = (k + 0.5) * h / n;
            integral += sph_kernel_w(r / h, h, type) * 4.0 * M_PI * r * r * h / n;
        }
        // The Wendland C4 constants are written with five digits.
        EXPECT_NEAR(integral, 1.0, type == 2 ? 2e-4 : 1e-5) << type;
        for (double q : {0.2, 0.45, 0.55, 0.8}) {
            const double r = q * h, e = 1e-4 * h;
            const double fd =
                (double(sph_kernel_w((r + e) / h, h, type)) - sph_kernel_w((r - e) / h, h, type)) /
                (2.0 * e);
            EXPECT_NEAR(sph_kernel_dw(r, h, type), fd, 2e-3 * std::fabs(fd) + 1e-3)
                << type << " q " << q;
        }
        EXPECT_EQ(sph_kernel_w(1.01, h, type), 0.0f);
        EXPECT_EQ(sph_kernel_dw(1.01 * h, h, type), 0.0f);
    }
}

// A one-cell grid of 125 candidates, and one of 729: more than the lists at width 4 hold
// aside while they search, which then take another way to the capacity.
TEST(SphKernels, NeighbourListsAscendAndReportOverflow) {
    for (const int n : {5, 9}) {
        SCOPED_TRACE(n);
        Block b(n, n, n, 1.0f, 2.5f, 1000.0f);
        b.lists();
        const int m = n / 2;
        const std::int64_t c = b.index(m, m, m, n, n);
        // The lattice points closer than 2.5 spacings to the centre.
        std::int32_t expect = 0;
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const int d2 = (i - m) * (i - m) + (j - m) * (j - m) + (k - m) * (k - m);
                    if (d2 > 0 && d2 < 6.25) ++expect;
                }
        ASSERT_EQ(b.counts[static_cast<std::size_t>(c)], expect);
        for (std::int32_t l = 1; l < expect; ++l)
            EXPECT_LT(b.neighbours[static_cast<std::size_t>(b.K * c + l - 1)],
                      b.neighbours[static_cast<std::size_t>(b.K * c + l)]);
        const auto first = b.neighbours.begin() + b.K * c;
        const std::vector<std::int32_t> full(first, first + expect);
        b.K = expect - 1;
        b.lists();
        EXPECT_EQ(b.counts[static_cast<std::size_t>(c)], -1);

        // Every candidate is written into the next free slot before its distance decides: a full
        // list must still end at its capacity, whatever the candidates after it, and an exact fit
        // is no overflow. The slots past the capacity belong to the next particle's list.
        std::vector<std::int32_t> pointers = {1, static_cast<std::int32_t>(b.S) + 1};
        std::vector<std::int32_t> list(static_cast<std::size_t>(b.S));
        for (std::int64_t I = 0; I < b.S; ++I)
            list[static_cast<std::size_t>(I)] = static_cast<std::int32_t>(I + 1);
        SphGrid gathered;
        gathered.pointers = pointers.data();
        gathered.list = list.data();
        const SphField f = b.field();
        // The same one-cell grid (edge 0) read through its ordered copies.
        SphGrid ordered = gathered;
        OrderedCopies copies;
        copies.attach(f, ordered);
        constexpr std::int32_t kGuard = -7;
        // At every lane width the candidates go N at a time; every capacity up to one past the
        // list, so that each group meets the capacity at each of its lanes.
        for (const bool through_copies : {false, true})
            for (const std::int32_t width : {1, 2, 4, 8})
                for (std::int32_t cap = 0; cap <= expect + 1; ++cap) {
                    if (!lane_width_runs(width)) continue;
                    lane_width_select(width);
                    SCOPED_TRACE(cap);
                    SCOPED_TRACE(width);
                    SCOPED_TRACE(through_copies ? "ordered copies" : "gathered");
                    const SphGrid& g = through_copies ? ordered : gathered;
                    std::vector<std::int32_t> out(static_cast<std::size_t>(cap) + 4, kGuard);
                    const std::int32_t got = sph_neighbour_list(f, g, c, out.data(), cap);
                    EXPECT_EQ(got, cap >= expect ? expect : -1);
                    for (std::int32_t k = cap; k < cap + 4; ++k)
                        EXPECT_EQ(out[static_cast<std::size_t>(k)], kGuard) << "slot " << k;
                    // Near the capacity the last groups are stored one by one: the list must still
                    // be the whole one.
                    if (got == expect) {
                        EXPECT_TRUE(std::equal(full.begin(), full.end(), out.begin()));
                    }
                }
    }
    lane_width_select(0);
}

// Lists over a grid of several cells against the set found by brute force, ascending: the
// particles numbered along the lattice (neighbours near in number) or scattered over a block
// large enough that a list spans tens of thousands of numbers, with about 65 or more than 256
// neighbours each; every particle of the small blocks, a sample of the large ones.
TEST(SphKernels, NeighbourListsOverAGridMatchTheBruteForceSet) {
    struct Case {
        const char* name;
        float hf;
        int n;
        bool scattered;
        std::int32_t most; // fewest neighbours the fullest list must reach
        std::int32_t cap = 400;
    };
    // Rows of two or three cells: the entries past a row's last cell then belong to the next
    // row and may lie within h, so a scan that takes a whole group past the row's end takes
    // them twice. Lists of a large capacity take the list itself as their buffer.
    const Case cases[] = {{"two cells a side", 2.5f, 4, false, 53},
                          {"three cells a side", 2.5f, 6, false, 80},
                          {"lattice order", 2.5f, 12, false, 60},
                          {"scattered", 2.5f, 36, true, 60},
                          {"over 256, lattice order", 4.3f, 12, false, 300},
                          {"over 256, scattered", 4.3f, 42, true, 300},
                          {"over 256, a large capacity", 4.3f, 12, false, 300, 2000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const int n = k.n;
        Block b(n, n, n, 1.0f, k.hf, 1000.0f);
        b.K = k.cap;
        std::vector<std::int32_t> out(static_cast<std::size_t>(b.K));
        if (k.scattered) {
            // Particle I takes lattice point 7919 I mod S (7919 is prime to 36^3 and 42^3).
            const std::vector<float> lattice = b.coord;
            for (std::int64_t I = 0; I < b.S; ++I)
                std::copy_n(lattice.begin() + 8 * (I * 7919 % b.S), 8, b.coord.begin() + 8 * I);
        }
        SphGrid g;
        const float e = k.hf;
        const int c = static_cast<int>(float(n - 1) / e) + 1;
        for (int a = 0; a < 3; ++a) {
            g.n[a] = c;
            g.edge[a] = e;
        }
        std::vector<std::int32_t> pointers(static_cast<std::size_t>(c * c * c + 1), 0), list;
        std::vector<std::vector<std::int32_t>> cells(static_cast<std::size_t>(c * c * c));
        for (std::int64_t I = 0; I < b.S; ++I) {
            const float* x = b.coord.data() + 8 * I;
            const int ix = static_cast<int>(x[0] / e), iy = static_cast<int>(x[1] / e),
                      iz = static_cast<int>(x[2] / e);
            cells[static_cast<std::size_t>(ix + c * (iy + c * iz))].push_back(
                static_cast<std::int32_t>(I + 1));
        }
        // Entries that are no SPH particle of the field (the numbers before and past them) in
        // the first cell and in one near the middle, which no list takes.
        for (const std::size_t q : {std::size_t{0}, cells.size() / 2}) {
            cells[q].insert(cells[q].begin() + static_cast<std::ptrdiff_t>(cells[q].size() / 2),
                            0);
            cells[q].push_back(static_cast<std::int32_t>(b.S) + 1);
        }
        pointers[0] = 1;
        for (std::size_t q = 0; q < cells.size(); ++q) {
            list.insert(list.end(), cells[q].begin(), cells[q].end());
            pointers[q + 1] = static_cast<std::int32_t>(list.size()) + 1;
        }
        g.pointers = pointers.data();
        g.list = list.data();
        const SphField f = b.field();
        // The same grid read through its ordered copies.
        SphGrid ordered = g;
        OrderedCopies copies;
        copies.attach(f, ordered);
        std::int32_t most = 0;
        const std::int64_t step = std::max<std::int64_t>(1, b.S / 300);
        for (std::int64_t I = 0; I < b.S; I += step) {
            // Each width in turn, one particle apiece.
            const std::int32_t widths[] = {1, 2, 4, 8};
            const std::int32_t width = widths[I / step % 4];
            lane_width_select(lane_width_runs(width) ? width : 1);
            const std::int32_t got = sph_neighbour_list(f, g, I, out.data(), b.K);
            std::vector<std::int32_t> through_copies(static_cast<std::size_t>(b.K));
            const std::int32_t got_copies =
                sph_neighbour_list(f, ordered, I, through_copies.data(), b.K);
            std::vector<std::int32_t> expect;
            const float* p = f.x(I);
            for (std::int64_t J = 0; J < b.S; ++J) {
                const float* q = f.x(J);
                double d2 = 0.0;
                for (int a = 0; a < 3; ++a)
                    d2 += (double(q[a]) - p[a]) * (double(q[a]) - p[a]);
                if (J != I && d2 < double(k.hf) * k.hf)
                    expect.push_back(static_cast<std::int32_t>(J));
            }
            ASSERT_EQ(got, static_cast<std::int32_t>(expect.size())) << "particle " << I;
            ASSERT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + got), expect)
                << "particle " << I;
            ASSERT_EQ(got_copies, got) << "particle " << I;
            ASSERT_EQ(std::vector<std::int32_t>(through_copies.begin(),
                                                through_copies.begin() + got_copies),
                      expect)
                << "particle " << I << " through the ordered copies";
            most = std::max(most, got);
        }
        EXPECT_GE(most, k.most);
    }
    lane_width_select(0);
}

// Candidates a few float roundings either side of h: the list keeps exactly those whose
// squared distance in doubles is below h^2, though a squared distance in floats would put many
// of them on the wrong side, at every width, gathered and through the ordered copies; also
// where h^2 in floats falls among the subnormals or past the largest float.
TEST(SphKernels, NeighbourListsAtTheEdgeOfTheSupportDecideAsTheDoubleDistance) {
    struct Case {
        const char* name;
        double scale;  // of the whole geometry
        double spread; // of the distances about h, relative
    };
    // Among the subnormals the float squares are coarse: distances spread wider, most of them
    // clear of h even there, and those that are not still misjudged.
    const Case cases[] = {{"unit", 1.0, 8e-7},
                          {"h^2 subnormal in floats", 1e-20, 2e-2},
                          {"h^2 past the float range", 4e20, 8e-7}};
    constexpr int kCount = 600;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Block b(kCount, 1, 1, 1.0f, 1.0f, 1000.0f);
        b.K = kCount;
        const double centre[3] = {0.3137, -0.7071, 0.2213};
        const auto h = static_cast<float>(0.0487 * k.scale);
        std::fill(b.h.begin(), b.h.end(), h);
        for (int a = 0; a < 3; ++a)
            b.coord[a] = static_cast<float>(centre[a] * k.scale);
        std::uint32_t seed = 12345u;
        const auto uniform = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return double(seed >> 8) / double(1u << 24);
        };
        for (int I = 1; I < kCount; ++I) {
            // A direction on the sphere and a distance h (1 + t), |t| < spread / 2.
            const double z = 2.0 * uniform() - 1.0, phi = 6.283185307179586 * uniform();
            const double s = std::sqrt(1.0 - z * z);
            const double r = double(h) * (1.0 + k.spread * (uniform() - 0.5));
            const double dir[3] = {s * std::cos(phi), s * std::sin(phi), z};
            for (int a = 0; a < 3; ++a)
                b.coord[8 * I + a] = static_cast<float>(double(b.coord[a]) + r * dir[a]);
        }
        const SphField f = b.field();
        const double h2 = double(h) * h;
        std::vector<std::int32_t> expect;
        std::int32_t misjudged = 0; // by the float squared distance against h^2 in floats
        const float* p = f.x(0);
        for (std::int32_t J = 1; J < kCount; ++J) {
            const float* q = f.x(J);
            double d2 = 0.0;
            float e2 = 0.0f;
            for (int a = 0; a < 3; ++a) {
                d2 += (double(q[a]) - p[a]) * (double(q[a]) - p[a]);
                e2 += (q[a] - p[a]) * (q[a] - p[a]);
            }
            if (d2 < h2) expect.push_back(J);
            misjudged += (e2 < h * h) != (d2 < h2) ? 1 : 0;
        }
        ASSERT_GT(expect.size(), std::size_t{kCount / 5});
        ASSERT_LT(expect.size(), std::size_t{4 * kCount / 5});
        ASSERT_GT(misjudged, 10);

        std::vector<std::int32_t> pointers = {1, kCount + 1}, list(kCount);
        for (std::int32_t I = 0; I < kCount; ++I)
            list[static_cast<std::size_t>(I)] = I + 1;
        SphGrid gathered;
        gathered.pointers = pointers.data();
        gathered.list = list.data();
        SphGrid ordered = gathered;
        OrderedCopies copies;
        copies.attach(f, ordered);
        for (const bool through_copies : {false, true})
            for (const std::int32_t width : {1, 2, 4, 8}) {
                if (!lane_width_runs(width)) continue;
                lane_width_select(width);
                SCOPED_TRACE(width);
                SCOPED_TRACE(through_copies ? "ordered copies" : "gathered");
                std::vector<std::int32_t> out(kCount);
                const std::int32_t got = sph_neighbour_list(
                    f, through_copies ? ordered : gathered, 0, out.data(), b.K);
                ASSERT_EQ(got, static_cast<std::int32_t>(expect.size()));
                EXPECT_EQ(std::vector<std::int32_t>(out.begin(), out.begin() + got), expect);
            }
    }
    lane_width_select(0);
}

TEST(SphKernels, GradientOfALinearFieldAndTheLoneParticle) {
    // v = L x on a 9^3 lattice: the centre particle's stored half gradient is L / 2.
    Block b(9, 9, 9, 0.01f, 2.5f, 1000.0f);
    const float L[9] = {1.0f, 2.0f, 0.0f, -0.5f, 0.3f, 0.0f, 0.0f, 0.7f, -1.2f};
    for (std::int64_t I = 0; I < b.S; ++I)
        for (int a = 0; a < 3; ++a) {
            float v = 0.0f;
            for (int c = 0; c < 3; ++c)
                v += L[3 * a + c] * b.coord[static_cast<std::size_t>(8 * I + c)];
            b.velo[static_cast<std::size_t>(8 * I + a)] = v;
        }
    b.lists();
    const SphField f = b.field();
    const std::int64_t c = b.index(4, 4, 4, 9, 9);
    sph_velgrad(f, c, 1e-4);
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(b.grad[static_cast<std::size_t>(9 * c + k)], 0.5f * L[k], 0.05) << k;
    // The positions one step back were denser by the divergence.
    const float div = (L[0] + L[4] + L[8]) * 1e-4f;
    EXPECT_NEAR(b.dvol[static_cast<std::size_t>(c)], div, 0.1 * div);

    Block one(1, 1, 1, 0.01f, 1.3f, 1000.0f);
    one.lists();
    sph_velgrad(one.field(), 0, 1e-4);
    const double h = 0.013, m = 1000.0 * 1e-6;
    EXPECT_FLOAT_EQ(one.density[0], static_cast<float>(m * 8.0 / (M_PI * h * h * h)));
    EXPECT_EQ(one.dvol[0], 0.0f);
    EXPECT_EQ(one.status[0], 1); // option 1: isolated particles leave play
    one.status[0] = 0;
    one.parts[0].option = 0;
    sph_velgrad(one.field(), 0, 1e-4);
    EXPECT_EQ(one.status[0], 0);
}

// A run that puts saved SPH particles (the top of the SPH group) beside new ones: on its first
// cycle the saved particles catch their stresses up by the saving run's step, the new ones by
// the fresh-start step. Two viscous-fluid sub-domains, the first across the saved/new border
// when some but not all are saved.
TEST(SphKernels, SavedParticlesBesideNewOnesCatchUpByTheSavingRunsStep) {
    constexpr double fresh = 1e-20, whole = 2e-6;
    double P[200] = {};
    P[0] = 1000.0;
    P[1] = 2.0e9;
    P[2] = 1.0e-3; // viscosity: the strain increments and the rate enter the stresses
    P[3] = -1.0e5;
    P[7] = 1.0e9;
    constexpr std::int32_t split = 40; // sub-domains 0 .. 39 and 40 .. 63
    // Compression with shear: every particle's gradient, volume change and stress depend on the
    // step its separations are taken back over.
    const float L[9] = {-40.0f, 25.0f, 0.0f, 10.0f, -30.0f, 5.0f, 0.0f, -15.0f, -20.0f};
    const auto make = [&] {
        Block b(4, 4, 4, 0.002f, 2.5f, 1000.0f);
        for (std::int64_t I = 0; I < b.S; ++I)
            for (int a = 0; a < 3; ++a) {
                float v = 0.0f;
                for (int c = 0; c < 3; ++c)
                    v += L[3 * a + c] * b.coord[static_cast<std::size_t>(8 * I + c)];
                b.velo[static_cast<std::size_t>(8 * I + a)] = v;
            }
        b.parts[0].last = split - 1;
        b.parts[0].fluid_viscosity = 1.0e-3f;
        SphSubPart second = b.parts[0];
        second.first = split;
        second.last = static_cast<std::int32_t>(b.S - 1);
        b.parts.push_back(second);
        for (std::int64_t I = split; I < b.S; ++I)
            b.part_of[static_cast<std::size_t>(I)] = 1;
        b.lists();
        return b;
    };
    // The catch-up of the SPH cycle: gradient and volume change, then the material passes.
    const auto catch_up = [&](Block& b, std::int64_t saved_from) {
        const SphField f = b.field();
        for (std::int64_t I = 0; I < b.S; ++I)
            sph_velgrad(f, I, I >= saved_from ? whole : fresh);
        for (const SphSubPart& p : b.parts)
            sph_material_pass(f, p, P, fresh, saved_from, whole);
    };
    const auto uniform = [&](double dt) {
        Block b = make();
        const SphField f = b.field();
        for (std::int64_t I = 0; I < b.S; ++I)
            sph_velgrad(f, I, dt);
        for (const SphSubPart& p : b.parts)
            sph_material_pass(f, p, P, dt);
        return b;
    };
    // Everything one particle carries out of the catch-up.
    const auto bytes = [](const Block& b, std::int64_t I) {
        std::vector<unsigned char> out;
        const auto add = [&](const auto& a, std::size_t w) {
            const auto* p = reinterpret_cast<const unsigned char*>(a.data() + w * I);
            out.insert(out.end(), p, p + w * sizeof(a[0]));
        };
        add(b.pressure, 1);
        add(b.stress, 6);
        for (std::int64_t k = 0; k < 23; ++k) { // the slots lie component-major
            const auto* p = reinterpret_cast<const unsigned char*>(&b.hist[k * b.S + I]);
            out.insert(out.end(), p, p + sizeof(float));
        }
        add(b.grad, 9);
        add(b.density, 1);
        add(b.dvol, 1);
        add(b.dstrain, 6);
        add(b.fluid_aux, 6);
        add(b.status, 1);
        return out;
    };
    const Block all_fresh = uniform(fresh), all_saved = uniform(whole);
    // The fixture shows the fault: a saved particle caught up by the fresh step ends elsewhere.
    for (std::int64_t I = 0; I < all_fresh.S; ++I)
        ASSERT_NE(bytes(all_fresh, I), bytes(all_saved, I)) << I;
    ASSERT_NE(all_fresh.pressure[60], all_saved.pressure[60]);

    // None saved, the first sub-domain across the border, the second wholly saved; all saved.
    for (const std::int64_t saved : {0, 30, 64}) {
        SCOPED_TRACE(saved);
        const std::int64_t from = 64 - saved;
        std::vector<std::vector<unsigned char>> runs;
        for (const std::int32_t threads : {1, 4}) {
            smp_start(threads);
            Block b = make();
            catch_up(b, from);
            std::vector<unsigned char> all;
            for (std::int64_t I = 0; I < b.S; ++I) {
                const std::vector<unsigned char> mine = bytes(b, I);
                if (threads == 1) {
                    EXPECT_EQ(mine, bytes(I >= from ? all_saved : all_fresh, I)) << I;
                }
                all.insert(all.end(), mine.begin(), mine.end());
            }
            runs.push_back(all);
        }
        smp_start(1);
        EXPECT_TRUE(runs[0] == runs[1]) << "4 threads";
    }
}

TEST(SphKernels, RotationVariants) {
    Block b(1, 1, 1, 1.0f, 2.5f, 1.0f);
    const float G[9] = {0.1f, 0.4f, 0.0f, -0.4f, 0.2f, 0.0f, 0.0f, 0.0f, 0.3f};
    std::copy_n(G, 9, b.grad.begin());
    const float s0[6] = {1.0f, -1.0f, 0.0f, 0.5f, 0.0f, 0.0f};
    std::copy_n(s0, 6, b.stress.begin());
    const SphField f = b.field();
    sph_jaumann_dstrain(f, 0, 0, 1.0);
    EXPECT_EQ(b.dstrain[0], 0.0f);
    EXPECT_EQ(b.stress[0], 1.0f);
    sph_jaumann_dstrain(f, 1, 0, 1.0);
    const float T = (0.2f + 0.4f + 0.6f) / 3.0f;
    EXPECT_FLOAT_EQ(b.dstrain[0], 0.2f - T);
    EXPECT_FLOAT_EQ(b.dstrain[3], 0.0f); // G_yx + G_xy
    EXPECT_EQ(b.stress[0], 1.0f);        // variant 1 leaves the stress
    sph_jaumann_dstrain(f, 2, 0, 1.0);
    // Spin w1 = 0.5 (G_yx - G_xy) = -0.4: xx' = xx - 2 w1 xy, xy' = xy + w1 (xx - yy).
    EXPECT_FLOAT_EQ(b.stress[0], 1.0f + 0.8f * 0.5f);
    EXPECT_FLOAT_EQ(b.stress[1], -1.0f - 0.8f * 0.5f);
    EXPECT_FLOAT_EQ(b.stress[3], 0.5f - 0.4f * 2.0f);
}

TEST(SphKernels, FluidModel) {
    double P[200] = {};
    P[0] = 1000.0; // density
    P[1] = 2.25e9; // bulk modulus
    P[3] = -1.0e5; // cut-off
    const SphFluidParams c = sph_fluid_params(P, 1e-6);
    EXPECT_FALSE(sph_fluid_viscous(c));
    Block b(1, 1, 1, 0.002f, 2.5f, 1000.0f);
    const SphField f = b.field();
    const float K = 2.25e9f;
    // Compression: linear pressure plus both viscosity terms.
    b.dvol[0] = -1e-5f;
    b.stress[0] = 7.0f; // variant 0 never writes the stress
    sph_mat_fluid(f, c, 0);
    const float rate = -1e-5f / 1e-6f;
    const float qv =
        -rate * 1000.0f * 0.002f * (1.5f * 0.002f * 10.0f + 0.12f * std::sqrt(K / 1000.0f));
    EXPECT_FLOAT_EQ(b.pressure[0], K * 1e-5f + qv);
    EXPECT_FLOAT_EQ(b.hist[12], qv);
    EXPECT_FLOAT_EQ(b.hist[7], -1e-5f);
    EXPECT_EQ(b.hist[1], 0.0f);
    EXPECT_EQ(b.stress[0], 7.0f);
    EXPECT_NEAR(b.hist[10], (K * 1e-5) * (K * 1e-5) / (2.0 * K), 1e-3);
    EXPECT_GT(b.hist[11], 0.0f);
    // Expansion past the cut-off: cavitation recorded, the pressure held there while the
    // strain stays beyond it; the quadratic term is off in expansion.
    Block e(1, 1, 1, 0.002f, 2.5f, 1000.0f);
    const SphField g = e.field();
    e.dvol[0] = 1e-4f;
    sph_mat_fluid(g, c, 0);
    const float qe = -1e2f * 1000.0f * 0.002f * 0.12f * std::sqrt(K / 1000.0f);
    EXPECT_FLOAT_EQ(e.pressure[0], -1.0e5f + qe);
    EXPECT_FLOAT_EQ(e.hist[15], 1e-4f);
    // Released to zero pressure but still beyond a recorded cavitation strain: held.
    e.pressure[0] = e.hist[12] = 0.0f;
    e.hist[15] = 5e-5f;
    e.dvol[0] = 0.0f;
    sph_mat_fluid(g, c, 0);
    EXPECT_FLOAT_EQ(e.pressure[0], -1.0e5f);
    EXPECT_FLOAT_EQ(e.hist[15], 5e-5f);
}

TEST(SphKernels, ViscousFluidCarriesAStressAndFailsAtItsLimit) {
    double P[200] = {};
    P[0] = 1000.0;
    P[1] = 2.0e9;
    P[2] = 1.0e-3; // viscosity
    P[7] = 5.0;    // shear stress limit
    const SphFluidParams c = sph_fluid_params(P, 1e-6);
    ASSERT_TRUE(sph_fluid_viscous(c));
    Block b(1, 1, 1, 0.002f, 2.5f, 1000.0f);
    const SphField f = b.field();
    b.dstrain[3] = 1e-6f; // shear: s_xy = 2 mu / dt * de = 2e-3
    sph_mat_fluid(f, c, 0);
    EXPECT_FLOAT_EQ(b.stress[3], 2.0e-3f);
    EXPECT_NEAR(b.hist[1], std::sqrt(3.0) * 2.0e-3, 1e-8);
    b.dstrain[3] = 1e-2f; // von Mises 35 > limit 5: failed, stress cleared
    sph_mat_fluid(f, c, 0);
    EXPECT_EQ(b.hist[2], 1.0f);
    EXPECT_EQ(b.stress[3], 0.0f);
}

TEST(SphKernels, JohnsonCookReturnsToTheYieldSurface) {
    double P[200] = {};
    P[0] = 7800.0;
    P[6] = 4.0e8; // A
    P[12] = 1800.0;
    P[196] = 8.0e10; // G
    P[197] = 1.6e11; // K
    P[71] = 450.0;   // heat capacity
    P[73] = 0.9;
    const SphJcParams c = sph_jc_params(P, 1e-7);
    struct Case {
        float de, q;
    };
    // Trial von Mises = 2 G sqrt(3) de for a pure shear increment.
    const float at = 4.0e8f / (2.0f * 8.0e10f * std::sqrt(3.0f));
    const Case cases[] = {
        {0.5f * at, 0.5f * 4.0e8f},           // elastic
        {at * 1.000005f, 4.0e8f * 1.000005f}, // within the 1.00001 margin: elastic
        {3.0f * at, 4.0e8f},                  // plastic: back to A (no hardening)
    };
    for (const Case& k : cases) {
        Block b(1, 1, 1, 0.001f, 2.5f, 7800.0f);
        b.dstrain[3] = k.de;
        sph_mat_jc(b.field(), c, 0);
        EXPECT_NEAR(b.hist[1], k.q, 1e-5 * k.q) << k.de / at;
        EXPECT_EQ(b.hist[0] > 0.0f, k.de > 2.0f * at) << k.de / at;
    }
    // Heating stops at the melting temperature.
    Block b(1, 1, 1, 0.001f, 2.5f, 7800.0f);
    b.hist[3] = 1799.0f;
    b.dstrain[3] = 100.0f * at;
    sph_mat_jc(b.field(), c, 0);
    EXPECT_EQ(b.hist[3], 1800.0f);
}

double flat_curve(std::int32_t, double) {
    return 3.0e8;
}

TEST(SphKernels, MetalFollowsItsYieldCurveWithAndWithoutRate) {
    double P[200] = {};
    P[0] = 8600.0;
    P[6] = 1.0;  // curve 1
    P[10] = 1.0; // eps0
    P[196] = 4.6e10;
    P[197] = 1.4e11;
    const float at = 3.0e8f / (2.0f * 4.6e10f * std::sqrt(3.0f));
    for (double c : {0.0, 0.02}) {
        P[9] = c;
        for (double dt : {1e-7, 1e-21}) {
            Block b(1, 1, 1, 0.001f, 2.5f, 8600.0f);
            b.hist[4] = 3.0e8f; // the curve's start value
            b.dstrain[3] = 4.0f * at;
            sph_mat_metal(b.field(), sph_metal_params(P, dt), flat_curve, 0);
            const double q = b.hist[1];
            if (c == 0.0 || dt < 1e-20) {
                EXPECT_NEAR(q, 3.0e8, 3.0e2) << c << " " << dt;
            } else {
                // A rate hardening above the static curve, below the trial stress.
                EXPECT_GT(q, 3.0e8 * 1.001) << dt;
                EXPECT_LT(q, 4.0 * 3.0e8) << dt;
                EXPECT_GT(b.hist[9], 0.0f);
            }
            EXPECT_GT(b.hist[0], 0.0f);
        }
    }
}

TEST(SphKernels, PairForcesBalanceAndSwitchToContact) {
    // Two particles under pressure approaching each other: equal and opposite forces.
    Block b(2, 1, 1, 0.01f, 2.5f, 1000.0f);
    b.pressure = {1.0e5f, 2.0e5f};
    b.velo[0] = 1.0f;
    b.velo[8] = -1.0f;
    b.lists();
    SphField f = b.field();
    const SphForce a = sph_force(f, 0, 1e-6), c = sph_force(f, 1, 1e-6);
    EXPECT_LT(a.f[0], 0.0f); // pushed apart
    EXPECT_FLOAT_EQ(a.f[0], -c.f[0]);
    EXPECT_GT(a.viscous, 0.0);
    // The smoothed pressure of slot 14 weighs in the neighbour.
    EXPECT_GT(b.hist[14 * 2], 1.0e5f);
    EXPECT_LT(b.hist[14 * 2], 2.0e5f);

    // Another material with the contact switch on: the penalty law, the pressures unused.
    b.parts.push_back(b.parts[0]);
    b.parts[1].material_index = 2;
    b.part_of[1] = 1;
    b.hist[13 * 2 + 1] = 1.0f;
    f = b.field();
    // 0.01 apart, h = 0.025: overlap e = 0.75 h - r; closing speed 2.
    const float m = 1.0e-3f, e = 0.75f * 0.025f - 0.01f, tau = 0.4f * 0.025f / 1500.0f;
    const float Gk = m * m * sph_kernel_dw(0.01, 0.025, 0);
    const float Tv = std::max(0.0f, 0.05f * 1500.0f * -2.0f / 2000.0f * Gk);
    ASSERT_GT(Tv, 0.0f);
    // With the overlap recorded as 0 the whole overlap pushes back.
    b.hist[16 * 2] = b.hist[16 * 2 + 1] = 0.0f;
    const SphForce pen = sph_force(f, 0, 1e-6);
    EXPECT_NEAR(pen.f[0], -(e * 0.2f * m / (tau * tau) + Tv), 1e-5 * (e * 0.2f * m / (tau * tau)));
    EXPECT_EQ(b.overlap[0], 0.0f);
    // In the first cycle (nothing recorded) the overlap is recorded and not pushed back.
    b.hist[16 * 2] = b.hist[16 * 2 + 1] = 1e20f;
    const SphForce first = sph_force(f, 0, 1e-6);
    EXPECT_FLOAT_EQ(first.f[0], -Tv);
    EXPECT_FLOAT_EQ(b.overlap[0], 1.1f * e);
}

// Particles near the symmetry planes meet their mirror images: the forces equal those of the
// model with every image made a real particle (positions, velocities and the shear stresses that
// the mirror reverses turned round), the image through all three planes left out.
TEST(SphKernels, SymmetryImagesActAsTheMirroredModel) {
    struct Particle {
        float x[3], v[3], P, s[6];
    };
    const Particle near[] = {
        {{0.004f, 0.006f, 0.005f},
         {-3.0f, 1.0f, 0.5f},
         2.0e5f,
         {1e3f, -2e3f, 1e3f, 4e3f, -3e3f, 2e3f}},
        {{0.012f, 0.003f, 0.009f},
         {-1.0f, -2.0f, 1.5f},
         1.0e5f,
         {-5e2f, 5e2f, 0.0f, -1e3f, 2e3f, 3e3f}},
        {{0.007f, 0.011f, 0.002f},
         {0.5f, -1.0f, -2.5f},
         3.0e5f,
         {2e2f, 0.0f, -2e2f, 1.5e3f, 1e3f, -2.5e3f}},
    };
    struct Case {
        const char* name;
        std::int32_t planes;
        float offset; // added to every x: a column off the plane x = 0 by more than h
    };
    const Case cases[] = {
        {"plane x", 1, 0.0f},
        {"plane y", 2, 0.0f},
        {"planes z and x", 5, 0.0f},
        {"all three planes", 7, 0.0f},
        {"farther than h from x = 0", 1, 0.03f},
    };
    const auto load = [](Block& b, std::int64_t I, const Particle& q, std::int32_t mask, float dx) {
        for (int a = 0; a < 3; ++a) {
            const float sg = (mask >> a & 1) != 0 ? -1.0f : 1.0f;
            b.coord[8 * I + a] = sg * (q.x[a] + (a == 0 ? dx : 0.0f));
            b.velo[8 * I + a] = sg * q.v[a];
        }
        b.pressure[static_cast<std::size_t>(I)] = q.P;
        // xy, yz, zx turn round when exactly one of their axes is mirrored.
        const std::int32_t axes[3] = {1 | 2, 2 | 4, 4 | 1};
        for (int c = 0; c < 6; ++c) {
            const std::int32_t m = c < 3 ? 0 : mask & axes[c - 3];
            b.stress[6 * I + c] = (m == 1 || m == 2 || m == 4 ? -1.0f : 1.0f) * q.s[c];
        }
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> masks = {0};
        for (std::int32_t m = 1; m <= 6; ++m)
            if ((c.planes & m) == m) masks.push_back(m);
        const int n = 3;
        Block half(n, 1, 1, 0.01f, 2.5f, 1000.0f);
        Block full(n * static_cast<int>(masks.size()), 1, 1, 0.01f, 2.5f, 1000.0f);
        for (Block* b : {&half, &full})
            b->parts[0].fluid_viscosity = 1.0e-3f; // the stresses enter the pairs
        for (int I = 0; I < n; ++I)
            load(half, I, near[I], 0, c.offset);
        for (std::size_t k = 0; k < masks.size(); ++k)
            for (int I = 0; I < n; ++I)
                load(full, static_cast<std::int64_t>(k) * n + I, near[I], masks[k], c.offset);
        half.lists();
        full.lists();
        SphField fh = half.field(), ff = full.field();
        fh.symmetry = c.planes;
        // Density and half gradient meet the images the same way.
        for (std::int64_t I = 0; I < n; ++I) {
            sph_velgrad(fh, I, 1e-6);
            sph_velgrad(ff, I, 1e-6);
            EXPECT_NEAR(half.density[I], full.density[I], 1e-5f * full.density[I]) << c.name;
            EXPECT_NEAR(half.dvol[I], full.dvol[I], 1e-6f) << c.name;
            for (int k = 0; k < 9; ++k)
                EXPECT_NEAR(half.grad[9 * I + k], full.grad[9 * I + k],
                            1e-4f * (std::fabs(full.grad[9 * I + k]) + 1.0f))
                    << c.name << " gradient " << k;
        }
        // The force pass reads the gradient: leave it out of the comparison below.
        std::fill(half.grad.begin(), half.grad.end(), 0.0f);
        std::fill(full.grad.begin(), full.grad.end(), 0.0f);
        std::fill(half.shift.begin(), half.shift.end(), 0.0f);
        std::fill(full.shift.begin(), full.shift.end(), 0.0f);
        for (std::int64_t I = 0; I < n; ++I) {
            const SphForce a = sph_force(fh, I, 1e-6), e = sph_force(ff, I, 1e-6);
            const float scale = std::fabs(e.f[0]) + std::fabs(e.f[1]) + std::fabs(e.f[2]);
            ASSERT_GT(scale, 0.0f) << c.name;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(a.f[k], e.f[k], 1e-5f * scale)
                    << c.name << " particle " << I << " " << k;
            EXPECT_NEAR(a.viscous, e.viscous, 1e-5 * std::fabs(e.viscous) + 1e-30) << c.name;
            EXPECT_FLOAT_EQ(half.aux_a[4 * I + 3], full.aux_a[4 * I + 3]) << c.name;
            EXPECT_FLOAT_EQ(half.hist[14 * n + I], full.hist[14 * full.S + I]) << c.name;
        }
        if (c.offset > 0.0f) {
            // Off the plane nothing changes, bit for bit.
            for (std::int64_t I = 0; I < n; ++I) {
                fh.symmetry = c.planes;
                const SphForce a = sph_force(fh, I, 1e-6);
                fh.symmetry = 0;
                const SphForce o = sph_force(fh, I, 1e-6);
                for (int k = 0; k < 3; ++k)
                    EXPECT_EQ(a.f[k], o.f[k]) << c.name;
            }
        }
    }
}

// The density, gradient and force passes of the cubic spline go N pairs at a time at the
// run's lane width; with symmetry planes set they go pair by pair with the mirror images. Far
// from the planes no image comes within h (the images add only zeros), so both must give the
// same bits at every width. The block mixes what the pairs branch on: jittered positions and
// velocities, lists longer than one block of pairs, a second material (contact when either side
// has slot 13 at 1) with a shear modulus, a Wendland sub-part, broken and gradient-keeping
// particles, impulse records, overlaps and option 3 pairs. The first sub-part, alone around
// its inner particles, is taken as a viscous fluid with option 3, an inviscid fluid with the
// viscous pair term and a solid with a shear modulus (whose block then shifts nowhere).
struct OwnPart {
    const char* name;
    std::int32_t option;
    float viscosity, shear_modulus;
    bool shifts;
    float speed = 1.0f; // velocities scaled: fast pairs lie far apart at the two separations
};

void lane_passes_match_pair_passes(const OwnPart& own) {
    const auto make = [&own] {
        Block b(7, 7, 7, 0.01f, 2.6f, 1000.0f);
        SphSubPart q = b.parts[0];
        q.material_index = 2;
        q.material_type = 20; // keeps its pair gradients when broken
        q.shear_modulus = 3.0e9f;
        q.reference_density = 2500.0f;
        q.wave_speed = 3000.0f;
        q.option = 2;
        SphSubPart w = b.parts[0];
        w.material_index = 3;
        w.kernel_type = 1;
        w.option = 3;
        b.parts[0].fluid_viscosity = own.viscosity;
        b.parts[0].shear_modulus = own.shear_modulus;
        b.parts[0].option = own.option;
        b.parts.push_back(q);
        b.parts.push_back(w);
        for (std::int64_t I = 0; I < b.S; ++I) {
            const auto i = static_cast<std::size_t>(I);
            const std::int64_t x = I % 7, y = I / 7 % 7;
            // An own-part region (x < 5), whose inner particles see only their own part,
            // beside a mixed one.
            b.part_of[i] = x < 5 ? 0 : (y % 3 == 0 ? 2 : (I % 2 == 0 ? 1 : 0));
            for (int a = 0; a < 3; ++a) {
                b.coord[8 * i + a] += 1.0f + 0.002f * std::sin(1.7f * float(I) + float(a));
                b.velo[8 * i + a] = 3.0f * own.speed * std::cos(0.9f * float(I) * float(a + 1));
            }
            // Masses differ, so that a pair weighed with the wrong lane's mass shows.
            b.velo[8 * i + 3] *= 1.0f + 0.1f * std::sin(0.53f * float(I));
            b.h[i] *= 1.0f + 0.05f * std::sin(0.37f * float(I));
            b.pressure[i] = 1.0e5f * (1.0f + std::sin(0.3f * float(I)));
            for (int k = 0; k < 6; ++k)
                b.stress[6 * i + k] = 1.0e4f * std::sin(float(I + 3 * k));
            if (I % 7 == 0) b.hist[13 * b.S + I] = 1.0f;
            if (I % 11 == 0) b.hist[2 * b.S + I] = 1.0f;
            if (I % 13 == 0) b.hist[16 * b.S + I] = 1.0e-3f;
            if (I % 5 != 0)
                for (int k = 0; k < 4; ++k)
                    b.aux_a[4 * i + k] = k == 3 ? 1.0f + float(I % 3) : 0.01f * float(I % 9 - k);
        }
        // Pairs that do not count in a sum must leave it as it is. The corner particle, moved
        // off the block with a wide h, has only pairs beyond its neighbours' h and a pressure
        // of -0 (its pressure sum over no pair within h stays -0). Particle 177 sits on 176,
        // which is broken: a pair at r = 0 takes no part in any force sum.
        for (int a = 0; a < 3; ++a)
            b.coord[a] -= 1.5f * 0.01f;
        b.h[0] = 4.5f * 0.01f;
        b.pressure[0] = -0.0f;
        for (int a = 0; a < 3; ++a)
            b.coord[8 * 177 + a] = b.coord[8 * 176 + a];
        b.lists();
        return b;
    };
    const auto same = [](const std::vector<float>& a, const std::vector<float>& e) {
        return a.size() == e.size() && std::memcmp(a.data(), e.data(), 4 * a.size()) == 0;
    };
    const Block start = make();
    ASSERT_GT(*std::max_element(start.counts.begin(), start.counts.end()), 64);
    // Cubic particles meeting a contact pair: another kernel, or another material with slot 13.
    std::int32_t contacts = 0;
    for (std::int64_t I = 0; I < start.S; ++I) {
        const SphSubPart& p = start.parts[static_cast<std::size_t>(start.part_of[I])];
        for (std::int32_t l = 0; l < start.counts[I] && p.kernel_type == 0; ++l) {
            const std::int64_t J = start.neighbours[start.K * I + l];
            const SphSubPart& q = start.parts[static_cast<std::size_t>(start.part_of[J])];
            const bool marked =
                start.hist[13 * start.S + I] == 1.0f || start.hist[13 * start.S + J] == 1.0f;
            contacts += q.kernel_type != 0 || (q.material_index != p.material_index && marked);
        }
    }
    ASSERT_GT(contacts, 0);
    for (const std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        lane_width_select(width);
        Block lanes = start, pairs = start, flagged = start;
        SphField fl = lanes.field(), fp = pairs.field(), ff = flagged.field();
        fp.symmetry = 7;
        // The lanes again with the neighbours' tests read from the pair flags, made in two
        // ranges as threads make them.
        std::vector<std::int32_t> flags(static_cast<std::size_t>(start.S), -1);
        sph_pair_flags(ff, 0, start.S / 2, flags.data());
        sph_pair_flags(ff, start.S / 2, start.S, flags.data());
        ff.pair_flags = flags.data();
        for (std::int64_t I = 0; I < start.S; ++I) {
            sph_velgrad(fl, I, 1e-5);
            sph_velgrad(fp, I, 1e-5);
            sph_velgrad(ff, I, 1e-5);
        }
        // What the gradient pass writes, bit for bit.
        const auto same_pass = [&](const Block& a, const Block& e) {
            EXPECT_TRUE(same(a.density, e.density));
            EXPECT_TRUE(same(a.dvol, e.dvol));
            EXPECT_TRUE(same(a.grad, e.grad));
            EXPECT_TRUE(same(a.aux_b, e.aux_b));
            EXPECT_TRUE(same(a.shift, e.shift));
            EXPECT_EQ(a.status, e.status);
        };
        same_pass(lanes, pairs);
        same_pass(flagged, pairs);
        EXPECT_TRUE(same(flagged.hist, lanes.hist));
        // And where half the particles hold no impulse record (pairs without any in a chunk),
        // with the flags and without.
        {
            Block quiet = start;
            for (std::int64_t I = 0; I < start.S / 2; ++I)
                quiet.aux_a[static_cast<std::size_t>(4 * I + 3)] = I % 2 == 0 ? 0.0f : -1.0f;
            Block plain = quiet;
            SphField fq = quiet.field(), fn = plain.field();
            std::vector<std::int32_t> quiet_flags(static_cast<std::size_t>(start.S), -1);
            sph_pair_flags(fq, 0, start.S, quiet_flags.data());
            fq.pair_flags = quiet_flags.data();
            for (std::int64_t I = 0; I < start.S; ++I) {
                sph_velgrad(fq, I, 1e-5);
                sph_velgrad(fn, I, 1e-5);
            }
            same_pass(quiet, plain);
            EXPECT_FALSE(same(quiet.aux_b, flagged.aux_b)); // the records did change the sums
        }
        std::int32_t shifted = 0;
        for (std::int64_t I = 0; I < start.S; ++I)
            for (int k = 0; k < 3; ++k)
                shifted += lanes.shift[static_cast<std::size_t>(4 * I + k)] != 0.0f ? 1 : 0;
        EXPECT_EQ(shifted > 0, own.shifts);
        for (std::int64_t I = 0; I < start.S; ++I) {
            const SphForce a = sph_force(fl, I, 1e-5), e = sph_force(fp, I, 1e-5);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.f[k]),
                          std::bit_cast<std::uint32_t>(e.f[k]))
                    << "particle " << I;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(a.viscous),
                      std::bit_cast<std::uint64_t>(e.viscous))
                << "particle " << I;
            EXPECT_EQ(a.elastic, e.elastic) << "particle " << I;
        }
        EXPECT_TRUE(same(lanes.aux_a, pairs.aux_a));
        EXPECT_TRUE(same(lanes.hist, pairs.hist));
        EXPECT_TRUE(same(lanes.overlap, pairs.overlap));
    }
    lane_width_select(0);
}

TEST(SphKernels, LanePairPassesGiveTheBitsOfThePairByPairPass) {
    const OwnPart owns[] = {
        {"viscous fluid, option 3", 3, 1.0e-3f, 0.0f, true},
        {"inviscid fluid, option 1", 1, 0.0f, 0.0f, true},
        {"solid, option 2", 2, 0.0f, 2.0e9f, false},
        {"inviscid fluid, no shift", 0, 0.0f, 0.0f, false},
        {"inviscid fluid, fast", 1, 0.0f, 0.0f, true, 300.0f},
    };
    for (const OwnPart& own : owns) {
        SCOPED_TRACE(own.name);
        lane_passes_match_pair_passes(own);
    }
}

// Within h of an enabled plane a positive shift component along the plane's axis doubles; the
// particles sit so that no image comes within h, and the shift without planes is the reference.
TEST(SphKernels, ShiftTowardAnEnabledPlaneDoubles) {
    struct Case {
        const char* name;
        int axis;
        std::int32_t planes;
        float at, ahead, behind; // along the axis, in h: I, then its two neighbours from I
        float factor;
    };
    const Case cases[] = {
        {"plane x", 0, 1, 0.7f, 0.25f, -0.3f, 2.0f},
        {"plane y", 1, 2, 0.7f, 0.25f, -0.3f, 2.0f},
        {"plane z", 2, 4, 0.7f, 0.25f, -0.3f, 2.0f},
        {"another plane", 0, 6, 0.7f, 0.25f, -0.3f, 1.0f},
        {"shift away from the plane", 0, 1, 0.7f, 0.3f, -0.25f, 1.0f},
        {"farther than h", 0, 1, 1.2f, 0.25f, -0.3f, 1.0f},
    };
    for (const Case& c : cases) {
        Block b(3, 1, 1, 0.01f, 2.5f, 1000.0f);
        const float h = b.h[0];
        const float along[3] = {c.at, c.at + c.ahead, c.at + c.behind};
        for (int I = 0; I < 3; ++I)
            for (int a = 0; a < 3; ++a)
                b.coord[8 * I + a] = a == c.axis ? along[I] * h : 3.0f * h;
        b.lists();
        SphField f = b.field();
        sph_velgrad(f, 0, 1e-6);
        const std::vector<float> plain(b.shift.begin(), b.shift.begin() + 3);
        ASSERT_NE(plain[static_cast<std::size_t>(c.axis)], 0.0f) << c.name;
        f.symmetry = c.planes;
        sph_velgrad(f, 0, 1e-6);
        for (int a = 0; a < 3; ++a)
            EXPECT_FLOAT_EQ(b.shift[static_cast<std::size_t>(a)],
                            (a == c.axis ? c.factor : 1.0f) * plain[static_cast<std::size_t>(a)])
                << c.name << " " << a;
    }
}

// The three surface passes over a one-cell grid, each complete before the next.
std::vector<float> surface_of(Block& b, std::int32_t planes = 0) {
    std::vector<std::int32_t> pointers = {1, static_cast<std::int32_t>(b.S) + 1};
    std::vector<std::int32_t> list(static_cast<std::size_t>(b.S));
    for (std::int64_t I = 0; I < b.S; ++I)
        list[static_cast<std::size_t>(I)] = static_cast<std::int32_t>(I + 1);
    SphGrid g;
    g.pointers = pointers.data();
    g.list = list.data();
    SphField f = b.field();
    f.symmetry = planes;
    const SphSurfaceParams c;
    const auto n = static_cast<std::size_t>(4 * b.S);
    std::vector<float> surface(n, 0.0f), accum(n, 0.0f);
    for (std::int64_t I = 0; I < b.S; ++I)
        sph_surface_pass0(f, g, c, I, surface.data());
    for (std::int64_t I = 0; I < b.S; ++I)
        sph_surface_pass1(f, g, c, I, surface.data(), accum.data());
    for (std::int64_t I = 0; I < b.S; ++I)
        sph_surface_normalize(I, accum.data(), surface.data());
    return surface;
}

TEST(SphKernels, SurfaceDetectionFindsTheFacesAndTheirNormals) {
    // Radius = spacing, as the set-up gives SPH particles; support 3 radii.
    const int n = 10;
    Block b(n, n, n, 0.01f, 1.2f, 1000.0f);
    struct Case {
        int i, j, k;
        float nx, ny, nz; // expected outward normal; all 0: interior
    };
    const Case faces[] = {
        {4, 4, 4, 0, 0, 0}, {5, 5, 3, 0, 0, 0},  {4, 4, 0, 0, 0, -1}, {4, 5, 9, 0, 0, 1},
        {9, 4, 5, 1, 0, 0}, {0, 5, 4, -1, 0, 0}, {4, 0, 5, 0, -1, 0}, {5, 9, 4, 0, 1, 0},
    };
    const auto check = [&](const std::vector<float>& s, const Case& c, const char* what) {
        const float* r = s.data() + 4 * b.index(c.i, c.j, c.k, n, n);
        if (c.nx == 0 && c.ny == 0 && c.nz == 0) {
            for (int a = 0; a < 4; ++a)
                EXPECT_EQ(r[a], 0.0f) << what << " " << c.i << c.j << c.k;
            return;
        }
        EXPECT_NEAR(r[0], c.nx, 1e-5) << what << " " << c.i << c.j << c.k;
        EXPECT_NEAR(r[1], c.ny, 1e-5) << what << " " << c.i << c.j << c.k;
        EXPECT_NEAR(r[2], c.nz, 1e-5) << what << " " << c.i << c.j << c.k;
        // A face of a regular block is a well-formed surface: a small positive value.
        EXPECT_GT(r[3], 0.0f) << what;
        EXPECT_LT(r[3], 3.5f) << what;
    };
    const std::vector<float> whole = surface_of(b);
    for (const Case& c : faces)
        check(whole, c, "block");
    // An edge particle leans out between its two faces.
    const float* e = whole.data() + 4 * b.index(9, 9, 5, n, n);
    EXPECT_NEAR(e[0], e[1], 1e-5);
    EXPECT_GT(e[0], 0.5f);
    EXPECT_NEAR(e[2], 0.0f, 1e-5);

    // The upper half as another sub-part: each half sees its own face at the cut.
    b.parts.push_back(b.parts[0]);
    for (int k = 5; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                b.part_of[static_cast<std::size_t>(b.index(i, j, k, n, n))] = 1;
    // A particle out of play keeps its cleared record and is no neighbour.
    b.status[static_cast<std::size_t>(b.index(4, 4, 0, n, n))] = 1;
    const std::vector<float> cut = surface_of(b);
    const Case halves[] = {{4, 5, 4, 0, 0, 1}, {5, 4, 5, 0, 0, -1}, {4, 4, 0, 0, 0, 0}};
    for (const Case& c : halves)
        check(cut, c, "halves");
}

// A block against symmetry planes finds the surface of the whole mirrored block: the faces on
// the planes are interior, the others keep their normals. The lattice is jittered so that no
// two normals meet at exactly a right angle, where rounding alone would decide.
TEST(SphKernels, SurfaceDetectionMeetsTheMirrorImages) {
    const float d = 0.01f;
    const int m = 4, n = 6; // layers on the mirrored side of a plane, layers along other axes
    struct Case {
        const char* name;
        std::int32_t planes;
    };
    const Case cases[] = {{"plane x", 1}, {"plane y", 2}, {"planes x and z", 5}};
    for (const Case& c : cases) {
        int dims[3];
        for (int a = 0; a < 3; ++a)
            dims[a] = (c.planes >> a & 1) != 0 ? m : n;
        Block half(dims[0], dims[1], dims[2], d, 1.2f, 1000.0f);
        for (std::int64_t I = 0; I < half.S; ++I)
            for (int a = 0; a < 3; ++a) {
                float& x = half.coord[static_cast<std::size_t>(8 * I + a)];
                x += 0.03f * d * float((I * 7 + a * 3) % 5 - 2); // within 0.06 spacings
                if ((c.planes >> a & 1) != 0) x += 0.5f * d;     // half a spacing off the plane
            }
        std::vector<std::int32_t> masks = {0};
        for (std::int32_t e = 1; e <= 6; ++e)
            if ((c.planes & e) == e) masks.push_back(e);
        const auto copies = static_cast<int>(masks.size());
        Block whole(static_cast<int>(half.S) * copies, 1, 1, d, 1.2f, 1000.0f);
        for (int k = 0; k < copies; ++k)
            for (std::int64_t I = 0; I < half.S; ++I)
                for (int a = 0; a < 3; ++a)
                    whole.coord[static_cast<std::size_t>(8 * (k * half.S + I) + a)] =
                        ((masks[static_cast<std::size_t>(k)] >> a & 1) != 0 ? -1.0f : 1.0f) *
                        half.coord[static_cast<std::size_t>(8 * I + a)];
        const std::vector<float> mirrored = surface_of(half, c.planes);
        const std::vector<float> plain = surface_of(half);
        const std::vector<float> full = surface_of(whole);
        int turned_interior = 0;
        for (std::int64_t I = 0; I < half.S; ++I) {
            const float* a = mirrored.data() + 4 * I;
            const float* b = full.data() + 4 * I;
            for (int q = 0; q < 4; ++q)
                EXPECT_NEAR(a[q], b[q], 1e-4f * (std::fabs(b[q]) + 1.0f))
                    << c.name << " particle " << I << " " << q;
            // Particles on a plane face that the images make interior.
            if (b[3] == 0.0f && plain[static_cast<std::size_t>(4 * I + 3)] != 0.0f)
                ++turned_interior;
        }
        EXPECT_GT(turned_interior, 0) << c.name;
    }
}

TEST(SphCleanup, FragmentsKeptAndRemoved) {
    // Three blobs of SPH particles along x: 3, 3 and 2 particles, 0.1 apart inside a blob.
    const std::vector<float> xs = {0.0f, 0.1f, 0.2f, 1.0f, 1.1f, 1.2f, 2.0f, 2.1f};
    const std::vector<float> vx = {1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, 1.0f, 1.0f};
    const auto S = static_cast<std::int64_t>(xs.size());
    std::vector<float> coord(8 * xs.size(), 0.0f), velo(8 * xs.size(), 0.0f), len(xs.size(), 0.15f);
    for (std::size_t I = 0; I < xs.size(); ++I) {
        coord[8 * I] = xs[I];
        velo[8 * I] = vx[I];
        velo[8 * I + 3] = 1.0f;
    }
    std::vector<std::int32_t> pointers = {1, static_cast<std::int32_t>(S) + 1}, list;
    for (std::int64_t I = 1; I <= S; ++I)
        list.push_back(static_cast<std::int32_t>(I));
    SphFragmentGrid g;
    g.pointers = pointers.data();
    g.list = list.data();
    std::vector<std::int32_t> label(xs.size());
    const double none[3] = {0.0, 0.0, 0.0}, plus_x[3] = {2.0, 0.0, 0.0};
    struct Case {
        const char* name;
        double m, e, v;
        const double* dir;
        std::vector<std::int32_t> leak_in, leak_out;
    };
    const Case cases[] = {
        // Two fragments of three: the lower-numbered one stays.
        {"largest", 0, 0, 0, none, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 1, 1}},
        // With the first blob's first particle out of play the second blob is the largest.
        {"out of play", 0, 0, 0, none, {1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 1, 1}},
        // Moving against the direction: taken out, whatever the mass.
        {"direction", 0, 0, 1e-9, plus_x, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 0, 0}},
        {"mass", 2.5, 0, 0, none, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 1}},
        {"energy", 0, 1.2, 0, none, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> leak = c.leak_in;
        sph_fragment_label(g, coord.data(), velo.data(), len.data(), leak.data(), 0, S, c.m, c.e,
                           c.v, c.dir, label.data());
        EXPECT_EQ(leak, c.leak_out) << c.name;
    }
}

} // namespace
} // namespace tervane
