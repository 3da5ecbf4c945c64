/*
 * Sizes the bucket grid of the particle step and fills the parameter record that describes it
 * together with the kind ranges, walls, symmetry planes and sub-part tables. The constructor
 * builds the grid over the whole domain box. While the dynamic flag is set, updateDynamicGrid
 * refits it to the active particles, and resume restores either mode. Each rebuild goes through
 * computeGrid, which also sets the two volumes that updateDynamicGrid compares afterwards.
 */
#include "core/run_state.hpp"
#include "gpu/particle_params.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tervane::gpu {

namespace {

constexpr const char* kLimitContinuation =
    " See the user documentation of this program for more information.";

} // namespace

void particle_limit_stop(const char* first) {
    std::fprintf(stderr, "%s\n%s\n", first, kLimitContinuation);
    std::fflush(stderr);
    program_exit_(1);
}

namespace {

// floor(q) as a count of at least 1; huge or invalid quotients saturate so the limit applies.
std::uint32_t count_of(double q) {
    // The negated test also catches NaN, which gives one cell.
    if (!(q >= 1.0)) return 1;
    return q >= 4.0e9 ? 4000000000u : static_cast<std::uint32_t>(std::floor(q));
}

// Widening the first factor makes the whole product 64-bit: 2000 cells on each axis give 8e9, more
// than 32 bits hold.
std::uint64_t product(const std::uint32_t n[3]) {
    return std::uint64_t{n[0]} * n[1] * n[2];
}

} // namespace

void particle_grid_counts(const double length[3], double edge, std::uint64_t max_cells,
                          std::uint32_t counts[3]) {
    for (int a = 0; a < 3; ++a)
        counts[a] = count_of(edge > 0.0 ? length[a] / edge : 1.0e300);
    const std::uint64_t limit = std::max<std::uint64_t>(max_cells, 1);
    if (product(counts) <= limit) return;
    // Cubic cells of edge c would fill the box with exactly the limit: a 40 x 20 x 10 box with
    // limit 1000 gives c = 2 and 20 x 10 x 5 cells.
    const double c = std::cbrt(length[0] * length[1] * length[2] / static_cast<double>(limit));
    for (int a = 0; a < 3; ++a)
        counts[a] = count_of(c > 0.0 ? length[a] / c : 1.0);
    // The floors keep the product within the limit unless an axis was raised to one cell.
    particle_grid_decrement(counts, limit);
}

// Lowers all axes that share the largest count together, so equal axes stay equal. With 5, 5, 2
// and a limit of 30 the products run 50, 32, 18. The limit counts as at least 1, so the loop ends
// at one cell per axis at the latest.
void particle_grid_decrement(std::uint32_t counts[3], std::uint64_t max_cells) {
    while (product(counts) > std::max<std::uint64_t>(max_cells, 1)) {
        const std::uint32_t top = std::max({counts[0], counts[1], counts[2]});
        for (int a = 0; a < 3; ++a)
            if (counts[a] == top) --counts[a];
    }
}

ParticleGrid::ParticleGrid(ParticleGridSetup setup) : setup_(std::move(setup)) {
    if (setup_.sph_sub_parts.size() > kParticleTableRows)
        particle_limit_stop(" Number of SPH sub parts exceeds the GPU limit.");
    if (setup_.sub_part_sizes.size() > kParticleTableRows)
        particle_limit_stop(" Number of sub parts exceeds the GPU limit.");
    // Must be set before computeGrid, which reads it.
    max_cells_ = std::max<std::uint64_t>(setup_.max_cells_base, 1) * (setup_.he_count > 0 ? 10 : 1);
    current_ = computeGrid(setup_.domain_box);
    std::copy_n(setup_.domain_box, 6, box_);
}

ParticleParams ParticleGrid::computeGrid(const float box[6]) {
    const ParticleGridSetup& s = setup_;
    ParticleParams p{};
    const bool gas = s.air_count + s.he_count > 0;
    const bool solid = s.soil_count + s.sph_count > 0;
    const double r = s.largest_radius, h = s.largest_smoothing_length;
    // Gas alone gets no margin; soil or SPH widens the box on each side by the larger of the
    // radius and half the smoothing length.
    const double margin = solid ? std::max(r, 0.5 * h) : 0.0;
    double lo[3], hi[3], length[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = static_cast<float>(box[a] - margin);
        hi[a] = static_cast<float>(box[a + 3] + margin);
        length[a] = static_cast<float>(hi[a] - lo[a]);
    }
    // SPH alone uses the smoothing length as cell edge; otherwise a cell also spans at least one
    // particle diameter. With r = 3 and h = 4 that is 4 against 6.
    const double edge = s.sph_count > 0 && !gas && s.soil_count == 0 ? h : std::max(2.0 * r, h);
    particle_grid_counts(length, edge, max_cells_, p.grid_dims);

    float* hmin = &p.hash_min.x;
    float* hmax = &p.hash_max.x;
    float* cell = &p.cell_size.x;
    float* extent = &p.domain_extent.x;
    float* dmin = &p.domain_min.x;
    float* dmax = &p.domain_max.x;
    for (int a = 0; a < 3; ++a) {
        hmin[a] = static_cast<float>(lo[a]);
        hmax[a] = static_cast<float>(hi[a]);
        extent[a] = static_cast<float>(length[a]);
        cell[a] = static_cast<float>(length[a] / p.grid_dims[a]);
        // The domain bounds stay those of the setup, even when the hash bounds follow a smaller
        // box.
        dmin[a] = s.domain_box[a];
        dmax[a] = s.domain_box[a + 3];
    }
    p.cell_volume = cell[0] * cell[1] * cell[2];
    grid_volume_ = length[0] * length[1] * length[2];
    domain_volume_ = (double{s.domain_box[3]} - s.domain_box[0]) *
                     (double{s.domain_box[4]} - s.domain_box[1]) *
                     (double{s.domain_box[5]} - s.domain_box[2]);

    for (int f = 0; f < 6; ++f)
        p.wall_flags[f] = s.wall_flags[f];
    for (int a = 0; a < 3; ++a) {
        p.symmetry_planes[a] = s.symmetry_planes[a];
        // Bit a stands for axis a: planes on x and z give mask 5.
        if (s.symmetry_planes[a] > 0) p.symmetry_mask |= 1u << a;
    }
    p.air_count = s.air_count;
    p.he_count = s.he_count;
    p.soil_count = s.soil_count;
    p.sph_count = s.sph_count;
    p.kind_begin = 0;
    // Particles are ordered air, explosive, soil, SPH, and each end is exclusive: counts 100, 20,
    // 50 give ends 100, 120, 170.
    p.air_end = s.air_count;
    p.he_end = p.air_end + s.he_count;
    p.soil_end = p.he_end + s.soil_count;
    for (int k = 0; k < 4; ++k)
        p.soil_uniform[k] = s.soil_values[k];
    p.soil_uniform_flag = s.soil_uniform ? 1 : 0;
    p.sph_sub_part_count = s.sph_sub_parts.size();
    std::copy(s.sph_sub_parts.begin(), s.sph_sub_parts.end(), p.sph_sub_parts);
    p.sub_part_count = s.sub_part_sizes.size();
    std::uint32_t end = 0;
    for (std::size_t k = 0; k < s.sub_part_sizes.size(); ++k) {
        // Running exclusive ends: sizes 10, 5, 7 become 10, 15, 22. A sub part without a collision
        // group gets 0.
        end += s.sub_part_sizes[k];
        p.sub_part_end[k] = end;
        p.collision_groups[k] = k < s.collision_groups.size() ? s.collision_groups[k] : 0;
    }
    return p;
}

void ParticleGrid::resume(bool dynamic, const float box[6]) {
    dynamic_ = dynamic;
    // A following grid is not rebuilt here; the next updateDynamicGrid derives it from the
    // positions, so the box passed in is unused.
    if (dynamic_) return;
    current_ = computeGrid(box);
    std::copy_n(box, 6, box_);
}

void ParticleGrid::updateDynamicGrid(const std::uint32_t* inactive, const Float4* positions,
                                     std::uint64_t n) {
    if (!dynamic_) return;
    float box[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    bool any = false;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (inactive[i] != 0) continue;
        const float x[3] = {positions[i].x, positions[i].y, positions[i].z};
        for (int a = 0; a < 3; ++a) {
            // The first active particle seeds both corners, so the zeros of the initial box never
            // enter the bounds.
            box[a] = any ? std::min(box[a], x[a]) : x[a];
            box[a + 3] = any ? std::max(box[a + 3], x[a]) : x[a];
        }
        any = true;
    }
    const float* d = setup_.domain_box;
    // With no active particle there is no box to follow, which is handled like a particle outside
    // the domain.
    bool inside = any;
    for (int a = 0; a < 3 && inside; ++a)
        inside = box[a] >= d[a] && box[a + 3] <= d[a + 3];
    // Returns to the full domain grid and stops following; later calls return at once until resume
    // sets the flag again.
    if (!inside) {
        dynamic_ = false;
        current_ = computeGrid(d);
        std::copy_n(d, 6, box_);
        return;
    }
    current_ = computeGrid(box);
    std::copy_n(box, 6, box_);
    // The grid just fitted stays in use, but is frozen once it exceeds 60 percent of the domain
    // volume. The grid volume includes the margin, the domain volume does not.
    if (grid_volume_ > 0.6 * domain_volume_) dynamic_ = false;
}

} // namespace tervane::gpu
