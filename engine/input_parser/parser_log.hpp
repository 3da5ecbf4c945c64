#pragma once
// The message log of the newer parser: the one place where parse results are printed,
// counted, limited and turned into the end of the run by the failure policy.

#include "input_parser/parse_result.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tervane::input_parser {

class ParserLog {
  public:
    // Level 0 nothing, 1 errors only, other values errors and warnings, 3 also the totals.
    // Policy 1 stops at the first error, 3 at the first message, 2 and 4 fail at the summary
    // on an error or on any message; any other value never stops.
    ParserLog(std::int32_t level = 2, std::int32_t policy = 2, std::int32_t limit = 100)
        : level_(level), policy_(policy), limit_(limit) {}

    // The source is a file path or an object name in braces (then no line is printed).
    void report(const ParseResult& result, std::string_view source,
                std::optional<std::uint64_t> line = std::nullopt,
                std::optional<std::uint64_t> column = std::nullopt);
    void printSummary();
    void printTotals() const;
    void setFailurePolicy(std::int32_t policy) { policy_ = policy; }

    std::int32_t errors() const { return errors_; }
    std::int32_t warnings() const { return warnings_; }
    std::int32_t suppressedErrors() const { return suppressedErrors_; }
    std::int32_t suppressedWarnings() const { return suppressedWarnings_; }
    bool failed() const { return failed_; }

  private:
    std::int32_t level_;
    std::int32_t policy_;
    bool failed_ = false;
    std::int32_t warnings_ = 0;
    std::int32_t errors_ = 0;
    std::int32_t limit_;
    std::int32_t suppressedWarnings_ = 0;
    std::int32_t suppressedErrors_ = 0;
};

} // namespace tervane::input_parser
