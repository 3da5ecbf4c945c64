// The names of the part real record against its stored layout (words counted from 1, as the
// continuation database keeps the record), and the accessors that turn a name into a place.

#include "model/part_reals.hpp"
#include "core/pool_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

using namespace tervane;

// The stored number is written out as a literal instead of being derived from the enumerator, so
// that moving a name in the enumeration shows up as a difference.
struct StoredWord {
    PartReal word;
    std::int32_t stored;
};

// Values with several components are listed by their first word. Velocity stands at 15 and the
// next name at 18, so its y and z are words 16 and 17, reached by adding 1 or 2 to the name. A new
// name in the record needs a line here, or these tests do not cover it.
constexpr StoredWord kPartWords[] = {
    {PartReal::shell_thickness, 2},
    {PartReal::smoothing_angle, 3},
    {PartReal::erosion_time_step, 6},
    {PartReal::erosion_geometric_strain, 7},
    {PartReal::erosion_volumetric_strain, 8},
    {PartReal::erosion_plastic_strain, 9},
    {PartReal::mass, 10},
    {PartReal::added_mass, 11},
    {PartReal::internal_work, 12},
    {PartReal::kinetic_physical, 13},
    {PartReal::kinetic_added, 14},
    {PartReal::velocity, 15},
    {PartReal::carried_added_mass, 18},
    {PartReal::eroded_kinetic, 19},
    {PartReal::centre, 20},
    {PartReal::volume, 23},
    {PartReal::elastic_energy, 24},
    {PartReal::momentum, 25},
    {PartReal::angular_momentum, 28},
    {PartReal::inertia, 31},
    {PartReal::inertia_products, 34},
    {PartReal::spin, 37},
    {PartReal::largest_mass_scaling, 40},
    {PartReal::largest_mass_scaling_element, 41},
    {PartReal::thermal_energy, 42},
    {PartReal::material_thermal_energy, 43},
    {PartReal::explosive_plastic_work, 44},
    {PartReal::chemical_energy, 45},
    {PartReal::chemical_energy_start, 46},
    {PartReal::balance_energy, 47},
    {PartReal::elastic_energy_start, 48},
    {PartReal::smallest_step_element, 51},
    {PartReal::smallest_step, 52},
    {PartReal::rebar_step_marker, 53},
    {PartReal::cached_mass, 54},
    {PartReal::cached_added_mass, 55},
    {PartReal::cached_damage, 56},
    {PartReal::contact_wear, 62},
    {PartReal::eroded_elastic_energy, 63},
    {PartReal::chemical_energy_last, 64},
    {PartReal::chemical_time_last, 65},
    {PartReal::chemical_rate, 66},
    {PartReal::chemical_stall_time, 67},
    {PartReal::oriented_box_time, 70},
    {PartReal::oriented_box_centre, 71},
    {PartReal::oriented_box_extent, 74},
    {PartReal::oriented_box_axes, 77},
    {PartReal::erosion_temperature, 90},
    {PartReal::strain_increment_limit, 91},
    {PartReal::erosion_damage, 92},
    {PartReal::eroded_momentum, 93},
    {PartReal::largest_pressure, 101},
    {PartReal::largest_pressure_mark, 105},
    {PartReal::crack_area, 106},
    {PartReal::largest_plastic_strain, 111},
    {PartReal::largest_plastic_strain_mark, 115},
    {PartReal::largest_damage, 116},
    {PartReal::largest_damage_mark, 120},
    {PartReal::particle_conversion, 121},
    {PartReal::particle_radius, 122},
    {PartReal::particle_life_span, 123},
    {PartReal::cfd_explosive, 131},
    {PartReal::crr_time, 144},
    {PartReal::crr_total, 145},
    {PartReal::crr_centroid, 146},
    {PartReal::crr_ratio, 149},
    {PartReal::particle_domain_coupled, 132},
    {PartReal::largest_strain_rate, 201},
    {PartReal::largest_strain_rate_mark, 205},
};

// Fills the real records of all the parts with known numbers, so that a value read back tells
// exactly which element an accessor reached.
class PartRealRecord : public pooltest::PoolFixture {
  protected:
    // Three parts give the middle one a neighbour on each side, which lets a write that runs past
    // either end of its record be noticed.
    static constexpr std::int32_t kParts = 3;
    void SetUp() override {
        pooltest::PoolFixture::SetUp();
        db_resize(ip_part_rdata, 0, std::int64_t{kParts} * kPartRealWords);
        // Every stored element holds its own position.
        for (std::int64_t j = 1; j <= std::int64_t{kParts} * kPartRealWords; ++j)
            at(ip_part_rdata, j) = static_cast<double>(j);
    }
    // The value expected in a word is its position in the whole array: word 17 of part 2 holds
    // kPartRealWords + 17. The product is formed in 64 bits, and positions of this size are exact
    // as doubles, so the tests can compare with plain equality.
    static double stored(std::int32_t p, std::int32_t word) {
        return static_cast<double>(std::int64_t{p - 1} * kPartRealWords + word);
    }
};

TEST_F(PartRealRecord, NamesKeepTheStoredLayout) {
    // The set catches two names claiming the same word, which the comparison with the table would
    // miss if the table held the same mistake. The upper bound keeps each listed word inside the
    // record, since a larger number would land in the next part.
    std::set<std::int32_t> taken;
    for (const StoredWord& w : kPartWords) {
        EXPECT_EQ(word_number(w.word), w.stored) << w.stored;
        EXPECT_TRUE(taken.insert(w.stored).second) << w.stored;
        EXPECT_LE(w.stored, kPartRealWords);
    }
}

// Every accessor reads the word where the stored record has it, for the first and a later
// part; a three-component value steps to its y and z words.
TEST_F(PartRealRecord, AccessorsReachTheStoredWord) {
    // Part 1 has offset zero and would hide a wrong record length; the last part exposes it.
    for (std::int32_t p : {1, kParts})
        for (const StoredWord& w : kPartWords) {
            EXPECT_EQ(part_real(p, w.word), stored(p, w.stored)) << p << " " << w.stored;
            EXPECT_EQ(part_reals(p)[w.word], stored(p, w.stored)) << p << " " << w.stored;
            // This form takes the base pointer of the array from the caller, and must reach the
            // same element as the form that takes the part alone.
            EXPECT_EQ(part_reals(ptr(ip_part_rdata), p)[w.word], stored(p, w.stored));
        }
    // Velocity starts at 15, so + 2 is word 17; eroded momentum starts at 93, so + 1 is word 94.
    EXPECT_EQ(part_real(2, PartReal::velocity + 2), stored(2, 17));
    EXPECT_EQ(part_real(2, PartReal::eroded_momentum + 1), stored(2, 94));
}

TEST_F(PartRealRecord, FillTakesBothEndsAndClearTheWholeRecordOnly) {
    const auto view = part_reals(2);
    view.fill(PartReal::kinetic_physical, PartReal::velocity + 2, -1.0);
    // The fill covers words 13 to 17, both ends included. The loop also visits 12 and 18, which
    // must still hold their positions; a fill that stopped before its end would leave 17
    // unchanged. The casts reach words by number, whether or not they have a name of their own.
    for (std::int32_t w = 12; w <= 18; ++w)
        EXPECT_EQ(part_real(2, static_cast<PartReal>(w)), w >= 13 && w <= 17 ? -1.0 : stored(2, w))
            << w;
    view.clear();
    // The last word of part 1 and the first word of part 3 border the cleared record. Together
    // with the two ends of part 2 they show that the clear neither stops short nor spills over.
    EXPECT_EQ(part_real(1, static_cast<PartReal>(kPartRealWords)), stored(1, kPartRealWords));
    EXPECT_EQ(part_real(2, static_cast<PartReal>(1)), 0.0);
    EXPECT_EQ(part_real(2, static_cast<PartReal>(kPartRealWords)), 0.0);
    EXPECT_EQ(part_real(3, static_cast<PartReal>(1)), stored(3, 1));
}

} // namespace
