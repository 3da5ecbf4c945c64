// The contact result writers on hand-made face tables: contact_force.out lines of the output
// sets at the text-output moments, and the wear keyword file built from the faces around each
// node.

#include "contact/contact.hpp"

#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        lines.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
    return lines;
}

template <Pool P, class T> void fill(NamedArray<P> a, const std::vector<T>& values) {
    db_resize(a, 0, static_cast<std::int64_t>(values.size()) - room(a));
    for (std::size_t k = 0; k < values.size(); ++k)
        at(a, static_cast<std::int64_t>(k) + 1) = values[k];
}

class ContactOutput : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        result_file_names();
    }
};

} // namespace

// Two sets, one over two loaded faces and one without faces: a line each per output moment,
// sums of the normal and shear forces, mean and peak pressure and the area; nothing between the
// moments.
TEST_F(ContactOutput, ForceLinesPerSetAtTheOutputMoments) {
    face_total = 3;
    fill(ip_face_cforce, std::vector<float>{0, 0, -3, 1, 0, 0, 4, 0, 0, 0, 2, 0, 9, 9, 9, 9, 9, 9});
    fill(ip_face_area, std::vector<double>{2.0, 1.0, 5.0});
    fill(ip_cforce_idata, std::vector<std::int32_t>(20, 0));
    at(ip_cforce_idata, 1) = 4;
    at(ip_cforce_idata, 11) = 9;
    fill(ip_cforce_ptr, std::vector<std::int32_t>{1, 3, 3});
    fill(ip_cforce_list, std::vector<std::int32_t>{1, 2});
    contact_force_set_count = 2;
    const int unit = output_file_unit(OutputFile::ContactForceOut);
    ASSERT_TRUE(
        io::unit_open(unit, output_file_path(OutputFile::ContactForceOut), io::OpenMode::Replace));

    const struct {
        double t, end, since, interval;
        bool written;
    } moments[] = {
        {1e-3, 1e-2, 2e-4, 1e-4, true},  // the interval has passed
        {2e-3, 1e-2, 5e-5, 1e-4, false}, // between two moments
        {1e-2, 1e-2, 5e-5, 1e-4, true},  // the termination time
    };
    for (const auto& m : moments) {
        time_data[kCurrentTime] = m.t;
        time_data[kEndTime] = m.end;
        time_data[kSinceText] = m.since;
        time_data[kTextInterval] = m.interval;
        contact_force_output_write();
    }
    io::unit_close(unit);
    const std::vector<std::string> lines =
        lines_of(slurp(output_file_path(OutputFile::ContactForceOut)));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], " 0.100000E-02         4  0.40000E+01  0.00000E+00 -0.30000E+01"
                        "  0.10000E+01  0.20000E+01  0.00000E+00  0.16667E+01  0.40000E+01"
                        "  0.30000E+01");
    EXPECT_EQ(lines[1], " 0.100000E-02         9  0.00000E+00  0.00000E+00  0.00000E+00"
                        "  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00"
                        "  0.00000E+00");
    EXPECT_EQ(lines[2].substr(0, 13), " 0.100000E-01");
    EXPECT_EQ(lines[2].substr(13), lines[0].substr(13));
}

// Wear moves each node along the inward normal of every group of like-facing faces around it:
// a corner on three worn faces at right angles takes all three, a node on two coplanar faces
// their mean, a node on one face or on unworn faces nothing. A nine-digit node ID with three
// negative components still gives a whole line.
TEST_F(ContactOutput, WearFileMovesNodesAlongTheirFaceGroups) {
    node_total = 4;
    face_total = 5;
    fill(ip_node_i2u, std::vector<std::int32_t>{123456789, 12, 13, 14});
    // Faces 1 and 3 face +z, 2 +x, 4 and 5 +y; face 3 is external with its normal reversed.
    fill(ip_face_norm, std::vector<double>{0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0});
    fill(ip_face_ext, std::vector<std::int32_t>{1, 1, -1, 1, 1});
    std::vector<float> values(15 * 5, 0.0f);
    const float wear[5] = {0.002f, 0.001f, 0.004f, 0.0f, 0.003f};
    for (int f = 0; f < 5; ++f)
        values[7 * 5 + static_cast<std::size_t>(f)] = wear[f];
    fill(ip_face_val, values);
    // Node 1: faces 1, 2, 5; node 2: 1, 3; node 3: 1; node 4: 4 and 4 again.
    fill(ip_node_face_ptr, std::vector<std::int32_t>{1, 4, 6, 7, 9});
    fill(ip_node_face_list, std::vector<std::int32_t>{1, 2, 5, 1, 3, 1, 4, 4});
    contact_wear_export();
    const std::string text = slurp(output_file_path(OutputFile::ContactWearK));
    const std::vector<std::string> expected = {
        "*PARAMETER",
        "%wear_sf = 1.0",
        "*INITIAL_DISPLACEMENT",
        "N, 123456789, [-0.100E-02*%wear_sf], [-0.300E-02*%wear_sf], [-0.200E-02*%wear_sf]",
        "N, 12, [0.000E+00*%wear_sf], [0.000E+00*%wear_sf], [-0.300E-02*%wear_sf]",
        "*END"};
    EXPECT_EQ(lines_of(text), expected) << text;
}

TEST(ContactLines, StepColumnAndRebarLine) {
    const double reals[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1.0e20, 0.5, 0.25};
    const double heat[2] = {0.125, 2.0};
    const std::string line = contact_line(1.5e-3, 12, reals, 44, 9, heat);
    // Time, id, fourteen reals, two nodes, heat flux and area.
    ASSERT_EQ(line.size(), 13u + 10 + 14 * 13 + 20 + 26);
    EXPECT_EQ(line.substr(0, 23), " 0.150000E-02        12");
    EXPECT_EQ(line.substr(23 + 11 * 13, 13), "  0.00000E+00"); // unset step
    EXPECT_EQ(line.substr(23 + 14 * 13), "        44         9 0.125000E+00 0.200000E+01");
    const double step[14] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2.5e-7, 0, 0};
    EXPECT_EQ(contact_line(0.0, 1, step, 0, 0, heat).substr(23 + 11 * 13, 13), "  0.25000E-06");
    // The rebar line ends after the two node columns.
    EXPECT_EQ(contact_line(0.0, 0, reals, 3, 0, nullptr).size(), 13u + 10 + 14 * 13 + 20);
}
