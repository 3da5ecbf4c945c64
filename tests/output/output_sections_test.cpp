// Section forces of sampling sections on a fixture of one unit-cube hexahedron, its stress set
// point by point: the weights of the points, the moment about the area centre, the centre on
// the cut where the slots' points stand, the frame, a section without points and the same bits
// at every lane width.
#include "core/io_units.hpp"
#include "core/lane_width.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "elements/hexl.hpp"
#include "elements/solid_fixture.hpp"
#include "model/feature_counts.hpp"
#include "model/material_type_table.hpp"
#include "model/user_exports.hpp"
#include "output/output_sections.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

using namespace tervane;

namespace {

class SectionForces : public solidtest::SolidModel {
  protected:
    // One section of id 5 cut normal to x (e1 = y, e2 = z) whose slots name points q of the
    // cube with the given multiplicities (a multiplicity of 0 ends the list), each standing for
    // the area w; each slot counts at its integration point until offset() moves it.
    void section(const std::vector<std::array<std::int32_t, 2>>& points, double w) {
        set_nodes(solidtest::kUnitCube);
        set_parts({{1, 7800.0}});
        set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8}, {1});
        hexl_shape_tables();
        // A text-output step: each call writes its line.
        time_data[kCurrentTime] = 0.5;
        ASSERT_TRUE(io::unit_open(kUnit, path(), io::OpenMode::Replace));
        section_count = 1;
        solidtest::sized(ip_section_idata, kSectionIntWords);
        solidtest::sized(ip_section_rdata, kSectionRealWords);
        solidtest::sized(ip_section_ip, 4 * static_cast<std::int64_t>(points.size()));
        solidtest::sized(ip_section_offset, 3 * static_cast<std::int64_t>(points.size()));
        at(ip_section_idata, 1) = 5;
        at(ip_section_idata, 8) = 1;
        at(ip_section_idata, 9) = static_cast<std::int32_t>(points.size());
        const double axes[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
        for (int k = 0; k < 9; ++k)
            at(ip_section_rdata, 1 + k) = axes[k];
        at(ip_section_rdata, 10) = w;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const std::int64_t base = 4 * static_cast<std::int64_t>(k);
            at(ip_section_ip, base + 1) = 1;
            at(ip_section_ip, base + 2) = kHexLinear;
            at(ip_section_ip, base + 3) = points[k][0];
            at(ip_section_ip, base + 4) = points[k][1];
        }
    }
    // Slot k (from 1) stands for points d away from its integration point at set-up.
    void offset(std::int64_t k, double dx, double dy, double dz) {
        at(ip_section_offset, 3 * k - 2) = dx;
        at(ip_section_offset, 3 * k - 1) = dy;
        at(ip_section_offset, 3 * k) = dz;
    }
    // Stress components xx, xy of point q.
    void stress(std::int32_t q, double xx, double xy) {
        at(ip_hexl_stress, 6 * std::int64_t{q - 1} + 1) = xx;
        at(ip_hexl_stress, 6 * std::int64_t{q - 1} + 4) = xy;
    }
    double result(std::int64_t j) { return at(ip_section_rdata, j); }
    static std::string path() { return output_file_path(OutputFile::SectionOut); }
    std::string written() {
        io::unit_close(kUnit);
        std::ifstream in(path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static constexpr int kUnit = 139;
    void TearDown() override {
        io::unit_close(kUnit);
        section_count = 0;
        material_type_table_reset();
        shape_value_tables_reset();
        SolidModel::TearDown();
    }
};

TEST_F(SectionForces, MultiplicityWeighsAndMomentIsAboutTheCentre) {
    // Points 1 and 8 lie apart in y and z, so their forces have a moment about the centre.
    section({{1, 1}, {8, 2}, {3, 0}}, 0.25);
    double x1[3], x2[3];
    const std::int32_t e = 1, t = kHexLinear, q1 = 1, q2 = 8;
    ip_coord_(e, t, q1, x1);
    ip_coord_(e, t, q2, x2);
    ASSERT_NE(x1[0], 0.0);
    // The slots' points stand on the cut x = 0, the first one also 0.1 along y from its
    // integration point.
    offset(1, -x1[0], 0.1, 0.0);
    offset(2, -x2[0], 0.0, 0.0);
    offset(3, 7.0, 7.0, 7.0); // behind the end of the list
    stress(1, 100.0, 10.0);
    stress(8, 400.0, 0.0);
    stress(3, 1.0e9, 1.0e9);
    output_section_write();
    // Weights 0.25 and 0.5; normal x, so the traction is (xx, xy, zx).
    const double fx = 0.25 * 100.0 + 0.5 * 400.0, fy = 0.25 * 10.0;
    EXPECT_DOUBLE_EQ(result(13), fx); // along n
    EXPECT_DOUBLE_EQ(result(11), fy); // along u1 = e1 = y
    EXPECT_DOUBLE_EQ(result(12), 0.0);
    EXPECT_DOUBLE_EQ(result(14), std::hypot(fx, fy));

    // The moment of the point forces about their area-weighted centre, both taken where the
    // points stand.
    x1[0] = x2[0] = 0.0;
    x1[1] += 0.1;
    double c[3], m[3] = {};
    for (int i = 0; i < 3; ++i)
        c[i] = (0.25 * x1[i] + 0.5 * x2[i]) / 0.75;
    const double f1[3] = {25.0, 2.5, 0.0}, f2[3] = {200.0, 0.0, 0.0};
    for (const auto& [x, f] : {std::pair{x1, f1}, std::pair{x2, f2}}) {
        const double r[3] = {x[0] - c[0], x[1] - c[1], x[2] - c[2]};
        m[0] += r[1] * f[2] - r[2] * f[1];
        m[1] += r[2] * f[0] - r[0] * f[2];
        m[2] += r[0] * f[1] - r[1] * f[0];
    }
    EXPECT_NEAR(result(15), m[1], 1.0e-9); // about u1 = y
    EXPECT_NEAR(result(16), m[2], 1.0e-9); // about u2 = z
    EXPECT_NEAR(result(17), m[0], 1.0e-9); // about n = x
    EXPECT_NEAR(result(18), std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]), 1.0e-9);
    EXPECT_GT(std::abs(m[1]) + std::abs(m[2]), 0.5);

    // Time, id, resultant force, its components, resultant moment, its components, area,
    // temperature, centre, u1, u2, n.
    const std::string line = written();
    ASSERT_EQ(line.size(), 13u + 10u + 22u * 13u + 1u) << line;
    EXPECT_EQ(line.substr(0, 23), " 0.500000E+00         5");
    std::istringstream fields(line.substr(23));
    std::vector<double> v;
    for (double x; fields >> x;)
        v.push_back(x);
    ASSERT_EQ(v.size(), 22u);
    // Five significant digits.
    EXPECT_NEAR(v[0], std::hypot(fx, fy), 1.0e-2);
    EXPECT_NEAR(v[3], fx, 1.0e-2);
    EXPECT_NEAR(v[8], 0.75, 1.0e-6);
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(v[10 + k], c[k], 1.0e-5) << k;
    const double frame[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(v[13 + static_cast<std::size_t>(k)], frame[k]) << k;
}

TEST_F(SectionForces, CentreLiesOnTheCutAndFollowsTheMaterial) {
    // The slot's point lies on the cut x = 0.5, 0.2 along y and -0.1 along z from the
    // integration point; a table without offsets (an older database's) counts it at the
    // integration point.
    for (const bool offsets : {true, false}) {
        SCOPED_TRACE(offsets);
        section({{1, 1}}, 1.0);
        double x[3];
        ip_coord_(1, kHexLinear, 1, x);
        const double d = 0.5 - x[0];
        ASSERT_GT(std::abs(d), 0.1);
        if (offsets)
            offset(1, d, 0.2, -0.1);
        else
            solidtest::sized(ip_section_offset, 0);
        // Shear: the material line along x now runs along (1, 0.5, 0), so F carries the offset
        // to (d, 0.5 d + 0.2, -0.1).
        for (std::int64_t k = 0; k < 8; ++k)
            at(ip_hexl_fmat, 9 * k + 2) = 0.5;
        stress(1, 100.0, 0.0);
        output_section_write();
        const double moved[3] = {d, 0.5 * d + 0.2, -0.1};
        const std::string line = written();
        std::istringstream fields(line.substr(23));
        std::vector<double> v;
        for (double value; fields >> value;)
            v.push_back(value);
        ASSERT_EQ(v.size(), 22u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(v[10 + k], x[k] + (offsets ? moved[k] : 0.0), 1.0e-5) << k;
        EXPECT_NEAR(v[8], 1.0, 1.0e-5);
        // The moment is taken with the point where the centre puts it.
        EXPECT_NEAR(result(18), 0.0, 1.0e-9);
    }
}

TEST_F(SectionForces, StretchedCutCarriesItsCurrentArea) {
    section({{1, 1}}, 1.0);
    // Stretch the cut plane (y and z) by 2 and 3: the point stands for six times the area.
    for (std::int64_t k = 0; k < 8; ++k) {
        at(ip_hexl_fmat, 9 * k + 5) = 2.0;
        at(ip_hexl_fmat, 9 * k + 9) = 3.0;
    }
    stress(1, 100.0, 0.0);
    output_section_write();
    EXPECT_DOUBLE_EQ(result(13), 600.0);
}

TEST_F(SectionForces, SectionWithoutPointsGivesZeros) {
    section({{1, 0}}, 0.5);
    stress(1, 100.0, 10.0);
    output_section_write();
    for (std::int64_t j = 11; j <= 18; ++j)
        EXPECT_EQ(result(j), 0.0) << j;
    EXPECT_EQ(section_u2i(5), 1);
    EXPECT_EQ(section_u2i(6), 0);
}

// Slots of three cubes, each with its own history block, of materials with a temperature
// variable (parts 1 and 3) and without one (part 2, two other variables), taken in turns: the
// temperature column is the mean of the points' temperatures weighted by what they stand for,
// a point without one counting 0, at every lane width.
TEST_F(SectionForces, TemperatureIsTheWeightedMeanOverMaterialsWithAndWithoutOne) {
    constexpr std::int32_t kWith = 10, kWithout = 11;
    const std::vector<std::array<std::int32_t, 3>> slots = {{1, 1, 1}, {2, 1, 2}, {3, 2, 1},
                                                            {1, 3, 3}, {2, 5, 1}, {3, 8, 1},
                                                            {3, 4, 2}, {1, 6, 1}, {2, 7, 1}};
    std::vector<std::array<std::int32_t, 2>> points;
    for (const auto& slot : slots)
        points.push_back({slot[1], slot[2]});
    section(points, 0.125);
    for (std::size_t k = 0; k < slots.size(); ++k)
        at(ip_section_ip, 4 * static_cast<std::int64_t>(k) + 1) = slots[k][0];
    std::vector<std::int32_t> nodes;
    for (int e = 0; e < 3; ++e)
        for (std::int32_t n = 1; n <= 8; ++n)
            nodes.push_back(n);
    set_parts({{kWith, 7800.0}, {kWithout, 7800.0}, {kWith, 7800.0}});
    set_family(kHexLinear, nodes, {1, 2, 3});
    material_type_table.history_count[kWith] = 3;
    material_type_table.temperature[kWith] = 2;
    material_type_table.history_count[kWithout] = 2;
    solidtest::sized(ip_hexl_lochis, 3);
    at(ip_hexl_lochis, 1) = 1;
    at(ip_hexl_lochis, 3) = 1 + 3 * 8;
    at(ip_hexl_lochis, 2) = 1 + 6 * 8;
    solidtest::sized(ip_hexl_history, (3 + 3 + 2) * 8);
    for (std::int64_t k = 6 * 8 + 1; k <= 8 * 8; ++k)
        at(ip_hexl_history, k) = 7777.0;
    const auto temperature = [](std::int32_t e, std::int32_t q) {
        return e == 1 ? 300.0 + q : e == 3 ? 500.0 + 10.0 * q : 0.0;
    };
    for (std::int32_t q = 1; q <= 8; ++q) {
        at(ip_hexl_history, 3 * (q - 1) + 2) = temperature(1, q);
        at(ip_hexl_history, 3 * 8 + 3 * (q - 1) + 2) = temperature(3, q);
    }
    double weighted = 0.0, count = 0.0;
    for (const auto& slot : slots) {
        weighted += slot[2] * temperature(slot[0], slot[1]);
        count += slot[2];
    }
    for (const std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        lane_width_select(width);
        io::unit_close(kUnit);
        ASSERT_TRUE(io::unit_open(kUnit, path(), io::OpenMode::Replace));
        output_section_write();
        const std::string line = written();
        std::istringstream fields(line.substr(23));
        std::vector<double> v;
        for (double x; fields >> x;)
            v.push_back(x);
        ASSERT_EQ(v.size(), 22u);
        EXPECT_NEAR(v[8], 0.125 * count, 1.0e-5);
        EXPECT_NEAR(v[9], weighted / count, 5.0e-3);
    }
    lane_width_select(0);
}

// The slots go through the lanes side by side: every width must give the bits of the single
// slot sums, for a list that fills no whole batch, ends at a multiplicity 0 with a slot behind
// it, and carries rotated stresses and a deformed material.
TEST_F(SectionForces, EveryLaneWidthGivesTheSameBits) {
    const std::vector<std::array<std::int32_t, 2>> slots = {
        {1, 1}, {2, 2}, {3, 1}, {4, 3}, {5, 1}, {6, 2}, {7, 1}, {8, 1}, {2, 1}, {5, 4}, {7, 2},
        {3, 0}, {4, 5}};
    section(slots, 0.0625);
    for (std::int32_t q = 1; q <= 8; ++q) {
        const double c = std::cos(0.3 * q), s = std::sin(0.3 * q);
        const double r[9] = {c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0};
        const double f[9] = {1.0 + 0.01 * q, 0.002 * q, -0.001, 0.003, 0.98, 0.004 * q,
                             -0.002, 0.001 * q, 1.02};
        for (int k = 0; k < 9; ++k) {
            at(ip_hexl_rmat, 9 * std::int64_t{q - 1} + k + 1) = r[k];
            at(ip_hexl_fmat, 9 * std::int64_t{q - 1} + k + 1) = f[k];
        }
        for (int k = 0; k < 6; ++k)
            at(ip_hexl_stress, 6 * std::int64_t{q - 1} + k + 1) = 1.0e6 * std::sin(q + 1.7 * k);
    }
    const auto forces = [this] {
        output_section_write();
        std::array<double, 8> v{};
        for (int j = 0; j < 8; ++j)
            v[static_cast<std::size_t>(j)] = result(11 + j);
        return v;
    };
    lane_width_select(1);
    const std::array<double, 8> single = forces();
    EXPECT_NE(single[3], 0.0);
    EXPECT_NE(single[7], 0.0);
    for (const std::int32_t width : {2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(width);
        lane_width_select(width);
        const std::array<double, 8> v = forces();
        EXPECT_EQ(std::memcmp(v.data(), single.data(), sizeof v), 0);
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(v[static_cast<std::size_t>(j)], single[static_cast<std::size_t>(j)]) << j;
    }
    // The slot behind the multiplicity 0 takes no part: cut there, the list gives the same.
    at(ip_section_ip, 4 * 12 + 4) = 0;
    lane_width_select(0);
    const std::array<double, 8> cut = forces();
    EXPECT_EQ(std::memcmp(cut.data(), single.data(), sizeof cut), 0);
}

} // namespace
