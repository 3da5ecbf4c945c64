#include "particles/sphere_packing.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tervane {

namespace {

// A face-centred lattice of 14 cells per axis (10976 sites, neighbours 0.0505 apart), visited
// in a shuffled order, each site moved by a small offset; radii spread over their range. The
// generator is a fixed 64-bit congruential one, so the table never depends on the run.
std::array<PackedSphere, kSpherePackingCount> build() {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    auto uniform = [&state]() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    };
    constexpr int kCells = 14;
    constexpr double a = 1.0 / kCells;
    const double basis[4][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 0, 0.5}, {0, 0.5, 0.5}};
    std::vector<PackedSphere> sites;
    for (int i = 0; i < kCells; ++i)
        for (int j = 0; j < kCells; ++j)
            for (int k = 0; k < kCells; ++k)
                for (const auto& b : basis)
                    sites.push_back(
                        {(i + b[0] + 0.25) * a, (j + b[1] + 0.25) * a, (k + b[2] + 0.25) * a, 0.0});
    for (std::size_t n = sites.size() - 1; n > 0; --n)
        std::swap(sites[n],
                  sites[static_cast<std::size_t>(uniform() * static_cast<double>(n + 1))]);
    std::array<PackedSphere, kSpherePackingCount> table{};
    table[0] = {0.0471, 0.141, 0.773, 1.0 / kSpherePackingScale};
    table[1] = {0.437, 0.56, 0.237, 0.024696};
    std::size_t s = 0;
    for (int l = 2; l < kSpherePackingCount; ++l, ++s) {
        PackedSphere p = sites[s];
        const double jitter = 0.002;
        p.x = std::clamp(p.x + jitter * (2.0 * uniform() - 1.0), 1.0e-6, 1.0);
        p.y = std::clamp(p.y + jitter * (2.0 * uniform() - 1.0), 1.0e-6, 1.0);
        p.z = std::clamp(p.z + jitter * (2.0 * uniform() - 1.0), 1.0e-6, 1.0);
        p.r = 0.023939 + (0.025665 - 0.023939) * uniform();
        table[static_cast<std::size_t>(l)] = p;
    }
    return table;
}

} // namespace

const std::array<PackedSphere, kSpherePackingCount>& sphere_packing_table() {
    static const std::array<PackedSphere, kSpherePackingCount> table = build();
    return table;
}

} // namespace tervane
