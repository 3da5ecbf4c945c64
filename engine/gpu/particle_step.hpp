#pragma once
// The discrete particle step on a device: hash, sort and reorder into cells, the gas flow
// statistics, the collision search, the velocity kernels, the coordinate update and the
// momentum, over the arrays of ParticleStepArrays. On a host device every pass runs its items on
// the *SMP threads and the sort is the stable radix sort by key, so results are the same bytes
// for any thread count. The SPH particles' own passes (kinematics, materials, forces, shift) are
// the particle module's SPH stage; this step takes their forces into the velocity phase.

#include "core/gpu_scratch.hpp"
#include "gpu/particle_bodies.hpp"
#include "gpu/particle_params.hpp"

#include <cstdint>
#include <vector>

namespace tervane::gpu {

// The general hashing service over a box grid: hash pass, then find_cell_start on the sorted
// hashes. cell_start and cell_end hold C + 2 entries and are cleared by the caller.
void launch_grid_calculate_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                                const std::uint32_t* tags, const GridBox& grid,
                                const HashCriterion& criterion, std::uint32_t n);
void launch_grid_find_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                                 const std::uint32_t* sorted_hash, std::uint32_t n);

// The particle step's twin of the hash pass (grid from the block, only the inactive flag
// excludes) and the cell ranges merged with the gather of both records into sorted order.
void launch_particle_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                          const std::uint32_t* inactive, const ParticleParams& p, std::uint64_t n);
void launch_reorder_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                               Float4* sorted_pos, Float4* sorted_vel,
                               const std::uint32_t* sorted_hash, const std::uint32_t* sorted_index,
                               const Float4* pos, const Float4* vel, std::uint64_t n);

// The sign triple of the collision walk for a step number.
void collision_signs(std::uint64_t step, std::int32_t sign[3]);

// Which collision variant a block asks for: 1 only gas, 2 only soil, 3 only SPH, else 0.
int collision_variant(const ParticleParams& p);
void launch_collision(const CollisionInputs& in, const ParticleParams& p, bool count_flag);

void launch_flow(const FlowInputs& in, const ParticleParams& p, std::uint64_t n);

// kernel_vel_mix of the block's kind mask, then kernel_vel_gas when gas is present.
void launch_vel(const VelInputs& in, const ParticleParams& p);

void launch_update_coord(std::uint32_t* inactive, Float4* pos, Float4* vel, float* speed, float dt,
                         std::uint64_t n, float vmax_solid, float vmax_gas, const ParticleParams& p,
                         double dt_sph = 0.0);
void launch_energy_momentum(const std::uint32_t* inactive, const Float4* vel, Float4* momentum,
                            std::uint64_t n);

// Every array of one particle domain on a device, sized once (resize allocates, the step not).
struct ParticleStepArrays {
    std::uint64_t n = 0, max_contacts = 0, cells = 0;
    // Inputs in particle order: records, flags, forces and the per-kind values.
    std::vector<Float4> pos, vel, force;
    std::vector<std::uint32_t> inactive, skip_collision;
    std::vector<float> mass, internal_in, energy_ratio;
    std::vector<float> afterburn_energy, air_ratio, afterburn_rate, afterburn_threshold;
    std::vector<float> normal_stiffness, overlap_limit, friction, damping; // soil-local
    // The neighbour grid.
    std::vector<std::uint32_t> hash, index, hash_alt, index_alt, cell_start, cell_end;
    std::vector<Float4> sorted_pos, sorted_vel;
    // Collision search and velocity phase.
    std::vector<std::int32_t> contacts, partner;
    std::vector<std::uint32_t> mix_collided, collided, count_out;
    std::vector<Float4> pos_out, vel_out, flow_vel, momentum;
    std::vector<float> flow_kinetic, flow_variance, speed;
    std::vector<float> internal_out, gas_kinetic, solid_kinetic, elastic_energy, damping_energy,
        friction_energy;
    std::uint32_t overflow = 0xffffffffu;
    // The SPH smoothing lengths (SPH-local) the collision search lists SPH pairs within; the
    // SPH stage's own array, set by its owner.
    const float* smoothing_length = nullptr;
    // The SPH stage's force of this step and impulse records (SPH-local), read and written by
    // the velocity phase.
    const Float4* sph_force = nullptr;
    Float4* sph_aux_a = nullptr;
    CubStorage sort_storage;

    // n particles of which soil many are soil grains; cells: the largest cell count a grid of
    // the step may have; soil_arrays false: uniform soil, whose values travel in the block.
    void resize(std::uint64_t n, std::uint64_t soil, std::uint64_t max_contacts,
                std::uint64_t cells, bool soil_arrays = true, std::uint64_t sph = 0);
    // Frees every array (the sort storage stays with its owner).
    void release();
};

// The addresses of one domain's step arrays, the sizes of ParticleStepArrays: its own host
// memory on a host device (step_buffers), device memory under CUDA (ParticleDeviceArrays). The
// stages below fill, copy and launch through the backend in use, so one sequence serves both.
struct ParticleStepBuffers {
    std::uint64_t n = 0, max_contacts = 0;
    std::uint64_t cell_room = 0;    // entries of cell_start and cell_end
    std::uint64_t contact_room = 0; // entries of contacts
    Float4 *pos = nullptr, *vel = nullptr, *force = nullptr, *sorted_pos = nullptr,
           *sorted_vel = nullptr, *pos_out = nullptr, *vel_out = nullptr, *flow_vel = nullptr,
           *momentum = nullptr;
    std::uint32_t *inactive = nullptr, *skip_collision = nullptr, *hash = nullptr, *index = nullptr,
                  *hash_alt = nullptr, *index_alt = nullptr, *cell_start = nullptr,
                  *cell_end = nullptr, *mix_collided = nullptr, *collided = nullptr,
                  *count_out = nullptr;
    std::int32_t *contacts = nullptr, *partner = nullptr;
    float *mass = nullptr, *internal_in = nullptr, *energy_ratio = nullptr,
          *afterburn_energy = nullptr, *air_ratio = nullptr, *afterburn_rate = nullptr,
          *afterburn_threshold = nullptr;
    float *normal_stiffness = nullptr, *overlap_limit = nullptr, *friction = nullptr,
          *damping = nullptr;
    float *flow_kinetic = nullptr, *flow_variance = nullptr, *speed = nullptr,
          *internal_out = nullptr, *gas_kinetic = nullptr, *solid_kinetic = nullptr,
          *elastic_energy = nullptr, *damping_energy = nullptr, *friction_energy = nullptr;
    std::uint32_t* overflow = nullptr; // one word
    const float* smoothing_length = nullptr;
    const Float4* sph_force = nullptr;
    Float4* sph_aux_a = nullptr;
    CubStorage* sort_storage = nullptr;
};

// The host arrays' own addresses.
ParticleStepBuffers step_buffers(ParticleStepArrays& a);

// A device copy of every array of a ParticleStepArrays, the same sizes, allocated once (tracked
// device memory; ordinary memory on a host device). The CUDA branch of the particle module
// steps on it: the host arrays go down before the step and come back after it.
class ParticleDeviceArrays {
  public:
    ParticleDeviceArrays() = default;
    ~ParticleDeviceArrays();
    ParticleDeviceArrays(const ParticleDeviceArrays&) = delete;
    ParticleDeviceArrays& operator=(const ParticleDeviceArrays&) = delete;

    // Sized after the host arrays (again when they have grown); nothing when they match.
    void allocate(const ParticleStepArrays& host);
    void release();
    bool allocated() const { return !blocks_.empty(); }
    void upload(const ParticleStepArrays& host);
    void download(ParticleStepArrays& host) const;
    // The device addresses, the host arrays' SPH addresses and the host's sort storage.
    ParticleStepBuffers buffers(ParticleStepArrays& host) const;
    // The host array that mirrors a device array (the sorted indices after a sort).
    const std::uint32_t* hostMirror(const ParticleStepArrays& host, const std::uint32_t* d) const;

  private:
    struct Block {
        void* device = nullptr;
        std::uint64_t bytes = 0;
    };
    std::vector<Block> blocks_; // in the order of the member list of the .cpp
    std::uint32_t* overflow_ = nullptr;
};

struct ParticleStepSettings {
    float dt = 0.0f;       // velocity time increment
    float dt2 = 0.0f;      // contact and energy time increment
    float dt_coord = 0.0f; // coordinate and collision-time increment; 0: the mean of the two
    float vmax_solid = 0.0f, vmax_gas = 0.0f;
    std::uint64_t step = 0; // picks the sign triple
    bool flow = true;       // gas flow statistics
    // The caller's step lengths unrounded (0: none): SPH particles then move as on the host,
    // in double over them.
    double dt_exact = 0.0, dt_coord_exact = 0.0;
    // The saved particles of a run's mixed first cycle: those of kind k from saved_from[k - 1]
    // on take the velocity increment dt_saved (dt_exact_saved unrounded).
    std::uint64_t saved_from[4] = {~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0},
                                   ~std::uint64_t{0}};
    float dt_saved = 0.0f;
    double dt_exact_saved = 0.0;
};

// Step 1 (hash, sort, cell tables, sorted records); returns the sorted indices.
const std::uint32_t* particle_neighbour_grid(ParticleStepArrays& a, const ParticleParams& p);
const std::uint32_t* particle_neighbour_grid(const ParticleStepBuffers& b, const ParticleParams& p);
// Step 3 (contacts and partners; the caller filled both with -1, as step 1 does).
void particle_collision_search(ParticleStepArrays& a, const ParticleParams& p,
                               const std::uint32_t* sorted_index, const ParticleStepSettings& s);
void particle_collision_search(const ParticleStepBuffers& b, const ParticleParams& p,
                               const std::uint32_t* sorted_index, const ParticleStepSettings& s);

// Step 2, the gas flow statistics (with s.flow and gas present).
void particle_flow_stage(ParticleStepArrays& a, const ParticleParams& p,
                         const std::uint32_t* sorted_index, const ParticleStepSettings& s);
void particle_flow_stage(const ParticleStepBuffers& b, const ParticleParams& p,
                         const std::uint32_t* sorted_index, const ParticleStepSettings& s);
// Steps 4-5: the velocity kernels on copies of the records (pos_out, vel_out).
void particle_velocity_stage(ParticleStepArrays& a, const ParticleParams& p,
                             const ParticleStepSettings& s);
void particle_velocity_stage(const ParticleStepBuffers& b, const ParticleParams& p,
                             const ParticleStepSettings& s);
// Step 6: coordinates, walls and momentum; the new records into pos and vel.
void particle_coordinate_stage(ParticleStepArrays& a, const ParticleParams& p,
                               const ParticleStepSettings& s);
void particle_coordinate_stage(const ParticleStepBuffers& b, const ParticleParams& p,
                               const ParticleStepSettings& s);

// One step of the discrete particles (no SPH). The new records are left in pos and vel (and in
// pos_out, vel_out). A contact list that overflows stops the run with an error naming the
// particle (from 1) and max_contacts.
void particle_device_step(ParticleStepArrays& a, const ParticleParams& p,
                          const ParticleStepSettings& s);
// The same step on the device copy d of a: a goes down, the step runs on d, a comes back.
void particle_device_step(ParticleStepArrays& a, ParticleDeviceArrays& d, const ParticleParams& p,
                          const ParticleStepSettings& s);

} // namespace tervane::gpu
