/*
 * Resolves a keyword line to a command object and works out the include context it stands in.
 * dispatchCommand looks the name up, gathers scope and context, then either re-targets the command
 * that already holds that type or has createCommand build a new one. pushInclude and popInclude
 * move eight parallel stacks in step, and currentContext reads them, so the push has to come
 * before the blocks of the enclosed source are dispatched and the pop after them.
 */
#include "input_parser/command_reader.hpp"

#include "input_parser/block_statements.hpp"
#include "input_parser/data_commands.hpp"
#include "input_parser/generic_command.hpp"
#include "input_parser/include_command.hpp"
#include "input_parser/mesh_commands.hpp"
#include "input_parser/object_commands.hpp"
#include "input_parser/parameter_command.hpp"
#include "input_parser/parser_hooks.hpp"
#include "input_parser/text_helpers.hpp"

#include <algorithm>
#include <numeric>

namespace tervane::input_parser {

namespace {

std::int64_t sum(const std::vector<std::int64_t>& v) {
    // The 64-bit start value sets the type of the running total; a plain 0 would add up in int. An
    // empty stack gives 0.
    return std::accumulate(v.begin(), v.end(), std::int64_t{0});
}

// 81 covers INCLUDE and INCLUDE_TRANSFORM, 191 is TRANSFORM.
bool is_include_type(std::int32_t type) {
    return type == 81 || type == 191;
}

} // namespace

CommandReader::CommandReader(ExpressionEngine& engine, InputParser& parser,
                             ConvertBlocks& convertBlocks, BlockPreprocessor& blockPreprocessor)
    : expressionEngine_(&engine), inputParser_(&parser), convertBlocks_(&convertBlocks),
      blockPreprocessor_(&blockPreprocessor) {}

CommandReader::~CommandReader() = default;

CommandScope CommandReader::currentScope() const {
    return CommandScope{convertBlocks_->current(), blockPreprocessor_->secretFlag(),
                        blockPreprocessor_->concealFlag()};
}

IncludeContext CommandReader::currentContext(const IncludeContext& file, double unitFactor) const {
    IncludeContext c = file;
    c.nodeOffset = sum(nodeOffsets_);
    c.elementOffset = sum(elementOffsets_);
    c.partOffset = sum(partOffsets_);
    c.materialOffset = sum(materialOffsets_);
    c.referenceOffset = sum(referenceOffsets_);
    c.unitFactor = unitFactor;
    // The offsets above are summed over all open levels, but only the top matrix counts here.
    c.transform = transforms_.empty() ? TransformMatrix() : transforms_.back();
    c.convertMark = convertBlocks_->begun();
    // Lengths written inside a convert block reach the model's unit through the block's
    // matrix. An included file is read in the units of the place of its include, whose matrix
    // already holds that factor: only a convert block opened after the include adds its own
    // factor relative to it, so no length is scaled twice and none is missed.
    double ratio = unitFactor;
    // With a top factor of 0.001 and a convert block of factor 0.01 begun since, the ratio is 10.
    // With no such block it stays 1.0, whatever unitFactor is. With nothing open it is unitFactor
    // itself.
    if (!unitFactors_.empty())
        ratio = convertBlocks_->currentNumber() > convertMarks_.back()
                    ? unitFactor / unitFactors_.back()
                    : 1.0;
    if (ratio != 1.0)
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                c.transform.m[static_cast<std::size_t>(4 * r + k)] *= ratio;
    return c;
}

bool CommandReader::matchesCommand(const Command& command, const std::string&,
                                   const CommandSchema& schema) {
    // Each include or transform block gets an object of its own, so a later one cannot overwrite
    // the offsets and matrix of one that is still open.
    if (is_include_type(schema.type())) return false;
    // Keywords of one family share a type: MAT_ELASTIC and MAT_METAL are both 117, so their blocks
    // gather in one command.
    return command.type() == schema.type();
}

std::unique_ptr<Command> CommandReader::createCommand(const std::string& keywordName,
                                                      CommandSchema schema,
                                                      const std::string& sourceName,
                                                      std::int32_t lineNumber,
                                                      IncludeContext context, CommandScope scope) {
    // Moves context, schema and scope into the new object, so it can run only once per call. The
    // switch reads the type before that move.
    auto make = [&]<class T>() -> std::unique_ptr<Command> {
        return std::make_unique<T>(keywordName, expressionEngine_, inputParser_, sourceName,
                                   lineNumber, std::move(context), std::move(schema),
                                   std::move(scope));
    };
    switch (schema.type()) {
    case 54:
        return make.template operator()<Element>();
    case 61:
        return make.template operator()<Function>();
    case 81:
    case 191:
        return make.template operator()<Include>();
    case 116:
    case 123:
        return make.template operator()<TrvLib>();
    case 122:
        return make.template operator()<Node>();
    case 140:
    case 144:
        return make.template operator()<Parameter>();
    case 178:
        return make.template operator()<PythonCode>();
    case 180:
        return make.template operator()<Set>();
    case 186:
        return make.template operator()<Table>();
    case 195:
        return make.template operator()<UnitSystem>();
    default:
        return make.template operator()<Generic>();
    }
}

ParseResult CommandReader::dispatchCommand(const std::string& keywordLine,
                                           const std::string& sourceName, std::int32_t lineNumber,
                                           UnitSystemDefinition currentUnitSystem,
                                           const IncludeContext& fileContext,
                                           CommandList& commands) {
    // Reset first, so that a flag set by the previous keyword does not outlast it.
    leftToClassic_ = false;
    const std::string trimmed = trimWhitespace(keywordLine);
    // Drops the leading "*". The empty case is kept apart because substr(1) throws on an empty
    // string.
    const std::string name = toUpper(trimmed.empty() ? trimmed : trimmed.substr(1));
    CommandSchema schema = command_schema(name);
    if (schema.type() == -1) {
        // Keywords only the classic reader knows are its business: it reads them from the same
        // files, so a valid deck must not fail here.
        if (classic_reader_knows(name)) {
            leftToClassic_ = true;
            return parse_ok();
        }
        return {kError, "Unsupported command *" + name};
    }
    CommandScope scope = currentScope();
    double unitFactor = 1.0;
    if (!scope.unitSystemName.empty()) {
        const UnitSystemDefinition named(scope.unitSystemName, "");
        unitFactor = currentUnitSystem.lengthFactor(named.codes.lengthUnit);
    }
    IncludeContext context = currentContext(fileContext, unitFactor);
    const auto found = std::find_if(commands.begin(), commands.end(), [&](const auto& c) {
        return matchesCommand(*c, name, schema);
    });
    // The command is taken out before erase, which would otherwise destroy it, and goes to the
    // back. After a successful dispatch that made or found a command, commands.back() is therefore
    // the one the block belongs to.
    if (found != commands.end()) {
        std::unique_ptr<Command> command = std::move(*found);
        commands.erase(found);
        command->retarget(name, sourceName, lineNumber, std::move(context), std::move(schema));
        commands.push_back(std::move(command));
    } else {
        commands.push_back(createCommand(name, std::move(schema), sourceName, lineNumber,
                                         std::move(context), std::move(scope)));
    }
    return parse_ok();
}

void CommandReader::pushInclude(const Command& command) {
    const IncludeTransform& t = command.includeTransform();
    nodeOffsets_.push_back(t.nodeOffset);
    elementOffsets_.push_back(t.elementOffset);
    partOffsets_.push_back(t.partOffset);
    materialOffsets_.push_back(t.materialOffset);
    referenceOffsets_.push_back(t.referenceOffset);
    transforms_.push_back(t.transform);
    unitFactors_.push_back(t.unitFactor);
    // The mark was stored when this command was dispatched, so convert blocks begun later have a
    // higher number.
    convertMarks_.push_back(command.includeContext().convertMark);
}

void CommandReader::popInclude() {
    // A pop with nothing open changes nothing, as each stack is tested first.
    for (auto* stack :
         {&nodeOffsets_, &elementOffsets_, &partOffsets_, &materialOffsets_, &referenceOffsets_})
        if (!stack->empty()) stack->pop_back();
    if (!transforms_.empty()) transforms_.pop_back();
    if (!unitFactors_.empty()) unitFactors_.pop_back();
    if (!convertMarks_.empty()) convertMarks_.pop_back();
}

} // namespace tervane::input_parser
