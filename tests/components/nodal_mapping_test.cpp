// Nodal values carried to integration points: the fixed mapping rows, the three corner
// interpolations, the coverage rule of the walk, and the point stores of the weld state, the
// nodal stress and the material frame.

#include "components/material_directions.hpp"
#include "components/nodal_mapping.hpp"
#include "model/element_fixture.hpp"
#include "model/faces.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

using namespace tervane;

// Sum of the corner weights of a row as the family's interpolation forms them.
double weight_sum(std::int32_t t, const double* row) {
    NodalFieldBuffer b(8);
    const double one[6] = {1, 1, 1, 1, 1, 1};
    for (std::int32_t n = 1; n <= 8; ++n)
        b.set(n, one, 1);
    const std::int32_t nodes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double v[6];
    nodal_interpolate(t, row, nodes, b, v);
    return v[0];
}

} // namespace

// One row per integration point; the weights sum to 1 except for the short decimals of the
// cubic tetrahedron (0.99999 at points 1-4) and the cubic pentahedron (0.9999999), and the
// 4-byte constants widen to their float values.
TEST(MappingPointTable, RowsAndWeights) {
    for (std::int32_t t = 1; t <= 9; ++t) {
        const auto rows = mapping_point_rows(t);
        ASSERT_EQ(rows.size(), 4u * static_cast<std::size_t>(element_point_count(t))) << t;
        for (std::size_t r = 0; r < rows.size() / 4; ++r) {
            double expected = 1.0;
            if (t == 5 && r < 4) expected = 0.99999;
            if (t == 9) expected = 0.9999999;
            EXPECT_NEAR(weight_sum(t, rows.data() + 4 * r), expected, 1e-14) << t << " " << r;
        }
    }
    EXPECT_EQ(mapping_point_rows(2)[0], -0.57735);
    EXPECT_EQ(mapping_point_rows(4)[0], -0.7746000289916992);
    EXPECT_EQ(mapping_point_rows(6)[0], -0.8611000180244446);
    EXPECT_EQ(mapping_point_rows(6)[4 * 8], -0.3400000035762787);      // row 9 (-c, -b, -b)
    EXPECT_EQ(mapping_point_rows(8)[4 * 2 + 3], 0.7746);               // 8-byte in the prism
    EXPECT_EQ(mapping_point_rows(4)[4 * 26 + 2], 0.0);                 // row 27 the centre
    EXPECT_EQ(mapping_point_rows(6)[4 * 63 + 0], -0.3400000035762787); // row 64 (-c, c, c)
    EXPECT_TRUE(mapping_point_rows(91).empty());
}

// Each corner routine reproduces the corner's value at its own corner and a linear field
// inside; the pentahedron's zeta = -1 triangle is nodes 1, 2, 5.
TEST(MappingPointTable, CornerInterpolation) {
    NodalFieldBuffer b(8);
    for (std::int32_t n = 1; n <= 8; ++n) {
        const double v[6] = {double(n), 10.0 * n, 0, 0, 0, -double(n)};
        b.set(n, v, 1);
    }
    const std::int32_t nodes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    double v[6];
    const double corner7[3] = {1, 1, 1};
    hex8_interpolate(corner7, nodes, b, v);
    EXPECT_DOUBLE_EQ(v[0], 7.0);
    EXPECT_DOUBLE_EQ(v[5], -7.0);
    const double centre[3] = {0, 0, 0};
    hex8_interpolate(centre, nodes, b, v);
    EXPECT_DOUBLE_EQ(v[1], 45.0);
    const double w[4] = {0.1, 0.2, 0.3, 0.4};
    tet4_interpolate(w, nodes, b, v);
    EXPECT_DOUBLE_EQ(v[0], 0.1 + 0.4 + 0.9 + 1.6);
    const struct {
        double p[4];
        double node;
    } prism[] = {{{0, 0, 1, -1}, 1}, {{0, 1, 0, -1}, 2}, {{0, 1, 0, 1}, 3},
                 {{0, 0, 1, 1}, 4},  {{1, 0, 0, -1}, 5}, {{1, 0, 0, 1}, 6}};
    for (const auto& c : prism) {
        prism6_interpolate(c.p, nodes, b, v);
        EXPECT_DOUBLE_EQ(v[0], c.node);
    }
}

namespace {

// The element fixture with history blocks for material type 3 (30 variables per point) and a
// material frame from variable 5; its type-3 material has bulk modulus 2e9.
class NodalMappingModel : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        material_type_table.history_count[3] = 30;
        material_type_table.material_direction[3] = 5;
        at(ip_mat_parm, 198) = 2.0e9;
        for (std::int32_t t : {1, 2}) {
            const SolidFamilyArrays& f = solid_family(t);
            const std::int32_t n = element_count(t), p = element_point_count(t);
            std::vector<std::int64_t> lochis;
            for (std::int32_t e = 0; e < n; ++e)
                lochis.push_back(1 + std::int64_t{e} * p * 30);
            elementtest::fill(f.lochis, lochis);
            elementtest::zeros(f.history, std::int64_t{n} * p * 30);
            elementtest::zeros(f.stress, 6 * std::int64_t{n} * p);
        }
    }
    void TearDown() override {
        material_type_table_reset();
        ElementModel::TearDown();
    }
};

} // namespace

// Only elements whose corners all carry the mark 1 are visited; a mark of 2 counts as none.
TEST_F(NodalMappingModel, WalkCoversElementsWithAllCornersMarked) {
    NodalFieldBuffer b(kNodes);
    for (std::int32_t n = 1; n <= 8; ++n) {
        const double v[6] = {double(n), 0, 0, 0, 0, 0};
        b.set(n, v, 1);
    }
    const double v13[6] = {13, 0, 0, 0, 0, 0};
    b.set(13, v13, 2);
    std::vector<std::array<std::int32_t, 3>> seen;
    const auto visit = [&](std::int32_t e, std::int32_t t, std::int32_t q, const double*) {
        seen.push_back({t, e, q});
    };
    nodal_mapping_walk(b, visit);
    ASSERT_EQ(seen.size(), 8u); // hexahedron 1 only
    EXPECT_EQ(seen.front(), (std::array<std::int32_t, 3>{2, 1, 1}));
    EXPECT_EQ(seen.back(), (std::array<std::int32_t, 3>{2, 1, 8}));

    b.set(13, v13, 1);
    double tet_value = 0.0;
    nodal_mapping_walk(b, [&](std::int32_t, std::int32_t t, std::int32_t, const double* v) {
        if (t == 1) tet_value = v[0];
    });
    EXPECT_DOUBLE_EQ(tet_value, (5 + 6 + 8 + 13) / 4.0); // the plain corner average
}

// The weld state keeps the larger damage and the smaller yield stress; a stored yield stress
// of 0 is unset and takes whatever comes.
TEST_F(NodalMappingModel, HazStateKeepsLargerDamageAndSmallerYield) {
    const struct {
        double yield, damage, stored_yield, stored_damage;
    } steps[] = {{3e8, 0.2, 3e8, 0.2},
                 {4e8, 0.1, 3e8, 0.2},
                 {2e8, 0.5, 2e8, 0.5},
                 {0.0, 0.0, 0.0, 0.5},
                 {5e8, 0.0, 5e8, 0.5}};
    for (const auto& s : steps) {
        haz_state_store(1, 2, 3, s.yield, s.damage);
        EXPECT_EQ(ip_history_get(1, 2, 3, 25), s.stored_yield) << s.yield;
        EXPECT_EQ(ip_history_get(1, 2, 3, 3), s.stored_damage) << s.damage;
    }
    EXPECT_EQ(ip_history_get(1, 2, 2, 3), 0.0);
    at(ip_mat_type, 1) = 29; // a type outside the store's table is left alone
    haz_state_store(1, 2, 4, 1e8, 0.9);
    at(ip_mat_type, 1) = 3;
    EXPECT_EQ(ip_history_get(1, 2, 4, 3), 0.0);
}

// The nodal stress becomes the point stress and its mean over the bulk modulus history 16; a
// bulk modulus of 0 stops the run instead of storing an infinite strain.
TEST_F(NodalMappingModel, StressPointStore) {
    const double s[6] = {3e6, 6e6, 9e6, 1e6, 0, -1e6};
    initial_stress_point_store(2, 2, 5, s);
    double out[6];
    ip_stress(2, 2, 5, out);
    EXPECT_EQ(std::vector<double>(out, out + 6), std::vector<double>(s, s + 6));
    EXPECT_DOUBLE_EQ(ip_history_get(2, 2, 5, 16), 6e6 / 2e9);
    at(ip_mat_parm, 198) = 0.0;
    EXPECT_EXIT(initial_stress_point_store(2, 2, 6, s), ::testing::ExitedWithCode(1), "");
}

// The frame goes into the nine variables from the type's entry; a type without one keeps
// nothing.
TEST_F(NodalMappingModel, DirectionPointStore) {
    const double frame[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    direction_point_store(1, 2, 2, frame);
    for (std::int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(ip_history_get(1, 2, 2, 5 + i), frame[i]) << i;
    EXPECT_EQ(ip_history_get(1, 2, 2, 4), 0.0);
    EXPECT_EQ(ip_history_get(1, 2, 2, 14), 0.0);
    material_type_table.material_direction[3] = 0;
    const double other[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    direction_point_store(1, 2, 3, other);
    for (std::int32_t i = 1; i <= 30; ++i)
        EXPECT_EQ(ip_history_get(1, 2, 3, i), 0.0) << i;
}

namespace {

// Faces of the two hexahedra and the tetrahedron, every face with a through-thickness value
// and area 1.
class DirectionFaces : public NodalMappingModel {
  protected:
    void SetUp() override {
        NodalMappingModel::SetUp();
        build_faces({{1, 2}, {2, 2}, {1, 1}});
        db_resize(ip_face_thickness, 0, face_total - room(ip_face_thickness));
        for (std::int32_t f = 1; f <= face_total; ++f) {
            at(ip_face_thickness, f) = 1.0F;
            at(ip_face_area, f) = 1.0;
        }
    }
    // The global face of hexahedron 1 whose outward normal is n.
    std::int32_t hex1_face(const std::array<double, 3>& n) {
        for (std::int32_t j = 1; j <= 6; ++j) {
            double normal[3];
            element_face_normal(1, 2, j, normal);
            if (std::abs(normal[0] - n[0]) + std::abs(normal[1] - n[1]) +
                    std::abs(normal[2] - n[2]) <
                1e-12)
                return element_face_index(j, 1, 2);
        }
        return 0;
    }
    std::array<double, 3> chosen(const double* a) {
        std::array<double, 3> n{};
        if (boundary_face_choice(1, 2, a, n.data()) == 0) return {0, 0, 0};
        return n;
    }
};

using Vec = std::array<double, 3>;

void expect_near(const Vec& got, const Vec& want) {
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

} // namespace

// Among the faces along a, a larger one within 0.001 of the best alignment wins; the face
// shared with hexahedron 2 of the same part never does (until the two parts differ); faces
// without a through-thickness value are passed over.
TEST_F(DirectionFaces, FaceChoice) {
    const double z[3] = {0, 0, 1};
    at(ip_face_area, hex1_face({0, 1, 0})) = 5.0;
    expect_near(chosen(z), {0, 1, 0});
    const double tilted[3] = {0.0005, 0, 0.9999998750000078};
    at(ip_face_area, hex1_face({-1, 0, 0})) = 6.0;
    expect_near(chosen(tilted), {-1, 0, 0}); // s = 0.0005, within 0.001, larger
    at(ip_face_area, hex1_face({1, 0, 0})) = 50.0;
    expect_near(chosen(z), {-1, 0, 0}); // the shared face stays out
    at(solid_family(2).pid, 2) = 2;
    elementtest::fill(ip_part_matid, {1, 1});
    expect_near(chosen(z), {1, 0, 0});
    for (std::int32_t f = 1; f <= face_total; ++f)
        at(ip_face_thickness, f) = 0.0F;
    expect_near(chosen(z), {0, 0, 0});
}

// Hexahedron 1 (user id 11) waits; its neighbours' second directions lie along y in opposite
// senses and still give y, turned to one sense. With first and second directions along one
// line the frame's second and third directions are zero; without neighbours in a frame state
// everything stays zero. The result is stored at every point.
TEST_F(DirectionFaces, SmoothingOverNeighbours) {
    const struct {
        Vec d1_12, d2_12, d1_21, d2_21;
        std::int8_t state_12;
        Vec e1, d2_abs, d3_abs;
    } cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {1, 0, 0.2}, {0, -1, 0}, 1, {1, 0, 0.1}, {0, 1, 0}, {0.1, 0, 1}},
        {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, 1, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<double> table(9 * 22, 0.0);
        std::vector<std::int8_t> state(22, 0);
        state[11] = kDirectionWaiting;
        state[12] = c.state_12;
        state[21] = c.state_12;
        const auto put = [&](int id, const Vec& d1, const Vec& d2) {
            for (int i = 0; i < 3; ++i) {
                table[9 * std::size_t(id) + i] = d1[std::size_t(i)];
                table[9 * std::size_t(id) + 3 + i] = d2[std::size_t(i)];
            }
        };
        put(12, c.d1_12, c.d2_12);
        put(21, c.d1_21, c.d2_21);
        directions_smooth(table, state);
        Vec e1 = c.e1;
        const double length = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        if (length > 0)
            for (double& x : e1)
                x /= length;
        const Vec d3 = c.d3_abs;
        const double l3 = std::sqrt(d3[0] * d3[0] + d3[1] * d3[1] + d3[2] * d3[2]);
        for (int i = 0; i < 3; ++i) {
            const double* got = table.data() + 9 * 11;
            EXPECT_NEAR(got[i], e1[std::size_t(i)], 1e-12) << i;
            EXPECT_NEAR(std::abs(got[3 + i]), c.d2_abs[std::size_t(i)], 1e-12) << i;
            EXPECT_NEAR(std::abs(got[6 + i]), l3 > 0 ? d3[std::size_t(i)] / l3 : 0.0, 1e-12) << i;
            for (std::int32_t q = 1; q <= 8; ++q)
                EXPECT_EQ(ip_history_get(1, 2, q, 5 + i), got[i]) << q;
        }
    }
}

// The wrap direction steps 0.01 (a 4-byte value) towards the face in natural coordinates.
TEST_F(DirectionFaces, WrapPointDirection) {
    const double p[3] = {0.2, -0.3, 0.5};
    const struct {
        std::int32_t t, face;
        Vec expected;
    } cases[] = {{2, 1, {1, 0, 0}}, {2, 2, {-1, 0, 0}}, {2, 3, {0, 1, 0}}, {2, 4, {0, -1, 0}},
                 {2, 5, {0, 0, 1}}, {2, 6, {0, 0, -1}}, {2, 7, {0, 0, 0}}, {1, 1, {0, 0, 0}}};
    for (const auto& c : cases) {
        Vec out{};
        wrap_point_direction(1, c.t, c.face, p, out.data());
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[std::size_t(i)], c.expected[std::size_t(i)], 1e-12)
                << c.t << " " << c.face;
    }
}
