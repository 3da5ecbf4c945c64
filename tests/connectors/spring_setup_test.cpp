// Tie springs made at model initialisation: face ties, springs from constraint lists that may
// be longer than the average group room, and the end masses.

#include "connectors/springs.hpp"

#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "model/element_fixture.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace tervane;

namespace {

using elementtest::fill;

class SpringSetup : public pooltest::PoolFixture {
  protected:
    // Nodes at x = 0, 1, 2, ... with the given masses; arrays for springs springs.
    void model(const std::vector<double>& masses, std::int32_t springs) {
        node_total = static_cast<std::int32_t>(masses.size());
        std::vector<double> x;
        for (std::size_t k = 0; k < masses.size(); ++k) x.insert(x.end(), {double(k), 0.0, 0.0});
        fill(ip_node_coord, x);
        fill(ip_node_mass, masses);
        db_resize(ip_spring_ptr_sn, 0, springs + 1);
        db_resize(ip_spring_ptr_mn, 0, springs + 1);
        db_resize(ip_spring_sn, 0, kSpringGroupEntries * springs);
        db_resize(ip_spring_mn, 0, kSpringGroupEntries * springs);
        db_resize(ip_spring_ssf, 0, 2 * kSpringGroupEntries * springs);
        db_resize(ip_spring_msf, 0, 2 * kSpringGroupEntries * springs);
        db_resize(ip_spring_data, 0, kSpringWords * springs);
    }
    static std::vector<std::int32_t> group(NamedArray<Pool::i> pointers,
                                           NamedArray<Pool::i> nodes, std::int32_t c) {
        std::vector<std::int32_t> out;
        for (std::int32_t e = at(pointers, c); e < at(pointers, c + 1); ++e)
            out.push_back(at(nodes, e));
        return out;
    }
};

TEST_F(SpringSetup, FaceTieGroupsAndEndMasses) {
    // Node 1 (mass 2) tied to the 4-node face of nodes 2..5 (mass 1 each), weights 0.25.
    model({2, 1, 1, 1, 1}, 1);
    const std::int32_t face[4] = {2, 3, 4, 5};
    const double w[4] = {0.25, 0.25, 0.25, 0.25}, v[4] = {0.4, 0.3, 0.2, 0.1};
    spring_face_tie_add(1, 1, face, w, v, 2, 7);
    EXPECT_EQ(merge_spring_count, 1);
    EXPECT_EQ(group(ip_spring_ptr_sn, ip_spring_sn, 1), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(group(ip_spring_ptr_mn, ip_spring_mn, 1), (std::vector<std::int32_t>{2, 3, 4, 5}));
    EXPECT_EQ(at(ip_spring_msf, 2 * 2 - 1), 0.25);
    EXPECT_EQ(at(ip_spring_msf, 2 * 2), 0.3);
    EXPECT_EQ(at(ip_spring_data, spring_word::merge), 7.0);

    spring_end_masses();
    // ms = 2, mm = 4 x 0.25 x 1 = 1: the end mass is 1.
    EXPECT_DOUBLE_EQ(at(ip_spring_data, spring_word::mass), 1.0);
    EXPECT_DOUBLE_EQ(at(ip_spring_data, spring_word::free_length), 2.5); // centre x = 2.5
    EXPECT_EQ(at(ip_spring_data, spring_word::fail_force), 1.0000000200408773e20);
    const double gained[5] = {3.0, 1.25, 1.25, 1.25, 1.25};
    for (int n = 1; n <= 5; ++n) EXPECT_DOUBLE_EQ(at(ip_node_mass, n), gained[n - 1]) << n;
    EXPECT_EQ(spring_total, 1);
}

TEST_F(SpringSetup, SixteenNodeFaceAndNodeClasses) {
    std::vector<double> masses(17, 1.0);
    model(masses, 1);
    std::int32_t face[16];
    double w[16], v[16];
    for (int j = 0; j < 16; ++j) {
        face[j] = j + 2;
        w[j] = v[j] = 1.0 / 16.0;
    }
    spring_face_tie_add(1, 1, face, w, v, 6, 1);
    EXPECT_EQ(group(ip_spring_ptr_mn, ip_spring_mn, 1).size(), 16u);
    // Master nodes of class 6 weigh 16 times their mass; the slave side (1) is the smaller.
    std::vector<std::int32_t> classes(17, 6);
    classes[0] = 1;
    fill(ip_node_type2, classes);
    spring_end_masses();
    EXPECT_DOUBLE_EQ(at(ip_spring_data, spring_word::mass), 1.0);
    EXPECT_DOUBLE_EQ(node_class_mass_factor(3), static_cast<double>(3.498f));
    // Classes 10 and 11 hold the four-digit decimals as doubles, not 9/64 and 27/32.
    EXPECT_EQ(node_class_mass_factor(10), 0.1406);
    EXPECT_EQ(node_class_mass_factor(11), 0.8438);
    EXPECT_EQ(node_class_mass_factor(14), 1.0);
}

// Nodes 1 and 2 are constrained; node 1's lists are longer than the average room per spring.
TEST_F(SpringSetup, ConstraintListsBeyondTheAverageRoom) {
    const std::int32_t n = 40;
    model(std::vector<double>(n, 1.0), 2);
    std::vector<std::int32_t> marks(2 * n, 0);
    marks[n + 0] = 1;
    marks[n + 1] = 1;
    fill(ip_scratch_1, marks);
    // Slave lists: node 1 with 35 entries (itself and nodes 6..39), node 2 with 2.
    std::vector<std::int32_t> icon1(n + 1, 38), icon2;
    icon1[0] = 1;
    icon1[1] = 36;
    icon2.push_back(1);
    for (int k = 6; k <= 39; ++k) icon2.push_back(k);
    icon2.insert(icon2.end(), {3, 2});
    std::vector<double> rcon2(icon2.size(), 0.5);
    fill(ip_icon1, icon1);
    fill(ip_icon2, icon2);
    fill(ip_rcon2, rcon2);
    // Master lists: node 1 with 36 entries (nodes 5..40), node 2 with 1 (node 4).
    std::vector<std::int32_t> jcon1(2 * n + 2, 38), jcon2;
    jcon1[0] = 1;
    jcon1[1] = 1;
    jcon1[2] = 37;
    jcon1[3] = 37;
    for (int k = 5; k <= 40; ++k) jcon2.push_back(k);
    jcon2.push_back(4);
    std::vector<double> scon2;
    for (std::size_t e = 0; e < jcon2.size(); ++e) scon2.insert(scon2.end(), {0.2, 0.1, 0.0});
    fill(ip_jcon1, jcon1);
    fill(ip_jcon2, jcon2);
    fill(ip_scon2, scon2);

    spring_setup();
    ASSERT_EQ(merge_spring_count, 2);
    const auto s1 = group(ip_spring_ptr_sn, ip_spring_sn, 1);
    const auto m1 = group(ip_spring_ptr_mn, ip_spring_mn, 1);
    ASSERT_EQ(s1.size(), 35u);
    ASSERT_EQ(m1.size(), 36u);
    EXPECT_EQ(s1.back(), 39);
    EXPECT_EQ(m1.back(), 40);
    // 37 entries a side, more than the 32 of two springs: the storage grew to hold them.
    EXPECT_GE(room(ip_spring_sn), at(ip_spring_ptr_sn, 3) - 1);
    EXPECT_GE(room(ip_spring_mn), at(ip_spring_ptr_mn, 3) - 1);
    EXPECT_GE(room(ip_spring_ssf), 2 * (at(ip_spring_ptr_sn, 3) - 1));
    EXPECT_GE(room(ip_spring_msf), 2 * (at(ip_spring_ptr_mn, 3) - 1));
    EXPECT_EQ(group(ip_spring_ptr_sn, ip_spring_sn, 2), (std::vector<std::int32_t>{3, 2}));
    EXPECT_EQ(group(ip_spring_ptr_mn, ip_spring_mn, 2), (std::vector<std::int32_t>{4}));
    // Position weight 1 for the node itself only; velocity weights from the lists.
    EXPECT_EQ(at(ip_spring_ssf, 1), 1.0);
    EXPECT_EQ(at(ip_spring_ssf, 2), 0.5);
    EXPECT_EQ(at(ip_spring_ssf, 3), 0.0);
    const std::int32_t e2 = at(ip_spring_ptr_sn, 2);
    EXPECT_EQ(at(ip_spring_ssf, 2 * e2 - 1), 0.0); // node 3 in node 2's list
    EXPECT_EQ(at(ip_spring_ssf, 2 * e2 + 1), 1.0); // node 2 itself
    const std::int32_t f2 = at(ip_spring_ptr_mn, 2);
    EXPECT_EQ(at(ip_spring_msf, 2 * f2 - 1), 0.1); // position: the second real of the triple
    EXPECT_EQ(at(ip_spring_msf, 2 * f2), 0.2);     // velocity: the first
}

} // namespace
