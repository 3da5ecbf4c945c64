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

// TimeData: the run's time quantities and a few run-wide sums, one record of kTimeDataSize
// reals. The continuation database and the result states store it as it is, so the slot
// numbers below are its stored layout, counted from 0. It is read and written through these
// names only: time_data[kTimeStep], never by a bare number. 1.0e20 means unset or never.
inline constexpr int kTimeDataSize = 40;
enum TimeSlot : std::int32_t {
    kCurrentTime = 0,
    kEndTime = 1, // termination time
    // The critical step that the time-step phase builds over all bounds and elements; the
    // velocity update then keeps the half-step interval, (previous + current step) / 2, in
    // the same slot.
    kCriticalStep = 2,
    kHalfStep = kCriticalStep,
    kStepScale = 3,      // time-step scale factor
    kStateInterval = 4,  // global output interval (result states)
    kTextInterval = 5,   // text output interval
    kPreviousStep = 6,   // also the element loops' scratch for one element's step
    kTimeStep = 7,       // current time step
    kAllowedStepMin = 8, // minimum allowed time step
    kAllowedStepMax = 9, // maximum allowed time step
    kDumpInterval = 10,
    kPlasticWork = 11,  // plastic and viscous work of all parts: the internal-energy sum
    kKineticTotal = 12, // physical and non-physical kinetic energy, rigid bodies excluded
    kKineticPhysical = 13,
    kSinceState = 14,          // time since the last global output
    kSinceText = 15,           // time since the last text output
    kSinceDump = 16,           // time since the last dump
    kRigidKinetic = 17,        // kinetic energy of the rigid bodies
    kSmsStart = 18,            // start time of selective mass scaling
    kSmallestElementStep = 19, // of the previous cycle
    kErodedMass = 20,
    kSymmetryTolerance = 21,
    kParticleStep = 22, // discrete-particle step bound; 1.0e20 or more: none
    kGravity1 = 24, // the current gravity value of gravity slots 1, 2 and 3
    kGravity2 = 25,
    kGravity3 = 26,
    kSpringStep = 30,   // spring step bound
    // Two of the contact sums of a text-output time (the third is a module real).
    kContactSum1 = 31,
    kContactSum2 = 32,
    kSphStep = 33,          // surface-SPH step bound
    kParticleKinetic = 36,  // kinetic energy of the particle domain
    kParticleInternal = 37, // its other energies
    kParticleReleased = 38, // energy of particles taken out of the domain
};
struct TimeData {
    std::array<double, kTimeDataSize> words{};
    double& operator[](TimeSlot s) { return words[s]; }
    const double& operator[](TimeSlot s) const { return words[s]; }
    double* data() { return words.data(); }
    const double* data() const { return words.data(); }
    void fill(double v) { words.fill(v); }
};
extern TimeData time_data;
// Start time of the run (the [ TIME ] block); the current time before the first cycle.
extern double time_start;

// Start values of all of the above (a new run; tests).
void run_phase_reset();

} // namespace tervane
