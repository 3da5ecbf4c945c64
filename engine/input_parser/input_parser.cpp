/*
 * Turns a command file and the files it includes into the list commands_, whose last entry
 * collects the body lines being read. readFile chooses between mesh and text; parseLines walks the
 * text, passes keywords to reader_ and directives to handleDirective, and calls finishCommand once
 * a later keyword, a closing directive or the end of the lines completes a command. finishCommand
 * parses it and may recurse through readFile or parseNestedBlock. The nested calls share the
 * directory stack, the include stack, the open blocks and the unit system, so pushes and pops must
 * pair up and reading order matters.
 */
#include "input_parser/input_parser.hpp"

#include "input_parser/binary_mesh.hpp"
#include "input_parser/data_commands.hpp"
#include "input_parser/generic_command.hpp"
#include "input_parser/include_command.hpp"
#include "input_parser/mesh_commands.hpp"
#include "input_parser/object_commands.hpp"
#include "input_parser/parameter_command.hpp"
#include "input_parser/parser_hooks.hpp"
#include "input_parser/text_helpers.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace tervane::input_parser {

namespace fs = std::filesystem;

namespace {

// These numbers are compared with Command::type(), so they must agree with the schema; kInclude is
// defined with the same value in include_command.cpp.
constexpr std::int32_t kEnd = 55;
constexpr std::int32_t kIncludeBinary = 80;
constexpr std::int32_t kInclude = 81;
constexpr std::int32_t kMatObject = 116;
constexpr std::int32_t kObject = 123;
constexpr std::int32_t kTransformEnd = 188;
constexpr std::int32_t kTransform = 191;
constexpr std::int32_t kUnitSystem = 195;

// The path by which cycles are found: symbolic links and ".." resolved.
std::string canonical_key(const std::string& path) {
    // With the error code given, a path that cannot be resolved does not throw; its unresolved
    // text then serves as the key.
    std::error_code ec;
    const fs::path c = fs::weakly_canonical(fs::path(path), ec);
    return ec ? path : c.string();
}

} // namespace

bool isBinaryMeshFile(const std::string& path, bool versionCheck) {
    return TBM::isBinaryMeshFile(path, versionCheck);
}

InputParser::InputParser(std::int32_t logLevel, std::int32_t failurePolicy, std::int32_t logLimit)
    : log_(logLevel, failurePolicy, logLimit), blocks_(engine_, *this),
      reader_(engine_, *this, convertBlocks_, blocks_) {}

InputParser::~InputParser() = default;

// A relative name counts from the directory of the file being read, not from that of the top-level
// file. With /deck/sub on top of the stack, "..\common\mat.k" becomes /deck/common/mat.k.
std::string InputParser::resolvePath(const std::string& name) const {
    // Command files may name folders with either separator.
    std::string text = name;
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path p(text);
    if (!p.is_absolute()) {
        std::error_code ec;
        // The stack is empty only while no file is being read, so a relative top-level name starts
        // from the working directory.
        const fs::path base = includeDirectories_.empty() ? fs::current_path(ec)
                                                          : fs::path(includeDirectories_.back());
        p = base / p;
    }
    return p.lexically_normal().string();
}

void InputParser::readTopLevelFile(const std::string& name, VisitedFiles visited) {
    readFile(name, IncludeContext{}, std::move(visited));
}

// visited is passed by value and so holds only the chain of files that led here. Two sibling
// includes may therefore name the same file and both are read; a file that includes itself,
// directly or through others, is skipped.
void InputParser::readFile(const std::string& name, const IncludeContext& context,
                           VisitedFiles visited) {
    const std::string key = resolvePath(name);
    if (!visited.insert(canonical_key(key)).second) {
        std::cout << "Skipping cyclic include: " << key << std::endl;
        return;
    }
    // Pushed only after the cycle check has passed, and popped at the end on every outcome, so
    // that the including file finds its own directory on top again.
    includeDirectories_.push_back(fs::path(key).parent_path().string());
    ParseResult result = parse_ok();
    std::error_code exists_ec;
    // A file that passes the version check is a mesh whatever its name; one that passes only the
    // looser test must also carry the mesh extension.
    if (isBinaryMeshFile(key, true) ||
        (TBM::hasBinaryMeshExtension(key) && isBinaryMeshFile(key, false))) {
        // The mesh reader refuses a version it does not know with its own reason.
        result = readBinaryMesh(key, context);
    } else if (TBM::hasBinaryMeshExtension(key) && fs::is_regular_file(key, exists_ec)) {
        // Read as text, a damaged mesh would hold no command and vanish from the model.
        result = {kError, "File is not Tervane Binary Mesh format."};
    } else {
        std::ifstream in(key, std::ios::binary);
        std::error_code ec;
        if (!in || fs::is_directory(fs::path(key), ec)) {
            result = {kError, "Could not open file"};
        } else {
            std::vector<std::string> lines;
            std::string line;
            while (std::getline(in, line)) {
                // CR-LF line ends and a UTF-8 byte-order mark are dropped.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                lines.push_back(std::move(line));
            }
            // With the mark left in place, a keyword on the first line would not start with its
            // keyword character and would go unrecognised.
            if (!lines.empty() && lines.front().rfind("\xEF\xBB\xBF", 0) == 0)
                lines.front().erase(0, 3);
            std::size_t index = 0;
            result = parseLines(lines, index, key, context, visited);
        }
    }
    log_.report(result, key, 0, 0);
    includeDirectories_.pop_back();
    cursor_ = 0;
}

void InputParser::readInclude(const Include& include, VisitedFiles visited) {
    const std::string name = include.fileName();
    const IncludeContext context = include.context();
    // The include stays on the reader's stack for exactly as long as its file is read, nested
    // includes among them.
    reader_.pushInclude(include);
    readFile(name, context, std::move(visited));
    reader_.popInclude();
}

// A mesh holds no keyword lines, so two are made up here: each dispatch is meant to append an
// empty command, which parseTBM then fills from the file. Nodes come first, and an error there
// leaves the elements unread.
ParseResult InputParser::readBinaryMesh(const std::string& path, const IncludeContext& context) {
    reader_.dispatchCommand("*NODE", path, 0, currentUnitSystem_, context, commands_);
    if (!commands_.empty())
        if (auto* node = dynamic_cast<Node*>(commands_.back().get())) {
            const ParseResult r = node->parseTBM(path);
            if (r.first == kError) return r;
        }
    reader_.dispatchCommand("*ELEMENT_SOLID", path, 0, currentUnitSystem_, context, commands_);
    if (!commands_.empty())
        if (auto* element = dynamic_cast<Element*>(commands_.back().get())) {
            const ParseResult r = element->parseTBM(path);
            if (r.first == kError) return r;
        }
    return parse_ok();
}

std::string InputParser::binaryMeshName(const std::vector<std::string>& body) {
    // The first line that is not a quoted title names the file, as the classic reader takes
    // it; state files of an earlier run are not meshes and stay with their own readers.
    for (const std::string& raw : body) {
        const std::string line = trimWhitespace(raw);
        if (line.empty() || (line.size() >= 2 && line.front() == '"' && line.back() == '"'))
            continue;
        // Only the first line that is neither blank nor a title decides. If it lacks the mesh
        // extension, the empty result makes finishCommand read no mesh, even if a later line would
        // qualify.
        return TBM::hasBinaryMeshExtension(line) ? line : std::string();
    }
    return {};
}

void InputParser::readIncludedBinaryMesh(const Command& command, const std::string& name) {
    // Messages about the file name the command that lists it.
    const std::string source = command.sourceFile();
    const auto line = static_cast<std::uint64_t>(command.firstLine());
    const std::string path = resolvePath(name);
    ParseResult r = parse_ok();
    std::error_code ec;
    if (!isBinaryMeshFile(path, false))
        r = fs::is_regular_file(path, ec)
                ? ParseResult{kError, "File is not Tervane Binary Mesh format."}
                : ParseResult{kError, "Could not open file"};
    else
        r = readBinaryMesh(path, command.includeContext());
    log_.report(r, source, line, 0);
}

// index is shared with the caller: a nested call for a transform region consumes lines of the same
// vector, and the outer loop goes on behind them. It is advanced right after a line is taken, so
// it also equals that line's number counted from 1.
ParseResult InputParser::parseLines(const std::vector<std::string>& lines, std::size_t& index,
                                    const std::string& source, const IncludeContext& context,
                                    const VisitedFiles& visited, bool transformRegion) {
    FlowPreprocessor flow(engine_, *this, loopVariables_);
    // Blocks opened by an enclosing file are still open here. The depths at entry let the end of
    // this call check and cut back only what was opened since.
    const std::uint64_t scopeBase = blocks_.scopeDepth();
    const std::uint64_t secretBase = blocks_.secretDepth();
    const std::uint64_t concealBase = blocks_.concealDepth();
    bool active = true;
    // False before the first keyword and after one that was refused or left to the classic reader;
    // body lines are then dropped instead of being added to an earlier command.
    bool open = false;
    // Brace comments nest and close on a line that begins with "}", as the classic reader
    // reads them, so that both readers hide the same lines.
    std::int32_t braces = 0;
    bool finished = false;
    while (index < lines.size()) {
        const std::string& raw = lines[index];
        ++index;
        const auto lineNumber = static_cast<std::int32_t>(index);
        // Include::parse changes no transform value for a line "default" but still counts it, so
        // the numeric line after it keeps its place. A Generic gets "0" instead.
        std::string fallback;
        if (open && !commands_.empty()) {
            const Command* last = commands_.back().get();
            if (dynamic_cast<const Generic*>(last) != nullptr)
                fallback = "0";
            else if (dynamic_cast<const Include*>(last) != nullptr)
                fallback = "default";
        }
        const std::string cleaned = lineOrDefault(raw, fallback);
        if (cleaned.empty()) continue;
        const std::string text = trim(cleaned);
        if (text.empty()) continue;
        const char f = text.front();
        if (isBlockCommentOpen(f)) {
            ++braces;
            continue;
        }
        if (isBlockCommentClose(f)) {
            // Held at 0, because a stray close would otherwise give -1, the next open only 0, and
            // the lines of that comment would be read as input.
            braces = std::max(0, braces - 1);
            continue;
        }
        if (isCommentChar(f) || braces > 0) continue;
        if (flow.skipping()) {
            // The body of a loop that runs zero times: only its nesting is followed.
            if (isDirectiveChar(f)) {
                std::string lowered = text;
                lowerFirstWord(lowered);
                flow.skipLine(lowered);
            }
            continue;
        }
        // Directives are looked at before the test of active, since an inactive branch can only
        // end through one.
        if (isDirectiveChar(f)) {
            if (!commands_.empty() && directiveClosesCommand(lines, index) &&
                finishCommand(lines, index, source, visited) == 1)
                continue;
            handleDirective(text, source, index, flow, active);
            continue;
        }
        if (!active) continue;
        if (isKeywordChar(f)) {
            // The previous command is finished before the new one is dispatched, so that the
            // contents of an included file precede it in commands_ and a unit system just defined
            // already applies to it. On 1, a transform region has taken over this line, and it
            // must not be handled again here.
            if (finishCommand(lines, index, source, visited) == 1) continue;
            if (text.compare(0, 8, "*KEYWORD") == 0) continue;
            const ParseResult r = reader_.dispatchCommand(text, source, lineNumber,
                                                          currentUnitSystem_, context, commands_);
            log_.report(r, source, static_cast<std::uint64_t>(lineNumber), 0);
            open = r.first == kSuccess && !reader_.lastLeftToClassic();
            // open is tested first because only then is the last command the one just dispatched.
            // Nothing after this keyword is read by this call.
            if (open && commands_.back()->type() == kEnd) {
                finished = true;
                break;
            }
            continue;
        }
        if (!open || commands_.empty()) continue;
        Command& c = *commands_.back();
        // Only trailing blanks are cut; leading ones stay, unlike in text, which serves to
        // classify the line.
        const std::string body = trimRight(cleaned);
        if (dynamic_cast<Parameter*>(&c) != nullptr) {
            // A Parameter is parsed after each added line rather than when the next keyword comes,
            // so its values can serve the very next line.
            c.addLine(body, lineNumber);
            if (c.lineCount() != 0) {
                const ParseResult r = c.parse();
                log_.report(r, c.sourceFile(), static_cast<std::uint64_t>(c.reportLine()),
                            static_cast<std::uint64_t>(c.errorColumn()));
            }
            continue;
        }
        // Repeat counters are replaced while the loop stands at this pass; the command is parsed
        // later, when the counter may have moved on.
        c.addLine(engine_.substituteRepeatCounters(body, true), lineNumber);
        // The region of a TRANSFORM ends here; outside one the block is only an ordinary
        // command, and the rest of the file is still read.
        if (c.type() == kTransformEnd && transformRegion) {
            finishCommand(lines, index, source, visited);
            finished = true;
            break;
        }
    }
    // The last command has no following keyword to finish it.
    if (!finished) finishCommand(lines, index, source, visited);
    ParseResult result = flow.checkClosed();
    if (result.first == kSuccess) result = blocks_.checkClosed(scopeBase, secretBase, concealBase);
    // Cut back whether or not the check succeeded, so that a block left open here does not reach
    // into the including file.
    blocks_.truncateScopes(scopeBase);
    blocks_.truncateSecret(secretBase);
    blocks_.truncateConceal(concealBase);
    return result;
}

// Returns 1 when a transform region was read and index has moved, so the caller must drop its
// current line; 0 lets the caller go on with that line.
int InputParser::finishCommand(const std::vector<std::string>& lines, std::size_t& index,
                               const std::string& source, const VisitedFiles& visited) {
    // No body lines can also mean that the command was finished already: Include::parse, for one,
    // clears its lines, so a second call does not read the file twice.
    if (commands_.empty() || commands_.back()->lineCount() == 0) return 0;
    Command& c = *commands_.back();
    // The name line goes with the parse; the mesh it names is read after it.
    std::string meshName;
    if (c.type() == kIncludeBinary) meshName = binaryMeshName(c.bodyLines());
    const ParseResult r = c.parse();
    // A data command that the classic reader reads again gets its verdict there, once.
    const bool deferred =
        r.first != kSuccess && classic_reader_rereads(c.type()) &&
        (dynamic_cast<const Generic*>(&c) != nullptr || dynamic_cast<const Set*>(&c) != nullptr);
    if (deferred) ++deferredRefusals_;
    if (!deferred)
        log_.report(r, c.sourceFile(), static_cast<std::uint64_t>(c.reportLine()),
                    static_cast<std::uint64_t>(c.errorColumn()));
    // Reached after a failed parse too. An Include with a bad offset reports its error, keeps the
    // file name, and its file is still read.
    switch (c.type()) {
    case kInclude:
        if (auto* include = dynamic_cast<Include*>(&c)) readInclude(*include, visited);
        return 0;
    case kIncludeBinary:
        if (!meshName.empty()) readIncludedBinaryMesh(c, meshName);
        return 0;
    case kMatObject:
    case kObject: {
        // The lines come from the command itself, so they are walked from 0 with an index of their
        // own and the caller's position stays put.
        const std::vector<std::string> body = c.generatedLines();
        const std::string name = c.sourceFile();
        std::size_t at = 0;
        log_.report(parseNestedBlock(c, body, at, name, VisitedFiles{}, false), name, 0, 0);
        return 0;
    }
    case kTransform:
        // The line that ended this block has already been passed. index is set back so that the
        // region starts with it; otherwise it would be lost, as the caller drops it on 1.
        index = lastContentLine(lines, static_cast<long long>(index));
        log_.report(parseNestedBlock(c, lines, index, source, visited, true), source, 0, 0);
        return 1;
    case kUnitSystem:
        // The setting is not restored at the end of a file, so one made in an included file stays
        // in force for the including file's later commands.
        if (auto* units = dynamic_cast<UnitSystem*>(&c)) currentUnitSystem_ = units->definition();
        return 0;
    default:
        return 0;
    }
}

void InputParser::handleDirective(std::string line, const std::string& source, std::size_t& index,
                                  FlowPreprocessor& flow, bool& active) {
    lowerFirstWord(line);
    // A jump back to the top of a loop must not move the line its messages name.
    const auto at = static_cast<std::uint64_t>(index);
    // The conditional handler goes first because it sets active. In an inactive branch the line
    // stops here, so no loop, scope or convert block is opened by it.
    log_.report(flow.handleConditionalLine(line, active), source, at, 0);
    if (!active) return;
    // May change index, which sends the loop in parseLines back to repeat the body.
    log_.report(flow.handleRepeatLine(line, index), source, at, 0);
    log_.report(blocks_.handleScopeLine(line, source), source, at, 0);
    log_.report(blocks_.handleSecretConcealLine(line), source, at, 0);
    log_.report(convertBlocks_.handleLine(line), source, at, 0);
}

ParseResult InputParser::parseNestedBlock(Command& command, const std::vector<std::string>& lines,
                                          std::size_t& index, const std::string& source,
                                          const VisitedFiles& visited, bool transformRegion) {
    // No directory is pushed, so names inside the block resolve as they do in the enclosing file.
    // The result is held until after the pop, which keeps the stack balanced on errors.
    reader_.pushInclude(command);
    const IncludeContext context = command.context();
    const ParseResult r = parseLines(lines, index, source, context, visited, transformRegion);
    reader_.popInclude();
    return r;
}

} // namespace tervane::input_parser
