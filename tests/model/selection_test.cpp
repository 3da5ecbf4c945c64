/*
 * Checks the parts of the selection code that need no mesh: display names of entity types, finding
 * a set by id, turning element set members into pairs, and listing the parts of a selection. The
 * tests feed commands through the fixture and fill by hand the few tables a call reads.
 */
#include "part_set_fixture.hpp"

#include "model/entity_selection.hpp"

#include <gmock/gmock.h>

using namespace tervane;
using namespace modeltest;

namespace {

class Selection : public CommandDataFixture {};

TEST(EntityTypeName, DisplayNamesAreTwentyCharacters) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "Node"},
        {1, "Node set"},
        {2, "Material"},
        {3, "Face set"},
        {4, "Element"},
        {5, "Element set"},
        {6, "Part"},
        {7, "Part set"},
        {8, "Geometry set"},
        {9, "Geometry"},
        {10, ""},
        {100, "ALL"},
        {-7, "Discrete particle"},
        {-9, "SPH"},
        {-10, "CFD"},
        {-11, "Path"},
        {11, ""},
        {-8, ""},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(entity_type_name(code), text::field(name, 20)) << code;
}

TEST_F(Selection, SetLookupFindsTheFirstRecordWithTheId) {
    list_set(cmd::kSetGeometry, {3, 0, 5, -1});
    list_set(cmd::kSetGeometry, {4});
    list_set(cmd::kSetGeometry, {3, 9, 9});
    struct Case {
        std::int32_t id, found, first, last;
    } cases[] = {
        {3, 3, 2, 4},  // the second integer of a geometry set comes back as a member
        {4, 4, 7, 6},  // no members: last = first - 1
        {8, -1, 0, 0}, // absent
    };
    for (const Case& c : cases) {
        // The id is overwritten with -1 when no set matches, so the case keeps its own copy. The
        // range starts at -5 to show that an absent set sets both ends to 0. For id 3 the range 2
        // to 4 covers 0, 5 and -1, and the later record with the same id is not reached.
        std::int32_t id = c.id;
        std::int64_t first = -5, last = -5;
        set_lookup(id, cmd::kSetGeometry, first, last);
        EXPECT_EQ(id, c.found) << c.id;
        EXPECT_EQ(first, c.first) << c.id;
        EXPECT_EQ(last, c.last) << c.id;
    }
}

TEST_F(Selection, ElementSetMembersBecomePairsInMemberOrder) {
    element_id_max = 9;
    db_resize(ip_element_u2i, 0, 27);
    // Each user id has three entries, of which the first is the internal index and the third the
    // list code: element 7 becomes 2 in list 100, element 9 becomes 4 in list 3.
    for (std::int32_t e : {7, 9}) {
        at(ip_element_u2i, 3 * e - 2) = e - 5;
        at(ip_element_u2i, 3 * e) = e == 7 ? 100 : 3;
    }
    list_set(cmd::kSetElement, {1, 9, 0, 7});
    std::vector<std::int32_t> pairs(6, 0);
    std::int32_t id = 1;
    set_member_flags(id, cmd::kSetElement, pairs);
    // The 0 between the members produces no pair, so the two pairs are adjacent and the last two
    // entries stay 0.
    EXPECT_EQ(pairs, (std::vector<std::int32_t>{4, 3, 2, 100, 0, 0}));
}

TEST_F(Selection, PartListsOfPartsAndPartSets) {
    parts_built({2, 4, 6}, {4});
    part_set(10, {"6, 2"});
    part_set_build(1);
    part_set_build(2);
    std::vector<std::int32_t> parts;
    entity_part_list(parts, entity_part, 77, 0); // a part is taken as given
    EXPECT_EQ(parts, (std::vector<std::int32_t>{77}));
    entity_part_list(parts, entity_part_set, 10, 0);
    // The set lists 6 before 2, but the parts come back in ascending order.
    EXPECT_EQ(parts, (std::vector<std::int32_t>{2, 6}));
    entity_part_list(parts, entity_part_set, kAllPartsWithMaterial, 0);
    EXPECT_EQ(parts, (std::vector<std::int32_t>{2, 6}));
    // An absent set also empties the list, which still held 2 and 6 from the call before.
    std::int32_t id = 11;
    part_set_parts(parts, id, 0);
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(parts.empty());
}

} // namespace
