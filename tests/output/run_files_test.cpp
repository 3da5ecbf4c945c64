/*
 * Checks the launcher summary and the clearing of old result files in two layers. The RunSummary
 * tests compare the text builders with exact strings and leave the disk alone. The RunFiles tests
 * work on real files in the fixture's folder and depend on global state: the output folder, the
 * file names made from it, the end time and the echo switch. That state has to be set before the
 * call under test.
 */
#include "output/run_files.hpp"

#include "core/echo.hpp"
#include "core/pool_fixture.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tervane;
namespace fs = std::filesystem;

namespace {

TEST(RunSummary, IntegersMoveToTheLeftOfTheirField) {
    // The field is ten characters wide: 2147483647 fills it exactly, while -2147483648 needs
    // eleven and becomes asterisks instead of losing a digit.
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "0         "},          {1234, "1234      "},
        {-7, "-7        "},         {2147483647, "2147483647"},
        {-999999999, "-999999999"}, {-2147483647 - 1, "**********"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(int_to_left_text(v), text) << v;
}

TEST(RunSummary, TenRecordsOfFixedWidth) {
    // An integer record is a ten-character label plus the ten-character field, 20 in all; headings
    // are padded to 12.
    EXPECT_EQ(launcher_summary_text(75, 32, 0, 0, 1, 0, 0.005),
              "[model_info]\n"
              " nodes  = 75        \n"
              " solids = 32        \n"
              " shells = 0         \n"
              " blast  = 0         \n"
              "[memory]    \n"
              " cpu    = 1         \n"
              " gpu    = 0         \n"
              "[time]      \n"
              " tt     =  5.000E-03\n");
    const std::string big = launcher_summary_text(1, 2, 3, 4, 5, 6, 1.0e20);
    EXPECT_NE(big.find(" tt     =  1.000E+20\n"), std::string::npos) << big;
}

class RunFiles : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        result_file_names();
        // Appears as 2.000E-03 in the tt record of the written summary.
        time_data[kEndTime] = 0.002;
    }
    void touch(const fs::path& p) { std::ofstream(p) << "old\n"; }
};

TEST_F(RunFiles, OldResultsGoOthersStay) {
    // Names match as a whole: _node_contact_project_ goes, while _node_contact_project_3.k, which
    // begins with it, stays.
    const char* gone[] = {"energy.out", "dt.out", "_node_contact_project_",
                          "powder_burn_shape_function.out", "_contact_wear.k"};
    const char* kept[] = {"glue_surface.out", "force_displacement.out", "tervane.info",
                          "_node_contact_project_3.k", "_cfd_face_data.k", "tervane.err"};
    for (const char* f : gone) touch(dir_ / f);
    for (const char* f : kept) touch(dir_ / f);
    // A folder of a listed name is no result file.
    fs::create_directory(dir_ / "part.out");
    result_files_delete();
    for (const char* f : gone) EXPECT_FALSE(fs::exists(dir_ / f)) << f;
    for (const char* f : kept) EXPECT_TRUE(fs::exists(dir_ / f)) << f;
    EXPECT_TRUE(fs::is_directory(dir_ / "part.out"));
    // Nothing is created along the way.
    EXPECT_FALSE(fs::exists(dir_ / "contact.out"));
}

TEST_F(RunFiles, SummaryNeedsTheEcho) {
    echo_enabled = 0;
    launcher_summary_write(0);
    EXPECT_FALSE(fs::exists(dir_ / "tervane.launcher"));
    echo_enabled = 1;
    launcher_summary_write(3);
    const std::string text = tervane::testing::slurp((dir_ / "tervane.launcher").string());
    EXPECT_NE(text.find(" gpu    = 3         \n[time]      \n tt     =  2.000E-03\n"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(dir_ / "tervane.launcher.tmp"));
}

TEST_F(RunFiles, SummaryThatCannotBeWrittenWarnsOnce) {
    echo_enabled = 1;
    output_folder = (dir_ / "missing").string();
    // The names have to be made again after output_folder changes; the summary path then leads
    // into a folder that does not exist, so opening the file fails.
    result_file_names();
    ::testing::internal::CaptureStdout();
    launcher_summary_write(0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("Warning"), std::string::npos) << out;
    EXPECT_NE(out.find("tervane.launcher"), std::string::npos) << out;
}

} // namespace
