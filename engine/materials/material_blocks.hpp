#pragma once
// The parameter blocks of the material types as data. Every material owns 200 reals in
// ip_mat_parm (slot k of material m at (m - 1) * 200 + k) and 200 integers in ip_mat_fcn (the
// curve or function id a slot was given as). Per type, the table below lists the echo lines of
// "[ MATERIAL PROPERTIES ]" in their order: the slot, the label, how the value is shown, the
// value a slot holding exactly 0.0 receives before the echo, and when the line appears.
// Derivations and checks that are not a plain default live in the material processing.

#include <cstdint>
#include <span>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kMaterialSlots = 200;
// Types whose blocks this table holds; the higher types are not transcribed yet.
inline constexpr std::int32_t kMaterialBlockTypeMax = 39;

// The single-precision 1.0e20 widened to 8 bytes, the unset value of many slots.
inline constexpr double kUnsetFloat20 = static_cast<double>(1.0e20f);

enum class SlotShown : std::uint8_t {
    real,        // the slot with the real writer
    nearest,     // rounded to the nearest integer
    truncated,   // truncated toward zero
    curve_id,    // the curve id as given in the command (the slot later holds its index)
    fcn_id,      // the ip_mat_fcn entry of the slot
    given_shear, // the shear modulus as given in slot 2 (slot 2 holds E after processing)
};

enum class SlotDefault : std::uint8_t {
    none,
    float_1e20,  // kUnsetFloat20
    double_1e20, // 1.0e20
    minus_1e20,  // -1.0e20
    unit_rate,   // a strain rate of 1 per second in the model's units
    one,         // 1.0
};

enum class SlotWhen : std::uint8_t {
    always,
    nonzero,   // only when the slot is not 0
    fcn_set,   // only when the slot was given as a curve or function
    fcn_unset, // only when it was not
};

struct SlotLine {
    std::int8_t type;
    std::int16_t slot;     // 0: a derived value not held in a slot of its own
    std::string_view name; // the label without its two leading blanks
    SlotShown shown = SlotShown::real;
    SlotDefault zero = SlotDefault::none;
    SlotWhen when = SlotWhen::always;
    std::int8_t width = 30; // label field width
};

// The echo lines of a type in order; empty for a type the table does not hold.
std::span<const SlotLine> material_block_lines(std::int32_t type);

// The text of the "  Type" line of a type (40 characters at most); empty for 5, 58 and codes
// outside 1..73.
std::string_view material_type_name(std::int32_t type);

// A strain rate of 1 per second in the model's unit system: 1.0e-6 in microsecond systems,
// 1.0e-3 in millisecond systems, 1.0 otherwise and without a system.
double unit_strain_rate(std::int32_t unit_system);

// The value a default stands for in the current unit system.
double slot_default_value(SlotDefault d);

} // namespace tervane
