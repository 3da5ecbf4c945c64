// Part measures that functions read: maxima over integration points with their cache marks, the
// pressure maximum, weighted history sums, the largest element damage, the oriented box and its
// slab positions, the largest node projection and the ring search of the external surface;
// with the element measures they rest on.

#include "element_fixture.hpp"

#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_accessors.hpp"
#include "model/element_measures.hpp"
#include "model/face_incidence.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_measures.hpp"
#include "model/part_reals.hpp"
#include "model/sets.hpp"
#include "model/triangle_distance.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace elementtest {
namespace {

// Part 1 holds the two hexahedra and the tetrahedron (material type 3, four history variables
// per point: 1 damage, 2 plastic strain, 3 strain rate, 4 spare); part 2 the shells.
class PartMeasures : public ElementModel {
  protected:
    void SetUp() override {
        ElementModel::SetUp();
        const SolidFamilyArrays& hex = solid_family(2);
        const SolidFamilyArrays& tet = solid_family(1);
        zeros(hex.stress, 96);
        zeros(tet.stress, 6);
        zeros(hex.fail, 2);
        zeros(tet.fail, 1);
        zeros(hex.stiffness, 12);
        zeros(tet.stiffness, 6);
        fill(hex.lochis, {1, 33});
        fill(tet.lochis, {1});
        zeros(hex.history, 64);
        zeros(tet.history, 4);
        tervane::material_type_table = {};
        material_type_table.history_count[3] = 4;
        material_type_table.damage[3] = 1;
        material_type_table.plastic_strain[3] = 2;
        material_type_table.plastic_strain_rate[3] = 3;
        zeros(ip_part_rdata, 2 * kPartRealWords);
        part_step_reset_values();
        part_element_list_build();
    }
    static void part_step_reset_values() {
        for (std::int32_t p = 1; p <= 2; ++p)
            part_real(p, PartReal::cached_damage) = -1.0;
    }
    static double& history(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t k) {
        const std::int64_t first = at(solid_family(t).lochis, e);
        return at(solid_family(t).history, first + 4 * (q - 1) + k - 1);
    }
    static void point(std::int32_t e, std::int32_t t, std::int32_t q, double* x) {
        ip_coord_(e, t, q, x);
    }
    // The listed elements of part 1, in list order.
    static std::vector<std::pair<std::int32_t, std::int32_t>> listed() {
        std::vector<std::pair<std::int32_t, std::int32_t>> r;
        for (std::int64_t j = at(ip_part_eptr, 1); j < at(ip_part_eptr, 2); ++j)
            r.push_back({at(ip_part_elist, 2 * j - 1), at(ip_part_elist, 2 * j)});
        return r;
    }
};

TEST_F(PartMeasures, HistoryMaximaKeepTheirPointAndAreTakenOncePerCycle) {
    for (std::int32_t q = 1; q <= 8; ++q) {
        history(1, 2, q, 2) = 0.1 * q;
        history(2, 2, q, 2) = 0.05 * q;
    }
    history(1, 1, 1, 2) = 0.3;
    double x[3];
    point(1, 2, 8, x);
    EXPECT_DOUBLE_EQ(part_max_epsp(1, 0), 0.8);
    for (std::int32_t k = 1; k <= 3; ++k)
        EXPECT_DOUBLE_EQ(part_max_epsp(1, k), x[k - 1]) << k;
    EXPECT_EQ(part_max_epsp(1, 4), 0.0);
    EXPECT_EQ(part_real(1, PartReal::largest_plastic_strain_mark), 1.0);
    // Within the cycle the kept value stands, whatever the points hold now.
    history(2, 2, 3, 2) = 5.0;
    EXPECT_DOUBLE_EQ(part_max_epsp(1, 0), 0.8);
    part_accumulators_reset();
    EXPECT_DOUBLE_EQ(part_max_epsp(1, 0), 5.0);

    // Of two equal largest values the later point in the part's list wins.
    history(2, 2, 3, 2) = 0.0;
    history(2, 2, 8, 2) = 0.8;
    part_accumulators_reset();
    const auto order = listed();
    const auto later = order[0].first == 2 ? std::pair{1, 2} : std::pair{2, 2};
    point(later.first, later.second, 8, x);
    EXPECT_DOUBLE_EQ(part_max_epsp(1, 0), 0.8);
    EXPECT_DOUBLE_EQ(part_max_epsp(1, 1), x[0]);

    // Damage and strain rate: their own variables and cache words.
    history(2, 2, 5, 1) = 0.7;
    history(1, 1, 1, 3) = 123.0;
    EXPECT_DOUBLE_EQ(part_max_damage_ip(1, 0), 0.7);
    EXPECT_DOUBLE_EQ(part_max_rate(1, 0), 123.0);
    point(1, 1, 1, x);
    EXPECT_DOUBLE_EQ(part_max_rate(1, 3), x[2]);
    EXPECT_EQ(part_real(1, PartReal::largest_damage_mark), 1.0);
    EXPECT_EQ(part_real(1, PartReal::largest_strain_rate_mark), 1.0);
}

TEST_F(PartMeasures, MaterialWithoutTheVariableAndPartsWithoutElements) {
    material_type_table.plastic_strain[3] = 0;
    history(1, 2, 1, 2) = 9.0;
    EXPECT_EQ(part_max_epsp(1, 0), 0.0);
    EXPECT_EQ(part_real(1, PartReal::largest_plastic_strain_mark), 0.0); // no point visited
    // A part whose list is empty returns what it keeps.
    at(ip_part_eptr, 2) = at(ip_part_eptr, 1);
    part_real(1, PartReal::largest_strain_rate) = 4.5;
    EXPECT_EQ(part_max_rate(1, 0), 4.5);
    EXPECT_EQ(part_max_pressure(1, 0), 0.0);
}

TEST_F(PartMeasures, PressureMaximumOverStressPoints) {
    // The hexahedra's points in tension, the tetrahedron's single point compressed.
    for (std::int64_t j = 1; j <= 96; j += 6)
        at(solid_family(2).stress, j) = 1.0e6;
    const double s[6] = {-3.0e6, -6.0e6, -9.0e6, 1.0, 2.0, 3.0};
    for (int k = 0; k < 6; ++k)
        at(solid_family(1).stress, k + 1) = s[k];
    double x[3];
    point(1, 1, 1, x);
    EXPECT_DOUBLE_EQ(part_max_pressure(1, 0), 18.0e6 * 0.3333333333333333);
    EXPECT_DOUBLE_EQ(part_max_pressure(1, 2), x[1]);
    // A rigid material has no pressure.
    part_accumulators_reset();
    at(ip_mat_type, 1) = kRigidMaterial;
    EXPECT_EQ(part_max_pressure(1, 0), 0.0);
}

TEST_F(PartMeasures, WeightedHistorySumsFilteredInTime) {
    // Hexahedron 1: weight 8 x 0.5, h10 = 2, h5 = 3; the other elements carry no weight. The
    // record holds only four variables per point: widen it to ten.
    material_type_table.history_count[3] = 10;
    fill(solid_family(2).lochis, {1, 81});
    fill(solid_family(1).lochis, {1});
    zeros(solid_family(2).history, 160);
    zeros(solid_family(1).history, 10);
    for (std::int32_t q = 1; q <= 8; ++q) {
        const std::int64_t base = 10 * (q - 1);
        at(solid_family(2).history, base + 9) = 0.5;
        at(solid_family(2).history, base + 10) = 2.0;
        at(solid_family(2).history, base + 5) = 3.0;
    }
    time_data[kCurrentTime] = 1.0;
    double c[3];
    element_center(1, 2, c);
    EXPECT_DOUBLE_EQ(part_crr_sum(1, 0, 0.0), 4.0);
    for (std::int32_t k = 1; k <= 3; ++k)
        EXPECT_DOUBLE_EQ(part_crr_sum(1, k, 0.0), c[k - 1]);
    EXPECT_DOUBLE_EQ(part_crr_sum(1, 4, 0.0), 1.5); // sum h5 h9 / sum h9 h10 = 12 / 8
    EXPECT_EQ(part_crr_sum(1, 5, 0.0), 0.0);
    // Later, with twice the weight and a time constant: the total moves part of the way.
    for (std::int32_t q = 1; q <= 8; ++q)
        at(solid_family(2).history, 10 * (q - 1) + 9) = 1.0;
    time_data[kCurrentTime] = 3.0;
    EXPECT_DOUBLE_EQ(part_crr_sum(1, 0, 2.0), (8.0 - 4.0) * (1.0 - std::exp(-1.0)) + 4.0);
    // A failed element drops out at the next time.
    at(solid_family(2).fail, 1) = 1;
    time_data[kCurrentTime] = 4.0;
    EXPECT_EQ(part_crr_sum(1, 0, 0.0), 0.0);
}

TEST_F(PartMeasures, ElementDamageOfPartsAndSets) {
    history(1, 2, 3, 1) = 0.25;
    history(2, 2, 7, 1) = 0.5;
    EXPECT_EQ(element_max_damage(1, 2), 0.25);
    EXPECT_EQ(element_max_damage(1, 1), 0.0); // the tetrahedron's single point
    EXPECT_EQ(element_max_damage(1, 100), 0.0);
    EXPECT_EQ(part_max_damage(1), 0.5);
    // Kept until the step reset; failed elements do not count.
    at(solid_family(2).fail, 2) = 1;
    EXPECT_EQ(part_max_damage(1), 0.5);
    part_step_reset_values();
    EXPECT_EQ(part_max_damage(1), 0.25);
    // A part of shells only has no damage, but its live elements count: 0, not -1.
    EXPECT_EQ(part_max_damage(2), 0.0);

    fill(ip_element_set_id, {4, 9});
    fill(ip_element_set_ptr, {1, 2, 4});
    fill(ip_element_set_list, {1, 1, 1, 2, 2, 2});
    element_set_total = 2;
    EXPECT_EQ(element_set_max_damage(4), 0.0);
    EXPECT_EQ(element_set_max_damage(9), 0.5);
    EXPECT_EQ(element_set_max_damage(5), 0.0);
}

TEST_F(PartMeasures, WaveSpeedAndBulkModulus) {
    // Hexahedron 2: G = 80, K = 160; density 7.8e-9.
    at(solid_family(2).stiffness, 7) = 80.0;
    at(solid_family(2).stiffness, 8) = 160.0;
    EXPECT_DOUBLE_EQ(element_wave_speed(2, 2), std::sqrt((1.333333 * 80.0 + 160.0) / 7.8e-9));
    EXPECT_EQ(element_bulk_modulus(2, 2), 160.0);
    // Without shear stiffness the wave is a bulk wave; shells have neither measure.
    at(solid_family(2).stiffness, 7) = 0.0;
    EXPECT_DOUBLE_EQ(element_wave_speed(2, 2), std::sqrt(160.0 / 7.8e-9));
    EXPECT_EQ(element_wave_speed(1, 92), 0.0);
    EXPECT_EQ(element_bulk_modulus(1, 92), 0.0);
}

// The box of part 1 with the tetrahedron's apex brought down to the middle of the top face, so
// that the nodes lie symmetric about the box's axes: x 0..4, y 0..1, z 0..3, turned so that no
// side is aligned with the global axes.
TEST_F(PartMeasures, OrientedBoxAndSlabPositions) {
    const double a = 0.4, b = 0.9;
    const double R[9] = {std::cos(a) * std::cos(b),
                         -std::sin(a),
                         std::cos(a) * std::sin(b),
                         std::sin(a) * std::cos(b),
                         std::cos(a),
                         std::sin(a) * std::sin(b),
                         -std::sin(b),
                         0.0,
                         std::cos(b)};
    coords[12] = {2, 0.5, 3};
    for (auto& x : coords) {
        const std::array<double, 3> y = x;
        for (int i = 0; i < 3; ++i)
            x[static_cast<std::size_t>(i)] =
                R[3 * i] * y[0] + R[3 * i + 1] * y[1] + R[3 * i + 2] * y[2];
    }
    for (int n = 0; n < kNodes; ++n)
        for (int c = 0; c < 3; ++c)
            at(ip_node_coord, 3 * n + c + 1) =
                coords[static_cast<std::size_t>(n)][static_cast<std::size_t>(c)];
    time_data[kCurrentTime] = 0.0;
    double centre[3], extent[3], axes[9];
    part_oriented_box_in(1, centre, extent, axes);
    const double box_centre[3] = {2, 0.5, 1.5};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(centre[i], vec_dot(R + 3 * i, box_centre), 1e-12) << i;
    std::array<double, 3> sorted = {extent[0], extent[1], extent[2]};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR(sorted[0], 1.0, 1e-12);
    EXPECT_NEAR(sorted[1], 3.0, 1e-12);
    EXPECT_NEAR(sorted[2], 4.0, 1e-12);
    // Slab along the turned x axis, and against it: the centres of the faces x = 4 and x = 0.
    const double ex[3] = {R[0], R[3], R[6]};
    const double minus_ex[3] = {-R[0], -R[3], -R[6]};
    const double face4[3] = {4, 0.5, 1.5}, face0[3] = {0, 0.5, 1.5};
    for (std::int32_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(part_slab_position(1, ex, c), vec_dot(R + 3 * c, face4), 1e-12) << c;
        EXPECT_NEAR(part_slab_position(1, minus_ex, c), vec_dot(R + 3 * c, face0), 1e-12) << c;
    }
    const double none[3] = {0, 0, 0};
    EXPECT_EQ(part_slab_position(1, none, 0), 0.0);
    // Kept while the time stands; taken anew at a later time.
    EXPECT_EQ(part_real(1, PartReal::oriented_box_time), 1.0e-50);
    at(ip_node_coord, 1) += 100.0;
    part_oriented_box_in(1, centre, extent, axes);
    EXPECT_NEAR(centre[0], vec_dot(R, box_centre), 1e-12);
    time_data[kCurrentTime] = 1.0;
    part_oriented_box_in(1, centre, extent, axes);
    EXPECT_GT(centre[0], vec_dot(R, box_centre) + 1.0);
}

TEST_F(PartMeasures, LargestProjectionOfPositionsAndVelocities) {
    const double d[3] = {1, 0, 0};
    EXPECT_EQ(part_max_projection(1, d, false), 4.0);
    // Node k moves at k in every component; part 1 reaches node 13 through the tetrahedron.
    const double e[3] = {0, 2, 0};
    EXPECT_EQ(part_max_projection(1, e, true), 26.0);
    EXPECT_EQ(part_max_projection(2, d, false), 6.0);
    // Without elements the part has no node.
    at(solid_family(2).fail, 1) = at(solid_family(2).fail, 2) = 1;
    at(solid_family(1).fail, 1) = 1;
    EXPECT_EQ(part_max_projection(1, d, false), -1.0e20);
}

TEST_F(PartMeasures, SurfaceDistanceSearchedRingByRing) {
    build_faces({{1, 2}, {2, 2}, {1, 1}});
    zeros(ip_face_ext_ptr, face_total + 1);
    zeros(ip_face_ext_nbuk, 3);
    zeros(ip_face_ext_bound, 6);
    std::int32_t m = 0;
    external_face_buckets(m, 1);
    zeros(ip_face_ext_buk, m);
    external_face_buckets(m, 2);
    // Every external face against the same rule, for reference.
    const auto brute = [](const double* x, const double* d) {
        double best = 1.0e20;
        for (std::int32_t f = 1; f <= face_total; ++f) {
            if (at(ip_face_ext, f) != 1) continue;
            double p[4][3];
            const bool tri = at(ip_face_1, 6 * (f - 1) + 4) == 0;
            for (int k = 0; k < 4; ++k) {
                const std::int32_t n = at(ip_face_1, 6 * (f - 1) + (tri && k == 3 ? 3 : k + 1));
                for (int c = 0; c < 3; ++c)
                    p[k][c] = at(ip_node_coord, 3 * (n - 1) + c + 1);
            }
            if (d != nullptr) {
                const double u[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
                const double v[3] = {p[3][0] - p[1][0], p[3][1] - p[1][1], p[3][2] - p[1][2]};
                double n[3], l = 0.0;
                vec_cross(u, v, n);
                vec_normalize(n, l);
                double ahead = 0.0;
                const double w = tri ? 3.0 : 4.0;
                for (int c = 0; c < 3; ++c)
                    ahead +=
                        (x[c] - (p[0][c] + p[1][c] + p[2][c] + (tri ? 0.0 : p[3][c])) / w) * d[c];
                if (ahead > 0.0 || vec_dot(n, d) < 0.3) continue;
            }
            best = std::min(best, point_triangle_distance(p[0], p[1], p[2], x));
            if (!tri) best = std::min(best, point_triangle_distance(p[0], p[2], p[3], x));
        }
        return best;
    };
    const double below[3] = {2, 0.5, -1}, inside[3] = {1, 0.5, 0.5}, far[3] = {30, -20, 12};
    face_data_flag = -1; // before the build has made the faces: nothing to find
    EXPECT_EQ(surface_distance_search(below, nullptr), 1.0e20);
    face_data_flag = 0;
    EXPECT_NEAR(surface_distance_search(below, nullptr), 1.0, 1e-12);
    EXPECT_NEAR(surface_distance_search(inside, nullptr), 0.5, 1e-12);
    EXPECT_NEAR(surface_distance_search(far, nullptr), brute(far, nullptr), 1e-12);
    for (const double* x : {below, inside, far})
        for (const std::array<double, 3>& d :
             {std::array<double, 3>{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 1, 0}}) {
            const double found = surface_distance_search(x, d.data());
            const double expected = brute(x, d.data());
            if (expected == 1.0e20)
                EXPECT_EQ(found, 1.0e20);
            else
                EXPECT_NEAR(found, expected, 1e-12) << x[0] << " " << d[0] << d[1] << d[2];
        }
}

} // namespace
} // namespace elementtest
