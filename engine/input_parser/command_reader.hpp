#pragma once
// Turns one keyword line into a command object: looks the keyword up in the schema, then
// either creates the command of the keyword's class or re-targets the one that already holds
// the earlier blocks of that command type, in the include context of the place. Its stacks
// carry the id offsets and placement of every open include, transform region and object body.

#include "input_parser/command.hpp"
#include "input_parser/unit_system.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tervane::input_parser {

class BlockPreprocessor;
class ConvertBlocks;

using CommandList = std::vector<std::unique_ptr<Command>>;

class CommandReader {
  public:
    CommandReader(ExpressionEngine& engine, InputParser& parser, ConvertBlocks& convertBlocks,
                  BlockPreprocessor& blockPreprocessor);
    ~CommandReader();

    // Precondition: the trimmed line begins with "*".
    ParseResult dispatchCommand(const std::string& keywordLine, const std::string& sourceName,
                                std::int32_t lineNumber, UnitSystemDefinition currentUnitSystem,
                                const IncludeContext& fileContext, CommandList& commands);
    // True when the last dispatch met a keyword the schema lacks but the classic reader reads:
    // no command was made, and the block's lines belong to the classic reader alone.
    bool lastLeftToClassic() const { return leftToClassic_; }

    void pushInclude(const Command& command);
    void popInclude();
    std::size_t includeDepth() const { return transforms_.size(); }

    CommandScope currentScope() const;
    IncludeContext currentContext(const IncludeContext& fileContext, double unitFactor) const;
    std::unique_ptr<Command> createCommand(const std::string& keywordName, CommandSchema schema,
                                           const std::string& sourceName, std::int32_t lineNumber,
                                           IncludeContext context, CommandScope scope);
    // The class follows from the type number, so a command matches when its type is the
    // keyword's; includes and transforms never match.
    static bool matchesCommand(const Command& command, const std::string& keywordName,
                               const CommandSchema& schema);

  private:
    ExpressionEngine* expressionEngine_;
    InputParser* inputParser_;
    ConvertBlocks* convertBlocks_;
    BlockPreprocessor* blockPreprocessor_;
    std::vector<std::int64_t> nodeOffsets_, elementOffsets_, partOffsets_, materialOffsets_,
        referenceOffsets_;
    std::vector<TransformMatrix> transforms_;
    // The length factor each transform of the stack already holds, and the convert blocks
    // begun before the command that pushed it.
    std::vector<double> unitFactors_;
    std::vector<std::uint64_t> convertMarks_;
    bool leftToClassic_ = false;
};

} // namespace tervane::input_parser
