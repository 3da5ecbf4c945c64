#include "input_parser/parser_log.hpp"

#include "core/run_state.hpp"

#include <iostream>

namespace tervane::input_parser {

void ParserLog::report(const ParseResult& result, std::string_view source,
                       std::optional<std::uint64_t> line, std::optional<std::uint64_t> column) {
    const ErrorCode code = result.first;
    if (code == kSuccess) return;
    const bool error = code == kError;
    if (level_ != 0 && !(level_ == 1 && !error)) {
        (error ? errors_ : warnings_) += 1;
        // Summed in 64 bits so that no count of messages can wrap past the limit.
        if (static_cast<std::int64_t>(errors_) + warnings_ > limit_) {
            (error ? suppressedErrors_ : suppressedWarnings_) += 1;
        } else {
            const bool object = source.find('{') != std::string_view::npos &&
                                source.find('}') != std::string_view::npos;
            std::cerr << (error ? "Error" : "Warning");
            if (line && *line != 0 && !object) std::cerr << " at line " << *line;
            if (column && *column != 0) std::cerr << ',' << *column;
            if (!source.empty())
                std::cerr << " in " << (object ? "object" : "file") << ' ' << source;
            std::cerr << '\n' << result.second << "\n\n";
            std::cerr.flush();
        }
    }
    switch (policy_) {
    case 1:
        if (error) program_exit_(1);
        break;
    case 3:
        program_exit_(1);
    case 2:
        if (error) failed_ = true;
        break;
    case 4:
        failed_ = true;
        break;
    default:
        break;
    }
}

void ParserLog::printTotals() const {
    if (errors_ != 0) {
        std::cout << "Errors: " << errors_ << '\n';
    } else if (warnings_ == 0) {
        std::cout << "Success: no warnings or errors.\n";
        return;
    }
    if (warnings_ > 0) std::cout << "Warnings: " << warnings_ << '\n';
    std::cout.flush();
}

void ParserLog::printSummary() {
    if (suppressedErrors_ > 0 || suppressedWarnings_ > 0)
        std::cout << "Suppressed " << suppressedErrors_ << " errors and " << suppressedWarnings_
                  << " warnings after reaching the log limit of " << limit_ << ".\n";
    if (level_ == 3) printTotals();
    if (failed_) program_exit_(1);
}

} // namespace tervane::input_parser
