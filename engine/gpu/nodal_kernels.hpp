#pragma once
// The launches of the nodal bodies (gpu/nodal_bodies.hpp) over the n nodes of the current
// device: kernels of the CUDA launch layer while the CUDA backend is in use, else the host
// device's items. Each checks its launch; arrays are device arrays.

#include <cstdint>

namespace tervane::gpu {

// Total force and acceleration of every node (vecmass: three per node or null; cm: contacts
// per node, or null).
void launch_node_accelerations(std::uint64_t n, const std::int32_t* free_flag, const double* ef,
                               const double* df, const double* mf, const double* mass,
                               const double* added, const float* cm, std::int64_t contacts,
                               const double* vecmass, double* force, double* acc);
// Velocities (and, for a nonzero cap, the cap with its per-node energy and hit flag).
void launch_node_velocities(std::uint64_t n, const std::int32_t* bc, const std::int32_t* rigid,
                            const double* acc, double half, double cap, const double* mass,
                            double* velo, float* capEnergy, std::int32_t* capHit);
void launch_node_advance(std::uint64_t n, const std::int32_t* bc, const double* velo, double dt,
                         double* x, double* x0, double* disp);
void launch_symmetry_wall(std::uint64_t n, int plane, const std::int32_t* code,
                          const std::int32_t* rigid, const double* normal, const double* point,
                          const double* x0, double* x, double* velo);
// Speeds, and the per-node works of the external (and, with df, damping) forces.
void launch_node_work(std::uint64_t n, const double* x, const double* x0, const double* ef,
                      const double* df, double dt, double* speed, float* extWork, float* dampWork);

} // namespace tervane::gpu
