#pragma once
// The parameter blocks of the material types as data. Every material owns 200 reals in
// ip_mat_parm (slot k of material m at (m - 1) * 200 + k) and 200 integers in ip_mat_fcn (the
// curve or function id a slot was given as). A type's descriptor lists the echo lines of
// "[ MATERIAL PROPERTIES ]" in their order: the slot, the label, how the value is shown, the
// value a slot holding exactly 0.0 receives before the echo, and when the line appears.
// Derivations and checks that are not a plain default live in the material processing.

#include "core/device_callable.hpp"
#include "model/parts.hpp"

#include <cstdint>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kMaterialSlots = kMatParmWords;

// Slots every type keeps in the same place (from 1; slot k of a block P is P[k - 1]).
namespace mat_slot {
inline constexpr std::int32_t kDensity = 1;
inline constexpr std::int32_t kYoungsModulus = 2;
inline constexpr std::int32_t kPoissonRatio = 3;
inline constexpr std::int32_t kExpansion = 71;    // volumetric heat expansion
inline constexpr std::int32_t kHeatCapacity = 72; // 0: no heating
inline constexpr std::int32_t kWorkFraction = 74; // plastic work turned into heat
inline constexpr std::int32_t kReferenceTemperature = 75;
inline constexpr std::int32_t kEquationOfState = 100; // id of the equation of state, 0 none
inline constexpr std::int32_t kShearModulus0 = 196;   // before the type's own overrides
inline constexpr std::int32_t kShearModulus = 197;
inline constexpr std::int32_t kBulkModulus = 198;
} // namespace mat_slot

// Slot k (from 1) of a parameter block.
TV_HD inline double& slot_of(double* P, std::int32_t k) {
    return P[k - 1];
}
TV_HD inline double slot_of(const double* P, std::int32_t k) {
    return P[k - 1];
}

// The single-precision 1.0e20 widened to 8 bytes, the unset value of many slots.
inline constexpr double kUnsetFloat20 = static_cast<double>(1.0e20f);

enum class SlotShown : std::uint8_t {
    real,        // the slot with the real writer
    nearest,     // rounded to the nearest integer
    truncated,   // truncated toward zero
    curve_id,    // the curve id as given in the command (the slot later holds its index)
    fcn_id,      // the ip_mat_fcn entry of the slot
    given_shear, // the shear modulus as given in slot 2 (slot 2 holds E after processing)
    given,       // the slot as the command gave it (the slot holds a derived value by now)
    bulk,        // the bulk modulus the type derives from its own constants
    label_only,  // the label alone
};

enum class SlotDefault : std::uint8_t {
    none,
    float_1e20,  // kUnsetFloat20
    double_1e20, // 1.0e20
    minus_1e20,  // -1.0e20
    unit_rate,   // a strain rate of 1 per second in the model's units
    one,         // 1.0
    half,        // 0.5
    microsecond, // 1.0e-6 s in the model's time unit
    tenth_rate,  // a tenth of the unit strain rate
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
    // Not 0: the line appears only when slot `gate` is above 0 (gate > 0), or when slot -gate is
    // not above 0 (gate < 0).
    std::int16_t gate = 0;
};

// Writers of the echo lines of type t, slot s, label n.
namespace slot_lines {
using D = SlotDefault;
constexpr SlotLine line(int t, int s, std::string_view n, SlotShown shown, D z = D::none,
                        SlotWhen when = SlotWhen::always, int width = 30, int gate = 0) {
    return {static_cast<std::int8_t>(t),    static_cast<std::int16_t>(s), n, shown, z, when,
            static_cast<std::int8_t>(width), static_cast<std::int16_t>(gate)};
}
constexpr SlotLine R(int t, int s, std::string_view n, D z = D::none) {
    return line(t, s, n, SlotShown::real, z);
}
constexpr SlotLine Near(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::nearest);
}
constexpr SlotLine Trunc(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::truncated);
}
constexpr SlotLine Curve(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::curve_id);
}
// The function id the slot was given as, 0 when none.
constexpr SlotLine Fcn(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::fcn_id);
}
constexpr SlotLine Shear(int t, std::string_view n = "G") {
    return line(t, 0, n, SlotShown::given_shear);
}
// The value slot s held as the command gave it.
constexpr SlotLine Given(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::given);
}
// A real in a 34-character label field.
constexpr SlotLine R34(int t, int s, std::string_view n, D z = D::none) {
    return line(t, s, n, SlotShown::real, z, SlotWhen::always, 34);
}
// A line shown only when slot g is above 0 (g > 0) or slot -g is not (g < 0).
constexpr SlotLine Gated(const SlotLine& l, int g) {
    return line(l.type, l.slot, l.name, l.shown, l.zero, l.when, l.width, g);
}
constexpr SlotLine Label(int t, std::string_view n) {
    return line(t, 0, n, SlotShown::label_only);
}
// The id line of a slot given as a curve or function, and the value line otherwise.
constexpr SlotLine FcnId(int t, int s, std::string_view n) {
    return line(t, s, n, SlotShown::fcn_id, D::none, SlotWhen::fcn_set);
}
constexpr SlotLine Value(int t, int s, std::string_view n, D z = D::none) {
    return line(t, s, n, SlotShown::real, z, SlotWhen::fcn_unset);
}
} // namespace slot_lines

// A strain rate of 1 per second in the model's unit system: 1.0e-6 in microsecond systems,
// 1.0e-3 in millisecond systems, 1.0 otherwise and without a system.
double unit_strain_rate(std::int32_t unit_system);

// The value a default stands for in the current unit system.
double slot_default_value(SlotDefault d);

} // namespace tervane
