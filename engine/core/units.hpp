#pragma once
// Unit systems: the eight built-in systems, the factor of every physical quantity in each of
// them, conversion of values into the model's system (temperature with its offsets) and the
// names of the current system's base units.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// UnitSystem: 1 SI, 2 MMTONS, 3 CMGUS, 4 IPS, 5 MMKGMS, 6 CMGS, 7 MMGMS, 8 MMMGMS; 0 undefined.
inline constexpr int kUnitSystemCount = 8;
// UnitQuantity: 1..100 (1 mass, 2 length, 3 time, 4 density, 5 stress, 6 energy, 7 velocity,
// 8 temperature, ...); 0 means no conversion.
inline constexpr int kQuantityCount = 100;
inline constexpr int kTemperature = 8;

using UnitRow = std::array<double, kQuantityCount>; // by quantity, entry q-1

extern std::int32_t current_unit_system;
// (system, quantity) at [s-1][q-1]: units of q in system s that make one SI unit of q; 0 for
// a quantity without a factor.
extern std::array<UnitRow, kUnitSystemCount> unit_factor_table;
// The current system's row (the SI row while no system is set): an SI constant times entry q-1
// is that constant in the model's units.
extern UnitRow current_unit_factors;
// Base unit names of the current system, at most 15 characters each.
extern std::string unit_name_mass, unit_name_length, unit_name_time, unit_name_temperature;
// 1 degrees Celsius, 2 degrees Fahrenheit, 0 kelvin: the name of the model's temperature unit.
extern std::int32_t temperature_unit_mode;
// The system in which the command file's values are written where the reader stands.
extern std::int32_t convert_from_system;

// Fills the factor table, the current row and, for a defined current system, the unit names,
// and writes the "[ UNITS ]" echo block.
void unit_systems_init();

// No unit system chosen, no unit names, no temperature mode or source system, and the factor
// table filled with the SI row current, as before any *UNIT_SYSTEM command.
void units_reset();

// A value of quantity q written in system from, expressed in the current system. A system
// outside 0..8 is refused with message 22; a quantity without a factor leaves the value as is.
double unit_convert(double value, std::int32_t quantity, std::int32_t from);

// The factor that turns a value of quantity q in system a into system b (no temperature
// offset); 1 where a, b or q is 0 or q has no factor. Systems outside 0..8 are refused.
double unit_factor(std::int32_t quantity, std::int32_t a, std::int32_t b);

// The echo name of a quantity (20 characters at most).
std::string quantity_name(std::int32_t quantity);

// The system whose name begins at column 15 of line (0 when none); convert_from_system
// becomes the same.
void unit_system_id(std::string_view line, std::int32_t& system);

// A short name of the current system, blank-padded to 10 characters.
std::string unit_system_text();

} // namespace tervane
