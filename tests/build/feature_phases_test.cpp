#include "core/pool_fixture.hpp"

#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "build/build_phases.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "build/feature_steps.hpp"
#include "model/model_counts.hpp"
#include "build/property_phases.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tervane;

namespace {

constexpr std::int32_t kCfdBlast1d = 224;

class FeaturePhases : public pooltest::PoolFixture {};

// Cell counts are the fifth of each command's seven integers; the largest one sizes the arrays.
TEST_F(FeaturePhases, BlastArraysFollowTheLargestCellCount) {
    const struct {
        std::vector<std::int32_t> words;
        std::array<std::int64_t, 13> sizes;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}},
        {{1, 2, 3, 4, 0, 9, 9, 1, 2, 3, 4, 3, 9, 9}, {4, 5, 20, 18, 6, 6, 3, 3, 3, 3, 12, 16, 3}},
    };
    for (const auto& c : cases) {
        SetUp(); // fresh pools for each case
        db_append(ip_ikey, kCfdBlast1d, c.words.data(), static_cast<std::int32_t>(c.words.size()));
        keyword_counts[kCfdBlast1d - 1] = static_cast<std::int32_t>(c.words.size() / 7);
        blast_1d_arrays_create();
        const std::array<std::int64_t, 13> got = {
            room(ip_blast_1d_r),        room(ip_blast_1d_P),        room(ip_blast_1d_U),
            room(ip_blast_1d_W),        room(ip_blast_1d_PosPhaSt), room(ip_blast_1d_NegPhaSt),
            room(ip_blast_1d_PosPhaDu), room(ip_blast_1d_PeakPres), room(ip_blast_1d_BlastImp),
            room(ip_blast_1d_ShockVel), room(ip_blast_1d_Q),        room(ip_blast_1d_F),
            room(ip_blast_1d_vol_cell)};
        EXPECT_EQ(got, c.sizes) << c.words[4];
    }
}

// A model without nodes or elements still gets the arrays every model has.
TEST_F(FeaturePhases, EmptyModelGetsTheArraysOfEveryModel) {
    element_id_max = 7;
    const std::int32_t ids[] = {1, 2, 3, 4, 5, 6, 7};
    element_u2i_map.build(ids);
    const PhaseActiveFlags flags{};
    build::Progress progress(flags);
    feature_phases(progress, false);
    EXPECT_EQ(room(ip_pdomain_ijet), 1000);
    EXPECT_EQ(room(ip_pdomain_rjet), 1000);
    EXPECT_EQ(room(ip_crack_idata), 100);
    EXPECT_EQ(room(ip_crack_ptr), 1);
    EXPECT_EQ(room(ip_crack_list), 0);
    // Two flags per element id even without cracks.
    EXPECT_EQ(room(ip_crack_flag), 14);
    EXPECT_EQ(room(ip_face_val_name), 600);
    EXPECT_EQ(room(ip_face_ini_val), 0);
    EXPECT_EQ(springback_monitor, 0);
    EXPECT_EQ(blast_export, 0);
}

// The face and node data of a small model, then the end of the build.
TEST_F(FeaturePhases, EndOfBuildKeepsFaceValuesAndReleasesLookups) {
    node_total = 3;
    face_total = 2;
    db_resize(ip_node_coord, 0, 9);
    db_resize(ip_node_old_coord, 0, 9);
    db_resize(ip_face_area, 0, 2);
    db_resize(ip_face_ini_area, 0, 2);
    db_resize(ip_face_1, 0, 12);
    for (std::int64_t k = 1; k <= 9; ++k)
        at(ip_node_coord, k) = 0.5 * static_cast<double>(k);
    at(ip_face_area, 1) = 2.0;
    at(ip_face_area, 2) = 3.0;
    for (std::int64_t k = 1; k <= 12; ++k)
        at(ip_face_1, k) = static_cast<std::int32_t>(k % 4);
    // The lookups are larger than the id ranges once generated nodes grew them.
    db_resize(ip_element_u2k, 0, 10);
    db_resize(ip_node_u2k, 0, 5);
    // The per-node work arrays of the property phases, as they reach the end of the build.
    property_work.merge_flags.assign(3, 1);
    property_work.merge_slots.assign(40 * 3, 0);
    property_work.slot_values.assign(12 * 3, 0.0);
    property_work.constraint_marks.assign(3, 0);

    face_data_setup();
    EXPECT_EQ(room(ip_face_ini_val), 15 * 2);
    EXPECT_EQ(room(ip_face_val), 15 * 2);
    EXPECT_EQ(room(ip_face_element_id), 2);
    EXPECT_EQ(room(ip_node_mscale), 3);
    EXPECT_EQ(at(ip_face_ini_area, 2), 3.0);
    EXPECT_EQ(at(ip_node_old_coord, 9), 4.5);

    build_end();
    EXPECT_EQ(room(ip_face_ini_val), 21 * 2);
    EXPECT_EQ(room(ip_element_u2k), 0);
    EXPECT_EQ(room(ip_node_u2k), 0);
    EXPECT_EQ(property_work.merge_flags.capacity(), 0u);
    EXPECT_EQ(property_work.merge_slots.capacity(), 0u);
    EXPECT_EQ(property_work.slot_values.capacity(), 0u);
    EXPECT_EQ(property_work.constraint_marks.capacity(), 0u);
    ASSERT_EQ(room(ip_face_1_ns), 12);
    for (std::int64_t k = 1; k <= 12; ++k)
        EXPECT_EQ(at(ip_face_1_ns, k), at(ip_face_1, k)) << k;
}

} // namespace
