#pragma once
// The directive blocks of the command files. Scope, secret and conceal blocks and convert
// blocks belong to the whole parse, so they stay open across the files included inside them;
// if chains and repeat loops belong to the one source that opened them.

#include "input_parser/parse_result.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tervane::input_parser {

class ExpressionEngine;
class InputParser;

// More passes than this through one loop are refused before the loop opens.
inline constexpr std::int32_t kMaxRepeatCount = 100000;

class BlockPreprocessor {
  public:
    BlockPreprocessor(ExpressionEngine& engine, InputParser& parser);

    ParseResult handleScopeLine(const std::string& line, const std::string& sourceName);
    ParseResult endScope();
    ParseResult handleSecretConcealLine(const std::string& line);

    std::int32_t secretFlag() const { return secrets_.empty() ? 0 : 1; }
    std::int32_t concealFlag() const { return conceals_.empty() ? 0 : 1; }
    std::uint64_t scopeDepth() const { return scopes_.size(); }
    std::uint64_t secretDepth() const { return secrets_.size(); }
    std::uint64_t concealDepth() const { return conceals_.size(); }

    ParseResult truncateScopes(std::uint64_t depth);
    ParseResult truncateSecret(std::uint64_t depth);
    ParseResult truncateConceal(std::uint64_t depth);
    ParseResult checkClosed(std::uint64_t scopeBase, std::uint64_t secretBase,
                            std::uint64_t concealBase) const;

  private:
    ExpressionEngine& engine_;
    InputParser& parser_;
    std::deque<std::string> scopes_;
    std::deque<bool> secrets_;
    std::deque<bool> conceals_;
};

class FlowPreprocessor {
  public:
    FlowPreprocessor(ExpressionEngine& engine, InputParser& parser,
                     std::vector<std::string>& loopVariables);
    ~FlowPreprocessor();
    FlowPreprocessor(const FlowPreprocessor&) = delete;
    FlowPreprocessor& operator=(const FlowPreprocessor&) = delete;

    ParseResult handleConditionalLine(const std::string& line, bool& active);
    ParseResult handleRepeatLine(const std::string& line, std::size_t& position);

    ParseResult beginIf(const std::string& condition, bool& active);
    ParseResult elseIf(const std::string& condition, bool& active);
    ParseResult elseBranch(bool& active);
    ParseResult beginRepeat(const std::string& count, std::size_t position);
    ParseResult endRepeat(std::size_t& position);

    bool enclosingActive() const;
    static std::string rewriteCondition(const std::string& text);
    ParseResult evaluateCondition(const std::string& text, bool& flag);
    ParseResult evaluateCount(const std::string& text, std::int32_t& count);
    std::string loopVariable() const {
        return loopNames_.empty() ? std::string() : loopNames_.back();
    }
    ParseResult checkClosed() const;
    void releaseLoopNames();

    // A loop whose count is below 1 reads its body zero times: the lines up to its own
    // "~end_repeat" are passed over. True while they are; every line then goes to skipLine.
    bool skipping() const { return skipDepth_ > 0; }
    void skipLine(const std::string& line);

  private:
    ExpressionEngine& engine_;
    InputParser& parser_;
    std::vector<std::string>& loopVariables_;
    std::deque<bool> taken_;
    std::deque<bool> branchActive_;
    std::deque<std::int64_t> loopMarks_;
    std::deque<std::int32_t> loopStarts_;
    std::deque<std::int32_t> loopCounts_;
    std::deque<std::string> loopNames_;
    std::int32_t skipDepth_ = 0;
};

class ConvertBlocks {
  public:
    ParseResult handleLine(const std::string& line);
    ParseResult begin(const std::string& name);
    ParseResult end();
    std::string current() const { return names_.empty() ? std::string() : names_.back(); }
    std::size_t depth() const { return names_.size(); }
    // Blocks begun so far, and the number (from 1) of the innermost open one (0: none), so
    // that the reader can tell a block opened inside an included file from one around it.
    std::uint64_t begun() const { return begun_; }
    std::uint64_t currentNumber() const { return numbers_.empty() ? 0 : numbers_.back(); }

  private:
    std::deque<std::string> names_;
    std::deque<std::uint64_t> numbers_;
    std::uint64_t begun_ = 0;
};

} // namespace tervane::input_parser
