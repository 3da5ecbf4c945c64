// The slot names of the time record against its stored layout: the result states and the
// continuation database write the record as it is, so a renumbered name would read another
// quantity from files of other runs.

#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

using namespace tervane;

struct StoredSlot {
    const char* name;
    TimeSlot slot;
    std::int32_t stored;
};

constexpr StoredSlot kTimeSlots[] = {
    {"current time", kCurrentTime, 0},
    {"termination time", kEndTime, 1},
    {"critical step", kCriticalStep, 2},
    {"half step", kHalfStep, 2},
    {"step scale factor", kStepScale, 3},
    {"global output interval", kStateInterval, 4},
    {"text output interval", kTextInterval, 5},
    {"previous step", kPreviousStep, 6},
    {"current step", kTimeStep, 7},
    {"minimum allowed step", kAllowedStepMin, 8},
    {"maximum allowed step", kAllowedStepMax, 9},
    {"dump interval", kDumpInterval, 10},
    {"plastic work", kPlasticWork, 11},
    {"kinetic total", kKineticTotal, 12},
    {"kinetic physical", kKineticPhysical, 13},
    {"since global output", kSinceState, 14},
    {"since text output", kSinceText, 15},
    {"since dump", kSinceDump, 16},
    {"rigid kinetic", kRigidKinetic, 17},
    {"mass scaling start", kSmsStart, 18},
    {"smallest element step", kSmallestElementStep, 19},
    {"eroded mass", kErodedMass, 20},
    {"symmetry tolerance", kSymmetryTolerance, 21},
    {"particle step", kParticleStep, 22},
    {"spring step", kSpringStep, 30},
    {"contact sum 1", kContactSum1, 31},
    {"contact sum 2", kContactSum2, 32},
    {"surface SPH step", kSphStep, 33},
    {"particle kinetic", kParticleKinetic, 36},
    {"particle internal", kParticleInternal, 37},
    {"particle released", kParticleReleased, 38},
};

TEST(TimeSlots, NamesKeepTheStoredLayout) {
    for (const StoredSlot& s : kTimeSlots) {
        EXPECT_EQ(static_cast<std::int32_t>(s.slot), s.stored) << s.name;
        EXPECT_LT(s.stored, kTimeDataSize) << s.name;
    }
}

// Each stored slot is written through its name to where the stored record has it, and no two
// quantities share a slot except the two roles of the critical step.
TEST(TimeSlots, EachNameAddressesItsStoredElement) {
    run_phase_reset();
    std::set<std::int32_t> taken;
    for (const StoredSlot& s : kTimeSlots) {
        if (s.slot == kHalfStep && taken.count(s.stored) == 1) continue;
        EXPECT_TRUE(taken.insert(s.stored).second) << s.name;
        time_data[s.slot] = 100.0 + s.stored;
    }
    for (std::int32_t k = 0; k < kTimeDataSize; ++k)
        EXPECT_EQ(time_data.data()[k], taken.count(k) == 1 ? 100.0 + k : 0.0) << k;
    run_phase_reset();
    for (std::int32_t k = 0; k < kTimeDataSize; ++k)
        EXPECT_EQ(time_data.data()[k], 0.0) << k;
}

} // namespace
