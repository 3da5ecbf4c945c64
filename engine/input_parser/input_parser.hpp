#pragma once
// The top-level object of the newer parser: it owns the message log, the expression engine,
// the command reader and the parsed commands, and reads the deck: top-level files and nested
// includes (with the include-directory stack and the detection of cyclic includes), every line
// classified and handed to the open command, each problem reported at its file and line.

#include "input_parser/block_statements.hpp"
#include "input_parser/command_reader.hpp"
#include "input_parser/expression_engine.hpp"
#include "input_parser/parser_log.hpp"
#include "input_parser/unit_system.hpp"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace tervane::input_parser {

class Include;

// The files on the current include chain, by canonical path (passed by value down the chain).
using VisitedFiles = std::set<std::string>;

// True when the file starts with the binary-mesh magic (and, with the check, version 1).
bool isBinaryMeshFile(const std::string& path, bool versionCheck);

class InputParser {
  public:
    InputParser(std::int32_t logLevel = 2, std::int32_t failurePolicy = 2,
                std::int32_t logLimit = 100);
    ~InputParser();
    InputParser(const InputParser&) = delete;
    InputParser& operator=(const InputParser&) = delete;

    ParserLog& log() { return log_; }
    ExpressionEngine& engine() { return engine_; }
    BlockPreprocessor& blocks() { return blocks_; }
    ConvertBlocks& convertBlocks() { return convertBlocks_; }
    const std::vector<std::string>& loopVariables() const { return loopVariables_; }
    CommandReader& reader() { return reader_; }
    CommandList& commands() { return commands_; }
    const CommandList& commands() const { return commands_; }
    const UnitSystemDefinition& currentUnitSystem() const { return currentUnitSystem_; }
    std::size_t cursor() const { return cursor_; }
    // Refusals left to the classic reader, which will stop at the first of them.
    std::size_t deferredRefusals() const { return deferredRefusals_; }
    void setCursor(std::size_t at) { cursor_ = at; }
    const std::deque<std::string>& includeDirectories() const { return includeDirectories_; }

    // Absolute and lexically normal; relative names against the including file's folder.
    std::string resolvePath(const std::string& name) const;
    void readTopLevelFile(const std::string& name, VisitedFiles visited = {});
    void readFile(const std::string& name, const IncludeContext& context, VisitedFiles visited);
    void readInclude(const Include& include, VisitedFiles visited);
    ParseResult readBinaryMesh(const std::string& path, const IncludeContext& context);
    // The binary mesh file named by a *INCLUDE_BINARY body, or "" when it names none.
    static std::string binaryMeshName(const std::vector<std::string>& body);
    // Reads the mesh into the Node and Element commands; a failure is logged at the command.
    void readIncludedBinaryMesh(const Command& command, const std::string& name);

    // Reads lines from the index on; the index is left where reading stopped. A transform
    // region ends after the first data line of a TRANSFORM_END block.
    ParseResult parseLines(const std::vector<std::string>& lines, std::size_t& index,
                           const std::string& source, const IncludeContext& context,
                           const VisitedFiles& visited, bool transformRegion = false);
    // 1 when it read the following lines itself (a transform region), else 0.
    int finishCommand(const std::vector<std::string>& lines, std::size_t& index,
                      const std::string& source, const VisitedFiles& visited);
    void handleDirective(std::string line, const std::string& source, std::size_t& index,
                         FlowPreprocessor& flow, bool& active);
    ParseResult parseNestedBlock(Command& command, const std::vector<std::string>& lines,
                                 std::size_t& index, const std::string& source,
                                 const VisitedFiles& visited, bool transformRegion);

  private:
    ParserLog log_;
    ExpressionEngine engine_;
    BlockPreprocessor blocks_;
    ConvertBlocks convertBlocks_;
    CommandReader reader_;
    CommandList commands_;
    std::deque<std::string> includeDirectories_;
    std::vector<std::string> loopVariables_;
    UnitSystemDefinition currentUnitSystem_;
    std::size_t deferredRefusals_ = 0;
    std::size_t cursor_ = 0;
};

} // namespace tervane::input_parser
