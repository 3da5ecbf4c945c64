/*
 * Checks the device kernels, reductions, allocators and sorts on host devices against results
 * worked out by hand or by a plain serial method. Most tests pass small arrays straight to a
 * launch or reduction and compare each entry, often with spare entries behind the range to show
 * that nothing past it is written. Floating-point results are compared bit by bit where the
 * grouping of the sums or the order of the blocks must not depend on the thread count. Launch
 * failures are read from gpu_error_flag, which stays false in a good run, while a failed sort ends
 * the process.
 */
#include "core/gpu_api.hpp"
#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "core/smp.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/reductions.hpp"
#include "gpu/vec_ops.hpp"
#include "gpu/vector_operations.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;
using tervane::testing_support::host_setup;

namespace {

class HostKernels : public tervane::testing_support::HostDevices {
  protected:
    void TearDown() override {
        // The thread count set by smp_start is global, so it is put back before the next test.
        smp_reset();
        HostDevices::TearDown();
    }
    // A device copy of a host vector.
    template <class T> T* device(const std::vector<T>& v) {
        // One item more than is copied, so that an empty vector still asks for a non-zero size.
        T* p = static_cast<T*>(device_alloc(v.size() + 1, sizeof(T), __FILE__, __LINE__));
        copy_host_to_device(v.size(), sizeof(T), v.data(), p, __FILE__, __LINE__);
        return p;
    }
    template <class T> std::vector<T> host(const T* p, std::size_t n) {
        std::vector<T> v(n);
        copy_device_to_host(n, sizeof(T), p, v.data(), __FILE__, __LINE__);
        return v;
    }
};

TEST_F(HostKernels, ElementWiseOperations) {
    int* pi = device(std::vector<int>{5, 100, 9, 100, -3, 100});
    // Takes 7 from every second item, three in all, and puts -1 where the result falls below 0: 5
    // gives -2 and so -1, 9 gives 2, -3 gives -1. The 100s between them are skipped.
    launch_subtract(pi, 7, 2, 0, -1, 3);
    EXPECT_EQ(host(pi, 6), (std::vector<int>{-1, 100, 2, 100, -1, 100}));

    std::vector<unsigned> u{3, 2, 8};
    for (std::uint64_t i = 0; i < 3; ++i)
        vec_ops::subtract(i, u.data(), 3, 1, 0, 77);
    EXPECT_EQ(u, (std::vector<unsigned>{0, 77, 5}));

    const std::vector<double> src{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
    double* s = device(src);
    double* d = device(std::vector<double>(12, -1));
    // Three records of four values become four columns of three, so the first values of all the
    // records come first: 0, 10, 20.
    launch_reorder_from_stride(s, d, 3, 0, 4, 2147483647, 4, nullptr);
    EXPECT_EQ(host(d, 12), (std::vector<double>{0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}));
    // Takes a single column, the second value of each record, and writes it at the head of d.
    launch_reorder_from_stride(s, d, 3, 3, 4, 2147483647, 1, nullptr);
    EXPECT_EQ(host(d, 3), (std::vector<double>{1, 11, 21}));

    double* x = device(std::vector<double>{2, 3, 4});
    int* w = device(std::vector<int>{0, -1, 2});
    launch_vector_mult(x, w, 3);
    EXPECT_EQ(host(x, 3), (std::vector<double>{0, -3, 8}));
    // Halving gives 0, -1.5, 4. The axpy then has x as both source and target, so each item
    // becomes 2x + x: 0, -4.5, 12.
    launch_blas_scal(0.5, x, 3);
    launch_blas_axpy(2.0, x, x, 3);
    EXPECT_EQ(host(x, 3), (std::vector<double>{0, -4.5, 12}));
    double* dots = device(std::vector<double>(3));
    // One product per item, not one sum: -4.5 squared is 20.25 and 12 squared is 144.
    launch_blas_dot(dots, x, x, 3);
    EXPECT_EQ(host(dots, 3), (std::vector<double>{0, 20.25, 144}));

    unsigned* idx = device(std::vector<unsigned>(6, 99));
    // Only four entries are asked for; the two 99s behind them must survive.
    launch_set_index(idx, 4);
    EXPECT_EQ(host(idx, 6), (std::vector<unsigned>{0, 1, 2, 3, 99, 99}));
    launch_set_mem_uint(idx, 5, 2, nullptr);
    EXPECT_EQ(host(idx, 3), (std::vector<unsigned>{5, 5, 2}));

    // A count of 0 launches nothing and reports nothing.
    launch_set_index(idx, 0);
    launch_vector_add(x, x, 2147483647, 0, nullptr);
    // The last argument counts single values, three to a node. Two values make no whole row, so
    // the null pointers are never read.
    launch_spmv_csr(nullptr, nullptr, nullptr, nullptr, nullptr, 2147483647, 2);
    EXPECT_FALSE(gpu_error_flag);
}

TEST_F(HostKernels, VectorAddCoversEveryEntryOfOddNodeCounts) {
    // Three values each for 1, 7 and 4097 nodes. The inputs are small whole numbers, so the sums
    // are exact in double and can be compared with ==.
    for (std::size_t n : {3u, 21u, 3u * 4097u}) {
        std::vector<double> a(n), b(n);
        std::iota(a.begin(), a.end(), 1.0);
        std::iota(b.begin(), b.end(), 100.0);
        double* x = device(a);
        double* y = device(b);
        launch_vector_add(x, y, 1, n, nullptr); // a grid limit of 1: past every plain shape
        const std::vector<double> got = host(x, n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(got[i], a[i] + b[i]) << n << " " << i;
    }
    EXPECT_FALSE(gpu_error_flag);
}

TEST_F(HostKernels, CsrProductRowsInEntryOrder) {
    const float values[] = {2, 1, 3};
    const int rows[] = {0, 2, 3};
    const int cols[] = {0, 1, 1};
    std::vector<double> x{1, 2, 3, 4, 5, 6};
    std::vector<double> y(7, -9);
    // Each matrix entry scales the three values of a node. Row 0 is 2 x (1, 2, 3) + 1 x (4, 5, 6)
    // = (6, 9, 12) and row 1 is 3 x (4, 5, 6). Seven values hold two whole rows, so the seventh
    // keeps its -9.
    launch_spmv_csr(values, rows, cols, x.data(), y.data(), 2147483647, 7);
    EXPECT_EQ(y, (std::vector<double>{6, 9, 12, 12, 15, 18, -9}));

    // Row 0 starts and ends at entry 0. An empty row must still write zeros over the earlier
    // product, and y is replaced, not added to.
    const int emptyRow[] = {0, 0, 3};
    launch_spmv_csr(values, emptyRow, cols, x.data(), y.data(), 2147483647, 6);
    // Row 1 holds all three entries: 2 x node 0 + (1 + 3) x node 1.
    EXPECT_EQ(y, (std::vector<double>{0, 0, 0, 18, 24, 30, -9}));
}

TEST_F(HostKernels, LaunchFaultIsAKernelError) {
    // The fault is armed before the launch it has to hit; the launch then returns with the flag
    // raised instead of ending the process.
    platform::host_device_fault("launch", 98);
    double v = 1;
    ::testing::internal::CaptureStderr();
    launch_set_mem(&v, 2.0, 1, nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gpu_error_flag);
    EXPECT_NE(err.find("kernel_set_mem in file <vector_operations.cpp>"), std::string::npos) << err;
}

TEST_F(HostKernels, SumsHaveTheSameBitsForAnyThreadCount) {
    // Float addition depends on grouping, so equal bits on 1, 8 and 3 threads need partial sums
    // whose bounds do not follow the thread count. The odd size leaves a short last part.
    const std::size_t n = 1'000'003;
    std::vector<float> f(n);
    std::vector<double> g(n);
    std::vector<unsigned> u(n);
    for (std::size_t i = 0; i < n; ++i) {
        f[i] = 1.0f / static_cast<float>(i % 977 + 1) - 0.01f;
        g[i] = 1.0 / static_cast<double>(i % 1013 + 1) - 0.003;
        u[i] = static_cast<unsigned>(i % 7);
    }
    // Shared by all three rounds, so that the block counts at the end show reuse and not a fresh
    // start.
    CachedAllocator alloc;
    CubStorage storage;
    struct Sums {
        float f, cub;
        double g;
        unsigned u;
    };
    auto sums = [&] {
        Sums s{};
        s.f = sum_float_on_device(f.data(), n, alloc, nullptr);
        s.g = sum_double_on_device(g.data(), n, alloc, nullptr);
        // The result is a pointer to a cell in the storage that the next round writes again, so
        // the value is copied out at once.
        s.cub = *reduce_sum_float(f.data(), storage, static_cast<std::int32_t>(n), nullptr);
        s.u = *reduce_sum_uint(u.data(), storage, static_cast<std::int32_t>(n), nullptr);
        return s;
    };
    smp_start(1);
    const Sums one = sums();
    smp_start(8);
    const Sums eight = sums();
    smp_start(3);
    const Sums three = sums();
    for (const Sums& s : {eight, three}) {
        EXPECT_EQ(std::memcmp(&s.f, &one.f, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&s.cub, &one.cub, sizeof(float)), 0);
        EXPECT_EQ(std::memcmp(&s.g, &one.g, sizeof(double)), 0);
    }
    // The full groups give 142857 x 21 = 2999997 and the four items left over 0 + 1 + 2 + 3 = 6,
    // together 3000003 = 3n - 6.
    EXPECT_EQ(one.u, 3u * n - 6u); // 0..6 per 7 items, n = 7 * 142857 + 4
    // The two float routes must also group alike, as they are compared exactly.
    EXPECT_EQ(one.f, one.cub);
    // The serial sum rounds in another order, so it only agrees within a tolerance, about 0.001
    // here.
    EXPECT_NEAR(one.g, std::accumulate(g.begin(), g.end(), 0.0), 1e-9 * n);
    // Steady state: the partials come back from the allocator's free list, one block for the
    // float and one for the double partials, however often the sums run.
    EXPECT_EQ(alloc.handedOut(), 0u);
    EXPECT_EQ(alloc.freeBlocks(), 2u);
}

TEST_F(HostKernels, ReductionEdgeCases) {
    CachedAllocator alloc;
    CubStorage storage;
    const Float4 v4[] = {{1, 2, 3, 4}, {10, 20, 30, 40}};
    const Float4 s4 = *reduce_sum_float4(v4, storage, 2, nullptr);
    EXPECT_EQ(s4.x, 11);
    EXPECT_EQ(s4.y, 22);
    EXPECT_EQ(s4.z, 33);
    EXPECT_EQ(s4.w, 44);

    const float a[] = {3, -1, 7}, b[] = {2, 2};
    float* sa = reduce_sum_float(a, storage, 3, nullptr);
    // The result cell belongs to the input array: reducing a again gives the same cell, reducing b
    // another one. That is why *sa still reads 3 - 1 + 7 = 9 after b has been summed.
    EXPECT_EQ(reduce_sum_float(a, storage, 3, nullptr), sa);
    EXPECT_NE(reduce_sum_float(b, storage, 2, nullptr), sa);
    EXPECT_EQ(*sa, 9);
    float out[2] = {};
    minmax_float_on_device(a, out, 3, alloc, nullptr);
    // The smallest value goes to out[0] and the largest to out[1].
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(max_float_on_device(a, 3, alloc, nullptr), 7);
    EXPECT_EQ(*reduce_max_float(a, storage, 3, nullptr, "caller.cpp", 3), 7);
    EXPECT_EQ(min_float_to_host(a, storage, 3, nullptr), -1);
    const int ints[] = {4, 9, -2, 9};
    EXPECT_EQ(device_extremum_to_host(ints, 4, alloc, nullptr), 9);
    const unsigned us[] = {4, 19, 2};
    EXPECT_EQ(max_uint_to_host(us, storage, 3, nullptr, "caller.cpp", 4), 19u);
    // An empty sum is 0 and its input is not read, so the null pointer in the next line is
    // allowed.
    EXPECT_EQ(sum_float_on_device(a, 0, alloc, nullptr), 0);
    EXPECT_EQ(sum_double_on_device(nullptr, 0, alloc, nullptr), 0);
    EXPECT_FALSE(gpu_error_flag);
}

// The float extremes are the first value that beats all before it in each block of
// kReduceBlock, the blocks then taken in order: of equal zeros the first stays, NaN never wins
// except at a block's start, where it keeps its block out (and at the first item, everything).
TEST_F(HostKernels, FloatExtremesKeepTheFirstOfEqualZerosAndTheBlockRules) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        std::size_t n;
        std::vector<std::pair<std::size_t, float>> set;
        float lo, hi;
    } cases[] = {
        {"+0 before -0", 10000, {{3000, 0.0f}, {5000, -0.0f}}, 0.0f, 1.96f},
        {"-0 before +0", 10000, {{3000, -0.0f}, {5000, 0.0f}}, -0.0f, 1.96f},
        {"neighbours in one block", 300, {{18, -0.0f}, {17, 0.0f}}, 0.0f, 1.96f},
        {"-0 first among neighbours", 300, {{17, -0.0f}, {18, 0.0f}, {40, 0.0f}}, -0.0f, 1.96f},
        {"the last of an odd tail", 4096 + 7, {{4102, -3.0f}, {4101, 8.0f}}, -3.0f, 8.0f},
        {"NaN inside a block is passed over", 9000, {{4100, nan}, {6000, -5.0f}}, -5.0f, 1.96f},
        {"NaN opening a block keeps it out", 9000, {{4096, nan}, {6000, -5.0f}, {7000, 9.0f}},
         1.0f, 1.96f},
        {"NaN first", 500, {{0, nan}, {7, -1.0f}}, nan, nan},
    };
    CachedAllocator alloc;
    for (const Case& c : cases) {
        std::vector<float> v(c.n);
        // A ramp from 1.0 to 1.96 that repeats every 97 items. Even the shortest case, 300 items,
        // holds both ends more than once, so the values set below never remove them all.
        for (std::size_t i = 0; i < c.n; ++i)
            v[i] = 1.0f + static_cast<float>(i % 97) * 0.01f;
        for (const auto& [at, value] : c.set)
            v[at] = value;
        float out[2] = {};
        minmax_float_on_device(v.data(), out, c.n, alloc, nullptr);
        const float hi = max_float_on_device(v.data(), c.n, alloc, nullptr);
        // Compares bits, since == takes 0.0 and -0.0 as equal and would miss which of them was
        // kept.
        const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        // NaN is equal to nothing, itself included, so two NaNs are matched by kind and not by
        // bits.
        const auto nan_or_same = [&](float a, float b) {
            return (std::isnan(a) && std::isnan(b)) || same(a, b);
        };
        // With 4096 items to a block, a NaN at 4096 shuts out items 4096 to 8191: the -5 at 6000
        // and the 9 at 7000 are lost and 1.0 and 1.96 remain. A NaN at 4100 is inside the block,
        // loses each comparison, and the -5 is found.
        EXPECT_TRUE(nan_or_same(out[0], c.lo)) << c.name << ": " << out[0];
        EXPECT_TRUE(nan_or_same(out[1], c.hi)) << c.name << ": " << out[1];
        EXPECT_TRUE(nan_or_same(hi, c.hi)) << c.name << ": " << hi;
    }
}

TEST_F(HostKernels, CachedAllocatorTakesTheBestFit) {
    CachedAllocator alloc;
    char* b64 = alloc.allocate(64);
    char* b128 = alloc.allocate(128);
    char* b256 = alloc.allocate(256);
    alloc.deallocate(b64);
    alloc.deallocate(b128);
    alloc.deallocate(b256);
    // Of the free 64, 128 and 256 the smallest that holds 100 is the 128; the block keeps its full
    // size and serves a request for 128 afterwards.
    char* got = alloc.allocate(100);
    EXPECT_EQ(got, b128);
    alloc.deallocate(got);
    EXPECT_EQ(alloc.allocate(128), b128);
    // Only 64 and 256 are free and neither holds 300, so a new block is made and both stay on the
    // free list.
    char* fresh = alloc.allocate(300);
    EXPECT_NE(fresh, b64);
    EXPECT_NE(fresh, b256);
    EXPECT_EQ(alloc.freeBlocks(), 2u);

    CachedAllocator twin;
    char* first = twin.allocate(128);
    char* second = twin.allocate(128);
    twin.deallocate(second);
    twin.deallocate(first);
    // Among free blocks of equal size the one given back first is taken first.
    EXPECT_EQ(twin.allocate(128), second);

    // No room on the device: the message, then the allocation failure.
    platform::HostDeviceSetup tiny = host_setup(1);
    // The 3 MB asked for below cannot fit in a device with 1 MB.
    tiny.devices[0].freeMemoryMb = 1;
    use(tiny);
    CachedAllocator small;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(small.allocate(3 << 20), std::bad_alloc);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Thrust malloc error, tried to alllocate 3145728 ( 3 MB )\n");
}

TEST_F(HostKernels, CubStorageGrowsOnlyAndKeepsOneCellPerArray) {
    CubStorage s;
    s.reserve(1000);
    void* first = s.buffer();
    // A smaller request keeps the buffer and its capacity of 1000; only release brings the
    // capacity down.
    s.reserve(500);
    EXPECT_EQ(s.buffer(), first);
    EXPECT_EQ(s.capacity(), 1000u);
    s.reserve(2000);
    EXPECT_EQ(s.capacity(), 2000u);
    // Only its address matters, as the name under which the cell is kept; asking again with a
    // larger size must not move the cell.
    int key;
    void* cell = s.resultSlot(&key, 4);
    EXPECT_EQ(s.resultSlot(&key, 16), cell);
    s.release();
    EXPECT_EQ(s.capacity(), 0u);
}

TEST_F(HostKernels, SortsAreStableAndMoveValuesWithKeys) {
    CachedAllocator alloc;
    // Equal keys show the stability: the 3s come from slots 2 and 6 and the 5s from 0 and 3, in
    // that order. 0xffffffff must come last, so keys compare as unsigned.
    std::vector<unsigned> k{5, 0x01000000, 3, 5, 0, 0xffffffffu, 3};
    std::vector<unsigned> v{0, 1, 2, 3, 4, 5, 6};
    smart_sort(k.data(), v.data(), k.size(), alloc, nullptr);
    EXPECT_EQ(k, (std::vector<unsigned>{0, 3, 3, 5, 5, 0x01000000, 0xffffffffu}));
    EXPECT_EQ(v, (std::vector<unsigned>{4, 2, 6, 0, 3, 1, 5}));
    smart_sort(nullptr, nullptr, 0, alloc, nullptr);

    std::vector<unsigned> k0{3, 1, 2}, k1(3), v0{30, 10, 20}, v1(3);
    DeviceDoubleBuffer<unsigned> keys(k0.data(), k1.data()), values(v0.data(), v1.data());
    CubStorage storage;
    radix_sort_pairs(keys, values, storage, 3, nullptr);
    // The passes swap the two buffers, so the sorted data is read through current() and not from
    // k0 or v0.
    EXPECT_EQ(std::vector<unsigned>(keys.current(), keys.current() + 3),
              (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(std::vector<unsigned>(values.current(), values.current() + 3),
              (std::vector<unsigned>{10, 20, 30}));

    platform::host_device_fault("streamSynchronize", 700);
    // The call runs in a child process, so its exit does not end the test program. The fault is
    // armed beforehand so that the child has it too.
    EXPECT_EXIT(smart_sort(k.data(), v.data(), k.size(), alloc, nullptr),
                ::testing::ExitedWithCode(1),
                "Some other error happened during sort: smart_sort: failed to synchronize");
}

// Keys that share some of their bytes (a pass over a shared byte is skipped, leaving an odd
// or an even count of passes) sort as a stable sort of the slots does, the values with them.
TEST_F(HostKernels, SortsOfKeysSharingBytesMatchAStableSort) {
    std::vector<unsigned> many(5000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<unsigned>((i * 7919) % 1231);
    // The cases differ in no byte, in byte 1 alone, in the two low bytes, in bytes 0 and 2 with a
    // shared one between them, and in bytes 0 and 3.
    const std::vector<std::vector<unsigned>> cases = {
        {7, 7, 7, 7},
        {0x300, 0x100, 0x200, 0x100},
        {0x0302, 0x0101, 0x0202, 0x0102, 0x0301},
        {0x00ff0000, 0x00010000, 0x00ff0001, 0x00010000, 5},
        {0xff000000, 0x01000000, 0xff000000, 0x01000002},
        many};
    CachedAllocator alloc;
    for (const auto& keys : cases) {
        SCOPED_TRACE(keys.size() > 8 ? std::string("many") : ::testing::PrintToString(keys));
        std::vector<unsigned> order(keys.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<unsigned>(i);
        std::vector<unsigned> expected = order;
        // Sorts slot numbers by their keys. A stable order is unique, so v can be compared whole.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](unsigned a, unsigned b) { return keys[a] < keys[b]; });
        std::vector<unsigned> k = keys, v = order;
        // The result must end up in k and v themselves, whatever the number of passes.
        smart_sort(k.data(), v.data(), k.size(), alloc, nullptr);
        EXPECT_EQ(v, expected);
        for (std::size_t i = 0; i < k.size(); ++i)
            ASSERT_EQ(k[i], keys[expected[i]]) << i;
    }
}

// Each host device keeps its own memory and runs its own launches.
class SeveralHostDevices : public HostKernels, public ::testing::WithParamInterface<int> {};

TEST_P(SeveralHostDevices, EachDeviceAddsItsOwnVectors) {
    const int devices = GetParam();
    platform::HostDeviceSetup s = host_setup(devices);
    for (int d = 0; d < devices; ++d)
        s.devices[static_cast<std::size_t>(d)].freeMemoryMb = 1;
    use(s);
    std::vector<GpuDeviceInfo> chosen, all;
    ASSERT_EQ(choose_devices(count_cuda_devices(), -1, 3, devices, {}, chosen, all), 0);
    ASSERT_EQ(static_cast<int>(chosen.size()), devices);
    std::vector<double*> xs;
    for (int d = 0; d < devices; ++d) {
        // Allocations and launches go to the current device, so it is chosen before each vector is
        // made.
        set_device(d);
        // Most of each device's megabyte: a second one would not fit on the same device.
        xs.push_back(device(std::vector<double>(100000, d)));
        // Adding the vector to itself doubles it, so device d ends with 2d and a mix-up between
        // devices shows in the value.
        launch_vector_add(xs.back(), xs.back(), max_grid_dim_x(), 100000, nullptr);
    }
    EXPECT_FALSE(gpu_error_flag);
    // Read only after all the launches, so that a later device writing into an earlier one's
    // memory would be seen.
    for (int d = 0; d < devices; ++d)
        EXPECT_EQ(host(xs[static_cast<std::size_t>(d)], 100000)[99999], 2.0 * d);
    // 100001 doubles take 800008 of the 1048576 bytes, and what is left is less than one whole
    // megabyte.
    EXPECT_EQ(device_free_memory_mb(devices - 1, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(HostDevices, SeveralHostDevices, ::testing::Values(1, 2, 4));

} // namespace
