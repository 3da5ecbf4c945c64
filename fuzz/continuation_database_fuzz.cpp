// Fuzz target of the files a continued run (-d) takes from elsewhere: the continuation
// database and its result archive. At start-up a run of a one-element model writes a genuine
// pair; every input is then a list of edits of that pair (so that the fuzzer works on real
// records from the first input on) or a database of its own (tests/support/fuzz_inputs.hpp).
// The archive is checked and extracted as the driver does, then the database is read into the
// pools and the run state whatever the archive's verdict: a damaged database with a checksum
// to match is no harder to make than one without. A stop of the run (a message, exit code 1)
// is an expected outcome; anything the sanitizers or libFuzzer report is a fault.

#include "support/fuzz_inputs.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::unique_ptr<tervane::fuzzing::ContinuationDatabaseRuns> runs;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string folder = tervane::fuzzing::fuzz_folder_make();
    if (folder.empty()) std::abort();
    runs = std::make_unique<tervane::fuzzing::ContinuationDatabaseRuns>(folder);
    if (!runs->genuine_pair_make()) {
        std::fprintf(stderr, "the model run in %s wrote no continuation database\n",
                     folder.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runs->run(data, size);
    return 0;
}
