#pragma once
// A fresh GPU runtime layer over host devices for one test: `count` devices (0: none, as on a
// machine without a driver), empty trackers, no stored device choice, error flag clear.

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "platform/gpu_runtime.hpp"

#include <gtest/gtest.h>

namespace tervane::testing_support {

inline platform::HostDeviceSetup host_setup(int count) {
    platform::HostDeviceSetup s;
    for (int i = 0; i < count; ++i) {
        platform::HostDevice d;
        d.name = "Host device " + std::to_string(i);
        s.devices.push_back(d);
    }
    return s;
}

class HostDevices : public ::testing::Test {
  protected:
    void use(const platform::HostDeviceSetup& setup) {
        gpu::gpu_api_reset();
        gpu::gpu_errors_reset();
        platform::use_host_devices(setup);
        gpu::set_device(0);
    }
    void SetUp() override { use(host_setup(1)); }
    void TearDown() override {
        gpu::gpu_api_reset();
        gpu::gpu_errors_reset();
        platform::gpu_runtime_reset();
    }
};

} // namespace tervane::testing_support
