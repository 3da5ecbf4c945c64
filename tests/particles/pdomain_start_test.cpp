// The particle domain's starting state: particles inside the structure taken out (one by one
// and over a whole lattice), the face buckets with their overflow, the soil overlap removal,
// the starting energies, the SPH grid and its overlap allowance, the run-time lighting of a
// group and the hand-over to the GPU.
#include "model/element_fixture.hpp"

#include "core/gpu_solver_entry.hpp"
#include "core/run_phase.hpp"
#include "gpu/pdomain_gpu_init.hpp"
#include "gpu/tervane_solver.hpp"
#include "model/element_shapes.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_start.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace tervane;
using elementtest::fill;

// The named array with room for at least n words, all 0.
template <Pool P> void zeros(NamedArray<P> a, std::int64_t n) {
    db_room_at_least(a, n);
    std::fill_n(ptr(a), room(a), pool_elem_t<P>{});
}

// Particle arrays for the kind counts, all zero: every particle active, no element.
void particle_arrays(std::int32_t air, std::int32_t he, std::int32_t soil, std::int32_t sph) {
    const std::int64_t n = std::int64_t{air} + he + soil + sph;
    zeros(ip_pdomain_idata, kPdomainWords);
    zeros(ip_pdomain_rdata, kPdomainWords);
    at(ip_pdomain_idata, 1) = air;
    at(ip_pdomain_idata, 2) = he;
    at(ip_pdomain_idata, 3) = soil;
    at(ip_pdomain_idata, 4) = sph;
    for (auto a : {ip_pdomain_coord, ip_pdomain_velo})
        zeros(a, 8 * n);
    zeros(ip_pdomain_ini_coord, 3 * n);
    zeros(ip_pdomain_old_coord, 4 * n);
    for (auto a : {ip_pdomain_mass, ip_pdomain_rad, ip_pdomain_eint, ip_pdomain_reactant,
                   ip_pdomain_tdet, ip_pdomain_vdet})
        zeros(a, n);
    for (auto a : {ip_pdomain_leak, ip_pdomain_fdet, ip_pdomain_id})
        zeros(a, n);
    zeros(ip_pdomain_element, 2 * n);
    zeros(ip_pdomain_edet, 5 * n);
    zeros(ip_pdomain_ipart, std::int64_t{kRecordWordsPerSubdomain} * kSubdomainRecordRoom);
    zeros(ip_pdomain_cmat_sph, 3 * std::int64_t{sph});
    zeros(ip_pdomain_hist, 23 * std::int64_t{sph});
    zeros(ip_pdomain_pres, n);
}

void place(std::int64_t l, double x, double y, double z, double r = 0.0) {
    float* c = ptr(ip_pdomain_coord) + 8 * (l - 1);
    c[0] = static_cast<float>(x);
    c[1] = static_cast<float>(y);
    c[2] = static_cast<float>(z);
    c[3] = static_cast<float>(r);
    at(ip_pdomain_rad, l) = static_cast<float>(r);
}

// The two hexahedra and the tetrahedron of the element model as the structure the particles
// meet: every face of the three solids listed, with their nodes.
class LocateParticles : public elementtest::ElementModel {
  protected:
    void structure(double surface_distance = 0.0) {
        build_faces({{1, 2}, {2, 2}, {1, 1}});
        std::vector<std::int32_t> faces, nodes;
        for (std::int32_t f = 1; f <= face_total; ++f)
            faces.push_back(f);
        for (std::int32_t n = 1; n <= 13; ++n)
            nodes.push_back(n);
        fill(ip_pdomain_face, faces);
        fill(ip_pdomain_node, nodes);
        fill(ip_pdomain_ptr_face, {1, face_total + 1});
        fill(ip_pdomain_ptr_node, {1, 14});
        const float box[6] = {-1, -1, -1, 6, 3, 6};
        for (int k = 0; k < 6; ++k)
            at(ip_pdomain_rdata, k + 1) = box[k];
        at(ip_pdomain_rdata, 14) = static_cast<float>(surface_distance);
    }
    // Inside some solid by the families' own natural coordinates.
    static bool inside_any(const float* c) {
        const double p[3] = {c[0], c[1], c[2]};
        const std::pair<int, int> solids[] = {{1, 2}, {2, 2}, {1, 1}};
        for (auto [e, t] : solids) {
            double s[4];
            solid_inverse_map(e, t, p, s, 0.0);
            double d = 0.0;
            if (natural_outside_distance(s, t, 0.0, d) == 1 && d == 0.0) return true;
        }
        return false;
    }
};

TEST_F(LocateParticles, InsideAndNearTheSolidsByFamily) {
    // Hexahedron 1 spans x 0..2, so xi = x - 1: -1.0005 is inside its tolerance, -1.002 not.
    const struct {
        std::array<double, 3> x;
        bool removed;
    } cases[] = {
        {{1.0, 0.5, 1.5}, true},     // hexahedron 1
        {{3.0, 0.5, 1.5}, true},     // hexahedron 2
        {{-0.0005, 0.5, 1.5}, true}, // xi -1.0005
        {{-0.002, 0.5, 1.5}, false}, // xi -1.002
        {{0.5, 0.3, 3.5}, true},     // the tetrahedron above hexahedron 1
        {{3.0, 0.5, 3.5}, false},    // above hexahedron 2, beside the tetrahedron
        {{5.0, 2.0, 5.0}, false},    // far from everything
    };
    constexpr std::int32_t n = std::size(cases);
    particle_arrays(n, 0, 0, 0);
    structure();
    for (std::int32_t l = 1; l <= n; ++l) {
        const auto& c = cases[l - 1];
        place(l, c.x[0], c.x[1], c.x[2]);
        at(ip_pdomain_mass, l) = 2.0f;
        at(ip_pdomain_eint, l) = 5.0f;
        at(ip_pdomain_velo, 8 * (l - 1) + 1) = 1.0f;
    }
    pdomain_setup_state.energy = 100.0;
    pdomain_locate_particles();
    std::int32_t removed = 0;
    for (std::int32_t l = 1; l <= n; ++l) {
        const auto& c = cases[l - 1];
        EXPECT_EQ(at(ip_pdomain_leak, l), c.removed ? 1 : 0) << l;
        if (!c.removed) continue;
        ++removed;
        const float* x = ptr(ip_pdomain_coord) + 8 * (l - 1);
        EXPECT_EQ((std::vector<float>{x[0], x[1], x[2]}), (std::vector<float>{-1, -1, -1}));
        EXPECT_EQ(at(ip_pdomain_ini_coord, 3 * l - 2), -1.0f);
        EXPECT_EQ(at(ip_pdomain_old_coord, 4 * l - 1), -1.0f);
        EXPECT_EQ(at(ip_pdomain_velo, 8 * (l - 1) + 1), 0.0f);
        EXPECT_EQ(at(ip_pdomain_eint, l), -1.0f);
    }
    // Each removed particle of mass 2 at (1, 0, 0) with internal energy 5 takes 6 away.
    EXPECT_DOUBLE_EQ(pdomain_setup_state.energy, 100.0 - 6.0 * removed);
    // Every face sits in the buckets of the cells its box covers.
    EXPECT_EQ(at(ip_pdomain_ptr_fbuk, 1), 1);
}

TEST_F(LocateParticles, ReservedBoundAndNearSurfaceParticlesStay) {
    // Air 1..3, explosive 4..5 (one record of one slot), soil 6..7 without a record: slot 7
    // lies above the soil limit and is no candidate.
    particle_arrays(3, 2, 2, 0);
    structure(0.1);
    for (std::int32_t l = 1; l <= 7; ++l)
        place(l, 1.0, 0.5, 1.5); // the middle of hexahedron 1, 0.5 from its nearest outer face
    place(3, 0.05, 0.5, 1.5);    // inside, but nearer than 0.1 to the face x = 0
    at(ip_pdomain_element, 2 * 2 - 1) = 1; // bound to an element already
    at(ip_pdomain_ipart, 2) = 2001;
    at(ip_pdomain_ipart, 3) = 1;
    at(ip_pdomain_leak, 6) = 2;
    at(ip_pdomain_leak, 5) = 2;
    pdomain_locate_particles();
    const std::vector<std::int32_t> expected = {1, 0, 0, 1, 2, 1, 0};
    for (std::int32_t l = 1; l <= 7; ++l)
        EXPECT_EQ(at(ip_pdomain_leak, l), expected[static_cast<std::size_t>(l - 1)]) << l;
}

TEST_F(LocateParticles, ALatticeLosesTheMassOfTheStructureAndNothingInsideStays) {
    // Air on a lattice of spacing 0.1 over the domain box, each particle 1.2 x its cell.
    constexpr double h = 0.1;
    constexpr std::int32_t nx = 70, ny = 40, nz = 70;
    particle_arrays(nx * ny * nz, 0, 0, 0);
    structure();
    std::int32_t l = 0;
    for (std::int32_t i = 0; i < nx; ++i)
        for (std::int32_t j = 0; j < ny; ++j)
            for (std::int32_t k = 0; k < nz; ++k) {
                ++l;
                place(l, -1.0 + (i + 0.5) * h, -1.0 + (j + 0.5) * h, -1.0 + (k + 0.5) * h);
                at(ip_pdomain_mass, l) = static_cast<float>(1.2 * h * h * h);
            }
    pdomain_locate_particles();
    double removed = 0.0;
    std::int32_t wrong = 0;
    for (std::int32_t p = 1; p <= l; ++p) {
        if (at(ip_pdomain_leak, p) == 1) {
            removed += at(ip_pdomain_mass, p);
            continue;
        }
        if (inside_any(ptr(ip_pdomain_coord) + 8 * (p - 1))) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    const double volume = 2 * 2.0 * 1.0 * 3.0 + 2.0 / 3.0; // two hexahedra and the tetrahedron
    EXPECT_NEAR(removed, 1.2 * volume, 0.03 * 1.2 * volume);
}

TEST_F(LocateParticles, FaceBucketsThatOverflowAskForFewerCells) {
    particle_arrays(1, 0, 0, 0);
    structure();
    const std::int32_t F = face_total;
    zeros(ip_pdomain_ptr_fbuk, F + 1);
    zeros(ip_pdomain_fbuk, 40 * F);
    zeros(ip_pdomain_facebuk, 6 * F);
    BucketGrid grid;
    const double box[6] = {-0.5, -0.5, -0.5, 4.5, 1.5, 5.5};
    std::copy_n(box, 6, grid.box);
    grid.n[0] = 500; // far finer than a grid of F cells: each face covers hundreds of cells
    grid.n[1] = grid.n[2] = 1;
    grid.cell[0] = 0.01;
    grid.cell[1] = 2.0;
    grid.cell[2] = 6.0;
    zeros(ip_pdomain_ptr_fbuk, 501);
    std::int32_t retry = 0;
    double scale = 1.0;
    pdomain_face_buckets(1, F, grid, retry, scale);
    EXPECT_EQ(retry, 1);
    EXPECT_GT(scale, 0.0);
    EXPECT_LT(scale, 1.0);
    // On a coarse grid every face fits, and each cell lists its faces in descending order.
    grid.n[0] = 5;
    grid.cell[0] = 1.0;
    pdomain_face_buckets(1, F, grid, retry, scale);
    ASSERT_EQ(retry, 0);
    const std::int32_t* p = ptr(ip_pdomain_ptr_fbuk);
    EXPECT_EQ(p[0], 1);
    for (std::int32_t c = 1; c <= 5; ++c)
        for (std::int32_t e = p[c - 1] + 1; e < p[c]; ++e)
            EXPECT_GT(at(ip_pdomain_fbuk, e - 1), at(ip_pdomain_fbuk, e));
    // The face x = 4 of hexahedron 2 lies in the last column only.
    for (std::int32_t k = 1; k <= F; ++k) {
        std::int32_t nodes[kFaceNodesMax];
        face_nodes(k, nodes);
        bool at_x4 = true;
        for (int j = 0; j < 4 && nodes[j] != 0; ++j)
            at_x4 = at_x4 && at(ip_node_coord, 3 * nodes[j] - 2) == 4.0;
        if (!at_x4) continue;
        EXPECT_EQ(at(ip_pdomain_facebuk, 6 * k - 5), 5);
        EXPECT_EQ(at(ip_pdomain_facebuk, 6 * k - 2), 5);
    }
}

class ParticleArrays : public pooltest::PoolFixture {};

TEST_F(ParticleArrays, SoilOverlapsShrinkInProportion) {
    const struct {
        const char* name;
        std::vector<std::array<float, 4>> grains; // x, y, z, radius
        std::vector<std::int32_t> leak;
        std::vector<float> radii;
    } cases[] = {
        {"overlapping pair", {{0, 0, 0, 0.6f}, {1, 0, 0, 0.4f}}, {0, 0}, {0.5994f, 0.3996f}},
        {"apart", {{0, 0, 0, 0.3f}, {1, 0, 0, 0.4f}}, {0, 0}, {0.3f, 0.4f}},
        {"out of play", {{0, 0, 0, 0.6f}, {1, 0, 0, 0.4f}}, {0, 1}, {0.6f, 0.4f}},
        {"single grain", {{2, 2, 2, 0.5f}}, {0}, {0.5f}},
        {"coincident grains", {{2, 2, 2, 0.5f}, {2, 2, 2, 0.5f}}, {0, 0}, {0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        const auto S = static_cast<std::int32_t>(c.grains.size());
        particle_arrays(1, 0, S, 0); // one air particle first, whose radius stays
        place(1, 0.0, 0.0, 0.0, 0.7);
        for (std::int32_t s = 0; s < S; ++s) {
            const auto& g = c.grains[static_cast<std::size_t>(s)];
            place(s + 2, g[0], g[1], g[2], g[3]);
            at(ip_pdomain_leak, s + 2) = c.leak[static_cast<std::size_t>(s)];
        }
        pdomain_remove_overlap();
        EXPECT_EQ(at(ip_pdomain_rad, 1), 0.7f) << c.name;
        for (std::int32_t s = 0; s < S; ++s) {
            EXPECT_FLOAT_EQ(at(ip_pdomain_rad, s + 2), c.radii[static_cast<std::size_t>(s)])
                << c.name;
            EXPECT_EQ(at(ip_pdomain_coord, 8 * (s + 1) + 4), at(ip_pdomain_rad, s + 2)) << c.name;
        }
    }
}

TEST_F(ParticleArrays, ManyGrainsEndWithoutAnyOverlap) {
    // Grains of radius 0.3 on a lattice of spacing 0.5 with a few hundred in a cloud.
    constexpr std::int32_t m = 8;
    particle_arrays(0, 0, m * m * m, 0);
    std::int32_t l = 0;
    for (std::int32_t i = 0; i < m; ++i)
        for (std::int32_t j = 0; j < m; ++j)
            for (std::int32_t k = 0; k < m; ++k)
                place(++l, 0.5 * i + 0.01 * (j % 3), 0.5 * j + 0.01 * (k % 2), 0.5 * k, 0.3);
    pdomain_remove_overlap();
    for (std::int32_t a = 1; a <= l; ++a)
        for (std::int32_t b = a + 1; b <= l; ++b) {
            const float* x = ptr(ip_pdomain_coord) + 8 * (a - 1);
            const float* y = ptr(ip_pdomain_coord) + 8 * (b - 1);
            const double d = std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
            ASSERT_LE(x[3] + y[3], d * (1.0 + 1e-6)) << a << " " << b;
        }
}

TEST_F(ParticleArrays, StartingEnergiesOfSoilAndSph) {
    particle_arrays(1, 0, 2, 2);
    for (std::int32_t l = 1; l <= 5; ++l)
        at(ip_pdomain_mass, l) = 2.0f;
    at(ip_pdomain_velo, 1) = 10.0f; // air: never booked here
    for (std::int32_t l : {2, 3}) {
        at(ip_pdomain_velo, 8 * (l - 1) + 1) = 3.0f;
        at(ip_pdomain_velo, 8 * (l - 1) + 3) = 4.0f;
    }
    at(ip_pdomain_leak, 3) = 1; // out of play: nothing
    at(ip_pdomain_velo, 8 * 3 + 2) = 1.0f;
    at(ip_pdomain_rad, 4) = 2.0f;
    at(ip_pdomain_rad, 5) = 1.0f;
    at(ip_pdomain_hist, 11 * 2 + 1) = 0.5f; // block 12 of SPH particle 1
    at(ip_pdomain_hist, 11 * 2 + 2) = 3.0f;
    pdomain_setup_state.kinetic = 1.0;
    pdomain_setup_state.energy = 10.0;
    pdomain_initial_energy();
    EXPECT_DOUBLE_EQ(pdomain_setup_state.kinetic, 1.0 + 25.0 + 1.0);
    EXPECT_DOUBLE_EQ(pdomain_setup_state.energy, 10.0 + 8.0 * 0.5 + 3.0);
    // Without SPH particles the energy total stays.
    particle_arrays(0, 0, 1, 0);
    pdomain_setup_state.energy = 10.0;
    pdomain_initial_energy();
    EXPECT_DOUBLE_EQ(pdomain_setup_state.energy, 10.0);
}

TEST_F(ParticleArrays, SphGridAndOverlapAllowanceBetweenBodies) {
    // SPH 1, 2 body 1; 3 body 2 at 0.1 from particle 2; 4 body 2 far away; 5 out of play.
    particle_arrays(0, 0, 0, 5);
    const float box[6] = {-10, -10, -10, 10, 10, 10};
    for (int k = 0; k < 6; ++k)
        at(ip_pdomain_rdata, k + 1) = box[k];
    const float xs[5][3] = {{0, 0, 0}, {0.5f, 0, 0}, {0.6f, 0, 0}, {5, 5, 5}, {0.55f, 0, 0}};
    const std::int32_t bodies[5] = {1, 1, 2, 2, 3};
    for (std::int32_t l = 1; l <= 5; ++l) {
        place(l, xs[l - 1][0], xs[l - 1][1], xs[l - 1][2]);
        at(ip_pdomain_id, l) = bodies[l - 1];
        at(ip_pdomain_cmat_sph, 5 + l) = 0.4f; // block 2: the SPH length
        at(ip_pdomain_hist, 16 * 5 + l) = -7.0f;
    }
    at(ip_pdomain_leak, 5) = 1;
    sph_overlap_init();
    const float u = 0.75f * 0.4f;
    EXPECT_FLOAT_EQ(at(ip_pdomain_hist, 16 * 5 + 1), 0.0f); // 0.6 from body 2: beyond reach
    EXPECT_NEAR(at(ip_pdomain_hist, 16 * 5 + 2), u - 0.1, 1e-6);
    EXPECT_NEAR(at(ip_pdomain_hist, 16 * 5 + 3), u - 0.1, 1e-6);
    EXPECT_FLOAT_EQ(at(ip_pdomain_hist, 16 * 5 + 4), 0.0f);
    EXPECT_EQ(at(ip_pdomain_hist, 16 * 5 + 5), -7.0f); // out of play: kept
    // Embedded in a host element: never limited.
    at(ip_pdomain_element, 2 * 4 - 1) = 3;
    sph_overlap_init();
    EXPECT_EQ(at(ip_pdomain_hist, 16 * 5 + 4), 1.0e20f);
    // Cells of the largest length; a single particle in play gives one cell; lengths all 0
    // give one cell per axis instead of a division by zero.
    std::vector<std::int32_t> pointers(26), list(5);
    std::int32_t n = 5;
    sph_bucket_grid_build(pointers.data(), list.data(), n);
    EXPECT_EQ(n, 5);
    // 5 / 0.4 gives 12 cells per axis, cut to about 5 N = 25 cells, then below 24: 2 x 2 x 2.
    EXPECT_EQ(at(ip_pdomain_idata, 41), 2);
    EXPECT_FLOAT_EQ(at(ip_pdomain_rdata, 81), 2.5f);
    for (std::int32_t l : {1, 2, 3})
        at(ip_pdomain_leak, l) = 1;
    for (std::int32_t l = 1; l <= 5; ++l)
        at(ip_pdomain_cmat_sph, 5 + l) = 0.0f;
    sph_bucket_grid_build(pointers.data(), list.data(), n);
    EXPECT_EQ((std::vector<std::int32_t>{at(ip_pdomain_idata, 41), at(ip_pdomain_idata, 42),
                                         at(ip_pdomain_idata, 43)}),
              (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(pointers[0], 1);
    EXPECT_EQ(pointers[1], 2);
    EXPECT_EQ(list[0], 4);
}

// The SPH grid against a plain build: the box of the particles in play within the domain box,
// each one's cell by the float rule, cells listing their particles ascending. Particles off the
// box, NaN coordinates and leaked ones; a flat axis; a zero bound whose sign comes from the
// first particle at it; grids too fine for the cells, or for the cells and the ranks, to be
// kept beside the pointers; the largest length, which sets the cells, on the first or the last
// SPH particle.
TEST_F(ParticleArrays, SphGridMatchesAPlainCountingSort) {
    const std::int32_t A = 3, H = 2, S = 1, P = 203, all = A + H + S + P;
    const struct {
        const char* name;
        float length;
        bool flat;
        bool zero;
        std::int32_t largest; // the SPH particle given length 0.3, or 0
    } cases[] = {{"plain", 0.15f, false, false, 0},       {"flat y", 0.15f, true, false, 0},
                 {"zero bound", 0.15f, false, true, 0},   {"fine grid", 0.004f, false, false, 0},
                 {"finer grid", 0.13f, false, false, 0},  {"largest first", 0.15f, false, false, 1},
                 {"largest last", 0.15f, false, false, P}};
    for (const auto& c : cases) {
        particle_arrays(A, H, S, P);
        for (int k = 0; k < 3; ++k) {
            at(ip_pdomain_rdata, k + 1) = -0.5f;
            at(ip_pdomain_rdata, k + 4) = 1.2f;
        }
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (std::int32_t l = A + H + S + 1; l <= all; ++l) {
            place(l, u(rng), c.flat ? 0.25f : u(rng), u(rng));
            at(ip_pdomain_cmat_sph, P + l - (A + H + S)) = c.length * (0.5f + 0.5f * u(rng));
            at(ip_pdomain_leak, l) = l % 9 == 0 ? 1 : 0;
        }
        if (c.largest > 0) at(ip_pdomain_cmat_sph, P + c.largest) = 0.3f;
        const std::int32_t f = A + H + S + 1;
        at(ip_pdomain_coord, 8 * (f + 4) + 1) = 3.0f;  // beyond the domain box: the last cell
        at(ip_pdomain_coord, 8 * (f + 5) + 3) = -2.0f; // below it: the first
        at(ip_pdomain_coord, 8 * (f + 6) + 1) = std::nanf("");
        if (c.zero)
            for (std::int32_t l = f + 10; l < f + 14; ++l) // -0 first, then +0
                at(ip_pdomain_coord, 8 * (l - 1) + 1) = l == f + 10 ? -0.0f : 0.0f;

        std::vector<std::int32_t> pointers(5 * all + 1, -1), list(P, -1);
        std::int32_t n = 0;
        sph_bucket_grid_build(pointers.data(), list.data(), n);
        ASSERT_EQ(n, P) << c.name;

        // Box in play, held to the domain box.
        float lo[3] = {1e20f, 1e20f, 1e20f}, hi[3] = {-1e20f, -1e20f, -1e20f};
        for (std::int32_t l = f; l <= all; ++l)
            for (int a = 0; a < 3; ++a)
                if (at(ip_pdomain_leak, l) == 0) {
                    const float x = at(ip_pdomain_coord, 8 * (l - 1) + a + 1);
                    if (x < lo[a]) lo[a] = x;
                    if (x > hi[a]) hi[a] = x;
                }
        std::int32_t cells[3];
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::max(lo[a], -0.5f);
            hi[a] = std::min(hi[a], 1.2f);
            cells[a] = at(ip_pdomain_idata, 41 + a);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(at(ip_pdomain_rdata, 84 + a)),
                      std::bit_cast<std::uint32_t>(lo[a]))
                << c.name << " axis " << a;
            EXPECT_EQ(at(ip_pdomain_rdata, 87 + a), hi[a]) << c.name;
            EXPECT_EQ(at(ip_pdomain_rdata, 81 + a), (hi[a] - lo[a]) / float(cells[a])) << c.name;
            if (c.largest > 0) { // few enough cells to stand as the lengths give them
                EXPECT_EQ(cells[a], static_cast<std::int32_t>((hi[a] - lo[a]) / double(0.3f)))
                    << c.name << " axis " << a;
            }
        }
        EXPECT_EQ(cells[1] == 1, c.flat) << c.name;
        const std::int64_t total = std::int64_t{cells[0]} * cells[1] * cells[2];
        if (c.length < 0.01f) {
            EXPECT_GT(total + 1 + P, 5 * all) << "the cells are meant to fill the pointers";
        } else if (c.length < 0.14f) {
            EXPECT_GT(total + 1 + 2 * P, 5 * all) << "no room meant for the ranks";
            EXPECT_LE(total + 1 + P, 5 * all) << "room meant for the cells";
        } else {
            EXPECT_LE(total + 1 + 2 * P, 5 * all) << "room meant for the cells and the ranks";
        }
        std::vector<std::vector<std::int32_t>> in(static_cast<std::size_t>(total));
        for (std::int32_t l = f; l <= all; ++l) {
            if (at(ip_pdomain_leak, l) != 0) continue;
            std::int64_t cell = 0, stride = 1;
            for (int a = 0; a < 3; ++a) {
                const float e = at(ip_pdomain_rdata, 81 + a);
                const float q =
                    e > 0.0f ? (at(ip_pdomain_coord, 8 * (l - 1) + a + 1) - lo[a]) / e : 0.0f;
                std::int32_t k =
                    q >= 0.0f ? static_cast<std::int32_t>(std::min(q, float(cells[a] - 1))) : 0;
                cell += stride * k;
                stride *= cells[a];
            }
            in[static_cast<std::size_t>(cell)].push_back(l);
        }
        std::vector<std::int32_t> want_pointers{1}, want_list;
        for (const auto& v : in) {
            want_list.insert(want_list.end(), v.begin(), v.end());
            want_pointers.push_back(static_cast<std::int32_t>(want_list.size()) + 1);
        }
        EXPECT_EQ(std::vector<std::int32_t>(pointers.begin(), pointers.begin() + total + 1),
                  want_pointers)
            << c.name;
        EXPECT_EQ(std::vector<std::int32_t>(list.begin(),
                                            list.begin() + std::ptrdiff_t(want_list.size())),
                  want_list)
            << c.name;
    }
}

// Many particles, so that the sort keeps each rank in the word of its particle's cell: spread
// over the cube, where every cell holds a few, and with half of them crowded into one cell,
// whose ranks no longer fit beside the cell number. Both must give the plain counting sort.
TEST_F(ParticleArrays, SphGridOfManyParticlesMatchesAPlainCountingSort) {
    const std::int32_t A = 2, H = 3, S = 1, P = 40000, all = A + H + S + P, f = A + H + S + 1;
    const float h = 1.0f / 49.5f; // 49 cells per axis over the unit cube
    for (const bool crowded : {false, true}) {
        const char* name = crowded ? "crowded" : "spread";
        particle_arrays(A, H, S, P);
        for (int k = 0; k < 3; ++k) {
            at(ip_pdomain_rdata, k + 1) = 0.0f;
            at(ip_pdomain_rdata, k + 4) = 1.0f;
        }
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (std::int32_t l = f; l <= all; ++l) {
            if (crowded && rng() % 2 == 0)
                place(l, 0.5 + 1e-4 * u(rng), 0.5 + 1e-4 * u(rng), 0.5 + 1e-4 * u(rng));
            else
                place(l, u(rng), u(rng), u(rng));
            at(ip_pdomain_cmat_sph, P + l - (f - 1)) = h * (0.5f + 0.5f * u(rng));
            at(ip_pdomain_leak, l) = rng() % 7 == 0 ? 1 : 0;
        }
        at(ip_pdomain_cmat_sph, P + 17) = h;
        place(f + 3, 0.5, 7.0, 0.5);  // beyond the domain box: the last cell along y
        place(f + 8, -3.0, 0.5, 0.5); // below it: the first along x
        at(ip_pdomain_leak, f + 3) = at(ip_pdomain_leak, f + 8) = 0;

        std::vector<std::int32_t> pointers(5 * all + 1, -1), list(P, -1);
        std::int32_t n = 0;
        sph_bucket_grid_build(pointers.data(), list.data(), n);
        ASSERT_EQ(n, P) << name;
        std::int32_t cells[3];
        float lo[3], e[3];
        for (int a = 0; a < 3; ++a) {
            cells[a] = at(ip_pdomain_idata, 41 + a);
            e[a] = at(ip_pdomain_rdata, 81 + a);
            lo[a] = at(ip_pdomain_rdata, 84 + a);
            EXPECT_EQ(cells[a], 49) << name << " axis " << a;
        }
        const std::int64_t total = std::int64_t{cells[0]} * cells[1] * cells[2];
        ASSERT_LE(total + 1 + 2 * P, 5 * all) << "room meant for the cells and the ranks";

        std::vector<std::vector<std::int32_t>> in(static_cast<std::size_t>(total));
        for (std::int32_t l = f; l <= all; ++l) {
            if (at(ip_pdomain_leak, l) != 0) continue;
            std::int64_t cell = 0, stride = 1;
            for (int a = 0; a < 3; ++a) {
                const float q = (at(ip_pdomain_coord, 8 * (l - 1) + a + 1) - lo[a]) / e[a];
                cell += stride * (q >= 0.0f ? static_cast<std::int32_t>(
                                                  std::min(q, float(cells[a] - 1)))
                                            : 0);
                stride *= cells[a];
            }
            in[static_cast<std::size_t>(cell)].push_back(l);
        }
        std::size_t most = 0;
        std::vector<std::int32_t> want_pointers{1}, want_list;
        for (const auto& v : in) {
            most = std::max(most, v.size());
            want_list.insert(want_list.end(), v.begin(), v.end());
            want_pointers.push_back(static_cast<std::int32_t>(want_list.size()) + 1);
        }
        // The ranks of a cell fit beside the cell number below 2^(31 - bits of the cells).
        const std::size_t fit = std::size_t{1}
                                << (31 - std::bit_width(static_cast<std::uint64_t>(total - 1)));
        EXPECT_EQ(most >= fit, crowded) << name << ": " << most << " in one cell";
        EXPECT_EQ(std::vector<std::int32_t>(pointers.begin(), pointers.begin() + total + 1),
                  want_pointers)
            << name;
        EXPECT_EQ(std::vector<std::int32_t>(list.begin(),
                                            list.begin() + std::ptrdiff_t(want_list.size())),
                  want_list)
            << name;
    }
}

// A cube of m^3 high-explosive particles of spacing h, radius h / 2, all in group k.
void explosive_cube(std::int32_t m, double h, float velocity, std::int32_t k) {
    particle_arrays(0, m * m * m, 0, 0);
    std::int32_t l = 0;
    for (std::int32_t i = 0; i < m; ++i)
        for (std::int32_t j = 0; j < m; ++j)
            for (std::int32_t q = 0; q < m; ++q) {
                place(++l, h * i, h * j, h * q, h / 2);
                at(ip_pdomain_vdet, l) = velocity;
                at(ip_pdomain_fdet, l) = k;
                at(ip_pdomain_tdet, l) = 1e20f;
            }
}

TEST_F(ParticleArrays, GroupLightsFromItsMarkedParticleLayerByLayer) {
    constexpr std::int32_t m = 6;
    constexpr double h = 0.01, D = 8000.0, t0 = 0.002;
    explosive_cube(m, h, static_cast<float>(D), 3);
    time_data[kCurrentTime] = t0;
    at(ip_pdomain_tdet, 1) = -1e20f; // the ignition particle at the origin corner
    at(ip_pdomain_fdet, 2) = 4;      // another group: untouched
    at(ip_pdomain_tdet, 2) = 5.0f;
    place(m * m * m, 1.0, 1.0, 1.0, h / 2); // far from all others: never reached
    pdomain_detonation_times(3, 1, m * m * m, nullptr);
    EXPECT_FLOAT_EQ(at(ip_pdomain_tdet, 1), static_cast<float>(t0));
    EXPECT_EQ(at(ip_pdomain_tdet, 2), 5.0f);
    EXPECT_EQ(at(ip_pdomain_fdet, 2), 4);
    EXPECT_EQ(at(ip_pdomain_tdet, m * m * m), 1e20f);
    for (std::int32_t l = 3; l < m * m * m; ++l) {
        EXPECT_EQ(at(ip_pdomain_fdet, l), 0) << l;
        const float* x = ptr(ip_pdomain_coord) + 8 * (l - 1);
        const double d = std::hypot(x[0], x[1], x[2]);
        const double t = at(ip_pdomain_tdet, l);
        ASSERT_LT(t, 1e19) << l;
        // Never before the straight front, at most the detour along the lattice axes.
        EXPECT_GE(t, (t0 + d / D) * (1 - 1e-6)) << l;
        EXPECT_LE(t, (t0 + (x[0] + x[1] + x[2]) / D) * (1 + 1e-6)) << l;
    }
}

TEST_F(ParticleArrays, UnmarkedGroupStartsNearTheCommandPointAndZeroSpeedsStayFinite) {
    constexpr std::int32_t m = 4;
    constexpr double h = 0.01;
    explosive_cube(m, h, 0.0f, 1);
    time_data[kCurrentTime] = 0.0;
    const double point[3] = {0.031, 0.029, 0.03}; // nearest the far corner particle
    pdomain_detonation_times(1, 1, m * m * m, point);
    EXPECT_EQ(at(ip_pdomain_tdet, m * m * m), 0.0f);
    for (std::int32_t l = 1; l < m * m * m; ++l) {
        const float t = at(ip_pdomain_tdet, l);
        EXPECT_TRUE(std::isfinite(t) && t > 0.0f && t < 1e19f) << l << " " << t;
        EXPECT_EQ(at(ip_pdomain_fdet, l), 0);
    }
}

TEST_F(ParticleArrays, GpuHandOverRepackagesTheDomainWords) {
    particle_arrays(3, 2, 1, 4);
    for (auto a : {ip_pdomain_cparm, ip_pdomain_isph})
        zeros(a, 100);
    for (auto a : {ip_pdomain_xi, ip_pdomain_cmat_soil, ip_pdomain_oxygen, ip_pdomain_relrate,
                   ip_pdomain_threshold, ip_pdomain_stress, ip_pdomain_cmat_sph})
        zeros(a, 60);
    zeros(ip_pdomain_hist, 23 * 4);
    // One sub-domain record per kind (id, code, count) and the SPH record of the water.
    zeros(ip_pdomain_ipart, 40);
    const std::int32_t codes_of[4][3] = {{1, 1001, 3}, {2, 2002, 2}, {3, 3001, 1}, {4, 4001, 4}};
    for (int r = 0; r < 4; ++r)
        std::copy_n(codes_of[r], 3, ptr(ip_pdomain_ipart) + 10 * r);
    const std::int32_t water[5] = {1, 8, 1, 4, 0};
    std::copy_n(water, 5, ptr(ip_pdomain_isph));
    float* coord = ptr(ip_pdomain_coord);
    for (int i = 0; i < 10; ++i) {
        coord[8 * i] = 0.1f * static_cast<float>(i);
        coord[8 * i + 3] = 0.01f * static_cast<float>(i + 1);
    }
    ptr(ip_pdomain_leak)[4] = 1;
    std::int32_t* id = ptr(ip_pdomain_idata);
    float* rd = ptr(ip_pdomain_rdata);
    for (int k = 0; k < 6; ++k) {
        rd[k] = static_cast<float>(k + 1);
        id[19 + k] = 0;
    }
    id[21] = 2;
    rd[9] = 7.0f;
    rd[10] = 8.0f;
    rd[11] = 9.0f;
    rd[17] = 0.3f;
    rd[18] = 1e6f;
    id[37] = 2;
    std::int32_t ctype = 1, n = 10, cand = 10, curves = 0, contacts = 0, faces = 0, nodes = 0,
                 parts = 0, blocks = 23, sx = 1, sy = 0, sz = 1, records = 4;
    double hmax = 3.0;
    std::vector<std::int32_t> lc_idat(1);
    std::vector<double> mat(200), lc_val(1);
    mat[0] = 1000.0;
    const auto hand_over = [&] {
        pdomain_gpu_init(
            ctype, n, cand, curves, contacts, faces, nodes, parts, blocks, hmax, sx, sy, sz,
            ptr(ip_pdomain_leak), ptr(ip_pdomain_cparm), ptr(ip_pdomain_coord), ptr(ip_pdomain_xi),
            ptr(ip_pdomain_cmat_soil), ptr(ip_pdomain_cmat_sph), records, ptr(ip_pdomain_ipart), id,
            rd, ptr(ip_pdomain_isph), ptr(ip_pdomain_reactant), ptr(ip_pdomain_oxygen),
            ptr(ip_pdomain_relrate), ptr(ip_pdomain_threshold), mat.data(), ptr(ip_pdomain_pres),
            ptr(ip_pdomain_stress), ptr(ip_pdomain_hist), lc_idat.data(), lc_val.data());
    };
    // Without a solver object the hand-over does nothing.
    gpu::gpu_solver_reset();
    hand_over();
    ASSERT_EQ(gpu::gpuSolver, nullptr);
    std::int32_t stop = 0;
    const std::int32_t phases[70] = {};
    gpu::gpu_solver_make(0, 1, phases, -1, 0, nullptr, 0, 0, 0, "", "", "", &stop);
    hand_over();
    ASSERT_NE(gpu::gpuSolver->particlesModule, nullptr);
    const gpu::ParticlesModule& m = *gpu::gpuSolver->particlesModule;
    const gpu::ParticlesSetupParam& g = m.setupParam();
    EXPECT_EQ((std::vector<std::int32_t>(g.values, g.values + 9)),
              (std::vector<std::int32_t>{1, 10, 10, 0, 0, 0, 0, 0, 23}));
    EXPECT_EQ(g.p10, 3.0f);
    EXPECT_EQ(g.p35, 2);
    // The records built for the call are gone with it; the module keeps its own copies.
    EXPECT_EQ(std::vector<float>(m.setupRecord().domain_box, m.setupRecord().domain_box + 6),
              (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<std::int32_t>(m.setupRecord().wall_flags, m.setupRecord().wall_flags + 6),
              (std::vector<std::int32_t>{0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(
        std::vector<std::int32_t>(m.setupRecord().physics_flags, m.setupRecord().physics_flags + 3),
        (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(g.p15, 4);
    EXPECT_EQ(g.arrays2[0], ptr(ip_pdomain_ipart));
    EXPECT_EQ(g.arrays2[2], mat.data());
    EXPECT_EQ(g.arrays2[3], ptr(ip_pdomain_leak));
    EXPECT_EQ(g.arrays2[14], ptr(ip_pdomain_pres) + 6); // from the first SPH particle on
    EXPECT_EQ(g.arrays2[18], lc_val.data());
    // What the module made of them: the kind counts from the sub-domain records, the water's
    // material, the particles with their radii and the one that left.
    EXPECT_EQ(m.kindCount(1), 3u);
    EXPECT_EQ(m.kindCount(2), 2u);
    EXPECT_EQ(m.kindCount(3), 1u);
    EXPECT_EQ(m.kindCount(4), 4u);
    ASSERT_EQ(m.sphMaterials().size(), 1u);
    EXPECT_EQ(m.sphMaterials()[0].material_type, 8);
    EXPECT_EQ(m.sphMaterials()[0].count, 4);
    EXPECT_EQ(m.sphMaterials()[0].parameters[0], 1000.0);
    const gpu::ParticleSetupRecord& rec = m.setupRecord();
    EXPECT_EQ(rec.positions[7].x, 0.7f);
    EXPECT_EQ(rec.positions[7].w, 0.08f);
    EXPECT_EQ(rec.state_flags[4], 1u);
    EXPECT_EQ(rec.state_flags[5], 0u);
    EXPECT_EQ(rec.sph_values, ptr(ip_pdomain_pres) + 6);
    gpu::gpu_solver_reset();
}

} // namespace

// ---- whole runs --------------------------------------------------------------------------

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_with;

const std::string kAirBox = std::string(TERVANE_TEST_DECKS) + "/particles/air_box.k";
TEST(PdomainStartDeck, CleanupCommandsAreEchoedAndTheRunGoesOn) {
    DeckRun r;
    run_deck_with(r, kAirBox,
                  "*PARTICLE_DOMAIN_CLEANUP\n1, 1.0e-4, 0, 0, 0.5\n0, 0, 1\n"
                  "*PARTICLE_DOMAIN_CLEANUP\n\"Far corner grains of the box\"\n"
                  "1, 2.0e-4\n1, 0, 0\n");
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    const std::size_t block = info.find("[ PARTICLE CLEANUP ]");
    ASSERT_NE(block, std::string::npos) << info;
    const std::string rest = info.substr(block);
    EXPECT_NE(rest.find("\n  TITLE                       -no title-\n"), std::string::npos) << rest;
    EXPECT_NE(rest.find("\n  TITLE                       Far corner grains of\n"),
              std::string::npos)
        << rest;
    EXPECT_NE(rest.find("\n  Sub-domain ID               1"), std::string::npos) << rest;
    EXPECT_NE(rest.find("\n  Direction of motion"), std::string::npos) << rest;
}

// A solid plate inside the air: the build goes through the removal of the air in the plate
// and the particles then meet the plate's faces to the end of the run.
TEST(PdomainStartDeck, PlateInsideTheAirReachesTheParticleStep) {
    std::string deck = tervane::testing::slurp(kAirBox);
    deck.replace(deck.find("0, 0, 2000"), 10, "P, 1, 2000");
    DeckRun r;
    tervane::testing::run_deck_text(
        r, tervane::testing::with_before_end(
               deck, "*COMPONENT_BOX\n1, 1, 8, 8, 2\n0.3, 0.3, 0.45, 0.7, 0.7, 0.55\n"
                     "*MAT_ELASTIC\n1, 7850, 2.1e11, 0.3\n*PART\n1, 1\n"));
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.res.out.find("Termination at time"), std::string::npos) << r.res.out;
}

} // namespace
