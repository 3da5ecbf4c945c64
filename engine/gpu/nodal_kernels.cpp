/*
 * Runs the steps of the nodal update over node arrays, on CUDA as kernels and otherwise as host
 * loops over the bodies in namespace nodal, and checks the launches under a kernel label. Without
 * constraint lists, forces become accelerations, and the node step turns these into velocities,
 * positions and work. With lists, the totals come first, the level transfers move force and mass
 * between nodes, and the accelerations then divide by the gathered mass. The steps share the
 * caller's arrays and update them in place, so their order matters and repeating one adds its
 * contribution again.
 */
#include "gpu/nodal_kernels.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/nodal_bodies.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
// The trailing else makes the braced block after the macro the host branch, so that block must
// follow directly. The argument is pasted behind cuda_launch:: and so is a bare function call.
#define TERVANE_ON_CUDA(call)                                                                      \
    if (cuda_launches()) {                                                                         \
        cuda_launch::call;                                                                         \
    } else
#else
// Expands to nothing, which leaves the host block as a plain block that runs unconditionally.
#define TERVANE_ON_CUDA(call)
#endif

namespace tervane::gpu {

namespace {
// With no items the host launch is skipped, yet the launch is still noted with the host device.
template <class Item> void host_items(std::uint64_t n, Item&& item) {
    if (n > 0) host_launch(n, item);
    platform::host_device_note_launch();
}

// A host launch by ranges of items (body(first, end)), split as host_launch splits its items.
template <class Body> void host_ranges(std::uint64_t n, Body&& body) {
    host_launch_ranges(n, body);
    platform::host_device_note_launch();
}

// The mass copy a host item takes on its way, on a CUDA device after the kernel.
void keep_masses(std::uint64_t n, const double* mass, double* keepMass) {
#ifdef TERVANE_HAVE_CUDA
    // The host branches fill keepMass inside their own items, so the copy is needed only when a
    // kernel ran instead.
    if (keepMass && cuda_launches())
        copy_device_to_device(n, sizeof(double), mass, keepMass, __FILE__, __LINE__);
#else
    (void)n, (void)mass, (void)keepMass;
#endif
}
} // namespace

void nodal_launch_stream(platform::GpuStream stream) {
#ifdef TERVANE_HAVE_CUDA
    cuda_launch::nodal_stream(stream);
#else
    (void)stream;
#endif
}

// The force array becomes the total in place, with the gas force passed as null. The division uses
// nodal, added and contact mass together: masses 2, 0.5 and 0.5 with force 6 give acceleration 2.
// A node whose working mass is 0 keeps its previous acceleration.
void launch_node_accelerations(std::uint64_t n, const std::int32_t* free_flag, const double* ef,
                               const double* df, const double* mf, const double* mass,
                               const double* added, const float* cm, std::int64_t contacts,
                               const double* vecmass, double* force, double* acc,
                               double* keepMass) {
    TERVANE_ON_CUDA(node_accelerations(n, free_flag, ef, df, mf, mass, added, cm, contacts, vecmass,
                                       force, acc)) {
        host_ranges(n, [=](std::int64_t first, std::int64_t end) {
            if (keepMass) std::copy(mass + first, mass + end, keepMass + first);
            for (std::int64_t k = first; k < end; ++k) {
                nodal::node_force_total(k, free_flag, ef, nullptr, df, mf, force);
                nodal::node_acceleration(
                    k, force, nodal::node_working_mass(k, mass, added, cm, contacts), vecmass, acc);
            }
        });
    }
    keep_masses(n, mass, keepMass);
    check_kernel_launch("kernel_accelerations", __FILE__, __LINE__);
}

// A capped node is scaled back along its direction: speed 20 under cap 10 is halved, and with mass
// 2 the energy noted is 0.5 * 2 * (400 - 100) = 300. Host items write capEnergy and capHit only
// for capped nodes and never reset them, so the caller must clear both beforehand.
void launch_node_velocities(std::uint64_t n, const std::int32_t* bc, const std::int32_t* rigid,
                            const double* acc, double half, double cap, const double* mass,
                            double* velo, float* capEnergy, std::int32_t* capHit) {
    TERVANE_ON_CUDA(node_velocities(n, bc, rigid, acc, half, cap, mass, velo, capEnergy, capHit)) {
        // Zero means no cap. A NaN cap enters the cap test but slows no node, because no speed
        // compares greater than NaN.
        const bool capped = cap != 0.0; // a NaN cap counts as set
        host_items(n, [=](std::uint64_t i) {
            const auto k = static_cast<std::int64_t>(i);
            nodal::node_velocity(k, bc, rigid, acc, half, velo);
            if (!capped) return;
            double removed = 0.0;
            if (nodal::node_velocity_cap(k, cap, mass, velo, removed)) {
                capEnergy[i] = static_cast<float>(removed);
                *capHit = 1; // every writer stores the same value
            }
        });
    }
    check_kernel_launch("kernel_vel", __FILE__, __LINE__);
}

// Saves x into x0 before moving, which the wall and work steps rely on to see the movement of this
// step. Fixed directions are left out of disp only; x follows the full velocity, so velo must
// already be zero there if the node is to stay.
void launch_node_advance(std::uint64_t n, const std::int32_t* bc, const double* velo, double dt,
                         double* x, double* x0, double* disp) {
    TERVANE_ON_CUDA(node_advance(n, bc, velo, dt, x, x0, disp)) {
        host_items(n, [=](std::uint64_t i) {
            nodal::node_advance(static_cast<std::int64_t>(i), bc, velo, dt, x, x0, disp);
        });
    }
    check_kernel_launch("kernel_non_merged", __FILE__, __LINE__);
}

// Needs x0 from the advance, since a crossing shows as distances of opposite sign. With normal
// (1,0,0) through the origin, a move from 0.5 to -0.1 is corrected by 1.01 * 0.1 and ends at
// 0.001. The velocity along the plane is kept. A node that started exactly on the plane gives
// product 0 and is not moved.
void launch_symmetry_wall(std::uint64_t n, int plane, const std::int32_t* code,
                          const std::int32_t* rigid, const double* normal, const double* point,
                          const double* x0, double* x, double* velo) {
    TERVANE_ON_CUDA(symmetry_wall(n, plane, code, rigid, normal, point, x0, x, velo)) {
        host_items(n, [=](std::uint64_t i) {
            nodal::node_symmetry_wall(static_cast<std::int64_t>(i), plane, code, rigid, normal,
                                      point, x0, x, velo);
        });
    }
    check_kernel_launch("kernel_symm_wall", __FILE__, __LINE__);
}

// Speed and work come from x - x0, so this belongs after the last step that moves nodes. dt
// divides the distance and must not be 0. Without df the damping work keeps its old values.
void launch_node_work(std::uint64_t n, const double* x, const double* x0, const double* ef,
                      const double* df, double dt, double* speed, float* extWork, float* dampWork,
                      double* mirror) {
    TERVANE_ON_CUDA(node_work(n, x, x0, ef, df, dt, speed, extWork, dampWork)) {
        host_items(n, [=](std::uint64_t i) {
            const auto k = static_cast<std::int64_t>(i);
            speed[i] = nodal::node_speed(k, x, x0, dt);
            extWork[i] = static_cast<float>(nodal::node_external_work(k, x, x0, ef));
            if (df) dampWork[i] = static_cast<float>(nodal::node_external_work(k, x, x0, df));
            if (mirror)
                for (int d = 0; d < 3; ++d)
                    mirror[3 * k + d] = x[3 * k + d];
        });
        // The host items have filled the mirror already; clearing the pointer stops the device
        // copy below from repeating it when a CUDA build takes the host branch.
        mirror = nullptr;
    }
#ifdef TERVANE_HAVE_CUDA
    if (mirror && n > 0)
        copy_device_to_device(3 * n, sizeof(double), x, mirror, __FILE__, __LINE__);
#endif
    check_kernel_launch("kernel_external_work", __FILE__, __LINE__);
}

// Node numbers count from 1: node 5 lands in reals 12 to 14 of x. Entries with node 0, or whose
// first target coordinate is kPetrifyNoTarget, leave both x and mirror untouched.
void launch_petrify(std::uint64_t count, const std::int32_t* list, const double* target, double* x,
                    double* mirror) {
    TERVANE_ON_CUDA(petrify(count, list, target, x, mirror)) {
        host_items(count, [=](std::uint64_t i) {
            nodal::node_petrify(static_cast<std::int64_t>(i), list, target, x, mirror);
        });
    }
    check_kernel_launch("kernel_petrify", __FILE__, __LINE__);
}

namespace {
// Nodes in blocks of this many go through the steps of launch_node_step one step after the
// other, so each step is a plain loop while the block's entries stay in the cache.
constexpr std::int64_t kStepBlock = 256;

// Nodes first..end through the steps of launch_node_step. Each node's entries are written by
// its own steps only, in the order of the launches, so a node gets the bits of one pass.
void node_step_range(const NodeStepArgs& s, bool capped, std::int64_t first, std::int64_t end) {
    // A range of 0 to 600 runs as 0-255, 256-511 and 512-599; the minimum cuts the last block at
    // the end of the range.
    for (std::int64_t b = first; b < end; b += kStepBlock) {
        const std::int64_t e = std::min(end, b + kStepBlock);
        // Without accelerations the velocities are used as they stand, and the cap is skipped
        // along with the update.
        if (s.acc) {
            for (std::int64_t k = b; k < e; ++k)
                nodal::node_velocity(k, s.bc, s.rigid, s.acc, s.half, s.velo);
            if (capped)
                for (std::int64_t k = b; k < e; ++k) {
                    double removed = 0.0;
                    if (nodal::node_velocity_cap(k, s.cap, s.mass, s.velo, removed)) {
                        s.capEnergy[k] = static_cast<float>(removed);
                        *s.capHit = 1; // every writer stores the same value
                    }
                }
        }
        for (std::int64_t k = b; k < e; ++k)
            nodal::node_advance(k, s.bc, s.velo, s.dt, s.x, s.x0, s.disp);
        // planes holds three normals and then three points, so plane 1 has its normal at 3 to 5
        // and its point at 12 to 14. The planes run in turn on the same x, so a later plane sees
        // the position already corrected by an earlier one.
        for (int p = 0; p < 3; ++p)
            if (s.walls[p])
                for (std::int64_t k = b; k < e; ++k)
                    nodal::node_symmetry_wall(k, p, s.symm, s.rigid, s.planes + 3 * p,
                                              s.planes + 9 + 3 * p, s.x0, s.x, s.velo);
        // Runs after the walls so that speed and work measure the corrected movement.
        if (s.work) {
            for (std::int64_t k = b; k < e; ++k)
                s.speed[k] = nodal::node_speed(k, s.x, s.x0, s.dt);
            for (std::int64_t k = b; k < e; ++k)
                s.extWork[k] = static_cast<float>(nodal::node_external_work(k, s.x, s.x0, s.ef));
            if (s.df)
                for (std::int64_t k = b; k < e; ++k)
                    s.dampWork[k] =
                        static_cast<float>(nodal::node_external_work(k, s.x, s.x0, s.df));
        }
        // Must come last in the block, so that the mirror receives the final coordinates.
        if (s.mirror) std::copy(s.x + 3 * b, s.x + 3 * e, s.mirror + 3 * b);
    }
}
} // namespace

// On CUDA every step is a separate launch over all nodes; on the host one launch takes blocks of
// nodes through the same steps. Both keep the order velocity, advance, walls, work, mirror, and a
// step added to one path has to be added to the other at the same place.
void launch_node_step(std::uint64_t n, const NodeStepArgs& a) {
    if (cuda_launches()) {
        if (a.acc)
            launch_node_velocities(n, a.bc, a.rigid, a.acc, a.half, a.cap, a.mass, a.velo,
                                   a.capEnergy, a.capHit);
        launch_node_advance(n, a.bc, a.velo, a.dt, a.x, a.x0, a.disp);
        for (int p = 0; p < 3; ++p)
            if (a.walls[p])
                launch_symmetry_wall(n, p, a.symm, a.rigid, a.planes + 3 * p, a.planes + 9 + 3 * p,
                                     a.x0, a.x, a.velo);
        // The mirror is not passed on here, because it is copied below whether or not work is
        // requested.
        if (a.work)
            launch_node_work(n, a.x, a.x0, a.ef, a.df, a.dt, a.speed, a.extWork, a.dampWork);
        if (a.mirror && n > 0)
            copy_device_to_device(3 * n, sizeof(double), a.x, a.mirror, __FILE__, __LINE__);
        return;
    }
    const bool capped = a.cap != 0.0; // a NaN cap counts as set
    // The body holds a and capped by reference, so the host launch must finish before this
    // function returns.
    host_ranges(
        n, [&](std::int64_t first, std::int64_t end) { node_step_range(a, capped, first, end); });
    check_kernel_launch("kernel_vel", __FILE__, __LINE__);
}

// Prepares the arrays of the level transfers: keep is a copy of the total force, and moved starts
// as each node's working mass, to which masters later add the shares of their merged nodes.
void launch_list_totals(std::uint64_t n, const std::int32_t* free_flag, const double* ef,
                        const double* df, const double* mf, const double* mass, const double* added,
                        const float* cm, std::int64_t contacts, double* force, double* keep,
                        double* moved, double* keepMass) {
    TERVANE_ON_CUDA(
        list_totals(n, free_flag, ef, df, mf, mass, added, cm, contacts, force, keep, moved)) {
        host_items(n, [=](std::uint64_t i) {
            const auto k = static_cast<std::int64_t>(i);
            if (keepMass) keepMass[k] = mass[k];
            nodal::node_force_total(k, free_flag, ef, nullptr, df, mf, force);
            // Taken after the total is complete. The weight lists spread from this copy, so what a
            // node gives away does not depend on what others have already added to force.
            for (int d = 0; d < 3; ++d)
                keep[3 * k + d] = force[3 * k + d];
            moved[k] = nodal::node_working_mass(k, mass, added, cm, contacts);
        });
    }
    keep_masses(n, mass, keepMass);
    check_kernel_launch("kernel_sum_mass", __FILE__, __LINE__);
}

// The ranges count from 1 and leave out their end: f0 = 1, f1 = 4 covers entries 1 to 3. A free
// node with force 8 and two other targets of weight 0.5 adds 4 to each and loses 8 itself. A
// merged node passes on what force holds at that moment and is then zeroed, so a node must pass
// its force on before its master does.
void launch_level_transfers(const DeviceLists& l, std::int32_t f0, std::int32_t f1, std::int32_t m0,
                            std::int32_t m1, const double* mass, const double* added,
                            const float* cm, std::int64_t contacts, double* rfail,
                            std::int64_t records, const double* keep, double* force,
                            double* moved) {
    TERVANE_ON_CUDA(level_transfers(l, f0, f1, m0, m1, mass, added, cm, contacts, rfail, records,
                                    keep, force, moved)) {
        // One item covers the whole group, because nodes may add to the same master and the sums
        // must keep list order.
        host_items(1, [=](std::uint64_t) {
            nodal::level_force_transfers(l.view, l.freeList, f0, f1, l.nodeList, m0, m1, l.n2f,
                                         l.freeFlag, mass, added, cm, contacts, rfail, records,
                                         keep, force, moved);
        });
    }
    check_kernel_launch("kernel_merged", __FILE__, __LINE__);
}

// Divides by the gathered mass in moved, so it belongs after the transfers of all levels. Where
// moved and the directional masses decide the divisor, moved = 0 alone already leaves the old
// acceleration.
void launch_list_accelerations(std::uint64_t n, const double* force, const double* moved,
                               const double* vecmass, double* acc) {
    TERVANE_ON_CUDA(list_accelerations(n, force, moved, vecmass, acc)) {
        host_items(n, [=](std::uint64_t i) {
            const auto k = static_cast<std::int64_t>(i);
            nodal::node_acceleration(k, force, moved[k], vecmass, acc);
        });
    }
    check_kernel_launch("kernel_mass_scaling", __FILE__, __LINE__);
}

// Marks a merged node as released by setting its tie to -1 once one of its masters is held free.
// Transfers and coordinates that run afterwards then use its weight list instead of its masters.
// Unlike there, n2f and freeFlag must both be present when the range is not empty.
void launch_merge_release(const DeviceLists& l, std::int32_t m0, std::int32_t m1) {
    // A reversed range counts as empty; the plain difference would wrap to a huge unsigned count.
    const auto count = static_cast<std::uint64_t>(m1 > m0 ? m1 - m0 : 0);
    TERVANE_ON_CUDA(merge_release(l, m0, m1)) {
        host_items(count, [=](std::uint64_t i) {
            const std::int32_t k = l.nodeList[m0 - 1 + static_cast<std::int64_t>(i)];
            if (l.n2f[k - 1] >= 0 && nodal::merge_master_lost(l.view, k, l.freeFlag))
                l.n2f[k - 1] = -1;
        });
    }
    check_kernel_launch("kernel_merged", __FILE__, __LINE__);
}

// A merged node takes its masters' weighted velocity and displacement: velocities 4 and 8 with
// weights 0.25 and 0.75 give 7, and dt = 0.1 moves it by 0.7. Its own v and disp are overwritten,
// so a master merged in the same group must stand earlier in the list.
void launch_level_merged_coordinates(const DeviceLists& l, std::int32_t m0, std::int32_t m1,
                                     const std::int32_t* bc, double* v, double* disp, double* x,
                                     double* x0, double dt) {
    TERVANE_ON_CUDA(level_merged_coordinates(l, m0, m1, bc, v, disp, x, x0, dt)) {
        // A single item keeps the list order that these reads depend on.
        host_items(1, [=](std::uint64_t) {
            nodal::level_merged_coordinates(l.view, l.nodeList, m0, m1, l.n2f, l.freeFlag, bc, v,
                                            disp, x, x0, dt);
        });
    }
    check_kernel_launch("kernel_merged", __FILE__, __LINE__);
}

// The position follows the weighted velocities of the node's list, while disp follows its own
// velocity without the fixed directions. Held and rigid nodes move by their own velocity instead.
// A node listed twice would be moved twice and lose its true start position in x0.
void launch_free_node_coordinates(const DeviceLists& l, std::int32_t f0, std::int32_t f1,
                                  const std::int32_t* rigid, const std::int32_t* bc,
                                  const double* v, double* disp, double* x, double* x0, double dt) {
    const auto count = static_cast<std::uint64_t>(f1 > f0 ? f1 - f0 : 0);
    TERVANE_ON_CUDA(free_node_coordinates(l, f0, f1, rigid, bc, v, disp, x, x0, dt)) {
        host_items(count, [=](std::uint64_t i) {
            nodal::free_node_coordinates(l.view, l.freeList[f0 - 1 + static_cast<std::int64_t>(i)],
                                         l.freeFlag, rigid, bc, v, disp, x, x0, dt);
        });
    }
    check_kernel_launch("kernel_non_merged", __FILE__, __LINE__);
}

} // namespace tervane::gpu
