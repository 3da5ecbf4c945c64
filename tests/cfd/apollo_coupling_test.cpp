// The exchange files of the outside blast solver coupling: the structure file's byte layout and
// the checks on the answer.
#include "cfd/apollo_coupling.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace tervane;

// Builds the word lowest byte first, so the result does not depend on the host's byte order, then
// copies its bits into a float. Indexing is unchecked: at + 4 must not exceed b.size().
float real_at(const std::vector<unsigned char>& b, std::size_t at) {
    // The top byte is widened to unsigned before its shift; as a promoted int, a value of 0x80 or
    // more would reach the sign bit.
    const std::uint32_t v =
        b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
    float x;
    std::memcpy(&x, &v, 4);
    return x;
}
std::int32_t int_at(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     std::uint32_t{b[at + 3]} << 24);
}

TEST(ApolloFiles, StructureFileLayout) {
    ApolloTriangle t[2] = {};
    for (int k = 0; k < 2; ++k) {
        for (int d = 0; d < 3; ++d) {
            // Triangle, corner and component each shift the value, so a swapped index shows up:
            // t[1].corner[2][2] is 20 + 2 + 0.2 = 22.2.
            t[k].normal[d] = 1.0f + k + 0.1f * d;
            for (int c = 0; c < 3; ++c) {
                t[k].corner[c][d] = 10.0f * (k + 1) + c + 0.1f * d;
                t[k].velo[c][d] = -(10.0f * (k + 1) + c + 0.1f * d);
            }
        }
    }
    const ApolloHeader h{1.5e-3f, 2.0e-7f, 340.0f, 3};
    const std::vector<unsigned char> b = apollo_fsi_bytes(h, t);
    // Each 88-byte record is a normal (12), three corners (36), three velocities (36) and a last
    // word (4).
    ASSERT_EQ(b.size(), 24u + 88u * 2u);
    EXPECT_EQ(real_at(b, 0), 1.5e-3f);
    EXPECT_EQ(real_at(b, 4), 2.0e-7f);
    EXPECT_EQ(real_at(b, 8), 340.0f);
    EXPECT_EQ(real_at(b, 12), 0.0f);
    EXPECT_EQ(int_at(b, 16), 3);
    // The triangle count, which the header initializer above does not supply.
    EXPECT_EQ(int_at(b, 20), 2);
    const std::size_t second = 24 + 88;
    EXPECT_EQ(real_at(b, second), 2.0f);                     // normal x
    EXPECT_EQ(real_at(b, second + 12), 20.0f);               // corner 1 x
    EXPECT_EQ(real_at(b, second + 12 + 2 * 12 + 8), 22.2f);  // corner 3 z
    EXPECT_EQ(real_at(b, second + 48), -20.0f);              // velocity of corner 1, x
    EXPECT_EQ(real_at(b, second + 48 + 2 * 12 + 8), -22.2f); // velocity of corner 3, z
    EXPECT_EQ(int_at(b, second + 84), 0);
}

// The stated count and the number of pressures written are independent, so a file can contradict
// itself.
std::vector<unsigned char> answer(std::int32_t count, int pressures) {
    std::vector<unsigned char> b;
    const auto put = [&](std::uint32_t v) {
        for (int s = 0; s < 32; s += 8)
            b.push_back(static_cast<unsigned char>(v >> s));
    };
    const auto real = [&](float x) {
        std::uint32_t v;
        std::memcpy(&v, &x, 4);
        put(v);
    };
    real(1.0e-3f);
    real(1.0e-6f);
    real(0.5f);
    put(4);
    put(static_cast<std::uint32_t>(count));
    for (int k = 0; k < pressures; ++k)
        real(1.0e5f + k);
    return b;
}

TEST(ApolloFiles, AnswersAreCheckedBeforeUse) {
    ApolloAnswer a;
    EXPECT_EQ(apollo_pre_read(answer(3, 3), 3, a), "");
    EXPECT_EQ(a.t, 1.0e-3f);
    EXPECT_EQ(a.dt, 1.0e-6f);
    EXPECT_EQ(a.length, 0.5f);
    EXPECT_EQ(a.steps, 4);
    EXPECT_EQ(a.pressure, (std::vector<float>{1.0e5f, 1.00001e5f, 1.00002e5f}));
    // Another count than was sent, an answer cut short, a header cut short.
    EXPECT_EQ(apollo_pre_read(answer(2, 2), 3, a), "count");
    // The count read is kept even when it is refused.
    EXPECT_EQ(a.count, 2);
    // The count agrees, but only 8 of the 12 pressure bytes follow.
    EXPECT_EQ(apollo_pre_read(answer(3, 2), 3, a), "short");
    // The first read put three pressures into this same object; none may survive here.
    EXPECT_TRUE(a.pressure.empty());
    std::vector<unsigned char> header = answer(3, 0);
    // The cut falls inside the count, which occupies bytes 16 to 19.
    header.resize(18);
    EXPECT_EQ(apollo_pre_read(header, 3, a), "short");
    // No coupled face: an answer of count 0 is complete.
    EXPECT_EQ(apollo_pre_read(answer(0, 0), 0, a), "");
}

} // namespace
