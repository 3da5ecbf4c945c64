#include "gpu/conjugate_gradient.hpp"

#include "core/gpu_api.hpp"
#include "core/sms_conjugate_gradient.hpp"
#include "gpu/conjugate_gradient_bodies.hpp"
#include "gpu/vector_operations.hpp"
#include "platform/gpu_runtime.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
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

void start_one_host_device() {
    gpu_api_reset();
    gpu_errors_reset();
    platform::use_host_devices(testing_support::host_setup(1));
    set_device(0);
}

void stop_host_devices() {
    gpu_api_reset();
    gpu_errors_reset();
    platform::gpu_runtime_reset();
}

// Every solve test runs on the host device's branch (the CPU routine in place, GetParam()
// false) and on the CUDA device's path (full matrix, direction work vectors, vector
// primitives) taken on a host device.
class ConjugateGradient : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { start_one_host_device(); }
    void TearDown() override {
        module_.reset();
        stop_host_devices();
    }
    ConjugateGradientModule& make(System& s) {
        const CgSetupParam record{s.val.data(), s.row.data(), s.col.data(),
                                  static_cast<std::int32_t>(s.val.size()), 3 * s.rows()};
        module_ = std::make_unique<ConjugateGradientModule>(record, 0, 0, "gpu.info");
        module_->useDeviceIteration(GetParam());
        module_->allocate();
        EXPECT_EQ(module_->deviceIteration(), GetParam());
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

// The CPU solve of one direction of an interleaved right-hand side.
struct CpuDirection {
    std::vector<double> y;
    std::int32_t iterations = 0;
};
CpuDirection cpu_direction(const System& s, const std::vector<double>& rhs,
                           const std::vector<std::int32_t>& mask, int dir) {
    const std::int32_t n = s.rows();
    const auto m = static_cast<std::size_t>(n);
    std::vector<double> b(m), r(m), p(m), q(m);
    std::vector<std::int32_t> flag(m);
    CpuDirection out;
    out.y.resize(m);
    for (std::size_t i = 0; i < m; ++i) {
        b[i] = rhs[3 * i + static_cast<std::size_t>(dir)];
        flag[i] = mask[3 * i + static_cast<std::size_t>(dir)];
    }
    out.iterations =
        sms_conjugate_gradient(n, s.row.data(), s.col.data(), s.val.data(), b.data(), flag.data(),
                               out.y.data(), r.data(), p.data(), q.data(), 1e-8, 200);
    return out;
}

// The module's three directions against the CPU solve's iteration, direction by direction:
// the same iterations and the same bits (the device path's sums and products run in another
// order: the same iterations and close values).
TEST_P(ConjugateGradient, EachDirectionGivesTheCpuSolveBits) {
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
        for (std::int32_t i = 0; i < n; ++i) {
            const double xi = x[static_cast<std::size_t>(3 * i + dir)];
            const double yi = y[static_cast<std::size_t>(i)];
            if (GetParam())
                EXPECT_NEAR(xi, yi, 1e-12 * (1.0 + std::abs(yi))) << dir << " " << i;
            else
                EXPECT_EQ(std::memcmp(&xi, &yi, sizeof(double)), 0) << dir << " " << i;
        }
    }
    EXPECT_EQ(x[3 * 5 + 1], 0.0);
    EXPECT_EQ(x[3 * 17 + 2], 0.0);
}

// Edge cases of one solve: a zero (or wholly masked) right-hand side runs no iteration and
// gives zeros; a diagonal system with one value converges in one iteration to b / d; a force
// on a row without stiffness (p.q = 0) keeps the iterate, all finite.
TEST_P(ConjugateGradient, ZeroMaskedDiagonalAndSingularSystems) {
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
TEST_P(ConjugateGradient, SlowConvergenceStopsAtTwoHundredWithTheWarning) {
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
TEST_P(ConjugateGradient, SetDataChangesOnlyTheValues) {
    System s = chain({2.0, 2.0}, 0.0);
    ConjugateGradientModule& m = make(s);
    const std::vector<double> rhs = {2, 4, 6, 8, 10, 12};
    const std::vector<std::int32_t> mask(6, 1);
    EXPECT_EQ(solve(rhs, mask), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    const std::vector<float> doubled = {2.0f, 2.0f};
    m.setData(doubled.data());
    EXPECT_EQ(solve(rhs, mask), (std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3}));
}

// A constrained component takes no part whatever its right-hand side holds (not a number
// here), any nonzero mask value keeps a component, and a system with couplings in both
// storage halves and a row without its diagonal is solved as the CPU solve solves it.
TEST_P(ConjugateGradient, ConstrainedComponentsAndMaskValuesAsTheCpuSolve) {
    // Rows 1..6: diagonal first except row 4, which couples only; row 2 also holds a coupling
    // below its diagonal (to row 1), which acts both ways like any other.
    System s;
    s.row = {1};
    const std::vector<std::vector<std::pair<std::int32_t, float>>> rows = {
        {{1, 2.5f}, {2, -0.6f}, {5, 0.3f}},
        {{2, 3.0f}, {1, 0.2f}, {3, -0.8f}},
        {{3, 2.0f}, {4, -0.7f}},
        {{6, 0.4f}},
        {{5, 2.2f}, {6, -0.5f}},
        {{6, 1.8f}}};
    for (const auto& r : rows) {
        for (const auto& [c, v] : r) {
            s.col.push_back(c);
            s.val.push_back(v);
        }
        s.row.push_back(static_cast<std::int32_t>(s.col.size()) + 1);
    }
    make(s);
    std::vector<double> rhs(18);
    for (std::size_t k = 0; k < rhs.size(); ++k)
        rhs[k] = 1.0 + 0.25 * static_cast<double>(k % 5) - 0.5 * static_cast<double>(k % 3);
    std::vector<std::int32_t> mask(18, 1);
    mask[3 * 1 + 0] = mask[3 * 4 + 2] = 0;
    mask[3 * 2 + 1] = 7;
    rhs[3 * 1 + 0] = rhs[3 * 4 + 2] = std::numeric_limits<double>::quiet_NaN();
    const auto x = solve(rhs, mask);
    for (int dir = 0; dir < 3; ++dir) {
        const CpuDirection c = cpu_direction(s, rhs, mask, dir);
        EXPECT_EQ(module_->iterations(dir), c.iterations) << dir;
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_NEAR(x[3 * i + static_cast<std::size_t>(dir)], c.y[i], 1e-12) << dir << " " << i;
    }
    EXPECT_EQ(x[3 * 1 + 0], 0.0);
    EXPECT_EQ(x[3 * 4 + 2], 0.0);
    EXPECT_NE(x[3 * 2 + 1], 0.0);
}

INSTANTIATE_TEST_SUITE_P(HostAndDevicePaths, ConjugateGradient, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("DevicePath")
                                               : std::string("HostBranch");
                         });

// The device path's parts on one host device.
class ConjugateGradientParts : public ::testing::Test {
  protected:
    void SetUp() override { start_one_host_device(); }
    void TearDown() override { stop_host_devices(); }
};

// The full matrix of a stored half: its product, one row per result entry, is the product of
// S + S^T, whatever half a coupling is stored in, with the halved diagonal doubled, rows
// without entries or without a diagonal, and entries outside the rows left out.
TEST_F(ConjugateGradientParts, FullMatrixProductIsThatOfTheStoredHalfAndItsTranspose) {
    struct Entry {
        std::int32_t row, col; // from 1
        float value;
    };
    struct Case {
        const char* name;
        std::int32_t rows;
        std::vector<Entry> entries; // in row order
        std::int32_t full;          // entries of the full matrix
    };
    const std::vector<Case> cases = {
        {"diagonal", 3, {{1, 1, 1.5f}, {2, 2, 2.0f}, {3, 3, -0.5f}}, 6},
        {"upper half",
         4,
         {{1, 1, 1.0f}, {1, 3, 0.5f}, {2, 2, 2.0f}, {2, 4, -1.25f}, {4, 4, 3.0f}},
         10},
        {"both halves, no diagonal in row 2",
         4,
         {{1, 2, 0.75f}, {2, 1, -0.5f}, {2, 3, 1.0f}, {3, 3, 2.0f}, {4, 1, 0.25f}},
         10},
        {"empty row and an entry outside",
         3,
         {{1, 1, 1.0f}, {1, 4, 9.0f}, {3, 0, 9.0f}, {3, 3, 1.0f}},
         4}};
    for (const Case& c : cases) {
        std::vector<std::int32_t> row(static_cast<std::size_t>(c.rows) + 1, 0), col;
        std::vector<float> val;
        row[0] = 1;
        for (const Entry& e : c.entries) {
            col.push_back(e.col);
            val.push_back(e.value);
            ++row[static_cast<std::size_t>(e.row)];
        }
        for (std::size_t i = 1; i < row.size(); ++i)
            row[i] += row[i - 1];
        CgFullMatrix full;
        full.build(c.rows, row.data(), col.data(), static_cast<std::int32_t>(val.size()));
        ASSERT_EQ(full.entries(), c.full) << c.name;
        std::vector<float> values(static_cast<std::size_t>(full.entries()));
        full.fill(val.data(), values.data());
        const auto n = static_cast<std::size_t>(c.rows);
        std::vector<double> dense(n * n, 0.0), x(n), y(n, -1.0);
        for (const Entry& e : c.entries)
            if (e.col >= 1 && e.col <= c.rows) {
                const auto i = static_cast<std::size_t>(e.row - 1),
                           j = static_cast<std::size_t>(e.col - 1);
                dense[i * n + j] += e.value;
                dense[j * n + i] += e.value;
            }
        for (std::size_t i = 0; i < n; ++i)
            x[i] = 1.0 + 0.5 * static_cast<double>(i) * static_cast<double>(i);
        launch_spmv_csr_one(values.data(), full.rowOffsets.data(), full.columns.data(), x.data(),
                            y.data(), 0, static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            double expected = 0.0;
            for (std::size_t j = 0; j < n; ++j)
                expected += dense[i * n + j] * x[j];
            EXPECT_DOUBLE_EQ(y[i], expected) << c.name << " row " << i;
        }
    }
}

// One direction's components out of the interleaved vectors and back: a constrained component
// starts at 0 and flags 0, any other value flags 1; the scatter writes only its direction.
TEST_F(ConjugateGradientParts, DirectionGatherAndScatterTakeOneComponentPerRow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> rhs = {1, 2, 3, 4, nan, 6, 7, 8, 9};
    const std::vector<std::int32_t> mask = {1, 0, 1, 5, 0, 1, 0, 1, -2};
    for (int dir = 0; dir < 3; ++dir) {
        std::vector<double> r(3, -1), p(3, -1), x(3, -1), solution(9, -7);
        std::vector<std::int32_t> flag(3, -1);
        CgDirectionArrays a;
        a.rows = 3;
        a.direction = dir;
        a.rhs = rhs.data();
        a.mask = mask.data();
        a.r = r.data();
        a.p = p.data();
        a.x = x.data();
        a.flag = flag.data();
        a.solution = solution.data();
        launch_cg_gather(a);
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t k = 3 * i + static_cast<std::size_t>(dir);
            const bool keep = mask[k] != 0;
            EXPECT_EQ(flag[i], keep ? 1 : 0) << dir << " " << i;
            EXPECT_EQ(r[i], keep ? rhs[k] : 0.0) << dir << " " << i;
            EXPECT_EQ(p[i], r[i]) << dir << " " << i;
            EXPECT_EQ(x[i], 0.0);
            x[i] = 10.0 * static_cast<double>(i) + dir;
        }
        launch_cg_scatter(a);
        for (std::size_t k = 0; k < 9; ++k)
            EXPECT_EQ(solution[k], k % 3 == static_cast<std::size_t>(dir)
                                       ? 10.0 * static_cast<double>(k / 3) + dir
                                       : -7.0)
                << dir << " " << k;
    }
}

} // namespace
