#pragma once
// The schema of one keyword: its command type number, how its data lines group into
// instances, and the type word of every field of every line. command_schema builds one afresh
// from the built-in keyword table for each keyword line.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace tervane::input_parser {

struct LineFieldHash {
    std::size_t operator()(const std::pair<std::int32_t, std::int32_t>& p) const noexcept {
        return std::hash<std::uint64_t>()(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.first)) << 32) |
            static_cast<std::uint32_t>(p.second));
    }
};

class CommandSchema {
  public:
    static constexpr std::int32_t kNoRepeat = 2147483647;

    // The unknown-keyword schema.
    CommandSchema() : CommandSchema(-1, false, 0, 0, 0) {}
    // repeatFrom is kNoRepeat when the lines per instance are not 0 or the index is -1.
    CommandSchema(std::int32_t type, bool titleAllowed, std::int32_t idLineOptional,
                  std::int32_t linesPerInstance, std::int32_t repeatIndex);
    CommandSchema(const CommandSchema&) = default;
    CommandSchema(CommandSchema&& other) noexcept;
    CommandSchema& operator=(const CommandSchema&) = default;
    CommandSchema& operator=(CommandSchema&& other) noexcept;
    ~CommandSchema() = default;

    // Appends the signature of the next line: words cut at commas and trimmed; coid and gid
    // positions recorded; every word outside the vocabulary becomes double.
    void addSignature(std::string&& text);

    std::int32_t type() const { return type_; }
    bool titleAllowed() const { return titleAllowed_; }
    std::int32_t idLineOptional() const { return idLineOptional_; }
    std::int32_t linesPerInstance() const { return linesPerInstance_; }
    std::int32_t repeatFrom() const { return repeatFrom_; }
    const std::vector<std::vector<std::string>>& signatures() const { return signatures_; }
    // The signature data line i of an instance is read against.
    const std::vector<std::string>* signatureForLine(std::int32_t line) const;
    const std::unordered_set<std::pair<std::int32_t, std::int32_t>, LineFieldHash>&
    commandIdPositions() const {
        return commandIdPositions_;
    }
    bool hasCommandId() const { return commandIdPositions_.count({0, 0}) != 0; }

  private:
    void parseSignature(const std::string& text, std::int32_t line);

    std::int32_t type_;
    bool titleAllowed_;
    std::int32_t idLineOptional_;
    std::int32_t linesPerInstance_;
    std::int32_t repeatFrom_;
    std::vector<std::vector<std::string>> signatures_;
    std::unordered_set<std::pair<std::int32_t, std::int32_t>, LineFieldHash> commandIdPositions_;
};

// The keyword as it follows the star, in upper case; type -1 for anything that is not one.
CommandSchema command_schema(const std::string& keyword);

// The number of keywords the table accepts (family members counted one by one).
std::size_t command_schema_keyword_count();

} // namespace tervane::input_parser
