#include "solver/sms.hpp"

#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "gpu/conjugate_gradient.hpp"
#include "gpu/tervane_solver.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <iostream>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kMaxIterations = 200;

// Work vectors of the solve, sized once when the system exists: y, r, p, q, b and the flags;
// for a device solve the right-hand sides, solutions and flags of all three directions.
struct SolveWork {
    std::vector<double> v;
    std::vector<std::int32_t> flag;
    std::vector<double> rhs, solution;
    std::vector<std::int32_t> mask;
};
SolveWork work;
// The device holds a copy of the scaled matrix: set when the host matrix changed since.
bool device_matrix_stale = false;

// Flags x, y, z of a boundary code (fixed directions 0).
constexpr std::int32_t kCodeFlags[8][3] = {{1, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0},
                                           {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};

} // namespace

bool sms_solve_due() {
    const std::int64_t n = node_total;
    return sms_mode == 1 && n > 0 && time_data[kCurrentTime] >= time_data[kSmsStart] &&
           room(ip_sms_row) >= n + 1 && room(ip_sms_precon) >= n && room(ip_sms_bc) >= 3 * n &&
           room(ip_node_acc) >= 3 * n && room(ip_node_force) >= 3 * n;
}

void sms_matrix_changed() {
    device_matrix_stale = true;
}

void sms_solve(double tolerance) {
    const std::int32_t n = node_total;
    const auto size = static_cast<std::size_t>(n);
    if (work.v.size() < 5 * size) work.v.assign(5 * size, 0.0);
    if (work.flag.size() < size) work.flag.assign(size, 1);
    double* y = work.v.data();
    double* r = y + n;
    double* p = r + n;
    double* q = p + n;
    double* b = q + n;
    std::int32_t* flag = work.flag.data();
    const std::int32_t* row = ptr(ip_sms_row);
    const std::int32_t* col = ptr(ip_sms_col);
    const float* val = ptr(ip_sms_val);
    const double* d = ptr(ip_sms_precon);
    const std::int32_t* bc = ptr(ip_sms_bc);
    const std::int32_t* code = room(ip_node_bc) >= n ? ptr(ip_node_bc) : nullptr;
    const double* f = ptr(ip_node_force);
    double* acc = ptr(ip_node_acc);
    const bool rigid = rigid_body_count > 0 && room(ip_rigid_nptr) > rigid_body_count;
    // Right-hand side and flags of direction dir, entry i of node i + 1 at b[stride i] and
    // flags[stride i].
    const auto prepare = [&](std::int32_t dir, double* b, std::int32_t* flags,
                             std::int64_t stride) {
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t at_i = stride * i;
            b[at_i] = d[i] * f[3 * std::int64_t{i} + dir];
            flags[at_i] = bc[3 * std::int64_t{i} + dir];
            if (code) {
                const std::int32_t c = code[i];
                if (c >= 1 && c <= 7) flags[at_i] = kCodeFlags[c][dir];
            }
        }
        if (rigid)
            for (std::int32_t j = at(ip_rigid_nptr, 1); j < at(ip_rigid_nptr, rigid_body_count + 1);
                 ++j) {
                const std::int32_t k = at(ip_rigid_node, j);
                if (k >= 1 && k <= n) flags[stride * (k - 1)] = 0;
            }
    };
    // The device module solves the three directions with this iteration (and its warning) over
    // its copy of the matrix.
    gpu::TervaneSolver* const device = gpu::gpuSolver;
    if (gpu_phase_switches[kGpuTimeIntegration] > 0 && device != nullptr &&
        device->conjugateGradientModule != nullptr) {
        if (work.rhs.size() < 3 * size) {
            work.rhs.assign(3 * size, 0.0);
            work.solution.assign(3 * size, 0.0);
            work.mask.assign(3 * size, 1);
        }
        for (std::int32_t dir = 0; dir < 3; ++dir)
            prepare(dir, work.rhs.data() + dir, work.mask.data() + dir, 3);
        if (device_matrix_stale) device->setConjugateGradientData(ptr(ip_sms_val));
        device_matrix_stale = false;
        device->solveConjugateGradient(
            gpu::CgSolveParam{{work.solution.data(), work.rhs.data(), work.mask.data()}});
        for (std::int64_t i = 0; i < 3 * std::int64_t{n}; ++i)
            acc[i] = d[i / 3] * work.solution[static_cast<std::size_t>(i)];
        return;
    }
    for (std::int32_t dir = 0; dir < 3; ++dir) {
        prepare(dir, b, flag, 1);
        const std::int32_t it = sms_conjugate_gradient(n, row, col, val, b, flag, y, r, p, q,
                                                       tolerance, kMaxIterations);
        if (it >= kMaxIterations) std::cout << "Warning: Slow convergence in SMS\n";
        for (std::int32_t i = 0; i < n; ++i)
            acc[3 * std::int64_t{i} + dir] = d[i] * y[i];
    }
}

void sms_reset() {
    sms_entry_end = 0;
    work = SolveWork{};
    device_matrix_stale = false;
}

} // namespace tervane
