// The armour fill and the point location of the older assessment on the small element model:
// two hexahedra side by side, x 0..2 and 2..4, each y 0..1, z 0..3.

#include "vaa/vaa_cpu_sampling.hpp"
#include "vaa/vaa_setup.hpp"

#include "model/element_fixture.hpp"
#include "model/faces.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace elementtest {
namespace {

class VaaCpuSampling : public ElementModel {
  protected:
    // Assessment elements (id, type 2, factor) with the corner nodes of the hexahedron |id|, all
    // listed in cell 1 in this order.
    void elements(const std::vector<std::pair<std::int32_t, float>>& list) {
        std::vector<std::int32_t> ids, types, conn, order;
        std::vector<float> rha;
        for (std::size_t m = 0; m < list.size(); ++m) {
            ids.push_back(list[m].first);
            types.push_back(2);
            rha.push_back(list[m].second);
            const std::size_t h = static_cast<std::size_t>(std::abs(list[m].first) - 1);
            for (std::size_t c = 0; c < 8; ++c)
                conn.push_back(hex_nodes[8 * h + c]);
            order.push_back(static_cast<std::int32_t>(m + 1));
        }
        fill(ip_va_element_id, ids);
        fill(ip_va_element_type, types);
        fill(ip_va_element_rha, rha);
        fill(ip_va_element_conn, conn);
        fill(ip_va_search_list, order.empty() ? std::vector<std::int32_t>{0} : order);
        fill(ip_va_search_ptr, {1, static_cast<std::int32_t>(list.size()) + 1});
        zeros(ip_va_cell_rha, 2);
        zeros(ip_va_cell_norm, 3);
        zeros(ip_va_cell_data, 2);
        std::vector<double> normals;
        for (int n = 0; n < kNodes; ++n)
            normals.insert(normals.end(), {0.0, 0.0, 1.0});
        fill(ip_node_norm, normals);
    }
    // One cell over x 0..width, y 0..1, z 0..3.
    static VaaCpuCells cell(double width) {
        VaaCpuCells g;
        g.cell[0] = width;
        g.cell[1] = 1.0;
        g.cell[2] = 3.0;
        return g;
    }
};

TEST_F(VaaCpuSampling, ArmourFillCoarseAndFine) {
    // A cell wholly in one armour element: the eight coarse samples decide, f = 1 exactly.
    elements({{1, 2.5F}});
    vaa_cpu_armour_fill({}, 1.0, cell(2.0));
    EXPECT_EQ(at(ip_va_cell_rha, 1), 1.0F);
    EXPECT_EQ(at(ip_va_cell_rha, 2), 2.5F);
    EXPECT_EQ(at(ip_va_cell_data, 1), 1);
    EXPECT_EQ(at(ip_va_cell_data, 2), 2);
    EXPECT_FLOAT_EQ(at(ip_va_cell_norm, 3), 1.0F);
    EXPECT_FLOAT_EQ(at(ip_va_cell_norm, 1), 0.0F);

    // Armour in half of a cell, the protected volume in the other half: the fine pass counts
    // the 8 of 15 sample columns with x <= 2 (the eighth on the shared face), and the
    // protected element never counts as armour.
    elements({{-2, 0.0F}, {1, 2.0F}});
    vaa_cpu_armour_fill({}, 1.0, cell(4.0));
    EXPECT_NEAR(at(ip_va_cell_rha, 1), 8.0 / 15.0, 2.0e-4);
    EXPECT_NEAR(at(ip_va_cell_rha, 2), 16.0 / 15.0, 4.0e-4);
    EXPECT_EQ(at(ip_va_cell_data, 1), 1);

    // Two armour elements of two fragments: the coarse pass stops at the second fragment, the
    // fine pass (no fragment test) finds the whole cell in armour; the stronger one is kept.
    elements({{1, 2.0F}, {2, 3.0F}});
    std::vector<std::int32_t> fragment_of(12, 0);
    fragment_of[10] = 1; // user element 11
    fragment_of[11] = 2; // user element 12
    vaa_cpu_armour_fill(fragment_of, 1.0, cell(4.0));
    EXPECT_NEAR(at(ip_va_cell_rha, 1), 1.0, 1.0e-4);
    EXPECT_EQ(at(ip_va_cell_data, 1), 2);
    // The same fragment on both: the coarse pass finds all eight and stops.
    fragment_of[11] = 1;
    vaa_cpu_armour_fill(fragment_of, 1.0, cell(4.0));
    EXPECT_EQ(at(ip_va_cell_rha, 1), 1.0F);
    EXPECT_EQ(at(ip_va_cell_rha, 2), 2.5F);

    // An empty list leaves the cell as it was.
    elements({});
    at(ip_va_cell_rha, 1) = 0.25F;
    vaa_cpu_armour_fill({}, 1.0, cell(4.0));
    EXPECT_EQ(at(ip_va_cell_rha, 1), 0.25F);
}

TEST_F(VaaCpuSampling, PointLocation) {
    // Hexahedron 1 listed twice with two factors, then hexahedron 2 as protected volume.
    elements({{1, 2.0F}, {1, 5.0F}, {-2, 0.0F}});
    const double in_armour[3] = {1.0, 0.5, 1.5}, in_protected[3] = {3.0, 0.5, 1.5},
                 outside[3] = {9.0, 0.5, 1.5};
    const struct {
        const double* x;
        double mode, hit, rha;
        std::int32_t id;
        bool protected_hit;
    } cases[] = {
        {in_armour, 0.0, 1.0, 2.0, 1, false},
        {in_armour, 1.0, 1.0, 5.0, -2, false},
        {in_protected, 0.0, 0.0, 0.0, -2, true},
        {outside, 1.0, 0.0, 0.0, -2, false},
    };
    for (const auto& c : cases) {
        VaaCpuLocated out;
        vaa_cpu_point_locate(c.x, 1, c.mode, out);
        EXPECT_EQ(out.hit, c.hit) << c.x[0] << " mode " << c.mode;
        EXPECT_EQ(out.rha, c.rha) << c.x[0] << " mode " << c.mode;
        EXPECT_EQ(out.id, c.id) << c.x[0] << " mode " << c.mode;
        EXPECT_EQ(out.protected_hit, c.protected_hit) << c.x[0];
    }
    // An empty list: nothing found, the element outputs untouched.
    elements({});
    VaaCpuLocated out;
    out.id = 77;
    vaa_cpu_point_locate(in_armour, 1, 0.0, out);
    EXPECT_EQ(out.hit, 0.0);
    EXPECT_EQ(out.id, 77);
}

// Samples per direction: three per cell size h along each mean edge. Hexahedron 1 (2 by 1 by 3)
// with h = 1 gets 6 x 3 x 9 samples, each in its own cell of a grid of half their spacing.
TEST_F(VaaCpuSampling, ProtectedElementSamples) {
    const double x0[3] = {0.0, 0.0, 0.0}, size[3] = {1.0 / 6, 1.0 / 6, 1.0 / 6};
    const std::int32_t n[3] = {12, 6, 18};
    zeros(ip_va_cell_target, 12 * 6 * 18);
    vaa_mark_element_cells(1, 2, x0, size, n, 1.0, true);
    std::int32_t marked = 0;
    for (std::int64_t c = 1; c <= 12 * 6 * 18; ++c)
        marked += at(ip_va_cell_target, c);
    EXPECT_EQ(marked, 6 * 3 * 9);
}

// The two hexahedra share the face x = 2: each contributes its outer end face (x = 0, x = 4).
TEST_F(VaaCpuSampling, FaceBuckets) {
    build_faces({{1, 2}, {2, 2}});
    zeros(ip_face_center, 3 * std::int64_t{face_total});
    zeros(ip_face_size, face_total);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        face_centroid(f, ptr(ip_face_center) + 3 * (f - 1));
        at(ip_face_size, f) = 1.0;
    }
    const double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {4.0, 1.0, 3.0};
    // Cell size 1 + 1.5: 2 x 1 x 2 cells of 2 by 1 by 1.5.
    VaaCpuFaceBuckets b;
    vaa_cpu_face_buckets(lo, hi, 1.5, b);
    EXPECT_EQ(b.m[0], 2);
    EXPECT_EQ(b.m[1], 1);
    EXPECT_EQ(b.m[2], 2);
    EXPECT_EQ(b.ptr, (std::vector<std::int32_t>{1, 2, 4, 5, 7}));
    std::vector<std::int32_t> faces;
    for (std::size_t q = 0; q < b.pairs.size(); q += 2) {
        faces.push_back(b.pairs[q]);
        EXPECT_EQ(b.pairs[q + 1], 1);
    }
    ASSERT_EQ(faces.size(), 6U);
    double c[3];
    face_centroid(faces[0], c);
    EXPECT_EQ(c[0], 0.0);
    // Cell 2 holds both, the later element first.
    face_centroid(faces[1], c);
    EXPECT_EQ(c[0], 4.0);
    EXPECT_EQ(faces[2], faces[0]);
    // Without a margin the volume rule gives 4 x 1 x 3 cells, one more than the 11 faces allow.
    vaa_cpu_face_buckets(lo, hi, 0.0, b);
    EXPECT_EQ(b.m[0], 3);
    EXPECT_EQ(b.m[1], 1);
    EXPECT_EQ(b.m[2], 3);
}

} // namespace
} // namespace elementtest
