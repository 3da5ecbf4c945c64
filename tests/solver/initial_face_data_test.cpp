// Initial face data: where the values of each record land among the faces of a small model,
// and on the cube a record whose nodes are no node stops the run naming it while a record
// whose nodes name no outer face is skipped without a message.
#include "solver/initial_face_data.hpp"

#include "model/element_fixture.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

class InitialFaceData : public elementtest::ElementModel {
  protected:
    // The face whose corners are these nodes (internal indices, any order), from the face
    // records themselves.
    static std::int32_t face_of(std::vector<std::int32_t> corners) {
        corners.resize(4, 0);
        std::sort(corners.begin(), corners.end());
        for (std::int32_t f = 1; f <= tervane::face_total; ++f) {
            std::vector<std::int32_t> c;
            for (int k = 1; k <= 4; ++k)
                c.push_back(tervane::at(tervane::ip_face_1, 6 * std::int64_t{f - 1} + k));
            std::sort(c.begin(), c.end());
            if (c == corners) return f;
        }
        return 0;
    }
};

TEST_F(InitialFaceData, ValuesLandOnTheNamedOuterFaces) {
    using namespace tervane;
    build_faces({{1, 2}, {2, 2}, {1, 1}});
    const std::int32_t faces = face_total;
    elementtest::zeros(ip_face_ini_val, 4 * faces);
    elementtest::zeros(ip_face_val, 4 * faces);
    // User node ids are 100 + index.
    const std::vector<std::int32_t> ints = {
        105, 106, 107, 108, // top of hexahedron 1
        108, 107, 106, 105, // the same face again, the other way round: this one stands
        102, 103, 107, 106, // shared by both hexahedra: inside, no values
        105, 113, 106, 0,   // a triangle of the tetrahedron
    };
    const std::vector<double> reals = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    db_append(ip_ikey, 222, ints.data(), static_cast<std::int32_t>(ints.size()));
    db_append(ip_rkey, 222, reals.data(), static_cast<std::int32_t>(reals.size()));
    keyword_counts[222 - 1] = 4;
    initial_face_data_setup();

    const std::int32_t top = face_of({5, 6, 7, 8}), tri = face_of({5, 6, 13});
    ASSERT_NE(top, 0);
    ASSERT_NE(tri, 0);
    ASSERT_NE(face_of({2, 3, 6, 7}), 0);
    for (std::int32_t f = 1; f <= faces; ++f)
        for (int k = 0; k < 4; ++k) {
            const float want = f == top   ? static_cast<float>(5 + k)
                               : f == tri ? static_cast<float>(13 + k)
                                          : 0.0f;
            EXPECT_EQ(at(ip_face_ini_val, k * faces + f), want) << f << " " << k;
            EXPECT_EQ(at(ip_face_val, k * faces + f), want) << f << " " << k;
        }
}

TEST(InitialFaceDataRun, UnknownNodeStopsAndUnmatchedFaceIsSkipped) {
    const struct {
        const char* records;
        int exit_code;
        const char* message;
    } cases[] = {
        {"999999, 2, 3, 0, 1.0e5, 1.2, 300.0, 0.0\n", 1, " Invalid node ID"},
        // Nodes 1 and 27 are opposite corners of the cube: no face holds both.
        {"1, 27, 3, 0, 1.0e5, 1.2, 300.0, 0.0\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/energy/cube.k");
        deck.erase(deck.find("*END"));
        std::ofstream(dir.path() / "deck.k") << deck << "*INITIAL_FACE_DATA\n"
                                             << c.records << "*END\n";
        fs::create_directory(dir.path() / "out");
        const auto res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
        EXPECT_EQ(res.exitCode, c.exit_code) << c.records << res.out << res.err;
        if (c.message) {
            EXPECT_NE(res.out.find(c.message), std::string::npos) << res.out;
            EXPECT_NE(res.out.find("INITIAL_FACE_DATA"), std::string::npos) << res.out;
        }
    }
}

} // namespace
