// The accessors of the coordinate-system records: fetching a system by id or index, the
// answer for an unknown one, and the point transformation both ways.
#include "model/coordinate_systems.hpp"

#include "core/pool_fixture.hpp"
#include "model/id_maps.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tervane;

class CsysRecords : public pooltest::PoolFixture {
  protected:
    // System 1 (id 40): origin (1, 2, 3), axes turned a quarter about z, origin velocity
    // (4, 5, 6). System 2 (id 41): cylindrical about the x axis through (0, 0, 1).
    void SetUp() override {
        PoolFixture::SetUp();
        db_resize(ip_csys_idat, 0, 2 * kCsysRecordInts);
        db_resize(ip_csys_rdat, 0, 2 * kCsysRecordReals);
        csys_total = 2;
        std::int32_t* i = ptr(ip_csys_idat);
        double* r = ptr(ip_csys_rdat);
        i[0] = 40, i[1] = 0;
        const double first[17] = {1, 2, 3, 0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 2, 4, 5, 6};
        std::copy_n(first, 17, r);
        i[kCsysRecordInts] = 41, i[kCsysRecordInts + 1] = 2;
        const double second[6] = {0, 0, 1, 1, 0, 0};
        std::copy_n(second, 6, r + kCsysRecordReals);
    }
};

TEST_F(CsysRecords, FetchByIdOrIndex) {
    double o[3], x[3], y[3], z[3], v[3];
    EXPECT_EQ(csys_fetch(40, 1, 0, o, x, y, z, v), 0);
    EXPECT_EQ(o[2], 3.0);
    EXPECT_EQ(y[0], -1.0);
    EXPECT_EQ(z[2], 1.0);
    EXPECT_EQ(v[1], 5.0);
    EXPECT_EQ(csys_fetch(2, 0, 0, o, x, y, z, v), 2);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(y[0], 0.0);
    // Unknown without a keyword: kind -1, the global frame at rest.
    for (const auto& [id, by_id] : {std::pair{42, 1}, std::pair{3, 0}, std::pair{0, 0}}) {
        o[0] = x[1] = v[2] = 9.0;
        EXPECT_EQ(csys_fetch(id, by_id, 0, o, x, y, z, v), -1) << id;
        EXPECT_EQ(o[0], 0.0);
        EXPECT_EQ(x[0], 1.0);
        EXPECT_EQ(x[1], 0.0);
        EXPECT_EQ(y[1], 1.0);
        EXPECT_EQ(z[2], 1.0);
        EXPECT_EQ(v[2], 0.0);
    }
}

TEST_F(CsysRecords, PointTransformBothWays) {
    const double p[3] = {0.5, -2.0, 7.0};
    double local[3], back[3];
    csys_point_transform(p, local, 1, 1);
    // Global to local: d = p - origin = (-0.5, -4, 4); along ex = y, ey = -x, ez = z.
    EXPECT_DOUBLE_EQ(local[0], -4.0);
    EXPECT_DOUBLE_EQ(local[1], 0.5);
    EXPECT_DOUBLE_EQ(local[2], 4.0);
    csys_point_transform(local, back, 1, 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(back[k], p[k]);
    csys_point_transform(p, back, 0, 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(back[k], p[k]);
    // A cylindrical system keeps only its axis: the axial coordinate alone.
    csys_point_transform(p, local, 2, 1);
    EXPECT_EQ(local[0], 0.5);
    EXPECT_EQ(local[1], 0.0);
    EXPECT_EQ(local[2], 0.0);
}

} // namespace
