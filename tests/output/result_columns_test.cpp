/*
 * Checks the column layouts of the text result files: how many columns each has, how wide the
 * cells are, and the caption and label texts made from them. Layouts come from result_layout() for
 * one file or result_layouts() for all; caption_block() turns a layout into the lines above the
 * data, and column_label_text() turns a column into its label line. One test compares the layouts
 * with a table kept here, another checks a rule that holds for every layout, and the rest compare
 * finished texts character by character. Nothing is written to disk and the tests share no state,
 * so their order is free.
 */
#include "output/result_columns.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// Expects a file that has a layout; a null pointer is recorded as a test failure. The result
// refers to the layout itself and is not a copy.
const ResultLayout& layout(OutputFile f) {
    const ResultLayout* l = result_layout(f);
    EXPECT_NE(l, nullptr);
    return *l;
}

} // namespace

// Columns per file, and the cells that are not 12 wide (the time and id columns aside).
TEST(ResultColumns, ColumnCountsAndWidths) {
    // Only the exceptions are listed: EnergyOut with 31 columns and {31, 14} means that columns 1
    // to 30 are 12 wide and the last is 14. An empty map stands for 12 throughout.
    const struct {
        OutputFile file;
        std::size_t columns;
        std::map<std::size_t, int> widths; // column (from 1) -> width, where not 12
    } cases[] = {
        {OutputFile::EnergyOut, 31, {{31, 14}}},
        {OutputFile::ContactOut, 20, {{2, 9}, {17, 9}, {18, 9}}},
        {OutputFile::RigidOut, 24, {{2, 9}}},
        {OutputFile::PrescribedOut, 18, {{2, 9}}},
        {OutputFile::NodeOut, 18, {{2, 9}}},
        {OutputFile::ElementOut, 18, {{2, 9}, {3, 9}}},
        {OutputFile::PartResults, 32, {{2, 9}, {32, 9}}},
        {OutputFile::DtOut,
         15,
         {{1, 14},
          {2, 14},
          {3, 14},
          {4, 14},
          {5, 14},
          {6, 14},
          {7, 14},
          {8, 14},
          {9, 14},
          {10, 14},
          {11, 14},
          {12, 14},
          {13, 9},
          {14, 9}}},
        {OutputFile::SensorOut, 42, {{2, 9}}},
        {OutputFile::SprOut, 12, {{2, 9}}},
        {OutputFile::SpringOut, 5, {{2, 9}}},
        {OutputFile::MergeOut, 12, {{2, 9}}},
        {OutputFile::RigidBodyJointOut, 21, {{2, 9}}},
        {OutputFile::ConnectorRigidOut, 24, {{2, 9}}},
        {OutputFile::PrescribedThermalOut, 4, {{2, 9}}},
        {OutputFile::CoordinateSystemOut, 15, {{2, 9}, {3, 9}}},
        {OutputFile::SensorRebarOut, 16, {{2, 9}}},
        {OutputFile::RebarOut, 7, {{2, 9}}},
        {OutputFile::AddMassOut, 13, {{2, 9}}},
        {OutputFile::LoadForceOut, 7, {{2, 9}}},
        {OutputFile::LoadPressureOut, 9, {{2, 9}}},
        {OutputFile::GlueSurfaceOut, 10, {{2, 9}}},
        {OutputFile::SpotWeldOut, 9, {{2, 9}, {8, 9}}},
        {OutputFile::GlueLineOut, 9, {{2, 9}}},
        {OutputFile::SectionOut, 24, {{2, 9}}},
        {OutputFile::JIntegralOut, 4, {{2, 9}}},
        {OutputFile::LoadThermalSurfaceOut, 5, {{2, 9}}},
        {OutputFile::SensorThicknessOut, 9, {{2, 9}}},
        {OutputFile::SensorPartOut, 14, {{2, 9}}},
        {OutputFile::DamperOut, 9, {{2, 9}}},
        {OutputFile::ForceInteractOut, 7, {{2, 9}}},
        {OutputFile::LoadThermalBodyOut, 4, {{2, 9}}},
        {OutputFile::WitnessOut, 8, {{2, 9}}},
        {OutputFile::ContactForceOut, 11, {{2, 9}}},
        {OutputFile::FrequencyCutoffOut, 5, {{2, 9}}},
        {OutputFile::BoltForceOut, 9, {{2, 9}}},
        {OutputFile::LoadEmCableOut, 14, {{2, 9}}},
        {OutputFile::LoadSurfaceSmoothingOut, 4, {{2, 9}}},
        {OutputFile::PsoilContactOut, 6, {{2, 9}}},
        {OutputFile::PblastContactOut, 15, {{2, 9}}},
        {OutputFile::PsoilOut, 10, {}},
        {OutputFile::PblastOut, 16, {}},
        {OutputFile::PblastSensorOut, 13, {{2, 9}, {13, 9}}},
        {OutputFile::PowderBurnOut, 13, {{2, 9}}},
        {OutputFile::ParticleDomainOut, 29, {{29, 9}}},
        {OutputFile::ParticleSubDomainOut, 13, {{2, 9}, {13, 9}}},
        {OutputFile::ParticleContactOut, 24, {{2, 9}}},
        {OutputFile::ParticleSensorOut, 14, {{2, 9}, {14, 9}}},
        {OutputFile::SphSensorOut, 20, {{2, 9}, {20, 9}}},
        {OutputFile::SphJetOut, 8, {{6, 9}}},
        {OutputFile::ApolloOut, 7, {}},
        {OutputFile::UndexOut, 14, {{2, 9}}},
        {OutputFile::SensorAirBlastOut, 6, {{2, 9}}},
        {OutputFile::ParticleSphJetLscOut, 2, {}},
        {OutputFile::CfdSensorOut, 13, {{2, 9}}},
        {OutputFile::CfdOut, 14, {{14, 7}}},
        {OutputFile::CfdReactiveParticleOut, 7, {{2, 9}}},
        {OutputFile::LoadPressureSphOut, 14, {{2, 9}}},
        {OutputFile::CfdContactOut, 9, {{2, 9}}},
        {OutputFile::PowderBurnShapeFunctionOut, 5, {{2, 9}}},
    };
    for (const auto& c : cases) {
        const ResultLayout& l = layout(c.file);
        const std::string name(output_file_name(c.file));
        EXPECT_EQ(l.unit, output_file_unit(c.file)) << name;
        // Stops the test on a wrong count, since the widths after it would be compared with the
        // wrong columns.
        ASSERT_EQ(l.columns.size(), c.columns) << name;
        // Counts from 1 like the keys of the table, hence columns[k - 1].
        for (std::size_t k = 1; k <= l.columns.size(); ++k) {
            const auto w = c.widths.find(k);
            EXPECT_EQ(l.columns[k - 1].width, w == c.widths.end() ? 12 : w->second)
                << name << " column " << k;
        }
        // Every file starts with the time abscissa.
        EXPECT_STREQ(l.columns[0].label, "Time") << name;
        // Time is the abscissa and no result of its own, so its gate stays Inactive in every file
        // and its label keeps the prefix "#.".
        EXPECT_EQ(l.columns[0].gate, ColumnGate::Inactive) << name;
    }
    // Fails when a layout is added without a row in the table above.
    EXPECT_EQ(result_layouts().size(), std::size(cases));
}

// Every caption line spans the same cells as the bottom rule: spanning cells keep the '|' of
// the columns under them in place.
TEST(ResultColumns, CaptionLinesLineUpWithTheColumns) {
    for (const ResultLayout& l : result_layouts()) {
        const std::vector<std::string> block = caption_block(l);
        const std::string& bottom = block.back();
        // A layout with a first_line_width above 0 puts a "#" line of that width ahead of the
        // block. It does not span the cells, so the comparison with the bottom rule starts after
        // it.
        const std::size_t first = l.first_line_width > 0 ? 1 : 0;
        // Two rules enclose the caption rows: JIntegralOut has 1 + 2 + 1 = 4 lines, and EnergyOut,
        // without the leading line, 0 + 2 + 5 = 7.
        ASSERT_EQ(block.size(), first + 2 + static_cast<std::size_t>(l.caption_rows));
        for (std::size_t i = first; i < block.size(); ++i) {
            EXPECT_EQ(block[i].size(), bottom.size())
                << output_file_name(l.file) << ": " << block[i];
            EXPECT_EQ(block[i].front(), '#');
            // A '|' of a caption line stands only where the bottom rule has one.
            for (std::size_t p = 0; p < block[i].size(); ++p) {
                // Checked in one direction only. The bottom rule may have a '|' where the caption
                // has none, which is the case under a cell that spans several columns.
                if (block[i][p] == '|') {
                    EXPECT_EQ(bottom[p], '|') << block[i];
                }
            }
        }
    }
}

TEST(ResultColumns, CaptionBlocksAsWritten) {
    const std::vector<std::string> j = caption_block(layout(OutputFile::JIntegralOut));
    EXPECT_EQ(j,
              (std::vector<std::string>{"#", "#------------|---------|------------|------------|",
                                        "#    time    |   id    |     J      |    Area    |",
                                        "#------------|---------|------------|------------|"}));

    const std::vector<std::string> dt = caption_block(layout(OutputFile::DtOut));
    ASSERT_EQ(dt.size(), 4u);
    EXPECT_EQ(dt[0], "#" + std::string(61, ' '));
    // Compared in full because the odd blank of a caption falls on either side: "dt_spring" has it
    // on the right and "dt_damper", just as long, on the left. Centring by one fixed rule would
    // not give this line.
    EXPECT_EQ(dt[2], "#     time     |      dt      |     dt_el    |    dt_sph    |     dt_dp    |"
                     "  dt_contact  |  dt_spring   |  dt_thermal  |    dt_rbj    |   dt_rebar   |"
                     "   dt_damper  |    dt_CFD    |  ID_el  | num dt  | clock time |");
    // The "#", twelve cells of 14, two of 9 and one of 12, each cell with its '|': 1 + 12 * 15 + 2
    // * 10 + 13 = 214.
    EXPECT_EQ(dt[2].size(), 214u);

    const std::vector<std::string> mass = caption_block(layout(OutputFile::AddMassOut));
    // Index 2 is the caption row; the leading "#" line and the top rule come before it.
    EXPECT_EQ(mass[2],
              "#    time    |   id    |    mass    |    COGx    |    COGy    |    COGz    |"
              "     vx     |     vy     |     vz     |     ix     |     iy     |     iz     |"
              "     wk     |");

    const std::vector<std::string> energy = caption_block(layout(OutputFile::EnergyOut));
    ASSERT_EQ(energy.size(), 7u); // no leading "#" line
    std::string rule = "#";
    // Thirty cells of 12; the last column is 14 wide and is added in the comparison below.
    for (int k = 0; k < 30; ++k)
        rule += "------------|";
    EXPECT_EQ(energy.back(), rule + "--------------|");
    // The groups span their columns; "deformable" spans two kinetic columns.
    EXPECT_EQ(energy[1].substr(0, 48), "#            |" + std::string(24, ' ') + "internal e");
    // The cell is 12 + 1 + 12 = 25 wide, because it also takes the place of the '|' between its
    // two columns.
    EXPECT_NE(energy[3].find("|       deformable        |"), std::string::npos) << energy[3];
    // The dashes close off the spanning cell above, while the captions of single columns beside it
    // carry on in the same line.
    EXPECT_NE(energy[4].find("|   rigid    |------------|------------|  contact   |"),
              std::string::npos)
        << energy[4];

    // The leading "#" line is padded per file.
    const std::map<OutputFile, std::size_t> pad = {
        {OutputFile::ContactOut, 42},    {OutputFile::RigidOut, 70},
        {OutputFile::PrescribedOut, 40}, {OutputFile::NodeOut, 40},
        {OutputFile::PartResults, 40},   {OutputFile::SpringOut, 50},
        {OutputFile::SensorOut, 1}};
    // The width counts the "#" itself: 42 gives a "#" and 41 blanks, and 1 gives the "#" alone.
    for (const auto& [file, width] : pad)
        EXPECT_EQ(caption_block(layout(file)).front(), "#" + std::string(width - 1, ' '));
}

TEST(ResultColumns, LabelTextsCarryTheirPrefix) {
    const ResultLayout& spring = layout(OutputFile::SpringOut);
    // Caption and label disagree in the file itself; both are kept as they are.
    EXPECT_STREQ(spring.columns[4].label, "Damping force");
    EXPECT_STREQ(spring.columns[4].cells[0], "ftot");
    // The flag says whether the column is active, but it matters only for result columns. Time
    // stays "#." even with true, and the id column has a prefix of its own, "#$".
    EXPECT_EQ(column_label_text(spring.columns[0], true), "#. Time*");
    EXPECT_EQ(column_label_text(spring.columns[1], true), "#$ Spring id*");
    EXPECT_EQ(column_label_text(spring.columns[4], true), "#! Damping force*");
    const ResultLayout& dt = layout(OutputFile::DtOut);
    // The same column with the flag off and on: only the prefix changes, and the text after it
    // stays.
    EXPECT_EQ(column_label_text(dt.columns[2], false), "#. Element time step size*");
    EXPECT_EQ(column_label_text(dt.columns[2], true), "#! Element time step size*");
    // Index 14 is the last of the 15 columns, captioned "clock time".
    EXPECT_EQ(dt.columns[14].code, 100);
}
