// Fuzz target of the state files a run starting from an earlier one reads: at start-up a run
// writes a genuine state file and a second run starts from it; every input is then a list of
// edits of that file (or a file of its own, tests/support/fuzz_inputs.hpp), read by the binary
// include reader into the second run's model. A stop with a message (exit code 1) is an
// expected outcome; anything the sanitizers or libFuzzer report is a fault.

#include "support/fuzz_inputs.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::unique_ptr<tervane::fuzzing::BinaryIncludeRuns> runs;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string folder = tervane::fuzzing::fuzz_folder_make();
    if (folder.empty()) std::abort();
    runs = std::make_unique<tervane::fuzzing::BinaryIncludeRuns>(folder);
    if (!runs->model_make()) {
        std::fprintf(stderr, "the model runs in %s wrote no state file to start from\n",
                     folder.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runs->run(data, size);
    return 0;
}
