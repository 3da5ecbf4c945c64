// Whole runs in which elements fail by the count of their failed points, in a model with no
// particle or CFD domain to take them on: the faces they expose, the nodes they leave free and
// the contact behind them must follow as they do for an erosion.
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using tervane::testing::DeckRun;
using tervane::testing::InProcessRun;
using tervane::testing::run_deck_text;
using tervane::testing::slurp;
using tervane::testing::with_before_end;

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/elements/layered_plate_impact.k";

// The deck's plate: nodes 1-25 on z = -0.004, 26-50 on the faces between the layers
// (z = -0.002), 51-75 on top of the failing layer (z = 0); the block's nodes follow.
enum class Level { Bottom, Between, Top, Other };
Level level_of(std::int32_t user_id) {
    if (user_id >= 1 && user_id <= 25) return Level::Bottom;
    if (user_id >= 26 && user_id <= 50) return Level::Between;
    if (user_id >= 51 && user_id <= 75) return Level::Top;
    return Level::Other;
}

// The plate faces whose four corners all lie on one level.
std::vector<std::int32_t> faces_on(Level level) {
    namespace t = tervane;
    std::vector<std::int32_t> out;
    for (std::int32_t f = 1; f <= t::face_total; ++f) {
        std::int32_t nodes[t::kFaceNodesMax] = {};
        t::face_nodes(f, nodes);
        bool all = true;
        for (int k = 0; k < 4 && all; ++k)
            all = nodes[k] > 0 && level_of(t::at(t::ip_node_i2u, nodes[k])) == level;
        if (all) out.push_back(f);
    }
    return out;
}

// Columns of part.out: part id and velocity in z.
constexpr std::size_t kPartId = 1, kPartVz = 14;

// The block's (part 3) z-velocity on the last line of part.out.
double block_end_vz(const std::string& part_out) {
    double vz = 0.0;
    for (const auto& r : result_rows(part_out))
        if (r.size() > kPartVz && r[kPartId] == 3.0) vz = r[kPartVz];
    return vz;
}

} // namespace

// The top layer fails by its points at the impact: the faces between the layers turn external,
// the failed layer's top faces stop being external, its top nodes (held by no live element)
// become free while the nodes between the layers stay held, and the block rebounds off the
// held layer. Before the mesh was marked changed for such a failure every flag stayed as at the
// start and the block went through the held layer at 324 m/s.
TEST(PointFailureRun, TheFailedLayerExposesTheFacesAndFreesTheNodesItHeld) {
    namespace t = tervane;
    constexpr std::int32_t kHex = 2;
    InProcessRun run;
    run.build(slurp(kDeck));
    const std::vector<std::int32_t> between = faces_on(Level::Between);
    const std::vector<std::int32_t> top = faces_on(Level::Top);
    ASSERT_EQ(between.size(), 16u);
    ASSERT_EQ(top.size(), 16u);
    for (std::int32_t f : between) EXPECT_EQ(t::at(t::ip_face_ext, f), 0) << "face " << f;
    for (std::int32_t f : top) EXPECT_NE(t::at(t::ip_face_ext, f), 0) << "face " << f;
    run.run();

    for (std::int32_t e = 1; e <= t::element_count(kHex); ++e) {
        const std::int32_t part = t::part_i2u(t::element_part(e, kHex));
        EXPECT_EQ(t::element_fail(e, kHex), part == 1 ? 1 : 0) << "element " << e;
    }
    // Failed by their points, the elements are not listed.
    EXPECT_FALSE(std::filesystem::exists(t::output_folder + "eroded_elements.info"));
    for (std::int32_t f : between) EXPECT_NE(t::at(t::ip_face_ext, f), 0) << "face " << f;
    for (std::int32_t f : top) EXPECT_EQ(t::at(t::ip_face_ext, f), 0) << "face " << f;
    for (std::int32_t n = 1; n <= t::node_total; ++n) {
        const Level l = level_of(t::at(t::ip_node_i2u, n));
        if (l == Level::Top) {
            EXPECT_EQ(t::at(t::ip_node_free, n), 1) << "node " << n;
        } else if (l == Level::Between) {
            EXPECT_EQ(t::at(t::ip_node_free, n), 0) << "node " << n;
            EXPECT_EQ(t::at(t::ip_node_ext, n), 1) << "node " << n;
        }
    }
    EXPECT_GT(block_end_vz(run.file("part.out")), 0.0) << "the block did not rebound";
}

// The same layer eroded by a damage criterion (through the erosion entry, listed with code 12)
// gives the block the rebound of the point-failed layer, and the point-failed run gives the same
// bytes on one thread and on four (the mesh mark set inside a split loop lands at its end).
TEST(PointFailureRun, ReboundMatchesTheErodedLayerOnAnyThreadCount) {
    const std::string deck = slurp(kDeck);
    ASSERT_FALSE(deck.empty());
    DeckRun points, eroded, four;
    run_deck_text(points, "*SMP\n1\n" + deck);
    run_deck_text(four, "*SMP\n4\n" + deck);
    run_deck_text(eroded, with_before_end(deck, "*EROSION_CRITERION\n1\n"
                                                "6, 1, 0, 0, 0, 0, 0, 0\n"
                                                "0.5\n"));
    for (const DeckRun* r : {&points, &four, &eroded})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    EXPECT_TRUE(points.file("eroded_elements.info").empty());
    const auto listed = tervane::testing::data_lines(eroded.file("eroded_elements.info"));
    ASSERT_EQ(listed.size(), 16u);
    for (const std::string& line : listed) EXPECT_EQ(line.substr(39), "    12") << line;

    const double vp = block_end_vz(points.file("part.out"));
    const double ve = block_end_vz(eroded.file("part.out"));
    EXPECT_GT(vp, 0.0);
    EXPECT_GT(ve, 0.0);
    EXPECT_NEAR(vp, ve, 0.1 * ve);
    EXPECT_EQ(points.file("part.out"), four.file("part.out"));
    EXPECT_EQ(points.file("contact.out"), four.file("contact.out"));
}

// The held layer made of a material that cannot erode: the faces it shares with the failing
// layer are still contact faces (they were left out when only their last owner's part, the
// held one, was asked), so the block rebounds off them instead of passing through at 474 m/s.
TEST(PointFailureRun, FacesOnALayerThatCannotErodeAreInContact) {
    namespace t = tervane;
    std::string deck = slurp(kDeck);
    const std::string held = "*PART\n2, 1\n";
    const std::size_t at = deck.find(held);
    ASSERT_NE(at, std::string::npos);
    deck.replace(at, held.size(), "*PART\n2, 3\n");
    InProcessRun run;
    run.build(deck);
    const std::vector<std::int32_t> between = faces_on(Level::Between);
    ASSERT_EQ(between.size(), 16u);
    for (std::int32_t f : between) {
        EXPECT_EQ(t::at(t::ip_face_ext, f), 0) << "face " << f;
        EXPECT_NE(t::at(t::ip_face_contact, f) & 1, 0) << "face " << f;
    }
    run.run();
    EXPECT_GT(block_end_vz(run.file("part.out")), 0.0) << "the block did not rebound";
}
