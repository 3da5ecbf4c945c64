// Particle distributions, solid parts sampled into particle lists and the thickness test mesh
// through whole runs: console rows, the particle list files, the echo, test_mesh.k and the
// stops on bad fields.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;

const std::string kDecks = std::string(TERVANE_TEST_DECKS);

// xyz holds three floats per particle and sizes one, both in tag order, so particle k sits at
// xyz[3 * k] to xyz[3 * k + 2]. A list that could not be read stays at head 0 with no tags, which
// the head and count checks of the tests turn into failures.
struct ParticleList {
    std::int32_t head = 0;
    std::vector<std::int32_t> tags;
    std::vector<float> xyz, sizes;
};

// Records: 203 | n | n tags | 3n coordinates | n sizes, each framed by its byte count.
ParticleList read_list(const std::string& path) {
    const std::string data = slurp(path);
    std::vector<std::string> records;
    std::size_t p = 0;
    // Each pass takes one framed record. A payload of n bytes takes n + 8 in the file, with a
    // 4-byte count on either side, so the 4-byte first record moves p from 0 to 12. Only the
    // leading count is read; the trailing one is stepped over.
    while (p + 4 <= data.size()) {
        std::int32_t n = 0;
        std::memcpy(&n, data.data() + p, 4);
        // A negative count or a record running past the end of the data stops the walk, so a file
        // cut short yields fewer than five records and ends as the empty list below.
        if (n < 0 || p + 8 + static_cast<std::size_t>(n) > data.size()) break;
        records.push_back(data.substr(p + 4, static_cast<std::size_t>(n)));
        p += static_cast<std::size_t>(n) + 8;
    }
    ParticleList l;
    if (records.size() != 5) return l;
    std::memcpy(&l.head, records[0].data(), 4);
    // The lengths come from the byte counts of the records, four bytes a value; the particle count
    // in records[1] is not consulted.
    l.tags.resize(records[2].size() / 4);
    l.xyz.resize(records[3].size() / 4);
    l.sizes.resize(records[4].size() / 4);
    std::memcpy(l.tags.data(), records[2].data(), records[2].size());
    std::memcpy(l.xyz.data(), records[3].data(), records[3].size());
    std::memcpy(l.sizes.data(), records[4].data(), records[4].size());
    return l;
}

// Swaps the spacing in the distribution lines of the sphere deck. rest lands directly behind the
// spacing, so further fields must bring their own leading comma. When the pattern is not found,
// regex_replace hands the text back unchanged and the run keeps the deck's own values.
std::string sphere_deck(const std::string& spacing = "0.005", const std::string& rest = "") {
    return std::regex_replace(slurp(kDecks + "/particles/distribution_sphere.k"),
                              std::regex("1, 0, 0.005\n0, 0, 0, 0\n"),
                              "1, 0, " + spacing + rest + "\n0, 0, 0, 0\n");
}

struct Row {
    int iter;
    double v[6]; // Rho_min, Rho_max, Rho_avg, Err_max, Err_avg, Dist_min
};

// Picks the iteration table out of the console text by shape: a line counts only if it is exactly
// 65 characters long and all seven numbers convert. The header and other console text fail one of
// the two and are skipped, so the size of the result is the number of printed iterations.
std::vector<Row> rows(const std::string& out) {
    std::vector<Row> r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        Row row{};
        if (line.size() != 65 ||
            std::sscanf(line.c_str(), "%4d%lf%lf%lf%lf%lf%lf", &row.iter, &row.v[0], &row.v[1],
                        &row.v[2], &row.v[3], &row.v[4], &row.v[5]) != 7)
            continue;
        r.push_back(row);
    }
    return r;
}

TEST(ParticleDistributionRun, SphereFilledAtItsSpacingRelaxesAndWritesItsList) {
    DeckRun r;
    run_deck_text(r, sphere_deck());
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string& out = r.res.out;
    const std::size_t at = out.find(" Particle count estimate: ");
    ASSERT_NE(at, std::string::npos) << out;
    // 26 is the length of the searched label, its closing blank included; stol then reads up to
    // the first character that is not a digit.
    const long n = std::stol(out.substr(at + 26));
    // Sphere volume over spacing cubed: 4/3 pi 0.05^3 = 5.236e-4, divided by 0.005^3 = 1.25e-7,
    // gives 4189. The tolerance is a tenth of that.
    EXPECT_NEAR(static_cast<double>(n), 4189.0, 419.0);
    EXPECT_NE(out.find("\n Iter   Rho_min   Rho_max   Rho_avg   Err_max   Err_avg  Dist_min  \n"),
              std::string::npos)
        << out;
    const std::vector<Row> table = rows(out);
    // Has to be an ASSERT: the checks below call front() and back(), which are undefined on an
    // empty table. The 12 is also the iteration limit echoed in tervane.info.
    ASSERT_EQ(table.size(), 12u) << out;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(table[static_cast<std::size_t>(i)].iter, i + 1);
    // Column 5 is Dist_min: after the last iteration no pair may be closer than 0.45 of the
    // spacing, here 0.00225. Column 3 is Err_max, which must have dropped between the first row
    // and the last.
    EXPECT_GE(table.back().v[5], 0.45 * 0.005);
    EXPECT_LT(table.back().v[3], table.front().v[3]);

    // The distribution's id, 7, names the file and is also the tag of every particle in it.
    const ParticleList list = read_list(r.dir.str() + "/plist_7.bin");
    EXPECT_EQ(list.head, 203);
    ASSERT_GT(list.tags.size(), 0u);
    EXPECT_LE(static_cast<long>(list.tags.size()), n);
    for (std::size_t k = 0; k < list.tags.size(); ++k) {
        const float x = list.xyz[3 * k], y = list.xyz[3 * k + 1], z = list.xyz[3 * k + 2];
        // The sphere is centred on the origin, so the distance is the plain length of the
        // position. The factor leaves room for float rounding of a particle lying right on the
        // surface.
        EXPECT_LE(std::sqrt(x * x + y * y + z * z), 0.05f * 1.000001f) << k;
        EXPECT_EQ(list.tags[k], 7);
        EXPECT_FLOAT_EQ(list.sizes[k], 0.005f);
    }
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("[ PARTICLE DISTRIBUTION GENERATION ]"), std::string::npos);
    // The deck's distribution lines give neither a transition width nor a smoothing factor, so 0.1
    // and 2.5 are the values filled in for omitted fields.
    for (const char* line :
         {"  Sampling method             poisson disk sampling\n",
          "  Max number of iterations    12\n", "  Particle spacing (fine)     0.005\n",
          "  Transition zone width       0.1\n", "  Smoothing length factor     2.5\n",
          "  SPH kernel type             Cubic spline\n"})
        EXPECT_NE(info.find(line), std::string::npos) << line << info;

    // The same input gives the same list, byte for byte.
    DeckRun again;
    // Poisson disk sampling draws random candidates, so equal files mean that the draws repeat
    // from run to run and do not depend on a clock or on the run directory.
    run_deck_text(again, sphere_deck());
    EXPECT_EQ(slurp(again.dir.str() + "/plist_7.bin"), slurp(r.dir.str() + "/plist_7.bin"));
}

// The newer parser hands its own instances to the generator; the classic reader's records
// must give the same distribution, title line included.
TEST(ParticleDistributionRun, BothReadersGiveTheSameDistribution) {
    // 144 characters, ending in a recognisable tail: a reader that cuts long lines would lose the
    // tail and fail the echo check at the end of the test.
    const std::string title = std::string(130, 'a') + "0123456789tail";
    const std::string deck = std::regex_replace(
        sphere_deck(), std::regex("\\*GENERATE_PARTICLE_DISTRIBUTION\n"),
        "*GENERATE_PARTICLE_DISTRIBUTION\n\"" + title + "\"\n");
    DeckRun parser, classic;
    run_deck_text(parser, deck);
    run_deck_text(classic, deck, {tervane::testing::kClassicReader});
    ASSERT_EQ(parser.res.exitCode, 0) << parser.res.out << parser.res.err;
    ASSERT_EQ(classic.res.exitCode, 0) << classic.res.out << classic.res.err;
    const std::string list = slurp(parser.dir.str() + "/plist_7.bin");
    // A particle takes 20 bytes (tag 4, coordinates 12, size 4), so 64000 bytes stand for about
    // 3200 particles. Without this floor two short or empty files would also compare equal.
    EXPECT_GT(list.size(), 4000u * 16u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(list == slurp(classic.dir.str() + "/plist_7.bin"));
    EXPECT_EQ(rows(parser.res.out).size(), 12u);
    // Cuts the console text from the table header up to the " 100%" mark, so text outside the
    // table cannot make the runs differ. The header must be there, as substr throws on a position
    // of npos; without the mark the cut runs to the end of the text.
    const auto row_text = [](const std::string& out) {
        const std::size_t a = out.find(" Iter");
        return out.substr(a, out.find(" 100%", a) - a);
    };
    EXPECT_EQ(row_text(parser.res.out), row_text(classic.res.out));
    for (const DeckRun* r : {&parser, &classic})
        EXPECT_NE(r->file("tervane.info").find("  TITLE" + std::string(23, ' ') + title + "\n"),
                  std::string::npos);
}

// Four *SMP threads relax to the bytes of one, with the ray votes of a part surface run on
// every thread.
TEST(ParticleDistributionRun, SmpThreadsGiveTheListOfOneThread) {
    const std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n"
                             "*COMPONENT_BOX\n1, 1, 2, 2, 2\n0, 0, 0, 1, 1, 1\n"
                             "*MAT_ELASTIC\n1, 1000, 2.1e11, 0.3\n*PART\n1, 1\n"
                             "*GEOMETRY_PART\n1\n1\n"
                             "*GENERATE_PARTICLE_DISTRIBUTION\n5, 0\n1, 0, 0.08\n0, 0, 4, 0\n"
                             "*END\n";
    DeckRun one, four;
    run_deck_text(one, deck);
    // *SMP goes in ahead of *END, which stays the last keyword of the deck.
    run_deck_text(four, std::regex_replace(deck, std::regex("\\*END\n"), "*SMP\n4\n*END\n"));
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
    // Shows that the second run really had four threads; had it fallen back to one, the comparison
    // below would prove nothing.
    EXPECT_NE(four.res.out.find(" Threads used:        4"), std::string::npos) << four.res.out;
    const std::string list = slurp(one.dir.str() + "/plist_5.bin");
    // The unit cube at spacing 0.08 has room for about 1 / 0.08^3 = 1953 particles; 24000 bytes
    // are reached at about 1200.
    EXPECT_GT(list.size(), 1500u * 16u);
    EXPECT_TRUE(list == slurp(four.dir.str() + "/plist_5.bin"));
}

TEST(ParticleDistributionRun, EstimateAboveTheLimitStopsBeforeSampling) {
    DeckRun r;
    // A hundredth of the usual spacing gives a million times the particles: 4189 becomes about
    // 4.19e9, above the limit of 1e9 and also above what a signed 32-bit count can hold.
    run_deck_text(r, sphere_deck("0.00005"));
    EXPECT_EQ(r.res.exitCode, 1);
    EXPECT_NE(r.res.err.find(" Error: Particle distribution exceeded limit.\n"
                             "        The defined spacing results in more particles than the "
                             "maximum allowed (1000000000).\n"
                             "        Adjust the spacing to reduce particle count.\n"),
              std::string::npos)
        << r.res.err;
    EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "plist_7.bin"));
}

TEST(ParticleDistributionRun, BadFieldsStopWithTheirMessage) {
    const std::string base = slurp(kDecks + "/particles/distribution_sphere.k");
    // Replaces both distribution lines at once. The cases show the field order of the first:
    // geometry, fine geometry, spacing, fine spacing, transition width, smoothing factor. Should
    // the pattern stop matching, the untouched deck would run through, and the cases would fail on
    // the exit code instead of passing unnoticed.
    const auto with = [&](const std::string& lines) {
        return std::regex_replace(base, std::regex("1, 0, 0.005\n0, 0, 0, 0\n"), lines);
    };
    struct Case {
        const char* what;
        std::string deck;
        const char* text;
    } cases[] = {
        {"no geometry", with("0, 0, 0.005\n0, 0, 0, 0\n"), " Invalid geometry ID"},
        {"unknown geometry", with("4, 0, 0.005\n0, 0, 0, 0\n"), " Invalid geometry ID"},
        {"unknown fine geometry", with("1, 4, 0.005, 0.0025\n0, 0, 0, 0\n"),
         " Invalid geometry ID"},
        {"fine geometry without fine spacing", with("1, 1, 0.005\n0, 0, 0, 0\n"), " Invalid value"},
        {"no spacing", with("1, 0, 0.0\n0, 0, 0, 0\n"), " Invalid value"},
        {"negative spacing", with("1, 0, -0.005\n0, 0, 0, 0\n"), " Invalid value"},
        {"negative transition", with("1, 0, 0.005, 0.0, -1.0\n0, 0, 0, 0\n"), " Invalid value"},
        {"negative factor", with("1, 0, 0.005, 0.0, 0.0, -2.0\n0, 0, 0, 0\n"), " Invalid value"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.what;
        // Both streams are searched, so the test does not fix which of them carries the message.
        EXPECT_NE((r.res.out + r.res.err).find(c.text), std::string::npos)
            << c.what << "\n"
            << r.res.out << r.res.err;
    }
}

// A cube of 2 x 2 x 2 elements over 0..1 as a part geometry, with a sphere carved out of one
// corner by a composite: the ray votes and face distances of the part surface decide.
TEST(ParticleDistributionRun, PartSurfaceAndCompositeBoundTheParticles) {
    // In the combine line the negative id takes sphere 2 away from geometry 1; the distribution
    // then fills the result, geometry 3.
    const std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n"
                             "*COMPONENT_BOX\n1, 1, 2, 2, 2\n0, 0, 0, 1, 1, 1\n"
                             "*MAT_ELASTIC\n1, 1000, 2.1e11, 0.3\n*PART\n1, 1\n"
                             "*GEOMETRY_PART\n1\n1\n"
                             "*GEOMETRY_SPHERE\n2\n1.0, 1.0, 1.0, 0.5\n"
                             "*GEOMETRY_COMBINE\n3\n1, -2\n"
                             "*GENERATE_PARTICLE_DISTRIBUTION\n5, 0\n3, 0, 0.1\n0, 0, 4, 0\n"
                             "*END\n";
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const ParticleList list = read_list(r.dir.str() + "/plist_5.bin");
    // The cube less an eighth of the sphere: about 935 cells of 0.1.
    EXPECT_GT(list.tags.size(), 700u);
    // The uncut cube would hold about 1000 and still fit these bounds, so the carving itself is
    // proved by the distance check in the loop.
    EXPECT_LT(list.tags.size(), 1150u);
    for (std::size_t k = 0; k < list.tags.size(); ++k) {
        const float x = list.xyz[3 * k], y = list.xyz[3 * k + 1], z = list.xyz[3 * k + 2];
        EXPECT_TRUE(x >= 0 && x <= 1 && y >= 0 && y <= 1 && z >= 0 && z <= 1) << k;
        const float dx = x - 1, dy = y - 1, dz = z - 1;
        EXPECT_GT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.5f * 0.999f) << k;
    }
    // The third field of the deck's last distribution line sets the iterations: 4 here, while the
    // sphere deck has 0 there and runs 12.
    EXPECT_EQ(rows(r.res.out).size(), 4u);
}

TEST(ParticleDistributionRun, SymmetryPlaneKeepsTheLargerHalf) {
    const std::string deck = "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n"
                             "*GEOMETRY_BOX\n1\n-1.0, -1.0, -1.0, 3.0, 1.0, 1.0\n"
                             "*BC_SYMMETRY\nX, 0, 0, 0, 0.0\n"
                             "*GENERATE_PARTICLE_DISTRIBUTION\n2, 0\n1, 0, 0.25\n0, 0, 2, 0\n"
                             "*END\n";
    DeckRun r;
    run_deck_text(r, deck);
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const ParticleList list = read_list(r.dir.str() + "/plist_2.bin");
    // 3 x 2 x 2 kept of the box's 16: about 768 particles of 0.25.
    EXPECT_GT(list.tags.size(), 550u);
    // Both bounds matter: an uncut box would give about 16 / 0.25^3 = 1024 particles, and the
    // smaller half, x from -1 to 0, about 256.
    EXPECT_LT(list.tags.size(), 950u);
    for (std::size_t k = 0; k < list.tags.size(); ++k)
        EXPECT_GE(list.xyz[3 * k], 0.0f) << k;
}

// ---- *VUVEDAD -----------------------------------------------------------------------------

std::string cube_deck(const std::string& extra, const std::string& counts = "1, 1, 1") {
    // The default counts give a unit cube of one element; any other counts string gives a 2 x 2 x
    // 0.5 plate. extra must end in a newline, because *END follows it directly.
    return "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*COMPONENT_BOX\n1, 1, " + counts + "\n0, 0, 0, " +
           (counts == "1, 1, 1" ? "1, 1, 1" : "2, 2, 0.5") +
           "\n*MAT_ELASTIC\n1, 1000, 2.1e11, 0.3\n*PART\n1, 1\n" + extra + "*END\n";
}

TEST(SphMapRun, OneHexahedronSampledIntoCellCentres) {
    struct Case {
        const char* edge;
        const char* cells;
        std::vector<float> at; // particle coordinates per axis
    } cases[] = {
        {"0.5", " Number of cells:           3           3           3\n", {0.25f, 0.75f}},
        {"1.0", " Number of cells:           2           2           2\n", {0.5f}},
    };
    // The reported cells are one more per axis than the particles. For edge 0.5 the centres 0.25
    // and 0.75 lie in the cube, while a third at 1.25 would be outside, so 3 cells an axis leave 2
    // x 2 x 2 = 8 particles.
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, cube_deck(std::string("*VUVEDAD\n1, ") + c.edge + "\n"));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        EXPECT_NE(r.res.out.find(c.cells), std::string::npos) << r.res.out;
        const std::size_t n = c.at.size() * c.at.size() * c.at.size();
        EXPECT_NE(r.res.out.find(" Number of SPH nodes:           " + std::to_string(n) + "\n"),
                  std::string::npos)
            << r.res.out;
        const ParticleList list = read_list(r.dir.str() + "/plist_1.bin");
        ASSERT_EQ(list.tags.size(), n);
        // z layer by z layer, y row by y row, x fastest.
        std::size_t k = 0;
        // For edge 0.5 this expects particle 1 at (0.75, 0.25, 0.25) and particle 4, the first of
        // the upper layer, at (0.25, 0.25, 0.75).
        for (const float z : c.at)
            for (const float y : c.at)
                for (const float x : c.at) {
                    EXPECT_FLOAT_EQ(list.xyz[3 * k], x);
                    EXPECT_FLOAT_EQ(list.xyz[3 * k + 1], y);
                    EXPECT_FLOAT_EQ(list.xyz[3 * k + 2], z);
                    EXPECT_FLOAT_EQ(list.sizes[k], std::stof(c.edge));
                    EXPECT_EQ(list.tags[k], 1);
                    ++k;
                }
    }
}

TEST(SphMapRun, UnknownPartAndNonPositiveEdgeStop) {
    struct Case {
        const char* card;
        const char* text;
    } cases[] = {{"*VUVEDAD\n9, 0.5\n", " Invalid part ID"},
                 {"*VUVEDAD\n1, 0.0\n", " Invalid value"},
                 {"*VUVEDAD\n1, -0.5\n", " Invalid value"}};
    for (const Case& c : cases) {
        DeckRun r;
        run_deck_text(r, cube_deck(c.card));
        EXPECT_EQ(r.res.exitCode, 1) << c.card;
        EXPECT_NE((r.res.out + r.res.err).find(c.text), std::string::npos)
            << c.card << r.res.out << r.res.err;
        EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "plist_1.bin"));
    }
}

// ---- *COLLAPSE_PART_THICKNESS --------------------------------------------------------------

struct TestMesh {
    std::vector<std::string> nodes;
    // One entry per element line: element id, part id, then eight node ids.
    std::vector<std::vector<int>> elements;
};

TestMesh read_test_mesh(const std::string& text) {
    TestMesh m;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        // An empty line is no hazard here, since line[0] of an empty string is the null character;
        // within a section it then fails the width check.
        if (line[0] == '*') {
            section = line;
            continue;
        }
        if (section == "*NODE") {
            EXPECT_EQ(line.size(), 56u) << line;
            m.nodes.push_back(line);
        } else if (section == "*ELEMENT_SOLID") {
            EXPECT_EQ(line.size(), 80u) << line;
            std::vector<int> v;
            // Cuts by column, not at blanks, because ids filling all 8 characters would run
            // together. 80 characters give ten values.
            for (std::size_t c = 0; c + 8 <= line.size(); c += 8)
                v.push_back(std::stoi(line.substr(c, 8)));
            m.elements.push_back(v);
        }
    }
    return m;
}

TEST(TestMeshRun, OneLayerPlateGivesOneElementPerHexahedron) {
    DeckRun r;
    run_deck_text(r, cube_deck("*COLLAPSE_PART_THICKNESS\n1\n6, 1\n", "2, 2, 1"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.res.out.find(" Processing part ID:           1\n"), std::string::npos);
    const std::string text = slurp(r.dir.str() + "/test_mesh.k");
    EXPECT_EQ(text.rfind("*NODE\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n*ELEMENT_SOLID\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), "*END\n");
    const TestMesh m = read_test_mesh(text);
    // 2 x 2 x 1 elements have 3 x 3 x 2 = 18 nodes.
    EXPECT_EQ(m.nodes.size(), 18u);
    ASSERT_EQ(m.elements.size(), 4u);
    std::vector<int> ids;
    for (const std::vector<int>& e : m.elements) {
        ids.push_back(e[0]);
        EXPECT_EQ(e[1], 1);
        std::vector<int> nodes(e.begin() + 2, e.end());
        // unique only finds equal neighbours, so the ids must be sorted first; a repeated corner
        // would then move the returned end forward.
        std::sort(nodes.begin(), nodes.end());
        EXPECT_EQ(std::unique(nodes.begin(), nodes.end()), nodes.end()); // eight corners
    }
    // Sorted because the test requires the ids to be 1 to 4 without fixing the order in which the
    // elements are written.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4}));
}

TEST(TestMeshRun, CubeGivesThreePairsWithIdsThatCanBeReadBack) {
    DeckRun r;
    run_deck_text(r, cube_deck("*COLLAPSE_PART_THICKNESS\n1\n6, 1\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const TestMesh m = read_test_mesh(slurp(r.dir.str() + "/test_mesh.k"));
    EXPECT_EQ(m.nodes.size(), 8u);
    // The cube is equally thick along x, y and z, so each of its three pairs of opposite faces
    // yields an element on the same 8 nodes. The plate's 1 x 1 x 0.5 hexahedra yield one each.
    ASSERT_EQ(m.elements.size(), 3u);
    EXPECT_EQ(m.elements[0][0], 1);
    EXPECT_EQ(m.elements[1][0], 2);
    EXPECT_EQ(m.elements[2][0], 3);
    // A part that is not there selects nothing: the file holds its three keyword lines.
    DeckRun none;
    // Unlike *VUVEDAD, which stops on an unknown part, this keyword lets the run finish with exit
    // code 0 and still writes the file.
    run_deck_text(none, cube_deck("*COLLAPSE_PART_THICKNESS\n1\n6, 9\n"));
    ASSERT_EQ(none.res.exitCode, 0) << none.res.out << none.res.err;
    EXPECT_EQ(slurp(none.dir.str() + "/test_mesh.k"), "*NODE\n*ELEMENT_SOLID\n*END\n");
}

} // namespace
