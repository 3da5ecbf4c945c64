/*
 * Turns a symbolic slot default into a number at the time of the call, so the rate and time
 * defaults follow the unit system in force at that moment; material_block stores the result in
 * slots that hold exactly 0.0.
 */
#include "materials/material_blocks.hpp"

#include "core/units.hpp"

namespace tervane {

namespace {
constexpr std::int32_t kTimeQuantity = 3; // the unit quantity of time
} // namespace

double unit_strain_rate(std::int32_t unit_system) {
    switch (unit_system) {
    case 3:
        return 1.0e-6;
    case 5:
    case 7:
    case 8:
        return 1.0e-3;
    default:
        return 1.0;
    }
}

double slot_default_value(SlotDefault d) {
    switch (d) {
    case SlotDefault::float_1e20:
        return kUnsetFloat20;
    case SlotDefault::double_1e20:
        return 1.0e20;
    case SlotDefault::minus_1e20:
        return -1.0e20;
    case SlotDefault::unit_rate:
        return unit_strain_rate(current_unit_system);
    case SlotDefault::one:
        return 1.0;
    case SlotDefault::half:
        return 0.5;
    case SlotDefault::microsecond:
        return unit_convert(1.0e-6, kTimeQuantity, 1);
    case SlotDefault::tenth_rate:
        // In unit system 5 this gives 0.1 * 1.0e-3 = 1.0e-4.
        return 0.1 * unit_strain_rate(current_unit_system);
    default:
        return 0.0;
    }
}

} // namespace tervane
