#pragma once
// The nodal part of the explicit cycle on one device: the total nodal force, the division by
// the working mass, the velocity update with fixed directions and the cap, the coordinate
// update, the symmetry walls, the nodal speeds and the work of the external and damping forces,
// and the petrified nodes put where the rigid motion of their group takes them.
// The solver core keeps the nodal arrays; every cycle the module receives them by address,
// copies what it needs to its device, runs the per-node bodies of gpu/nodal_bodies.hpp there
// and copies the results back into the same host arrays, so a node gets the CPU path's bits.
// On a host device the launches read and write the host's arrays in place of those copies.
//
// What the device sums (external work, damping work, the energy the cap removes) it sums per
// node in 4-byte reals in a fixed block order: those totals differ from the CPU path's doubles
// by float rounding, whatever the thread count.
//
// A model with constraint lists (higher-order nodes, merged nodes, released merges) moves its
// forces, masses and coordinates along the lists level group by level group with the CPU
// path's per-group bodies, so its nodes get the CPU path's bits too.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "gpu/gpu_records.hpp"
#include "gpu/nodal_kernels.hpp"

#include <cstdint>
#include <string>

namespace tervane::gpu {

class TimeIntegrationModule {
  public:
    TimeIntegrationModule(const TimeIntegrationSetupParam& record, std::int32_t debugOptions,
                          std::int32_t modelOption, std::string reportPath);
    ~TimeIntegrationModule();
    TimeIntegrationModule(const TimeIntegrationModule&) = delete;
    TimeIntegrationModule& operator=(const TimeIntegrationModule&) = delete;

    // Device memory of the module in MB (nothing is allocated).
    std::int64_t estimateMemory();
    // On the current device; nothing for a model without nodes.
    void allocate();
    void bind(const GpuDeviceInfo& device) { device_ = device; }
    const GpuDeviceInfo& device() const { return device_; }
    // Takes the solver's nodal buffer of its device as its coordinates and uploads the lists;
    // a constraint-list target that names no node stops the run (exit status 1).
    void uploadConstantData(double* deviceNodeVector);
    void uploadForces(TimeIntegrationDataParam p);
    void runAccelerations(AccelerationParam p);
    // displacement: the host's nodal displacements (three per node) or null.
    void runTimeIntegration(TimeIntegrationParam p, double* displacement = nullptr);
    float totalTime() const { return acceleration_.total() + integration_.total(); }
    void printTimes() const;
    void release();

    // The three process-wide switches by which each per-cycle call page-locks its host arrays
    // on its first call only, back to their start (a new process in tests).
    static void pinSwitchesReset();

    std::int32_t nodeCount() const { return n_; }
    std::int32_t groupCount() const { return record_.values[2]; }
    std::int64_t firstListLength() const { return firstLength_; }
    std::int64_t mergeListLength() const { return mergeLength_; }
    bool allocated() const { return allocated_; }
    // True once a step has written the device's coordinates.
    bool stepped() const { return !firstCycle_; }

  private:
    void allocateArrays();
    // The streams (0 computes, 1 and 2 copy), the events 0 to 2 that order them and the
    // page-locked floats the sums come back in.
    void allocateHostBuffers();
    void sync(int k); // the host waits for stream k
    void record(int event, int k);
    void wait(int k, int event); // stream k waits for the event
    void reach(int event);       // the host waits for the event
    void checkTargets(const std::int32_t* targets, std::int64_t count, const char* list) const;

    TimeIntegrationSetupParam record_;
    GpuDeviceInfo device_{};
    std::int32_t n_ = 0;
    std::int64_t firstLength_ = 0; // I
    std::int64_t mergeLength_ = 0; // J
    bool allocated_ = false;
    bool firstCycle_ = true;
    GpuTimer acceleration_;
    GpuTimer integration_;
    CubStorage storage_;
    platform::GpuStream streams_[3]{};
    platform::GpuEvent events_[3]{};
    bool streamsMade_ = false;
    float* results_ = nullptr; // page-locked: external work, damping work, cap energy

    // Device arrays (three reals per node for vectors).
    double* coord_ = nullptr; // the solver's nodal buffer
    double* start_ = nullptr;
    double* acc_ = nullptr;
    double* velo_ = nullptr;
    double* force_ = nullptr;
    double* eforce_ = nullptr;
    double* dforce_ = nullptr;
    double* mforce_ = nullptr;
    double* disp_ = nullptr;
    double* mass_ = nullptr;
    double* added_ = nullptr;
    double* vecmass_ = nullptr;
    float* contactMass_ = nullptr;
    double* speed_ = nullptr;
    double* planes_ = nullptr; // normals (9) then points (9)
    std::int32_t* free_ = nullptr;
    std::int32_t* bc_ = nullptr;
    std::int32_t* rigid_ = nullptr;
    std::int32_t* symm_ = nullptr;
    std::int32_t* capHit_ = nullptr;
    float* extWork_ = nullptr;
    float* dampWork_ = nullptr;
    float* capEnergy_ = nullptr;
    std::int32_t* firstPointers_ = nullptr;
    std::int32_t* firstTargets_ = nullptr;
    double* firstWeights_ = nullptr;
    std::int32_t* mergePointers_ = nullptr;
    std::int32_t* mergeTargets_ = nullptr;
    double* mergeWeights_ = nullptr;
    double* moved_ = nullptr;     // working masses through the transfers
    double* rfail_ = nullptr;     // merge failure records, 20 per tie
    std::int32_t* n2f_ = nullptr; // merge states
    std::int32_t* freeList_ = nullptr;
    std::int32_t* nodeList_ = nullptr;
    // The petrified-node list as the host last sent it, and its targets; the list and its length
    // stand until the host says its groups changed.
    std::int32_t* petrifyList_ = nullptr;
    double* petrifyTargets_ = nullptr;
    std::int32_t petrifyCount_ = 0;
    DeviceLists deviceLists() const;
    bool rigidOn_ = false;

    // On a host device the device's memory is the host's: a launch reads a host array where it
    // would read a fresh copy of it, and writes the host's array where the copy would only go
    // straight back. Device arrays a later call reads (the coordinates, the masses of the cap,
    // the free flags of the list update) are still kept apart from the host's.
    bool inPlace_ = false;
    // The host's array in place, or its device copy uploaded now (null when either is absent).
    template <class T>
    T* source(void* host, T* dev, std::uint64_t count, platform::GpuStream s) const;
    // Where a launch writes an array the host receives: the host's own in place, else the copy.
    template <class T> T* target(void* host, T* dev) const;
    // The copy back, nothing when the launch wrote the host's array itself.
    template <class T>
    void back(const T* used, void* host, std::uint64_t count, platform::GpuStream s);
    // The force inputs of this cycle's upload and the merge states of the current phase, as
    // the launches read them.
    const std::int32_t* freeIn_ = nullptr;
    const double* eforceIn_ = nullptr;
    const double* dforceIn_ = nullptr;
    const double* mforceIn_ = nullptr;
    std::int32_t* n2fIn_ = nullptr;
};

} // namespace tervane::gpu
