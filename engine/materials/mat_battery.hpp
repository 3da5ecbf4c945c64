#pragma once
// Material type 66, battery: an elastic-plastic solid hardening along a tabulated curve, with
// thermal expansion and plastic heating, for the thermal runaway of a cell. Once the
// temperature or the effective plastic strain of a point passes its trigger, the point
// releases a given thermal energy over a given time, evenly, and accumulates the gas energy and
// gas mass the cell vents.
//
// Parameter block (slot k at P[k - 1]): 1 density, 7 flow curve (curve-table index), 8 T_trig,
// 9 epsp_trig, 10 enrg_thermal, 11 enrg_gas, 12 mass_gas (each per unit volume), 13 t_release,
// 71 volumetric heat expansion, 72 heat capacity, 74 plastic work fraction, 75 reference
// temperature, 77 expansion curve (0 none), 197 G, 198 K.

#include <cstdint>

namespace tervane {

struct MaterialDescriptor;
extern const MaterialDescriptor mat_battery_model;

namespace battery_slot {
inline constexpr std::int32_t kFlowCurve = 7;
inline constexpr std::int32_t kTriggerTemperature = 8;
inline constexpr std::int32_t kTriggerStrain = 9;
inline constexpr std::int32_t kThermalEnergy = 10;
inline constexpr std::int32_t kGasEnergy = 11;
inline constexpr std::int32_t kGasMass = 12;
inline constexpr std::int32_t kReleaseTime = 13;
inline constexpr std::int32_t kExpansionCurve = 77;
} // namespace battery_slot

// History of a type-66 point (20, from 1); the others stay 0.
namespace battery_history {
inline constexpr std::int32_t kTemperature = 1;
inline constexpr std::int32_t kPlasticStrain = 2;
inline constexpr std::int32_t kTriggerTime = 3; // 1e20 while not triggered
inline constexpr std::int32_t kReleased = 4;    // share of the release made so far
inline constexpr std::int32_t kGasEnergy = 11;  // of the point, volume included
inline constexpr std::int32_t kGasMass = 12;
inline constexpr std::int32_t kCount = 20;
} // namespace battery_history

inline constexpr double kBatteryNotTriggered = 1.0e20;

// One point: strain and increment (engineering shear), stress in and out, V its volume.
void mat_battery_update(const double* strain, const double* deps, double* stress, double* h,
                        const double* P, double V);

// One point before the first cycle.
void mat_battery_init(const double* P, double* h);

} // namespace tervane
