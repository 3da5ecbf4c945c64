#include "core/keep_if_same.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/mman.h>

using namespace tervane;

namespace {

template <class T> bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

// One stray value at `at` (or none at -1) in an array that otherwise holds the fill value.
struct Stray {
    std::int64_t n;
    std::int64_t at;
    double value;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kOtherNaN = std::bit_cast<double>(std::bit_cast<std::uint64_t>(kNaN) | 1u);

// Sizes around the compared block (64), the stray in the first, a middle and the last, partial
// block, and strays that equal the fill value but not its bits (-0 for +0, another NaN): the
// result must be the bits of a plain fill, and the elements beyond n must stay as they were.
TEST(KeepIfSame, FillLeavesTheBitsOfAPlainFill) {
    const std::vector<Stray> cases = {
        {0, -1, 0.0},    {1, -1, 0.0},   {1, 0, -0.0},  {63, 62, 1.0},    {64, -1, 0.0},
        {64, 63, -0.0},  {65, 64, 1e-300}, {130, 0, 2.0}, {130, 70, kNaN}, {130, 129, -0.0},
        {1000, 999, 5.0}, {1000, 500, std::numeric_limits<double>::denorm_min()},
    };
    for (const double value : {0.0, -0.0, 1.5, kNaN}) {
        for (const Stray& c : cases) {
            const double stray = std::bit_cast<std::uint64_t>(c.value) ==
                                         std::bit_cast<std::uint64_t>(value)
                                     ? (std::isnan(value) ? kOtherNaN : 7.0)
                                     : c.value;
            std::vector<double> got(static_cast<std::size_t>(c.n) + 3, value);
            if (c.at >= 0) got[static_cast<std::size_t>(c.at)] = stray;
            // Behind the range: never touched.
            for (std::size_t k = static_cast<std::size_t>(c.n); k < got.size(); ++k)
                got[k] = -3.25;
            std::vector<double> want = got;
            std::fill(want.begin(), want.begin() + c.n, value);
            fill_unless_same(got.data(), c.n, value);
            EXPECT_TRUE(same_bits(got, want)) << "n " << c.n << " at " << c.at << " fill " << value;
        }
    }
    // Floats: a whole array to clear, then one -0 in the last element.
    std::vector<float> f(200, 3.0f);
    fill_unless_same(f.data(), 200, 0.0f);
    EXPECT_TRUE(std::all_of(f.begin(), f.end(),
                            [](float x) { return std::bit_cast<std::uint32_t>(x) == 0u; }));
    f[199] = -0.0f;
    fill_unless_same(f.data(), 200, 0.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(f[199]), 0u);
}

// An array that already holds the bits is not written at all: on read-only pages a write
// would fault.
TEST(KeepIfSame, ArraysThatHoldTheBitsAreOnlyRead) {
    const std::size_t bytes = 4 * 4096;
    void* page = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* d = static_cast<double*>(page);
    const std::int64_t n = static_cast<std::int64_t>(bytes / sizeof(double));
    for (std::int64_t k = n / 2; k < n; ++k) d[k] = 0.25;
    ASSERT_EQ(mprotect(page, bytes, PROT_READ), 0);
    fill_unless_same(d, n / 2, 0.0);
    copy_unless_same(d + n / 2 + 1, d + n / 2, n / 2 - 1);
    EXPECT_EQ(d[0], 0.0);
    munmap(page, bytes);
}

// A copy over a target that differs in one element anywhere (first, middle, last; by a sign
// bit or a NaN payload only) takes the source's bits; a target equal in bits is left as it is.
TEST(KeepIfSame, CopyLeavesTheBitsOfAPlainCopy) {
    std::vector<double> source(300);
    for (std::size_t k = 0; k < source.size(); ++k)
        source[k] = k % 7 == 0 ? 0.0 : 1.0 / static_cast<double>(k + 1);
    source[150] = kNaN;
    for (const std::int64_t n : {std::int64_t{0}, std::int64_t{1}, std::int64_t{151}, std::int64_t{300}}) {
        for (const std::int64_t at : {std::int64_t{0}, n / 2, n - 1}) {
            if (n == 0 && at != 0) continue;
            std::vector<double> got(source.size() + 2, 9.0);
            std::copy(source.begin(), source.begin() + n, got.begin());
            if (n > 0) {
                double& t = got[static_cast<std::size_t>(at)];
                t = std::isnan(t) ? kOtherNaN : (t == 0.0 ? -0.0 : -t);
            }
            std::vector<double> want(got);
            std::copy(source.begin(), source.begin() + n, want.begin());
            copy_unless_same(source.data(), got.data(), n);
            EXPECT_TRUE(same_bits(got, want)) << "n " << n << " at " << at;
        }
    }
}

} // namespace
