#include "core/lane_records.hpp"
#include "core/lane_width.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

using namespace tervane;

#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr double kGuard = -7.25;

std::uint64_t bits(double x) {
    return std::bit_cast<std::uint64_t>(x);
}

// Room for 8 records of 10 between the guards.
using Buffer = std::array<double, 96>;

// N records of S doubles at an odd offset (no vector alignment) between guard values; every
// value differs from every other, with a -0, a NaN with a payload and a subnormal among them.
Buffer records(int n, int s) {
    Buffer a;
    a.fill(kGuard);
    for (int k = 0; k < n * s; ++k)
        a[static_cast<std::size_t>(k + 1)] = 1.0 + k * 0.125;
    a[static_cast<std::size_t>(1 + (n * s) / 2)] = -0.0;
    a[static_cast<std::size_t>(n * s)] = std::bit_cast<double>(std::uint64_t{0x7ff4000000000123});
    if (n * s > 2) a[2] = 0x1p-1070;
    return a;
}

// Load, then store into a guarded copy, of N records of S at width N, against the
// lane-by-lane gather: bit for bit, and nothing written outside the records.
template <int N, int S> void check() {
    const Buffer a = records(N, S);
    Lanes<N> got[S];
    records_load<N, S>(a.data() + 1, got);
    for (int c = 0; c < S; ++c) {
        const Lanes<N> want = gather_lanes<N>(a.data() + 1, S, c);
        for (int q = 0; q < N; ++q)
            EXPECT_EQ(bits(lane<N>(got[c], q)), bits(lane<N>(want, q)))
                << "load, width " << N << ", stride " << S << ", component " << c << ", lane " << q;
    }
    Buffer b;
    b.fill(kGuard);
    records_store<N, S>(b.data() + 1, got);
    for (std::size_t k = 0; k < b.size(); ++k)
        EXPECT_EQ(bits(b[k]), bits(a[k]))
            << "store, width " << N << ", stride " << S << ", place " << k;
}

template <int N> void check_strides() {
    [&]<std::size_t... S>(std::index_sequence<S...>) {
        (check<N, static_cast<int>(S) + 1>(), ...);
    }(std::make_index_sequence<10>{});
}

} // namespace

// Every stride from 1 to 10 (whole blocks of four, a pair and a single component left) at
// every width the CPU runs, compiled for that width's instruction set, and at every width in
// the generic instruction set (so that the eight-lane form runs on a CPU without it).
TEST(LaneRecords, WholeRecordMovesGiveTheLaneByLaneBits) {
    check_strides<1>();
    check_strides<2>();
    check_strides<4>();
    check_strides<8>();
    int ran = 0;
    for (const std::int32_t n : {1, 2, 4, 8}) {
        if (!lane_width_runs(n)) continue;
        lane_width_select(n);
        lanes_run([&]<int N>() {
            check_strides<N>();
            ++ran;
        });
    }
    lane_width_select(0);
    EXPECT_GE(ran, 3);
}

namespace {

// Records of 6 at scattered places (gaps of different sizes, the last record first), as a
// kernel meets history records and table rows handed over by pointer: rows_load4 and
// rows_load2 at offsets 0 and 3 (4 words) and 1 and 4 (2 words) against the lane-by-lane
// reads, and the stores write those words of every record and nothing else.
template <int N> void check_rows() {
    const int place[8] = {61, 1, 9, 30, 17, 44, 52, 24};
    const Buffer a = records(11, 8);
    const double* from[N];
    for (int q = 0; q < N; ++q)
        from[q] = a.data() + place[q];
    for (const int c0 : {0, 3}) {
        Lanes<N> got[4];
        rows_load4<N>(from, c0, got);
        for (int k = 0; k < 4; ++k)
            for (int q = 0; q < N; ++q)
                EXPECT_EQ(bits(lane<N>(got[k], q)), bits(from[q][c0 + k]))
                    << "load4, width " << N << ", word " << c0 + k << ", lane " << q;
        Buffer b;
        b.fill(kGuard);
        double* to[N];
        for (int q = 0; q < N; ++q)
            to[q] = b.data() + place[q];
        rows_store4<N>(to, c0, got);
        for (std::size_t k = 0; k < b.size(); ++k) {
            bool inside = false;
            for (int q = 0; q < N; ++q)
                inside = inside || (static_cast<int>(k) >= place[q] + c0 &&
                                    static_cast<int>(k) < place[q] + c0 + 4);
            EXPECT_EQ(bits(b[k]), bits(inside ? a[k] : kGuard))
                << "store4, width " << N << ", offset " << c0 << ", place " << k;
        }
    }
    for (const int c0 : {1, 4}) {
        Lanes<N> got[2];
        rows_load2<N>(from, c0, got);
        for (int k = 0; k < 2; ++k)
            for (int q = 0; q < N; ++q)
                EXPECT_EQ(bits(lane<N>(got[k], q)), bits(from[q][c0 + k]))
                    << "load2, width " << N << ", word " << c0 + k << ", lane " << q;
        Buffer b;
        b.fill(kGuard);
        double* to[N];
        for (int q = 0; q < N; ++q)
            to[q] = b.data() + place[q];
        rows_store2<N>(to, c0, got);
        for (std::size_t k = 0; k < b.size(); ++k) {
            bool inside = false;
            for (int q = 0; q < N; ++q)
                inside = inside || (static_cast<int>(k) >= place[q] + c0 &&
                                    static_cast<int>(k) < place[q] + c0 + 2);
            EXPECT_EQ(bits(b[k]), bits(inside ? a[k] : kGuard))
                << "store2, width " << N << ", offset " << c0 << ", place " << k;
        }
    }
}

} // namespace

TEST(LaneRecords, ScatteredRowMovesGiveTheLaneByLaneBits) {
    check_rows<1>();
    check_rows<2>();
    check_rows<4>();
    check_rows<8>();
    int ran = 0;
    for (const std::int32_t n : {1, 2, 4, 8}) {
        if (!lane_width_runs(n)) continue;
        lane_width_select(n);
        lanes_run([&]<int N>() {
            check_rows<N>();
            ++ran;
        });
    }
    lane_width_select(0);
    EXPECT_GE(ran, 3);
}
