#pragma once
// The records of the device particle step: the constant block every particle kernel reads, the
// five array records handed to the velocity kernels, and the grid that sizes the block.
//
// Particles form one range [0, n) ordered by kind: air, explosive gas, soil, SPH. Position
// records are (x, y, z, radius), velocity records (vx, vy, vz, mass). The reals are 4-byte, as
// the device keeps them.

#include "gpu/device_code.hpp"

#include <cstdint>
#include <vector>

namespace tervane::gpu {

inline constexpr int kParticleTableRows = 30; // SPH sub-parts and sub-parts a block holds

struct Float3 {
    float x, y, z;
};

// One SPH sub-part as the velocity kernels see it (13 four-byte words).
struct SphSubPartRecord {
    std::int32_t first = 0; // SPH-local index of its first particle
    std::int32_t material_index = 0;
    std::int32_t material_type = 0;
    std::int32_t sph_option = 0;
    std::int32_t kernel_type = 0; // 0 cubic spline, 1 Wendland C2, else Wendland C4
    float material_density = 0.0f;
    float fluid_viscosity = 0.0f;
    float shear_modulus = 0.0f;
    float bulk_modulus = 0.0f;
    float wave_speed = 0.0f;
    float initial_smoothing_length = 0.0f;
    float reference_density = 0.0f;
    float length_ratio = 0.0f;
};
static_assert(sizeof(SphSubPartRecord) == 52);

// The constant block of one sort: rebuilt at its start, read by every kernel of the step.
struct ParticleParams {
    Float3 hash_min{}, hash_max{};     // the hashing box
    Float3 domain_min{}, domain_max{}; // the particle domain, whose faces are the walls
    Float3 cell_size{};
    Float3 domain_extent{}; // hash_max - hash_min
    std::uint32_t grid_dims[3]{};
    std::int32_t wall_flags[6]{}; // xmin, ymin, zmin, xmax, ymax, zmax; 1 closed, else open
    std::int32_t symmetry_planes[3]{};
    std::uint32_t symmetry_mask = 0;
    std::uint64_t kind_begin = 0, air_end = 0, he_end = 0, soil_end = 0;
    std::uint64_t air_count = 0, he_count = 0, soil_count = 0, sph_count = 0;
    std::uint64_t sph_sub_part_count = 0;
    std::uint64_t sub_part_count = 0;
    float cell_volume = 0.0f;
    float soil_uniform[4]{}; // normal stiffness, friction, damping, overlap limit
    std::int32_t soil_uniform_flag = 0;
    SphSubPartRecord sph_sub_parts[kParticleTableRows]{};
    std::uint32_t sub_part_end[kParticleTableRows]{};     // running end particle number
    std::uint32_t collision_groups[kParticleTableRows]{}; // gas collision groups per sub-part
};
static_assert(sizeof(ParticleParams) == 2032, "the block is copied to the device as it stands");

// Kinds: 1 air, 2 explosive gas, 3 soil, 4 SPH.
TERVANE_HD_INLINE int particle_kind(const ParticleParams& p, std::uint64_t i) {
    return i < p.air_end ? 1 : i < p.he_end ? 2 : i < p.soil_end ? 3 : 4;
}
TERVANE_HD_INLINE bool kind_is_gas(int kind) {
    return kind <= 2;
}

// The arrays the velocity kernels are handed by value. Contact slot k of particle i lies at
// k n + i; -1 ends a list.
struct VelArrays {
    std::uint32_t* mix_collided = nullptr;
    std::uint32_t* inactive = nullptr;
    std::uint32_t* collided = nullptr;
    std::int32_t* contacts = nullptr;
    std::int32_t* partner = nullptr;
    float* mass = nullptr;
    Float4* pos_out = nullptr;
    Float4* vel_out = nullptr;
    Float4* force = nullptr;
    Float4* flow_vel = nullptr;
};

struct GasArrays { // by particle number
    float* afterburn_energy = nullptr;
    float* air_ratio = nullptr;
    float* afterburn_rate = nullptr;
    float* afterburn_threshold = nullptr;
};

struct SoilArrays { // soil-local
    float* normal_stiffness = nullptr;
    float* overlap_limit = nullptr;
    float* friction = nullptr;
    float* damping = nullptr;
};

struct SphArrays { // SPH-local; the SPH forces are not built on the device step yet
    float* smoothing_length = nullptr;
    float* initial_density = nullptr;
    float* density = nullptr;
    float* pressure = nullptr;
    float* history_all = nullptr;
    Float4* sph_aux_a = nullptr;
    Float4* sph_aux_b = nullptr;
};

struct EnergyArrays {
    float* elastic_energy = nullptr;  // i - he_end
    float* damping_energy = nullptr;  // i - he_end
    float* friction_energy = nullptr; // soil-local
    float* sph_internal_energy = nullptr;
    float* sph_plastic_work = nullptr;
    float* internal_in = nullptr;   // particle
    float* internal_out = nullptr;  // particle
    float* gas_kinetic = nullptr;   // particle (gas)
    float* solid_kinetic = nullptr; // i - he_end
    float* energy_ratio = nullptr;  // particle
};

// What the grid of the particle step is sized from, fixed at the initial upload.
struct ParticleGridSetup {
    std::uint64_t air_count = 0, he_count = 0, soil_count = 0, sph_count = 0;
    float largest_radius = 0.0f;
    float largest_smoothing_length = 0.0f;
    std::uint64_t max_cells_base = 1; // N; ten times that with explosive gas
    float domain_box[6]{};            // minimum x, y, z, maximum x, y, z
    std::int32_t wall_flags[6]{};
    std::int32_t symmetry_planes[3]{};
    bool soil_uniform = false;
    float soil_values[4]{};
    std::vector<SphSubPartRecord> sph_sub_parts;
    std::vector<std::uint32_t> sub_part_sizes;   // particles per sub-part, in input order
    std::vector<std::uint32_t> collision_groups; // per sub-part
};

// Prints the first sentence of a table-limit stop and its reference line, then ends the run
// (exit 1).
[[noreturn]] void particle_limit_stop(const char* first);

// Cells per direction from the edge lengths: floor(L / h), at least 1, then limited to max_cells
// by cube-root coarsening and the decrement loop that lowers every largest count at once.
void particle_grid_counts(const double length[3], double edge, std::uint64_t max_cells,
                          std::uint32_t counts[3]);
// The decrement loop alone: every count equal to the largest drops by one, until the product
// is within max_cells.
void particle_grid_decrement(std::uint32_t counts[3], std::uint64_t max_cells);

// The grid of the particle step and its dynamic shrinking to the active particles.
class ParticleGrid {
  public:
    // Stops the run (exit 1) when the SPH sub-parts or the sub-parts exceed the block's tables.
    explicit ParticleGrid(ParticleGridSetup setup);

    ParticleParams computeGrid(const float box[6]);
    // inactive: state flags (0 active); positions: n records.
    void updateDynamicGrid(const std::uint32_t* inactive, const Float4* positions, std::uint64_t n);

    const ParticleParams& current() const { return current_; }
    bool dynamicGrid() const { return dynamic_; }
    // The box the current grid was built on.
    const float* box() const { return box_; }
    // Takes up a grid that another run's copy left: one still following the particles is
    // rebuilt by the next update; one fixed on a box is built on it again.
    void resume(bool dynamic, const float box[6]);
    std::uint64_t maxCells() const { return max_cells_; }
    double gridVolume() const { return grid_volume_; }
    double domainVolume() const { return domain_volume_; }

  private:
    ParticleGridSetup setup_;
    ParticleParams current_{};
    bool dynamic_ = true;
    float box_[6]{};
    std::uint64_t max_cells_ = 1;
    double grid_volume_ = 0.0, domain_volume_ = 0.0;
};

} // namespace tervane::gpu
