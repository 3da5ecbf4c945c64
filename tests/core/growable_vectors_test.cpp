/*
 * Checks the integer and double vectors, whose indices start at 1, through growth, shrinking,
 * slicing, copying out and printing. Wrong calls do not throw or stop the run: they print an error
 * line on stdout, so the tests capture stdout and then check that the contents are as they were.
 */
#include "core/growable_vectors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace tervane;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
// Copies the used elements, not the spare capacity, into a std::vector so that contents can be
// compared in one assertion. An empty vector gives an empty result.
template <class V>
std::vector<typename std::remove_cvref_t<decltype(*V().data())>> items(const V& v) {
    return {v.data(), v.data() + v.size()};
}
} // namespace

TEST(GrowableVectors, CapacityDoublesWithAFloorOfTwenty) {
    vector_int v;
    EXPECT_EQ(v.capacity(), 0);
    v.push(1);
    EXPECT_EQ(v.capacity(), 20);
    EXPECT_EQ(v.size(), 1);
    // The first 20 elements fill the initial capacity; the 21st push doubles it to 40.
    for (int k = 2; k <= 21; ++k)
        v.push(k);
    EXPECT_EQ(v.capacity(), 40);
    EXPECT_EQ(v.get(21), 21);

    vector_double d;
    // The floor of 20 applies to growth by push only; reserve takes the number as given.
    d.reserve(5);
    EXPECT_EQ(d.capacity(), 5);
    for (int k = 1; k <= 6; ++k)
        d.push(k * 0.5);
    EXPECT_EQ(d.capacity(), 20); // 2 x 5 is below the floor
    EXPECT_EQ(items(d), (std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3}));
    // A reserve below the present capacity does nothing; only set_capacity and clear shrink.
    d.reserve(3);
    EXPECT_EQ(d.capacity(), 20);
}

TEST(GrowableVectors, PopSetCapacityAndClear) {
    vector_int v;
    // Popping an empty vector is allowed and leaves the size at 0.
    v.pop();
    EXPECT_EQ(v.size(), 0);
    for (int k = 1; k <= 5; ++k)
        v.push(k);
    v.pop();
    EXPECT_EQ(v.size(), 4);
    // The end index is one past the last element: size 4 gives 5.
    EXPECT_EQ(v.end_index(), 5);
    EXPECT_EQ(v.first_index(), 1);
    v.push(5);
    // Unlike reserve, this cuts off elements: of five, the first three remain.
    v.set_capacity(3);
    EXPECT_EQ(v.size(), 3);
    EXPECT_EQ(v.capacity(), 3);
    EXPECT_EQ(items(v), (std::vector<std::int32_t>{1, 2, 3}));
    // Capacity 0 gives up the storage, yet the vector stays usable for the push that follows.
    v.set_capacity(0);
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.size(), 0);
    v.push(7);
    v.clear();
    EXPECT_EQ(v.capacity(), 0);
    v.push(8);
    EXPECT_EQ(v.capacity(), 20);
    EXPECT_EQ(v.get(1), 8);
}

TEST(GrowableVectors, OutOfRangeAccessIsReportedAndTheRunGoesOn) {
    vector_double v;
    for (double x : {1.0, 2.0, 3.0})
        v.push(x);
    CaptureStdout();
    EXPECT_EQ(v.get(0), 0.0);
    EXPECT_EQ(v.get(4), 0.0);
    v.set(4, 9.0);
    v.set(0, 9.0);
    // Index 3 is the last valid one, so this write succeeds silently and is the only change seen
    // in the final contents.
    v.set(3, 9.0);
    v.set_capacity(-1);
    EXPECT_EQ(GetCapturedStdout(), " Error: Index out of bounds in get()\n"
                                   " Error: Index out of bounds in get()\n"
                                   " Error: Index out of bounds in set()\n"
                                   " Error: Index out of bounds in set()\n"
                                   " Error: Negative capacity in set_capacity()\n");
    EXPECT_EQ(items(v), (std::vector<double>{1, 2, 9}));
}

TEST(GrowableVectors, Slice) {
    vector_int v;
    for (int k = 1; k <= 5; ++k)
        v.push(10 * k);
    // Both ends are inclusive, so 2 to 4 gives three elements. The result has the floor capacity
    // of 20, not 3.
    const vector_int s = v.slice(2, 4);
    EXPECT_EQ(items(s), (std::vector<std::int32_t>{20, 30, 40}));
    EXPECT_EQ(s.capacity(), 20);
    CaptureStdout();
    // One case for each way to be invalid: end before start, start below 1, and end beyond the
    // size of 5.
    for (auto [i, j] : {std::pair{4, 2}, {0, 1}, {5, 6}}) {
        const vector_int bad = v.slice(i, j);
        EXPECT_EQ(bad.size(), 0);
        EXPECT_EQ(bad.capacity(), 0);
    }
    EXPECT_EQ(GetCapturedStdout(), " Error: Invalid slice indices\n"
                                   " Error: Invalid slice indices\n"
                                   " Error: Invalid slice indices\n");
}

TEST(GrowableVectors, ToArray) {
    vector_int v;
    for (int k = 1; k <= 3; ++k)
        v.push(k);
    std::array<std::int32_t, 4> wide{-1, -1, -1, -1};
    // Starts at a value that is neither result code, so the 0 below proves that the call wrote it.
    std::int32_t status = 9;
    v.to_array(std::span(wide).first(3), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(wide, (std::array<std::int32_t, 4>{1, 2, 3, -1}));
    std::array<std::int32_t, 2> narrow{-1, -1};
    CaptureStdout();
    // A target that is too short receives nothing, not even the elements that would fit. The
    // status argument may be left out; the message is printed either way.
    v.to_array(narrow, &status);
    v.to_array(narrow);
    EXPECT_EQ(GetCapturedStdout(), " Error: Target array is too small for vector data\n"
                                   " Error: Target array is too small for vector data\n");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(narrow, (std::array<std::int32_t, 2>{-1, -1}));
}

TEST(GrowableVectors, PrintAsTheConsoleShowsIt) {
    vector_double d;
    CaptureStdout();
    d.print();
    d.push(1.5);
    d.print();
    vector_int v;
    v.push(7);
    v.print();
    // Column widths and the blanks after the double are part of the expected text.
    EXPECT_EQ(GetCapturedStdout(), " Vector size:           0 , capacity:           0\n"
                                   "   Empty vector\n"
                                   " Vector size:           1 , capacity:          20\n"
                                   "              1 :    1.5000000000000000     \n"
                                   " Vector size:           1 , capacity:          20\n"
                                   "              1 :            7\n");
}

TEST(GrowableVectors, CopiesAreIndependent) {
    vector_int a;
    a.push(1);
    // The copy has its own storage: neither overwriting an element of b nor growing it may show in
    // a.
    vector_int b = a;
    b.set(1, 2);
    b.push(3);
    EXPECT_EQ(a.get(1), 1);
    EXPECT_EQ(a.size(), 1);
    EXPECT_EQ(items(b), (std::vector<std::int32_t>{2, 3}));
}
