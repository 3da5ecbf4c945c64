#pragma once
// The time-step phase of the explicit cycle: the bounds other phases publish, the critical
// step of every solid element (with erosion for a small step and mass scaling), the step rule
// and the dt.out history line.
//
// TimeData slots used: kCriticalStep, kStepScale, kPreviousStep, kTimeStep, kAllowedStepMin,
// kAllowedStepMax, kSmallestElementStep and the bounds kParticleStep, kSpringStep, kSphStep.

#include <cstdint>
#include <string>

namespace tervane {

inline constexpr int kDtOutUnit = 108;

// Bounds published by other phases; 1.0e20 means none, except the particle-contact step where
// 0 means none. The contact bound is kept here from cycle to cycle.
struct StepBounds {
    double contact = 0.0;
    double rebar = 1.0e20;
    double damper = 1.0e20;
    double particle_contact = 0.0;
    double rigid_joint = 1.0e20;
    double cfd = 1.0e20;
    double thermal = 1.0e20;
};
extern StepBounds step_bounds;

struct TimeStepState {
    double smallest = 1.0e20;       // smallest element step of the cycle
    std::int32_t smallest_element = 0;
    std::int32_t smallest_type = 0;
    std::int32_t step_count = 0;    // steps taken ("num dt")
    double compared[4] = {1.0e-20, 1.0e-20, 1.0e-20, 1.0e-20}; // dt, sph, dp, contact
    std::int32_t sms_system_changed = 0;
    std::int32_t first_cycle = 1;   // the smallest-step report is due
};
extern TimeStepState time_step_state;

// Start of a run that is not continued: counters, compared values, thermal and joint steps.
void time_step_start();
// Every value back to its program start value (tests).
void time_step_reset();

void time_step();
// Lowers the stored contact bound to the contacts' steps, or lets it climb by 1 % of the gap.
void contact_step_bound();

// Critical steps of one solid family (1..9) for the cycle.
void solid_time_step(std::int32_t type);
// Mass-scaling factors into nodal added mass.
void solid_mass_scaling_update();
// A rising mass-scaling factor of selective mass scaling, with its margin: 1.2 x.
double mass_scale_overshoot(double x);
void shell_mass_scaling_update();
// Weight of local node k (from 1) of a solid type in the added mass of mass scaling.
double mass_scaling_weight(std::int32_t type, std::int32_t k);

// The dt.out line of the values given.
std::string dt_out_line(const double* values12, std::int32_t element_id, std::int32_t steps,
                        double clock);

} // namespace tervane
