#include "app/run_control.hpp"
#include "app/run_state.hpp"
#include "app/solver_run.hpp"
#include "core/echo.hpp"
#include "core/text.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tervane;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

} // namespace

TEST(SolverRun, InputFolders) {
    struct Row {
        const char* name;
        const char* folder;
        std::int32_t length;
    };
    const Row rows[] = {
        {"a/b\\c.k", "a/b\\", 4}, {"deck.k", "", 0}, {"/x/y/z.k", "/x/y/", 5}, {"a\\b/c", "a\\b/", 4}};
    for (const Row& r : rows) {
        std::int32_t length = -1;
        const std::string f = input_folder(r.name, length);
        EXPECT_EQ(f.size(), 200u);
        EXPECT_EQ(std::string(text::trim_right(f)), r.folder) << r.name;
        EXPECT_EQ(length, r.length) << r.name;
    }
}

TEST(SolverRun, CheckMaskDecidesSwitchesAndEcho) {
    struct Row {
        std::int32_t mask;
        std::int32_t echo;
        std::array<std::int32_t, 10> switches;
    };
    const Row rows[] = {
        {0, 0, {}},
        {4, 1, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {3, 0, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {255, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {-4, 1, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Row& r : rows) {
        run_state_reset();
        echo_enabled = 1;
        apply_check_mask(r.mask);
        EXPECT_EQ(check_mask, r.mask);
        EXPECT_EQ(echo_enabled, r.echo) << r.mask;
        EXPECT_EQ(check_switches, r.switches) << r.mask;
    }
    run_state_reset();
    run_control_reset();
    echo_enabled = 1;
}

TEST(SolverRun, InvalidPythonModeStopsBeforeAnythingIsDeleted) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    write(dir.path() / "deck.k", "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*END\n");
    const char* stale[] = {"out/tervane.err", "out/eroded_elements.info", "out/tervane.idx",
                           ".tervane.command"};
    for (const char* s : stale) write(dir.path() / s, "old");
    for (const char* mode : {"bogus", "sandbox"}) {
        const auto res = run_program(
            TERVANE_EXE, {"--python-mode", mode, "-i", "deck.k", "-o", "out"}, dir.str());
        EXPECT_EQ(res.exitCode, 1) << mode;
        EXPECT_EQ(res.out, " Error: invalid Python mode\n") << mode;
        for (const char* s : stale) EXPECT_TRUE(fs::exists(dir.path() / s)) << s;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "out/tervane.info"));
    // Any case of a valid name is accepted, and the files of an earlier run go.
    run_program(TERVANE_EXE, {"--python-mode", "Disabled", "-i", "deck.k", "-o", "out"}, dir.str());
    for (const char* s : stale) EXPECT_FALSE(fs::exists(dir.path() / s)) << s;
    EXPECT_TRUE(fs::exists(dir.path() / "out/tervane.info"));
}
