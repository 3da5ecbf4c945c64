// The round trip of the cell state around erosion hand-overs, and the gas under SPH particles:
// however many elements erode in a cycle, the state is fetched once and handed back once; the
// gas under the particles goes, and with the mass balance the other cells take it back.
#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_erosion.hpp"
#include "core/named_arrays.hpp"
#include "model/feature_counts.hpp"

#include <gtest/gtest.h>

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
