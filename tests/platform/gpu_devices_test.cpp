#include "platform/gpu_devices.hpp"

#include <gtest/gtest.h>

using namespace tervane::gpu;

TEST(GpuDevices, NoDeviceOnThisMachine) {
    EXPECT_TRUE(list_cuda_devices().empty());
    EXPECT_EQ(cuda_info_text({}, 12000, 12020), "");
    EXPECT_EXIT(print_cuda_info(), ::testing::ExitedWithCode(0), "");
}

TEST(GpuDevices, ReportLayout) {
    GpuDeviceInfo a, b, c;
    a.index = 0; a.name = "Card A"; a.freeMemoryMb = 8000; a.peers = {1, 2};
    b.index = 1; b.name = "Card B"; b.freeMemoryMb = 123; b.kernelTimeout = 1;
    c.index = 2; c.name = "Card C"; c.freeMemoryMb = 99999; c.peers = {0};
    EXPECT_EQ(cuda_info_text({a, b, c}, 12040, 0),
              " CUDA info:\n"
              "  CUDA (runtime): 12.4\n"
              "\n"
              " Available GPUs:\n\n"
              "  Device 0:  8000 MB [Card A] (P2P access with devices 1, 2)\n"
              "  Device 1:   123 MB [Card B] (unsafe)\n"
              "  Device 2: 99999 MB [Card C] (P2P access with device 0)\n");
    // A single device never shows a peer note; no version line without versions.
    EXPECT_EQ(cuda_info_text({a}, 0, 0), " Available GPUs:\n\n  Device 0:  8000 MB [Card A] \n");
}
