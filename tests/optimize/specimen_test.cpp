// The specimen table look-up: linear between entries 0.01 apart, the highest entry read kept in
// idata word 6, and strains outside the table held at its ends.

#include "optimize/specimen.hpp"

#include "core/named_arrays.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace tervane;

TEST(SpecimenTable, LinearBetweenEntriesAndHeldAtTheEnds) {
    db_resize(ip_specimen_idata, 0, kSpecimenWords);
    db_resize(ip_specimen_val, 0, kSpecimenTableEntries);
    for (std::int64_t i = 1; i <= kSpecimenTableEntries; ++i)
        at(ip_specimen_val, i) = static_cast<double>(i);
    at(ip_specimen_idata, 6) = 1;
    const struct {
        double strain;
        double value;
        std::int32_t word6; // afterwards, the cases run in this order
    } cases[] = {
        {0.02, 3.0, 3},          {0.015, 2.5, 3},
        {0.0, 1.0, 3},           {-0.5, 1.0, 3},
        {4.99, 500.0, 500},      {99.985, 9999.5, 10000},
        {250.0, 10000.0, 10000}, {std::numeric_limits<double>::quiet_NaN(), 1.0, 10000},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(specimen_table_value(c.strain), c.value, 1e-9) << c.strain;
        EXPECT_EQ(at(ip_specimen_idata, 6), c.word6) << c.strain;
    }
    EXPECT_DOUBLE_EQ(specimen_table_strain(3), 0.02);
}

} // namespace
