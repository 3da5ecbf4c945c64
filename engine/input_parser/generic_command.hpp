#pragma once
// The command class of every keyword the schema describes without a class of its own: body
// lines become instances of converted values by the keyword's line signatures, accumulated over
// the whole deck, with the checks that belong to single keywords.

#include "input_parser/command.hpp"
#include "input_parser/schema_fields.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tervane::input_parser {

struct GenericInstance : InstanceHeader {
    std::vector<FieldRow> rows;
    std::vector<std::int32_t> int_values;
    std::vector<std::int32_t> function_ids;
    std::vector<double> real_values;
    std::vector<char> char_values; // 512 characters per text field
    std::vector<std::string> string_values;
};

inline constexpr std::size_t kInstanceTextWidth = 512;

class Generic final : public Command {
  public:
    using Command::Command;
    ~Generic() override;
    ParseResult parse() override;
    void print() const override;

    std::size_t instanceCount() const { return instances_.size(); }
    const GenericInstance& instance(std::size_t index) const { return instances_[index]; }

    // The flat sequences the solver core reads, from the rows and the signatures.
    static void flattenRows(GenericInstance& instance, const CommandSchema& schema);

  private:
    struct Pending {
        std::string title;
        std::vector<FieldRow> rows;
        std::int32_t lines = 0; // i: lines of the pending instance
        std::int32_t first = 0; // f: body index of its first line
    };
    void finishInstance(Pending& pending);
    ParseResult buildInstance(Pending& pending);
    // The checks of single keywords over the instances from `from` on; a failing instance and
    // those after it are taken out again.
    ParseResult keywordChecks(std::size_t from);
    void dropInstancesFrom(std::size_t index);
    std::int32_t instanceLine(std::int32_t first) const;

    struct KeyHash {
        std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& p) const noexcept {
            return LineFieldHash()(p);
        }
    };
    std::vector<GenericInstance> instances_;
    std::unordered_set<std::pair<std::int32_t, std::int32_t>, KeyHash> command_ids_;
};

} // namespace tervane::input_parser
