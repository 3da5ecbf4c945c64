// Stand-in of the result database writer until the output manager takes write_result_state_
// over (this file then goes). It writes nothing, and says so once, so that a run never leaves an
// empty database behind that a post-processor would take for a result.

#include "output/result_state_arguments.hpp"

#include <iostream>

namespace tervane {

void write_result_state_(const ResultStateArguments&) {
    static bool said = false;
    if (said) return;
    said = true;
    std::cout << " No result database is written: the result writer is not available yet\n";
    std::cout.flush();
}

} // namespace tervane
