// The output schedule (result states, text-output cycles, dumps), the face values of every call
// and the face owners of a result state.
#include "model/feature_counts.hpp"
#include "app/run_control.hpp"
#include "core/run_state.hpp"
#include "app/time_loop.hpp"
#include "core/messages.hpp"
#include "elements/solid_fixture.hpp"
#include "core/run_phase.hpp"
#include "model/run_settings.hpp"
#include "output/result_output.hpp"
#include "output/result_state_entry.hpp"
#include "output/result_text_output.hpp"
#include "core/result_files.hpp"
#include "core/smp.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace tervane;
namespace fs = std::filesystem;

namespace {

class OutputSchedule : public solidtest::SolidModel {
  protected:

    // *OUTPUT absent: states every 0.01 t_end, text every 0.001 t_end, no dumps.
    static void defaults(double t_end) {
        auto& td = time_data;
        td[kEndTime] = t_end;
        td[kStateInterval] = 0.01 * t_end;
        td[kTextInterval] = 0.001 * t_end;
        td[kDumpInterval] = 1.0e20;
        run_settings.no_dump = 1;
    }

    struct Trace {
        std::vector<double> states;     // times of the result states
        std::vector<int> state_modes;   // the call that wrote each
        std::vector<double> text_times; // text-output cycles
    };

    // The schedule as the time loop drives it, cycle by cycle with a fixed step.
    static Trace run(double dt) {
        auto& td = time_data;
        td[kCurrentTime] = time_start;
        td[kSinceState] = td[kStateInterval];
        td[kSinceText] = td[kTextInterval];
        td[kSinceDump] = 0.0;
        run_control.output = 1;
        Trace trace;
        const auto call = [&](int mode) {
            const std::int32_t before = output_count;
            result_output(mode);
            if (output_count > before) {
                trace.states.push_back(td[kCurrentTime]);
                trace.state_modes.push_back(mode);
            }
        };
        for (int cycle = 0; run_control.terminate == 0 && cycle < 1000000; ++cycle) {
            if (td[kCurrentTime] == time_start) call(1);
            if (text_cycle_due()) trace.text_times.push_back(td[kCurrentTime]);
            output_intervals_lower();
            td[kTimeStep] = dt;
            time_advance();
            call(0);
        }
        return trace;
    }
};

TEST_F(OutputSchedule, DefaultIntervalsOverOneSecond) {
    defaults(1.0);
    const double dt = 1.0 / 8192.0; // exact in binary, so the last cycles fall on 1 - k dt
    const Trace trace = run(dt);

    // State 0 at the start time from the start-time call; none at the end of the first cycle.
    ASSERT_GE(trace.states.size(), 2u);
    EXPECT_EQ(trace.states[0], 0.0);
    EXPECT_EQ(trace.state_modes[0], 1);
    EXPECT_GT(trace.states[1], 2.0 * dt);
    // Then every 0.01 (the accumulator keeps its phase, so a state is at most one step late),
    // the last at the termination time.
    for (std::size_t k = 1; k + 1 < trace.states.size(); ++k)
        EXPECT_NEAR(trace.states[k] - trace.states[k - 1], 0.01, dt + 1.0e-9) << k;
    EXPECT_DOUBLE_EQ(trace.states.back(), 1.0);
    EXPECT_NEAR(static_cast<double>(trace.states.size()), 101.0, 1.0);
    EXPECT_EQ(output_count, static_cast<std::int32_t>(trace.states.size()));

    // Text output every 0.001 from the start time; the last two cycles always write.
    ASSERT_GT(trace.text_times.size(), 3u);
    EXPECT_EQ(trace.text_times[0], 0.0);
    std::size_t regular = 0;
    for (std::size_t k = 1; k < trace.text_times.size(); ++k) {
        if (trace.text_times[k] > 1.0 - 2.5 * dt) break;
        EXPECT_NEAR(trace.text_times[k] - trace.text_times[k - 1], 0.001, dt + 1.0e-9) << k;
        ++regular;
    }
    EXPECT_NEAR(static_cast<double>(regular), 999.0, 1.0);
    const std::size_t n = trace.text_times.size();
    EXPECT_EQ(trace.text_times[n - 1], 1.0 - dt);
    EXPECT_EQ(trace.text_times[n - 2], 1.0 - 2.0 * dt);
}

TEST_F(OutputSchedule, TerminationWritesStateTextAndDump) {
    defaults(1.0);
    time_data[kCurrentTime] = 0.5;
    time_data[kSinceState] = time_data[kSinceText] = time_data[kSinceDump] = 0.0;
    run_settings.no_dump = 0;
    run_control.terminate = 1;
    EXPECT_TRUE(output_cycle_due());
    EXPECT_TRUE(text_output_due());
    EXPECT_TRUE(dump_due());
    // The due dump writes database 01 and its archive into the output folder.
    tervane::testing::TempDir dir;
    output_folder = dir.str();
    result_file_names();
    result_output(0);
    EXPECT_EQ(output_count, 1);
    EXPECT_EQ(dump_index, 1);
    EXPECT_TRUE(fs::exists(dir.path() / "tervane_database01.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / "tervane_database01.dat"));
    EXPECT_FALSE(fs::exists(dir.path() / "tervane_database01.bin.tmp"));

    // With no_dump the state is written and the run goes on.
    run_settings.no_dump = 1;
    result_output(0);
    EXPECT_EQ(output_count, 2);
    EXPECT_EQ(dump_index, 1);
}

TEST_F(OutputSchedule, StartTimeCallNeverDumps) {
    defaults(1.0);
    run_settings.no_dump = 0;
    time_data[kDumpInterval] = 0.1;
    run_control.dump = 1;
    result_output(1);
    EXPECT_EQ(dump_index, 0);
    EXPECT_EQ(run_control.dump, 1) << "the request stays for the next call";
    tervane::testing::TempDir dir;
    output_folder = dir.str();
    result_file_names();
    result_output(0);
    EXPECT_EQ(dump_index, 1);
    EXPECT_EQ(run_control.dump, 0) << "served and cleared";
    EXPECT_DOUBLE_EQ(time_data[kSinceDump], -0.1) << "counted down by one interval";
    EXPECT_TRUE(fs::exists(dir.path() / "tervane_database01.bin"));
}

TEST_F(OutputSchedule, ModelErrorStateWritesTheStateAndNothingAfter) {
    defaults(1.0);
    run_settings.no_dump = 0;
    run_control.terminate = 1; // a dump would be due and would stop the run
    run_control.output = 1;
    error_level = 1;
    result_output(1);
    EXPECT_EQ(output_count, 1);
    EXPECT_EQ(run_control.output, 0);
    result_output(0); // the dump step is never reached with an error state
    EXPECT_EQ(output_count, 2);
    EXPECT_EQ(dump_index, 0);
    error_level = 0;
}

TEST_F(OutputSchedule, FinalStateIsRequestedAndWritten) {
    defaults(1.0);
    time_data[kCurrentTime] = 0.3;
    time_data[kSinceState] = 0.0;
    result_output_final_();
    EXPECT_EQ(output_count, 1);
    EXPECT_EQ(run_control.output, 0);
}

TEST_F(OutputSchedule, StateArgumentRecord) {
    set_nodes(solidtest::kUnitCube);
    solidtest::sized(ip_forming_thick, 3 * 8);
    solidtest::sized(ip_cfd_rdata, 20);
    solidtest::sized(ip_cfd_prop, 20);
    output_folder = "results/  ";
    run_metadata[0] = {"Solver Version", "11.0.2"};
    StateTables tables;
    material_direction_tables(tables.directions);
    tables.contact_forces.assign(24, 0.0);

    ResultStateArguments a = result_state_arguments(tables);
    EXPECT_STREQ(a.output_folder, "results/");
    EXPECT_EQ(a.output_folder_length, 9);
    EXPECT_EQ(std::string(a.metadata_keys, 15), std::string("Solver Version") + '\0');
    EXPECT_EQ(std::string(a.metadata_values + 100, 1), std::string(1, '\0'));
    EXPECT_EQ(a.node_total, 8);
    EXPECT_EQ(a.forming_reduction, a.forming_thick) << "forming output off";
    // Without a CFD domain both CFD offsets stay at the start of their arrays.
    EXPECT_EQ(a.cfd_rdata_c, ptr(ip_cfd_rdata));
    EXPECT_EQ(a.cfd_prop_7, ptr(ip_cfd_prop));
    EXPECT_EQ(a.friction_flag, 0);
    // No material directions: m = 0 and one zero entry in every table.
    EXPECT_EQ(a.direction_material_count, 0);
    for (const auto* table :
         {a.direction_counts, a.direction_element_starts, a.direction_vector_starts,
          a.direction_element_ids, a.direction_material_ids}) {
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table[0], 0);
    }
    EXPECT_EQ(tables.directions.direction_counts.size(), 1u);
    EXPECT_EQ(tables.directions.element_ids.size(), 1u);
    EXPECT_EQ(a.stress[1], ptr(ip_hexl_stress)) << "family 2 of 11 is the linear hexahedron";
    EXPECT_EQ(a.lochis[10], ptr(ip_shellq_lochis));

    forming_output = 1;
    contact_extra_count = 1;
    a = result_state_arguments(tables);
    EXPECT_EQ(a.forming_reduction, ptr(ip_forming_thick) + 16);
    EXPECT_EQ(a.friction_flag, 1);
    contact_extra_count = 0;
    bolt_load_count = 2;
    EXPECT_EQ(result_state_arguments(tables).friction_flag, 1);
}

TEST_F(OutputSchedule, DumpSlotsRing) {
    defaults(1.0);
    run_settings.no_dump = 0;
    for (std::int32_t slots : {1, 9, 99}) {
        run_settings.dump_file_count = slots;
        dump_index = 0;
        std::vector<std::int32_t> taken;
        for (std::int32_t k = 0; k <= slots; ++k) {
            run_control.dump = 1;
            taken.push_back(dump_slot_take(0));
            dump_taken();
        }
        for (std::int32_t k = 0; k < slots; ++k)
            EXPECT_EQ(taken[static_cast<std::size_t>(k)], k + 1) << slots;
        EXPECT_EQ(taken.back(), 1) << "dump " << slots + 1 << " overwrites the first slot";
    }
}

TEST_F(OutputSchedule, TwiceTheDumpIntervalGivesOneDump) {
    defaults(1.0);
    auto& td = time_data;
    run_settings.no_dump = 0;
    td[kDumpInterval] = 0.1;
    td[kSinceDump] = 0.2;
    EXPECT_EQ(dump_slot_take(0), 1);
    dump_taken();
    EXPECT_DOUBLE_EQ(td[kSinceDump], 0.1);
    // The next cycle: the time loop removes the rest, then the step is added.
    output_intervals_lower();
    EXPECT_DOUBLE_EQ(td[kSinceDump], 0.0);
    td[kSinceDump] += 1.0e-4;
    EXPECT_EQ(dump_slot_take(0), 0);
    EXPECT_EQ(dump_index, 1);
}

TEST_F(OutputSchedule, AccumulatorsAreLoweredByOneInterval) {
    auto& td = time_data;
    td[kStateInterval] = 0.01;
    td[kTextInterval] = 0.001;
    td[kDumpInterval] = 1.0e20;
    td[kSinceState] = 0.0125;
    td[kSinceText] = 0.0015;
    td[kSinceDump] = 5.0;
    EXPECT_TRUE(output_intervals_lower());
    EXPECT_DOUBLE_EQ(td[kSinceState], 0.0025);
    EXPECT_DOUBLE_EQ(td[kSinceText], 0.0005);
    EXPECT_DOUBLE_EQ(td[kSinceDump], 5.0);
    EXPECT_FALSE(output_intervals_lower());
    EXPECT_DOUBLE_EQ(td[kSinceState], 0.0025);
}

TEST_F(OutputSchedule, FaceValuesOfEveryCall) {
    // Three faces; columns as stored (value k of face i at k * 3 + i).
    std::vector<float> v(kFaceValueColumns * 3, 0.0f);
    const auto col = [&](int k, int i) -> float& { return v[static_cast<std::size_t>(k * 3 + i)]; };
    const float contact[3] = {2.0f, 0.0f, 4.0f};
    for (int i = 0; i < 3; ++i) {
        col(kFaceContactPressure, i) = contact[i];
        col(kFaceGasPressure, i) = 1.0f;
        col(kFaceAppliedPressure, i) = 0.5f * static_cast<float>(i);
        col(kFaceFriction, i) = 1.0f;
        col(kFaceTotalPressure, i) = -7.0f;
    }
    face_values_update(v.data(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(col(kFaceTotalPressure, i), contact[i] + 1.0f + 0.5f * i);
    EXPECT_FLOAT_EQ(col(kFaceFriction, 0), 0.5f);
    EXPECT_FLOAT_EQ(col(kFaceFriction, 1), 1.0e20f); // zero pressure: divided by 1.0e-20
    EXPECT_FLOAT_EQ(col(kFaceFriction, 2), 0.25f);

    // A second call before the next contact pass: the total is rebuilt, the friction is not
    // divided again.
    col(kFaceGasPressure, 0) = 3.0f;
    face_values_update(v.data(), 3);
    EXPECT_FLOAT_EQ(col(kFaceTotalPressure, 0), 5.0f);
    EXPECT_FLOAT_EQ(col(kFaceFriction, 0), 0.5f);

    // Fresh values from the contact pass are divided once more.
    col(kFaceFriction, 0) = 1.0f;
    face_friction_refreshed();
    face_values_update(v.data(), 3);
    EXPECT_FLOAT_EQ(col(kFaceFriction, 0), 0.5f);
}

// Enough faces for the update to be cut into ranges on three threads: every face gets its own
// total and friction, the same as on one thread, in both kinds of call.
TEST_F(OutputSchedule, FaceValuesOnThreads) {
    constexpr std::int64_t kFaces = 1001;
    std::vector<std::vector<float>> results;
    for (const std::int32_t threads : {1, 3}) {
        smp_start(threads);
        std::vector<float> v(kFaceValueColumns * kFaces, -1.0f);
        const auto col = [&](int k, std::int64_t i) -> float& {
            return v[static_cast<std::size_t>(k * kFaces + i)];
        };
        for (std::int64_t i = 0; i < kFaces; ++i) {
            col(kFaceContactPressure, i) = static_cast<float>(i % 5) * 0.5f;
            col(kFaceGasPressure, i) = 1.0f + static_cast<float>(i);
            col(kFaceAppliedPressure, i) = 0.25f * static_cast<float>(i % 3);
            col(kFaceFriction, i) = static_cast<float>(i);
        }
        face_friction_refreshed();
        face_values_update(v.data(), static_cast<std::int32_t>(kFaces));
        for (std::int64_t i = 0; i < kFaces; ++i) {
            const float c = static_cast<float>(i % 5) * 0.5f;
            ASSERT_EQ(col(kFaceTotalPressure, i),
                      c + (1.0f + static_cast<float>(i)) + 0.25f * static_cast<float>(i % 3))
                << i;
            ASSERT_EQ(col(kFaceFriction, i), static_cast<float>(i) / (c > 1.0e-20f ? c : 1.0e-20f))
                << i;
        }
        col(kFaceGasPressure, kFaces - 1) = 0.0f;
        face_values_update(v.data(), static_cast<std::int32_t>(kFaces)); // friction not again
        results.push_back(v);
    }
    smp_start(1);
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(OutputSchedule, FaceOwners) {
    set_nodes(solidtest::kUnitCube);
    set_parts({{1, 7800.0}, {1, 7800.0}});
    set_family(kHexLinear, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 2});
    // Face 1 interior, face 2 exterior (first owner), face 3 reversed (second owner), face 4
    // reversed with one owner only (that owner).
    const std::int32_t pair_index[5] = {1, 3, 4, 6, 7};
    const std::int32_t pairs[12] = {1, 2, 2, 2, 2, 2, 1, 2, 2, 2, 1, 2};
    const std::int32_t exterior[4] = {0, 1, -1, -1};
    std::int32_t ids[4] = {9, 9, 9, 9};
    std::int32_t parts[4] = {9, 9, 9, 9};
    face_owner_ids(pair_index, pairs, exterior, ids, parts, 4);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(parts[0], 0);
    EXPECT_EQ(ids[1], 202);
    EXPECT_EQ(parts[1], 2);
    EXPECT_EQ(ids[2], 202);
    EXPECT_EQ(parts[2], 2);
    EXPECT_EQ(ids[3], 201);
    EXPECT_EQ(parts[3], 1);

    // The same four faces 250 times over, cut into ranges on three threads: each face its owner.
    constexpr std::int32_t kRepeats = 250;
    std::vector<std::int32_t> many_index, many_pairs, many_exterior;
    for (std::int32_t r = 0; r < kRepeats; ++r) {
        for (int j = 0; j < 4; ++j) {
            many_index.push_back(pair_index[j] + 6 * r);
            many_exterior.push_back(exterior[j]);
        }
        many_pairs.insert(many_pairs.end(), pairs, pairs + 12);
    }
    many_index.push_back(pair_index[4] + 6 * (kRepeats - 1));
    std::vector<std::int32_t> many_ids(4 * kRepeats, 9), many_parts(4 * kRepeats, 9);
    smp_start(3);
    face_owner_ids(many_index.data(), many_pairs.data(), many_exterior.data(), many_ids.data(),
                   many_parts.data(), 4 * kRepeats);
    smp_start(1);
    for (std::size_t i = 0; i < many_ids.size(); ++i) {
        ASSERT_EQ(many_ids[i], ids[i % 4]) << i;
        ASSERT_EQ(many_parts[i], parts[i % 4]) << i;
    }
}

} // namespace
