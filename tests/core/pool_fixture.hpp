#pragma once
// Shared set-up of the pool tests: the engine at its start (empty pools, slot table reset),
// the output folder and the output files in a fresh temporary folder and scratch-file retries
// without waiting.

#include "app/engine_reset.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace pooltest {

class PoolFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        tervane::engine_reset();
        // Every file of the output file table goes to the test's folder, whether the test
        // names the folder again or not: nothing lands in the program's working folder.
        tervane::output_folder = dir_.string();
        tervane::result_file_names();
        tervane::output_folder = dir_.string();
        tervane::db_set_scratch_retry(3, 0);
    }
    // Files closed and memory given back before the temporary folder goes.
    void TearDown() override { tervane::engine_reset(); }
    tervane::testing::TempDir temp_;
    std::filesystem::path dir_ = temp_.path();
};

// Death tests match standard error; the pools report on standard output.
inline void stdout_to_stderr() {
    std::fflush(stdout);
    ::dup2(2, 1);
}

} // namespace pooltest
