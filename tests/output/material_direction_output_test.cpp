// The material directions of a result state: which elements count, the per-element sum over
// the points turned by the deformation gradient, the type-33 triple and the table layout.

#include "output/material_direction_output.hpp"

#include "core/run_phase.hpp"
#include "model/element_fixture.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/node_tables.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace tervane;

// The element fixture (hexahedra 11 and 12, tetrahedron 21, all of material 70, type 3) with a
// frame in history variables 5-13 of every point: d1 = (1, +-1, 0) alternating over the
// points, so that only the sum over the points is along x; d2 = (0, 2, 0); d3 = (0, 0, 1).
// The initial deformation gradient turns by 90 degrees about z.
class DirectionOutput : public elementtest::ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        material_type_table.history_count[3] = 30;
        material_type_table.material_direction[3] = 5;
        material_type_table.history_count[33] = 30;
        material_type_table.material_direction[33] = 5;
        const std::vector<std::int32_t> ids = {11, 12, 21};
        element_u2i_map.build(ids);
        const std::int32_t entries[3][2] = {{1, 2}, {2, 2}, {1, 1}};
        for (int k = 0; k < 3; ++k) {
            const std::int64_t s = element_u2i_map.slot(ids[static_cast<std::size_t>(k)]);
            element_u2i_map.word(s, 1) = entries[k][0];
            element_u2i_map.word(s, 3) = entries[k][1];
        }
        element_id_max = 21;
        const double turn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (std::int32_t t : {1, 2}) {
            const SolidFamilyArrays& f = solid_family(t);
            const std::int32_t n = element_count(t), p = element_point_count(t);
            std::vector<std::int64_t> lochis;
            for (std::int32_t e = 0; e < n; ++e)
                lochis.push_back(1 + std::int64_t{e} * p * 30);
            elementtest::fill(f.lochis, lochis);
            elementtest::zeros(f.history, std::int64_t{n} * p * 30);
            elementtest::zeros(f.fail, n);
            elementtest::zeros(f.inifmat_flg, n);
            elementtest::zeros(f.fmat, 9 * std::int64_t{n} * p);
            elementtest::zeros(f.ini_fmat, 9 * std::int64_t{n} * p);
            for (std::int32_t e = 1; e <= n; ++e)
                for (std::int32_t q = 1; q <= p; ++q) {
                    const double frame[9] = {1, q % 2 == 1 ? 1.0 : -1.0, 0, 0, 2, 0, 0, 0, 1};
                    for (std::int32_t i = 0; i < 9; ++i)
                        ip_history_set(e, t, q, 5 + i, frame[i]);
                    ip_ini_fmat_set(e, t, q, turn);
                    ip_fmat_set(e, t, q, identity);
                }
        }
        time_start = 0.0;
        time_data[kCurrentTime] = 0.0;
    }
    void TearDown() override {
        material_type_table_reset();
        run_phase_reset();
        ElementModel::TearDown();
    }

    MaterialDirectionTables collect() {
        std::int32_t elements = 0, vectors = 0, materials = 0;
        material_directions_count(elements, vectors, materials);
        MaterialDirectionTables d;
        d.direction_counts.assign(static_cast<std::size_t>(materials) + 1, 0);
        d.material_ids.assign(static_cast<std::size_t>(std::max(materials, 1)), 0);
        d.element_starts.assign(static_cast<std::size_t>(materials) + 1, 0);
        d.vector_starts.assign(static_cast<std::size_t>(materials) + 1, 0);
        d.element_ids.assign(static_cast<std::size_t>(elements), 0);
        d.vectors.assign(3 * static_cast<std::size_t>(vectors), 0.0);
        material_directions_fill(d);
        EXPECT_EQ(d.material_count, materials);
        return d;
    }

    static void expect_vectors(const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], want[i], 1e-15) << i;
    }
};

} // namespace

// At the start time the initial gradient turns the summed directions: x -> y, y -> -x. The
// failed hexahedron 12 is left out; the tetrahedron takes its single point.
TEST_F(DirectionOutput, StartTimeUsesTheInitialGradient) {
    at(solid_family(2).fail, 2) = 1;
    const MaterialDirectionTables d = collect();
    ASSERT_EQ(d.material_count, 1);
    EXPECT_EQ(d.material_ids[0], 70);
    EXPECT_EQ(d.direction_counts[0], 3);
    EXPECT_EQ(d.element_starts, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(d.vector_starts, (std::vector<std::int32_t>{1, 7}));
    EXPECT_EQ(d.element_ids, (std::vector<std::int32_t>{11, 21}));
    const double h = 1.0 / std::sqrt(2.0);
    expect_vectors(d.vectors, {0, 1, 0, -1, 0, 0, 0, 0, 1,    // hexahedron 11: sum along x
                               -h, h, 0, -1, 0, 0, 0, 0, 1}); // tetrahedron: point 1 only
}

// Later the current gradient applies (identity here); type 33 stores d1, the unit bisector of
// d1 and d2, and d2.
TEST_F(DirectionOutput, CurrentGradientAndTheBisectorTriple) {
    time_data[kCurrentTime] = 1.0e-6;
    at(ip_mat_type, 1) = 33;
    const MaterialDirectionTables d = collect();
    ASSERT_EQ(d.element_ids, (std::vector<std::int32_t>{11, 12, 21}));
    const double h = 1.0 / std::sqrt(2.0);
    expect_vectors(std::vector<double>(d.vectors.begin(), d.vectors.begin() + 9),
                   {1, 0, 0, h, h, 0, 0, 1, 0});
    expect_vectors(std::vector<double>(d.vectors.begin() + 18, d.vectors.end()),
                   {h, h, 0, 0.38268343236508978, 0.92387953251128674, 0, 0, 1, 0});
}

// A material whose history keeps no frame, or of a type without directions, takes no part.
TEST_F(DirectionOutput, MaterialsWithoutDirectionsGiveNothing) {
    for (const auto change : {0, 1}) {
        if (change == 0)
            material_type_table.material_direction[3] = 0;
        else
            at(ip_mat_type, 1) = 2;
        std::int32_t elements = -1, vectors = -1, materials = -1;
        material_directions_count(elements, vectors, materials);
        EXPECT_EQ(elements, 0);
        EXPECT_EQ(vectors, 0);
        EXPECT_EQ(materials, 0);
    }
}
