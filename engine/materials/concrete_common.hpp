#pragma once
// What the concrete models share at set-up: where a parameter slot stands in its command (line
// 1 holds the id and slots 1 to 6, each further line eight slots from slot 7 on), the refusal
// of a parameter that an update would divide by when it is zero, and the strength-surface
// files, and the curve lookup their point updates are handed on the CPU. What the point updates
// share on a device as well is in concrete_point.hpp.

#include "core/messages.hpp"
#include "materials/concrete_point.hpp"
#include "materials/material_blocks.hpp"
#include "materials/material_properties.hpp"
#include "model/curves.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervane::concrete {

inline constexpr std::int32_t kInvalidValue = 171;

static_assert(point_slot::kDensity == mat_slot::kDensity &&
              point_slot::kShearModulus == mat_slot::kShearModulus);

// Line (without the title line) and field of slot k.
constexpr std::int32_t concrete_line(std::int32_t k) {
    return k < 7 ? 1 : (k - 7) / 8 + 2;
}
constexpr std::int32_t concrete_field(std::int32_t k) {
    return k < 7 ? k + 1 : (k - 7) % 8 + 1;
}

// The curve lookup of the CPU loop: curve entry c at x, from the run's curve evaluator.
struct HostCurve {
    double operator()(std::int32_t c, double x) const { return curve_value(c, x); }
};

// Stops the run with " Invalid value" at slot k's field of material m when value is 0.
inline void refuse_zero(const MaterialWork& m, std::int32_t k, double value) {
    if (value == 0.0)
        msg_error(m.family(), -1, concrete_line(k) + m.t, concrete_field(k), kInvalidValue, 1);
}

// As refuse_zero, from a model's initialisation, where only the material's type is known.
inline void refuse_zero(std::int32_t family, std::int32_t k, double value) {
    if (value == 0.0) msg_error(family, 0, concrete_line(k), concrete_field(k), kInvalidValue, 1);
}

// Writes the file `name` into the output folder: the header lines, then the data lines. A
// file that cannot be written ends the run with exit code 1 and a line naming the command.
void write_strength_file(const MaterialWork& m, std::string_view command, const std::string& name,
                         const std::vector<std::string>& header,
                         const std::vector<std::string>& lines);

} // namespace tervane::concrete
