// Every test starts from the engine's start state, as a run does: engine_reset() before each
// test, so that no test sees what an earlier one left behind, and the material rows, result
// unit names and evaluator services are installed as the driver has them. A fixture that
// resets again in its own set-up changes nothing.

#include "app/engine_reset.hpp"

#include <gtest/gtest.h>

namespace {

class EngineStart : public ::testing::EmptyTestEventListener {
  public:
    void OnTestStart(const ::testing::TestInfo&) override { tervane::engine_reset(); }
};

[[maybe_unused]] const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EngineStart);
    return true;
}();

} // namespace
