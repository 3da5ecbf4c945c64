// The round trip of the cell state around erosion hand-overs, the gas under SPH particles and
// the deactivation hook: however many elements erode in a cycle, the state is fetched once and
// handed back once; the gas under the particles goes, and with the mass balance the other cells
// take it back; a deactivated element of a gas or explosive part fills the blocked cells whose
// centres it holds.
#include "cfd/cfd_coupling.hpp"
#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_erosion.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/element_fixture.hpp"
#include "model/feature_counts.hpp"
#include "model/part_reals.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

using namespace tervane;

namespace {

template <Pool P> void grow_to(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

// Four unit cells along x, gas of density 1, 2, 3, 4 and energy 10 times that; one SPH
// particle of size 1 at x (0 particles in the other groups).
struct SphGrid {
    explicit SphGrid(float x, std::int32_t balance) {
        grow_to(ip_cfd_idata, 100);
        grow_to(ip_cfd_rdata, 100);
        for (auto a : {ip_cfd_enrg, ip_cfd_densg, ip_cfd_pres})
            grow_to(a, 4);
        grow_to(ip_pdomain_idata, 100);
        grow_to(ip_pdomain_coord, 8);
        for (std::int32_t w = 1; w <= 100; ++w)
            at(ip_cfd_idata, w) = 0;
        at(ip_cfd_idata, 2) = 4;
        at(ip_cfd_idata, 3) = 1;
        at(ip_cfd_idata, 4) = 1;
        at(ip_cfd_idata, 28) = balance;
        for (int a = 0; a < 3; ++a) {
            at(ip_cfd_rdata, 12 + a) = 0.0f;
            at(ip_cfd_rdata, 15 + a) = a == 0 ? 4.0f : 1.0f;
        }
        for (std::int32_t w = 1; w <= 3; ++w)
            at(ip_pdomain_idata, w) = 0;
        at(ip_pdomain_idata, 4) = 1;
        const float p[8] = {x, 0.5f, 0.5f, 1.0f, 0, 0, 0, 0};
        for (int k = 0; k < 8; ++k)
            at(ip_pdomain_coord, k + 1) = p[k];
        fill();
        saved_present = cfd_domain_present;
        saved_pdomains = pdomain_count;
        cfd_domain_present = 1;
        pdomain_count = 1;
    }
    ~SphGrid() {
        cfd_domain_present = saved_present;
        pdomain_count = saved_pdomains;
    }
    void fill() {
        for (std::int32_t c = 1; c <= 4; ++c) {
            at(ip_cfd_densg, c) = static_cast<float>(c);
            at(ip_cfd_enrg, c) = 10.0f * c;
            at(ip_cfd_pres, c) = 4.0f * c;
        }
    }
    static std::vector<float> of(NamedArray<Pool::s> a) {
        return {at(a, 1), at(a, 2), at(a, 3), at(a, 4)};
    }
    std::int32_t saved_present = 0, saved_pdomains = 0;
};

} // namespace

TEST(CfdErosion, TwoErosionsInACycleFetchOnceAndHandBackOnce) {
    SphGrid g(2.0f, 0); // the particle straddles cells 2 and 3
    at(ip_cfd_idata, 33) = 1;
    at(ip_cfd_idata, 42) = 1;
    at(ip_cfd_idata, 43) = 1;
    for (int erosion = 0; erosion < 2; ++erosion) {
        cfd_erosion_fetch(2);
        EXPECT_EQ(at(ip_cfd_idata, 33), 2);
        EXPECT_EQ(at(ip_cfd_idata, 42), 2);
        EXPECT_EQ(at(ip_cfd_idata, 43), 1); // another family's history is not fetched
    }
    cfd_fsi_update();
    EXPECT_EQ(at(ip_cfd_idata, 33), 1);
    for (std::int32_t w = 41; w <= 49; ++w)
        EXPECT_EQ(at(ip_cfd_idata, w), 1) << w;
    // The hand-back cleared the gas under the particle, without the balance: it is lost.
    EXPECT_EQ(SphGrid::of(ip_cfd_densg), (std::vector<float>{1, 0, 0, 4}));
    EXPECT_EQ(SphGrid::of(ip_cfd_enrg), (std::vector<float>{10, 0, 0, 40}));
    EXPECT_EQ(SphGrid::of(ip_cfd_pres), (std::vector<float>{4, 0, 0, 16}));
    // A second call in the cycle hands nothing back.
    g.fill();
    cfd_fsi_update();
    EXPECT_EQ(SphGrid::of(ip_cfd_densg), (std::vector<float>{1, 2, 3, 4}));
    // Without explosive elements nothing is fetched at all.
    at(ip_cfd_idata, 33) = 0;
    cfd_erosion_fetch(2);
    EXPECT_EQ(at(ip_cfd_idata, 33), 0);
}

TEST(CfdErosion, SphCellsGiveTheirGasToTheOthersWithTheMassBalance) {
    {
        SphGrid g(2.0f, 1);
        cfd_clear_sph_cells();
        // Cells 1 and 4 hold density 5 between them and take the 5 removed by their shares.
        EXPECT_EQ(SphGrid::of(ip_cfd_densg), (std::vector<float>{2, 0, 0, 8}));
        EXPECT_EQ(SphGrid::of(ip_cfd_enrg), (std::vector<float>{20, 0, 0, 80}));
    }
    {
        // Straddling the grid's lower face: the first cell is cleared, nothing below it.
        SphGrid g(0.2f, 0);
        cfd_clear_sph_cells();
        EXPECT_EQ(SphGrid::of(ip_cfd_densg), (std::vector<float>{0, 2, 3, 4}));
    }
    {
        // Wholly outside the grid: nothing changes.
        SphGrid g(-0.6f, 1);
        cfd_clear_sph_cells();
        EXPECT_EQ(SphGrid::of(ip_cfd_densg), (std::vector<float>{1, 2, 3, 4}));
    }
}

namespace {

// The fixture's hexahedron 1 (x 0..2, y 0..1, z 0..3, node n moving at (n, n, n)) in a grid of
// 4 x 1 x 3 unit cells, all blocked but cell 2; its part 1 (index 1) carries a CFD fluid.
class CfdDeactivation : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        grow_to(ip_cfd_idata, 100);
        grow_to(ip_cfd_rdata, 100);
        at(ip_cfd_idata, 2) = 4;
        at(ip_cfd_idata, 3) = 1;
        at(ip_cfd_idata, 4) = 3;
        at(ip_cfd_rdata, 15) = 4.0f;
        at(ip_cfd_rdata, 16) = 1.0f;
        at(ip_cfd_rdata, 17) = 3.0f;
        for (auto a : {ip_cfd_densg, ip_cfd_enrg, ip_cfd_pres, ip_cfd_ohm, ip_cfd_eta, ip_cfd_eoff,
                       ip_cfd_tdet})
            grow_to(a, 12);
        grow_to(ip_cfd_velo, 48);
        grow_to(ip_cfd_prop, 13 * 12);
        grow_to(ip_cfd_block, 12);
        grow_to(ip_cfd_mapped, 12);
        for (std::int32_t c = 1; c <= 12; ++c) {
            at(ip_cfd_block, c) = c == 2 ? 0 : 2;
            at(ip_cfd_densg, c) = 9.0f;
        }
        grow_to(ip_part_rdata, 2 * kPartRealWords);
        cfd_domain_present = 1;
        time_data[kTimeStep] = 2.5e-6;
    }
    double& word(std::int32_t w) { return at(ip_part_rdata, w); }
    static float prop(std::int32_t component, std::int32_t c) {
        return at(ip_cfd_prop, 12 * (component - 1) + c);
    }
};

} // namespace

TEST_F(CfdDeactivation, GasPartFillsTheBlockedCellsItHoldsWithItsOwnGas) {
    word(300) = 1.0;
    const double gas[4] = {1.5, 0.4, 2.5e5, 700.0}; // density, gamma - 1, energy, Cv
    for (int k = 0; k < 4; ++k)
        word(301 + k) = gas[k];
    std::int32_t flag = -1;
    cfd_activate_elements(1, 2, 1, flag);
    EXPECT_EQ(flag, -1); // only an explosive part chooses a detonation set
    // Centres inside: x 0.5 and 1.5 at every height (cells 1, 2, 5, 6, 9, 10); cell 2 is open
    // and stays as it is.
    for (std::int32_t c = 1; c <= 12; ++c) {
        SCOPED_TRACE(c);
        const bool filled = c == 1 || c == 5 || c == 6 || c == 9 || c == 10;
        EXPECT_EQ(at(ip_cfd_block, c), filled || c == 2 ? 0 : 2);
        EXPECT_EQ(at(ip_cfd_densg, c), filled ? 1.5f : 9.0f);
        if (!filled) continue;
        EXPECT_EQ(at(ip_cfd_enrg, c), 2.5e5f);
        EXPECT_EQ(at(ip_cfd_ohm, c), 0.4f);
        EXPECT_EQ(at(ip_cfd_eta, c), 0.0f);
        EXPECT_EQ(prop(1, c), 1.5f);
        EXPECT_EQ(prop(13, c), 700.0f);
        EXPECT_EQ(at(ip_cfd_tdet, c), 1.0e20f);
    }
    // Cell 1, centre (0.5, 0.5, 0.5): natural (-1/2, 0, -2/3), bottom corners 2.5, top 6.5.
    for (int a = 1; a <= 3; ++a)
        EXPECT_NEAR(at(ip_cfd_velo, a), 19.0 / 6.0, 1e-5);
    // The next advance rebuilds the blocking, at no more than the structural step.
    EXPECT_EQ(at(ip_cfd_idata, 23), 1);
    EXPECT_EQ(cfd_dt, 2.5e-6);
}

TEST_F(CfdDeactivation, ExplosivePartTakesItsFirstSetWithoutATriggeredPoint) {
    word(300) = 2.0;
    const double he[7] = {1600, 3.7e11, 3.2e9, 4.15, 0.95, 0.3, 7.0e9}; // rho, A, B, R1, R2, w, E0
    for (int k = 0; k < 7; ++k)
        word(301 + k) = he[k];
    std::int32_t flag = -1;
    cfd_activate_elements(1, 2, 1, flag);
    EXPECT_EQ(flag, 1);
    const std::int32_t c = 9;
    EXPECT_EQ(at(ip_cfd_densg, c), 1600.0f);
    EXPECT_EQ(at(ip_cfd_eta, c), 1.0f);
    EXPECT_EQ(at(ip_cfd_enrg, c), 0.0f);
    EXPECT_EQ(at(ip_cfd_ohm, c), 0.3f);
    EXPECT_EQ(at(ip_cfd_eoff, c), static_cast<float>(7.0e9 / 1600));
    const float jwl[4] = {3.7e11f, 3.2e9f, 4.15f, 0.95f};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(prop(3 + k, c), jwl[k]);
    // A part without a fluid kind is left alone.
    word(300) = 0.0;
    at(ip_cfd_block, 3) = 2;
    at(ip_cfd_idata, 23) = 0;
    cfd_activate_elements(2, 2, 1, flag);
    EXPECT_EQ(at(ip_cfd_idata, 23), 0);
    EXPECT_EQ(at(ip_cfd_block, 3), 2);
}

namespace {

// The same hexahedron as the only coupled element of the grid, for the blocking table.
class CfdBlockingTable : public CfdDeactivation {
  protected:
    void SetUp() override {
        CfdDeactivation::SetUp();
        grow_to(solid_family(2).fail, 2);
        grow_to(ip_cfd_solid, 2);
        at(ip_cfd_solid, 1) = 1;
        at(ip_cfd_solid, 2) = 2;
        at(ip_cfd_idata, 5) = 1;
        grow_to(ip_cfd_sint_eid, 24);
        grow_to(ip_cfd_sint_parloc, 36);
        grow_to(ip_cfd_sint_dmin, 12);
        grow_to(ip_cfd_fracblock, 12);
        grow_to(ip_cfd_sint_ecell, 9 * 2);
    }
    static std::vector<std::int32_t> block() {
        std::vector<std::int32_t> b;
        for (std::int32_t c = 1; c <= 12; ++c)
            b.push_back(at(ip_cfd_block, c));
        return b;
    }
};

} // namespace

TEST_F(CfdBlockingTable, ThickModesMarkTheCellsTheElementCoversAndItsNeighbours) {
    // The element covers x 0..2 of the 4 x 1 x 3 cells (cells 1, 2, 5, 6, 9, 10, x fastest).
    struct Case {
        std::int32_t mode;
        std::vector<std::int32_t> block;
    };
    const Case cases[] = {
        // Thin: covered cells full, their free neighbours along x partial.
        {0, {2, 2, 1, 0, 2, 2, 1, 0, 2, 2, 1, 0}},
        // Thick: covered cells partial, those with covered or border cells all round full.
        {1, {2, 1, 0, 0, 2, 1, 0, 0, 2, 1, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        at(ip_cfd_idata, 25) = k.mode;
        cfd_blocking_update();
        EXPECT_EQ(block(), k.block);
        for (const std::int32_t c : {1, 2, 5, 6, 9, 10}) {
            EXPECT_EQ(at(ip_cfd_sint_eid, 2 * c - 1), 1) << c;
            EXPECT_EQ(at(ip_cfd_sint_eid, 2 * c), 2) << c;
        }
        EXPECT_EQ(at(ip_cfd_sint_eid, 2 * 3 - 1), 0);
        // Per element and family the number of cells it owns.
        EXPECT_EQ(at(ip_cfd_sint_ecell, 2), 6);
        // The owner's natural point of cell 1 is the sample nearest its centre (0.5, 0.5, 0.5):
        // 4 x 3 x 6 samples over +-0.99, in x -0.33, in y 0, in z -0.594.
        EXPECT_NEAR(at(ip_cfd_sint_parloc, 1), -0.33f, 1e-6);
        EXPECT_NEAR(at(ip_cfd_sint_parloc, 2), 0.0f, 1e-6);
        EXPECT_NEAR(at(ip_cfd_sint_parloc, 3), -0.594f, 1e-6);
    }
}

TEST_F(CfdBlockingTable, AnElementBelowTheLowerCornerBlocksNothing) {
    // The grid moved to start at x 1.995: the element's box still reaches it, but its samples
    // in x (at 0.01, 0.67, 1.33 and 1.99) all lie below the corner, where a plain truncation
    // of the cell index would put the last two into the first layer.
    at(ip_cfd_rdata, 12) = 1.995f;
    at(ip_cfd_rdata, 15) = 5.995f;
    at(ip_cfd_idata, 25) = 0;
    cfd_blocking_update();
    EXPECT_EQ(block(), std::vector<std::int32_t>(12, 0));
    EXPECT_EQ(at(ip_cfd_sint_ecell, 2), 0);
}

TEST_F(CfdBlockingTable, AHexahedronTakesTheCellsATetrahedronClaimedWhateverDistanceWasLeft) {
    // The tetrahedron's apex moved down into the hexahedron (to z 1), so both sample the cells
    // 5, 6, 9, 10. A hexahedron's distances are kept per cell from call to call; the one left
    // by a call in which it owned the cell alone must not stop it from taking the cell back
    // from a tetrahedron, which keeps no distance of its own.
    at(ip_node_coord, 3 * 12 + 3) = 1.0;
    grow_to(solid_family(1).fail, 1);
    grow_to(ip_cfd_solid, 4);
    at(ip_cfd_idata, 5) = 2;
    at(ip_cfd_idata, 25) = 0;
    const std::int32_t tet[2] = {1, 1}, hex[2] = {1, 2};
    const auto owners = [] {
        std::vector<std::int32_t> t;
        for (std::int32_t c = 1; c <= 12; ++c)
            t.push_back(at(ip_cfd_sint_eid, 2 * c));
        return t;
    };
    const std::vector<std::int32_t> hexahedron = {2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 0, 0};
    for (const bool tet_first : {true, false}) {
        SCOPED_TRACE(tet_first);
        const std::int32_t* first = tet_first ? tet : hex;
        const std::int32_t* second = tet_first ? hex : tet;
        for (int k = 0; k < 2; ++k) {
            at(ip_cfd_solid, 1 + k) = first[k];
            at(ip_cfd_solid, 3 + k) = second[k];
        }
        // The tetrahedron alone: it owns some of the four cells, and nothing else.
        at(solid_family(2).fail, 1) = 1;
        cfd_blocking_update();
        EXPECT_GT(at(ip_cfd_sint_ecell, 1), 0);
        for (const std::int32_t c : {1, 2, 3, 4, 7, 8, 11, 12})
            EXPECT_EQ(at(ip_cfd_sint_eid, 2 * c), 0) << c;
        // The hexahedron alone, leaving its distances behind.
        at(solid_family(2).fail, 1) = 0;
        at(solid_family(1).fail, 1) = 1;
        cfd_blocking_update();
        EXPECT_EQ(owners(), hexahedron);
        // Both: in either list order the hexahedron owns every cell it samples.
        at(solid_family(1).fail, 1) = 0;
        cfd_blocking_update();
        EXPECT_EQ(owners(), hexahedron);
        EXPECT_EQ(at(ip_cfd_sint_ecell, 1), 0);
        EXPECT_EQ(at(ip_cfd_sint_ecell, 2), 6);
        // Its natural point, the sample nearest the centre of cell 9 (0.5, 0.5, 2.5).
        EXPECT_NEAR(at(ip_cfd_sint_parloc, 3 * 9 - 2), -0.33f, 1e-6);
        EXPECT_NEAR(at(ip_cfd_sint_parloc, 3 * 9), 0.594f, 1e-6);
    }
}

TEST_F(CfdBlockingTable, AHexahedronCutByTheGridEdgeClaimsJustItsSamplesInside) {
    // The hexahedron made a box 1.4 x 0.1 x 2.4 at (1, 0, 0); on cells 1 x 2 x 2 it takes
    // 3 x 1 x 5 samples, an odd count whose pairs straddle the rows. The grid is moved so that
    // its edges cut the samples apart, inside samples sharing pairs with outside ones. Each
    // case is checked against the samples worked out here: the cells blocked, their owner and
    // the natural point of the sample nearest each cell's centre. (The grid holds the origin
    // in its first cell, which no sample reaches: a point of zero weights would.)
    const double L[3] = {1.4, 0.1, 2.4};
    const std::int32_t* nodes = ptr(solid_family(2).node);
    const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int k = 0; k < 8; ++k)
        for (int a = 0; a < 3; ++a)
            at(ip_node_coord, 3 * std::int64_t{nodes[k] - 1} + a + 1) =
                (a == 0 ? 1.0 : 0.0) + corner[k][a] * L[a];
    at(ip_cfd_rdata, 16) = 2.0f;
    at(ip_cfd_idata, 25) = 0;
    const std::int32_t n[3] = {3, 1, 5};
    const double natural[2][5] = {{-0.99, 0.0, 0.99}, {-0.99, -0.495, 0.0, 0.495, 0.99}};
    struct Case {
        float x0, z0; // the grid's lower corner in x and z; 4 cells of 1 in x, 3 of 2 in z
        std::int32_t inside;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 15},  // all in
        {1.3f, 0.0f, 10},  // the first column below the corner
        {-1.9f, 0.0f, 10}, // the last column beyond the upper corner
        {0.0f, 0.3f, 12},  // the first sample of every column below
        {0.0f, -5.0f, 6},  // the last three of every column beyond
        {1.3f, 0.3f, 8},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.x0 << ", " << k.z0);
        at(ip_cfd_rdata, 12) = k.x0;
        at(ip_cfd_rdata, 15) = k.x0 + 4.0f;
        at(ip_cfd_rdata, 14) = k.z0;
        at(ip_cfd_rdata, 17) = k.z0 + 6.0f;
        // The samples in order (z fastest): the nearest to each cell centre, first on ties.
        std::vector<double> best(12, 1.0e30);
        std::vector<std::array<float, 3>> point(12);
        std::int32_t inside = 0;
        for (int i = 0; i < n[0]; ++i)
            for (int m = 0; m < n[2]; ++m) {
                const double p[3] = {natural[0][i], 0.0, natural[1][m]};
                const double lo[3] = {k.x0, 0.0, k.z0}, d[3] = {1.0, 2.0, 2.0};
                std::int32_t ix[3];
                double s2 = 0.0;
                bool in = true;
                for (int a = 0; a < 3; ++a) {
                    const double x = (a == 0 ? 1.0 : 0.0) + (1.0 + p[a]) / 2.0 * L[a];
                    const double r = (x - lo[a]) / d[a];
                    in = in && r >= 0.0 && r < (a == 0 ? 4 : a == 1 ? 1 : 3);
                    ix[a] = in ? static_cast<std::int32_t>(r) : 0;
                    s2 += (r + 0.5 - (ix[a] + 1)) * (r + 0.5 - (ix[a] + 1));
                }
                if (!in) continue;
                ++inside;
                const std::int32_t c = ix[0] + 4 * ix[2];
                if (std::sqrt(s2) < best[c]) {
                    best[c] = std::sqrt(s2);
                    point[c] = {static_cast<float>(p[0]), 0.0f, static_cast<float>(p[2])};
                }
            }
        ASSERT_EQ(inside, k.inside);
        cfd_blocking_update();
        std::int32_t owned = 0;
        for (std::int32_t c = 0; c < 12; ++c) {
            SCOPED_TRACE(c + 1);
            const bool claimed = best[c] < 1.0e30;
            owned += claimed;
            EXPECT_EQ(at(ip_cfd_block, c + 1) == 2, claimed);
            EXPECT_EQ(at(ip_cfd_sint_eid, 2 * c + 1), claimed ? 1 : 0);
            if (!claimed) continue;
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(at(ip_cfd_sint_parloc, 3 * c + a + 1), point[c][a], 1e-6) << a;
        }
        EXPECT_EQ(at(ip_cfd_sint_ecell, 2), owned);
    }
}
