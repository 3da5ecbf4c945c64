// The device assessment's constant block from the plate over the box's records, the sample
// lattice of the grid kernels, and the rows of the assessment echo block.

#include "gpu/vaa_constant_record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tervane::gpu;

namespace {

// The records the host set-up makes for the plate over the box: model box -11.5 .. 21.5 by
// +-11.5, target box -10 .. 0 by +-5, 14 x 10 x 10 cells, 18 lines a row, Q = 12.5.
void plate_records(VaaGridCounts& c, VaaGridGeometry& g) {
    // Clears both records before the few words below are set, so a word the fixture does not name
    // reads as 0 in every test here instead of holding leftover memory.
    c.w = {};
    c.w[0] = 2;
    c.w[1] = 1;
    c.w[2] = c.w[3] = 18;
    // The total line count: 2 frames of 18 x 18 lines give 648, so this word must change with
    // words 2, 3 and 14.
    c.w[4] = 648;
    c.w[5] = 14;
    c.w[6] = c.w[7] = 10;
    c.w[14] = 2;
    c.w[15] = 1;
    c.w[21] = 3;
    g.w = {};
    const float lo[3] = {-11.5F, -11.5F, -11.5F}, hi[3] = {21.5F, 11.5F, 11.5F};
    const float tlo[3] = {-10.0F, -5.0F, -5.0F}, thi[3] = {0.0F, 5.0F, 5.0F};
    // Each box corner takes three consecutive words, x, y, z: 8 to 10 and 11 to 13 for the model
    // box, 14 to 16 and 17 to 19 for the target box.
    for (int a = 0; a < 3; ++a) {
        g.w[static_cast<std::size_t>(8 + a)] = lo[a];
        g.w[static_cast<std::size_t>(11 + a)] = hi[a];
        g.w[static_cast<std::size_t>(14 + a)] = tlo[a];
        g.w[static_cast<std::size_t>(17 + a)] = thi[a];
    }
    g.w[7] = 1.0F;
    g.w[20] = 0.01F;
    g.w[21] = 12.5F;
    g.w[23] = 180.0F;
    g.w[26] = 2.0F;
    // Half the model box's diagonal, from its extents of 33 by 23 by 23: sqrt(2147) / 2 = 23.17.
    // The 10 between the box centres brings the expected radius to 33.17.
    g.w[27] = 0.5F * std::sqrt(33.0F * 33.0F + 2 * 23.0F * 23.0F);
}

TEST(VaaConstantRecord, PlateOverTheBox) {
    VaaGridCounts c;
    VaaGridGeometry g;
    plate_records(c, g);
    const vaa::dp_params p = vaa::fillConstantRecord(c, g);
    // R: half the model diagonal sqrt(2147) / 2 and the 10 between the two box centres; the
    // step 0.25 x 0.01 x 12.5 = 0.03125 gives floor(2R / 0.03125) + 1 samples.
    EXPECT_EQ(p.steps, 2123U);
    EXPECT_FLOAT_EQ(p.radius, 33.167866F);
    EXPECT_FLOAT_EQ(p.halfWidth, 8.6602545F); // sqrt(300) / 2
    // The nominal 0.03125 is shrunk so that 2123 steps span 2R exactly: 66.335732 / 2123 =
    // 0.031246223.
    EXPECT_FLOAT_EQ(p.step, 0.031246223F);
    EXPECT_FLOAT_EQ(p.centre[0], -5.0F);
    EXPECT_FLOAT_EQ(p.cell[0], 33.0F / 14.0F);
    EXPECT_FLOAT_EQ(p.cell[2], 2.3F);
    EXPECT_EQ(p.n[0], 14U);
    EXPECT_EQ(p.lines, 18U);
    EXPECT_EQ(p.curve[0], -1);
    EXPECT_EQ(p.curve[1], 2);
    EXPECT_FLOAT_EQ(p.capacity, 12.5F);
    EXPECT_FLOAT_EQ(p.edgeSwitch, 2.0F);
    EXPECT_EQ(p.tieBreak, 1U);
    EXPECT_EQ(p.row0 + p.rows + p.faceProperties, 0U);
    // No component of a unit vector exceeds 1, so a sum of 3 needs the direction along x, axisU
    // along y and axisV along z.
    EXPECT_FLOAT_EQ(p.direction[0] + p.axisU[1] + p.axisV[2], 3.0F);
}

TEST(VaaConstantRecord, SampleLattice) {
    VaaGridCounts c;
    VaaGridGeometry g;
    plate_records(c, g);
    vaa::dp_params p = vaa::fillConstantRecord(c, g);
    const float r = p.radius, w = p.halfWidth;
    const struct {
        std::uint32_t lines, x, y, z;
        float expected[3];
    } cases[] = {
        {18, 0, 0, 0, {-5.0F + r, -w, -w}}, // shooter's end of the first line
        {18, 0, 17, 17, {-5.0F + r, w, w}}, // last row, last column
        {18, 2122, 0, 0, {-5.0F + r - 2122 * p.step, -w, -w}},
        {1, 0, 0, 0, {-5.0F + r, 0.0F, 0.0F}}, // one line a row: through the centre
        {1, 10, 0, 0, {-5.0F + r - 10 * p.step, 0.0F, 0.0F}},
    };
    for (const auto& k : cases) {
        // Only the line count changes; radius, half width and step stay those of the 18-line
        // record. Eighteen lines span -w to w in 17 gaps, while a single line has no gap to divide
        // and must land on the centre.
        p.lines = k.lines;
        float point[3];
        vaa::samplePoint(p, k.x, k.y, k.z, point);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(point[a], k.expected[a], 1.0e-4F) << k.lines << " " << k.x << " " << a;
    }
}

TEST(VaaConstantRecord, EchoRows) {
    const std::string label = "  Reference material capacity";
    const std::string full = label + std::string(30 - label.size(), ' ');
    // A minus sign takes the last padding column, so the digits still start at column 31. This
    // label is 29 characters long, so the sign follows it directly.
    const std::string shorter = full.substr(0, 29);
    const struct {
        double value;
        std::string row;
    } reals[] = {
        {0.25, full + "0.25"},        {0.0, full + "0.0"},      {1.0e-6, full + "1.0000E-06"},
        {1.5e5, full + "1.5000E+05"}, {-2.5, shorter + "-2.5"}, {12.5, full + "12.5"},
    };
    for (const auto& k : reals)
        EXPECT_EQ(vaaEchoRealRow(label, k.value), k.row) << k.value;
    EXPECT_EQ(vaaEchoIntegerRow("  Armour entity ID", -5),
              std::string("  Armour entity ID") + std::string(11, ' ') + "-5");
    // A label longer than 30 characters is cut there, which keeps the value column fixed.
    EXPECT_EQ(vaaEchoIntegerRow(std::string(40, 'x'), 7), std::string(30, 'x') + "7");
    // After the first value each one takes 12 characters, with a blank in the sign's place when it
    // is positive.
    const double v[3] = {33.0, -23.0, 1.0e-3};
    EXPECT_EQ(vaaEchoVectorRow("  Global domain size", v),
              std::string("  Global domain size") + std::string(10, ' ') +
                  "3.3000E+01 -2.3000E+01  1.0000E-03");
    EXPECT_EQ(vaaEntityTypeName(7), "Part set");
    EXPECT_EQ(vaaEntityTypeName(100), "ALL");
    // An unlisted type number gives an empty name.
    EXPECT_EQ(vaaEntityTypeName(10), "");
}

TEST(VaaConstantRecord, EchoBlock) {
    VaaGridCounts c;
    VaaGridGeometry g;
    plate_records(c, g);
    const std::int32_t ints[14] = {1, 0, 6, -100, 6, 2, 5, 2, 1, 0, 0, 0, 0, 0};
    const double reals[10] = {12.5, 1.0, 0, 0, 0.0, 180.0, 0.0, 0.0, 0, 0};
    const std::string blanks(160, ' ');
    // The title is a blank-padded field of 160 characters, here 16 + 144; the echo drops the
    // blanks at both ends.
    std::string title = "  plate over box" + std::string(144, ' ');
    const auto lines = vaaEchoLines(ints, reals, title.c_str(), c, g);
    ASSERT_EQ(lines.size(), 27U);
    EXPECT_EQ(lines[0], "[ VULNERABLE AREA ASSESSMENT ]");
    EXPECT_EQ(lines[3].substr(30), "plate over box");
    EXPECT_EQ(lines[5].substr(30), "Part");
    EXPECT_EQ(lines[6].substr(30), "0"); // all parts (-100) shows as 0
    // The cell count, 14 x 10 x 10.
    EXPECT_EQ(lines[24].substr(30), "1400");
    EXPECT_EQ(lines[25].substr(30), "648");
    EXPECT_EQ(lines.back(), "");
    // An all-blank title and a null pointer both fall back to the placeholder.
    for (const char* none : {blanks.c_str(), static_cast<const char*>(nullptr)})
        EXPECT_EQ(vaaEchoLines(ints, reals, none, c, g)[3].substr(30), "-no title-");
}

TEST(VaaConstantRecord, FrameProgressLine) {
    const struct {
        std::int32_t frame, frames;
        float ms;
        std::string line;
    } cases[] = {
        {1, 3, 1500.0F, "  33% |===========                      | Frame   1 (1.50 s)\r"},
        {3, 3, 999.6F, " 100% |=================================| Frame   3 (1000 ms)\r"},
        {1, 36, 12.0F, "   2% |=                                | Frame   1 (12 ms)\r"},
    };
    // The percentage is cut, not rounded (1 of 36 is 2.8, shown as 2), yet the 33-column bar still
    // shows one mark for it. The unit follows the unrounded time, so 999.6 prints as 1000 ms. The
    // closing carriage return lets the next line overwrite this one.
    for (const auto& k : cases)
        EXPECT_EQ(vaaFrameProgressLine(k.frame, k.frames, k.ms), k.line) << k.frame;
}

} // namespace
