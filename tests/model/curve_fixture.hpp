#pragma once
// Set-up of the curve-table tests: the function fixture plus empty curve arrays, and a helper
// that lays out an entry of data pairs or a compiled function by hand.

#include "functions/function_fixture.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "model/curves.hpp"
#include "support/run_program.hpp"

#include <string>
#include <utility>
#include <vector>

namespace modeltest {

class CurveFixture : public FunctionFixture {
  protected:
    void SetUp() override {
        FunctionFixture::SetUp();
        tervane::db_resize(tervane::ip_lc_val, 0, 2000);
        tervane::db_resize(tervane::ip_lc_u2i, 0, 100);
        data_phase = 0;
    }

    std::int32_t& data_phase = tervane::data_phase;

    static std::int32_t& word(std::int32_t n, std::int32_t w) {
        return tervane::eval_record_int(n, w);
    }
    static double& real(std::int32_t n, std::int32_t w) { return tervane::eval_record_real(n, w); }

    // Appends entry n with user id (0 for none) and the pairs (kind 1).
    std::int32_t add_pairs(std::int32_t id, const std::vector<std::pair<double, double>>& pairs) {
        const std::int32_t n = next_entry(id);
        word(n, 2) = next_pair_;
        for (const auto& [x, y] : pairs) {
            tervane::at(tervane::ip_lc_val, 2LL * next_pair_ - 1) = x;
            tervane::at(tervane::ip_lc_val, 2LL * next_pair_) = y;
            ++next_pair_;
        }
        word(n, 3) = next_pair_ - 1;
        word(n, 4) = tervane::kCurvePairs;
        ++tervane::curve_count;
        return n;
    }

    // Appends a function entry of the given kind compiled from text (no pairs).
    std::int32_t add_function(std::int32_t id, const std::string& text, std::int32_t kind) {
        const std::int32_t n = next_entry(id);
        tervane::function_compile(n, text);
        word(n, 2) = next_pair_;
        word(n, 3) = next_pair_ - 1;
        word(n, 4) = kind;
        ++tervane::function_count;
        return n;
    }

    // Appends one command instance to the keyword's data as the keyword reader stores it.
    static void command(std::int32_t keyword, const std::vector<std::int32_t>& ints,
                        const std::vector<double>& reals, const std::string& text) {
        if (!ints.empty())
            tervane::db_append(tervane::ip_ikey, keyword, ints.data(),
                               static_cast<std::int32_t>(ints.size()));
        if (!reals.empty())
            tervane::db_append(tervane::ip_rkey, keyword, reals.data(),
                               static_cast<std::int32_t>(reals.size()));
        if (!text.empty())
            tervane::db_append(tervane::ip_ckey, keyword, text.data(),
                               static_cast<std::int32_t>(text.size()));
        ++tervane::keyword_counts[static_cast<std::size_t>(keyword - 1)];
    }
    static std::string field(const std::string& s, std::size_t n) {
        return tervane::text::field(s, n);
    }

    // The echo file in the test's folder, on.
    void echo_open() {
        tervane::echo_enabled = 1;
        tervane::echo_muted = 0;
        ASSERT_TRUE(tervane::io::unit_open(tervane::kEchoUnit, dir_.string() + "/tervane.info",
                                           tervane::io::OpenMode::Replace));
    }
    std::string echo_text() {
        tervane::io::unit_flush(tervane::kEchoUnit);
        return tervane::testing::slurp(dir_.string() + "/tervane.info");
    }
    std::string file_text(const std::string& name) {
        return tervane::testing::slurp(dir_.string() + "/" + name);
    }

  private:
    std::int32_t next_entry(std::int32_t id) {
        const std::int32_t n = ++tervane::curve_entry_count;
        tervane::eval_record_reserve(n);
        word(n, 1) = id;
        if (id > 0) {
            tervane::at(tervane::ip_lc_u2i, id) = n;
            tervane::curve_id_max = std::max(tervane::curve_id_max, id);
        }
        return n;
    }
    std::int32_t next_pair_ = 1;
};

} // namespace modeltest
