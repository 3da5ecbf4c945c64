#pragma once
// The explicit time loop: one cycle calls every phase of the model in a fixed order under the
// category timers, polls the run-control file, writes results when due, recomputes the step,
// advances time and tests for the end. Phases a model does not have are skipped by their
// counts. Main thread only; the contact pass runs beside the element work of its cycle.

#include <cstdint>

namespace tervane {

// dt, t and t_end as they were at the end of the previous cycle.
struct PreviousCycle {
    double dt = 0.0;
    double t = 0.0;
    double t_end = 0.0;
};
extern PreviousCycle previous_cycle;

// Cycles completed in this run.
extern std::int32_t cycle_count;

// No cycle run and no contact time pending.
void time_loop_reset();

// Runs cycles until the termination flag is set, then the end-of-run sequence. The kill
// request, check mode and stopping messages end the process from inside instead.
void time_loop();

// The termination test and time advance of one cycle (t, t_end and dt in time_data).
void time_advance();

} // namespace tervane
