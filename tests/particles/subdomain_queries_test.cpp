// The sub-domain queries on a small hand-made table: particle ranges by id and the fastest
// particle in play of a sub-domain.
#include "particles/subdomain_queries.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tervane {
namespace {

// Three entries: id 7 with 3 particles, id 9 with none, id 4 with 3 particles.
struct Table {
    std::vector<std::int32_t> records = std::vector<std::int32_t>(100 * 10, 0);
    std::vector<float> velo = std::vector<float>(8 * 6, 0.0f),
                       coord = std::vector<float>(8 * 6, 0.0f);
    std::vector<std::int32_t> leak = std::vector<std::int32_t>(6, 0);
    Table() {
        const std::int32_t ids[3] = {7, 9, 4}, counts[3] = {3, 0, 3};
        for (int e = 0; e < 3; ++e) {
            records[10 * e] = ids[e];
            records[10 * e + 1] = 4001;
            records[10 * e + 2] = counts[e];
        }
        for (int p = 0; p < 6; ++p)
            for (int a = 0; a < 3; ++a)
                coord[8 * p + a] = float(10 * (p + 1) + a);
    }
    void speed(int p, float vx, float vy, float vz) {
        velo[8 * (p - 1)] = vx;
        velo[8 * (p - 1) + 1] = vy;
        velo[8 * (p - 1) + 2] = vz;
    }
    double fastest(std::int32_t id, std::int32_t c) const {
        return pdomain_fastest_particle(id, c, velo.data(), coord.data(), 8, leak.data(),
                                        records.data(), 100);
    }
};

TEST(SubdomainQueries, RangesFollowTheTableOrder) {
    Table t;
    std::int32_t count = -1;
    std::vector<std::int32_t> list(4, -5);
    pdomain_find_subdomain_in(t.records.data(), 100, 4, count, list.data(), 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list, (std::vector<std::int32_t>{4, 5, 6, -5}));
    // Mode 1 counts only; unknown ids and empty entries leave the list alone.
    list.assign(4, -5);
    pdomain_find_subdomain_in(t.records.data(), 100, 7, count, list.data(), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(list[0], -5);
    for (std::int32_t id : {9, 8, 0}) {
        count = -1;
        pdomain_find_subdomain_in(t.records.data(), 100, id, count, list.data(), 2);
        EXPECT_EQ(count, 0) << id;
        EXPECT_EQ(list[0], -5) << id;
    }
    // A second entry with the same id is never reached.
    t.records[10 * 3] = 7;
    t.records[10 * 3 + 2] = 5;
    pdomain_find_subdomain_in(t.records.data(), 100, 7, count, list.data(), 2);
    EXPECT_EQ(count, 3);
}

TEST(SubdomainQueries, FastestParticleOfASubdomain) {
    Table t;
    // At rest: no speed and no position.
    for (std::int32_t c : {0, 1, 2, 3})
        EXPECT_EQ(t.fastest(4, c), 0.0) << c;
    t.speed(5, 3.0f, 4.0f, 0.0f); // 5, ties with particle 6
    t.speed(6, 0.0f, 0.0f, -5.0f);
    t.speed(2, 50.0f, 0.0f, 0.0f); // another sub-domain
    t.speed(4, 0.0f, 90.0f, 0.0f); // fastest, but out of play
    t.leak[3] = 1;
    const struct {
        std::int32_t id, component;
        double expected;
    } cases[] = {
        {4, 0, 5.0}, {4, 1, 50.0}, {4, 2, 51.0}, {4, 3, 52.0}, // the first of the tie
        {4, 4, 0.0}, {4, -1, 0.0}, {7, 0, 50.0}, {7, 1, 20.0}, {9, 0, 0.0}, {3, 0, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(t.fastest(c.id, c.component), c.expected) << c.id << " " << c.component;
}

} // namespace
} // namespace tervane
