// The per-cycle phase drivers of an element module: the strains phase as the solver drives it
// and the internal forces. The phase records address the module's own run: the solver moves
// their per-element arrays to the module's first element (the history stays the family's).
#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/element_damping_bodies.hpp"
#include "gpu/element_forces.hpp"
#include "gpu/element_processing.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

#include <cmath>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

namespace tervane::gpu {

void launch_stiffness_damping(const DampingArrays& a) {
    const auto n = static_cast<std::uint64_t>(a.family.count);
    const char* const label =
        a.mode == 1 ? "kernel_stiffness_damping_add" : "kernel_stiffness_damping_remove";
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (n > 0) cuda_launch::stiffness_damping(a);
        check_kernel_launch(label, __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(n, [&](std::uint64_t e) { damping::element(e, a); });
    platform::host_device_note_launch();
    check_kernel_launch(label, __FILE__, __LINE__);
}

// The points' damping work added one after another in element and point order, as the family
// loop adds it (an element that books nothing adds zeros, which change no sum).
double ElementProcessingModule::sumDampingWork() {
    const double* w = dampWork_;
    if (cuda_launches()) {
        dampWorkHost_.resize(S_);
        if (S_ > 0)
            copy_device_to_host(S_, sizeof(double), dampWork_, dampWorkHost_.data(), __FILE__,
                                __LINE__);
        w = dampWorkHost_.data();
    }
    double work = 0.0;
    for (std::uint64_t i = 0; i < S_; ++i)
        work += w[i];
    return work;
}

bool ElementProcessingModule::runStrainsRotations(const DefgradRuntimeParam& d) {
    fetched_.fill(0);
    fmatReordered_ = false;
    hostHistory_ = d.history;
    if (!allocated_ || !record_.hasArrays() || E_ == 0 || allRigid_) return true;
    // The host renews the element sizes after each cycle; the cubic hexahedron's kinematics
    // and the models' size terms (the foam's damping) read the current ones, as on the CPU.
    // The view is this device's slice already.
    if (d.elementSize) {
        if (bound_) set_device(device_.deviceIndex);
        copy_host_to_device(E_, sizeof(double), d.elementSize, esize_, __FILE__, __LINE__);
    }
    // A host device writes the raw increments of a host stress update straight into the
    // host's array: nothing to copy after.
    const bool raw_in_place =
        !gpuStressUpdate_ && rawDeps_ && d.strainIncrement && !cuda_launches();
    if (!runStrainsRotations(d.elementFail, raw_in_place ? d.strainIncrement : nullptr))
        return false;
    if (bound_) set_device(device_.deviceIndex);
    strains_.start(0);
    if (d.elementVolume)
        copy_device_to_host(S_, sizeof(double), volume_, d.elementVolume, __FILE__, __LINE__);
    // The cubic hexahedron's kinematics give its element sizes (the host renews no other
    // size of it), which the host's time step reads.
    if (family_ == 6 && d.elementSize)
        copy_device_to_host(E_, sizeof(double), esize_, d.elementSize, __FILE__, __LINE__);
    strains_.stop(0);
    if (!gpuStressUpdate_) {
        // The host's stress update reads the increments, and the host erodes what the
        // kinematics rejected. The linear hexahedron's host update applies its volumetric
        // correction to the plain increments, as the CPU kinematics do.
        strains_.start(2);
        if (d.strainIncrement && !raw_in_place)
            copy_device_to_host(6 * S_, sizeof(double), rawDeps_ ? rawDeps_ : deps_[current_],
                                d.strainIncrement, __FILE__, __LINE__);
        if (d.elementFail)
            copy_device_to_host(E_, sizeof(std::int32_t), codes_, d.elementFail, __FILE__,
                                __LINE__);
        strains_.stop(2);
    }
    exit_on_gpu_error();
    return true;
}

bool ElementProcessingModule::runForces(const InternalForcesParam& f) {
    if (!allocated_ || !record_.hasArrays() || E_ == 0 || allRigid_) return true;
    if (!element_forces_built(family_)) return false;
    if (bound_) set_device(device_.deviceIndex);
    const bool damped = stiffnessDamping_ && dampData_ && dampWork_;
    // A host device reads the host's stresses where they lie, unless the damping stress is
    // added to them for the forces.
    const bool host_memory = !cuda_launches();
    stressOnHost_ = nullptr;
    if (!gpuStressUpdate_ && f.stress) {
        if (host_memory && !damped) {
            stressOnHost_ = f.stress;
        } else {
            forces_.start(1);
            copy_host_to_device(6 * S_, sizeof(double), f.stress, stress_a_, __FILE__, __LINE__);
            forces_.stop(1);
        }
    }
    forces_.start(0);
    // The damping stress enters the forces only: added before them, taken off after.
    DampingArrays damping;
    damping.family = DampingFamilyArrays{static_cast<std::int32_t>(E_),
                                         static_cast<std::int32_t>(P_),
                                         dampData_,
                                         dampStress_,
                                         deps_[current_],
                                         stress_a_,
                                         volume_};
    damping.dt = f.timeStep;
    damping.codes = codes_;
    damping.rigid = rigid_;
    damping.pointWork = dampWork_;
    dampingEnergy_ = 0.0;
    if (damped && !(f.time == f.startTime)) {
        damping.mode = 1;
        launch_stiffness_damping(damping);
        dampingEnergy_ = sumDampingWork();
    }
    ForceArrays a;
    a.elements = E_;
    a.points = S_;
    a.stride = stride_;
    a.codes = codes_;
    a.rigid = rigid_;
    a.volume = volume_;
    a.stress = stressOnHost_ ? stressOnHost_ : stress_a_;
    a.inverse = inverse_;
    a.rmat = rmat_;
    a.slotPositions = slotPositions_;
    a.slotForces = slotForces_;
    // Elements taken one after another in order on a host device give each node its slots in
    // the sorted order of the key index as they go, when no slot is spare.
    const bool in_order =
        host_memory && F_ == N_ * E_ && (host_device_worker() || smp_threads() <= 1);
    if (in_order) {
        a.connectivity = connectivity_;
        a.nodal = buffers_.nodeForces;
    }
    launch_compute_forces(family_, a);
    if (!in_order)
        launch_sum_forces(nodeStart_, nodeEnd_, slotKeys_, slotForces_, buffers_.nodeForces, M_);
    if (damped && f.time != 0.0) {
        damping.mode = 2;
        launch_stiffness_damping(damping);
    }
    forces_.stop(0);
    exit_on_gpu_error();
    return true;
}

} // namespace tervane::gpu
