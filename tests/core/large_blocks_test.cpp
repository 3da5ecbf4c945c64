#include "core/large_blocks.hpp"

#include "platform/gpu_runtime.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>

using namespace tervane;

namespace {

// Sets the switch for one test and puts back what the environment gave.
class LargeBlocks : public ::testing::Test {
  protected:
    void TearDown() override { large_blocks_enable(before_); }
    bool before_ = large_blocks_enabled();
};

bool aligned_2mb(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % kHugePageBytes == 0;
}

} // namespace

TEST_F(LargeBlocks, MappedFromTheThresholdOnAlignedZeroedAndWholeToTheLastByte) {
    large_blocks_enable(true);
    // Off under the address sanitizer and off Linux: then every block comes from the heap.
    const bool maps = large_blocks_enabled();
    struct Case {
        std::size_t bytes;
        bool large;
    };
    const Case cases[] = {{0, false},
                          {1, false},
                          {kLargeBlockBytes - 1, false},
                          {kLargeBlockBytes, true},
                          {kLargeBlockBytes + 1, true},
                          {kLargeBlockBytes + kHugePageBytes - 3, true},
                          {33 * kHugePageBytes + 5, true}};
    for (const Case& c : cases)
        for (const bool zeroed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.bytes << " bytes, zeroed " << zeroed);
            auto* p = static_cast<unsigned char*>(large_block_alloc(c.bytes, zeroed));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(large_block_mapped(p), maps && c.large);
            if (maps && c.large) {
                EXPECT_TRUE(aligned_2mb(p));
            }
            if (zeroed) {
                // First and last byte of every 4 KB page.
                for (std::size_t q = 0; q < c.bytes; q += 4096)
                    ASSERT_EQ(p[q], 0u) << q;
                if (c.bytes > 0) {
                    EXPECT_EQ(p[c.bytes - 1], 0u);
                }
            }
            if (c.bytes > 1) {
                p[0] = 1;
                p[c.bytes - 1] = 2;
                EXPECT_EQ(p[0] + p[c.bytes - 1], 3);
            }
            large_block_free(p);
            EXPECT_FALSE(large_block_mapped(p));
        }
}

TEST_F(LargeBlocks, SwitchedOffOrFromTheHeapEveryBlockIsFreedTheSameWay) {
    large_blocks_enable(false);
    void* off = large_block_alloc(8 * kLargeBlockBytes, true);
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(large_block_mapped(off));
    // A block taken while on keeps its kind when the switch changes, and back.
    large_blocks_enable(true);
    const bool maps = large_blocks_enabled();
    void* on = large_block_alloc(8 * kLargeBlockBytes, false);
    ASSERT_NE(on, nullptr);
    large_blocks_enable(false);
    EXPECT_EQ(large_block_mapped(on), maps);
    large_block_free(on);
    large_block_free(off);
    // What a host's allocator or calloc gave is freed through the same call.
    large_block_free(std::calloc(1, 64));
    large_block_free(nullptr);
}

TEST_F(LargeBlocks, VectorGrowingThroughTheThresholdKeepsItsContents) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        large_blocks_enable(on);
        LargeVector<std::int32_t> v;
        // From a few bytes on the heap to 24 MB: every reallocation copies into the next block.
        for (std::int32_t k = 0; k < 6'000'000; ++k)
            v.push_back(k * 7);
        for (std::size_t k = 0; k < v.size(); k += 997)
            ASSERT_EQ(v[k], static_cast<std::int32_t>(k) * 7) << k;
        EXPECT_EQ(v.back(), 5'999'999 * 7);
        EXPECT_EQ(large_block_mapped(v.data()), on && large_blocks_enabled());
        v.resize(10);
        v.shrink_to_fit();
        EXPECT_FALSE(large_block_mapped(v.data()));
        EXPECT_EQ(std::accumulate(v.begin(), v.end(), 0), 7 * 45);
    }
}

// The host devices' memory through the engine's routines: from 1 MB on a block lies on whole
// 2 MB pages (its last byte included) and goes back to them when freed, by free, freeHost or a
// new configuration; below, and with the blocks off, the backend's own 64-byte aligned blocks.
TEST_F(LargeBlocks, HostDeviceBlocksFromOneMegabyteOnLieOnWholeHugePages) {
    platform::host_device_blocks_install({large_block_map, large_block_unmap});
    platform::HostDeviceSetup setup;
    setup.devices.emplace_back();
    platform::use_host_devices(setup);
    platform::GpuRuntime& rt = platform::gpu_runtime();
    ASSERT_EQ(rt.setDevice(0), 0);
    constexpr std::size_t kMb = std::size_t{1} << 20;
    const std::size_t sizes[] = {64, kMb - 8, kMb, 3 * kMb + 5, 2 * kHugePageBytes};
    for (const bool on : {true, false}) {
        large_blocks_enable(on);
        const bool maps = large_blocks_enabled();
        for (const std::size_t bytes : sizes)
            for (const bool pinned : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << bytes << " bytes, on " << on << ", pinned " << pinned);
                void* v = nullptr;
                ASSERT_EQ(pinned ? rt.mallocHost(&v, bytes) : rt.malloc(&v, bytes), 0);
                ASSERT_NE(v, nullptr);
                auto* p = static_cast<unsigned char*>(v);
                const bool large = maps && bytes >= kMb;
                EXPECT_EQ(large_block_mapped(p), large);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (large ? kHugePageBytes : 64), 0u);
                std::memset(p, 0x5a, bytes);
                EXPECT_EQ(p[0] + p[bytes - 1], 2 * 0x5a);
                EXPECT_EQ(pinned ? rt.freeHost(v) : rt.free(v), 0);
                EXPECT_FALSE(large_block_mapped(p));
            }
        // Blocks still held when the devices are configured again are given back too.
        void* held = nullptr;
        ASSERT_EQ(rt.malloc(&held, 3 * kMb), 0);
        EXPECT_EQ(large_block_mapped(held), maps);
        platform::use_host_devices(setup);
        EXPECT_FALSE(large_block_mapped(held));
        ASSERT_EQ(rt.setDevice(0), 0);
    }
    platform::gpu_runtime_reset();
}
