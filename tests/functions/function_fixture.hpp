#pragma once
// Set-up of the compiler, evaluator and inline-expression tests: the model fixture, a function
// table of a few slots, the run at its start time and a fresh evaluator state.

#include "model/model_fixture.hpp"

#include "core/named_arrays.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/random_generator.hpp"
#include "core/run_phase.hpp"

#include <string>
#include <vector>

namespace modeltest {

class FunctionFixture : public ModelFixture {
  protected:
    void SetUp() override {
        ModelFixture::SetUp();
        tervane::function_table_reserve(8);
        tervane::eval_record_reserve(8);
    }

    // Compiles text into slot and returns its records.
    static std::vector<tervane::FunctionOp> records(const std::string& text,
                                                    std::int32_t slot = 2) {
        tervane::function_compile(slot, text);
        std::vector<tervane::FunctionOp> ops;
        for (std::int32_t r = 1; r <= tervane::function_length(slot); ++r)
            ops.push_back(tervane::function_op_get(slot, r));
        return ops;
    }

    // The values of text evaluated in value mode (force 2: nothing cached).
    static std::vector<double> values(const std::string& text, std::int32_t slot = 2) {
        tervane::function_compile(slot, text);
        double out[100] = {};
        tervane::function_eval(slot, tervane::EvalBuffer{out, nullptr, 100}, 0, 0, 2, 0, 0);
        return {out, out + tervane::eval_result_count};
    }
    static double value(const std::string& text, std::int32_t slot = 2) {
        const std::vector<double> v = values(text, slot);
        return v.empty() ? -12345.0 : v.front();
    }

    // The integers of text evaluated in list mode (0 ends the list).
    static std::vector<std::int32_t> list(const std::string& text, std::int32_t max_count = 0) {
        tervane::function_compile(2, text);
        std::int32_t out[100] = {};
        tervane::function_eval(2, tervane::EvalBuffer{nullptr, out, 100}, 1, 0, 0, 0, max_count);
        std::vector<std::int32_t> r;
        for (std::int32_t k = 0; k < 100 && out[k] != 0; ++k)
            r.push_back(out[k]);
        return r;
    }
};

} // namespace modeltest
