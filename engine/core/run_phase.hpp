#pragma once
// How far the run has come, and the time: module state that the curve table, the expression
// evaluator and the model build read to decide what data exists yet. The driver, the model
// build and the time loop write it; everything else only reads it. Main thread only.

#include <array>
#include <cstdint>

namespace tervane {

// -1 while the command files are read; 1 from then until the model build starts its first
// element-property pass (just after the faces-and-edges phase); 0 afterwards (0 before the
// database is read in a continuation run). While it is not 0 the id maps and element data
// are not complete.
extern std::int32_t data_phase;
// -1 until the model build has made the element faces and edges, 0 afterwards.
extern std::int32_t face_data_flag;
// -1 during the model build, 0 at the start of the time loop, one more every cycle.
extern std::int32_t cycle_counter;

// TimeData, elements counted from 0: [0] current time, [1] termination time, [2] critical
// step of the cycle, [3] time-step scale factor, [4] global output interval, [5] text output
// interval, [6] previous and [7] current time step, [8] minimum and [9] maximum time step,
// [10] dump interval, [11] internal-energy sum, [14] [15] [16] time since the last global
// output, text output and dump, [20] eroded mass, [36] kinetic energy of removed parts.
// 1.0e20 means unset or never.
inline constexpr int kTimeDataSize = 40;
extern std::array<double, kTimeDataSize> time_data;
// Start time of the run (the [ TIME ] block); the current time before the first cycle.
extern double time_start;

// Start values of all of the above (a new run; tests).
void run_phase_reset();

} // namespace tervane
