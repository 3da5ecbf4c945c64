#pragma once
// The selective-mass-scaling solve on one device: the system matrix stays resident, each solve
// uploads the right-hand side and the mask of n = 3R node-interleaved entries, solves every
// direction with the CPU solve's conjugate-gradient iteration (core/sms_conjugate_gradient.hpp)
// and copies the solution back. The matrix is the solver core's storage (rows and columns
// counted from 1, symmetric half with the halved diagonal), so a host device gives the CPU
// solve's answers.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/gpu_records.hpp"

#include <cstdint>
#include <string>

namespace tervane::gpu {

class ConjugateGradientModule {
  public:
    // record: host addresses of the values, row offsets (R + 1) and columns, then nnz and n.
    ConjugateGradientModule(const CgSetupParam& record, std::int32_t debugOptions,
                            std::int32_t modelOption, std::string reportPath);
    ~ConjugateGradientModule();
    ConjugateGradientModule(const ConjugateGradientModule&) = delete;
    ConjugateGradientModule& operator=(const ConjugateGradientModule&) = delete;

    void bind(const GpuDeviceInfo& device) {
        device_ = device;
        bound_ = true;
    }
    bool bound() const { return bound_; }
    const GpuDeviceInfo& device() const { return device_; }
    std::int64_t estimateMemory() const;
    void allocate(); // on the current device
    void release();
    bool allocated() const { return allocated_; }
    void uploadMatrix();
    // New matrix values (nnz), same pattern.
    void setData(const float* values);
    // arrays: result (n doubles, out), rhs (n doubles), mask (n ints). Prints "Warning: Slow
    // convergence in SMS" for each direction that reaches the iteration limit.
    void solve(CgSolveParam p);
    // Iterations of the last solve's three directions.
    std::int32_t iterations(int direction) const { return iterations_[direction]; }
    float totalTime() const { return timer_.total(); }
    void printTimes() const { timer_.printRow(true, "sms"); }

  private:
    void allocateDeviceArrays();

    CgSetupParam record_;
    std::int32_t n_ = 0, nnz_ = 0, rows_ = 0;
    GpuTimer timer_;
    GpuDeviceInfo device_{};
    bool bound_ = false, allocated_ = false;
    float* values_ = nullptr;
    std::int32_t* columns_ = nullptr;
    std::int32_t* rowOffsets_ = nullptr;
    double* b_ = nullptr;
    std::int32_t* mask_ = nullptr;
    double *p_ = nullptr, *r_ = nullptr, *x_ = nullptr, *q_ = nullptr, *tmp_ = nullptr;
    std::int32_t* flag_ = nullptr;
    std::int32_t iterations_[3] = {};
};

} // namespace tervane::gpu
