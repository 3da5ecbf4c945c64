// Fuzz target of the files a continued run (-d) takes from elsewhere: the continuation
// database and its result archive. At start-up a run of a one-element model writes a genuine
// pair; every input is then a list of edits of that pair (so that the fuzzer works on real
// records from the first input on) or a database of its own (tests/support/fuzz_inputs.hpp).
// The archive is checked and extracted as the driver does, then the database is read into the
// pools and the run state whatever the archive's verdict: a damaged database with a checksum
// to match is no harder to make than one without. A stop of the run (a message, exit code 1)
// is an expected outcome; anything the sanitizers or libFuzzer report is a fault.

#include "fuzz_target.hpp"

#include <cstddef>
#include <cstdint>

namespace {

using Target = tervane::fuzzing::GenuineFilesTarget<
    tervane::fuzzing::ContinuationDatabaseRuns,
    &tervane::fuzzing::ContinuationDatabaseRuns::genuine_pair_make>;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return Target::initialize("continuation database");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return Target::test_one_input(data, size);
}
