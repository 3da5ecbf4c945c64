// Initial material directions through the program: a forming-material block of 4 x 4 x 3
// hexahedra (x, y -0.02..0.02, z 0..0.03; elements 1-48, nodes 1-100), its frames set from
// node values, vectors, a path or a wrap axis, and read back from the first result state
// (chunks 1056 and 1057) and the diagnostic file.

#include "output/trv_reader.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/components/directions.k";
constexpr const char* kWrapCommand = "*INITIAL_MATERIAL_DIRECTION_WRAP\n1, 6, 1\n"
                                     "0, 0, 0, 0, 0, 1, 0, 1\n";

using Vec = std::array<double, 3>;

struct DirectionRun {
    tervane::testing::ProgramResult result;
    std::string info, diagnostics;
    std::vector<std::int32_t> elements;
    std::int32_t material = 0, per_element = 0;
    std::vector<Vec> vectors; // per element per_element vectors
};

DirectionRun run(const std::string& command) {
    std::string deck = slurp(kDeck);
    deck.replace(deck.find(kWrapCommand), std::string(kWrapCommand).size(), command);
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    DirectionRun r;
    r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    r.info = slurp(dir.str() + "/out/tervane.info");
    r.diagnostics = slurp(dir.str() + "/out/material_direction.out");
    if (r.result.exitCode != 0) return r;
    const auto db = trv_reader::readDatabase(dir.str() + "/out/tervane.trv");
    const auto state = trv_reader::readStateFile(dir.str() + "/out/tervane_0000.trv", db.flags);
    const auto ids = trv_reader::chunksWithTag(state, 1056);
    const auto dirs = trv_reader::chunksWithTag(state, 1057);
    if (ids.size() != 1 || dirs.size() != 1) return r;
    r.material = trv_reader::i32At(dirs[0]->payload, 8);
    r.per_element = trv_reader::i32At(dirs[0]->payload, 12);
    for (std::size_t o = 12; o + 4 <= ids[0]->payload.size(); o += 4)
        r.elements.push_back(trv_reader::i32At(ids[0]->payload, o));
    for (std::size_t o = 16; o + 12 <= dirs[0]->payload.size(); o += 12)
        r.vectors.push_back({trv_reader::f32At(dirs[0]->payload, o),
                             trv_reader::f32At(dirs[0]->payload, o + 4),
                             trv_reader::f32At(dirs[0]->payload, o + 8)});
    return r;
}

double dot(const Vec& a, const Vec& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void expect_vector(const Vec& got, const Vec& want, const std::string& where) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)], 1e-6)
            << where;
}

// Every element of the block listed with three directions.
void expect_all_listed(const DirectionRun& r) {
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    EXPECT_EQ(r.material, 1);
    EXPECT_EQ(r.per_element, 3);
    ASSERT_EQ(r.elements.size(), 48u);
    for (std::size_t k = 0; k < 48; ++k)
        EXPECT_EQ(r.elements[k], static_cast<std::int32_t>(k + 1));
    ASSERT_EQ(r.vectors.size(), 3u * 48u);
}

} // namespace

// Node values along y and z everywhere give every element the frame (y, z, x).
TEST(MaterialDirectionRun, NodeValuesReachTheResultState) {
    std::string command = "*INITIAL_MATERIAL_DIRECTION\n";
    for (int n = 1; n <= 100; ++n)
        command += std::to_string(n) + ", 0, 1, 0, 0, 0, 1\n";
    const DirectionRun r = run(command);
    expect_all_listed(r);
    for (std::size_t e = 0; e < 48 && e * 3 + 2 < r.vectors.size(); ++e) {
        expect_vector(r.vectors[3 * e], {0, 1, 0}, "d1 " + std::to_string(e + 1));
        expect_vector(r.vectors[3 * e + 1], {0, 0, 1}, "d2 " + std::to_string(e + 1));
        expect_vector(r.vectors[3 * e + 2], {1, 0, 0}, "d3 " + std::to_string(e + 1));
    }
    EXPECT_NE(r.info.find("  Direction type              node values\n"
                          "  Number of nodes             100\n"),
              std::string::npos);
}

// Two vectors, one of its components a function of the element centre: a = (1, 0, 0) and
// b = (0, 1, 0) give (x, y, z); the function ID is echoed as given.
TEST(MaterialDirectionRun, VectorsWithAFunction) {
    const DirectionRun r = run("*FUNCTION\n7\n1.0 + 0*x\n*INITIAL_MATERIAL_DIRECTION_VECTOR\n"
                               "1, 6, 1\nfcn(7), 0, 0, 0, 1, 0, 0, 0\n");
    expect_all_listed(r);
    for (std::size_t e = 0; e < 48 && e * 3 + 2 < r.vectors.size(); ++e) {
        expect_vector(r.vectors[3 * e], {1, 0, 0}, "d1 " + std::to_string(e + 1));
        expect_vector(r.vectors[3 * e + 1], {0, 1, 0}, "d2 " + std::to_string(e + 1));
        expect_vector(r.vectors[3 * e + 2], {0, 0, 1}, "d3 " + std::to_string(e + 1));
    }
    EXPECT_NE(r.info.find("  Direction type              vector\n"), std::string::npos);
    EXPECT_NE(r.info.find("  x1 (function ID)            7\n"), std::string::npos) << r.info;
    EXPECT_TRUE(r.diagnostics.empty());
}

// Wrapped about the z axis: the first direction is the axis everywhere; the elements on the
// side faces take the outward face normal as third direction; the inner elements, whose only
// boundary faces (if any) lie across the axis, take theirs from the smoothing.
TEST(MaterialDirectionRun, WrapAndSmoothing) {
    const DirectionRun r = run(kWrapCommand);
    expect_all_listed(r);
    std::istringstream lines(r.diagnostics);
    int written = 0;
    for (std::string line; std::getline(lines, line);)
        ++written;
    EXPECT_EQ(written, 36); // switch 1: one line per element with a side face
    for (std::size_t e = 0; e < 48 && e * 3 + 2 < r.vectors.size(); ++e) {
        const Vec d1 = r.vectors[3 * e], d2 = r.vectors[3 * e + 1], d3 = r.vectors[3 * e + 2];
        expect_vector(d1, {0, 0, 1}, "d1 " + std::to_string(e + 1));
        EXPECT_NEAR(dot(d2, d2), 1.0, 1e-6) << e + 1;
        EXPECT_NEAR(dot(d2, d3), 0.0, 1e-6) << e + 1;
        EXPECT_NEAR(d2[2], 0.0, 1e-6) << e + 1;
    }
    // Element 2 (x -0.01..0, y -0.02..-0.01, bottom layer) faces y = -0.02.
    if (r.vectors.size() == 144) expect_vector(r.vectors[5], {0, -1, 0}, "d3 of element 2");
    EXPECT_NE(r.info.find("[ INITIAL MATERIAL DIRECTION ]\n\n  COMMAND ID                  1\n"
                          "  TITLE                       -no title-\n"
                          "  Direction type              wrap\n"),
              std::string::npos)
        << r.info;
}

// Along a path parallel to z the first direction is z.
TEST(MaterialDirectionRun, PathGivesTheFirstDirection) {
    const DirectionRun r = run("*PATH\n5\n0.05, 0, -1\n0.05, 0, 1\n"
                               "*INITIAL_MATERIAL_DIRECTION_PATH\n1, 6, 1, 5\n0\n");
    expect_all_listed(r);
    for (std::size_t e = 0; e < 48 && e * 3 < r.vectors.size(); ++e)
        expect_vector(r.vectors[3 * e], {0, 0, 1}, "d1 " + std::to_string(e + 1));
    EXPECT_NE(r.info.find("  Path ID                     5\n"), std::string::npos);
}

// Two pieces on either side of the block, along z at x = -0.05 and along y at x = 0.05 (z =
// 0.015): the first direction turns from the nearer piece's towards the other's by the share
// d1 / (d1 + d2). The elements of the x = -0.02 side keep it as it is (their x face lies
// along it).
TEST(MaterialDirectionRun, PathPiecesOnBothSidesBlend) {
    const DirectionRun r = run("*PATH\n5\n-0.05, 0, -1\n-0.05, 0, 1\n1e11, 1e11, 1e11\n"
                               "0.05, -1, 0.015\n0.05, 1, 0.015\n"
                               "*INITIAL_MATERIAL_DIRECTION_PATH\n1, 6, 1, 5\n0\n");
    expect_all_listed(r);
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j) {
            const int e = 1 + 4 * j + 16 * k; // i = 0: centre x = -0.015
            const double x = -0.015, y = -0.015 + 0.01 * j, z = 0.005 + 0.01 * k;
            const double d1 = std::sqrt((x + 0.05) * (x + 0.05) + y * y);
            const double d2 = std::sqrt((x - 0.05) * (x - 0.05) + (z - 0.015) * (z - 0.015));
            const double s = d1 / (d1 + d2), length = std::sqrt(s * s + (1 - s) * (1 - s));
            if (r.vectors.size() == 144)
                expect_vector(r.vectors[3 * std::size_t(e - 1)], {0, s / length, (1 - s) / length},
                              "d1 " + std::to_string(e));
        }
}

// Unknown functions and paths stop the run naming the field.
TEST(MaterialDirectionRun, UnknownFunctionOrPathStops) {
    const struct {
        const char* command;
        const char* text;
    } cases[] = {
        {"*INITIAL_MATERIAL_DIRECTION_VECTOR\n1, 6, 1\n1, 0, 0, 0, fcn(9), 0, 0, 0\n",
         "Invalid function ID"},
        {"*INITIAL_MATERIAL_DIRECTION_PATH\n1, 6, 1, 77\n0\n", "Invalid path ID"},
    };
    for (const auto& c : cases) {
        const DirectionRun r = run(c.command);
        EXPECT_EQ(r.result.exitCode, 1) << c.command << r.result.out;
        EXPECT_NE((r.result.out + r.result.err).find(c.text), std::string::npos)
            << c.command << r.result.out;
    }
}
