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
