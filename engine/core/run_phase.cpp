/*
 * Defines the shared progress and time variables and returns them all to the values they start
 * with.
 */
#include "core/run_phase.hpp"

namespace tervane {

std::int32_t data_phase = -1;
std::int32_t face_data_flag = -1;
std::int32_t cycle_counter = -1;
TimeData time_data{};
double time_start = 0.0;

void run_phase_reset() {
    data_phase = -1;
    face_data_flag = -1;
    cycle_counter = -1;
    time_data.fill(0.0);
    time_start = 0.0;
}

} // namespace tervane
