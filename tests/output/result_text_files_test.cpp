/*
 * Checks the text result files: which ones a run creates, how their column headers are built, how
 * a continued run picks them up, and how flushing and unopened units are handled. Model counts,
 * feature gates and I/O units are global, so the fixture resets the engine before and after each
 * test. A test sets the gates first, opens a unit itself where a feature's set-up would have done
 * so, and then calls result_files_open(), which writes the headers from the state at that moment.
 * Files are compared after their units are closed or flushed.
 */
#include "app/engine_reset.hpp"
#include "input/keyword_table.hpp"
#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/io_units.hpp"
#include "core/units.hpp"
#include "model/id_maps.hpp"
#include "build/model_build.hpp"
#include "model/model_counts.hpp"
#include "model/output_selections.hpp"
#include "core/result_files.hpp"
#include "output/result_text_files.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;
using tervane::testing::slurp;
namespace fs = std::filesystem;

namespace {

// A newline at the end of the file gives no extra empty line, so the sizes expected below are
// counts of written lines.
std::vector<std::string> lines_of(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(slurp(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Keyword codes count from 1, the count table from 0.
void set_count(const char* keyword, std::int32_t n) {
    keyword_counts[static_cast<std::size_t>(keyword_code_of(keyword) - 1)] = n;
}

class ResultTextFiles : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    // Leaves no counts, gates or open units behind for tests that run later in the same process.
    void TearDown() override { engine_reset(); }

    // The engine at its start, an SI model and the output folder in the test's folder.
    void reset() {
        // Comes first so that the settings below are made on a clean engine. The folder has to be
        // set before result_file_names(), as the paths are to lie inside it.
        engine_reset();
        use_system(1);
        output_folder = dir_.str();
        result_file_names();
    }
    // System 1 gives labels in m, kg, s and K; system 0 leaves the units undefined. The number and
    // the temperature settings are assigned before unit_systems_init() runs.
    static void use_system(std::int32_t s) {
        current_unit_system = s;
        unit_name_temperature = "K";
        temperature_unit_mode = 0;
        unit_systems_init();
    }
    // What a feature's set-up does in a fresh run before the opener heads its file.
    static void setup_opens(OutputFile file) {
        // A failed ASSERT returns from this helper only; the calling test is marked as failed but
        // goes on.
        ASSERT_TRUE(
            io::unit_open(output_file_unit(file), output_file_path(file), io::OpenMode::Replace));
    }
    static std::string path(OutputFile file) { return output_file_path(file); }
    // Closes the unit first so that buffered lines are on disk. Nothing more can be written to
    // that unit until it is opened again.
    static std::vector<std::string> read(OutputFile file) {
        io::unit_close(output_file_unit(file));
        return lines_of(path(file));
    }
    tervane::testing::TempDir dir_;
};

} // namespace

// With no feature set, just these two files are expected; contact and node output stay absent
// because nothing asks for them.
TEST_F(ResultTextFiles, FreshRunHeadsEnergyAndTimeStepFiles) {
    result_files_open(0);
    EXPECT_TRUE(fs::exists(path(OutputFile::EnergyOut)));
    EXPECT_TRUE(fs::exists(path(OutputFile::DtOut)));
    EXPECT_FALSE(fs::exists(path(OutputFile::ContactOut)));
    EXPECT_FALSE(fs::exists(path(OutputFile::NodeOut)));

    const std::vector<std::string> energy = read(OutputFile::EnergyOut);
    // 2 heading lines, 31 labels (indices 2 to 32) and 7 lines of table head make 40.
    ASSERT_EQ(energy.size(), 40u); // data would start on line 41
    EXPECT_EQ(energy[0], "# UNIT SYSTEM: m/kg/s/K");
    EXPECT_EQ(energy[1], "#");
    EXPECT_EQ(energy[2], "#. Time {Time [s]}");
    EXPECT_EQ(energy[3], "#! Internal - elastic energy {Energy [J]}");
    EXPECT_EQ(energy[6], "#. Internal - chemical energy {Energy [J]}");
    EXPECT_EQ(energy[7], "#. Internal - dissipated fracture and delamination energy {Energy [J]}");
    EXPECT_EQ(energy[8], "#! Kinetic  - rigid bodies {Energy [J]}");
    // Columns count from 1 with time as the first, and its label is at index 2, so column col is
    // at col + 1. Columns 18 to 30 belong to features this model lacks and carry the inactive
    // prefix.
    for (int col = 18; col <= 30; ++col)
        EXPECT_EQ(energy[static_cast<std::size_t>(col + 1)].substr(0, 3), "#. ") << col;
    EXPECT_EQ(energy[32], "#! Energy balance {Energy [J]}");
    // One "#", 30 cells of 13 characters and a wider last cell of 15: 1 + 390 + 15 = 406
    // characters, the width the top rule must have too.
    std::string rule = "#";
    for (int k = 0; k < 30; ++k)
        rule += "------------|";
    // No "#" line before the top rule, which has one cell per group: time, internal, kinetic,
    // external, contact, particle, merge, joint, SPR, CFD and balance.
    EXPECT_EQ(energy[33].size(), rule.size() + 15);
    EXPECT_EQ(std::count(energy[33].begin(), energy[33].end(), '|'), 11);
    EXPECT_EQ(energy[39], rule + "--------------|");

    const std::vector<std::string> dt = read(OutputFile::DtOut);
    // 2 heading lines, 15 labels (indices 2 to 16) and 4 lines of table head. Unlike in the energy
    // file, a "#" line precedes the top rule.
    ASSERT_EQ(dt.size(), 21u);
    EXPECT_EQ(dt[0], "# UNIT SYSTEM: m/kg/s/K");
    EXPECT_EQ(dt[2], "#. Time {Time [s]}");
    EXPECT_EQ(dt[3], "#! Time step size {Time step size [s]}");
    EXPECT_EQ(dt[4], "#. Element time step size {Time step size [s]}");
    EXPECT_EQ(dt[14], "#. Id of element with the smallest critical time step size");
    EXPECT_EQ(dt[15], "#! Number of time steps");
    EXPECT_EQ(dt[16], "#! Clock time {Time [s]}");
    EXPECT_EQ(dt[17], "#" + std::string(61, ' '));
    EXPECT_EQ(dt[19].size(), 214u);
    // The rules above and below the column titles are the same.
    EXPECT_EQ(dt[18], dt[20]);
}

// Each gate turns its column's label from "#." to "#!".
TEST_F(ResultTextFiles, PrefixesFollowTheModel) {
    const auto none = [] {};
    // One row per gate. What the file needs in order to exist is kept apart from the gate, because
    // the file must be there in the run with the gate off as well.
    const struct {
        const char* what;
        std::function<void()> files; // what makes the file exist
        std::function<void()> on;    // the gate of the column
        OutputFile file;
        const char* label;
    } cases[] = {
        {"reactive", none, [] { reactive_material_flag = 1; }, OutputFile::EnergyOut,
         "Internal - chemical energy"},
        {"fracture", none, [] { fracture_energy_flag = 1; }, OutputFile::EnergyOut,
         "Internal - dissipated fracture and delamination energy"},
        {"merge", none,
         [] {
             // A merge interface has a result file of its own, opened by its set-up. The opener
             // stops the run when such a file is not open, so the gate has to open it too, even
             // though the label checked is in the energy file. The other gates that call
             // setup_opens() do it for the same reason.
             set_count("MERGE", 1);
             setup_opens(OutputFile::MergeOut);
         },
         OutputFile::EnergyOut, "Merge interface - total energy"},
        {"joint", none,
         [] {
             set_count("RIGID_BODY_JOINT", 2);
             setup_opens(OutputFile::RigidBodyJointOut);
         },
         OutputFile::EnergyOut, "Joint and damper - dissipated energy"},
        {"spr", none, [] { set_count("CONNECTOR_SPR", 1); }, OutputFile::EnergyOut,
         "Point connector - dissipated energy"},
        {"spot welds", none,
         [] {
             // Shares its column with the "springs" row below; either gate alone is enough to
             // activate it.
             spot_weld_count = 3;
             setup_opens(OutputFile::SpotWeldOut);
         },
         OutputFile::DtOut, "Spring time step size"},
        {"solids", none, [] { solid_node_max = 8; }, OutputFile::DtOut, "Element time step size"},
        {"contact", none,
         [] {
             contact_count = 1;
             setup_opens(OutputFile::ContactOut);
         },
         OutputFile::DtOut, "Contact time step size"},
        {"springs", none, [] { set_count("SPRING", 1); }, OutputFile::DtOut,
         "Spring time step size"},
        {"heat flux", none, [] { heat_flux_count = 1; }, OutputFile::DtOut,
         "Thermal time step size"},
        {"rebar", none, [] { rebar_element_count = 4; }, OutputFile::DtOut, "Rebar time step size"},
        {"damper", none,
         [] {
             set_count("CONNECTOR_DAMPER", 1);
             setup_opens(OutputFile::DamperOut);
         },
         OutputFile::DtOut, "Damper time step size"},
        {"crack",
         [] {
             // A part makes the opener expect the part file, which its set-up must already have
             // opened.
             part_total = 1;
             setup_opens(OutputFile::PartResults);
         },
         [] { split_group_count = 1; }, OutputFile::PartResults, "Crack area"},
        {"wear",
         [] {
             part_total = 1;
             setup_opens(OutputFile::PartResults);
         },
         [] { contact_wear_flag = 1; }, OutputFile::PartResults, "Contact wear"},
        {"impulse", [] { output_node_count = 2; }, [] { impulse_flag = 1; }, OutputFile::NodeOut,
         "Impulse intensity"},
        {"creep",
         [] {
             fe_sensor_count = 1;
             setup_opens(OutputFile::SensorOut);
         },
         [] { creep_material_flag = 1; }, OutputFile::SensorOut, "Effective creep strain"},
        {"martensite",
         [] {
             fe_sensor_count = 1;
             setup_opens(OutputFile::SensorOut);
         },
         [] { martensite_material_flag = 1; }, OutputFile::SensorOut,
         "Plastic strain in Martensite"},
    };
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            // A full reset per run, so that a gate switched on for one row cannot activate a
            // column in the next.
            reset();
            c.files();
            // The gate must be set before the opener runs, since the prefix is chosen when the
            // header is written.
            if (on) c.on();
            result_files_open(0);
            std::string found;
            // The label has to start right behind the two-character prefix. This skips column
            // titles and lines that merely contain the same words further on.
            for (const std::string& line : read(c.file))
                if (line.find(std::string(" ") + c.label) == 2) found = line;
            // Separates a label that is missing altogether from one with the wrong prefix, and
            // names the row.
            ASSERT_FALSE(found.empty()) << c.what;
            EXPECT_EQ(found.substr(0, 2), on ? "#!" : "#.") << c.what << ": " << found;
        }
    }
}

TEST_F(ResultTextFiles, SetUpFilesGetLabelsAfterTheFeatureTable) {
    part_total = 2;
    setup_opens(OutputFile::PartResults);
    // Unit 106 is the part file. The line takes the place of the table a feature's set-up writes,
    // and the opener must append to it and not start the file again.
    io::unit_write(106, "#% a feature line");
    result_files_open(0);
    const std::vector<std::string> part = read(OutputFile::PartResults);
    // The feature line, 32 labels (indices 1 to 32) and 6 lines of table head.
    ASSERT_EQ(part.size(), 1u + 32u + 6u);
    EXPECT_EQ(part[0], "#% a feature line"); // no unit-system line from the opener
    EXPECT_EQ(part[1], "#. Time {Time [s]}");
    EXPECT_EQ(part[2], "#$ Part id");
    EXPECT_EQ(part[3], "#! Volume {Volume [m^3]}");
    EXPECT_EQ(part[7], "#! Physical kinetic energy {Energy [J]}");
    EXPECT_EQ(part[32], "#. Id of element with the smallest critical time step size");
    EXPECT_EQ(part[33], "#" + std::string(39, ' '));
    // First and last line of the framed head, which must be equally wide.
    EXPECT_EQ(part[34].size(), part[38].size());
}

TEST_F(ResultTextFiles, WithoutUnitSystemTheLabelsNameTheQuantityOnly) {
    // Replaces the system chosen in SetUp and must come before the opener, which builds the labels
    // from it.
    use_system(0);
    set_count("SPRING", 1);
    result_files_open(0);
    const std::vector<std::string> spring = read(OutputFile::SpringOut);
    ASSERT_GE(spring.size(), 7u);
    EXPECT_EQ(spring[0], "# UNIT SYSTEM: undefined");
    EXPECT_EQ(spring[2], "#. Time {Time}");
    EXPECT_EQ(spring[3], "#$ Spring id");
    EXPECT_EQ(spring[6], "#! Damping force {Force}");
    EXPECT_EQ(spring[7], "#" + std::string(49, ' '));
    EXPECT_EQ(read(OutputFile::DtOut)[16], "#! Clock time {Time [s]}"); // always seconds
}

TEST_F(ResultTextFiles, ContinuedRunAppendsOrRecreates) {
    set_count("SPRING", 1);
    part_total = 1;
    setup_opens(OutputFile::PartResults);
    result_files_open(0);
    // Unit 100 is the energy file; the line stands for the data of the earlier run.
    result_line_write(100, "data line 1");
    // Ends the first run: all text reaches the disk and the units are free to be opened again. The
    // range covers units that were never opened, too.
    for (int unit = 99; unit <= 170; ++unit)
        io::unit_close(unit);
    // Taken after the units are closed, so it holds the header and the first data line.
    const std::string energy_before = slurp(path(OutputFile::EnergyOut));
    // The two deleted files differ in who opens them in a fresh run: the opener itself for
    // springs, the feature's set-up for parts.
    fs::remove(path(OutputFile::SpringOut));
    fs::remove(path(OutputFile::PartResults));

    // Mode 1 continues a run. The part file is not opened by hand this time, so the opener has to
    // create it.
    result_files_open(1);
    result_line_write(100, "data line 2");
    for (int unit = 99; unit <= 170; ++unit)
        io::unit_close(unit);
    // Present: no second header, the next line follows the last one of the earlier run.
    EXPECT_EQ(slurp(path(OutputFile::EnergyOut)), energy_before + "data line 2\n");
    // Missing, opened here: the full header with the unit-system line.
    const std::vector<std::string> spring = lines_of(path(OutputFile::SpringOut));
    // Unit-system line and "#", 5 labels, 4 lines of table head.
    ASSERT_EQ(spring.size(), 2u + 5u + 4u);
    EXPECT_EQ(spring[0], "# UNIT SYSTEM: m/kg/s/K");
    EXPECT_EQ(spring[2], "#. Time {Time [s]}");
    // Missing, opened by its set-up in a fresh run: created here, without the unit-system line.
    const std::vector<std::string> part = lines_of(path(OutputFile::PartResults));
    // Labels and table head only; the feature table of a fresh run's set-up is not there either.
    ASSERT_EQ(part.size(), 32u + 6u);
    EXPECT_EQ(part[0], "#. Time {Time [s]}");
}

// Only 0 (fresh) and 1 (continued) are acted on; other values leave units and files untouched.
TEST_F(ResultTextFiles, OtherModesOpenNothing) {
    result_files_open(2);
    result_files_open(-1);
    EXPECT_FALSE(io::unit_is_open(100));
    EXPECT_FALSE(fs::exists(path(OutputFile::EnergyOut)));
}

TEST_F(ResultTextFiles, FlushRequestOneFlushesUnits99To163) {
    // 163 is the last unit of the flushed range and 164 the first one beyond it.
    ASSERT_TRUE(io::unit_open(163, dir_.str() + "/a.out", io::OpenMode::Replace));
    ASSERT_TRUE(io::unit_open(164, dir_.str() + "/b.out", io::OpenMode::Replace));
    io::unit_write(163, "kept");
    io::unit_write(164, "kept");
    for (std::int32_t request : {0, 2}) {
        std::int32_t r = request;
        // A copy, because the call takes the request by reference and may change it; the value
        // passed in is still needed for the comparison.
        result_units_flush(r);
        EXPECT_EQ(r, request);
        // The text is still in the unit's buffer, so the file on disk is empty.
        EXPECT_EQ(slurp(dir_.str() + "/a.out"), "");
    }
    std::int32_t r = 1;
    result_units_flush(r);
    // Serving the request sets it back to 0, so the caller's variable does not trigger a flush
    // again in the next cycle.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(slurp(dir_.str() + "/a.out"), "kept\n");
    EXPECT_EQ(slurp(dir_.str() + "/b.out"), ""); // outside the flushed range
    result_units_flush(r);                       // a request already served does nothing
}

TEST_F(ResultTextFiles, UnopenedUnitsStopTheRun) {
    // A set-up file whose feature did not open it: no stray file, an error naming it.
    part_total = 1;
    // EXPECT_EXIT runs the call in a child process and matches the pattern against its error
    // output, so the exit with code 1 does not end the test program.
    EXPECT_EXIT(result_files_open(0), ::testing::ExitedWithCode(1),
                "result unit 106 \\(.*/part.out\\) is not open");
    EXPECT_EXIT(result_line_write(113, "x"), ::testing::ExitedWithCode(1),
                "result unit 113 \\(.*/spring.out\\) is not open");
    // Set outside EXPECT_EXIT, so that the child process of the next check starts with it.
    set_count("POWDER_BURN_SHAPE_FUNCTION", 1);
    EXPECT_EXIT(result_line_write(107, "x"), ::testing::ExitedWithCode(1),
                "result unit 107 \\(.*/psoil_contact.out\\) is not open");
}
