// The input parser's entry of the particle generator, fed with fixture records: a sphere
// filled without and with particle domains (file name, registration as a binary include,
// console rows or echo), a title of the parser's length and the settings taken from the
// records.
#include "model/part_set_fixture.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "model/feature_counts.hpp"
#include "particles/particle_distribution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

using namespace tervane;

class ParticleDistributionParser : public modeltest::CommandDataFixture {
  protected:
    void SetUp() override {
        CommandDataFixture::SetUp();
        // Sphere geometry 1 of radius 0.05 at the origin, as the command reader stores it.
        std::vector<double> reals(21, 0.0);
        reals[8] = 0.05;
        modeltest::add(kGeometryKeyword, {1, 0, geo_kind::sphere, 0}, reals);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        CommandDataFixture::TearDown();
    }

    // One GENERATE_PARTICLE_DISTRIBUTION instance and the given number of particle domains.
    ParserInstances parser(std::int32_t domains) const {
        DistributionCommand c;
        c.ints = {9, 0, 1, 0, 0, 0, 3, 1}; // sub-domain 9, geometry 1, 3 iterations, Wendland C2
        c.reals = {0.01};
        c.title = std::string(500, ' ') + "end of a long title";
        return {[domains](std::int32_t type) {
                    return type == kParserDistributionType     ? 1
                           : type == kParserParticleDomainType ? domains
                                                               : 0;
                },
                [c](std::int32_t, std::int32_t) { return c; }};
    }
    std::filesystem::path previous_;
};

TEST_F(ParticleDistributionParser, WithoutDomainsTheListFollowsTheRowsOnTheConsole) {
    ::testing::internal::CaptureStdout();
    particle_distribution_parser_(parser(0), 0, 0, 0, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" Particle count estimate: "), std::string::npos) << out;
    EXPECT_NE(out.find("\n    3"), std::string::npos) << out;
    EXPECT_EQ(out.find("\n    4"), std::string::npos) << out;
    ASSERT_TRUE(std::filesystem::exists("plist_9.bin"));
    EXPECT_FALSE(std::filesystem::exists("_plist_9.bin"));
    EXPECT_EQ(keyword_counts[108 - 1], 0);
    const std::string echo = echo_file();
    // The parser's title field holds 512 characters.
    EXPECT_NE(
        echo.find("  TITLE" + std::string(23, ' ') + std::string(500, ' ') + "end of a lon\n"),
        std::string::npos)
        << echo.substr(echo.find("  TITLE"), 600);
    EXPECT_NE(echo.find("  SPH kernel type             Wendland C2\n"), std::string::npos);
    EXPECT_NE(echo.find("  Max number of iterations    3\n"), std::string::npos);
}

TEST_F(ParticleDistributionParser, WithDomainsTheListIsRegisteredAndTheRowsGoToTheEcho) {
    pdomain_count = 1; // the list writer names and registers by the model's domains
    ::testing::internal::CaptureStdout();
    particle_distribution_parser_(parser(1), 0, 0, 0, 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Particle count estimate"), std::string::npos) << out;
    ASSERT_TRUE(std::filesystem::exists("_plist_9.bin"));
    EXPECT_EQ(keyword_counts[108 - 1], 1);
    EXPECT_EQ(cmd::text(108, 1, 13), "_plist_9.bin ");
    const std::string echo = echo_file();
    EXPECT_NE(echo.find("\n Iter   Rho_min"), std::string::npos) << echo;
    EXPECT_NE(echo.find("\n    3"), std::string::npos) << echo;
    EXPECT_NE(echo.find("  Number of particles         "), std::string::npos) << echo;
}

} // namespace
