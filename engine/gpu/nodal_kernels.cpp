#include "gpu/nodal_kernels.hpp"

#include "core/gpu_errors.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/nodal_bodies.hpp"
#include "platform/gpu_runtime.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#define TERVANE_ON_CUDA(call)                                                                      \
    if (cuda_launches()) {                                                                         \
        cuda_launch::call;                                                                         \
    } else
#else
#define TERVANE_ON_CUDA(call)
#endif

namespace tervane::gpu {

namespace {
template <class Item> void host_items(std::uint64_t n, Item&& item) {
    if (n > 0) host_launch(n, item);
    platform::host_device_note_launch();
}
} // namespace

void launch_node_accelerations(std::uint64_t n, const std::int32_t* free_flag, const double* ef,
                               const double* df, const double* mf, const double* mass,
                               const double* added, const float* cm, std::int64_t contacts,
                               const double* vecmass, double* force, double* acc) {
    TERVANE_ON_CUDA(node_accelerations(n, free_flag, ef, df, mf, mass, added, cm, contacts, vecmass,
                                       force, acc)) {
        host_items(n, [=](std::uint64_t i) {
            const auto k = static_cast<std::int64_t>(i);
            nodal::node_force_total(k, free_flag, ef, nullptr, df, mf, force);
            nodal::node_acceleration(
                k, force, nodal::node_working_mass(k, mass, added, cm, contacts), vecmass, acc);
        });
    }
    check_kernel_launch("kernel_accelerations", __FILE__, __LINE__);
}

void launch_node_velocities(std::uint64_t n, const std::int32_t* bc, const std::int32_t* rigid,
                            const double* acc, double half, double cap, const double* mass,
                            double* velo, float* capEnergy, std::int32_t* capHit) {
    TERVANE_ON_CUDA(node_velocities(n, bc, rigid, acc, half, cap, mass, velo, capEnergy, capHit)) {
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

void launch_node_advance(std::uint64_t n, const std::int32_t* bc, const double* velo, double dt,
                         double* x, double* x0, double* disp) {
    TERVANE_ON_CUDA(node_advance(n, bc, velo, dt, x, x0, disp)) {
        host_items(n, [=](std::uint64_t i) {
            nodal::node_advance(static_cast<std::int64_t>(i), bc, velo, dt, x, x0, disp);
        });
    }
    check_kernel_launch("kernel_non_merged", __FILE__, __LINE__);
}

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

void launch_node_work(std::uint64_t n, const double* x, const double* x0, const double* ef,
                      const double* df, double dt, double* speed, float* extWork, float* dampWork) {
    TERVANE_ON_CUDA(node_work(n, x, x0, ef, df, dt, speed, extWork, dampWork)) {
        host_items(n, [=](std::uint64_t i) {
            const auto k = static_cast<std::int64_t>(i);
            speed[i] = nodal::node_speed(k, x, x0, dt);
            extWork[i] = static_cast<float>(nodal::node_external_work(k, x, x0, ef));
            if (df) dampWork[i] = static_cast<float>(nodal::node_external_work(k, x, x0, df));
        });
    }
    check_kernel_launch("kernel_external_work", __FILE__, __LINE__);
}

} // namespace tervane::gpu
