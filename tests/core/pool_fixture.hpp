#pragma once
// Shared set-up of the pool tests: empty pools as at process start, after the driver's
// slot-table reset, with the output folder in a fresh temporary folder.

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
        tervane::run_state_reset();
        tervane::output_folder = dir_.string();
        tervane::pools_release();
        tervane::db_set_allocator(nullptr);
        tervane::db_set_scratch_retry(3, 0);
        tervane::db_slots_reset();
        for (const char* p : {"l", "i", "r", "s", "c"})
            tervane::db_refresh(p);
    }
    void TearDown() override {
        tervane::db_set_allocator(nullptr);
        tervane::db_set_scratch_retry(10, 2000);
        tervane::pools_release();
        tervane::run_state_reset();
    }
    tervane::testing::TempDir temp_;
    std::filesystem::path dir_ = temp_.path();
};

// Death tests match standard error; the pools report on standard output.
inline void stdout_to_stderr() {
    std::fflush(stdout);
    ::dup2(2, 1);
}

} // namespace pooltest
