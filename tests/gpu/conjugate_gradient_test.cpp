#include "gpu/conjugate_gradient.hpp"

#include "core/gpu_api.hpp"
#include "core/sms_conjugate_gradient.hpp"
#include "platform/gpu_runtime.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

// A system in the solver core's storage: rows and columns from 1, the diagonal first and
// halved, each coupling stored once.
struct System {
    std::vector<std::int32_t> row, col;
    std::vector<float> val;
    std::int32_t rows() const { return static_cast<std::int32_t>(row.size()) - 1; }
};

// Diagonal d[i] plus couplings c between i and i + 1 (none when c = 0).
System chain(const std::vector<double>& d, double c) {
    System s;
    const auto n = static_cast<std::int32_t>(d.size());
    s.row.push_back(1);
    for (std::int32_t i = 0; i < n; ++i) {
        s.col.push_back(i + 1);
        s.val.push_back(static_cast<float>(d[static_cast<std::size_t>(i)] / 2));
        if (c != 0.0 && i + 1 < n) {
            s.col.push_back(i + 2);
            s.val.push_back(static_cast<float>(c));
        }
        s.row.push_back(static_cast<std::int32_t>(s.col.size()) + 1);
    }
    return s;
}

class ConjugateGradient : public ::testing::Test {
  protected:
    void SetUp() override {
        gpu_api_reset();
        gpu_errors_reset();
        platform::use_host_devices(testing_support::host_setup(1));
        set_device(0);
    }
    void TearDown() override {
        module_.reset();
        gpu_api_reset();
        gpu_errors_reset();
        platform::gpu_runtime_reset();
    }
    ConjugateGradientModule& make(System& s) {
        const CgSetupParam record{s.val.data(), s.row.data(), s.col.data(),
                                  static_cast<std::int32_t>(s.val.size()), 3 * s.rows()};
        module_ = std::make_unique<ConjugateGradientModule>(record, 0, 0, "gpu.info");
        module_->allocate();
        module_->uploadMatrix();
        return *module_;
    }
    std::vector<double> solve(const std::vector<double>& rhs,
                              const std::vector<std::int32_t>& mask) {
        std::vector<double> x(rhs.size(), -1.0);
        module_->solve(CgSolveParam{
            {x.data(), const_cast<double*>(rhs.data()), const_cast<std::int32_t*>(mask.data())}});
        return x;
    }
    std::unique_ptr<ConjugateGradientModule> module_;
};

// The module's three directions against the CPU solve's iteration, direction by direction:
// the same iterations and the same bits.
TEST_F(ConjugateGradient, EachDirectionGivesTheCpuSolveBits) {
    std::vector<double> d;
    for (int i = 0; i < 40; ++i)
        d.push_back(4.0 + std::sin(i));
    System s = chain(d, -0.9);
    ConjugateGradientModule& m = make(s);
    const std::int32_t n = s.rows();
    std::vector<double> rhs(3 * static_cast<std::size_t>(n));
    std::vector<std::int32_t> mask(rhs.size(), 1);
    for (std::size_t k = 0; k < rhs.size(); ++k)
        rhs[k] = std::cos(0.7 * static_cast<double>(k)) * (k % 3 + 1);
    mask[3 * 5 + 1] = mask[3 * 17 + 2] = 0;
    const auto x = solve(rhs, mask);
    for (int dir = 0; dir < 3; ++dir) {
        std::vector<double> b(static_cast<std::size_t>(n)), y(b.size()), r(b.size()), p(b.size()),
            q(b.size());
        std::vector<std::int32_t> flag(b.size());
        for (std::int32_t i = 0; i < n; ++i) {
            b[static_cast<std::size_t>(i)] = rhs[static_cast<std::size_t>(3 * i + dir)];
            flag[static_cast<std::size_t>(i)] = mask[static_cast<std::size_t>(3 * i + dir)];
        }
        const std::int32_t it =
            sms_conjugate_gradient(n, s.row.data(), s.col.data(), s.val.data(), b.data(),
                                   flag.data(), y.data(), r.data(), p.data(), q.data(), 1e-8, 200);
        EXPECT_GT(it, 1);
        EXPECT_EQ(m.iterations(dir), it) << dir;
        for (std::int32_t i = 0; i < n; ++i)
            EXPECT_EQ(std::memcmp(&x[static_cast<std::size_t>(3 * i + dir)],
                                  &y[static_cast<std::size_t>(i)], sizeof(double)),
                      0)
                << dir << " " << i;
    }
    EXPECT_EQ(x[3 * 5 + 1], 0.0);
    EXPECT_EQ(x[3 * 17 + 2], 0.0);
}

// Edge cases of one solve: a zero (or wholly masked) right-hand side runs no iteration and
// gives zeros; a diagonal system with one value converges in one iteration to b / d; a force
// on a row without stiffness (p.q = 0) keeps the iterate, all finite.
TEST_F(ConjugateGradient, ZeroMaskedDiagonalAndSingularSystems) {
    System diag = chain({2.0, 2.0, 2.0}, 0.0);
    make(diag);
    const std::vector<std::int32_t> all(9, 1);
    EXPECT_EQ(solve(std::vector<double>(9, 0.0), all), std::vector<double>(9, 0.0));
    EXPECT_EQ(module_->iterations(0), 0);
    std::vector<std::int32_t> none(9, 0);
    EXPECT_EQ(solve(std::vector<double>(9, 5.0), none), std::vector<double>(9, 0.0));
    std::vector<double> rhs = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::int32_t> mask(9, 1);
    mask[4] = 0;
    const auto x = solve(rhs, mask);
    for (std::size_t k = 0; k < 9; ++k)
        EXPECT_EQ(x[k], k == 4 ? 0.0 : rhs[k] / 2.0) << k;
    for (int dir = 0; dir < 3; ++dir)
        EXPECT_EQ(module_->iterations(dir), 1);
    System singular = chain({0.0, 0.0, 0.0}, 0.0);
    make(singular);
    const auto y = solve(rhs, all);
    for (double v : y)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(module_->iterations(0), 0);
}

// A long chain does not converge within 200 iterations: the 200th iterate comes back and the
// console warns once per direction, as the CPU solve does.
TEST_F(ConjugateGradient, SlowConvergenceStopsAtTwoHundredWithTheWarning) {
    System s = chain(std::vector<double>(2000, 2.0), -1.0);
    make(s);
    std::vector<double> rhs(6000, 0.0);
    for (std::size_t k = 0; k < 6; ++k)
        rhs[k] = 1.0;
    ::testing::internal::CaptureStdout();
    const auto x = solve(rhs, std::vector<std::int32_t>(6000, 1));
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (int dir = 0; dir < 3; ++dir)
        EXPECT_EQ(module_->iterations(dir), 200);
    EXPECT_EQ(out, "Warning: Slow convergence in SMS\nWarning: Slow convergence in SMS\n"
                   "Warning: Slow convergence in SMS\n");
    EXPECT_NE(x[0], 0.0);
}

// New values with the old pattern: the second solve uses them.
TEST_F(ConjugateGradient, SetDataChangesOnlyTheValues) {
    System s = chain({2.0, 2.0}, 0.0);
    ConjugateGradientModule& m = make(s);
    const std::vector<double> rhs = {2, 4, 6, 8, 10, 12};
    const std::vector<std::int32_t> mask(6, 1);
    EXPECT_EQ(solve(rhs, mask), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    const std::vector<float> doubled = {2.0f, 2.0f};
    m.setData(doubled.data());
    EXPECT_EQ(solve(rhs, mask), (std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3}));
}

} // namespace
