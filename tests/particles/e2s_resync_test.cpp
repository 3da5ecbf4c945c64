// Re-sync around element-to-SPH conversion: each eroding family is refreshed once per period, the
// particle state is sent once, and coincident SPH particles leave play.
#include "elements/solid_fixture.hpp"
#include "gpu/particle_state_send.hpp"
#include "model/feature_counts.hpp"
#include "particles/e2s_resync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

using namespace tervane;
using solidtest::sized;

namespace {

// The sends of a re-sync as (quantity, block).
std::vector<std::pair<std::int32_t, std::int32_t>> sent;
void record_send(std::int32_t quantity, std::int32_t block, const float*) {
    sent.emplace_back(quantity, block);
}

class E2sResync : public solidtest::SolidModel {
  protected:
    // n SPH particles after two air particles, at the given points, radius 0.1.
    void particles(const std::vector<std::array<float, 3>>& x, std::int32_t stress_flag) {
        const auto n = static_cast<std::int64_t>(x.size());
        pdomain_count = 1;
        sized(ip_pdomain_idata, 100);
        at(ip_pdomain_idata, 1) = 2;
        at(ip_pdomain_idata, 4) = static_cast<std::int32_t>(n);
        at(ip_pdomain_idata, 30) = stress_flag;
        at(ip_pdomain_idata, 33) = 1;
        sized(ip_pdomain_coord, 8 * (n + 2));
        sized(ip_pdomain_leak, n + 2);
        sized(ip_pdomain_hist, 23 * n);
        sized(ip_pdomain_pres, n + 2);
        sized(ip_pdomain_stress, 6 * n);
        for (std::int64_t i = 0; i < n; ++i) {
            for (int a = 0; a < 3; ++a)
                at(ip_pdomain_coord, 8 * (i + 2) + a + 1) =
                    x[static_cast<std::size_t>(i)][static_cast<std::size_t>(a)];
            at(ip_pdomain_coord, 8 * (i + 2) + 4) = 0.1f;
        }
    }
    void TearDown() override {
        pdomain_count = 0;
        particle_send_install(gpu::particle_state_send);
        SolidModel::TearDown();
    }
};

TEST_F(E2sResync, EachFamilyIsFetchedOncePerPeriodAndTheParticlesSentOnce) {
    set_nodes(solidtest::kUnitCube);
    set_parts({{3, 7800.0}});
    set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 1});
    set_family(kTetLinear, {1, 2, 3, 5}, {1});
    particles({{0, 0, 0}, {1, 0, 0}}, 0);
    particle_send_install(record_send);
    for (int cycle = 1; cycle <= 2; ++cycle) {
        e2s_resync_reset();
        sent.clear();
        gpu_mark_eroded_type(kHexLinear);
        gpu_mark_eroded_type(kTetLinear);
        gpu_mark_eroded_type(kHexLinear);
        // Both families refreshed for the period (the device fetch itself needs a GPU solver).
        EXPECT_EQ(resync_state.global, 2);
        EXPECT_EQ(resync_state.family[kHexLinear - 1], 2);
        EXPECT_EQ(resync_state.family[kTetLinear - 1], 2);
        EXPECT_EQ(resync_state.family[kHexQuadratic - 1], 1);
        // Only the erosions of the period: no send yet.
        EXPECT_EQ(particle_sends_made(), 0);
        gpu_resync_eroded();
        // Sixteen history blocks, the pressure and the stresses, the stress flag 0 though.
        EXPECT_EQ(particle_sends_made(), 18);
        ASSERT_EQ(sent.size(), 18u);
        const auto has = [](std::int32_t q, std::int32_t b) {
            return std::count(sent.begin(), sent.end(), std::make_pair(q, b));
        };
        // The pressure slot the conversion fills goes (the first material update reads it);
        // the effective stress, which that update rewrites, does not.
        EXPECT_EQ(has(9, 14), 1);
        EXPECT_EQ(has(9, 1), 0);
        EXPECT_EQ(has(18, 0), 1);
        EXPECT_EQ(has(6, 0), 1);
        EXPECT_EQ(resync_state.global, 1);
        EXPECT_EQ(resync_state.family[1], 1);
    }
    // A cycle without erosion sends nothing, before the particle step either.
    e2s_resync_reset();
    gpu_resync_send_pending();
    gpu_resync_eroded();
    EXPECT_EQ(particle_sends_made(), 0);
    // An erosion after the stress update's re-sync: its particles go before the particle step,
    // and the period stays open, so the next re-sync removes coincident particles and sends.
    gpu_mark_eroded_type(kHexLinear);
    gpu_resync_send_pending();
    EXPECT_EQ(particle_sends_made(), 18);
    EXPECT_EQ(resync_state.global, 2);
    EXPECT_EQ(resync_state.family[kHexLinear - 1], 2);
    gpu_resync_eroded();
    EXPECT_EQ(particle_sends_made(), 36);
    EXPECT_EQ(resync_state.global, 1);
    // With the stress flag the stress goes once; without a stress array that holds every SPH
    // particle none goes, flag or not.
    for (const std::int64_t room : {12, 11}) {
        sized(ip_pdomain_stress, room);
        for (const std::int32_t flag : {0, 1}) {
            at(ip_pdomain_idata, 30) = flag;
            e2s_resync_reset();
            sent.clear();
            gpu_mark_eroded_type(kHexLinear);
            gpu_resync_eroded();
            const auto stresses = std::count(sent.begin(), sent.end(), std::make_pair(6, 0));
            EXPECT_EQ(stresses, room == 12 ? 1 : 0) << "room " << room << ", flag " << flag;
            EXPECT_EQ(particle_sends_made(), room == 12 ? 18 : 17);
        }
    }
}

TEST_F(E2sResync, OfCoincidentParticlesTheHighestStays) {
    particles(
        {{0, 0, 0}, {0.5f, 0, 0}, {0, 0, 0}, {0.003f, 0.003f, 0}, {2, 2, 2}, {0.5f, 0.0f, 0.009f}},
        0);
    e2s_resync_reset();
    gpu_mark_eroded_type(kHexLinear);
    gpu_resync_eroded();
    // Particles 3, 5 and 6 (SPH 1, 3, 4) meet at the origin within 0.01: 3 and 5 leave play;
    // 4 and 8 (SPH 2 and 6) are 0.009 apart: 4 leaves; 7 is alone.
    const std::int32_t want[] = {0, 0, 1, 1, 1, 0, 0, 0};
    for (std::int32_t p = 1; p <= 8; ++p)
        EXPECT_EQ(at(ip_pdomain_leak, p), want[p - 1]) << p;
}

} // namespace
