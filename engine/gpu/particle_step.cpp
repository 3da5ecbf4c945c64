/*
 * Runs one time step of the particle module, on the device under CUDA or on host threads, through
 * launchers that pick the backend and the kernel variant. A step builds the neighbour grid, runs
 * the flow kernel if asked, searches contacts, updates velocities on copies of the records, then
 * moves the particles and copies the result back. The stages share the arrays of
 * ParticleStepArrays, seen through the raw pointers of ParticleStepBuffers, and the sorted index
 * of the grid stage feeds the flow and contact stages. ParticleDeviceArrays keeps a device copy of
 * those arrays for a step that runs there.
 */
#include "gpu/particle_step.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "core/run_state.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/particle_step_cuda.hpp"
#endif

namespace tervane::gpu {

// Every launcher runs its kernel on the device under CUDA and its items on the *SMP threads of
// a host device otherwise, then checks the launch under the kernel's name.
#ifdef TERVANE_HAVE_CUDA
#define TERVANE_PARTICLE_LAUNCH(label, cuda_call, host_call)                                       \
    do {                                                                                           \
        if (cuda_launches()) {                                                                     \
            cuda_call;                                                                             \
        } else {                                                                                   \
            host_call;                                                                             \
            platform::host_device_note_launch();                                                   \
        }                                                                                          \
        check_kernel_launch(label, __FILE__, __LINE__);                                            \
    } while (false)
#else
// Without CUDA the cuda_call argument is dropped by the preprocessor, so the cuda_launch names in
// it need not be declared. The do-while wrapper makes the macro a single statement, which the
// unbraced if in launch_vel() relies on. A lambda passed in must sit inside the parentheses of a
// call, or its commas would split the macro arguments.
#define TERVANE_PARTICLE_LAUNCH(label, cuda_call, host_call)                                       \
    do {                                                                                           \
        host_call;                                                                                 \
        platform::host_device_note_launch();                                                       \
        check_kernel_launch(label, __FILE__, __LINE__);                                            \
    } while (false)
#endif

namespace {

// Fills and copies of the step's arrays through the backend in use. The fills are byte
// patterns (0, or all ones for -1), so both backends leave the same bits.
void fill_bytes(void* p, int byte, std::uint64_t bytes) {
    // An empty vector may hand out a null pointer, so both cases end here before a backend sees
    // them.
    if (bytes == 0 || p == nullptr) return;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        device_memset(byte, bytes, 1, p, __FILE__, __LINE__);
        return;
    }
#endif
    // One byte value is repeated over the whole range: 0xff gives 0xffffffff in an unsigned word
    // and -1 in a signed one, while 0 gives 0 and 0.0f. Other values, such as 1.0f, cannot be set
    // this way.
    std::memset(p, byte, bytes);
}

void copy_bytes(void* dst, const void* src, std::uint64_t bytes) {
    if (bytes == 0) return;
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        copy_device_to_device(bytes, 1, src, dst, __FILE__, __LINE__);
        return;
    }
#endif
    // memmove also copes with ranges that overlap.
    std::memmove(dst, src, bytes);
}

// Brings back one word that a kernel may have written; under CUDA the pointer is a device address
// that the host must not dereference.
std::uint32_t read_word(const std::uint32_t* p) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        std::uint32_t w = 0;
        copy_device_to_host(1, sizeof(std::uint32_t), p, &w, __FILE__, __LINE__);
        return w;
    }
#endif
    return *p;
}

template <class T> void fill_n_bytes(T* p, int byte, std::uint64_t n) {
    fill_bytes(p, byte, n * sizeof(T));
}

template <class T> void copy_n(T* dst, const T* src, std::uint64_t n) {
    copy_bytes(dst, src, n * sizeof(T));
}

// The kind is a template argument, so the choice is made once before the loop and not again for
// each particle.
template <std::uint32_t Kind>
void grid_hash_kind(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                    const std::uint32_t* tags, const GridBox& grid, const HashCriterion& c,
                    std::uint32_t n) {
    host_launch(n,
                [&](std::uint64_t i) { grid_hash_body<Kind>(i, hash, index, pos, tags, grid, c); });
}

// Any kind other than 1, 2 or 3 runs the variant without a value test.
void grid_hash_host(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                    const std::uint32_t* tags, const GridBox& grid, const HashCriterion& c,
                    std::uint32_t n) {
    switch (c.kind) {
    case 1:
        grid_hash_kind<1>(hash, index, pos, tags, grid, c, n);
        break;
    case 2:
        grid_hash_kind<2>(hash, index, pos, tags, grid, c, n);
        break;
    case 3:
        grid_hash_kind<3>(hash, index, pos, tags, grid, c, n);
        break;
    default:
        grid_hash_kind<0>(hash, index, pos, tags, grid, c, n);
        break;
    }
}

// Turns the run-time count flag into a template argument, which gives each variant two
// instantiations of the collision body.
template <int Variant>
void collision_variant_launch(const CollisionInputs& in, const ParticleParams& p, bool count) {
    if (count)
        host_launch(in.n, [&](std::uint64_t s) { collision_body<Variant, true>(s, in, p); });
    else
        host_launch(in.n, [&](std::uint64_t s) { collision_body<Variant, false>(s, in, p); });
}

// The soil_uniform_flag is settled here, once per launch, so the body is compiled separately for
// uniform and non-uniform soil.
template <int Mask> void vel_mask_launch(const VelInputs& in, const ParticleParams& p) {
    if (p.soil_uniform_flag != 0)
        host_launch(in.n, [&](std::uint64_t i) { vel_mix_body<Mask, true>(i, in, p); });
    else
        host_launch(in.n, [&](std::uint64_t i) { vel_mix_body<Mask, false>(i, in, p); });
}

// Maps the run-time mask of launch_vel() to a template argument. Bit 1 stands for gas, 2 for soil
// and 4 for SPH, so gas with SPH is 5; the mask cannot exceed 7, which is the default case.
void vel_mix_host(const VelInputs& v, const ParticleParams& p, int mask) {
    switch (mask) {
    case 0:
        vel_mask_launch<0>(v, p);
        break;
    case 1:
        vel_mask_launch<1>(v, p);
        break;
    case 2:
        vel_mask_launch<2>(v, p);
        break;
    case 3:
        vel_mask_launch<3>(v, p);
        break;
    case 4:
        vel_mask_launch<4>(v, p);
        break;
    case 5:
        vel_mask_launch<5>(v, p);
        break;
    case 6:
        vel_mask_launch<6>(v, p);
        break;
    default:
        vel_mask_launch<7>(v, p);
        break;
    }
}

// The variant numbers are those of collision_variant(); 0, the mixed case, goes through the
// default branch.
void collision_host(const CollisionInputs& in, const ParticleParams& p, int variant,
                    bool count_flag) {
    switch (variant) {
    case 1:
        collision_variant_launch<1>(in, p, count_flag);
        break;
    case 2:
        collision_variant_launch<2>(in, p, count_flag);
        break;
    case 3:
        collision_variant_launch<3>(in, p, count_flag);
        break;
    default:
        collision_variant_launch<0>(in, p, count_flag);
        break;
    }
}

// Ends the run, because carrying on would use an incomplete contact list. The particle is printed
// counting from 1, so index 41 appears as 42, and the stream is flushed before the exit.
[[noreturn]] void contact_list_stop(std::uint32_t particle, std::uint64_t max_contacts) {
    std::fprintf(stderr,
                 " Error: the contact list of particle %u is full (max_contacts %llu): its "
                 "further contacts would be lost\n",
                 particle + 1, static_cast<unsigned long long>(max_contacts));
    std::fflush(stderr);
    program_exit_(1);
}

template <class T> std::uint64_t bytes_of(const std::vector<T>& v) {
    return v.size() * sizeof(T);
}

} // namespace

// With no items the launcher returns before the macro, so no launch is noted or checked; the other
// launchers do the same.
void launch_grid_calculate_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                                const std::uint32_t* tags, const GridBox& grid,
                                const HashCriterion& c, std::uint32_t n) {
    if (n == 0) return;
    TERVANE_PARTICLE_LAUNCH("kernel_calculate_hash",
                            cuda_launch::grid_calculate_hash(hash, index, pos, tags, grid, c, n),
                            grid_hash_host(hash, index, pos, tags, grid, c, n));
}

// The tables are passed on as they stand and are not cleared here, so their state before the call
// is up to the caller.
void launch_grid_find_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                                 const std::uint32_t* sorted_hash, std::uint32_t n) {
    if (n == 0) return;
    TERVANE_PARTICLE_LAUNCH("kernel_find_cell_start",
                            cuda_launch::grid_find_cell_start(cell_start, cell_end, sorted_hash, n),
                            host_launch(n, [&](std::uint64_t s) {
                                cell_start_body(s, cell_start, cell_end, sorted_hash, n);
                            }));
}

// Fills one hash and one index entry per particle, the key and value pair that the grid stage
// sorts next. It shares its label with the plain grid hash, so a failed launch of either is
// reported under the same name.
void launch_particle_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                          const std::uint32_t* inactive, const ParticleParams& p, std::uint64_t n) {
    if (n == 0) return;
    TERVANE_PARTICLE_LAUNCH("kernel_calculate_hash",
                            cuda_launch::particle_calculate_hash(hash, index, pos, inactive, p, n),
                            host_launch(n, [&](std::uint64_t i) {
                                particle_hash_body(i, hash, index, pos, inactive, p);
                            }));
}

// Needs hashes that are already sorted and the index sorted along with them. It writes the cell
// tables and the sorted positions and velocities in one pass, while pos and vel stay in particle
// order.
void launch_reorder_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                               Float4* sorted_pos, Float4* sorted_vel,
                               const std::uint32_t* sorted_hash, const std::uint32_t* sorted_index,
                               const Float4* pos, const Float4* vel, std::uint64_t n) {
    if (n == 0) return;
    TERVANE_PARTICLE_LAUNCH(
        "kernel_reorder_cell_start",
        cuda_launch::particle_reorder_cell_start(cell_start, cell_end, sorted_pos, sorted_vel,
                                                 sorted_hash, sorted_index, pos, vel, n),
        host_launch(n, [&](std::uint64_t t) {
            reorder_body(t, cell_start, cell_end, sorted_pos, sorted_vel, sorted_hash, sorted_index,
                         pos, vel, n);
        }));
}

// The table holds all eight sign combinations once and repeats after eight steps: step 10 uses row
// 2, which is -1, -1, 1. The signs depend on the step number alone, so a repeated step gets the
// same ones.
void collision_signs(std::uint64_t step, std::int32_t sign[3]) {
    static constexpr std::int32_t kSigns[8][3] = {{1, 1, 1},    {1, -1, 1}, {-1, -1, 1},
                                                  {-1, 1, 1},   {1, 1, -1}, {1, -1, -1},
                                                  {-1, -1, -1}, {-1, 1, -1}};
    for (int a = 0; a < 3; ++a)
        sign[a] = kSigns[step % 8][a];
}

// A special variant is chosen only when a single family is present. Gas with soil, for instance,
// gives 0, the general body, and so does a model with none of the three.
int collision_variant(const ParticleParams& p) {
    const bool gas = p.air_count + p.he_count != 0, soil = p.soil_count != 0;
    const bool sph = p.sph_count != 0;
    if (gas && !soil && !sph) return 1;
    if (soil && !gas && !sph) return 2;
    if (sph && !gas && !soil) return 3;
    return 0;
}

// The variant follows from the counts in p, so these must match the particles actually in the
// arrays.
void launch_collision(const CollisionInputs& in, const ParticleParams& p, bool count_flag) {
    if (in.n == 0) return;
    const int variant = collision_variant(p);
    TERVANE_PARTICLE_LAUNCH("kernel_collision",
                            cuda_launch::particle_collision(in, p, variant, count_flag),
                            collision_host(in, p, variant, count_flag));
}

void launch_flow(const FlowInputs& in, const ParticleParams& p, std::uint64_t n) {
    if (n == 0) return;
    TERVANE_PARTICLE_LAUNCH("kernel_flow", cuda_launch::particle_flow(in, p, n),
                            host_launch(n, [&](std::uint64_t s) { flow_body(s, in, p); }));
}

// Builds the family mask, makes the mixed velocity launch and, with gas present, a second launch
// for the gas. The inputs are copied because the afterburn switch is derived here, from air and he
// both being present, whatever the caller put there.
void launch_vel(const VelInputs& in, const ParticleParams& p) {
    const bool gas = p.air_count + p.he_count != 0;
    const int mask = (gas ? 1 : 0) | (p.soil_count != 0 ? 2 : 0) | (p.sph_count != 0 ? 4 : 0);
    VelInputs v = in;
    v.afterburn = p.air_count != 0 && p.he_count != 0 ? 1 : 0;
    // SPH particles need the force and auxiliary arrays of their own pass, so a missing pointer
    // ends the run before a kernel could read through it. The check comes before the test for zero
    // particles and so applies to an empty launch as well.
    if (p.sph_count != 0 && (in.sph_force == nullptr || in.sph_aux_a == nullptr)) {
        std::fprintf(stderr, " Error: the velocity phase was given SPH particles without their "
                             "SPH force pass\n");
        std::fflush(stderr);
        program_exit_(1);
    }
    if (v.n == 0) return;
    TERVANE_PARTICLE_LAUNCH("kernel",
                            cuda_launch::particle_vel_mix(v, p, mask, p.soil_uniform_flag != 0),
                            vel_mix_host(v, p, mask));
    // The gas launch comes second and receives the same inputs as the mixed one, so it sees what
    // that launch has written.
    if (gas)
        TERVANE_PARTICLE_LAUNCH("kernel_vel_gas", cuda_launch::particle_vel_gas(v, p),
                                host_launch(v.n, [&](std::uint64_t i) { vel_gas_body(i, v, p); }));
}

void launch_update_coord(std::uint32_t* inactive, Float4* pos, Float4* vel, float* speed, float dt,
                         std::uint64_t n, float vmax_solid, float vmax_gas, const ParticleParams& p,
                         double dt_sph) {
    if (n == 0) return;
    // The speeds start from zero, so a particle that the kernel passes over does not show the
    // speed of an earlier step.
    fill_n_bytes(speed, 0, n);
    TERVANE_PARTICLE_LAUNCH("kernel_update_coord",
                            cuda_launch::particle_update_coord(inactive, pos, vel, speed, dt, n,
                                                               vmax_solid, vmax_gas, p, dt_sph),
                            host_launch(n, [&](std::uint64_t i) {
                                update_coord_body(i, inactive, pos, vel, speed, dt, vmax_solid,
                                                  vmax_gas, p, dt_sph);
                            }));
}

void launch_energy_momentum(const std::uint32_t* inactive, const Float4* vel, Float4* momentum,
                            std::uint64_t n) {
    if (n == 0) return;
    // Cleared for the same reason as the speeds: an entry the kernel does not write must not carry
    // an old momentum.
    fill_n_bytes(momentum, 0, n);
    TERVANE_PARTICLE_LAUNCH(
        "kernel_energy_momentum", cuda_launch::particle_energy_momentum(inactive, vel, momentum, n),
        host_launch(n, [&](std::uint64_t i) { energy_momentum_body(i, inactive, vel, momentum); }));
}

// Every array is assigned anew, so earlier contents are lost and the records have to be filled in
// again afterwards. The pointers for smoothing length, SPH force and SPH auxiliary values are not
// touched, and neither is the sort storage.
void ParticleStepArrays::resize(std::uint64_t count, std::uint64_t soil, std::uint64_t slots,
                                std::uint64_t max_cells, bool soil_arrays, std::uint64_t sph) {
    n = count;
    max_contacts = slots;
    cells = max_cells;
    const std::size_t N = count;
    // Records and per-particle results all have one entry per particle, whatever its family, so
    // one particle index serves for all of them.
    for (auto* v :
         {&pos, &vel, &force, &sorted_pos, &sorted_vel, &pos_out, &vel_out, &flow_vel, &momentum})
        v->assign(N, Float4{0.0f, 0.0f, 0.0f, 0.0f});
    for (auto* v : {&inactive, &skip_collision, &hash, &index, &hash_alt, &index_alt, &mix_collided,
                    &collided, &count_out})
        v->assign(N, 0u);
    for (auto* v :
         {&mass, &internal_in, &energy_ratio, &afterburn_energy, &air_ratio, &afterburn_rate,
          &afterburn_threshold, &flow_kinetic, &flow_variance, &speed, &internal_out, &gas_kinetic})
        v->assign(N, 0.0f);
    for (auto* v : {&normal_stiffness, &overlap_limit, &friction, &damping})
        v->assign(soil_arrays ? std::max<std::uint64_t>(soil, 1) : 0, 0.0f);
    // Indexed from the explosive end: the soil grains, then the SPH particles.
    solid_kinetic.assign(std::max<std::uint64_t>(soil + sph, 1), 0.0f);
    // At least one entry is kept even without soil, so data() still gives an address that can be
    // passed to a kernel.
    for (auto* v : {&elastic_energy, &damping_energy, &friction_energy})
        v->assign(std::max<std::uint64_t>(soil, 1), 0.0f);
    partner.assign(N, -1);
    // One row of count entries per slot, with -1 for a free slot: 8 slots for 1000 particles take
    // 8000 entries, and slot 3 of particle 7 is entry 3007.
    contacts.assign(std::max<std::uint64_t>(slots * count, 1), -1);
    // The two extra entries match the cells + 2 that particle_neighbour_grid() clears and checks
    // for. With a smaller size a grid of exactly max_cells would already count as too large.
    cell_start.assign(max_cells + 2, 0u);
    cell_end.assign(max_cells + 2, 0u);
}

void ParticleStepArrays::release() {
    // The swap with an empty vector returns the memory, which clear() would not do.
    const auto drop = [](auto& v) { std::remove_reference_t<decltype(v)>().swap(v); };
    for (auto* v :
         {&pos, &vel, &force, &sorted_pos, &sorted_vel, &pos_out, &vel_out, &flow_vel, &momentum})
        drop(*v);
    for (auto* v : {&inactive, &skip_collision, &hash, &index, &hash_alt, &index_alt, &mix_collided,
                    &collided, &count_out, &cell_start, &cell_end})
        drop(*v);
    for (auto* v : {&mass,
                    &internal_in,
                    &energy_ratio,
                    &afterburn_energy,
                    &air_ratio,
                    &afterburn_rate,
                    &afterburn_threshold,
                    &flow_kinetic,
                    &flow_variance,
                    &speed,
                    &internal_out,
                    &gas_kinetic,
                    &normal_stiffness,
                    &overlap_limit,
                    &friction,
                    &damping,
                    &solid_kinetic,
                    &elastic_energy,
                    &damping_energy,
                    &friction_energy})
        drop(*v);
    drop(contacts);
    drop(partner);
    // With n at zero, particle_device_step() returns at once on released arrays.
    n = max_contacts = cells = 0;
}

// The result is a view: its pointers end with the next resize, release or growth of the cell
// tables, so it is taken after those and not stored. It also points at the overflow word and sort
// storage inside a, which must therefore outlive it.
ParticleStepBuffers step_buffers(ParticleStepArrays& a) {
    ParticleStepBuffers b;
    b.n = a.n;
    b.max_contacts = a.max_contacts;
    // The room comes from the vectors' real sizes, not from max_cells, so it also covers tables
    // that have grown since resize().
    b.cell_room = a.cell_start.size();
    b.contact_room = a.contacts.size();
    b.pos = a.pos.data(), b.vel = a.vel.data(), b.force = a.force.data();
    b.sorted_pos = a.sorted_pos.data(), b.sorted_vel = a.sorted_vel.data();
    b.pos_out = a.pos_out.data(), b.vel_out = a.vel_out.data();
    b.flow_vel = a.flow_vel.data(), b.momentum = a.momentum.data();
    b.inactive = a.inactive.data(), b.skip_collision = a.skip_collision.data();
    b.hash = a.hash.data(), b.index = a.index.data();
    b.hash_alt = a.hash_alt.data(), b.index_alt = a.index_alt.data();
    b.cell_start = a.cell_start.data(), b.cell_end = a.cell_end.data();
    b.mix_collided = a.mix_collided.data(), b.collided = a.collided.data();
    b.count_out = a.count_out.data();
    b.contacts = a.contacts.data(), b.partner = a.partner.data();
    b.mass = a.mass.data(), b.internal_in = a.internal_in.data();
    b.energy_ratio = a.energy_ratio.data();
    b.afterburn_energy = a.afterburn_energy.data(), b.air_ratio = a.air_ratio.data();
    b.afterburn_rate = a.afterburn_rate.data();
    b.afterburn_threshold = a.afterburn_threshold.data();
    b.normal_stiffness = a.normal_stiffness.data(), b.overlap_limit = a.overlap_limit.data();
    b.friction = a.friction.data(), b.damping = a.damping.data();
    b.flow_kinetic = a.flow_kinetic.data(), b.flow_variance = a.flow_variance.data();
    b.speed = a.speed.data(), b.internal_out = a.internal_out.data();
    b.gas_kinetic = a.gas_kinetic.data(), b.solid_kinetic = a.solid_kinetic.data();
    b.elastic_energy = a.elastic_energy.data(), b.damping_energy = a.damping_energy.data();
    b.friction_energy = a.friction_energy.data();
    b.overflow = &a.overflow;
    b.smoothing_length = a.smoothing_length;
    b.sph_force = a.sph_force;
    b.sph_aux_a = a.sph_aux_a;
    b.sort_storage = &a.sort_storage;
    return b;
}

namespace {

// Every array of ParticleStepArrays with its device address in ParticleStepBuffers, in one
// order: the device copy allocates, uploads and downloads by this list.
template <class A, class B, class F> void each_array(A& a, B& b, F&& f) {
    // The position in this list is the index into blocks_. A new array has to be added here, or
    // the device copy would leave it out and buffers() would keep its host address.
    f(a.pos, b.pos), f(a.vel, b.vel), f(a.force, b.force);
    f(a.sorted_pos, b.sorted_pos), f(a.sorted_vel, b.sorted_vel);
    f(a.pos_out, b.pos_out), f(a.vel_out, b.vel_out), f(a.flow_vel, b.flow_vel);
    f(a.momentum, b.momentum);
    f(a.inactive, b.inactive), f(a.skip_collision, b.skip_collision);
    f(a.hash, b.hash), f(a.index, b.index), f(a.hash_alt, b.hash_alt);
    f(a.index_alt, b.index_alt), f(a.cell_start, b.cell_start), f(a.cell_end, b.cell_end);
    f(a.mix_collided, b.mix_collided), f(a.collided, b.collided), f(a.count_out, b.count_out);
    f(a.contacts, b.contacts), f(a.partner, b.partner);
    f(a.mass, b.mass), f(a.internal_in, b.internal_in), f(a.energy_ratio, b.energy_ratio);
    f(a.afterburn_energy, b.afterburn_energy), f(a.air_ratio, b.air_ratio);
    f(a.afterburn_rate, b.afterburn_rate), f(a.afterburn_threshold, b.afterburn_threshold);
    f(a.normal_stiffness, b.normal_stiffness), f(a.overlap_limit, b.overlap_limit);
    f(a.friction, b.friction), f(a.damping, b.damping);
    f(a.flow_kinetic, b.flow_kinetic), f(a.flow_variance, b.flow_variance);
    f(a.speed, b.speed), f(a.internal_out, b.internal_out), f(a.gas_kinetic, b.gas_kinetic);
    f(a.solid_kinetic, b.solid_kinetic), f(a.elastic_energy, b.elastic_energy);
    f(a.damping_energy, b.damping_energy), f(a.friction_energy, b.friction_energy);
}

} // namespace

ParticleDeviceArrays::~ParticleDeviceArrays() {
    release();
}

// Keeps the present blocks when every array still has the same size in bytes, so repeated steps do
// not allocate again. A single changed size, such as grown cell tables, replaces all blocks and
// loses their contents, and upload() must follow.
void ParticleDeviceArrays::allocate(const ParticleStepArrays& host) {
    std::vector<std::uint64_t> sizes;
    ParticleStepBuffers unused;
    // A constant host and a throwaway view are enough here, since this pass over the list wants
    // only the sizes.
    each_array(host, unused, [&](const auto& v, auto*) { sizes.push_back(bytes_of(v)); });
    // On the first call blocks_ is empty and the count differs, so the comparison fails without
    // reading a block.
    bool same = blocks_.size() == sizes.size();
    for (std::size_t k = 0; same && k < sizes.size(); ++k)
        same = blocks_[k].bytes == sizes[k];
    if (same) return;
    release();
    for (const std::uint64_t bytes : sizes) {
        Block b;
        b.bytes = bytes;
        // An empty array keeps a one-byte block, so that every address is a device address.
        b.device = device_alloc(std::max<std::uint64_t>(bytes, 1), 1, __FILE__, __LINE__);
        blocks_.push_back(b);
    }
    // The overflow word is a plain member of the host arrays and not in the list, so it needs an
    // allocation of its own. It is not uploaded, because the contact search sets it before use.
    overflow_ =
        static_cast<std::uint32_t*>(device_alloc(1, sizeof(std::uint32_t), __FILE__, __LINE__));
}

// May be called repeatedly: the list is empty and the pointer null after the first time, so
// nothing is freed twice. The destructor and allocate() both rely on this.
void ParticleDeviceArrays::release() {
    for (const Block& b : blocks_)
        device_free(b.device, __FILE__, __LINE__);
    blocks_.clear();
    if (overflow_ != nullptr) device_free(overflow_, __FILE__, __LINE__);
    overflow_ = nullptr;
}

// Needs allocate() with the same host arrays first. The lengths are those stored in the blocks, so
// no vector may change its size in between.
void ParticleDeviceArrays::upload(const ParticleStepArrays& host) {
    std::size_t k = 0;
    ParticleStepBuffers unused;
    each_array(host, unused, [&](const auto& v, auto*) {
        const Block& b = blocks_[k++];
        if (b.bytes > 0) copy_host_to_device(b.bytes, 1, v.data(), b.device, __FILE__, __LINE__);
    });
}

// Copies all arrays back, inputs included, into vectors that must still have the sizes they had at
// allocate().
void ParticleDeviceArrays::download(ParticleStepArrays& host) const {
    std::size_t k = 0;
    ParticleStepBuffers unused;
    each_array(host, unused, [&](auto& v, auto*) {
        const Block& b = blocks_[k++];
        // The one-byte block of an empty array has a stored size of 0, so nothing is copied for
        // it.
        if (b.bytes > 0) copy_device_to_host(b.bytes, 1, b.device, v.data(), __FILE__, __LINE__);
    });
}

// Starts from the host view to take over the counts and rooms, then replaces each listed address
// by its device block. The smoothing length, SPH force and SPH auxiliary pointers and the sort
// storage pass through as the host arrays hold them.
ParticleStepBuffers ParticleDeviceArrays::buffers(ParticleStepArrays& host) const {
    ParticleStepBuffers b = step_buffers(host);
    std::size_t k = 0;
    ParticleStepArrays& a = host;
    each_array(a, b, [&](auto& v, auto*& d) {
        d = static_cast<std::remove_reference_t<decltype(d)>>(blocks_[k++].device);
        (void)v;
    });
    // Without this the kernels would be given the host address of the word, since it is not in the
    // list.
    b.overflow = overflow_;
    return b;
}

// Finds the host vector that belongs to a device address, or null when no block matches. It suits
// the sorted index, which may lie in index or index_alt after the sort: for the block of index_alt
// it returns the data of host.index_alt. The contents agree only after download().
const std::uint32_t* ParticleDeviceArrays::hostMirror(const ParticleStepArrays& host,
                                                      const std::uint32_t* d) const {
    std::size_t k = 0;
    const std::uint32_t* mirror = nullptr;
    ParticleStepBuffers unused;
    each_array(host, unused, [&](const auto& v, auto*) {
        if (blocks_[k++].device == static_cast<const void*>(d))
            mirror = reinterpret_cast<const std::uint32_t*>(v.data());
    });
    return mirror;
}

const std::uint32_t* particle_neighbour_grid(ParticleStepArrays& a, const ParticleParams& p) {
    const std::uint64_t cells = std::uint64_t{cell_count(p.grid_dims)} + 2;
    if (cells > a.cell_start.size()) {
        // Only a grid larger than the one sized for grows the tables, once.
        a.cell_start.resize(cells);
        // Both tables grow together, as cell_room is taken from cell_start alone. The view is
        // built after this, because resizing may move the storage.
        a.cell_end.resize(cells);
    }
    return particle_neighbour_grid(step_buffers(a), p);
}

// Works on raw addresses and so cannot enlarge the tables; a grid that does not fit ends the run.
// The returned sorted index points into the step's own arrays and holds until the next sort.
const std::uint32_t* particle_neighbour_grid(const ParticleStepBuffers& a,
                                             const ParticleParams& p) {
    const std::uint64_t n = a.n;
    // With a cell count of 1000, for example, 1002 entries are needed and cleared in each table.
    const std::uint64_t cells = std::uint64_t{cell_count(p.grid_dims)} + 2;
    if (cells > a.cell_room) {
        std::fprintf(stderr, " Error: the particle grid of %llu cells exceeds its tables of %llu\n",
                     static_cast<unsigned long long>(cells),
                     static_cast<unsigned long long>(a.cell_room));
        std::fflush(stderr);
        program_exit_(1);
    }
    // 1. Neighbour grid.
    fill_n_bytes(a.contacts, 0xff, std::min<std::uint64_t>(a.contact_room, a.max_contacts * n));
    // All-ones bytes make the entries -1, the mark for no partner here and for a free slot in the
    // contact lists. Without this fill the contacts of the previous step would still be found.
    fill_n_bytes(a.partner, 0xff, n);
    fill_n_bytes(a.cell_start, 0, cells);
    fill_n_bytes(a.cell_end, 0, cells);
    launch_particle_hash(a.hash, a.index, a.pos, a.inactive, p, n);
    // The sort may leave its result in either half of a double buffer, so the sorted arrays are
    // read through current() and not from a.hash and a.index. The two buffers are sorted as pairs,
    // which keeps each index beside its hash.
    DeviceDoubleBuffer<unsigned> keys(a.hash, a.hash_alt);
    DeviceDoubleBuffer<unsigned> values(a.index, a.index_alt);
    // The count is passed as a signed 32-bit number, so n must stay below 2^31.
    radix_sort_pairs(keys, values, *a.sort_storage, static_cast<std::int32_t>(n), nullptr);
    const std::uint32_t* sorted_hash = keys.current();
    const std::uint32_t* sorted_index = values.current();
    launch_reorder_cell_start(a.cell_start, a.cell_end, a.sorted_pos, a.sorted_vel, sorted_hash,
                              sorted_index, a.pos, a.vel, n);
    return sorted_index;
}

void particle_collision_search(ParticleStepArrays& a, const ParticleParams& p,
                               const std::uint32_t* sorted_index, const ParticleStepSettings& s) {
    particle_collision_search(step_buffers(a), p, sorted_index, s);
}

// Needs the sorted records, the cell tables and the sorted index of the same step's grid. It fills
// the contact lists that the velocity stage and the SPH kinematics read.
void particle_collision_search(const ParticleStepBuffers& a, const ParticleParams& p,
                               const std::uint32_t* sorted_index, const ParticleStepSettings& s) {
    const std::uint64_t n = a.n;
    CollisionInputs c{};
    c.inactive = a.inactive;
    c.skip_collision = a.skip_collision;
    c.count_out = a.count_out;
    c.contacts = a.contacts;
    c.partner = a.partner;
    c.sorted_pos = a.sorted_pos;
    c.sorted_vel = a.sorted_vel;
    c.smoothing_length = a.smoothing_length;
    c.sorted_index = sorted_index;
    c.cell_start = a.cell_start;
    c.cell_end = a.cell_end;
    // The signs come from the step number, so s.step has to advance from step to step for them to
    // alternate.
    collision_signs(s.step, c.sign);
    c.n = n;
    c.max_contacts = a.max_contacts;
    // Without a given coordinate step, the mean of the two velocity steps is used: 2e-6 and 3e-6
    // give 2.5e-6. The coordinate stage uses the same rule, so search and motion agree on the step
    // length.
    c.dt = s.dt_coord > 0.0f ? s.dt_coord : 0.5f * (s.dt + s.dt2);
    // All ones means that no list overflowed. The word has to be set before the launch, since any
    // other value found afterwards is taken as the index of a particle with a full list.
    fill_n_bytes(a.overflow, 0xff, 1);
    c.overflow = a.overflow;
    launch_collision(c, p, false);
    // Read after the launch and before the lists are used, so a lost contact stops the run ahead
    // of the velocity stage.
    const std::uint32_t overflow = read_word(a.overflow);
    if (overflow != 0xffffffffu) contact_list_stop(overflow, a.max_contacts);
}

void particle_flow_stage(ParticleStepArrays& a, const ParticleParams& p,
                         const std::uint32_t* sorted_index, const ParticleStepSettings& s) {
    particle_flow_stage(step_buffers(a), p, sorted_index, s);
}

void particle_flow_stage(const ParticleStepBuffers& a, const ParticleParams& p,
                         const std::uint32_t* sorted_index, const ParticleStepSettings& s) {
    const std::uint64_t n = a.n;
    // When the flow is off or he_end is zero, the stage does nothing and both flow arrays keep the
    // values they had.
    if (s.flow && p.he_end > 0) {
        fill_n_bytes(a.flow_kinetic, 0, n);
        fill_n_bytes(a.flow_variance, 0, n);
        const FlowInputs f{a.inactive,   a.flow_kinetic, a.flow_variance, a.flow_vel, a.sorted_pos,
                           a.sorted_vel, sorted_index,   a.cell_start,    a.cell_end};
        launch_flow(f, p, n);
    }
}

void particle_velocity_stage(ParticleStepArrays& a, const ParticleParams& p,
                             const ParticleStepSettings& s) {
    particle_velocity_stage(step_buffers(a), p, s);
}

// The kernels are given the old records as pos and vel and the copies as pos_out and vel_out, so
// an update leaves the records it started from intact. The copies become the step's records at the
// end of the coordinate stage.
void particle_velocity_stage(const ParticleStepBuffers& a, const ParticleParams& p,
                             const ParticleStepSettings& s) {
    const std::uint64_t n = a.n;
    // These arrays start from zero in each step, so marks and internal energies of the last step
    // do not carry over.
    fill_n_bytes(a.mix_collided, 0, n);
    fill_n_bytes(a.collided, 0, n);
    fill_n_bytes(a.internal_out, 0, n);
    // 4.-5. Velocity phase on copies of the records.
    copy_n(a.pos_out, a.pos, n);
    copy_n(a.vel_out, a.vel, n);
    VelInputs v{};
    v.va = {a.mix_collided, a.inactive, a.collided, a.contacts, a.partner,
            a.mass,         a.pos_out,  a.vel_out,  a.force,    a.flow_vel};
    v.ga = {a.afterburn_energy, a.air_ratio, a.afterburn_rate, a.afterburn_threshold};
    v.sa = {a.normal_stiffness, a.overlap_limit, a.friction, a.damping};
    v.ea.elastic_energy = a.elastic_energy;
    v.ea.damping_energy = a.damping_energy;
    v.ea.friction_energy = a.friction_energy;
    v.ea.internal_in = a.internal_in;
    v.ea.internal_out = a.internal_out;
    v.ea.gas_kinetic = a.gas_kinetic;
    v.ea.solid_kinetic = a.solid_kinetic;
    v.ea.energy_ratio = a.energy_ratio;
    v.pos = a.pos;
    v.vel = a.vel;
    v.dt = s.dt;
    v.dt2 = s.dt2;
    v.max_contacts = a.max_contacts;
    v.n = n;
    // Both pointers come from the SPH stage and must be set before this call when SPH particles
    // exist, or launch_vel() ends the run.
    v.sph_force = a.sph_force;
    v.sph_aux_a = a.sph_aux_a;
    v.dt_sph = s.dt_exact;
    for (int k = 0; k < 4; ++k)
        v.saved_from[k] = s.saved_from[k];
    v.dt_saved = s.dt_saved;
    v.dt_sph_saved = s.dt_exact_saved;
    launch_vel(v, p);
}

void particle_coordinate_stage(ParticleStepArrays& a, const ParticleParams& p,
                               const ParticleStepSettings& s) {
    particle_coordinate_stage(step_buffers(a), p, s);
}

// Expects the velocity stage to have filled pos_out and vel_out in the same step, as it moves and
// tests those and not pos and vel.
void particle_coordinate_stage(const ParticleStepBuffers& a, const ParticleParams& p,
                               const ParticleStepSettings& s) {
    const std::uint64_t n = a.n;
    // 6. Coordinates, walls and momentum on the new records.
    launch_update_coord(a.inactive, a.pos_out, a.vel_out, a.speed,
                        s.dt_coord > 0.0f ? s.dt_coord : 0.5f * (s.dt + s.dt2), n, s.vmax_solid,
                        s.vmax_gas, p, s.dt_coord_exact);
    // Follows the coordinate update, so that the momentum belongs to the velocities as that kernel
    // leaves them.
    launch_energy_momentum(a.inactive, a.vel_out, a.momentum, n);
    // The new records replace the old ones last; from here on pos and vel are the start of the
    // next step.
    copy_n(a.pos, a.pos_out, n);
    copy_n(a.vel, a.vel_out, n);
}

// The order is fixed by the data: flow and contact search need the sorted index and cell tables,
// the velocities need the contacts, and the motion needs the new velocities. The SPH passes are
// not called here, so a model with SPH particles has to run the stages one by one around them or
// set the SPH pointers beforehand.
void particle_device_step(ParticleStepArrays& a, const ParticleParams& p,
                          const ParticleStepSettings& s) {
    if (a.n == 0) return;
    const std::uint32_t* sorted_index = particle_neighbour_grid(a, p);
    particle_flow_stage(a, p, sorted_index, s);
    particle_collision_search(a, p, sorted_index, s);
    particle_velocity_stage(a, p, s);
    particle_coordinate_stage(a, p, s);
}

// Runs the same stages on the device copy, with a full upload before and a full download after, so
// the host arrays hold the complete result.
void particle_device_step(ParticleStepArrays& a, ParticleDeviceArrays& d, const ParticleParams& p,
                          const ParticleStepSettings& s) {
    if (a.n == 0) return;
    const std::uint64_t cells = std::uint64_t{cell_count(p.grid_dims)} + 2;
    // The tables have to grow on the host first: the device blocks take their sizes from the host
    // vectors, and the grid stage ends the run when it is given tables that are too small.
    if (cells > a.cell_start.size()) {
        a.cell_start.resize(cells);
        a.cell_end.resize(cells);
    }
    d.allocate(a);
    d.upload(a);
    // Taken after allocate(), which may have replaced the blocks and with them the addresses.
    const ParticleStepBuffers b = d.buffers(a);
    const std::uint32_t* sorted_index = particle_neighbour_grid(b, p);
    particle_flow_stage(b, p, sorted_index, s);
    particle_collision_search(b, p, sorted_index, s);
    particle_velocity_stage(b, p, s);
    particle_coordinate_stage(b, p, s);
    d.download(a);
}

} // namespace tervane::gpu
