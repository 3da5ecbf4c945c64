// The input parser's entry of the particle generator, fed with fixture records: a sphere
// filled without and with particle domains (file name, registration as a binary include,
// console rows or echo), a title of the parser's length and the settings taken from the
// records; the same list on any thread count and lane width; the particle limit at its boundary.
#include "model/part_set_fixture.hpp"

#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/lane_width.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "model/feature_counts.hpp"
#include "particles/particle_distribution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>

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

// A graded fill with a second sub-domain and a symmetry plane, so that every per-particle pass
// of the relaxation has work: local spacings, plane and surface ghosts, moves, drops and tags.
// Two and four threads (the grid sorted per range and in one), and the narrow lane blocks of
// generic code against the widest the CPU runs, give the rows and the list of one thread.
TEST_F(ParticleDistributionParser, ThreadsAndLaneWidthsWriteTheListOfOne) {
    std::vector<double> reals(21, 0.0);
    for (const auto& [id, lo, hi] : {std::tuple{2, -0.01, 0.01}, std::tuple{3, 0.0, 0.05}}) {
        std::fill(reals.begin() + 5, reals.begin() + 8, lo);
        std::fill(reals.begin() + 8, reals.begin() + 11, hi);
        modeltest::add(kGeometryKeyword, {id, 0, geo_kind::box, 0}, reals);
    }
    DistributionCommand c;
    c.ints = {4, 0, 1, 2, 3, 8, 6, 0};
    c.reals = {0.006, 0.003, 0.03};
    const ParserInstances p{
        [](std::int32_t type) { return type == kParserDistributionType ? 1 : 0; },
        [c](std::int32_t, std::int32_t) { return c; }};
    const auto run = [&](std::int32_t threads, std::int32_t lanes) {
        lane_width_select(lanes);
        smp_start(threads);
        ::testing::internal::CaptureStdout();
        particle_distribution_parser_(p, 0, 1, 0, 0);
        const std::string rows = ::testing::internal::GetCapturedStdout();
        smp_reset();
        lane_width_select(0);
        // The file is named after the first particle's sub-domain, whichever that is.
        std::string list;
        for (const auto& f : std::filesystem::directory_iterator("."))
            if (f.path().filename().string().rfind("plist_", 0) == 0) {
                list = tervane::testing::slurp(f.path().string());
                std::filesystem::remove(f.path());
            }
        return std::pair{rows, list};
    };
    const auto [rows1, list1] = run(1, 0);
    for (const auto& [threads, lanes] : {std::pair{2, 0}, {4, 0}, {1, 2}, {4, 2}}) {
        const auto [rows, list] = run(threads, lanes);
        EXPECT_EQ(rows, rows1) << threads << " threads, lanes " << lanes;
        EXPECT_TRUE(list == list1) << threads << " threads, lanes " << lanes;
    }
    // Records 203 | n | n tags | ..., each framed by its byte count: both sub-domains are there.
    ASSERT_GT(list1.size(), 40u);
    std::int32_t n = 0;
    std::memcpy(&n, list1.data() + 16, 4);
    ASSERT_GT(n, 500) << rows1;
    ASSERT_GE(list1.size(), 32 + 4 * static_cast<std::size_t>(n));
    std::int32_t tagged[2] = {0, 0};
    for (std::int32_t k = 0; k < n; ++k) {
        std::int32_t tag = 0;
        std::memcpy(&tag, list1.data() + 28 + 4 * k, 4);
        EXPECT_TRUE(tag == 4 || tag == 8) << tag;
        ++tagged[tag == 8 ? 1 : 0];
    }
    EXPECT_GT(tagged[0], 0);
    EXPECT_GT(tagged[1], 0);
}

struct Stopped {
    int code;
};
[[noreturn]] void stop_by_unwinding(int code) {
    throw Stopped{code};
}

// The limit sits between the estimates 1,000,000,000 and 1,000,000,001. Spacing 2^-10 and box
// edges that are multiples of it make the expected count an exact integer: a cube of edge
// 1000 x 2^-10, and a slab of 19019 x 52579 x 1 spacings (19019 x 52579 = 1,000,000,001).
TEST_F(ParticleDistributionParser, EstimateOfExactlyTheLimitPassesAndOneMoreStops) {
    const double s = 1.0 / 1024.0;
    const auto box = [](std::int32_t id, double x, double y, double z) {
        std::vector<double> reals(21, 0.0);
        reals[8] = x;
        reals[9] = y;
        reals[10] = z;
        modeltest::add(kGeometryKeyword, {id, 0, geo_kind::box, 0}, reals);
    };
    box(2, 1000 * s, 1000 * s, 1000 * s);
    box(3, 19019 * s, 52579 * s, s);
    const auto inside = std::make_shared<const geometry::GeometryInside>(0);
    const auto distance = std::make_shared<const geometry::GeometryDistance>();
    const auto command = [&](std::int32_t geometry) {
        return DistributionCommand{{1, 0, geometry, 0, 0, 0, 1, 0}, {s}, ""};
    };

    ParticleDistributionGenerator at(command(2), 160, 0, 0, 0, inside, distance);
    at.prepare();
    EXPECT_EQ(at.estimate(), kParticleLimit);

    ParticleDistributionGenerator above(command(3), 160, 0, 0, 0, inside, distance);
    program_exit_intercept(stop_by_unwinding);
    ::testing::internal::CaptureStderr();
    int code = -1;
    try {
        above.prepare();
    } catch (const Stopped& stop) {
        code = stop.code;
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    program_exit_intercept(nullptr);
    EXPECT_EQ(above.estimate(), kParticleLimit + 1);
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find(" Error: Particle distribution exceeded limit.\n"
                       "        The defined spacing results in more particles than the maximum "
                       "allowed (1000000000).\n"),
              std::string::npos)
        << err;
}

} // namespace
