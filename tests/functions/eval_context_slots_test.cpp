// The named context elements against their stored indices and against the operand that an
// expression names: a caller that writes a name must be read by the operand it means.

#include "function_fixture.hpp"

#include "functions/function_eval.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace tervane;
using modeltest::FunctionFixture;

struct ContextSlot {
    EvalContextSlot slot;
    std::int32_t stored;
    const char* operands[3]; // the components in order; unused entries null
};

// clang-format off
constexpr ContextSlot kContextSlots[] = {
    {kContextPressure, 151, {"p"}},
    {kContextPoint, 152, {"x", "y", "z"}},
    {kContextPlasticStrain, 162, {"epsp"}},
    {kContextYieldStress, 163, {"sigy0"}},
    {kContextTimeStep, 164, {"dt"}},
    {kContextTime, 165, {"t"}},
    {kContextTemperature, 168, {"T"}},
    {kContextStrainRate, 170, {"rate"}},
    {kContextDamage, 171, {"dmg"}},
    {kContextPoint0, 176, {"X", "Y", "Z"}},
    {kContextIsochoricI2, 231, {"I2"}},
    {kContextIsochoricI1, 232, {"I1"}},
    {kContextVolumeRatio, 238, {"J"}},
    {kContextFieldBase, 200, {}},
};
// clang-format on

class EvalContextSlots : public FunctionFixture {};

TEST_F(EvalContextSlots, NamesKeepTheStoredIndicesAndReachTheirOperands) {
    for (const ContextSlot& c : kContextSlots) {
        EXPECT_EQ(static_cast<std::int32_t>(c.slot), c.stored);
        for (std::int32_t k = 0; k < 3 && c.operands[k] != nullptr; ++k) {
            const double v = 1000.0 + c.stored + 0.25 * k;
            eval_context[static_cast<std::size_t>(c.slot + k)] = v;
            EXPECT_EQ(value(c.operands[k]), v) << c.operands[k];
        }
    }
}

} // namespace
