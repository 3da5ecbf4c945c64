#pragma once
// The base of every command object of the newer parser. One object holds the keyword blocks of
// one command type: the base fields always describe the latest block, the parsed data of the
// derived classes grows block by block. The reader creates and re-targets the objects; the line
// parser adds the body lines and calls parse once per block.

#include "input_parser/command_schema.hpp"
#include "input_parser/parse_result.hpp"
#include "input_parser/transform_matrix.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane::input_parser {

class ExpressionEngine;
class InputParser;

// A command's own include-transformation settings (only includes and objects change them).
struct IncludeTransform {
    std::int64_t nodeOffset = 0;
    std::int64_t elementOffset = 0;
    std::int64_t partOffset = 0;
    std::int64_t materialOffset = 0;
    std::int64_t referenceOffset = 0; // command, reference and function ids
    Vec3 referencePoint{0.0, 0.0, 0.0};
    Vec3 targetPoint{0.0, 0.0, 0.0};
    Vec3 axisVector{1.0, 0.0, 0.0};
    Vec3 planeVector{0.0, 1.0, 0.0};
    Vec3 scale{1.0, 1.0, 1.0};
    std::int32_t orientationFlag = 0; // 1: the third axis is mirrored
    TransformMatrix transform;
    // The length factor of a convert block that `transform` already holds.
    double unitFactor = 1.0;
};

// The context one block stands in: offsets summed over every enclosing include, the placement
// of the innermost one, and the length factor of the innermost convert block.
struct IncludeContext {
    std::int64_t nodeOffset = 0;
    std::int64_t elementOffset = 0;
    std::int64_t partOffset = 0;
    std::int64_t materialOffset = 0;
    std::int64_t referenceOffset = 0;
    Vec3 referencePoint{0.0, 0.0, 0.0};
    Vec3 targetPoint{0.0, 0.0, 0.0};
    Vec3 axisVector{1.0, 0.0, 0.0};
    Vec3 planeVector{0.0, 1.0, 0.0};
    Vec3 scale{1.0, 1.0, 1.0};
    double unitFactor = 1.0;
    TransformMatrix transform;
    std::int32_t orientationFlag = 0;
    // Convert blocks begun before this block was dispatched.
    std::uint64_t convertMark = 0;
};

// What a new command receives about the blocks that enclose it.
struct CommandScope {
    std::string unitSystemName;
    std::int32_t secret = 0;
    std::int32_t conceal = 0;
};

// What every stored instance of a command carries about where and how it was read.
struct InstanceHeader {
    std::string src_file;
    std::int32_t line = 0; // file line of the instance's first data line
    IncludeContext include_context;
    std::array<double, 16> transform{};
    std::int32_t reverse_orientation = 0;
    std::string unit_system;
    std::int32_t secret = 0;
    std::int32_t conceal = 0;
    std::int32_t command_type = 0;
    std::string name;
    std::string title;
};

class Command {
  public:
    Command(std::string keywordName, ExpressionEngine* expressionEngine, InputParser* inputParser,
            std::string sourceFile, std::int32_t firstLine, IncludeContext includeContext,
            CommandSchema schema, CommandScope scope);
    virtual ~Command();
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // The file line of each body line is kept beside it, so that a message names the line it
    // is about whatever comments and blank lines stand in between.
    virtual void addLine(const std::string& text, std::int32_t fileLine = 0);
    virtual std::uint64_t lineCount() const { return bodyLines_.size(); }
    // The context of the sources read within this command: its own placement, offsets 0 (the
    // reader sums them through its stacks) and unit factor 1.
    virtual IncludeContext context() const;
    virtual ParseResult parse() { return parse_ok(); }
    virtual void print() const;

    // The block now being read: keyword, source, line, context and schema of the latest block.
    void retarget(std::string keywordName, std::string sourceFile, std::int32_t firstLine,
                  IncludeContext includeContext, CommandSchema schema);

    const std::string& keywordName() const { return keywordName_; }
    const std::string& sourceFile() const { return sourceFile_; }
    std::int32_t firstLine() const { return firstLine_; }
    std::int32_t errorLine() const { return errorLine_; }
    std::int32_t errorColumn() const { return errorColumn_; }
    // The file line at which the last parse result belongs: the body line it named, else the
    // keyword line.
    std::int32_t reportLine() const { return errorFileLine_ != 0 ? errorFileLine_ : firstLine_; }
    const IncludeContext& includeContext() const { return includeContext_; }
    const IncludeTransform& includeTransform() const { return includeTransform_; }
    const CommandSchema& schema() const { return schema_; }
    std::int32_t type() const { return schema_.type(); }
    const std::string& unitSystemName() const { return unitSystemName_; }
    std::int32_t secret() const { return secret_; }
    std::int32_t conceal() const { return conceal_; }
    const std::vector<std::string>& bodyLines() const { return bodyLines_; }
    const std::vector<std::string>& generatedLines() const { return generatedLines_; }
    const std::vector<std::vector<double>>& valueRows() const { return valueRows_; }
    ExpressionEngine& expressionEngine() const { return *expressionEngine_; }
    InputParser* inputParser() const { return inputParser_; }

    // The text between the first and the last double quote; after a single quote the rest;
    // without quotes the whole text.
    static std::string unquote(const std::string& text);

    // The position of a problem within the body: 1-based body line and field (0: none).
    void setErrorLine(std::int32_t bodyLine);
    void setErrorColumn(std::int32_t field) { errorColumn_ = field; }
    // A problem that belongs to a file line directly (an instance checked after its lines).
    void setErrorFileLine(std::int32_t fileLine) { errorFileLine_ = fileLine; }
    // The file line of a 1-based body line (0 when unknown).
    std::int32_t bodyFileLine(std::int32_t bodyLine) const;

  protected:
    // The header of an instance of this command read at the given file line.
    InstanceHeader instanceHeader(std::int32_t line, std::string title) const;

    // Clears the error position, at the start of every parse, so that no stale one is reused.
    void resetErrorPosition();
    void clearLines();

    IncludeTransform includeTransform_;
    std::vector<std::string> generatedLines_;
    std::vector<std::string> bodyLines_;
    std::vector<std::int32_t> bodyLineNumbers_;
    std::vector<std::vector<double>> valueRows_;
    ExpressionEngine* expressionEngine_;
    InputParser* inputParser_;
    std::string sourceFile_;
    std::int32_t firstLine_;
    std::int32_t errorLine_ = 0;
    std::int32_t errorColumn_ = 0;
    std::int32_t errorFileLine_ = 0;
    IncludeContext includeContext_;
    CommandSchema schema_;
    std::string unitSystemName_;
    std::int32_t secret_;
    std::int32_t conceal_;
    std::string keywordName_;
};

} // namespace tervane::input_parser
