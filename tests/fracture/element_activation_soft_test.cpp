// The soft-inactive elements inside the program, on the activate.k blocks with the upper block
// (part 2) held by a soft record: the stress factors must give the bits of the plain products
// on every value (zeros, negative zeros, NaN, any sign of xi), the brackets must give back the
// flags they found, and the update must bring the block back at the first time not below its
// activation time, however many quiet cycles came before.

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "fracture/element_activation.hpp"
#include "model/element_types.hpp"
#include "model/solid_families.hpp"

#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace tervane;
using tervane::testing::InProcessRun;
using tervane::testing::slurp;

namespace {

constexpr std::int64_t kValues = 48; // 8 points x 6 components of a linear hexahedron

std::string deck(const std::string& record, const std::string& functions = "") {
    std::string d = slurp(std::string(TERVANE_TEST_DECKS) + "/fracture/activate.k");
    const std::size_t a = d.find("*ACTIVATE_ELEMENT");
    return d.substr(0, a) + functions + "*ACTIVATE_ELEMENT\n" + record + "\n0, 0\n*END\n";
}

// Builds the model and runs the update before the first cycle, as the time loop does.
void start(InProcessRun& run, const std::string& record, const std::string& functions = "") {
    run.build(deck(record, functions));
    time_data[kCurrentTime] = time_start;
    element_activation_update();
}

std::vector<std::int32_t> soft_elements() {
    std::vector<std::int32_t> e;
    for (std::int32_t r = 0; r < activation_record_count; ++r)
        e.push_back(ptr(ip_activate_idata)[kActivationInts * r]);
    return e;
}

std::int32_t& flag_of(std::int32_t e) {
    return ptr(solid_family(kHexLinear).fail)[e - 1];
}

} // namespace

// Each element gets its own pattern: all +0, all -0, zeros with one value set at the end of a
// 16-value block or in its middle, a NaN, and plain values (a loop that skips zero blocks
// must still give each value its product). The elements of part 1 carry no
// record and keep their stresses. A subnormal xi makes 1 / xi infinite, which turns zeros into
// NaN.
TEST(ElementActivationSoft, StressFactorsGiveThePlainProducts) {
    for (const double xi : {0.01, -0.5, 3.0, 1.0e-310}) {
        InProcessRun run;
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", xi);
        start(run, std::string("1, P, 2, 1.0e-3, 0, ") + text);
        ASSERT_EQ(ptr(ip_activate_rdata)[2], xi);
        const std::vector<std::int32_t> soft = soft_elements();
        ASSERT_EQ(soft.size(), 8u);
        const std::int64_t all = 16 * kValues;
        ASSERT_EQ(element_count(kHexLinear), 16);
        double* s = ptr(solid_family(kHexLinear).stress);
        for (std::int64_t k = 0; k < all; ++k) {
            const std::int64_t e = k / kValues, j = k % kValues;
            double v = 1.0e5 * static_cast<double>(k % 13 + 1) * (k % 3 == 0 ? -1.0 : 1.0);
            switch (e % 8) {
            case 0: v = 0.0; break;
            case 1: v = -0.0; break;
            case 2: v = j == 31 ? 7.0 : 0.0; break;
            case 3: v = j == 20 ? -2.5 : (j % 2 == 0 ? -0.0 : 0.0); break;
            case 4: v = j == 3 ? std::numeric_limits<double>::quiet_NaN() : 0.0; break;
            default: break;
            }
            s[k] = v;
        }
        const std::vector<double> before(s, s + all);
        const double down = 1.0 / xi;
        element_activation_factor(2);
        std::vector<double> expect = before;
        for (std::int32_t e : soft)
            for (std::int64_t j = 0; j < kValues; ++j)
                expect[kValues * (e - 1) + j] *= down;
        for (std::int64_t k = 0; k < all; ++k)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(s[k]), std::bit_cast<std::uint64_t>(expect[k]))
                << "xi " << xi << " value " << k << ": " << s[k] << " for " << expect[k];
        element_activation_factor(1);
        for (std::int32_t e : soft)
            for (std::int64_t j = 0; j < kValues; ++j)
                expect[kValues * (e - 1) + j] *= xi;
        for (std::int64_t k = 0; k < all; ++k)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(s[k]), std::bit_cast<std::uint64_t>(expect[k]))
                << "xi " << xi << " value " << k;
    }
}

// Three one-point tetrahedra, all held soft-inactive: 18 stress values, a run whose length is
// no multiple of a vector width, so that a vector loop also leaves values after its last
// full vector, which must be scaled too.
TEST(ElementActivationSoft, StressFactorsReachTheValuesAfterTheLastBlock) {
    InProcessRun run;
    run.build("*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n*OUTPUT\n1.0e-6, 1.0e-6, 1.0\n"
              "*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n3, 0, 1, 0\n4, 0, 0, 1\n5, 1, 1, 1\n"
              "*ELEMENT_LTET\n1, 1, 1, 2, 3, 4\n2, 1, 2, 3, 4, 5\n3, 1, 1, 2, 3, 5\n"
              "*MAT_ELASTIC\n1, 6000, 2.0e11, 0.3\n*PART\n1, 1\n"
              "*ACTIVATE_ELEMENT\n1, P, 1, 1.0e-3, 0, 0.01\n0, 0\n*END\n");
    time_data[kCurrentTime] = time_start;
    element_activation_update();
    ASSERT_EQ(element_count(kTetLinear), 3);
    ASSERT_EQ(activation_record_count, 3);
    const std::int64_t all = 6 * 3;
    double* s = ptr(solid_family(kTetLinear).stress);
    for (std::int64_t k = 0; k < all; ++k)
        s[k] = 3.0e5 * static_cast<double>(k + 1) * (k % 2 == 0 ? 1.0 : -1.0);
    std::vector<double> expect(s, s + all);
    element_activation_factor(2);
    for (double& v : expect)
        v *= 1.0 / 0.01;
    for (std::int64_t k = 0; k < all; ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s[k]), std::bit_cast<std::uint64_t>(expect[k]))
            << "value " << k;
    element_activation_factor(1);
    for (double& v : expect)
        v *= 0.01;
    for (std::int64_t k = 0; k < all; ++k)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(s[k]), std::bit_cast<std::uint64_t>(expect[k]))
            << "value " << k;
}

// Rows of 10 to 19 soft-inactive hexahedra (480 to 912 stress values in one run): long runs are
// scaled in blocks that fetch ahead and a shorter rest, and every value, in the blocks, at their
// seams and in the rest, must get its product once.
TEST(ElementActivationSoft, StressFactorsOverLongRuns) {
    for (const int n : {10, 11, 12, 19}) {
        InProcessRun run;
        run.build("*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n*OUTPUT\n1.0e-6, 1.0e-6, 1.0\n"
                  "*COMPONENT_BOX\n1, 1, " +
                  std::to_string(n) +
                  ", 1, 1\n0, 0, 0, 1.0, 0.1, 0.1\n"
                  "*MAT_ELASTIC\n1, 7800, 2.0e11, 0.3\n*PART\n1, 1\n"
                  "*ACTIVATE_ELEMENT\n1, P, 1, 1.0e-3, 0, 0.03\n0, 0\n*END\n");
        time_data[kCurrentTime] = time_start;
        element_activation_update();
        ASSERT_EQ(element_count(kHexLinear), n);
        ASSERT_EQ(activation_record_count, n);
        const std::int64_t all = kValues * n;
        double* s = ptr(solid_family(kHexLinear).stress);
        for (std::int64_t k = 0; k < all; ++k)
            s[k] = 2.0e5 * static_cast<double>(k % 29 + 1) * (k % 3 == 0 ? -1.0 : 1.0);
        std::vector<double> expect(s, s + all);
        for (const int mode : {2, 1}) {
            element_activation_factor(mode);
            for (double& v : expect)
                v *= mode == 1 ? 0.03 : 1.0 / 0.03;
            for (std::int64_t k = 0; k < all; ++k)
                ASSERT_EQ(std::bit_cast<std::uint64_t>(s[k]),
                          std::bit_cast<std::uint64_t>(expect[k]))
                    << n << " elements, mode " << mode << ", value " << k;
        }
    }
}

// A bracket raises the flags of the soft-inactive elements and lowers only those it raised: an
// element of the block that had failed before stays failed. A second opening of a bracket
// before its close changes nothing. The elements of part 1 are never touched.
TEST(ElementActivationSoft, BracketsGiveBackTheFlagsTheyFound) {
    InProcessRun run;
    start(run, "1, P, 2, 1.0e-3, 0, 0.01");
    const std::vector<std::int32_t> soft = soft_elements();
    ASSERT_EQ(soft.size(), 8u);
    for (std::int32_t e = 1; e <= 16; ++e)
        ASSERT_EQ(flag_of(e), 0) << e;
    struct Case {
        const char* name;
        std::int32_t failed; // a soft element failed before the bracket, or 0
        int openings;
    };
    const Case cases[] = {{"none failed", 0, 1}, {"one failed", soft[5], 1},
                          {"opened twice", 0, 2}, {"first failed, opened twice", soft[0], 2}};
    for (const Case& c : cases) {
        if (c.failed != 0) flag_of(c.failed) = 1;
        for (int k = 0; k < c.openings; ++k)
            element_activation_set_status(1);
        for (std::int32_t e : soft)
            EXPECT_EQ(flag_of(e), 1) << c.name << ", element " << e;
        element_activation_set_status(2);
        for (std::int32_t e = 1; e <= 16; ++e) {
            const bool is_soft = e >= soft.front() && e <= soft.back();
            EXPECT_EQ(flag_of(e), is_soft && e == c.failed ? 1 : 0) << c.name << ", element " << e;
        }
        if (c.failed != 0) flag_of(c.failed) = 0;
    }
}

// Many quiet cycles before the activation time, then the time just below it, then exactly it:
// the block comes back at the latter. A de-activation time of a present soft block works the
// same way once the activation time of 0 has been retired in the second cycle. A function of
// time brings the block back (or takes it out) at the first time it is positive, which no time
// field tells.
TEST(ElementActivationSoft, UpdateActsAtTheFirstTimeNotBelowItsTime) {
    struct Case {
        const char* record;
        const char* functions;
        double when;
        std::int32_t inactive_before, inactive_after;
    };
    const Case cases[] = {
        {"1, P, 2, 1.0e-3, 0, 0.01", "", 1.0e-3, 1, 0},
        {"1, P, 2, 0, 1.2e-3, 0.01", "", 1.2e-3, 0, 1},
        {"1, P, 2, [fcn(73)], 0, 0.01", "*FUNCTION\n73\nt - 1.0e-3\n", std::nextafter(1.0e-3, 1.0),
         1, 0},
        {"1, P, 2, 0, [fcn(74)], 0.01", "*FUNCTION\n74\nt - 1.2e-3\n", std::nextafter(1.2e-3, 1.0),
         0, 1}};
    for (const Case& c : cases) {
        InProcessRun run;
        start(run, c.record, c.functions);
        auto inactive = [&]() {
            std::int32_t n = 0;
            for (std::int32_t r = 0; r < activation_record_count; ++r)
                n += ptr(ip_activate_idata)[kActivationInts * r + 5];
            return n;
        };
        ASSERT_EQ(inactive(), 8 * c.inactive_before) << c.record;
        for (std::int32_t k = 1; k <= 20; ++k) {
            ++cycle_counter;
            time_data[kCurrentTime] = time_start + c.when * k / 40.0;
            element_activation_update();
            ASSERT_EQ(inactive(), 8 * c.inactive_before) << c.record << ", cycle " << k;
        }
        time_data[kCurrentTime] = std::nextafter(c.when, 0.0);
        element_activation_update();
        EXPECT_EQ(inactive(), 8 * c.inactive_before) << c.record;
        time_data[kCurrentTime] = c.when;
        element_activation_update();
        EXPECT_EQ(inactive(), 8 * c.inactive_after) << c.record;
    }
}

// A function of the position is evaluated at every element's centre, never taken over from the
// record before: "z - 0.15" holds the lower layer of the upper block (centres at z = 0.125)
// inactive at the start and leaves the upper layer (z = 0.175) present. A function of time
// alone is one value for the block.
TEST(ElementActivationSoft, PositionFunctionsAreEvaluatedPerElement) {
    struct Case {
        const char* function;
        std::int32_t inactive;
    };
    const Case cases[] = {{"z - 0.15", 4}, {"t - 1.0e-3", 8}};
    for (const Case& c : cases) {
        InProcessRun run;
        start(run, "1, P, 2, [fcn(73)], 0, 0.01",
              std::string("*FUNCTION\n73\n") + c.function + "\n");
        std::int32_t inactive = 0;
        for (std::int32_t r = 0; r < activation_record_count; ++r)
            inactive += ptr(ip_activate_idata)[kActivationInts * r + 5];
        EXPECT_EQ(activation_record_count, 8) << c.function;
        EXPECT_EQ(inactive, c.inactive) << c.function;
    }
}
