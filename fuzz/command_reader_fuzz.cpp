// Fuzz target of the classic command reader: bytes become a command file (and, after a
// separator line, a second file that the first may include), which runs through the pre-pass
// with its directives, parameters, includes and expressions, the keyword reader into the
// command records, and the first part of the model build up to the run settings of *TIME
// and *OUTPUT (tests/support/fuzz_inputs.hpp). A stop of the run (a numbered message, exit code
// 1) is an expected outcome; anything the sanitizers or libFuzzer report is a fault.

#include "support/fuzz_inputs.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace {

std::unique_ptr<tervane::fuzzing::CommandReaderRuns> runs;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string folder = tervane::fuzzing::fuzz_folder_make();
    if (folder.empty()) std::abort();
    tervane::engine_reset();
    runs = std::make_unique<tervane::fuzzing::CommandReaderRuns>(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runs->run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
