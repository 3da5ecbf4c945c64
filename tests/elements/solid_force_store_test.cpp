// The force store's put: what an element writes to the store arrives bit for bit, only in its
// own place, whether the place allows streaming stores or not.
#include "elements/solid_force_gather.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace tervane {
namespace {

TEST(SolidForceStore, PutWritesEveryValueBitForBitAndNothingBeside) {
    // Values whose bits a conversion or a lost pair would change: signed zero, a subnormal,
    // a NaN with a payload, infinities and ordinary numbers of both signs.
    const std::uint64_t nan_bits = 0x7ff800000000beefULL;
    double payload_nan = 0.0;
    std::memcpy(&payload_nan, &nan_bits, sizeof payload_nan);
    std::vector<double> values;
    for (int k = 0; k < 200; ++k) {
        switch (k % 6) {
        case 0:
            values.push_back(-0.0);
            break;
        case 1:
            values.push_back(std::numeric_limits<double>::denorm_min() * (k + 1));
            break;
        case 2:
            values.push_back(payload_nan);
            break;
        case 3:
            values.push_back(k % 4 == 3 ? -std::numeric_limits<double>::infinity() : 1.0e300);
            break;
        default:
            values.push_back((k % 2 ? -1.0 : 1.0) * (0.1 + k));
            break;
        }
    }
    const double sentinel = -12345.678;
    // Offsets (in values) from a 16-byte aligned place: aligned (0, 2) or not (1, 3);
    // counts of the families' elements (8, 4, 6, 10, 20, 27 and 64 nodes), a longer
    // even count, an odd count, two values, one value and none.
    for (const std::size_t offset : {0, 1, 2, 3}) {
        for (const int count : {24, 12, 18, 30, 60, 81, 192, 48, 45, 2, 1, 0}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", " << count << " values");
            alignas(64) double buffer[200 + 8];
            for (double& b : buffer)
                b = sentinel;
            // buffer + 2 is 16-byte aligned: the odd offsets are not.
            double* const out = buffer + 2 + offset;
            solid_force_store_put(out, values.data(), count);
            solid_force_store_fence();
            EXPECT_EQ(std::memcmp(out, values.data(), sizeof(double) * count), 0);
            for (double* b = buffer; b < out; ++b)
                EXPECT_EQ(*b, sentinel) << "before, at " << (b - out);
            for (double* b = out + count; b < buffer + 200 + 8; ++b)
                EXPECT_EQ(*b, sentinel) << "after, at " << (b - out);
        }
    }
}

} // namespace
} // namespace tervane
