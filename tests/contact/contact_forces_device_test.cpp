// The force pass of the device-search contact path, run without a device: the slots are filled
// from the CPU search after each set-up, and the pass is run with the contact switch on. A
// block of part 2 stands on a unit block of part 1 (their faces meeting at z = 0); the upper
// block is moved between cycles.

#include "app/command_line.hpp"
#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "contact/contact.hpp"
#include "contact/contact_gpu.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "model/curves.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tervane;
using tervane::testing::TempDir;

constexpr double kStiffness = 1.0e9;
constexpr double kStep = 1.0e-6;

int waits = 0;
void wait_count() {
    ++waits;
}

class ContactForcesDevice : public ::testing::Test {
  protected:
    void TearDown() override {
        gpu_phase_switches[kGpuContact] = 0;
        contact_device_entries_install(ContactDeviceEntries{});
        contact_task_synchronous(false);
        engine_reset();
    }

    void build(bool device) {
        std::ostringstream k;
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n*NODE\n";
        int id = 1;
        for (double z : {-1.0, 0.0})
            for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
                k << id++ << ", " << x << ", " << y << ", " << z << "\n";
        for (double z : {0.0, 1.0})
            for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
                k << id++ << ", " << x << ", " << y << ", " << z << "\n";
        k << "*ELEMENT_SOLID\n1, 1, 1, 2, 3, 4, 5, 6, 7, 8\n2, 2, 9, 10, 11, 12, 13, 14, 15, 16\n"
          << "*MAT_ELASTIC\n1, 1000.0, 1.0e9, 0.3\n*PART\n1, 1\n*PART\n2, 1\n"
          << "*FUNCTION\n1\n1.0\n"
          << "*CONTACT\n1, 1\nP, 2, P, 1, 0.0, " << kStiffness << "\n0, 1.0e-20\n*END\n";
        std::filesystem::create_directories(dir_.path() / "out");
        std::ofstream(dir_.path() / "blocks.k") << k.str();

        engine_reset();
        timers_init_(timer_values);
        echo_enabled = 0;
        benchmark_run = 1;
        new_parser_enabled = 0;
        output_folder = (dir_.path() / "out").string() + "/";
        result_file_names();
        DriverState& d = driver_state;
        d = DriverState{};
        d.input_count = 1;
        d.input_names[0] = (dir_.path() / "blocks.k").string();
        d.input_folders[0] = input_folder(d.input_names[0], d.folder_lengths[0]);
        new_run(SolverArguments{});
        contact_task_synchronous(true);
        time_data[kTimeStep] = kStep;
        device_ = device;
        if (device) {
            ContactDeviceEntries e;
            e.wait_contact = wait_count;
            contact_device_entries_install(e);
            gpu_phase_switches[kGpuContact] = 1;
        }
        waits = 0;
        setup();
    }

    void setup() const {
        contact_setup();
        if (device_) contact_slots_from_search();
    }

    // The next cycle with the upper block moved by dz, then the pass.
    void cycle(double dz) const {
        double* x = ptr(ip_node_coord);
        double* x0 = ptr(ip_node_old_coord);
        std::copy(x, x + 3 * std::int64_t{node_total}, x0);
        for (std::int64_t n = 8; n < 16; ++n)
            x[3 * n + 2] += dz;
        ++cycle_counter;
        time_data[kCurrentTime] += kStep;
        setup();
        contact_pass();
    }

    // Sum of the z contact forces on the upper block's nodes.
    static double upper_force() {
        double f = 0.0;
        for (std::int32_t n = 9; n <= 16; ++n)
            f += at(ip_csup_force, 3 * std::int64_t{n - 1} + 3);
        return f;
    }
    static std::int32_t sticking_points() {
        std::int32_t n = 0;
        for (std::int64_t p = 1; p <= contact_point_count; ++p)
            n += at(ip_csup_iclad, p) != 0;
        return n;
    }

    bool device_ = false;
    TempDir dir_;
};

// Pressed in step by step, the device path gives the CPU path's total normal force.
TEST_F(ContactForcesDevice, PressAgreesWithTheCpuPath) {
    double force[2] = {};
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device);
        build(device);
        for (int i = 0; i < 4; ++i)
            cycle(-2.5e-4);
        force[device ? 1 : 0] = upper_force();
        if (device) {
            EXPECT_EQ(waits, 4);
            EXPECT_EQ(sticking_points(), 0);
        }
        TearDown();
    }
    // All the bottom face in contact: k d over the unit area.
    EXPECT_NEAR(force[0], kStiffness * 1.0e-3, 0.02 * kStiffness * 1.0e-3);
    EXPECT_NEAR(force[1], force[0], 0.01 * std::fabs(force[0]));
}

// Pulled back from a press to a gap below strength / k, a sticking pair pulls the blocks
// together (k times the gap over the area) and keeps its partner; beyond the limit the pair
// ends, the partner is dropped and nothing pulls. Without a strength the gap is free.
TEST_F(ContactForcesDevice, StickingPairHoldsTensionUpToItsStrength) {
    const double gap = 1.0e-4;
    for (const double limit : {0.0, 5.0e-4}) {
        SCOPED_TRACE(limit);
        build(true);
        at(ip_csup_rdat, 37) = limit * kStiffness; // sticking strength of the contact
        cycle(-1.0e-3);
        ASSERT_GT(upper_force(), 0.0);
        cycle(1.0e-3 + gap);
        if (limit > 0.0) {
            EXPECT_NEAR(upper_force(), -kStiffness * gap, 0.02 * kStiffness * gap);
            EXPECT_GT(sticking_points(), 0);
            cycle(0.0);
            EXPECT_NEAR(upper_force(), -kStiffness * gap, 0.02 * kStiffness * gap);
            cycle(1.0e-3);
        }
        EXPECT_EQ(upper_force(), 0.0);
        EXPECT_EQ(sticking_points(), 0);
        TearDown();
    }
}

// The wear of a pair: as on the CPU path for a two-way contact, twice that for a one-way one.
TEST_F(ContactForcesDevice, OneWayContactDoublesTheWearPerPair) {
    build(true);
    cycle(-1.0e-3);
    at(ip_csup_idat, contact_word::wear_function_1) = curve_index(1, 0);
    // A point of the upper block's bottom face inside a target slot.
    std::int64_t p = 0;
    std::int32_t a = 0, b = 0;
    const float* values = nullptr;
    const std::int64_t points = contact_point_count;
    for (std::int32_t t = 1; t <= contact_triangle_count && p == 0; ++t) {
        if (at(ip_csup_part, t) != 2 || at(ip_csup_norm, 4 * std::int64_t{t - 1} + 3) > -0.5)
            continue;
        const std::int32_t q = at(ip_csup_ptr_pene, t);
        const std::int32_t s = at(ip_csup_gpu_coll, q);
        if (s == 0) continue;
        p = q, a = t, b = s;
        values = ptr(ip_csup_gpu_gauss) + 4 * (q - 1);
    }
    ASSERT_NE(p, 0);
    ASSERT_EQ(points, contact_point_count);
    const std::int64_t nf = face_total;
    const std::int32_t fa = at(ip_csup_face, a);
    const auto wear_of = [&](bool device) {
        float* v = ptr(ip_face_val);
        std::fill(v + 7 * nf, v + 8 * nf, 0.0f);
        at(ip_csup_pene, p) = 0.0f;
        at(ip_csup_offset, p) = 0.0f;
        double dist = 0.0;
        const std::int32_t in = device ? contact_point_force_gpu(p, a, b, values, 0.0, 0.0, dist)
                                       : contact_point_force(p, a, b, 0.0, dist);
        EXPECT_EQ(in, 1);
        return double{ptr(ip_face_val)[7 * nf + fa - 1]};
    };
    const double cpu = wear_of(false);
    ASSERT_GT(cpu, 0.0);
    EXPECT_NEAR(wear_of(true), cpu, 1e-6 * cpu);
    at(ip_csup_idat, contact_word::one_way) = 1;
    EXPECT_NEAR(wear_of(true), 2.0 * cpu, 1e-6 * cpu);
}

} // namespace
