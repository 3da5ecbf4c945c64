#pragma once
// Critical time step of the shells: a membrane limit (wave speed over the smallest height)
// combined with a bending limit that grows with the thickness, reduced for bulk viscosity.
// Shells whose step falls below their part's erosion step are eroded (code 1); below the
// minimum allowed step they are mass-scaled. Main thread.

#include <cstdint>

namespace tervane {

// Smallest shell step of the last call.
extern double shell_min_time_step;

// Lowers the caller's running minimum (with its element index and type code), the cycle's
// step candidate (time_data[kCriticalStep]) and the parts' smallest steps.
void shell_time_step(double& smallest, std::int32_t& element, std::int32_t& type);

// Critical step of one shell from its wave speed c, summed thickness T, height h, viscosity
// length lambda and stiffness words 3 and 4.
double shell_element_step(double c, double T, double h, double lambda, double w3, double w4);

void shell_time_step_reset();

} // namespace tervane
