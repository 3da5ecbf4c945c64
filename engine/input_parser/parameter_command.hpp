#pragma once
// PARAMETER and PARAMETER_DEFAULT: every body line defines one named number or vector in the
// expression engine, from an expression, a bracketed list or a call of a user Python function
// module.function(args). The reader parses each line as soon as it is read, so a parameter is
// known from the next line on.

#include "input_parser/command.hpp"

#include <string>
#include <vector>

namespace tervane::input_parser {

class Parameter final : public Command {
  public:
    using Command::Command;
    ~Parameter() override;
    ParseResult parse() override;
    ParseResult parseLine(const std::string& line);

    // Pieces at commas outside double quotes, parentheses and square brackets, each trimmed;
    // an empty last piece is dropped.
    static std::vector<std::string> splitTopLevel(const std::string& text);
    static bool hasTopLevelComma(const std::string& text);
};

} // namespace tervane::input_parser
