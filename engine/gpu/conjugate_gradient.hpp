#pragma once
// The selective-mass-scaling solve on one device: the system matrix stays resident, each solve
// takes the right-hand side and the mask of n = 3R node-interleaved entries, solves direction
// by direction with the CPU solve's conjugate-gradient iteration and stopping rules and gives
// the solution back. A host device runs the CPU routine (core/sms_conjugate_gradient.hpp) on
// the solver core's storage (rows and columns counted from 1, symmetric half with the halved
// diagonal) in place, so it gives the CPU solve's bits. A CUDA device holds the full matrix
// in compressed rows counted from 0 and iterates with the vector primitives on work vectors of
// one direction; its sums need not match the CPU's bits.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/gpu_records.hpp"

#include "core/gpu_scratch.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

// The solver core's storage S (rows and columns from 1, each stored coupling acting both
// ways, the halved diagonal counted twice) as the full matrix A = S + S^T in compressed rows
// counted from 0, for a product that reads one row per result entry. Each full entry names
// the stored entry whose value it takes; within a row the entries from S^T come first (in
// stored order), then the row's own. Stored entries outside the R rows or columns are left
// out.
struct CgFullMatrix {
    std::vector<std::int32_t> rowOffsets; // R + 1
    std::vector<std::int32_t> columns;
    std::vector<std::int32_t> source; // the stored entry (from 0) of each full entry

    void build(std::int32_t rows, const std::int32_t* row, const std::int32_t* col,
               std::int32_t nnz);
    std::int32_t entries() const { return static_cast<std::int32_t>(columns.size()); }
    // full[k] = stored[source[k]] for every full entry.
    void fill(const float* stored, float* full) const;
};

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
    // Set before allocation: a host device, too, takes the CUDA device's path (full matrix,
    // direction work vectors, vector primitives), so that path can be checked without a GPU.
    void useDeviceIteration(bool on) { forceDeviceIteration_ = on; }
    bool deviceIteration() const { return deviceIteration_; }

  private:
    void allocateDeviceArrays();
    void uploadFullValues(const float* stored);
    void solveByPrimitives(double* result, const double* rhs, const std::int32_t* mask);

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
    // The device path: values_, columns_ and rowOffsets_ hold the full matrix, whose pattern
    // and value staging stay on the host.
    bool forceDeviceIteration_ = false, deviceIteration_ = false;
    CgFullMatrix full_;
    std::vector<float> fullValues_;
    CachedAllocator sums_;
};

} // namespace tervane::gpu
