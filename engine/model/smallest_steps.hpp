#pragma once
// The 20 solid elements with the smallest critical time steps of the first time-step
// computation, listed once in the echo file so that a user finds the elements that limit the
// step.

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kSmallestStepCount = 20;

struct SmallestStepList {
    std::int32_t count = 0;                                   // entries in use, at most 20
    std::array<double, kSmallestStepCount> steps;             // ascending
    std::array<std::int32_t, kSmallestStepCount> element_ids; // user ids, in step order
    SmallestStepList() {
        steps.fill(1.0e20);
        element_ids.fill(0);
    }
};
extern SmallestStepList smallest_steps;

// Start values (solver start; tests).
void smallest_steps_reset();

// Records the critical step of a solid element; steps equal to a listed one go behind it.
void smallest_time_step_record(std::int32_t e, std::int32_t t, double step);

// "[ ELEMENTS WITH SMALLEST CRITICAL TIME STEPS ]" with one line per entry, in the echo file;
// nothing when the list is empty or the echo is off.
void smallest_time_step_report();

} // namespace tervane
