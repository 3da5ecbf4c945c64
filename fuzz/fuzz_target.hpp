#pragma once
// The libFuzzer entry points of a target whose inputs are edits of genuine files: a model run at
// start-up writes those files in a fresh folder (make, a member of Runs that says whether it
// did), then every input runs through Runs::run (tests/support/fuzz_inputs.hpp).

#include "support/fuzz_inputs.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace tervane::fuzzing {

template <class Runs, bool (Runs::*make)()> struct GenuineFilesTarget {
    static inline std::unique_ptr<Runs> runs;

    // Stops the fuzzer, naming the folder and the missing files, when there is nothing to edit.
    static int initialize(const char* files) {
        const std::string folder = fuzz_folder_make();
        if (folder.empty()) std::abort();
        runs = std::make_unique<Runs>(folder);
        if (!(*runs.*make)()) {
            std::fprintf(stderr, "the model run in %s wrote no %s\n", folder.c_str(), files);
            std::abort();
        }
        return 0;
    }

    static int test_one_input(const std::uint8_t* data, std::size_t size) {
        runs->run(data, size);
        return 0;
    }
};

} // namespace tervane::fuzzing
