#include "gpu/conjugate_gradient.hpp"

#include "core/gpu_api.hpp"
#include "core/sms_conjugate_gradient.hpp"
#include "gpu/host_launch.hpp"
#include "platform/gpu_runtime.hpp"

#include <algorithm>
#include <iostream>

namespace tervane::gpu {

namespace {

constexpr std::int32_t kMaxIterations = 200;
constexpr double kTolerance = 1.0e-8;

template <class T> T* alloc(std::uint64_t count) {
    return static_cast<T*>(device_alloc(count, sizeof(T), __FILE__, __LINE__));
}
template <class T> void free_array(T*& p) {
    if (p) device_free(p, __FILE__, __LINE__);
    p = nullptr;
}

} // namespace

ConjugateGradientModule::ConjugateGradientModule(const CgSetupParam& record, std::int32_t,
                                                 std::int32_t, std::string reportPath)
    : record_(record), n_(std::max(record.p5, 0)), nnz_(std::max(record.p4, 0)), rows_(n_ / 3),
      timer_(std::move(reportPath)) {}

ConjugateGradientModule::~ConjugateGradientModule() {
    release();
}

void ConjugateGradientModule::allocateDeviceArrays() {
    const auto n = static_cast<std::uint64_t>(n_), nnz = static_cast<std::uint64_t>(nnz_);
    values_ = alloc<float>(nnz);
    columns_ = alloc<std::int32_t>(nnz);
    rowOffsets_ = alloc<std::int32_t>(static_cast<std::uint64_t>(rows_) + 1);
    b_ = alloc<double>(n);
    mask_ = alloc<std::int32_t>(n);
    p_ = alloc<double>(n);
    r_ = alloc<double>(n);
    x_ = alloc<double>(n);
    q_ = alloc<double>(n);
    tmp_ = alloc<double>(n);
    // One direction's flags.
    flag_ = alloc<std::int32_t>(static_cast<std::uint64_t>(rows_));
}

std::int64_t ConjugateGradientModule::estimateMemory() const {
    if (n_ == 0) return 0;
    ConjugateGradientModule probe(record_, 0, 0, {});
    const bool was = memory_estimate_mode();
    set_memory_estimate_mode(true);
    probe.allocateDeviceArrays();
    set_memory_estimate_mode(was);
    return estimated_memory_mb(__FILE__);
}

void ConjugateGradientModule::allocate() {
    if (allocated_ || n_ == 0) return;
    allocateDeviceArrays();
    allocated_ = true;
}

void ConjugateGradientModule::release() {
    if (!allocated_) return;
    allocated_ = false;
    if (bound_) set_device(device_.deviceIndex);
    free_array(values_);
    free_array(columns_);
    free_array(rowOffsets_);
    free_array(b_);
    free_array(mask_);
    free_array(p_);
    free_array(r_);
    free_array(x_);
    free_array(q_);
    free_array(tmp_);
    free_array(flag_);
}

void ConjugateGradientModule::uploadMatrix() {
    if (!allocated_) return;
    timer_.start(1);
    if (record_.matrixValues)
        copy_host_to_device(static_cast<std::uint64_t>(nnz_), sizeof(float), record_.matrixValues,
                            values_, __FILE__, __LINE__);
    if (record_.columnIndex)
        copy_host_to_device(static_cast<std::uint64_t>(nnz_), sizeof(std::int32_t),
                            record_.columnIndex, columns_, __FILE__, __LINE__);
    if (record_.rowIndex)
        copy_host_to_device(static_cast<std::uint64_t>(rows_) + 1, sizeof(std::int32_t),
                            record_.rowIndex, rowOffsets_, __FILE__, __LINE__);
    timer_.stop(1);
    exit_on_gpu_error();
}

void ConjugateGradientModule::setData(const float* values) {
    if (!allocated_ || !values) return;
    timer_.start(1);
    copy_host_to_device(static_cast<std::uint64_t>(nnz_), sizeof(float), values, values_, __FILE__,
                        __LINE__);
    timer_.stop(1);
    exit_on_gpu_error();
}

void ConjugateGradientModule::solve(CgSolveParam param) {
    auto* result = static_cast<double*>(param.arrays[0]);
    const auto* rhs = static_cast<const double*>(param.arrays[1]);
    const auto* mask = static_cast<const std::int32_t*>(param.arrays[2]);
    if (!allocated_ || !result || !rhs || !mask) return;
    const auto n = static_cast<std::uint64_t>(n_);
    // A host device takes the right-hand side and the mask where they lie and leaves the
    // solution in place.
    const bool host_memory = !cuda_launches();
    const double* b_all = rhs;
    const std::int32_t* mask_all = mask;
    double* x_all = result;
    if (!host_memory) {
        timer_.start(1);
        copy_host_to_device(n, sizeof(double), rhs, b_, __FILE__, __LINE__);
        copy_host_to_device(n, sizeof(std::int32_t), mask, mask_, __FILE__, __LINE__);
        timer_.stop(1);
        b_all = b_;
        mask_all = mask_;
        x_all = x_;
    }
    timer_.start(0);
    // Direction by direction, as the CPU solve: the components of one direction side by side
    // in the first R entries of the work vectors.
    const std::int32_t rows = rows_;
    double* b = tmp_;
    for (int dir = 0; dir < 3; ++dir) {
        for (std::int32_t i = 0; i < rows; ++i) {
            b[i] = b_all[3 * static_cast<std::int64_t>(i) + dir];
            flag_[i] = mask_all[3 * static_cast<std::int64_t>(i) + dir];
        }
        iterations_[dir] =
            sms_conjugate_gradient(rows, rowOffsets_, columns_, values_, b, flag_, q_ + rows, r_,
                                   p_, q_, kTolerance, kMaxIterations);
        if (iterations_[dir] >= kMaxIterations) std::cout << "Warning: Slow convergence in SMS\n";
        for (std::int32_t i = 0; i < rows; ++i)
            x_all[3 * static_cast<std::int64_t>(i) + dir] = q_[rows + i];
    }
    platform::host_device_note_launch();
    check_kernel_launch("kernel_conjugate_gradient", __FILE__, __LINE__);
    timer_.stop(0);
    if (!host_memory) {
        timer_.start(2);
        copy_device_to_host(n, sizeof(double), x_, result, __FILE__, __LINE__);
        timer_.stop(2);
    }
    exit_on_gpu_error();
}

} // namespace tervane::gpu
