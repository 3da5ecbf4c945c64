// The kernels of the nodal update: one node per thread, the bodies shared with the CPU cycle.

#include "gpu/cuda/cuda_launch.hpp"
#include "gpu/nodal_bodies.hpp"
#include "gpu/nodal_kernels.hpp"

#include <cuda_runtime.h>

namespace tervane::gpu::cuda_launch {

namespace {

constexpr unsigned kBlock = 256;

// The stream of the launches below, set by their caller (null: the default stream).
cudaStream_t launch_stream = nullptr;

unsigned grid(std::uint64_t n) {
    return static_cast<unsigned>((n + kBlock - 1) / kBlock);
}

__device__ std::int64_t item() {
    return static_cast<std::int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}

__global__ void kernel_accelerations(std::int64_t n, const std::int32_t* free_flag,
                                     const double* ef, const double* df, const double* mf,
                                     const double* mass, const double* added, const float* cm,
                                     std::int64_t contacts, const double* vecmass, double* force,
                                     double* acc) {
    const std::int64_t k = item();
    if (k >= n) return;
    nodal::node_force_total(k, free_flag, ef, nullptr, df, mf, force);
    nodal::node_acceleration(k, force, nodal::node_working_mass(k, mass, added, cm, contacts),
                             vecmass, acc);
}

template <int Capped>
__global__ void kernel_vel(std::int64_t n, const std::int32_t* bc, const std::int32_t* rigid,
                           const double* acc, double half, double cap, const double* mass,
                           double* velo, float* capEnergy, std::int32_t* capHit) {
    const std::int64_t k = item();
    if (k >= n) return;
    nodal::node_velocity(k, bc, rigid, acc, half, velo);
    if (Capped == 0) return;
    double removed = 0.0;
    if (nodal::node_velocity_cap(k, cap, mass, velo, removed)) {
        capEnergy[k] = static_cast<float>(removed);
        *capHit = 1;
    }
}

__global__ void kernel_advance(std::int64_t n, const std::int32_t* bc, const double* velo,
                               double dt, double* x, double* x0, double* disp) {
    const std::int64_t k = item();
    if (k < n) nodal::node_advance(k, bc, velo, dt, x, x0, disp);
}

__global__ void kernel_symm_wall(std::int64_t n, int plane, const std::int32_t* code,
                                 const std::int32_t* rigid, const double* normal,
                                 const double* point, const double* x0, double* x, double* velo) {
    const std::int64_t k = item();
    if (k < n) nodal::node_symmetry_wall(k, plane, code, rigid, normal, point, x0, x, velo);
}

__global__ void kernel_external_work(std::int64_t n, const double* x, const double* x0,
                                     const double* ef, const double* df, double dt, double* speed,
                                     float* extWork, float* dampWork) {
    const std::int64_t k = item();
    if (k >= n) return;
    speed[k] = nodal::node_speed(k, x, x0, dt);
    extWork[k] = static_cast<float>(nodal::node_external_work(k, x, x0, ef));
    if (df) dampWork[k] = static_cast<float>(nodal::node_external_work(k, x, x0, df));
}

__global__ void kernel_petrify(std::int64_t count, const std::int32_t* list, const double* target,
                               double* x, double* mirror) {
    const std::int64_t i = item();
    if (i < count) nodal::node_petrify(i, list, target, x, mirror);
}

__global__ void kernel_list_totals(std::int64_t n, const std::int32_t* free_flag, const double* ef,
                                   const double* df, const double* mf, const double* mass,
                                   const double* added, const float* cm, std::int64_t contacts,
                                   double* force, double* keep, double* moved) {
    const std::int64_t k = item();
    if (k >= n) return;
    nodal::node_force_total(k, free_flag, ef, nullptr, df, mf, force);
    for (int d = 0; d < 3; ++d)
        keep[3 * k + d] = force[3 * k + d];
    moved[k] = nodal::node_working_mass(k, mass, added, cm, contacts);
}

// One thread: the group's nodes share masters, so they run in list order.
__global__ void kernel_level_transfers(DeviceLists l, std::int32_t f0, std::int32_t f1,
                                       std::int32_t m0, std::int32_t m1, const double* mass,
                                       const double* added, const float* cm, std::int64_t contacts,
                                       double* rfail, std::int64_t records, const double* keep,
                                       double* force, double* moved) {
    if (item() != 0) return;
    nodal::level_force_transfers(l.view, l.freeList, f0, f1, l.nodeList, m0, m1, l.n2f, l.freeFlag,
                                 mass, added, cm, contacts, rfail, records, keep, force, moved);
}

__global__ void kernel_list_accelerations(std::int64_t n, const double* force, const double* moved,
                                          const double* vecmass, double* acc) {
    const std::int64_t k = item();
    if (k >= n) return;
    nodal::node_acceleration(k, force, moved[k], vecmass, acc);
}

__global__ void kernel_merge_release(DeviceLists l, std::int32_t m0, std::int64_t count) {
    const std::int64_t i = item();
    if (i >= count) return;
    const std::int32_t k = l.nodeList[m0 - 1 + i];
    if (l.n2f[k - 1] >= 0 && nodal::merge_master_lost(l.view, k, l.freeFlag)) l.n2f[k - 1] = -1;
}

__global__ void kernel_level_merged(DeviceLists l, std::int32_t m0, std::int32_t m1,
                                    const std::int32_t* bc, double* v, double* disp, double* x,
                                    double* x0, double dt) {
    if (item() != 0) return;
    nodal::level_merged_coordinates(l.view, l.nodeList, m0, m1, l.n2f, l.freeFlag, bc, v, disp, x,
                                    x0, dt);
}

__global__ void kernel_free_nodes(DeviceLists l, std::int32_t f0, std::int64_t count,
                                  const std::int32_t* rigid, const std::int32_t* bc,
                                  const double* v, double* disp, double* x, double* x0, double dt) {
    const std::int64_t i = item();
    if (i >= count) return;
    nodal::free_node_coordinates(l.view, l.freeList[f0 - 1 + i], l.freeFlag, rigid, bc, v, disp, x,
                                 x0, dt);
}

} // namespace

void nodal_stream(void* stream) {
    launch_stream = static_cast<cudaStream_t>(stream);
}

void node_accelerations(std::uint64_t n, const std::int32_t* free_flag, const double* ef,
                        const double* df, const double* mf, const double* mass, const double* added,
                        const float* cm, std::int64_t contacts, const double* vecmass,
                        double* force, double* acc) {
    if (n == 0) return;
    kernel_accelerations<<<grid(n), kBlock, 0, launch_stream>>>(static_cast<std::int64_t>(n),
                                                                free_flag, ef, df, mf, mass, added,
                                                                cm, contacts, vecmass, force, acc);
}

void node_velocities(std::uint64_t n, const std::int32_t* bc, const std::int32_t* rigid,
                     const double* acc, double half, double cap, const double* mass, double* velo,
                     float* capEnergy, std::int32_t* capHit) {
    if (n == 0) return;
    const auto count = static_cast<std::int64_t>(n);
    if (cap != 0.0)
        kernel_vel<1><<<grid(n), kBlock, 0, launch_stream>>>(count, bc, rigid, acc, half, cap, mass,
                                                             velo, capEnergy, capHit);
    else
        kernel_vel<0><<<grid(n), kBlock, 0, launch_stream>>>(count, bc, rigid, acc, half, cap, mass,
                                                             velo, capEnergy, capHit);
}

void node_advance(std::uint64_t n, const std::int32_t* bc, const double* velo, double dt, double* x,
                  double* x0, double* disp) {
    if (n == 0) return;
    kernel_advance<<<grid(n), kBlock, 0, launch_stream>>>(static_cast<std::int64_t>(n), bc, velo,
                                                          dt, x, x0, disp);
}

void symmetry_wall(std::uint64_t n, int plane, const std::int32_t* code, const std::int32_t* rigid,
                   const double* normal, const double* point, const double* x0, double* x,
                   double* velo) {
    if (n == 0) return;
    kernel_symm_wall<<<grid(n), kBlock, 0, launch_stream>>>(
        static_cast<std::int64_t>(n), plane, code, rigid, normal, point, x0, x, velo);
}

void node_work(std::uint64_t n, const double* x, const double* x0, const double* ef,
               const double* df, double dt, double* speed, float* extWork, float* dampWork) {
    if (n == 0) return;
    kernel_external_work<<<grid(n), kBlock, 0, launch_stream>>>(
        static_cast<std::int64_t>(n), x, x0, ef, df, dt, speed, extWork, dampWork);
}

void petrify(std::uint64_t count, const std::int32_t* list, const double* target, double* x,
             double* mirror) {
    if (count == 0) return;
    kernel_petrify<<<grid(count), kBlock, 0, launch_stream>>>(static_cast<std::int64_t>(count),
                                                              list, target, x, mirror);
}

void list_totals(std::uint64_t n, const std::int32_t* free_flag, const double* ef, const double* df,
                 const double* mf, const double* mass, const double* added, const float* cm,
                 std::int64_t contacts, double* force, double* keep, double* moved) {
    if (n == 0) return;
    kernel_list_totals<<<grid(n), kBlock, 0, launch_stream>>>(static_cast<std::int64_t>(n),
                                                              free_flag, ef, df, mf, mass, added,
                                                              cm, contacts, force, keep, moved);
}

void level_transfers(const DeviceLists& l, std::int32_t f0, std::int32_t f1, std::int32_t m0,
                     std::int32_t m1, const double* mass, const double* added, const float* cm,
                     std::int64_t contacts, double* rfail, std::int64_t records, const double* keep,
                     double* force, double* moved) {
    kernel_level_transfers<<<1, 1, 0, launch_stream>>>(l, f0, f1, m0, m1, mass, added, cm, contacts,
                                                       rfail, records, keep, force, moved);
}

void list_accelerations(std::uint64_t n, const double* force, const double* moved,
                        const double* vecmass, double* acc) {
    if (n == 0) return;
    kernel_list_accelerations<<<grid(n), kBlock, 0, launch_stream>>>(static_cast<std::int64_t>(n),
                                                                     force, moved, vecmass, acc);
}

void merge_release(const DeviceLists& l, std::int32_t m0, std::int32_t m1) {
    const std::uint64_t count = m1 > m0 ? static_cast<std::uint64_t>(m1 - m0) : 0;
    if (count == 0) return;
    kernel_merge_release<<<grid(count), kBlock, 0, launch_stream>>>(
        l, m0, static_cast<std::int64_t>(count));
}

void level_merged_coordinates(const DeviceLists& l, std::int32_t m0, std::int32_t m1,
                              const std::int32_t* bc, double* v, double* disp, double* x,
                              double* x0, double dt) {
    kernel_level_merged<<<1, 1, 0, launch_stream>>>(l, m0, m1, bc, v, disp, x, x0, dt);
}

void free_node_coordinates(const DeviceLists& l, std::int32_t f0, std::int32_t f1,
                           const std::int32_t* rigid, const std::int32_t* bc, const double* v,
                           double* disp, double* x, double* x0, double dt) {
    const std::uint64_t count = f1 > f0 ? static_cast<std::uint64_t>(f1 - f0) : 0;
    if (count == 0) return;
    kernel_free_nodes<<<grid(count), kBlock, 0, launch_stream>>>(
        l, f0, static_cast<std::int64_t>(count), rigid, bc, v, disp, x, x0, dt);
}

} // namespace tervane::gpu::cuda_launch
