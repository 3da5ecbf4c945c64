#include "app/engine_reset.hpp"
#include "model/gpu_phases.hpp"
#include "model/feature_counts.hpp"
#include "app/run_reports.hpp"
#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/result_files.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace tervane;
using tervane::testing::ScopedCwd;
using tervane::testing::slurp;
using tervane::testing::TempDir;

TEST(RunReports, MemoryLinesAndOsText) {
    EXPECT_EQ(memory_line("Used CPU memory:", 12.7f, " MB"), " Used CPU memory:    12 MB");
    EXPECT_EQ(memory_line("Used GPU memory:", 1234567.0f, " MB"), " Used GPU memory:****** MB");
    const std::string os = os_version_text();
    EXPECT_FALSE(os.empty());
    EXPECT_LE(os.size(), 29u);
}

TEST(RunReports, EchoBlocksAndOutputList) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    engine_reset();
    output_folder = dir.str();
    result_file_names();
    ASSERT_TRUE(echo_files_open(false));
    echo_enabled = 1;
    banner_print();
    gpu_phase_switches[kGpuContact] = 1;
    contact_count = 2;
    gpu_phase_switches[kGpuTimeIntegration] = 1; // no cubic hexahedra, no mass scaling: off
    ::testing::internal::CaptureStdout();
    memory_report(0);
    gpu_acceleration_report();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.rfind(" Used CPU memory:", 0), 0u);
    EXPECT_EQ(console.find("GPU"), std::string::npos);
    EXPECT_EQ(gpu_element_switch, 0); // no solid element at all

    io::unit_open(100, "result_with_a_rather_long_name_beyond_forty.out", io::OpenMode::Replace);
    io::unit_open(101, "b.out", io::OpenMode::Replace);
    list_out_write();
    io::unit_close(100, true);
    io::unit_close(101, true);
    io::unit_close(kEchoUnit);
    io::unit_close(kBinaryInfoUnit);

    const std::string echo = slurp(dir.str() + "/tervane.info");
    EXPECT_NE(echo.find("\n TERVANE Solver, version 11.0.2 (build 5791) ["), std::string::npos);
    EXPECT_NE(echo.find("[ MEMORY USAGE ]\n\n  CPU: 0 MB\n\n[ GPU ACCELERATION ]\n\n"
                        "  Time integration            off\n"
                        "  Element processing          off\n"
                        "  Stress update               off\n"
                        "  Contact                     on\n"
                        "  Discrete particle           off\n"
                        "  Surface SPH                 off\n"
                        "  CFD                         off\n\n"),
              std::string::npos)
        << echo;
    EXPECT_EQ(slurp("list_out.txt"),
              "result_with_a_rather_long_name_beyond_fo\nb.out" + std::string(35, ' ') + "\n");
    engine_reset();
}
