/*
 * Sets a few fields of the global energy account, saves it to a flat array of doubles, clears it,
 * restores it from the array and saves it a second time to compare both records.
 */
#include "app/engine_reset.hpp"
#include "solver/energy_account.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <vector>

using namespace tervane;

namespace {

// Every word of the record comes back where it was, the arrays and the offset included.
TEST(EnergyAccount, RecordRoundTrip) {
    engine_reset();
    energy_account.plastic_work_total = 1.5;
    energy_account.elastic_offset = -2.25;
    energy_account.added_mass_moment = {7, 8, 9};
    energy_account.work_maximum = 42.0;
    std::vector<double> record(kEnergyAccountWords + 1, -1.0);
    energy_account_save(record.data());
    EXPECT_EQ(record.back(), -1.0); // nothing written past the record
    EXPECT_EQ(record.front(), 1.5);

    // Without this, the old values would still be in place and a restore that did nothing would
    // pass.
    energy_account = EnergyAccount{};
    energy_account_restore(record.data());
    EXPECT_EQ(energy_account.plastic_work_total, 1.5);
    EXPECT_EQ(energy_account.elastic_offset, -2.25);
    EXPECT_EQ(energy_account.added_mass_moment[2], 9.0);
    EXPECT_EQ(energy_account.work_maximum, 42.0);
    EXPECT_EQ(energy_account.kinetic_total, 0.0);
    // Starts at 0 where the first record started at -1, so a word that the save skips makes the
    // comparison fail.
    std::vector<double> again(kEnergyAccountWords);
    energy_account_save(again.data());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), record.begin()));
    engine_reset();
}

} // namespace
