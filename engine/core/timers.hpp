#pragma once
// Wall-clock timers by category. A slot (TimerId 1..100) accumulates seconds in one 4-byte
// element of the timer array; phases start and stop their slot around their work and the
// timing report prints the sums. Slots are not synchronised: slot 21 belongs to the contact
// task on its worker thread, every other slot to the main thread.
//
// The clock is the steady clock, read from program start, so a stamp costs one clock read and
// a stop one addition.

#include <array>
#include <cstdint>
#include <string>

namespace tervane {

inline constexpr int kTimerSlots = 100;

// Slot k at [k-1], in seconds.
using TimerArray = std::array<float, kTimerSlots>;
extern TimerArray timer_values;

// Slots with a fixed meaning (the others are named where they are used).
inline constexpr int kTimerOutput = 1;
inline constexpr int kTimerStrains = 2;
inline constexpr int kTimerStress = 3;
inline constexpr int kTimerInternalForces = 4;
inline constexpr int kTimerExternalForces = 5;
inline constexpr int kTimerContact = 6;
inline constexpr int kTimerAcceleration = 7;
inline constexpr int kTimerTimeStep = 8;
inline constexpr int kTimerRigidBodies = 9;
inline constexpr int kTimerPrescribedMotion = 10;
inline constexpr int kTimerIntegration = 11;
inline constexpr int kTimerCycle = 12;
inline constexpr int kTimerParticles = 13;
inline constexpr int kTimerGeometry = 14;
inline constexpr int kTimerParticleContact = 16;
inline constexpr int kTimerContactSetup = 19;
inline constexpr int kTimerMisc = 20;
inline constexpr int kTimerHeatConduction = 23;
inline constexpr int kTimerThermalContact = 24;
inline constexpr int kTimerThermalLoads = 25;
inline constexpr int kTimerInit = 26;
inline constexpr int kTimerGridMapping = 27;
inline constexpr int kTimerAssessment = 28;
inline constexpr int kTimerCfd = 29;

// Zeroes the array and binds the slots to it; every slot starts unstamped.
void timers_init_(TimerArray& timers);
// Releases the slots; no timer operation is valid afterwards until the next timers_init_.
void timers_free_();
// Slots released and every sum 0. The program start, from which elapsed time counts, stays.
void timers_reset();

// A slot number outside 1..100, or a call without bound slots, does nothing (returns 0).
void timer_start_(int k);
// Seconds since the slot's last start (single precision); added to the slot when positive.
// Returns the slot's new sum, or the non-positive measurement unchanged.
float timer_stop_(int k);
// Adds s to the slot and returns the new sum.
float timer_add_(int k, float s);

// Seconds since program start, at millisecond resolution; also written to out.
float elapsed_seconds_(float& out);

// With the echo on: writes the date-and-time line into the echo file and keeps the text as
// the run's "Simulation Date". Nothing with the echo off.
void date_time_text();
// The 80-character date-and-time line for the given local time parts.
std::string date_time_line(int year, int month, int day, int hour, int minute, int second);

} // namespace tervane
