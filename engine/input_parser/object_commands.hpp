#pragma once
// SCRIPT_PYTHON_CODE (a user Python module written into the command files) and OBJECT and
// MAT_OBJECT (ready-made content of the object library, with local parameters). The object
// commands keep the lines the library returns; the line parser reads them as one include
// level with the command's own settings.

#include "input_parser/command.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tervane::input_parser {

// The first body line names the module's file, the rest is its source.
class PythonCode final : public Command {
  public:
    using Command::Command;
    ~PythonCode() override;
    ParseResult parse() override;
    void print() const override {}
};

inline constexpr std::int32_t kObjectIdBase = 10000000;
inline constexpr std::int32_t kObjectIdBaseStep = 2000;
inline constexpr std::size_t kParameterRecordLength = 160;

class TrvLib final : public Command {
  public:
    TrvLib(std::string keywordName, ExpressionEngine* expressionEngine, InputParser* inputParser,
           std::string sourceFile, std::int32_t firstLine, IncludeContext includeContext,
           CommandSchema schema, CommandScope scope);
    ~TrvLib() override;
    ParseResult parse() override;
    void print() const override {}
    std::int32_t idBase() const { return idBase_; }

    // (name, value) of one "name = expression" text; the local table holds earlier lines.
    ParseResult parseParameterLine(const std::string& text, std::string& name, double& value,
                                   const std::map<std::string, double>& locals);
    // Each record cut to 160 characters and padded with blanks to 160, in line order.
    static std::string packParameterRecords(const std::vector<std::string>& records);

  private:
    struct Fetch;
    ParseResult fetchMaterialObject(Fetch& fetch);
    ParseResult fetchObject(Fetch& fetch);
    ParseResult addParameterRecord(Fetch& fetch, std::size_t row);

    std::int32_t idBase_ = kObjectIdBase;
};

} // namespace tervane::input_parser
