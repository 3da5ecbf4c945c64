/*
 * Runs conjugate gradients on a node-interleaved system of 3R entries as three separate problems
 * of R entries that share one matrix. allocateDeviceArrays picks one of two layouts, and
 * uploadMatrix, setData and solve follow that choice: the stored half handed to the CPU routine,
 * or the full matrix expanded by CgFullMatrix and iterated with vector primitives between a gather
 * and a scatter. The order is allocate, uploadMatrix, then solve as often as wanted, with setData
 * in between when only the values change. The directions reuse the same work vectors, so they run
 * one after another.
 */
#include "gpu/conjugate_gradient.hpp"

#include "core/gpu_api.hpp"
#include "core/sms_conjugate_gradient.hpp"
#include "gpu/conjugate_gradient_bodies.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/reductions.hpp"
#include "gpu/vector_operations.hpp"
#include "platform/gpu_runtime.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cuda_launch.hpp"
#endif

#include <algorithm>
#include <iostream>
#include <utility>

namespace tervane::gpu {

namespace {

constexpr std::int32_t kMaxIterations = 200;
// solveByPrimitives compares this with a ratio of squared residual norms, so 1e-8 there means the
// residual's length has dropped by a factor of 1e4.
constexpr double kTolerance = 1.0e-8;

// Passes this file's name with the request, the same name under which estimateMemory asks for the
// total.
template <class T> T* alloc(std::uint64_t count) {
    return static_cast<T*>(device_alloc(count, sizeof(T), __FILE__, __LINE__));
}
// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
template <class T> void free_array(T*& p) {
    if (p) device_free(p, __FILE__, __LINE__);
    p = nullptr;
}

} // namespace

void launch_cg_gather(const CgDirectionArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        // With no rows the kernel is skipped, but the launch check below still runs.
        if (a.rows > 0) cuda_launch::cg_gather(a);
        check_kernel_launch("kernel_cg_gather", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.rows, [&](std::uint64_t i) { cg::gather_direction(i, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_cg_gather", __FILE__, __LINE__);
}

void launch_cg_scatter(const CgDirectionArrays& a) {
#ifdef TERVANE_HAVE_CUDA
    if (cuda_launches()) {
        if (a.rows > 0) cuda_launch::cg_scatter(a);
        check_kernel_launch("kernel_cg_scatter", __FILE__, __LINE__);
        return;
    }
#endif
    host_launch(a.rows, [&](std::uint64_t i) { cg::scatter_direction(i, a); });
    platform::host_device_note_launch();
    check_kernel_launch("kernel_cg_scatter", __FILE__, __LINE__);
}

// Counts the entries of each full row, turns the counts into offsets, then fills in two passes.
// Example: row = {1,3,4}, col = {1,2,2} gives offsets {0,3,6}, columns {0,0,1, 0,1,1} and source
// {0,0,1, 1,2,2}; each stored diagonal entry lands twice in its own row, which makes up for its
// halving.
void CgFullMatrix::build(std::int32_t rows, const std::int32_t* row, const std::int32_t* col,
                         std::int32_t nnz) {
    rows = std::max(rows, 0);
    rowOffsets.assign(static_cast<std::size_t>(rows) + 1, 0);
    columns.clear();
    source.clear();
    // Empty input leaves R + 1 zero offsets, which still describe a matrix of empty rows.
    if (rows == 0 || !row || !col || nnz <= 0) return;
    // The stored entries of each row, from 0, kept within the arrays and apart from one
    // another, so that the full matrix never holds more than twice the stored entries.
    std::vector<std::pair<std::int32_t, std::int32_t>> spans(static_cast<std::size_t>(rows));
    for (std::int32_t i = 0, end = 0; i < rows; ++i) {
        // Each span starts no earlier than the previous one ended. With nnz = 5 and row =
        // {1,4,3,6} the spans are {0,3}, {3,3} and {3,5}: the backward offset empties the middle
        // row instead of reading entries twice.
        const std::int32_t lo = std::clamp(row[i] - 1, end, nnz);
        end = std::clamp(row[i + 1] - 1, lo, nnz);
        spans[static_cast<std::size_t>(i)] = {lo, end};
    }
    const auto range = [&](std::int32_t i) { return spans[static_cast<std::size_t>(i)]; };
    // The counting pass and both filling passes must use this same test, otherwise the cursors
    // would run past the offsets.
    const auto valid = [&](std::int32_t k) { return col[k] >= 1 && col[k] <= rows; };
    // Per row: the entries from S^T (stored in other rows with this column), then its own.
    std::vector<std::int32_t> fromTranspose(static_cast<std::size_t>(rows), 0);
    for (std::int32_t i = 0; i < rows; ++i) {
        const auto [lo, hi] = range(i);
        for (std::int32_t k = lo; k < hi; ++k)
            if (valid(k)) {
                ++fromTranspose[static_cast<std::size_t>(col[k] - 1)];
                // The row's own count goes one slot ahead, so that the running sum below can work
                // in place.
                ++rowOffsets[static_cast<std::size_t>(i) + 1];
            }
    }
    for (std::int32_t i = 0; i < rows; ++i)
        rowOffsets[static_cast<std::size_t>(i) + 1] +=
            rowOffsets[static_cast<std::size_t>(i)] + fromTranspose[static_cast<std::size_t>(i)];
    const auto total = static_cast<std::size_t>(rowOffsets.back());
    columns.resize(total);
    source.resize(total);
    // Cursors: the transpose part of row j fills from its start, the own part after it.
    std::vector<std::int32_t> next(rowOffsets.begin(), rowOffsets.end() - 1);
    // This pass must finish for all rows before the next one starts: both advance the same cursor,
    // and the own entries begin where the transposed ones stopped.
    for (std::int32_t i = 0; i < rows; ++i) {
        const auto [lo, hi] = range(i);
        for (std::int32_t k = lo; k < hi; ++k)
            if (valid(k)) {
                const auto at =
                    static_cast<std::size_t>(next[static_cast<std::size_t>(col[k] - 1)]++);
                columns[at] = i;
                source[at] = k;
            }
    }
    for (std::int32_t i = 0; i < rows; ++i) {
        const auto [lo, hi] = range(i);
        for (std::int32_t k = lo; k < hi; ++k)
            if (valid(k)) {
                const auto at = static_cast<std::size_t>(next[static_cast<std::size_t>(i)]++);
                columns[at] = col[k] - 1;
                source[at] = k;
            }
    }
}

// Needs room for entries() values in full, and stored must cover the index range given to build.
// The pattern is untouched, so new values need no rebuild.
void CgFullMatrix::fill(const float* stored, float* full) const {
    for (std::size_t k = 0; k < source.size(); ++k)
        full[k] = stored[source[k]];
}

// Negative counts become 0. rows_ is computed from n_, which relies on n_ being declared first.
// The record keeps host addresses that uploadMatrix reads later, so those arrays must still exist
// then.
ConjugateGradientModule::ConjugateGradientModule(const CgSetupParam& record, std::int32_t,
                                                 std::int32_t, std::string reportPath)
    : record_(record), n_(std::max(record.p5, 0)), nnz_(std::max(record.p4, 0)), rows_(n_ / 3),
      timer_(std::move(reportPath)) {}

ConjugateGradientModule::~ConjugateGradientModule() {
    release();
}

void ConjugateGradientModule::allocateDeviceArrays() {
    // The path is fixed here, because the array sizes depend on it; a later useDeviceIteration has
    // no effect on arrays already allocated.
    deviceIteration_ = forceDeviceIteration_ || cuda_launches();
    const auto n = static_cast<std::uint64_t>(n_);
    // The full matrix holds each stored entry twice.
    const auto nnz = static_cast<std::uint64_t>(nnz_) * (deviceIteration_ ? 2 : 1);
    values_ = alloc<float>(nnz);
    columns_ = alloc<std::int32_t>(nnz);
    rowOffsets_ = alloc<std::int32_t>(static_cast<std::uint64_t>(rows_) + 1);
    b_ = alloc<double>(n);
    mask_ = alloc<std::int32_t>(n);
    // One direction needs only R entries, but the host solve keeps its solution at q_ + R and the
    // primitive solve its iterate at tmp_ + R, so those two need at least 2R.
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
    // The probe goes through the real allocation code, so the estimate follows any change to it.
    // Its allocated_ stays false, so its destructor frees nothing.
    ConjugateGradientModule probe(record_, 0, 0, {});
    // Without this a forced device path would be estimated with nnz matrix entries instead of 2
    // nnz.
    probe.forceDeviceIteration_ = forceDeviceIteration_;
    const bool was = memory_estimate_mode();
    set_memory_estimate_mode(true);
    probe.allocateDeviceArrays();
    set_memory_estimate_mode(was);
    return estimated_memory_mb(__FILE__);
}

void ConjugateGradientModule::allocate() {
    // With n = 0 the module stays unallocated, and the upload, setData and solve calls then return
    // at once.
    if (allocated_ || n_ == 0) return;
    allocateDeviceArrays();
    allocated_ = true;
}

void ConjugateGradientModule::release() {
    if (!allocated_) return;
    allocated_ = false;
    // The arrays belong to the bound device, which need not be the current one when the destructor
    // runs.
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
    sums_.freeAll();
}

void ConjugateGradientModule::uploadMatrix() {
    if (!allocated_) return;
    if (deviceIteration_) {
        // Must come before the values go up, since uploadFullValues reads the source list built
        // here.
        full_.build(rows_, record_.rowIndex, record_.columnIndex, nnz_);
        timer_.start(1);
        copy_host_to_device(static_cast<std::uint64_t>(full_.entries()), sizeof(std::int32_t),
                            full_.columns.data(), columns_, __FILE__, __LINE__);
        copy_host_to_device(static_cast<std::uint64_t>(rows_) + 1, sizeof(std::int32_t),
                            full_.rowOffsets.data(), rowOffsets_, __FILE__, __LINE__);
        // Stopped before the values because uploadFullValues times its own copy with the same
        // timer.
        timer_.stop(1);
        if (record_.matrixValues) uploadFullValues(record_.matrixValues);
        exit_on_gpu_error();
        return;
    }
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

void ConjugateGradientModule::uploadFullValues(const float* stored) {
    // Sized by the entries build kept, which can be fewer than the 2 nnz allocated.
    fullValues_.resize(static_cast<std::size_t>(full_.entries()));
    full_.fill(stored, fullValues_.data());
    timer_.start(1);
    copy_host_to_device(fullValues_.size(), sizeof(float), fullValues_.data(), values_, __FILE__,
                        __LINE__);
    timer_.stop(1);
}

// Takes values in stored order on both paths. On the device path uploadMatrix must have run first,
// as the expansion needs its pattern.
void ConjugateGradientModule::setData(const float* values) {
    if (!allocated_ || !values) return;
    if (deviceIteration_) {
        uploadFullValues(values);
        exit_on_gpu_error();
        return;
    }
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
    if (deviceIteration_) {
        solveByPrimitives(result, rhs, mask);
        return;
    }
    // A host device takes the right-hand side and the mask where they lie and leaves the
    // solution in place.
    timer_.start(0);
    // Direction by direction, as the CPU solve: the components of one direction side by side
    // in the first R entries of the work vectors.
    const std::int32_t rows = rows_;
    double* b = tmp_;
    for (int dir = 0; dir < 3; ++dir) {
        for (std::int32_t i = 0; i < rows; ++i) {
            // Node i's component sits at 3i + dir: node 2 in direction 1 reads entry 7.
            b[i] = rhs[3 * static_cast<std::int64_t>(i) + dir];
            flag_[i] = mask[3 * static_cast<std::int64_t>(i) + dir];
        }
        iterations_[dir] =
            sms_conjugate_gradient(rows, rowOffsets_, columns_, values_, b, flag_, q_ + rows, r_,
                                   p_, q_, kTolerance, kMaxIterations);
        if (iterations_[dir] >= kMaxIterations) std::cout << "Warning: Slow convergence in SMS\n";
        for (std::int32_t i = 0; i < rows; ++i)
            result[3 * static_cast<std::int64_t>(i) + dir] = q_[rows + i];
    }
    platform::host_device_note_launch();
    check_kernel_launch("kernel_conjugate_gradient", __FILE__, __LINE__);
    timer_.stop(0);
    exit_on_gpu_error();
}

void ConjugateGradientModule::solveByPrimitives(double* result, const double* rhs,
                                                const std::int32_t* mask) {
    const auto n = static_cast<std::uint64_t>(n_);
    const auto rows = static_cast<std::uint64_t>(rows_);
    // On a host device (a check of this path) the vectors stay where they lie.
    const bool upload = cuda_launches();
    CgDirectionArrays a;
    a.rows = rows;
    a.rhs = rhs;
    a.mask = mask;
    a.solution = result;
    if (upload) {
        timer_.start(1);
        copy_host_to_device(n, sizeof(double), rhs, b_, __FILE__, __LINE__);
        copy_host_to_device(n, sizeof(std::int32_t), mask, mask_, __FILE__, __LINE__);
        timer_.stop(1);
        a.rhs = b_;
        a.mask = mask_;
        a.solution = x_;
    }
    timer_.start(0);
    // Work vectors of one direction in the first R entries; tmp_ holds the products and,
    // in its next R entries, the direction's iterate.
    double *const p = p_, *const r = r_, *const q = q_, *const tmp = tmp_, *const x = tmp_ + rows;
    a.p = p;
    a.r = r;
    a.x = x;
    a.flag = flag_;
    const int maxGrid = upload ? max_grid_dim_x() : 0;
    const auto rows32 = static_cast<std::uint32_t>(rows);
    // Overwrites the first R entries of tmp_ with the products, which is why the iterate lives
    // behind them.
    const auto dot = [&](const double* u, const double* v) {
        launch_blas_dot(tmp, u, v, rows);
        return sum_double_on_device(tmp, rows, sums_, nullptr);
    };
    for (int dir = 0; dir < 3; ++dir) {
        a.direction = dir;
        launch_cg_gather(a);
        double rho = dot(r, r);
        const double rho0 = rho;
        std::int32_t it = 0;
        // The CPU solve's rules: no iteration without a right-hand side, a search direction
        // without curvature keeps the iterate, the residual test after every iteration.
        while (rho0 != 0.0 && it < kMaxIterations && !gpu_error_flag.load()) {
            launch_spmv_csr_one(values_, rowOffsets_, columns_, p, q, maxGrid, rows32);
            // Zeroes the product in constrained rows. Residual, direction and iterate start at 0
            // there, so they stay 0 through every update.
            launch_vector_mult(q, flag_, rows);
            const double pq = dot(p, q);
            // Written as a negation so that a NaN also ends the loop; the iteration is then not
            // counted.
            if (!(pq > 0.0)) break;
            const double alpha = rho / pq;
            launch_blas_axpy(alpha, p, x, rows);
            launch_blas_axpy(-alpha, q, r, rows);
            const double rhoNew = dot(r, r);
            // Scaling first and adding r second gives p = r + (rhoNew / rho) p; a drop from 4 to 1
            // keeps a quarter of the old direction. rho is not 0 here, since the test below would
            // have ended the loop.
            launch_blas_scal(rhoNew / rho, p, rows);
            launch_blas_axpy(1.0, r, p, rows);
            rho = rhoNew;
            ++it;
            // With rho0 = 100 the loop ends once rho is 1e-6 or less, or NaN.
            if (!(rho / rho0 > kTolerance)) break;
        }
        iterations_[dir] = it;
        if (it >= kMaxIterations) std::cout << "Warning: Slow convergence in SMS\n";
        // Runs however the loop ended, so the last iterate is written even without convergence.
        launch_cg_scatter(a);
    }
    timer_.stop(0);
    // On a host device the scatter has already written into result.
    if (upload) {
        timer_.start(2);
        copy_device_to_host(n, sizeof(double), x_, result, __FILE__, __LINE__);
        timer_.stop(2);
    }
    exit_on_gpu_error();
}

} // namespace tervane::gpu
