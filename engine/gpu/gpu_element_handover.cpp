/*
 * Connects the solver core's element phases to the solver object. The local routines take plain
 * pointers, pack them into parameter records and forward them to gpuSolver; gpu_element_setup
 * first hands each family with elements its set-up arguments, then installs these routines as the
 * phase and fetch tables. They use gpuSolver directly, so nothing is installed until it exists.
 * Set-up, check and state uploads go through the replaceable table handover_entries, and the state
 * upload belongs after set-up, since it replaces what the modules took there.
 */
#include "gpu/gpu_element_handover.hpp"

#include "core/gpu_element_data.hpp"
#include "core/gpu_element_phases.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "elements/solid_support.hpp"
#include "gpu/element_forces.hpp"
#include "gpu/element_kinematics.hpp"
#include "gpu/element_record.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/tervane_solver.hpp"
#include "model/element_types.hpp"
#include "model/solid_families.hpp"

#include <cstdio>
#include <vector>

namespace tervane::gpu {

namespace {

void strains_rotations(std::int32_t family, std::int32_t* fail, double* coord, double* esize,
                       double* dxi_dx, double* volume, double* deps, double* history) {
    gpuSolver->setNodeData(coord);
    const std::int64_t count = element_count(family);
    static std::vector<std::int32_t> before;
    // The run may write new codes into fail, so the old ones are copied first for the comparison
    // afterwards. The vector is static and shared by all families: it is refilled on each call
    // that has a fail array, and a call without one leaves old contents that erode_device_codes
    // never reads, as it returns on a null fail.
    if (fail) before.assign(fail, fail + count);
    const DefgradRuntimeParam d{fail, coord, esize, dxi_dx, volume, deps, history};
    gpuSolver->runElementStrainsRotations(static_cast<std::uint32_t>(family), d);
    erode_device_codes(family, before.data(), fail, count);
}

void forces(std::int32_t family, double* stress, double* strain, double* fmat, double* rmat,
            double* history, double time, double dt, double start_time) {
    const InternalForcesParam f{stress, strain, fmat, rmat, history, time, dt, start_time};
    gpuSolver->runElementForces(static_cast<std::uint32_t>(family), f);
}

void stress_update(std::int32_t family, std::int32_t* fail, double* stiffness, double* mat_parm,
                   double* eos_parm, double* eosdata, float* damage, std::int32_t thermal,
                   std::int32_t damage_out, double dt_prev, double dt, double time,
                   double* part_rdata, float* energies) {
    // The values are matched to StressParam's members by position, so a change in the member order
    // there must be repeated here. The second and third members are left null.
    const StressParam s{fail,   nullptr, nullptr,    stiffness, mat_parm, eos_parm, eosdata,
                        damage, thermal, damage_out, dt_prev,   dt,       time};
    // The hand-over gives the device stress update only to modules that run it: a refusal
    // here would leave the cycle without stresses.
    if (!gpuSolver->runElementStressUpdate(static_cast<std::uint32_t>(family), s, part_rdata,
                                           energies)) {
        std::fprintf(stderr,
                     " Internal error: the %s element modules cannot run the stress update\n",
                     solid_family_tag(static_cast<std::uint32_t>(family)));
        std::fflush(stderr);
        program_exit_(1);
    }
}

void init_force() {
    gpuSolver->setInitForce();
}

// The solver core reads the forces right after the phase: the gather is completed at once.
void get_node_forces(double* force, double& energy) {
    gpuSolver->getNodeForces(force, energy);
    gpuSolver->sumNodeForces(force);
}

void smooth_pressure(std::int32_t reindex) {
    gpuSolver->runElementPressureSmoothing(SmoothPressureParam{reindex});
}

// The solver core counts elements from 1, as the solver object does; 0 reads nothing.
void element_value(std::int32_t type, std::int32_t quantity, std::int32_t index, double* out) {
    if (index < 1) return;
    gpuSolver->getElementValue(static_cast<std::uint32_t>(type), quantity,
                               static_cast<std::uint64_t>(index), out);
}

void element_data(std::int32_t family, std::int32_t quantity, double* host) {
    gpuSolver->getElementData(static_cast<std::uint32_t>(family), quantity, host);
}

void element_upload(std::int32_t family, std::int32_t quantity, const double* host) {
    gpuSolver->setElementData(static_cast<std::uint32_t>(family), quantity, host);
}

void element_data_float(std::int32_t family, std::int32_t quantity, float* host) {
    gpuSolver->getElementDataFloat(static_cast<std::uint32_t>(family), quantity, host);
}

void element_upload_float(std::int32_t family, std::int32_t quantity, const float* host) {
    gpuSolver->setElementDataFloat(static_cast<std::uint32_t>(family), quantity, host);
}

// The functions below call these entries without a null test, so a table put in place must hold a
// callable check, setup, upload and upload_float.
ElementHandoverEntries handover_entries;

} // namespace

// Erodes each element whose code changed to 2 or more since before was taken; code 1 marks a
// failure that is not listed, so it is passed over. With before 0, 0, 4, 0 and fail 0, 1, 4, 2
// only the last element is eroded, as number 4 with code 2, because solid_erode gets numbers
// counted from 1.
void erode_device_codes(std::int32_t t, const std::int32_t* before, const std::int32_t* fail,
                        std::int64_t count) {
    if (!fail || !before) return;
    for (std::int64_t e = 0; e < count; ++e)
        if (fail[e] >= 2 && fail[e] != before[e])
            solid_erode(static_cast<std::int32_t>(e + 1), t, fail[e]);
}

bool element_phases_built(std::int32_t t) {
    const auto family = static_cast<std::uint32_t>(t);
    // Every element phase has a launch on both backends (smoothing, stress work, damping, the
    // exchange's energy sums and the stress-update criteria alongside these two).
    return element_kinematics_built(family) && element_forces_built(family);
}

// Hands back the table that was in force, so a caller can put it back later with a second call.
ElementHandoverEntries element_handover_entries_install(ElementHandoverEntries entries) {
    const ElementHandoverEntries before = handover_entries;
    handover_entries = entries;
    return before;
}

// The check entry runs before any family is set up. A direct call of gpu_element_setup does the
// same set-up without it.
void gpu_element_handover() {
    if (!gpuSolver) return;
    handover_entries.check();
    gpu_element_setup();
}

void gpu_element_setup() {
    if (!gpuSolver) return;
    for (const std::uint32_t family : kFamilySlots) {
        const auto t = static_cast<std::int32_t>(family);
        if (element_count(t) == 0) continue;
        ElementSetupArguments arguments;
        solid_setup_arguments(t, gpu_stress_switch(), arguments);
        handover_entries.setup(arguments.span());
    }
    ElementPhaseRoutines phases;
    phases.strains_rotations = strains_rotations;
    phases.init_force = init_force;
    phases.stress_update = stress_update;
    phases.forces = forces;
    phases.smooth_pressure = smooth_pressure;
    phases.get_node_forces = get_node_forces;
    gpu_element_phases_install(phases);
    ElementFetchRoutines fetch;
    fetch.value = element_value;
    fetch.data = element_data;
    fetch.upload = element_upload;
    fetch.data_float = element_data_float;
    fetch.upload_float = element_upload_float;
    gpu_element_fetch_install(fetch);
}

void gpu_element_state_upload() {
    if (!gpuSolver) return;
    // The member pointer lets one loop read the same array from any family's record; perPoint is
    // the number of values each integration point holds in it.
    struct Quantity {
        std::int32_t code;
        NamedArray<Pool::r> SolidFamilyArrays::*array;
        std::int64_t perPoint;
    };
    constexpr Quantity kState[] = {{1, &SolidFamilyArrays::rmat, 9},
                                   {7, &SolidFamilyArrays::strain, 6},
                                   {4, &SolidFamilyArrays::umat, 6},
                                   {5, &SolidFamilyArrays::uinv, 6}};
    // A family whose host array is shorter than its points has nothing to give: the module
    // keeps what it took at set-up.
    const auto points = [](std::int32_t t) {
        // The product is formed in 64 bits: 300 million elements of 8 points make 2.4 billion,
        // more than a 32-bit signed integer holds.
        return std::int64_t{element_count(t)} * element_point_count(t);
    };
    for (const Quantity& q : kState)
        for (std::int32_t t = 1; t <= 9; ++t) {
            // The test is made per array and family, so one short array does not hold back the
            // others. With 1000 elements of 8 points, rmat needs room for 72000 values and strain
            // for 48000.
            const NamedArray<Pool::r> a = solid_family(t).*q.array;
            if (element_count(t) > 0 && room(a) >= q.perPoint * points(t))
                handover_entries.upload(t, q.code, ptr(a));
        }
    // The point energies go up only when the switch is exactly 1; with another value the upload
    // ends with the four arrays above. They take the float entry and need one value per point.
    if (gpu_stress_switch() != 1) return;
    for (std::int32_t t = 1; t <= 9; ++t) {
        const NamedArray<Pool::s> a = solid_family(t).eint;
        if (element_count(t) > 0 && room(a) >= points(t))
            handover_entries.upload_float(t, kGpuPointEnergy, ptr(a));
    }
}

} // namespace tervane::gpu
