// The sub-command accessors on the newer parser's side, through a bridge of the test's own:
// counts per kind, fields in signature order, reals rounded to 4 bytes, titles cut or padded,
// and the stops for instances that cannot be served.

#include "core/run_state.hpp"
#include "vaa/vaa_commands.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

using namespace tervane;

namespace {

VaaParsedInstance fake_instance;

std::int32_t fake_count(std::int32_t kind) {
    return kind == kParsedVaaSpall ? 12 : kind == kParsedVaaVitalVolume ? 1 : 0;
}
void fake_load(std::int32_t, std::int32_t, VaaParsedInstance& out) {
    out = fake_instance;
}

class VaaAccessors : public ::testing::Test {
  protected:
    void SetUp() override {
        new_parser_enabled = 1;
        vaa_parser_bridge = {fake_count, fake_load};
        fake_instance = VaaParsedInstance{};
    }
    void TearDown() override { vaa_parser_bridge = {}; }
};

TEST_F(VaaAccessors, CountsAndFieldsComeFromTheParser) {
    EXPECT_EQ(vaa_spall_count_(), 12);
    EXPECT_EQ(vaa_vital_volume_count_(), 1);
    EXPECT_EQ(vaa_masking_count_(), 0);

    fake_instance = {0, "core   ", true, {7, 6, 2}, true, {0.1}};
    char title[8];
    std::int32_t coid = 0, type = 0, id = 0;
    float s = 0.0F;
    vaa_vital_volume_get_(1, title, coid, type, id, s, 8);
    EXPECT_EQ(std::string(title, 8), "core    ");
    EXPECT_EQ(coid, 7);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(s, 0.1F); // the nearest 4-byte real, not the 8-byte 0.1

    fake_instance.title = "a longer title";
    char cut[4];
    vaa_vital_volume_get_(1, cut, coid, type, id, s, 4);
    EXPECT_EQ(std::string(cut, 4), "a lo");

    fake_instance = {0, "", true, {3}, true, {60.0, 5.5, 1.0 / 3.0}};
    std::int32_t mid = 0;
    float angle = 0.0F, height = 0.0F, intensity = 0.0F;
    vaa_spall_get_(12, mid, angle, height, intensity);
    EXPECT_EQ(mid, 3);
    EXPECT_EQ(angle, 60.0F);
    EXPECT_EQ(height, 5.5F);
    EXPECT_EQ(intensity, static_cast<float>(1.0 / 3.0));
}

// The stop's line goes to standard output; the death tests read it on standard error.
TEST_F(VaaAccessors, UnservedInstancesStopTheRun) {
    std::int32_t mid = 0, a = 0, b = 0;
    float x = 0.0F, y = 0.0F, z = 0.0F;
    const auto on_stderr = [] { std::cout.rdbuf(std::cerr.rdbuf()); };
    fake_instance = {1, "", true, {3}, true, {60.0, 5.0, 1.0}};
    EXPECT_EXIT((on_stderr(), vaa_spall_get_(12, mid, x, y, z)), ::testing::ExitedWithCode(1),
                "Error: Could not retrieve \\*VAA_SPALL instance 12\n");
    fake_instance = {0, "", true, {3}, false, {}};
    EXPECT_EXIT((on_stderr(), vaa_spall_get_(2, mid, x, y, z)), ::testing::ExitedWithCode(1),
                "Error: Could not retrieve \\*VAA_SPALL instance 2\n");
    fake_instance = {0, "", true, {1, 6}, false, {}};
    EXPECT_EXIT((on_stderr(), vaa_masking_get_(1, mid, a, b)), ::testing::ExitedWithCode(1),
                "Error: \\*VAA_MASKING instance 1 requires coid, entype and enid");
    fake_instance = {0, "", false, {}, false, {}};
    EXPECT_EXIT((on_stderr(), vaa_masking_get_(3, mid, a, b)), ::testing::ExitedWithCode(1),
                "Error: Could not retrieve \\*VAA_MASKING instance 3");
}

} // namespace
