/*
 * Checks how CUDA devices are found, described, ordered and picked, using simulated devices or
 * records filled in by hand. The usual path is to install a setup with use(), count or list the
 * devices, and let choose_devices return a status and fill the chosen records. A successful choice
 * is remembered for the process, so a test that wants a second, different one calls gpu_api_reset
 * in between. The last test works on plain records and checks only the printed text.
 */
#include "core/gpu_device_handler.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

using namespace tervane;
using namespace tervane::gpu;
using tervane::testing_support::host_setup;

namespace {

class DeviceChoice : public tervane::testing_support::HostDevices {
  protected:
    // Both lists are emptied first, so whatever they hold afterwards comes from this call, also
    // when choose_devices answers from its remembered choice.
    int choose(int requested, int policy, int wanted, const std::vector<int>& list = {}) {
        chosen.clear();
        all.clear();
        return choose_devices(count_cuda_devices(), requested, policy, wanted, list, chosen, all);
    }
    // The sequence matters as well as the members, since it is the order the policy or the
    // explicit list produced.
    std::vector<int> order() const {
        std::vector<int> o;
        for (const GpuDeviceInfo& d : chosen)
            o.push_back(d.deviceIndex);
        return o;
    }
    std::vector<GpuDeviceInfo> chosen, all;
};

TEST_F(DeviceChoice, NoDriverMeansNoDeviceAndNothingReported) {
    use(host_setup(0));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(count_cuda_devices(), 0);
    EXPECT_EQ(choose(-1, 0, 1), kChoiceNoDevice);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(gpu_error_flag);
    // Without devices print_cuda_info ends the program, but with exit code 0, not as an error.
    EXPECT_EXIT(print_cuda_info(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DeviceChoice, ComputeCapabilityDecidesUsability) {
    platform::HostDeviceSetup s = host_setup(1);
    s.devices[0].ccMajor = 5;
    s.devices[0].ccMinor = 0;
    use(s);
    EXPECT_EQ(count_cuda_devices(), 1);
    // Capability 5.0 above was counted; 3.7 is not, and a system with only such a device gives the
    // same status as one with no driver.
    s.devices[0].ccMajor = 3;
    s.devices[0].ccMinor = 7;
    use(s);
    EXPECT_EQ(count_cuda_devices(), 0);
    EXPECT_EQ(choose(-1, 0, 1), kChoiceNoDevice);
    EXPECT_FALSE(device_usable(9999, 9999));
    EXPECT_EQ(cores_per_multiprocessor(8, 6), 128);
    EXPECT_EQ(cores_per_multiprocessor(7, 5), 64);
}

TEST_F(DeviceChoice, RecordsComeFromTheRuntime) {
    platform::HostDeviceSetup s = host_setup(2);
    s.devices[0].multiProcessors = 10;
    s.devices[0].clockKhz = 1500000;
    s.devices[0].freeMemoryMb = 1000;
    s.devices[0].totalMemoryMb = 4000;
    s.devices[1].pciBus = 65;
    use(s);
    std::vector<GpuDeviceInfo> list;
    build_device_list(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].name.data(), "Host device 0");
    // Cores per multiprocessor times multiprocessors times the clock in kHz, divided by 1000:
    // 960000. The product before the division, 960000000, still fits a 32-bit int.
    EXPECT_EQ(list[0].throughput, 64 * 10 * 1500000 / 1000);
    EXPECT_EQ(list[0].freeMemoryMb, 1000u);
    // Used memory is the total less the free amount, 4000 - 1000.
    EXPECT_EQ(list[0].usedMemoryMb, 3000u);
    EXPECT_EQ(list[0].pciBusId, 1);
    EXPECT_EQ(list[1].pciBusId, 65);
    EXPECT_EQ(list[0].allocationGranularity, 512);
    // -1 marks an empty peer slot, and also the group key of a device without peers.
    EXPECT_EQ(list[0].peers[0], -1);
    EXPECT_EQ(list[0].peerGroupKey, -1);
    EXPECT_EQ(cached_current_device(), 0);
}

TEST_F(DeviceChoice, PoliciesOrderTheCandidates) {
    platform::HostDeviceSetup s = host_setup(2);
    // The two settings pull apart: device 0 has more free memory but a kernel timeout. Policy 0
    // therefore picks device 1, and policy 3, which goes by free memory, picks device 0.
    s.devices[0].kernelTimeout = 1;
    s.devices[0].freeMemoryMb = 8000;
    s.devices[1].freeMemoryMb = 4000;
    use(s);
    EXPECT_EQ(choose(-1, 0, 1), kChoiceOk);
    EXPECT_EQ(order(), std::vector<int>{1});
    gpu_api_reset(); // a new process: no stored choice
    EXPECT_EQ(choose(-1, 3, 1), kChoiceOk);
    EXPECT_EQ(order(), std::vector<int>{0});
    // The choice is made once per process.
    EXPECT_EQ(choose(-1, 0, 1), kChoiceOk);
    EXPECT_EQ(order(), std::vector<int>{0});

    // Process counts, then the wider link, then list order.
    auto rec = [](int index, int processes, int link) {
        GpuDeviceInfo d;
        d.deviceIndex = index;
        d.processCount = processes;
        d.pcieLinkWidth = link;
        return d;
    };
    // Policies 2 and 5 put fewer processes first, so device 2 leads the third case in spite of its
    // narrow link, and the full tie behind it keeps list order. Policy 9 leaves the list as it
    // was, even though its second device is idle.
    const struct {
        std::vector<GpuDeviceInfo> list;
        int policy;
        std::vector<int> expected;
    } cases[] = {
        {{rec(0, 3, 16), rec(1, 1, 8)}, 2, {1, 0}},
        {{rec(0, 1, 8), rec(1, 1, 16)}, 5, {1, 0}},
        {{rec(0, 1, 16), rec(1, 1, 16), rec(2, 0, 4)}, 2, {2, 0, 1}},
        {{rec(0, 2, 16), rec(1, 0, 8)}, 9, {0, 1}},
    };
    for (const auto& c : cases) {
        // Sorting works in place, and the table is const, so each case needs its own copy.
        std::vector<GpuDeviceInfo> list = c.list;
        sort_devices_by_policy(list, c.policy);
        std::vector<int> got;
        for (const GpuDeviceInfo& d : list)
            got.push_back(d.deviceIndex);
        EXPECT_EQ(got, c.expected) << "policy " << c.policy;
    }
}

TEST_F(DeviceChoice, ExplicitListsAndRequestedOrdinals) {
    use(host_setup(4));
    // An explicit list is used in the order given, not sorted.
    EXPECT_EQ(choose(-1, 0, 2, {2, 0}), kChoiceOk);
    EXPECT_EQ(order(), (std::vector<int>{2, 0}));
    gpu_api_reset();
    // Only ordinals 0 to 3 exist, so 7 drops out and one device is left for the two wanted. The
    // debug option below accepts that shortfall.
    EXPECT_EQ(choose(-1, 0, 2, {7, 1}), kChoiceTooFew);
    set_debug_options(kDebugMultiOnSingle);
    // No reset is needed here, because a failed choice is not remembered. The same holds for
    // ordinal 5 below, which is followed directly by a successful 3.
    EXPECT_EQ(choose(-1, 0, 2, {7, 1}), kChoiceOk);
    EXPECT_EQ(order(), std::vector<int>{1});
    gpu_api_reset();
    EXPECT_EQ(choose(5, 0, 1), kChoiceNotAvailable);
    EXPECT_EQ(choose(3, 0, 1), kChoiceOk);
    EXPECT_EQ(order(), std::vector<int>{3});

    platform::HostDeviceSetup full = host_setup(2);
    full.devices[0].freeMemoryMb = 0;
    full.devices[1].freeMemoryMb = 0;
    use(full);
    // The earlier choice of device 3 no longer counts after use(full). Both devices exist but have
    // no free memory, which is a different status from having none.
    EXPECT_EQ(choose(-1, 3, 2), kChoiceAllBusy);
}

TEST_F(DeviceChoice, PeerListsAndGroupKeys) {
    platform::HostDeviceSetup s = host_setup(5);
    // Links every device to the four others, exactly as many as a record has peer slots.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            if (i != j) s.devices[static_cast<std::size_t>(i)].peers.push_back(j);
    use(s);
    std::vector<GpuDeviceInfo> list;
    build_device_list(list);
    EXPECT_EQ(list[0].peers, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(list[4].peers, (std::array<std::int32_t, 4>{0, 1, 2, 3}));
    // Returns the linked devices without the device itself.
    EXPECT_EQ(peer_devices(list[2], list), (std::vector<int>{0, 1, 3, 4}));

    platform::HostDeviceSetup pair = host_setup(4);
    pair.devices[1].peers = {3};
    pair.devices[3].peers = {1};
    use(pair);
    build_device_list(list);
    // Peers are wiped and process counts set by hand, so that the result below comes from
    // fill_peer_lists alone.
    for (GpuDeviceInfo& d : list) {
        d.peers.fill(-1);
        d.processCount = d.deviceIndex == 1 ? 2 : 0;
    }
    fill_peer_lists(list);
    // The key belongs to the group: devices 1 and 3 share it although only device 1 has processes.
    // Device 0 has no peer and keeps -1.
    EXPECT_EQ(list[1].peerGroupKey, 213);
    EXPECT_EQ(list[3].peerGroupKey, 213);
    EXPECT_EQ(list[0].peerGroupKey, -1);
}

TEST_F(DeviceChoice, ChoiceErrorsPrintTheirMessageAndEndWithOne) {
    EXPECT_EQ(device_choice_message(1), "  Error: No CUDA 5.2 (or higher) capable devices found.");
    EXPECT_EQ(device_choice_message(2), "  Error: All CUDA 5.2 (or higher) capable devices are "
                                        "either busy or unavailable.");
    EXPECT_EQ(device_choice_message(3),
              " Error: The system contains less number of CUDA 5.2 (or higher)\n"
              "        capable devices than specified for the simulation");
    EXPECT_EQ(device_choice_message(6), " Error: the requested GPU is not available.");
    for (int status : {1, 2, 3, 6})
        EXPECT_EXIT(device_choice_error(status), ::testing::ExitedWithCode(1), "") << status;
    // Status 0 must simply return. It is called outside EXPECT_EXIT, so an exit here would end the
    // whole test program.
    device_choice_error(0);
}

TEST(GpuDeviceReport, Layout) {
    GpuDeviceInfo a, b, c;
    a.deviceIndex = 0;
    a.setName("Card A");
    a.freeMemoryMb = 8000;
    a.peers = {1, 2, -1, -1};
    b.deviceIndex = 1;
    b.setName("Card B");
    b.freeMemoryMb = 123;
    b.kernelTimeout = 1;
    c.deviceIndex = 2;
    c.setName("Card C");
    c.freeMemoryMb = 99999;
    c.peers = {0, -1, -1, -1};
    // Free memory is right-aligned in a fixed width, the word device is singular for one peer, and
    // a kernel timeout shows as unsafe. The last argument, 0, adds no line.
    EXPECT_EQ(cuda_info_text({a, b, c}, 12040, 0),
              " CUDA info:\n"
              "  CUDA (runtime): 12.4\n"
              "\n"
              " Available GPUs:\n\n"
              "  Device 0:  8000 MB [Card A] (P2P access with devices 1, 2)\n"
              "  Device 1:   123 MB [Card B] (unsafe)\n"
              "  Device 2: 99999 MB [Card C] (P2P access with device 0)\n");
    // Peers 1 and 2 are not in this list, so they are not mentioned; the blank after the name
    // stays.
    EXPECT_EQ(cuda_info_text({a}, 0, 0), " Available GPUs:\n\n  Device 0:  8000 MB [Card A] \n");
    // Without devices the text is empty, even though both versions are given.
    EXPECT_EQ(cuda_info_text({}, 12000, 12020), "");
}

} // namespace
