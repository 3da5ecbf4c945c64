// The blast-load export file: faces smoothed with the patch that faces like them, classed by
// specific impulse and time of peak, each loaded class written as one triangular pulse.
#include "cfd/blast_export_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tervane;

// A row of unit squares along x at z = 0 (centres x = k + 0.5), each the neighbour of the next;
// face k has corner ids 10k + 1 .. 10k + 4 and owner element 100 + k.
struct Strip {
    std::vector<double> area, norm, center, rface;
    std::vector<std::int32_t> neigh, corners, owners, marks;
    explicit Strip(int n) {
        for (int k = 0; k < n; ++k) {
            area.push_back(1.0);
            norm.insert(norm.end(), {0.0, 0.0, 1.0});
            center.insert(center.end(), {k + 0.5, 0.5, 0.0});
            neigh.insert(neigh.end(), {k, k + 2 <= n ? k + 2 : 0, 0, 0});
            for (int c = 1; c <= 4; ++c)
                corners.push_back(10 * (k + 1) + c);
            owners.push_back(101 + k);
            marks.push_back(1);
        }
        rface.assign(10 * static_cast<std::size_t>(n), 0.0);
    }
    // Impulse, time of peak and peak pressure of face k.
    void hit(int k, double impulse, double t, double p) {
        rface[10 * k + 1] = impulse;
        rface[10 * k + 2] = t;
        rface[10 * k + 3] = p;
    }
    double* r(int k) { return &rface[10 * static_cast<std::size_t>(k)]; }
    BlastExportText write(std::int32_t classes, std::int32_t format, double distance) {
        BlastExportFaces f;
        f.count = static_cast<std::int32_t>(area.size());
        f.area = area.data();
        f.norm = norm.data();
        f.center = center.data();
        f.neigh = neigh.data();
        f.corner_ids = corners.data();
        f.owner_ids = owners.data();
        return blast_export_text(f, marks, rface.data(), classes, format, distance);
    }
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

// One loaded face, a watched face never hit and an unwatched one: a single group (both ranges
// hold one value) whose face set lists the loaded face alone.
TEST(BlastExportFile, KeywordCardsOfOneLoadedFace) {
    Strip s(3);
    s.hit(0, 5.0, 1.0e-3, 1.0e4);
    s.marks[2] = 0;
    s.hit(2, 7.0, 2.0e-3, 3.0e4);
    const BlastExportText out = s.write(100, 1, 0.0);
    ASSERT_TRUE(out.error.empty());
    EXPECT_EQ(out.groups, 1);
    EXPECT_EQ(out.text, "*LOAD_PRESSURE\n"
                        "FS,   1,   1\n"
                        "*CURVE\n"
                        "         1\n"
                        " 0.000E+00, 0.000E+00\n"
                        " 0.500E-05, 0.000E+00\n"
                        " 0.150E-04, 0.100E+05\n"
                        " 0.101E-02, 0.000E+00\n"
                        " 0.100E+01, 0.000E+00\n"
                        "*SET_FACE\n"
                        "         1\n"
                        "        11        12        13        14\n"
                        "*END\n");
    EXPECT_EQ(out.face_class, (std::vector<std::int64_t>{1, 0, 0}));
    EXPECT_EQ(s.marks, (std::vector<std::int32_t>{1, 1, 0}));
}

// A neighbour joins the seed's cluster at a cosine of exactly 0.8 and a distance of exactly D;
// the next face, adjacent to it but farther than D from the seed, stays out. Time and pressure
// are weighted by the impulse magnitudes, the impulse spread by area.
TEST(BlastExportFile, ClustersCompareWithTheSeed) {
    Strip s(4);
    s.norm[3 * 1 + 0] = 0.6, s.norm[3 * 1 + 2] = 0.8;
    s.norm[3 * 3 + 0] = 0.61, s.norm[3 * 3 + 2] = 0.79; // below 0.8 against face 2
    s.hit(0, 1.0, 1.0e-3, 100.0);
    s.hit(1, 3.0, 2.0e-3, 300.0);
    s.hit(2, 9.0, 4.0e-3, 900.0);
    s.hit(3, 4.0, 3.0e-3, 400.0);
    s.write(4, 1, 1.0);
    EXPECT_DOUBLE_EQ(s.r(0)[1], (1.0 + 3.0) / 2.0);
    EXPECT_DOUBLE_EQ(s.r(0)[2], (1.0e-3 * 1.0 + 2.0e-3 * 3.0) / 4.0);
    EXPECT_DOUBLE_EQ(s.r(0)[3], (100.0 * 1.0 + 300.0 * 3.0) / 4.0);
    // Face 1 takes both sides; face 2 not face 3; face 3 only face 2 at cosine 0.79.
    EXPECT_DOUBLE_EQ(s.r(1)[1], (1.0 + 3.0 + 9.0) / 3.0);
    EXPECT_DOUBLE_EQ(s.r(2)[1], (3.0 + 9.0) / 2.0);
    EXPECT_DOUBLE_EQ(s.r(3)[1], 4.0);

    // A grouping distance of 0 leaves every face its own values.
    Strip z(4);
    z.hit(0, 1.0, 1.0e-3, 100.0);
    z.hit(1, 3.0, 2.0e-3, 300.0);
    z.write(4, 1, 0.0);
    EXPECT_DOUBLE_EQ(z.r(0)[1], 1.0);
    EXPECT_DOUBLE_EQ(z.r(1)[1], 3.0);
    EXPECT_DOUBLE_EQ(z.r(1)[2], 2.0e-3);
}

// Faces at the top of either range fall in row and column C; an impulse of one sign for all
// faces, or one time of peak, puts them all in row or column 1; a negative mean impulse
// gets the scale factor -1.
TEST(BlastExportFile, ClassesAtTheEdgesOfTheRanges) {
    const struct {
        double i[3], t[3];
        std::vector<std::int64_t> want;
    } cases[] = {
        {{1.0, 2.0, 3.0}, {1.0, 2.0, 3.0}, {1, 4, 4}},
        {{2.0, 2.0, 2.0}, {1.0, 2.0, 3.0}, {1, 2, 2}},
        {{1.0, 2.0, 3.0}, {1.0, 1.0, 1.0}, {1, 3, 3}},
        {{-1.0, -1.0, -1.0}, {1.0, 1.0, 1.0}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        Strip s(3);
        for (int k = 0; k < 3; ++k)
            s.hit(k, c.i[k], c.t[k], 1.0e3);
        const BlastExportText out = s.write(2, 1, 0.0);
        EXPECT_EQ(out.face_class, c.want);
        const bool negative = c.i[0] < 0.0;
        EXPECT_EQ(out.text.find(", -1.0") != std::string::npos, negative);
    }
}

// A short rise late in the run prints its two times alike with three digits: that pulse is
// written with nine, so that its curve can be read back; the others keep three.
TEST(BlastExportFile, ShortRiseKeepsItsTimesApart) {
    Strip s(2);
    s.hit(0, 1.0, 1.0e-4, 1.0e6);
    s.hit(1, 1.0, 4.0e-4, 1.0e6);
    const BlastExportText out = s.write(2, 1, 0.0);
    ASSERT_EQ(out.groups, 2);
    EXPECT_NE(out.text.find("\n 0.101E-05, 0.100E+07\n"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("\n 0.300989500E-03, 0.000000000E+00\n"), std::string::npos)
        << out.text;
    EXPECT_NE(out.text.find("\n 0.301010500E-03, 0.100000000E+07\n"), std::string::npos)
        << out.text;
}

// Fixed-column cards: the leading ruler only with switch 0, groups of element cards six to a
// line, the scale card with the sign, the pulse in fixed-point fields, a ruler after each group.
TEST(BlastExportFile, FixedColumnCards) {
    for (const std::int32_t format : {0, 2}) {
        Strip s(7);
        for (int k = 0; k < 7; ++k)
            s.hit(k, -5.0, 1.0e-3, 1.0e4);
        const BlastExportText out = s.write(10, format, 0.0);
        const std::vector<std::string> l = lines(out.text);
        const std::string ruler =
            "#---5---10----5---20----5---30----5---40----5---50----5---60----5---70----5---80";
        std::size_t k = 0;
        if (format == 0) {
            EXPECT_EQ(l[k++], ruler);
        }
        EXPECT_EQ(l[k++], "GROUP / 'blast_load1'" + std::string(59, ' '));
        EXPECT_EQ(l[k++],
                  "        ELE              101      102      103      104      105      106");
        EXPECT_EQ(l[k++], "        ELE              107");
        EXPECT_EQ(l[k++], "        END");
        EXPECT_EQ(l[k++], "PREFA /        1       0    -1.0");
        EXPECT_EQ(l[k++], "NAMEblast_load1    ");
        EXPECT_EQ(l[k++], "        GRP  'blast_load1'" + std::string(54, ' '));
        EXPECT_EQ(l[k++], "        END" + std::string(69, ' '));
        EXPECT_EQ(l[k++].substr(0, 19), "#          IDFUN   ");
        EXPECT_EQ(l[k++], "FUNCT /        1");
        EXPECT_EQ(l[k++], "NAMEblast_load1" + std::string(65, ' '));
        EXPECT_EQ(l[k++], "                     0.000000000     0.000000000");
        k += 1;
        EXPECT_EQ(l[k++], "                     0.000015000 10000.000000000");
        k += 2;
        EXPECT_EQ(l[k++], "                END");
        EXPECT_EQ(l[k++], ruler);
        EXPECT_EQ(k, l.size());
    }
}

// More groups than the four-column load fields hold: an error and nothing to write.
TEST(BlastExportFile, TooManyGroupsAreRefused) {
    constexpr int n = 101 * 100;
    Strip s(n);
    for (int k = 0; k < n; ++k)
        s.hit(k, 1.0 + k % 101, 1.0e-3 * (1 + k / 101), 1.0e3);
    const BlastExportText keyword = s.write(101, 1, 0.0);
    EXPECT_EQ(keyword.groups, n);
    EXPECT_TRUE(keyword.text.empty());
    EXPECT_NE(keyword.error.find("10100 load groups"), std::string::npos) << keyword.error;
}

} // namespace
