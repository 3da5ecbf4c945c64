#pragma once
// Conjugate gradients on one direction of the selective-mass-scaling system, shared by the
// CPU solve and the GPU solver's module: A in the host storage (rows and columns counted from
// 1, each stored coupling acting in both directions, the halved diagonal counted twice),
// right-hand side b, flags (0 constrained). y receives the solution; returns the iterations
// made. Stops early when p.q <= 0 (keeping the iterate) and when the squared residual has
// dropped below tolerance times its start.

#include <cstdint>

namespace tervane {

std::int32_t sms_conjugate_gradient(std::int32_t n, const std::int32_t* row,
                                    const std::int32_t* col, const float* val, const double* b,
                                    const std::int32_t* flag, double* y, double* r, double* p,
                                    double* q, double tolerance, std::int32_t max_iterations);

} // namespace tervane
