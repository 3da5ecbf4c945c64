#pragma once
// The conversion of one body line, split into fields, into a row of typed values by its line
// signature: defaults, accepted input, include id offsets and the names used in messages.

#include "input_parser/parse_result.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tervane::input_parser {

class Command;

// 0 a 32-bit integer, 1 a real, 2 a text.
using FieldValue = std::variant<std::int32_t, double, std::string>;
using FieldRow = std::vector<FieldValue>;
// (field position in the line, part id) for each part a PART id list names.
using PartExpansion = std::pair<std::int32_t, std::int32_t>;

// More ids than this in one part id field are refused rather than expanded.
inline constexpr std::int64_t kMaxPartIdsPerField = 1000000;

FieldRow defaultFieldValues(const std::vector<std::string>& signature);
// Warns about surplus fields (and, for EOS_GENERIC, missing ones); drops the surplus.
ParseResult checkFieldCount(Command& command, std::vector<std::string>& fields,
                            const std::vector<std::string>& signature, std::int32_t j);
// Fills the row from defaultFieldValues of the same signature; stops at the first failure.
ParseResult convertFields(Command& command, FieldRow& row, std::vector<PartExpansion>& expansions,
                          const std::vector<std::string>& fields,
                          const std::vector<std::string>& signature, std::int32_t j);
std::int64_t idOffsetFor(const Command& command, const std::string& typeName,
                         const std::string& entityType);
ParseResult fieldTypeError(Command& command, std::int32_t j, std::int32_t k,
                           const std::string& typeName, const std::string& message);
ParseResult expandPartIds(Command& command, const std::string& text, std::int32_t j, std::int32_t k,
                          std::vector<std::int32_t>& ids);
inline void storeText(FieldValue& value, std::string text) {
    value = std::move(text);
}
// The name of a field type in messages.
std::string fieldTypeLabel(const std::string& typeName);

} // namespace tervane::input_parser
