#pragma once
// A deck built and run inside the test program, as the driver does it (model build, then the
// run's tail with the time loop), so that a test can read the run's arrays before the run
// starts and after it ended: quantities of one and the same instant, which the text files
// only show at their print precision or at different points of a cycle.

#include "app/command_line.hpp"
#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"

#include "support/temp_dir.hpp"

#include <filesystem>
#include <fstream>
#include <string>

namespace tervane::testing {

class InProcessRun {
  public:
    ~InProcessRun() { tervane::engine_reset(); }

    // Reads the deck text and builds the model; the arrays are then those of the start.
    void build(const std::string& deck) {
        std::filesystem::create_directories(dir_.path() / "out");
        std::ofstream(dir_.path() / "deck.k") << deck;
        tervane::engine_reset();
        tervane::timers_init_(tervane::timer_values);
        tervane::new_parser_enabled = 0; // the classic reader reads every command
        tervane::output_folder = (dir_.path() / "out").string() + "/";
        tervane::result_file_names();
        // With the echo on, as a run has it.
        tervane::echo_enabled = 1;
        tervane::echo_files_open(false);
        tervane::DriverState& d = tervane::driver_state;
        d = tervane::DriverState{};
        d.input_count = 1;
        d.input_names[0] = (dir_.path() / "deck.k").string();
        d.input_folders[0] = tervane::input_folder(d.input_names[0], d.folder_lengths[0]);
        tervane::new_run(tervane::SolverArguments{});
    }

    // Runs the time loop to the end; the arrays are then those of the end. The text files are
    // flushed as the end of the program would.
    void run() {
        tervane::common_tail(tervane::SolverArguments{});
        tervane::io::unit_flush_all();
    }

    std::string file(const std::string& name) const {
        std::ifstream f(dir_.path() / "out" / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

  private:
    TempDir dir_;
};

} // namespace tervane::testing
