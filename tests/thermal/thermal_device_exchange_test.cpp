// The thermal passes work on the host copies of what the element modules hold: the points'
// internal energies come up before the passes and go back down after them, and after the
// contact passes the temperatures go down too. Without element modules that run the stress
// update nothing is fetched or sent, or the host's values would be overwritten by stale ones.
#include "support/in_process_run.hpp"

#include "contact/contact.hpp"
#include "core/gpu_element_data.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "thermal/thermal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tervane;

// Two 2 x 2 x 1 blocks of 1 mm hexahedra, 400 K and 300 K, pressed into each other through a
// contact with a conductance.
const std::string kDeck =
    "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
    "*COMPONENT_BOX\n1, 1, 2, 2, 1\n0, 0, -0.001, 0.002, 0.002, 0.0\n"
    "*COMPONENT_BOX\n2, 2, 2, 2, 1\n0, 0, 0.0, 0.002, 0.002, 0.001\n"
    "*PROP_THERMAL\n1, 0.0, 400.0, 1.0e2, 0.9, 0.0, 0.0, 1\n"
    "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3, 0, 1\n*PART\n1, 1\n*PART\n2, 1\n"
    "*INITIAL_TEMPERATURE\n6, 1, 0, 400.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n"
    "*CURVE\n3\n0.0, 1.0e4\n1.0e12, 1.0e4\n"
    "*CONTACT\n1\nP, 1, P, 2, 0.2, 1.0e14\n0, 0, 0, 0, 0, 0, 0\n0, 0, 3, 30.0\n*END\n";

constexpr std::int32_t kHex = 2; // the only family of the deck
constexpr float kFetched = 12.5f;

// One call of the device routines: 'g'/'u' fetch/upload of 8-byte quantities, 'G'/'U' of
// 4-byte ones, with the host values an upload was handed.
struct Call {
    char kind;
    std::int32_t family, quantity;
    std::vector<double> values;
};
std::vector<Call> calls;

std::vector<double> values_of(const float* p, std::int64_t n) {
    return std::vector<double>(p, p + n);
}

void install_recorder() {
    gpu::ElementFetchRoutines r;
    r.data = [](std::int32_t f, std::int32_t q, double*) { calls.push_back({'g', f, q, {}}); };
    r.upload = [](std::int32_t f, std::int32_t q, const double* host) {
        const std::int64_t n = room(solid_family(f).history);
        calls.push_back({'u', f, q, std::vector<double>(host, host + n)});
    };
    // The devices' energies differ from the host's: what goes back down shows which were used.
    r.data_float = [](std::int32_t f, std::int32_t q, float* host) {
        calls.push_back({'G', f, q, {}});
        std::fill(host, host + room(solid_family(f).eint), kFetched);
    };
    r.upload_float = [](std::int32_t f, std::int32_t q, const float* host) {
        calls.push_back({'U', f, q, values_of(host, room(solid_family(f).eint))});
    };
    gpu::gpu_element_fetch_install(r);
    static int stand_in = 0;
    gpu::gpu_solver_adopt(reinterpret_cast<gpu::TervaneSolver*>(&stand_in),
                          [](gpu::TervaneSolver*) {});
}

std::vector<std::tuple<char, std::int32_t, std::int32_t>> sequence() {
    std::vector<std::tuple<char, std::int32_t, std::int32_t>> s;
    for (const Call& c : calls)
        s.emplace_back(c.kind, c.family, c.quantity);
    return s;
}

std::vector<double> host_history() {
    const double* h = ptr(solid_family(kHex).history);
    return std::vector<double>(h, h + room(solid_family(kHex).history));
}

class ThermalDeviceExchange : public ::testing::Test {
  protected:
    void SetUp() override {
        run.build(kDeck);
        ASSERT_NE(thermal_analysis, 0);
        ASSERT_GT(element_count(kHex), 0);
        for (std::int32_t t = 1; t <= 9; ++t)
            ASSERT_TRUE(t == kHex || element_count(t) == 0) << t;
        contact_task_synchronous(true);
        time_data[kTimeStep] = 1.0e-8;
        contact_setup();
        contact_pass();
        time_data[kCurrentTime] = time_start + 1.0e-8;
        ++cycle_counter;
        // The lower block (its 3 x 3 x 2 nodes come first) pushed 5 um into the upper one.
        double* x = ptr(ip_node_coord);
        for (std::int64_t k = 0; k < 18; ++k)
            x[3 * k + 2] += 5.0e-6;
        contact_setup();
        contact_pass();
        std::memcpy(ptr(ip_node_old_coord), x,
                    sizeof(double) * 3 * static_cast<std::size_t>(node_total));
        install_recorder();
        calls.clear();
    }
    void TearDown() override { calls.clear(); }

    tervane::testing::InProcessRun run;
};

TEST_F(ThermalDeviceExchange, NothingMovesWithoutModulesRunningTheStressUpdate) {
    const struct {
        const char* name;
        std::int32_t elements, stress;
        bool at_zero;
    } cases[] = {
        {"no element modules", 0, 1, false},
        {"stress update on the host", 1, 0, false},
        {"time 0", 1, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gpu_phase_switches[kGpuElements] = c.elements;
        gpu_element_switch = c.stress;
        const double now = time_data[kCurrentTime];
        if (c.at_zero) time_data[kCurrentTime] = 0.0;
        thermal_contact();
        if (!c.at_zero) thermal_step();
        time_data[kCurrentTime] = now;
        EXPECT_TRUE(calls.empty()) << calls.size() << " calls, the first " << calls[0].kind;
        calls.clear();
    }
}

TEST_F(ThermalDeviceExchange, EnergiesAroundThePassesAndTemperaturesAfterTheContactPasses) {
    gpu_phase_switches[kGpuElements] = 1;
    gpu_element_switch = 1;
    const std::vector<double> before = host_history();
    thermal_contact();
    using S = std::vector<std::tuple<char, std::int32_t, std::int32_t>>;
    EXPECT_EQ(sequence(), (S{{'G', kHex, 13}, {'U', kHex, 13}, {'u', kHex, 14}}));
    ASSERT_EQ(calls.size(), 3u);
    // The passes leave the energies as fetched; the temperatures sent are those after them.
    const std::vector<double> fetched(static_cast<std::size_t>(room(solid_family(kHex).eint)),
                                      kFetched);
    EXPECT_EQ(calls[1].values, fetched);
    EXPECT_NE(calls[2].values, before); // heat moved
    EXPECT_EQ(calls[2].values, host_history());

    // The thermal step: energies up and back down, the temperatures not.
    calls.clear();
    thermal_control.skipped = 10; // thermal work due in this cycle
    thermal_step();
    EXPECT_EQ(sequence(), (S{{'G', kHex, 13}, {'U', kHex, 13}}));
    ASSERT_EQ(calls.size(), 2u);
    const float* e = ptr(solid_family(kHex).eint);
    EXPECT_EQ(calls[1].values, values_of(e, room(solid_family(kHex).eint)));
    EXPECT_EQ(calls[1].values, fetched); // no load books into them here
}

} // namespace
