/*
 * Checks how a restart selection of one part, a part set or all parts becomes a list of internal
 * part indices. The fixture builds three parts and one set, and both_passes() stores the selection
 * in the run settings before it calls the routine twice. The selection is global state that the
 * routine may rewrite, so the order of calls within a test matters.
 */
#include "part_set_fixture.hpp"

#include "model/restart_parts.hpp"
#include "model/run_settings.hpp"
#include "model/sets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

using namespace tervane;
using namespace modeltest;
using V = std::vector<std::int32_t>;

namespace {

class RestartParts : public CommandDataFixture {
  protected:
    void SetUp() override {
        CommandDataFixture::SetUp();
        parts_built({2, 4, 6}, {4}); // internal indices 1, 2, 3; part 4 has no material
        part_set(10, {"6, 2"});
        part_set_build(1);
        part_set_build(2);
    }
    static V both_passes(std::int32_t type, std::int32_t id) {
        run_settings.restart_entity_type = type;
        run_settings.restart_entity_id = id;
        // The counting pass takes no list; it sets restart_part_count, which must be known before
        // the list for the second pass is sized.
        restart_part_list(nullptr, 1);
        V list(static_cast<std::size_t>(restart_part_count), 0);
        restart_part_list(list.data(), 2);
        return list;
    }
};

TEST_F(RestartParts, SelectionsGiveInternalPartIndices) {
    EXPECT_EQ(both_passes(6, 4), V{2});
    // The set was given as 6, 2, yet the indices come out ascending.
    EXPECT_EQ(both_passes(7, 10), (V{1, 3}));
    // All parts: those with a material, and the selection stays rewritten for later calls.
    EXPECT_EQ(both_passes(100, 0), (V{1, 3}));
    EXPECT_EQ(run_settings.restart_entity_type, 7);
    EXPECT_EQ(run_settings.restart_entity_id, -100);
    // Counting again without a new selection shows that the rewritten form still yields the two
    // parts.
    restart_part_list(nullptr, 1);
    EXPECT_EQ(restart_part_count, 2);
}

TEST_F(RestartParts, BadSelectionsStopTheRun) {
    const struct {
        std::int32_t type, id;
        const char* text;
    } cases[] = {{6, 5, "Invalid part ID"}, {7, 5, "Invalid part set ID"},
                 {0, 5, "Invalid entity type"}};
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                dup2(2, 1); // the messages go to the console
                both_passes(c.type, c.id);
            },
            ::testing::ExitedWithCode(1), std::string("\\*OUTPUT(.|\n)*") + c.text)
            << c.text;
}

} // namespace
