// The fuzz targets' inputs run as the targets run them (tests/support/fuzz_inputs.hpp): the
// inputs the targets found faults with, kept under tests/decks/fuzz/<target> once mended, and a
// few made by hand that show each target reaching the whole of its work. Each must end either
// read or stopped with a message (exit code 1), never crash; under the sanitizers (make asan)
// any memory fault shows as well.

#include "support/fuzz_inputs.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tervane;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

std::vector<fs::path> findings(const char* target) {
    std::vector<fs::path> files;
    const fs::path folder = fs::path(TERVANE_TEST_DECKS) / "fuzz" / target;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool read_or_stopped(int code) {
    return code == -1 || code == 0 || code == 1 ||
           code == fuzzing::ContinuationDatabaseRuns::kNotRun;
}

class FuzzFindings : public ::testing::Test {
  protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
    TempDir dir_;
};

TEST_F(FuzzFindings, CommandReaderInputsEndReadOrStopped) {
    fuzzing::CommandReaderRuns runs(dir_.str() + "/");
    // A deck that reads through to its run settings, one that stops, and the first again: the
    // pools kept between inputs carry nothing over.
    const std::string good = "*TIME\n1.0e-3\n*OUTPUT\n1e-4, 1e-5, 1.0\n*END\n";
    EXPECT_EQ(runs.run(good), -1);
    EXPECT_EQ(runs.run("*TIME\nQ\n*END\n"), 1);
    EXPECT_EQ(runs.run(std::string(good) + std::string(fuzzing::kIncludedFileSeparator) + "x"), -1);
    for (const fs::path& file : findings("command_reader")) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_PRED1(read_or_stopped, runs.run(fuzzing::slurp(file.string())));
    }
}

TEST_F(FuzzFindings, BinaryIncludeInputsEndReadOrStopped) {
    fuzzing::BinaryIncludeRuns runs(dir_.str() + "/");
    ASSERT_TRUE(runs.model_make());
    auto own = [](const std::string& bytes) {
        std::string input(1, static_cast<char>(0x80));
        return input + bytes;
    };
    auto run = [&](const std::string& input) {
        return runs.run(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    };
    // The genuine file unchanged, twice; cut inside its records; a kind no reader takes; an
    // unknown record type; a negative entry count; an element entry naming point 99.
    EXPECT_EQ(run(std::string(1, '\0')), -1);
    EXPECT_EQ(run(std::string(1, '\0')), -1);
    const std::string& g = runs.genuine();
    for (std::size_t cut : {std::size_t{2}, std::size_t{13}, std::size_t{40}, g.size() - 9})
        EXPECT_EQ(run(own(g.substr(0, cut))), 1) << cut;
    const std::string kind7("\x04\0\0\0\x07\0\0\0\x04\0\0\0", 12);
    EXPECT_EQ(run(own(kind7)), -1);
    std::string unknown = g, negative = g, point = g;
    unknown[16] = 0x7f;          // the record type of the first group
    negative[23] = '\xff';       // the top byte of its entry count
    point[12 + 16 + 4 + 8] = 99; // the point of the first entry
    EXPECT_EQ(run(own(unknown)), 1);
    EXPECT_EQ(run(own(negative)), 1);
    EXPECT_EQ(run(own(point)), 1);
    for (const fs::path& file : findings("binary_include")) {
        SCOPED_TRACE(file.filename().string());
        const std::string bytes = fuzzing::slurp(file.string());
        EXPECT_PRED1(read_or_stopped, run(bytes));
    }
}

TEST_F(FuzzFindings, ContinuationDatabaseInputsEndReadOrStopped) {
    fuzzing::ContinuationDatabaseRuns runs(dir_.str() + "/");
    ASSERT_TRUE(runs.genuine_pair_make());
    const auto run = [&](const std::string& bytes) {
        return runs.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    // The genuine pair as it is and with its checksums made to match reads in full; cut after
    // 100 bytes it stops.
    EXPECT_EQ(run(""), -1);
    EXPECT_EQ(run("\x03"), -1);
    EXPECT_EQ(run(std::string("\x00\x00\x03\x64\x00\x00\x00\x00\x00", 9)), 1);
    for (const fs::path& file : findings("continuation_database")) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_PRED1(read_or_stopped, run(fuzzing::slurp(file.string())));
    }
}

} // namespace
