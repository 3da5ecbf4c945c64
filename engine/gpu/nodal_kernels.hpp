#pragma once
// The launches of the nodal bodies (gpu/nodal_bodies.hpp) over the n nodes of the current
// device: kernels of the CUDA launch layer while the CUDA backend is in use, else the host
// device's items. Each checks its launch; arrays are device arrays.

#include "gpu/nodal_bodies.hpp"
#include "platform/gpu_runtime.hpp"

#include <cstdint>

namespace tervane::gpu {

// The stream the kernels of the launches below are queued on (null, at first: the default
// stream); a host device has done the work of a launch when it returns.
void nodal_launch_stream(platform::GpuStream stream);

// Total force and acceleration of every node (vecmass: three per node or null; cm: contacts
// per node, or null); keepMass, when given, receives a copy of mass.
void launch_node_accelerations(std::uint64_t n, const std::int32_t* free_flag, const double* ef,
                               const double* df, const double* mf, const double* mass,
                               const double* added, const float* cm, std::int64_t contacts,
                               const double* vecmass, double* force, double* acc,
                               double* keepMass = nullptr);
// Velocities (and, for a nonzero cap, the cap with its per-node energy and hit flag).
void launch_node_velocities(std::uint64_t n, const std::int32_t* bc, const std::int32_t* rigid,
                            const double* acc, double half, double cap, const double* mass,
                            double* velo, float* capEnergy, std::int32_t* capHit);
void launch_node_advance(std::uint64_t n, const std::int32_t* bc, const double* velo, double dt,
                         double* x, double* x0, double* disp);
void launch_symmetry_wall(std::uint64_t n, int plane, const std::int32_t* code,
                          const std::int32_t* rigid, const double* normal, const double* point,
                          const double* x0, double* x, double* velo);
// Speeds, and the per-node works of the external (and, with df, damping) forces; mirror, when
// given, receives a copy of the coordinates.
void launch_node_work(std::uint64_t n, const double* x, const double* x0, const double* ef,
                      const double* df, double dt, double* speed, float* extWork, float* dampWork,
                      double* mirror = nullptr);

// The first count entries of the petrified-node list (nodes from 1) put their nodes at their
// targets (three per entry); mirror, when given, receives them too.
void launch_petrify(std::uint64_t count, const std::int32_t* list, const double* target, double* x,
                    double* mirror = nullptr);

// The velocity, coordinate, symmetry-wall and work steps of a model without constraint lists,
// each node through them in the order of the launches above: one pass on a host device, the
// launches above one after the other on a CUDA device.
struct NodeStepArgs {
    const std::int32_t* bc;
    const std::int32_t* rigid;
    const double* acc; // null: the velocities stand (the host updated them)
    double half;       // velocity step
    double cap;
    const double* mass;
    float* capEnergy;
    std::int32_t* capHit;
    double dt;
    double* velo;
    double* x;
    double* x0;
    double* disp;
    const std::int32_t* symm;
    const double* planes; // three normals, then three points
    bool walls[3];
    // The speeds and works of the step (dt > 0); df null without damping forces.
    bool work;
    const double* ef;
    const double* df;
    double* speed;
    float* extWork;
    float* dampWork;
    double* mirror; // receives the new coordinates too, or null
};
void launch_node_step(std::uint64_t n, const NodeStepArgs& a);

// The constraint lists on the device (1-based, as the host keeps them) and the per-node state
// the list launches read: merge states (null without merge ties) and free flags (or null).
struct DeviceLists {
    nodal::ConstraintListView view;
    const std::int32_t* freeList;
    const std::int32_t* nodeList;
    std::int32_t* n2f;
    const std::int32_t* freeFlag;
};

// Total force of every node, a copy of it in keep and the working mass in moved (keepMass, when
// given, receives a copy of mass).
void launch_list_totals(std::uint64_t n, const std::int32_t* free_flag, const double* ef,
                        const double* df, const double* mf, const double* mass, const double* added,
                        const float* cm, std::int64_t contacts, double* force, double* keep,
                        double* moved, double* keepMass = nullptr);
// The transfers of one level group (free-list range f0..f1, merged range m0..m1, 1-based), in
// list order on one item.
void launch_level_transfers(const DeviceLists& l, std::int32_t f0, std::int32_t f1, std::int32_t m0,
                            std::int32_t m1, const double* mass, const double* added,
                            const float* cm, std::int64_t contacts, double* rfail,
                            std::int64_t records, const double* keep, double* force, double* moved);
// Accelerations from the transferred forces and masses.
void launch_list_accelerations(std::uint64_t n, const double* force, const double* moved,
                               const double* vecmass, double* acc);
// Merged nodes of m0..m1 whose master is held free are released (merge state -1).
void launch_merge_release(const DeviceLists& l, std::int32_t m0, std::int32_t m1);
// Coordinates of one level group: its merged nodes in list order on one item, then its free
// nodes one per item.
void launch_level_merged_coordinates(const DeviceLists& l, std::int32_t m0, std::int32_t m1,
                                     const std::int32_t* bc, double* v, double* disp, double* x,
                                     double* x0, double dt);
void launch_free_node_coordinates(const DeviceLists& l, std::int32_t f0, std::int32_t f1,
                                  const std::int32_t* rigid, const std::int32_t* bc,
                                  const double* v, double* disp, double* x, double* x0, double dt);

} // namespace tervane::gpu
