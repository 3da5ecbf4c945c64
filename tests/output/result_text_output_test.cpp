// The per-cycle text output: element.out and node.out lines and the node motion samples.
#include "app/run_control.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "elements/solid_fixture.hpp"
#include "model/material_type_table.hpp"
#include "model/output_selections.hpp"
#include "model/run_settings.hpp"
#include "core/result_files.hpp"
#include "model/feature_counts.hpp"
#include "output/result_text_output.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace tervane;

namespace {

// Works on text already read; a final newline adds no empty line, so sizes are counts of records.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(TextLines, ElementAndNodeLineLayouts) {
    std::string line;
    const double stress[6] = {1.0, -2.0, 3.0, 0.0, 0.5, -0.25};
    const double strain[6] = {1.0e-3, 0, 0, 0, 0, 2.0e-3};
    element_text_line(line, 1.5e-4, 7, 8, stress, strain, 0.125, 0.02, 3.0);
    EXPECT_EQ(line.size(), 228u);
    EXPECT_EQ(line.substr(0, 33), " 0.150000E-03         7         8");
    EXPECT_EQ(line.substr(33, 26), "  0.10000E+01 -0.20000E+01");
    // The last 39 characters are three values: volume, plastic strain and damage.
    EXPECT_EQ(line.substr(228 - 39), "  0.12500E+00  0.20000E-01  0.10000E+01")
        << "damage above 1 is written as 1";

    std::vector<double> values(16, 0.0);
    // The last of the 16 values, so it must fill the final 13 characters of the line.
    values[15] = 2.5;
    node_text_line(line, 0.0, 1, values.data());
    EXPECT_EQ(line.size(), 231u);
    EXPECT_EQ(line.substr(0, 23), " 0.000000E+00         1");
    EXPECT_EQ(line.substr(231 - 13), "  0.25000E+01");
}

class TextWriters : public solidtest::SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        // Set before result_file_names(), so that the files are placed in the fixture's own
        // folder.
        output_folder = dir_.string();
        result_file_names();
    }
    static int unit(OutputFile f) { return output_file_unit(f); }
    static void open(OutputFile f) {
        ASSERT_TRUE(io::unit_open(unit(f), output_file_path(f), io::OpenMode::Replace));
    }
    // Closing the unit brings buffered lines to disk before the file is read.
    static std::vector<std::string> read(OutputFile f) {
        io::unit_close(unit(f));
        return lines_of(tervane::testing::slurp(output_file_path(f)));
    }

    // One linear hexahedron (user id 201) and one linear tetrahedron (101) of material type 1
    // with three history variables per point, the second being the damage.
    void two_elements() {
        std::vector<solidtest::Xyz> xyz = solidtest::kUnitCube;
        set_nodes(xyz);
        set_parts({{1, 7800.0}});
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        set_family(kTetLinear, {1, 2, 4, 5}, {1});
        material_type_table.history_count[1] = 3;
        // Position of the damage within a point's history values, counted from 1.
        material_type_table.damage[1] = 2;
        solidtest::sized(ip_hexl_lochis, 1);
        at(ip_hexl_lochis, 1) = 5; // four unused values in front
        solidtest::sized(ip_hexl_history, 4 + 3 * 8);
        // Point p starts at 5 + 3(p - 1), with the damage one further: point 8 has its plastic
        // strain 0.08 at 26 and its damage at 27. Only point 8 gets a damage above 1, to show the
        // cap.
        for (std::int64_t p = 1; p <= 8; ++p) {
            at(ip_hexl_history, 5 + 3 * (p - 1)) = 0.01 * static_cast<double>(p);
            at(ip_hexl_history, 6 + 3 * (p - 1)) = p == 8 ? 1.7 : 0.1;
        }
        solidtest::sized(ip_tetl_lochis, 1);
        at(ip_tetl_lochis, 1) = 1;
        solidtest::sized(ip_tetl_history, 3);
        // The tetrahedron has one point. Its damage is not set and is expected to be written as 0.
        at(ip_tetl_history, 1) = 0.5;
        for (std::int64_t p = 1; p <= 8; ++p)
            at(ip_hexl_volume, p) = 0.125;
        // Six components per point, so seven points lie in front: 6 x 7 + 1 = 43.
        at(ip_hexl_stress, 6 * 7 + 1) = 2.0e8; // point 8, xx
    }
};

TEST_F(TextWriters, ElementLinesPerIntegrationPoint) {
    two_elements();
    // Hexahedron, a triangular shell (no line) and the tetrahedron.
    solidtest::fill(ip_output_element, {1, kHexLinear, 1, kShellTri, 1, kTetLinear});
    // Counts (element, family) pairs, not the six numbers in the list.
    output_element_count = 3;
    time_data[kCurrentTime] = 2.0e-5;
    open(OutputFile::ElementOut);
    element_text_write();
    const auto lines = read(OutputFile::ElementOut);
    // 8 points of the hexahedron, none for the shell, 1 for the tetrahedron.
    ASSERT_EQ(lines.size(), 9u);
    for (const std::string& l : lines)
        EXPECT_EQ(l.size(), 228u);
    // Elements appear with their user id, 201, while points count from 1.
    for (std::size_t p = 0; p < 8; ++p)
        EXPECT_EQ(lines[p].substr(0, 33), " 0.200000E-04       201" + ffmt::I(static_cast<std::int64_t>(p + 1), 10));
    // Point 8: stress xx, volume, plastic strain = first history variable of the point, damage
    // capped at 1.
    EXPECT_EQ(lines[7].substr(33, 13), "  0.20000E+09");
    EXPECT_EQ(lines[7].substr(228 - 39), "  0.12500E+00  0.80000E-01  0.10000E+01");
    // Plastic strain and damage of point 1; a damage below 1 is written unchanged.
    EXPECT_EQ(lines[0].substr(228 - 26), "  0.10000E-01  0.10000E+00");
    EXPECT_EQ(lines[8].substr(0, 33), " 0.200000E-04       101         1");
    EXPECT_EQ(lines[8].substr(228 - 26), "  0.50000E+00  0.00000E+00");
}

TEST_F(TextWriters, NodeLinesAndMotionSamples) {
    set_nodes({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}});
    solidtest::fill(ip_node_i2u, {11, 12, 13});
    solidtest::sized(ip_node_acc, 9);
    solidtest::sized(ip_node_impulse, 3);
    at(ip_node_impulse, 2) = 9.0f;
    // Three components per node, so component c of node n is at 3(n - 1) + c: 4 is x of node 2, 5
    // its y and 9 is z of node 3.
    at(ip_node_coord, 4) = 1.5; // node 2 moved by 0.5 in x
    at(ip_node_velo, 5) = 3.0;  // node 2, vy
    at(ip_node_acc, 9) = -4.0;  // node 3, az
    // The list holds internal node numbers; the line shows the user id, 12 for node 2.
    solidtest::fill(ip_output_inode, {2});
    output_node_count = 1;
    solidtest::sized(ip_output_rnode, 10);
    at(ip_output_rnode, 3) = 6.0; // contact force z
    // Motion of node 2 (displacement), node 3 (acceleration) and node 1 with kind 7 (unchanged).
    solidtest::fill(ip_node_icurve, {2, 1, 3, 3, 1, 7});
    // Counts (node, kind) pairs: (2, 1), (3, 3) and (1, 7).
    motion_node_count = 3;
    // Room for two samples at the start (t_end / interval + 1); five samples are written.
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 1.0;
    open(OutputFile::NodeOut);
    for (int s = 0; s < 5; ++s) {
        time_data[kCurrentTime] = 0.1 * s;
        // Switched on for the last sample only. The impulse array holds 9 all the time, so the
        // first line must show 0 and the fifth 9.
        impulse_flag = s == 4 ? 1 : 0;
        node_text_write();
    }
    const auto lines = read(OutputFile::NodeOut);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].size(), 231u);
    EXPECT_EQ(lines[0].substr(0, 23), " 0.000000E+00        12");
    const std::string coords_disp = "  0.15000E+01  0.00000E+00  0.00000E+00"
                                    "  0.50000E+00  0.00000E+00  0.00000E+00";
    // Six values of 13 characters: current position, then displacement from the initial one, 1.5 -
    // 1.0 = 0.5 in x.
    EXPECT_EQ(lines[0].substr(23, 78), coords_disp);
    EXPECT_EQ(lines[0].substr(231 - 26), "  0.60000E+01  0.00000E+00") << "impulse off";
    EXPECT_EQ(lines[4].substr(231 - 13), "  0.90000E+01");

    EXPECT_EQ(motion_sample_count, 5);
    // The arrays must have grown past the two samples first allowed for; the curves need 3
    // components x 3 pairs x 5 samples = 45 values.
    ASSERT_GE(room(ip_node_rtime), 5);
    ASSERT_GE(room(ip_node_rcurve), 3 * 3 * 5);
    for (std::int64_t s = 0; s < 5; ++s) {
        EXPECT_DOUBLE_EQ(at(ip_node_rtime, s + 1), 0.1 * static_cast<double>(s));
        // Each sample takes 9 values, 3 per pair. Component 3 of the second pair is at base + 6,
        // so in the fifth sample at 36 + 6 = 42.
        const std::int64_t base = 9 * s;
        EXPECT_DOUBLE_EQ(at(ip_node_rcurve, base + 1), 0.5);  // node 2, dx
        EXPECT_DOUBLE_EQ(at(ip_node_rcurve, base + 6), -4.0); // node 3, az
        EXPECT_DOUBLE_EQ(at(ip_node_rcurve, base + 7), 0.0);  // kind 7 left alone
    }
}

// An element is selected, its file is open and the output interval has elapsed, so the switch
// alone accounts for the empty file.
TEST_F(TextWriters, NothingIsWrittenWithTextResultsOff) {
    two_elements();
    solidtest::fill(ip_output_element, {1, kHexLinear});
    output_element_count = 1;
    time_data[kEndTime] = 1.0;
    time_data[kTextInterval] = 0.001;
    time_data[kSinceText] = 0.001; // a text-output cycle
    open(OutputFile::ElementOut);
    echo_enabled = 0;
    result_text_output();
    EXPECT_TRUE(read(OutputFile::ElementOut).empty());
}

} // namespace
