// Python-scripted sensors in whole runs: a cycle counter over one output sensor in the
// unrestricted and the default (sandboxed) mode, and the set-up errors.

#include "python/worker_launch.hpp"
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace tervane::testing;
namespace fs = std::filesystem;

namespace {

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/output/python_sensor.k";

struct Mode {
    explicit Mode(const char* mode) {
        if (mode != nullptr) setenv("TERVANE_PYTHON_MODE", mode, 1);
    }
    ~Mode() { unsetenv("TERVANE_PYTHON_MODE"); }
};

// The counter column: 1 on the first line, whole numbers that rise by the cycles between
// lines (at least one per line), and one line at the end time.
void expect_counter(const std::string& text) {
    const auto rows = result_rows(text);
    ASSERT_GE(rows.size(), 10u) << text;
    double previous = 0.0;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        EXPECT_EQ(row[1], 5.0);
        EXPECT_EQ(row[2], std::round(row[2]));
        EXPECT_GT(row[2], previous);
        previous = row[2];
    }
    EXPECT_EQ(rows.front()[2], 1.0);
}

} // namespace

TEST(PythonSensorRun, CountsCyclesInBothModes) {
    for (const char* mode : {"unrestricted", static_cast<const char*>(nullptr)}) {
        Mode m(mode);
        DeckRun r;
        run_deck_text(r, slurp(kDeck));
        if (mode == nullptr && tervane::landlockAbi() == 0) {
            // The default mode refuses to run Python unconfined.
            EXPECT_EQ(r.res.exitCode, 1);
            continue;
        }
        ASSERT_EQ(r.res.exitCode, 0) << (mode ? mode : "default") << r.res.out << r.res.err;
        const std::string text = slurp(r.dir.str() + "/S_1.out");
        EXPECT_NE(text.find("#$ Sensor ID"), std::string::npos) << text;
        EXPECT_NE(text.find("#! count"), std::string::npos) << text;
        expect_counter(text);
        EXPECT_NEAR(result_rows(text).back()[0], result_rows(r.file("energy.out")).back()[0], 1e-8);
    }
}

TEST(PythonSensorRun, SetUpErrors) {
    Mode m("unrestricted");
    struct Case {
        std::string from, to, text;
    };
    const std::vector<Case> cases = {
        {"5, 5, 0\n", "5, 6, 0\n", "Invalid sensor ID"},
        {"5, 5, 0\n", "5, 5, 0, 4\n", "Invalid function ID"},
        {"*OUTPUT_SENSOR_EXTENDED\n\"S\"\n", "*OUTPUT_SENSOR_EXTENDED\n\"S-1\"\n",
         "names no Python function"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, replaced(slurp(kDeck), c.from, c.to));
        EXPECT_EQ(r.res.exitCode, 1) << c.to;
        EXPECT_NE(r.res.out.find(c.text), std::string::npos) << c.to << r.res.out;
    }
    // init returning more values than labels stops the run.
    DeckRun r;
    run_deck_text(r, replaced(slurp(kDeck), "return [0.0]", "return [0.0, 1.0]"));
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_NE(r.res.err.find("exceeds the caller capacity"), std::string::npos) << r.res.err;
}
