#include "function_fixture.hpp"

#include "core/attn_log.hpp"
#include "core/named_arrays.hpp"
#include "functions/conditions.hpp"
#include "functions/function_eval.hpp"
#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include "support/run_program.hpp"

#include <cmath>
#include <limits>
#include <vector>

using namespace tervane;
using modeltest::FunctionFixture;

namespace {

// A condition written as tokens: numbers are operands, the rest token codes.
struct Token {
    std::int32_t code;
    double value;
};
Token num(double v) {
    return {4000, v};
}
constexpr Token kOpen{1000, 0}, kClose{1001, 0}, kAnd{900, 0}, kOr{901, 0}, kEq{902, 0},
    kGt{903, 0}, kLt{904, 0}, kNe{905, 0}, kLe{906, 0}, kGe{907, 0}, kEqEq{908, 0}, kEmpty{0, 0};

std::int32_t decide(std::initializer_list<Token> tokens) {
    std::vector<std::int32_t> codes;
    std::vector<double> values;
    for (const Token& t : tokens) {
        codes.push_back(t.code);
        values.push_back(t.value);
    }
    return condition_eval(codes.data(), values.data(), static_cast<std::int32_t>(codes.size()));
}

class Conditions : public FunctionFixture {};

TEST_F(Conditions, BracketsComparisonsAndLogic) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(
        decide({kOpen, num(1), kLt, num(2), kClose, kAnd, kOpen, num(3), kGt, num(4), kClose}), 0);
    EXPECT_EQ(decide({kOpen, num(1), kLt, num(2), kClose, kOr, kOpen, num(3), kGt, num(4), kClose}),
              1);
    // Empty slots between the tokens are passed over; brackets nest.
    EXPECT_EQ(decide({kOpen, kOpen, num(2), kEmpty, kGe, num(2), kClose, kAnd, kOpen, num(1), kNe,
                      num(0), kClose, kClose}),
              1);
    EXPECT_EQ(decide({num(3), kLe, num(2)}), 0);
    EXPECT_EQ(decide({num(3), kEqEq, num(3)}), 1);
    // "&&" and "||" have equal rank and group from the left.
    EXPECT_EQ(decide({num(1), kOr, num(0), kAnd, num(0)}), 0);
    // A comparison with NaN is false, except "!=".
    EXPECT_EQ(decide({num(nan), kEqEq, num(nan)}), 0);
    EXPECT_EQ(decide({num(nan), kLe, num(1)}), 0);
    EXPECT_EQ(decide({num(nan), kGe, num(1)}), 0);
    EXPECT_EQ(decide({num(nan), kNe, num(1)}), 1);
    // A "(" without a later ")" ends the reduction: only the final walk remains, and its 0
    // makes the condition false although 0 < 1 holds.
    EXPECT_EQ(decide({num(0), kLt, num(1)}), 1);
    EXPECT_EQ(decide({kOpen, num(0), kLt, num(1)}), 0);
    // The final walk: 0 makes it false, 2 true again, other values leave it.
    EXPECT_EQ(decide({num(0), num(2)}), 1);
    EXPECT_EQ(decide({num(2), num(0), num(5)}), 0);
}

TEST_F(Conditions, ASingleEqualsSignLeavesANote) {
    const std::string path = (dir_ / "tervane.attn").string();
    attn_log_open(path, "1.0.0", "1");
    EXPECT_EQ(decide({num(2), kEq, num(2)}), 1);
    EXPECT_EQ(decide({num(2), kEqEq, num(2)}), 1); // no note
    // In list mode a condition is evaluated the same way.
    EXPECT_EQ(list("1 = 1"), (std::vector<std::int32_t>{1}));
    attn_log_close();
    const std::string attn = tervane::testing::slurp(path);
    std::size_t entries = 0;
    for (std::size_t at = attn.find("[[log]]"); at != std::string::npos;
         at = attn.find("[[log]]", at + 1))
        ++entries;
    EXPECT_EQ(entries, 2u) << attn;
    EXPECT_NE(attn.find("tag = 18\nnote = \"In ~if clauses please use == and not = as comparison "
                        "operator\""),
              std::string::npos)
        << attn;
}

// The six faces of the unit cube with outward normals, corners from the node numbering
// 1-4 at z = 0 and 5-8 at z = 1.
struct CubeFace {
    double centre[3];
    double normal[3];
    std::int32_t nodes[4];
};
const CubeFace kCube[6] = {
    {{0.5, 0.5, 0.0}, {0, 0, -1}, {1, 2, 3, 4}}, {{0.5, 0.5, 1.0}, {0, 0, 1}, {5, 6, 7, 8}},
    {{0.0, 0.5, 0.5}, {-1, 0, 0}, {1, 4, 8, 5}}, {{1.0, 0.5, 0.5}, {1, 0, 0}, {2, 3, 7, 6}},
    {{0.5, 0.0, 0.5}, {0, -1, 0}, {1, 2, 6, 5}}, {{0.5, 1.0, 0.5}, {0, 1, 0}, {4, 3, 7, 8}},
};

TEST_F(Conditions, ClosedSurfaceArithmetic) {
    SurfaceSums cube;
    for (const CubeFace& f : kCube)
        surface_sums_add(cube, f.centre, f.normal, 1.0);
    double volume = 0.0;
    EXPECT_TRUE(surface_volume(cube, volume));
    EXPECT_DOUBLE_EQ(volume, 1.0);
    EXPECT_DOUBLE_EQ(cube.area, 6.0);

    // The closest pair of the three estimates counts.
    SurfaceSums s;
    s.volume[0] = 1.0;
    s.volume[1] = -1.0;
    s.volume[2] = 0.5;
    EXPECT_TRUE(surface_volume(s, volume));
    EXPECT_DOUBLE_EQ(volume, 1.0);
    // Estimates 1, 0.5 and 0.2: the closest pair 0.5 and 0.2 has the ratio 0.4.
    s.volume[1] = 0.5;
    s.volume[2] = 0.2;
    EXPECT_FALSE(surface_volume(s, volume));

    const double up[3] = {0, 0, 2}, normal[3] = {0, 0, 1};
    EXPECT_DOUBLE_EQ(face_volume_rate(up, normal, 0.5), -1.0);
}

class ModelFaces : public FunctionFixture {
  protected:
    // The cube as the model's faces: face set 1 holds all six faces, face set 2 the three at
    // x, y, z = 1; geometry 7 lists the six faces (face 2 twice, as a part geometry's grid
    // cells may).
    void build_cube() {
        db_resize(ip_face_area, 0, 6);
        db_resize(ip_face_center, 0, 18);
        db_resize(ip_face_norm, 0, 18);
        db_resize(ip_face_1, 0, 36);
        db_resize(ip_face_ext, 0, 6);
        for (std::int32_t f = 1; f <= 6; ++f) {
            const CubeFace& c = kCube[f - 1];
            at(ip_face_area, f) = 1.0;
            at(ip_face_ext, f) = 1;
            for (int i = 0; i < 3; ++i) {
                at(ip_face_center, 3 * (f - 1) + i + 1) = c.centre[i];
                at(ip_face_norm, 3 * (f - 1) + i + 1) = c.normal[i];
            }
            for (int j = 0; j < 4; ++j)
                at(ip_face_1, 6 * (f - 1) + j + 1) = c.nodes[j];
        }
        const std::int32_t sets_ptr[3] = {1, 7, 10};
        const std::int32_t sets[9] = {1, 2, 3, 4, 5, 6, 2, 4, 6};
        db_resize(ip_face_set_ptr, 0, 3);
        db_resize(ip_face_set_list, 0, 9);
        for (int i = 0; i < 3; ++i)
            at(ip_face_set_ptr, i + 1) = sets_ptr[i];
        for (int i = 0; i < 9; ++i)
            at(ip_face_set_list, i + 1) = sets[i];

        db_resize(ip_geo_idata, 0, 10);
        db_resize(ip_geo_rdata, 0, 10);
        db_resize(ip_geo_buk0, 0, 2);
        db_resize(ip_geo_list_ptr, 0, 2);
        db_resize(ip_geo_list, 0, 7);
        at(ip_geo_idata, 1) = 7;
        at(ip_geo_buk0, 1) = 0;
        at(ip_geo_buk0, 2) = 1;
        at(ip_geo_list_ptr, 1) = 1;
        at(ip_geo_list_ptr, 2) = 8;
        const std::int32_t list[7] = {6, 5, 4, 2, 3, 2, 1};
        for (int i = 0; i < 7; ++i)
            at(ip_geo_list, i + 1) = list[i];

        db_resize(ip_node_velo, 0, 24);
        for (std::int32_t n = 5; n <= 8; ++n)
            at(ip_node_velo, 3 * (n - 1) + 3) = 1.0; // the top moves up
        face_data_flag = 0;
        data_phase = 0;
    }
};

TEST_F(ModelFaces, VolumesOfFaceSetsAndGeometries) {
    build_cube();
    EXPECT_EQ(face_set_count(), 2);
    EXPECT_DOUBLE_EQ(face_set_volume(1), 1.0);
    EXPECT_EQ(face_set_volume(3), 0.0); // no such position
    EXPECT_DOUBLE_EQ(value("volfs(1)*2"), 2.0);

    EXPECT_DOUBLE_EQ(geometry_face_volume(7, 0, 0.0, 0), 1.0);
    EXPECT_DOUBLE_EQ(at(ip_geo_rdata, 2), 1.0); // kept as the current volume
    EXPECT_DOUBLE_EQ(geometry_face_volume(7, 0, 0.0, 4), 6.0);
    EXPECT_DOUBLE_EQ(geometry_face_volume(7, 0, 0.0, 3), 0.0);
    // A cached volume is returned as it stands until it is cleared.
    at(ip_geo_rdata, 2) = 5.0;
    EXPECT_DOUBLE_EQ(value("vol_geo(7)"), 5.0);
    EXPECT_DOUBLE_EQ(value("vol_geo0(7)"), 1.0);
    EXPECT_DOUBLE_EQ(at(ip_geo_rdata, 1), 1.0);
    // Faces spread wider than the limit: not available, which the intrinsic gives as 0.
    at(ip_geo_rdata, 2) = 0.0;
    EXPECT_EQ(geometry_face_volume(7, 0, 0.5, 0), -1.0e20);
    EXPECT_EQ(value("vol_geo(7,0.5)"), 0.0);

    EXPECT_DOUBLE_EQ(geometry_volume_rate(7), -1.0);
    EXPECT_DOUBLE_EQ(value("dvol_geo(7)"), -1.0);
}

TEST_F(ModelFaces, AnOpenSurfaceStopsTheRun) {
    build_cube();
    // Directional estimates 1, 0.5 and 0.2.
    at(ip_face_area, 6) = 0.5;
    at(ip_face_area, 2) = 0.2;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            face_set_volume(2);
        },
        ::testing::ExitedWithCode(1), "Error: Surface integral \\(volfs\\) yields invalid numbers");
    at(ip_face_ext, 1) = 0; // the open box of the geometry's exterior faces
    at(ip_face_ext, 3) = 0;
    at(ip_face_ext, 5) = 0;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            geometry_face_volume(7, 1, 0.0, 0);
        },
        ::testing::ExitedWithCode(1),
        "Error: Surface integral \\(vol_geo0\\) yields invalid numbers");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            geometry_face_volume(8, 0, 0.0, 0);
        },
        ::testing::ExitedWithCode(1),
        "Error: Intrinsic function vol_geo refers to a geometry that does not exist\n +Geometry "
        "+8");
}

TEST_F(ModelFaces, WithoutFacesTheIntrinsicsStopClearly) {
    build_cube();
    face_data_flag = -1;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            face_set_volume(1);
        },
        ::testing::ExitedWithCode(1), "Error: Intrinsic function vol_fs needs the element faces");
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            geometry_volume_rate(7);
        },
        ::testing::ExitedWithCode(1), "Error: Intrinsic function dvol_geo needs the element faces");
}

} // namespace
