#include "app/command_line.hpp"
#include "app/run_state.hpp"
#include "core/text.hpp"

#include <cstdio>
#include <iostream>

namespace tervane {

// Model runs need the input reader, the model build and the time loop, none of which is
// here yet: say so and stop with a failure rather than pretend to run.
void solver_run_(const SolverArguments& args) {
    if (args.benchmarkRun == 1 && args.inputCount == 1) {
        // The generated benchmark deck is the run's own file; do not leave it behind.
        std::remove(text::from_field(args.inputRecords.data(), kNameRecordLength).c_str());
    }
    std::cerr << "tervane: model runs are not available yet in this build\n";
    program_exit_(1);
}

} // namespace tervane
