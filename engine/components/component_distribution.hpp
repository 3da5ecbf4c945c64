#pragma once
// GENERATE_COMPONENT_DISTRIBUTION (KeywordId 231): a random, nearly overlap-free packing of
// identical spheres, cylinders, pipes or boxes inside one geometry, written as an includable
// keyword file (components/component_list.hpp) for a later run. A set-up tool: it adds nothing
// to the model being built.
//
// Each component counts as a sphere of the packing diameter Dp = 1.005 Dc (Dc the diameter of
// the sphere around it). Centres are drawn inside the geometry, then iterated: kept inside the
// geometry and on the kept side of the symmetry planes, overlapping neighbours (found through
// the cell grid of components/component_grid.hpp) pushed apart with a capped step, the worst
// component removed or relocated when the overlap does not resolve. "t" in the run-control
// file ends the iteration of the current command and writes what stands.
//
// Stored command, per instance: integers ID, include index, geometry id, type, maximum number;
// reals d1..d6, target fill fraction, overlap reduction fraction; a 160-character title.

#include "model/geometries.hpp"

#include <cstdint>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kComponentDistributionKeyword = 231;

// What the generation needs of the layers above: the console handler and the run-control
// poll of the application. Without them nothing is polled.
struct DistributionRunControl {
    void (*install_console)() = nullptr;
    void (*poll)() = nullptr;
};
void distribution_run_control_install(DistributionRunControl hooks);

// Every command in input order: echo, console report, one file each.
void component_distribution_generate();

// ---- The sampling steps, for the generation and its tests ----------------------------------

struct DistributionGeometry {
    std::int32_t kind = 0;
    GeometryShape shape{};
    std::int32_t sides[3] = {0, 0, 0}; // -1 keep x <= 0, +1 keep x >= 0, 0 no plane
};

struct VolumeEstimate {
    double volume = 0.0;            // kept volume
    std::int32_t count = 0;         // components that fit, estimated
    std::vector<double> candidates; // 3 per point deep inside, on the kept sides
};

// Samples the geometry; the sides enter as the symmetry switches (0 or 1) and leave as -1, 0
// or +1. At most max_candidates points are kept.
VolumeEstimate distribution_volume_estimate(DistributionGeometry& g, double Dp,
                                            std::size_t max_candidates = 1'000'000);

// Re-seeds the generator and draws N centres inside the geometry on the kept sides (centres 3
// per component from index 3, sizes from index 1, both resized). A component that cannot be
// placed in 10,000 trials stops the run with message 318 for command instance `instance`.
void distribution_initial_placement(const DistributionGeometry& g, double Dp, std::int32_t N,
                                    std::vector<float>& centres, std::vector<float>& sizes,
                                    std::int32_t instance);

} // namespace tervane
