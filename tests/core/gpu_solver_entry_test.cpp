/*
 * Checks that at most one solver is held at a time and that its destroy function runs once per
 * adoption, by counting the calls of a stub.
 */
#include "core/gpu_solver_entry.hpp"

#include <gtest/gtest.h>

using namespace tervane::gpu;

namespace {
int destroyed = 0;
void count_destroy(TervaneSolver*) {
    ++destroyed;
}
} // namespace

TEST(GpuSolverEntry, DestroyIsSafeWithoutAndOnceWithASolver) {
    destroyed = 0;
    gpu_solver_destroy_(); // none was ever created
    EXPECT_EQ(gpuSolver, nullptr);
    // Only the address is used; count_destroy never looks at the object, so an int will do.
    int object = 0;
    auto* solver = reinterpret_cast<TervaneSolver*>(&object);
    gpu_solver_adopt(solver, count_destroy);
    EXPECT_EQ(gpuSolver, solver);
    gpu_solver_destroy_();
    gpu_solver_destroy_();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(gpuSolver, nullptr);
    // A second object replaces the first only after destroying it.
    gpu_solver_adopt(solver, count_destroy);
    gpu_solver_adopt(solver, count_destroy);
    EXPECT_EQ(destroyed, 2);
    gpu_solver_destroy_();
    EXPECT_EQ(destroyed, 3);
}
