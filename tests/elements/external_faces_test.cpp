/*
 * Computes centre, size, area, normal and, when contacts ask for it, padding and speed of three
 * hand-made faces, and checks them against values worked out by hand. The fixture fills the node
 * and face arrays, external_faces_compute turns them into face data, and external_faces_update
 * decides per cycle whether that computation runs. Face data, counters and the time live in shared
 * global state, so a test sets the switches it needs before each call and reads the result from
 * the arrays.
 */
#include "elements/external_faces.hpp"

#include "model/feature_counts.hpp"
#include "core/attn_log.hpp"
#include "core/pool_fixture.hpp"
#include "model/element_fixture.hpp"
#include "elements/erosion.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "core/run_phase.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tervane;

namespace {

using elementtest::fill;

// Face 1: unit square in z = 0 (nodes 1-4), external. Face 2: triangle 1 2 5, internal.
// Face 3: four coincident corners (nodes 6-9), external. Node 10 is a further node of face 1,
// 0.5 out of its plane.
class ExternalFaces : public pooltest::PoolFixture {
  protected:
    // The input arrays are filled and the result arrays only sized. The attention log must be open
    // before the first compute call, which may report collapsed faces to it.
    void SetUp() override {
        PoolFixture::SetUp();
        node_total = 10;
        fill(ip_node_coord, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 2, 3, 3, 3, 3, 3, 3,
                             3, 3, 3, 3, 3, 3, 0.5, 0.5, 0.5});
        fill(ip_node_velo, {1, 0, 0, -2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 9});
        fill(ip_node_i2u, {101, 102, 103, 104, 105, 106, 107, 108, 109, 110});
        face_total = 3;
        // Six words per face: four corners, with 0 as the fourth of a triangle, then two words for
        // the kind on either side.
        fill(ip_face_1, {1, 2, 3, 4, 4, 4, 1, 2, 5, 0, 1, 1, 6, 7, 8, 9, 2, 2});
        // Pointers into the list of further nodes below: face 1 owns entry 1, which is node 10,
        // and the ranges of faces 2 and 3 are empty.
        fill(ip_face_4, {1, 2, 2, 2});
        fill(ip_face_5, {10});
        fill(ip_face_ext, {1, 0, -1});
        fill(ip_face_static, {0, 0, 0});
        db_resize(ip_face_center, 0, 9);
        db_resize(ip_face_size, 0, 3);
        db_resize(ip_face_area, 0, 3);
        // The 7 is a marker: a normal still reading 7 afterwards was never written.
        fill(ip_face_norm, {7, 7, 7, 7, 7, 7, 7, 7, 7});
        db_resize(ip_face_padding, 0, 3);
        db_resize(ip_face_vmax, 0, 3);
        db_resize(ip_face_velo, 0, 18);
        attn_log_open((dir_ / "tervane.attn").string(), "1", "1");
    }
    static std::vector<double> reals(NamedArray<Pool::r> a, int from, int n) {
        std::vector<double> out;
        for (int k = from; k < from + n; ++k) out.push_back(at(a, k));
        return out;
    }
};

} // namespace

TEST_F(ExternalFaces, GeometryOfQuadrilateralTriangleAndCollapsedFace) {
    external_faces_compute(1);
    EXPECT_EQ(reals(ip_face_center, 1, 3), (std::vector<double>{0.5, 0.5, 0.0}));
    EXPECT_DOUBLE_EQ(at(ip_face_size, 1), std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(at(ip_face_area, 1), 1.0);
    EXPECT_EQ(reals(ip_face_norm, 1, 3), (std::vector<double>{0, 0, 1}));
    // Triangle: centre of three corners, second vector x3 - x2, normal of an internal face
    // left alone.
    EXPECT_NEAR(at(ip_face_center, 6), 2.0 / 3.0, 1e-15);
    // The longest distance is from (1, 0, 0) to (0, 0, 2), the root of 1 + 4. The area is half of
    // 1 times 2.
    EXPECT_DOUBLE_EQ(at(ip_face_size, 2), std::sqrt(5.0));
    EXPECT_DOUBLE_EQ(at(ip_face_area, 2), 1.0);
    EXPECT_EQ(reals(ip_face_norm, 4, 3), (std::vector<double>{7, 7, 7}));
    // Collapsed: zero area, zero normal, one row of corner user ids in the log.
    EXPECT_EQ(at(ip_face_area, 3), 0.0);
    // Face 3 is external with sign -1, which turns its zero normal into negative zeros. They
    // compare equal to 0.0, so the sign is not tested.
    EXPECT_EQ(reals(ip_face_norm, 7, 3), (std::vector<double>{-0.0, -0.0, -0.0}));
    // The internal triangle supplies the maximum, so internal faces count here too.
    EXPECT_DOUBLE_EQ(face_size_max, std::sqrt(5.0));
    const std::string log = tervane::testing::slurp((dir_ / "tervane.attn").string());
    EXPECT_NE(log.find("Collapsed element faces"), std::string::npos) << log;
    EXPECT_NE(log.find("106"), std::string::npos) << log;
    EXPECT_NE(log.find("109"), std::string::npos) << log;
}

TEST_F(ExternalFaces, NoReportWithoutTheSwitchAndStaticFacesKeepTheirValues) {
    external_faces_compute(0);
    EXPECT_EQ(tervane::testing::slurp((dir_ / "tervane.attn").string())
                  .find("Collapsed element faces"),
              std::string::npos);
    // Mark 1 freezes all but the centre, mark 2 also freezes the centre.
    at(ip_face_static, 1) = 1;
    at(ip_face_static, 2) = 2;
    at(ip_node_coord, 1) = -1.0; // node 1 moves: face 1 gets a new centre only
    external_faces_compute(0);
    // The mean of -1, 1, 1 and 0 is 0.25. The area would have grown if it had been recomputed.
    EXPECT_DOUBLE_EQ(at(ip_face_center, 1), 0.25);
    EXPECT_DOUBLE_EQ(at(ip_face_area, 1), 1.0);
    EXPECT_NEAR(at(ip_face_center, 4), 1.0 / 3.0, 1e-15); // face 2 untouched (0 if refreshed)
}

TEST_F(ExternalFaces, MotionDataOnlyWithContactsOrParticleDomains) {
    external_faces_compute(0);
    EXPECT_EQ(at(ip_face_vmax, 1), 0.0);
    contact_count = 1;
    external_faces_compute(0);
    // Padding from the further node 0.5 out of the plane; speed from its velocity too; the
    // velocity box from the corners only.
    EXPECT_DOUBLE_EQ(at(ip_face_padding, 1), 1.3 * 0.5);
    // Node 10 moves at 9 while the fastest corner moves at 3, so the further node decides.
    EXPECT_DOUBLE_EQ(at(ip_face_vmax, 1), 9.0);
    std::vector<float> box;
    for (int k = 1; k <= 6; ++k) box.push_back(at(ip_face_velo, k));
    // Three minima, then three maxima, of the corner velocities.
    EXPECT_EQ(box, (std::vector<float>{-2, 0, 0, 1, 3, 0}));
    EXPECT_EQ(at(ip_face_vmax, 2), 0.0); // internal
    // With mark 2 the speed and the velocity box are set to zero, while the padding keeps its
    // value.
    at(ip_face_static, 1) = 2;
    external_faces_compute(0);
    EXPECT_EQ(at(ip_face_vmax, 1), 0.0);
    EXPECT_EQ(at(ip_face_velo, 4), 0.0f);
    EXPECT_DOUBLE_EQ(at(ip_face_padding, 1), 1.3 * 0.5);
}

TEST_F(ExternalFaces, RefreshEveryThirdCycleUnlessSomethingNeedsIt) {
    time_start = 0.0;
    time_data[kCurrentTime] = 1.0;
    struct Row {
        std::int32_t cycle, contacts, changed;
        bool refresh;
    };
    // Cycles 1 and 2 are skipped and 3 is refreshed; a contact or a changed mesh forces a refresh
    // in any of them.
    const Row rows[] = {{1, 0, 0, false}, {2, 0, 0, false}, {3, 0, 0, true},
                        {1, 1, 0, true},  {2, 0, -1, true}};
    for (const Row& r : rows) {
        // An impossible area as marker: it reads 1.0 again only if the face was recomputed.
        at(ip_face_area, 1) = -1.0;
        cycle_counter = r.cycle;
        contact_count = r.contacts;
        mesh_changed = r.changed;
        external_faces_update(0);
        EXPECT_EQ(at(ip_face_area, 1) == 1.0, r.refresh) << r.cycle;
    }
    cycle_counter = 1;
    contact_count = mesh_changed = 0;
    // At the start time the refresh happens even in cycle 1 with nothing else asking for it.
    time_data[kCurrentTime] = time_start;
    at(ip_face_area, 1) = -1.0;
    external_faces_update(0);
    EXPECT_EQ(at(ip_face_area, 1), 1.0);
}
