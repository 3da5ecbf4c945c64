#pragma once
// The grid records the host set-up makes for the plate over the box (model box -11.5 .. 21.5 by
// +-11.5, target box -10 .. 0 by +-5, 14 x 10 x 10 cells, 18 lines a row, two frames), and a
// set-up record pointing at them with no model arrays: the device assessment's smallest model.

#include "gpu/gpu_records.hpp"
#include "gpu/vaa_initializer.hpp"

#include <cmath>

namespace tervane::testing_support {

inline void vaa_plate_records(gpu::VaaGridCounts& c, gpu::VaaGridGeometry& g,
                              float rayFactor = 0.01F) {
    c.w = {};
    c.w[0] = 2;
    c.w[1] = 1;
    c.w[2] = c.w[3] = 18;
    c.w[4] = 648;
    c.w[5] = 14;
    c.w[6] = c.w[7] = 10;
    c.w[14] = 2;
    c.w[15] = 1;
    c.w[21] = 3;
    g.w = {};
    const float lo[3] = {-11.5F, -11.5F, -11.5F}, hi[3] = {21.5F, 11.5F, 11.5F};
    const float tlo[3] = {-10.0F, -5.0F, -5.0F}, thi[3] = {0.0F, 5.0F, 5.0F};
    for (int a = 0; a < 3; ++a) {
        g.w[static_cast<std::size_t>(8 + a)] = lo[a];
        g.w[static_cast<std::size_t>(11 + a)] = hi[a];
        g.w[static_cast<std::size_t>(14 + a)] = tlo[a];
        g.w[static_cast<std::size_t>(17 + a)] = thi[a];
    }
    g.w[7] = 1.0F;
    g.w[20] = rayFactor;
    g.w[21] = 12.5F;
    g.w[23] = 180.0F;
    g.w[26] = 2.0F;
    g.w[27] = 0.5F * std::sqrt(33.0F * 33.0F + 2 * 23.0F * 23.0F);
}

struct VaaPlateSetup {
    gpu::VaaGridCounts counts;
    gpu::VaaGridGeometry geometry;
    std::int32_t solids[9]{};
    gpu::VaaSetupParam record{};
    explicit VaaPlateSetup(float rayFactor = 0.01F) {
        vaa_plate_records(counts, geometry, rayFactor);
        record.arrays1[0] = counts.w.data();
        record.arrays1[1] = geometry.w.data();
        record.arrays1[15] = solids;
        record.p24Plus1 = 2; // one part
    }
};

} // namespace tervane::testing_support
