#pragma once
// TABLE, FUNCTION and the five SET_ keywords: one command object of each class serves every
// block of its keywords in the deck, so its records accumulate in reading order.

#include "input_parser/command.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane::input_parser {

// Tables hold at most this many data columns, as the classic tables do.
inline constexpr std::int32_t kMaxTableColumns = 16;
// More ids than this in one set member (a range) are refused rather than expanded.
inline constexpr std::int64_t kMaxSetMemberIds = 1000000;

struct TableRecord {
    std::string title;
    std::int32_t id = -1;
    std::vector<std::vector<double>> rows;
};

// The rows go to the engine as "table_data_<id>", read by table(id, row, column).
class Table final : public Command {
  public:
    using Command::Command;
    ~Table() override;
    ParseResult parse() override;
    void print() const override;
    static std::vector<double> readRow(ExpressionEngine& engine, const std::string& line,
                                       std::int32_t columns);
    const std::vector<TableRecord>& tables() const { return tables_; }

  private:
    std::vector<TableRecord> tables_;
};

struct FunctionRecord {
    std::string title;
    std::int32_t id = -1;
    std::int32_t derivative = 0;
    double valueAtZero = 0.0;
    double valueAtTime = 0.0;
    std::int32_t typeX = 0;
    std::int32_t typeY = 0;
    std::string expression;
};

// Definitions of a line of numbers and an expression line; the expression is rewritten so
// that it no longer depends on parameters, but not compiled.
class Function final : public Command {
  public:
    using Command::Command;
    ~Function() override;
    ParseResult parse() override;
    void print() const override;
    const std::vector<FunctionRecord>& functions() const { return functions_; }

  private:
    std::vector<FunctionRecord> functions_;
};

struct SetRecord : InstanceHeader {
    std::int32_t set_id = 0;
    std::vector<std::int32_t> member_ids;
    std::vector<std::int32_t> int_values; // set_id, then member_ids
};

struct IdRange {
    std::int32_t first = -1;
    std::int32_t last = -1;
};

class Set final : public Command {
  public:
    using Command::Command;
    ~Set() override;
    ParseResult parse() override;
    void print() const override;
    const std::vector<SetRecord>& ids() const { return sets_; }

    // "a..b" or "a" in unsigned decimal digits; (-1, -1) for anything else.
    static IdRange parseIdRange(const std::string& text);

  private:
    void storeSet(std::string& title, std::int32_t setId, std::vector<std::int32_t>& members);
    std::vector<SetRecord> sets_;
};

} // namespace tervane::input_parser
