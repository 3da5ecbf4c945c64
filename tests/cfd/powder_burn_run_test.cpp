// Propellant grains without a CFD domain: the cube grain regresses at 1 m/s, its volume and
// burning area follow the shrinking cube, and the grain set-up finds grains by connectivity.
#include "cfd/powder_burn.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::testing;

namespace {

std::string cube_deck(const std::string& extra) {
    return "*UNIT_SYSTEM\nSI\n"
           "*TIME\n0.004, 0.9, 0, 1.0e-6\n"
           "*OUTPUT\n1.0e-3, 2.0e-4, 1.0\n"
           "*COMPONENT_BOX\n1, 1, 4, 4, 4\n0, 0, 0, 0.02, 0.02, 0.02\n"
           "*MAT_POWDER_BURN\n1, 1600, 0, 0.3\n"
           "*PART\n1, 1\n" +
           extra + "*END\n";
}

std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        std::vector<double> row;
        for (double v; in >> v;)
            row.push_back(v);
        out.push_back(row);
    }
    return out;
}

std::vector<std::string> table_rows(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#%", 0) == 0) out.push_back(line);
    return out;
}

} // namespace

TEST(PowderBurnShape, CubeGrainRecedesAtOneMetrePerSecond) {
    DeckRun r;
    run_deck_text(r, cube_deck(""));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string file = r.file("powder_burn_shape_function.out");
    const auto ids = table_rows(file);
    ASSERT_EQ(ids.size(), 2u) << file;
    EXPECT_EQ(ids[0], "#%1" + std::string(59, ' ') + "         1");
    EXPECT_EQ(ids[1], "#%TOTAL" + std::string(55, ' ') + "         0");
    const auto data = rows(file);
    ASSERT_GE(data.size(), 15u) << file;
    double last_t = -1.0;
    for (const auto& row : data) {
        ASSERT_EQ(row.size(), 5u);
        SCOPED_TRACE(row[0]);
        EXPECT_GT(row[0], last_t);
        last_t = row[0];
        EXPECT_EQ(row[1], 1.0);
        const double d = row[2];
        EXPECT_NEAR(d, row[0], 1.0e-6 * std::max(row[0], 1.0e-3));
        if (d > 0.004) continue;
        const double edge = 0.02 - 1.98 * d;
        EXPECT_NEAR(row[3], edge * edge * edge, 0.02 * edge * edge * edge);
        EXPECT_NEAR(row[4], 6.0 * edge * edge, 0.03 * 6.0 * edge * edge);
    }
    EXPECT_GT(last_t, 0.0035);
    const std::string echo = slurp(r.dir.str() + "/out/tervane.info");
    EXPECT_NE(echo.find("[ POWDER BURN ]\n\n  Part ID                     1\n"
                        "  Number of grains            1\n"),
              std::string::npos)
        << echo;
}

// A receding surface node's displacement goes where the node goes: every node's displacement
// equals its path from where it started, and the corner, edge and face nodes of the cube move
// inward along their diagonals and normals by their regression factors (1.73, 1.41 and 0.99).
TEST(PowderBurnShape, DisplacementsFollowTheRecedingSurface) {
    InProcessRun r;
    std::string deck = cube_deck("");
    deck.replace(deck.find("0.004, 0.9"), 10, "2.0e-4, 0.9");
    r.build(deck);
    r.run();
    const double t = time_data[kCurrentTime];
    ASSERT_GT(t, 1.9e-4);
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_ini_coord);
    const double* u = ptr(ip_node_disp);
    for (std::int64_t k = 0; k < 3 * std::int64_t{node_total}; ++k)
        ASSERT_NEAR(u[k], x[k] - x0[k], 1.0e-15) << "node " << k / 3 + 1 << " component " << k % 3;
    struct Case {
        const char* name;
        double at[3];     // where the node started
        double along[3];  // its displacement over t
    } cases[] = {
        {"Corner", {0, 0, 0}, {1, 1, 1}},
        {"FarCorner", {0.02, 0.02, 0.02}, {-1, -1, -1}},
        {"Edge", {0, 0.01, 0}, {1, 0, 1}},
        {"Face", {0.01, 0.02, 0.01}, {0, -0.99, 0}},
        {"Inside", {0.01, 0.01, 0.01}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t n = -1;
        for (std::int64_t m = 0; m < node_total && n < 0; ++m)
            if (std::fabs(x0[3 * m] - c.at[0]) + std::fabs(x0[3 * m + 1] - c.at[1]) +
                    std::fabs(x0[3 * m + 2] - c.at[2]) <
                1.0e-9)
                n = m;
        ASSERT_GE(n, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(u[3 * n + k], c.along[k] * t, 0.02 * t) << "component " << k;
    }
}

// Once elements have burnt away, the faces they uncovered burn too: the burning area is the
// area of the external faces of the elements still standing, as the surface flags say after
// the erosion, and faces no longer external count no more.
TEST(PowderBurnShape, ErodedElementsUncoverTheFacesBehindThem) {
    struct Case {
        const char* name;
        const char* end;
    } cases[] = {{"BeforeErosion", "2.0e-4"}, {"Eroding", "1.9e-3"}, {"Late", "1.98e-3"}};
    std::int32_t failed_before = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessRun r;
        r.build(std::string("*UNIT_SYSTEM\nSI\n*TIME\n") + c.end +
                ", 0.9, 0, 1.0e-6\n*OUTPUT\n1.0, 1.0, 1.0\n"
                "*COMPONENT_BOX\n1, 1, 5, 3, 2\n0, 0, 0, 0.01, 0.006, 0.004\n"
                "*MAT_POWDER_BURN\n1, 1600, 0, 0.3\n*PART\n1, 1\n*END\n");
        r.run();
        // One more step that moves nothing, on the flags as they stand now.
        time_data[kTimeStep] = 0.0;
        powder_burn_shape_step();
        double area = 0.0;
        std::int32_t failed = 0;
        for (std::int32_t j = at(ip_pburn_ptr_element, 1); j < at(ip_pburn_ptr_element, 2); ++j) {
            const std::int32_t e = at(ip_pburn_element, 2 * j - 1), t = at(ip_pburn_element, 2 * j);
            if (element_fail(e, t) == 1) {
                ++failed;
                continue;
            }
            std::int32_t faces[6], count = 0;
            element_faces(e, t, faces, count);
            for (std::int32_t k = 0; k < count; ++k)
                if (faces[k] > 0 && at(ip_face_ext, faces[k]) != 0) area += at(ip_face_area, faces[k]);
        }
        EXPECT_EQ(at(ip_pburn_rgrain, 5), area);
        EXPECT_GT(area, 0.0);
        if (failed_before < 0) EXPECT_EQ(failed, 0);
        else EXPECT_GT(failed, failed_before);
        failed_before = failed;
    }
}

// Grains follow connectivity, not parts: two powder cubes sharing a face are one grain, apart
// (or with coincident but unmerged nodes) they are two; the elements of an elastic block that
// hold a powder node join the grain, with their volume and their external faces.
TEST(PowderBurnShape, GrainsAreConnectedSetsOfElements) {
    const std::string second = "*COMPONENT_BOX\n2, 2, 2, 2, 2\n";
    const std::string touching = "0.02, 0, 0, 0.03, 0.01, 0.01\n";
    const std::string powder = "*MAT_POWDER_BURN\n2, 1600, 0, 0.3\n*PART\n2, 2\n";
    const std::string elastic = "*MAT_ELASTIC\n2, 7800, 2.0e11, 0.3\n*PART\n2, 2\n";
    const std::string merged = "*MERGE_DUPLICATED_NODES\nP, 2, P, 1, 1.0e-6\n";
    const double cube_v = 8.0e-6, cube_a = 2.4e-3;
    struct Case {
        const char* name;
        std::string extra;
        int grains;
        double volume, area; // of grain 1 at time 0
    } cases[] = {
        {"Touching", second + touching + powder + merged, 1, cube_v + 1.0e-6,
         cube_a - 1.0e-4 + 5.0e-4},
        {"Unmerged", second + touching + powder, 2, cube_v, cube_a},
        {"Apart", second + "0.03, 0, 0, 0.04, 0.01, 0.01\n" + powder, 2, cube_v, cube_a},
        // The four elastic elements on the shared face: half the block, and their eight faces
        // on the block's sides.
        {"ElasticNeighbour", second + touching + elastic + merged, 1, cube_v + 0.5e-6,
         cube_a - 1.0e-4 + 8 * 2.5e-5},
        // Three long elements held by their corner nodes: 67 elements of two sizes, the last
        // three past any grouping by four; no face is shared.
        {"UnequalElements", "*COMPONENT_BOX\n2, 2, 3, 1, 1\n" + touching + powder + merged, 1,
         cube_v + 1.0e-6, cube_a + 6.0e-4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun r;
        std::string deck = cube_deck(c.extra);
        deck.replace(deck.find("0.004, 0.9"), 10, "1.0e-5, 0.9");
        run_deck_text(r, deck);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        const auto ids = table_rows(r.file("powder_burn_shape_function.out"));
        EXPECT_EQ(static_cast<int>(ids.size()), c.grains + 1);
        const auto data = rows(r.file("powder_burn_shape_function.out"));
        ASSERT_GE(data.size(), static_cast<std::size_t>(c.grains));
        EXPECT_EQ(data[0][1], 1.0);
        EXPECT_NEAR(data[0][3], c.volume, 1.0e-3 * c.volume);
        EXPECT_NEAR(data[0][4], c.area, 1.0e-3 * c.area);
    }
}

// With particle domains, every grain must belong to one of them; a grain that does not stops
// the set-up naming its part.
TEST(PowderBurnShape, GrainOutsideTheParticleDomainsStopsNamingItsPart) {
    DeckRun r;
    run_deck_with(r, std::string(TERVANE_TEST_DECKS) + "/particles/plate_over_blast.k",
                  "*COMPONENT_BOX\n2, 2, 2, 2, 2\n0.2, 0.2, 0.6, 0.3, 0.3, 0.7\n"
                  "*MAT_POWDER_BURN\n2, 1600, 0, 0.3\n*PART\n2, 2\n");
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out << r.res.err;
    EXPECT_NE((r.res.out + r.res.err).find("grains of part 2 belong to no particle domain"),
              std::string::npos)
        << r.res.out << r.res.err;
}
