// Fuzz target of the state files a run starting from an earlier one reads: at start-up a run
// writes a genuine state file and a second run starts from it; every input is then a list of
// edits of that file (or a file of its own, tests/support/fuzz_inputs.hpp), read by the binary
// include reader into the second run's model. A stop with a message (exit code 1) is an
// expected outcome; anything the sanitizers or libFuzzer report is a fault.

#include "fuzz_target.hpp"

#include <cstddef>
#include <cstdint>

namespace {

using Target =
    tervane::fuzzing::GenuineFilesTarget<tervane::fuzzing::BinaryIncludeRuns,
                                         &tervane::fuzzing::BinaryIncludeRuns::model_make>;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return Target::initialize("state file to start from");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Target::test_one_input(data, size);
}
