#include "core/sms_conjugate_gradient.hpp"

#include <algorithm>

namespace tervane {

namespace {

// q = A p with the host storage: each stored coupling acts in both directions and the halved
// diagonal is counted twice. The diagonal, first in a row unless it was dropped as zero, is
// taken apart, and the row's gather runs on two sums, so that its additions need not wait on
// one another.
void product(std::int32_t n, const std::int32_t* row, const std::int32_t* col, const float* val,
             const double* p, double* q) {
    std::fill(q, q + n, 0.0);
    for (std::int32_t i = 0; i < n; ++i) {
        const double pi = p[i];
        std::int32_t k = row[i] - 1;
        const std::int32_t end = row[i + 1] - 1;
        double s0 = 0.0, s1 = 0.0;
        if (k < end && col[k] - 1 == i) {
            s0 = 2.0 * static_cast<double>(val[k]) * pi;
            ++k;
        }
        for (; k + 1 < end; k += 2) {
            const std::int32_t j0 = col[k] - 1, j1 = col[k + 1] - 1;
            const double v0 = val[k], v1 = val[k + 1];
            q[j0] += v0 * pi;
            q[j1] += v1 * pi;
            s0 += v0 * p[j0];
            s1 += v1 * p[j1];
        }
        if (k < end) {
            const std::int32_t j = col[k] - 1;
            const double v = val[k];
            q[j] += v * pi;
            s1 += v * p[j];
        }
        q[i] += s0 + s1;
    }
}

} // namespace

std::int32_t sms_conjugate_gradient(std::int32_t n, const std::int32_t* row,
                                    const std::int32_t* col, const float* val, const double* b,
                                    const std::int32_t* flag, double* y, double* r, double* p,
                                    double* q, double tolerance, std::int32_t max_iterations) {
    // The vector steps share their passes over the arrays; every sum still runs in index
    // order.
    double rho = 0.0;
    for (std::int32_t i = 0; i < n; ++i) {
        y[i] = 0.0;
        const double ri = flag[i] != 0 ? b[i] : 0.0;
        r[i] = p[i] = ri;
        rho += ri * ri;
    }
    const double rho0 = rho;
    if (rho0 == 0.0) return 0;
    std::int32_t it = 0;
    while (it < max_iterations) {
        product(n, row, col, val, p, q);
        double pq = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (flag[i] == 0) q[i] = 0.0;
            pq += p[i] * q[i];
        }
        // No curvature along p (the force sits on rows without entries) or a broken matrix:
        // the iterate reached so far stands.
        if (!(pq > 0.0)) break;
        const double alpha = rho / pq;
        double rho_new = 0.0;
        for (std::int32_t i = 0; i < n; ++i) {
            y[i] += alpha * p[i];
            r[i] -= alpha * q[i];
            rho_new += r[i] * r[i];
        }
        const double beta = rho_new / rho;
        for (std::int32_t i = 0; i < n; ++i)
            p[i] = r[i] + beta * p[i];
        rho = rho_new;
        ++it;
        if (!(rho / rho0 > tolerance)) break;
    }
    return it;
}

} // namespace tervane
