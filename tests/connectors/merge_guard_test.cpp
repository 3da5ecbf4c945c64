// The step guard of dependent nodes on the element fixture (hexahedron 1 on nodes 1-8,
// hexahedron 2 on 2 9 10 3 6 11 12 7, the tetrahedron on 5 6 8 13), and the merge energy sum.

#include "connectors/merge_guard.hpp"

#include "model/element_fixture.hpp"
#include "model/solid_families.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tervane;

namespace {

// Rebuilds the whole dependency input for each case, because the guard writes its caps back into
// the same size_sf arrays that hold the stored factors.
class MergeGuard : public elementtest::ElementModel {
  protected:
    // Node 9 depends on nodes 1 and 4 (mass 2.5 each, full share), listed in `levels` levels.
    void dependent(std::int32_t node_type, double own_mass, std::int32_t levels) {
        std::vector<double> mass(kNodes, 1.0);
        mass[0] = mass[3] = 2.5;
        mass[8] = own_mass;
        elementtest::fill(ip_node_mass, mass);
        std::vector<std::int32_t> types(kNodes, 1);
        types[8] = node_type;
        elementtest::fill(ip_node_type, types);
        // Offsets into jcon2 count from 1. Entries 16 and 17 hold 1 and 3, so node 9 owns items 1
        // and 2, while every other node gets an empty range (1 to 1 or 3 to 3).
        std::vector<std::int32_t> jcon1(2 * kNodes + 2, 3);
        for (int i = 0; i < 17; ++i) jcon1[static_cast<std::size_t>(i)] = 1;
        elementtest::fill(ip_jcon1, jcon1);
        elementtest::fill(ip_jcon2, {1, 4});
        elementtest::fill(ip_scon2, {0.5, 0.5, 1.0, 0.5, 0.5, 1.0});
        // Each level holds the single entry 9, so two levels give ptr {1, 2, 3} and list {9, 9}.
        // The closing pointer is one past the last entry; with no levels ptr is {1} and the list
        // is a lone 0 that no level reaches.
        std::vector<std::int32_t> ptr, list;
        for (std::int32_t l = 1; l <= levels; ++l) {
            ptr.push_back(l);
            list.push_back(9);
        }
        ptr.push_back(levels + 1);
        elementtest::fill(ip_jcon_ptr_node, ptr);
        elementtest::fill(ip_jcon_node, list.empty() ? std::vector<std::int32_t>{0} : list);
        constraint_level_count = levels;
        // Hexahedra stored 0 (counts as 1) and 0.9; the tetrahedron 0.75.
        elementtest::fill(solid_family(2).size_sf, {0, 0, 0, 0, 0, 0, 0, 0.9});
        elementtest::fill(solid_family(1).size_sf, {0, 0.75});
    }
    // An element's factor is the last word of its record, counted from 1: hexahedron 2 with width
    // 4 reads word 8.
    static double cap(std::int32_t t, std::int32_t e, int width) {
        return at(solid_family(t).size_sf, std::int64_t{e} * width);
    }
};

TEST_F(MergeGuard, LightMastersCapTheElementsAroundTheNode) {
    const struct {
        const char* name;
        std::int32_t type;
        double mass;
        std::int32_t levels;
        // The expected caps fit 1 / (1 + 0.3 * deficit). Masters of 5 against mass 1 give ratio 5,
        // 3 short of an edge target of 8, hence 1 / 1.9; mass 0.5 gives ratio 10 and no deficit.
        double hex2;
    } cases[] = {
        {"edge node, masters 5 times its mass: deficit 3", 2, 1.0, 1, 1.0 / 1.9},
        {"the same node in two levels: the deficits add", 2, 1.0, 2, 1.0 / 2.8},
        {"face node: target 12, deficit 7", 3, 1.0, 1, 1.0 / 3.1},
        {"heavy enough masters", 2, 0.5, 1, 0.9},
        {"ordinary node: no target", 1, 1.0, 1, 0.9},
        {"interior node: no target", 4, 1.0, 1, 0.9},
        {"massless node: no ratio", 2, 0.0, 1, 0.9},
        {"no levels at all", 2, 1.0, 0, 0.9},
    };
    for (const auto& c : cases) {
        dependent(c.type, c.mass, c.levels);
        merge_step_guard();
        EXPECT_NEAR(cap(2, 2, 4), std::min(c.hex2, 0.9), 1e-12) << c.name;
        // Hexahedron 1 and the tetrahedron do not contain node 9, so its deficit must not reach
        // them.
        EXPECT_EQ(cap(2, 1, 4), 1.0) << c.name; // a stored 0 becomes 1
        EXPECT_EQ(cap(1, 1, 2), 0.75) << c.name;
    }
}

TEST_F(MergeGuard, EnergySumOverMergeRecords) {
    EXPECT_EQ(merge_data_sum(), 0.0);
    // Two records of 50 words, so word 14 of record 2 is index 50 + 13 = 63.
    std::vector<double> records(100, 0.0);
    records[13] = 1.5;  // record 1, word 14
    records[14] = 0.25; // word 15
    records[63] = 2.0;  // record 2, word 14
    records[19] = 7.0;  // other words do not count
    elementtest::fill(ip_merge_data, records);
    EXPECT_DOUBLE_EQ(merge_data_sum(), 3.75);
}

} // namespace
