// The host side of the device-search contact path on a built model (a block standing on a
// block, with penalty contact), driven through fixture device entries that record what they
// are handed and answer as a device would.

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
#include "loads/teleport.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace tervane;
using tervane::testing::TempDir;

// What the fixture device saw and answers.
struct Device {
    int pre_calls = 0, search_calls = 0, polygon_calls = 0, list_calls = 0, previous_calls = 0;
    double speed = -1.0, distance_out = 0.0, margin = -1.0;
    std::int32_t request_out = 0, count_in = -1, count_out = 0;
    const double* points = nullptr;
    const double* previous = nullptr;
    const double* handed = nullptr; // the coordinates handed over as the previous ones
} device;

void fixture_pre(ContactPreParam& p) {
    ++device.pre_calls;
    device.speed = p.speed;
    device.points = p.points;
    device.previous = p.points_previous;
    *p.distance = device.distance_out;
    *p.request = device.request_out;
}
void fixture_search(ContactSearchParam& s) {
    ++device.search_calls;
    device.margin = s.margin;
    device.count_in = *s.count;
    *s.count = device.count_out;
}
void fixture_polygons(const std::int32_t*, const std::int32_t*, const float*) {
    ++device.polygon_calls;
}
void fixture_list() {
    ++device.list_calls;
}
void fixture_previous(const double* coordinates) {
    ++device.previous_calls;
    device.handed = coordinates;
}

class ContactDevicePath : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ostringstream k;
        k << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
          << "*COMPONENT_BOX\n1, 1, 2, 2, 1\n0, 0, -1, 1, 1, 0\n"
          << "*COMPONENT_BOX\n2, 2, 2, 2, 1\n0, 0, 0.001, 1, 1, 1.001\n"
          << "*MAT_ELASTIC\n1, 1000.0, 1.0e9, 0.3\n*PART\n1, 1\n*PART\n2, 1\n"
          << "*CONTACT\n1\nP, 2, P, 1, 0.0, 1.0e9\n"
          << extraCommands() << "*END\n";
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
        time_data[kTimeStep] = 1.0e-6;
        device = Device{};
        ContactDeviceEntries e;
        e.run_contact_pre = fixture_pre;
        e.run_contact_search = fixture_search;
        e.update_polygons = fixture_polygons;
        e.set_active_list = fixture_list;
        e.set_previous_coordinates = fixture_previous;
        contact_device_entries_install(e);
    }
    void TearDown() override {
        contact_device_entries_install(ContactDeviceEntries{});
        contact_task_synchronous(false);
        engine_reset();
    }
    virtual std::string extraCommands() const { return {}; }
    static double cint(int w) { return at(ip_csup_idat, w); }
    static double creal(int w) { return at(ip_csup_rdat, w); }
    TempDir dir_;
};

TEST_F(ContactDevicePath, FirstCycleGathersSpeedThicknessAndStepEstimate) {
    ASSERT_GT(contact_triangle_count, 0);
    // The upper block falls at 3 m/s; one of its nodes at 5 m/s.
    double* v = ptr(ip_node_velo);
    for (std::int64_t n = 0; n < node_total; ++n)
        if (at(ip_node_coord, 3 * n + 3) > 0.0005) v[3 * n + 2] = -3.0;
    v[3 * (node_total - 1) + 2] = -5.0;
    db_room_at_least(ip_face_pressure, face_total);
    std::fill(ptr(ip_face_pressure), ptr(ip_face_pressure) + face_total, 7.0f);
    run_settings.velocity_cap_nodes = 0.0;
    contact_setup_cycle(true, false);
    EXPECT_EQ(device.pre_calls, 1);
    EXPECT_EQ(device.search_calls, 1);
    EXPECT_EQ(device.polygon_calls, 1);
    EXPECT_EQ(device.list_calls, 1);
    EXPECT_DOUBLE_EQ(device.speed, 5.0);
    const double* current = device.points;
    EXPECT_NE(current, device.previous);
    for (std::int32_t f = 1; f <= face_total; ++f)
        EXPECT_EQ(at(ip_face_pressure, f), 0.0f);
    EXPECT_LT(creal(34), 1.0e20);
    // Every active triangle has its first-cycle thickness: at least the speed term plus a
    // hundredth of its size.
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t) {
        if ((at(ip_csup_active, t) & 3) != 1) continue;
        const double A = at(ip_csup_area, t);
        EXPECT_GE(at(ip_csup_gpu_pene, t), 0.01 * std::sqrt(A) * 0.999) << t;
    }
    EXPECT_EQ(cint(31), 0);

    // A cap below the fastest node bounds the speed; a triangle switched off has no thickness.
    run_settings.velocity_cap_nodes = 2.0;
    at(ip_csup_active, 1) = 0;
    ++cycle_counter;
    time_data[kCurrentTime] += 1.0e-6;
    contact_setup_cycle(true, false);
    EXPECT_DOUBLE_EQ(device.speed, 2.0);
    // The next cycle takes the other buffer of the pair as current.
    EXPECT_EQ(device.previous, current);
    EXPECT_NE(device.points, current);
    EXPECT_EQ(at(ip_csup_gpu_pene, 1), 0.0f);
    run_settings.velocity_cap_nodes = 0.0;
}

TEST_F(ContactDevicePath, MarginScheduleFollowsTheDeviceRequest) {
    contact_setup_cycle(true, false); // first cycle
    const auto next = [](std::int32_t request, double d, std::int32_t count) {
        device.request_out = request;
        device.distance_out = d;
        device.count_out = count;
        ++cycle_counter;
        time_data[kCurrentTime] += 1.0e-6;
        contact_setup_cycle(true, false);
    };
    // A search: the margin becomes the step term when nothing larger is left.
    next(1, 1.0e-4, 7);
    EXPECT_DOUBLE_EQ(device.margin, 1.1e-4);
    EXPECT_EQ(cint(31), 7);
    EXPECT_EQ(cint(32), 0);
    // No search due: the margin stays, the device answers 0 slots and word 31 follows.
    next(0, 5.0e-5, 0);
    EXPECT_DOUBLE_EQ(device.margin, 1.1e-4);
    EXPECT_EQ(device.count_in, 7);
    EXPECT_EQ(cint(31), 0);
    // A larger step: the new margin is the step term again, above the last one.
    next(1, 2.0e-4, 3);
    EXPECT_DOUBLE_EQ(device.margin, 2.2e-4);
    // A small step: what is left of the margin (2.2e-4 - 1e-5) stays below 1.1 x the last.
    next(1, 1.0e-5, 3);
    EXPECT_DOUBLE_EQ(device.margin, 2.2e-4 - 1.0e-5);
    // Contact activation inside the cycle restarts from the step term.
    at(ip_csup_rdat, 28) = time_data[kCurrentTime] + 1.0e-6;
    next(1, 1.0e-5, 3);
    EXPECT_DOUBLE_EQ(device.margin, 1.1e-5);
}

// The upper block jumps 1 cm up after 5 us.
class ContactDeviceTeleport : public ContactDevicePath {
  protected:
    std::string extraCommands() const override {
        return "*BC_TELEPORT\n1\nP, 2, 0, 5.0e-6, 0, 0\n0.0, 0.0, 0.01, 0, 0, 0, 0, 0, 0\n";
    }
};

// The teleport hands the moved coordinates to the device surfaces as their previous ones, once
// when it fires, and not before.
TEST_F(ContactDeviceTeleport, FiringHandsTheMovedCoordinatesToTheDeviceSurfaces) {
    contact_setup_cycle(true, false);
    std::int64_t upper = -1;
    for (std::int64_t n = 0; n < node_total && upper < 0; ++n)
        if (at(ip_node_coord, 3 * n + 3) > 0.0005) upper = n;
    ASSERT_GE(upper, 0);
    const double z = at(ip_node_coord, 3 * upper + 3);
    time_data[kCurrentTime] = 2.0e-6;
    bc_teleport_update();
    EXPECT_EQ(device.previous_calls, 0);
    time_data[kCurrentTime] = 6.0e-6;
    bc_teleport_update();
    ASSERT_EQ(device.previous_calls, 1);
    EXPECT_EQ(device.handed, ptr(ip_node_coord));
    EXPECT_NEAR(device.handed[3 * upper + 2], z + 0.01, 1.0e-12);
    time_data[kCurrentTime] = 7.0e-6;
    bc_teleport_update(); // fires once only
    EXPECT_EQ(device.previous_calls, 1);
}

} // namespace
