/*
 * Keeps track of the blocks that are open while command files are read: scopes, secret and conceal
 * blocks, if chains, repeat loops and unit conversions. Each class holds its open blocks in stacks
 * with the innermost at the back, so a closing line acts on the last entry and is an error when
 * there is none. A handler takes one line, compares it exactly in lower case, and returns success
 * for a line it does not recognise. If chains answer through an `active` flag, loops by moving the
 * read position. Scopes and loop counters also live in the expression engine, which has to be kept
 * in step with the stacks.
 */
#include "input_parser/block_statements.hpp"

#include "input_parser/expression_engine.hpp"
#include "input_parser/text_helpers.hpp"
#include "input_parser/unit_system.hpp"

#include <cmath>

namespace tervane::input_parser {

namespace {

// Every occurrence of `from` replaced by `to` with one blank on each side; the search goes on
// after the inserted text.
std::string replaceAllPadded(std::string text, const std::string& from, const std::string& to) {
    // The blanks keep a word operator apart from its operands: "a||b" becomes "a or b", not
    // "aorb".
    const std::string padded = " " + to + " ";
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), padded);
        at += padded.size();
    }
    return text;
}

} // namespace

// ---- scope, secret and conceal blocks ----

BlockPreprocessor::BlockPreprocessor(ExpressionEngine& engine, InputParser& parser)
    : engine_(engine), parser_(parser) {}

// The scope is named after the source that opens it, so nested blocks of one source push the same
// name twice and the inner one changes nothing in the engine.
ParseResult BlockPreprocessor::handleScopeLine(const std::string& line,
                                               const std::string& sourceName) {
    if (line == "~begin_scope") {
        scopes_.push_back(sourceName);
        engine_.setScope(sourceName);
        return parse_ok();
    }
    if (line == "~end_scope") return endScope();
    return parse_ok();
}

ParseResult BlockPreprocessor::endScope() {
    if (scopes_.empty()) return {kError, "Unexpected end_scope"};
    scopes_.pop_back();
    engine_.setScope(scopes_.empty() ? std::string() : scopes_.back());
    return parse_ok();
}

// The two kinds are counted apart, so they may overlap without nesting. Within a kind the flag
// stays 1 until the outermost block closes.
ParseResult BlockPreprocessor::handleSecretConcealLine(const std::string& line) {
    if (line == "~secret") {
        secrets_.push_back(true);
    } else if (line == "~end_secret") {
        if (secrets_.empty()) return {kError, "Unexpected end_secret"};
        secrets_.pop_back();
    } else if (line == "~conceal") {
        conceals_.push_back(true);
    } else if (line == "~end_conceal") {
        if (conceals_.empty()) return {kError, "Unexpected end_conceal"};
        conceals_.pop_back();
    }
    return parse_ok();
}

// Closes blocks down to a depth noted earlier; a depth at or above the current one closes none.
// The engine is told the scope in either case, so that it agrees with the stack.
ParseResult BlockPreprocessor::truncateScopes(std::uint64_t depth) {
    while (scopes_.size() > depth)
        scopes_.pop_back();
    engine_.setScope(scopes_.empty() ? std::string() : scopes_.back());
    return parse_ok();
}

ParseResult BlockPreprocessor::truncateSecret(std::uint64_t depth) {
    while (secrets_.size() > depth)
        secrets_.pop_back();
    return parse_ok();
}

ParseResult BlockPreprocessor::truncateConceal(std::uint64_t depth) {
    while (conceals_.size() > depth)
        conceals_.pop_back();
    return parse_ok();
}

// The bases are depths noted earlier: only blocks opened beyond them count as unmatched, which
// lets a block around an included file stay open.
ParseResult BlockPreprocessor::checkClosed(std::uint64_t scopeBase, std::uint64_t secretBase,
                                           std::uint64_t concealBase) const {
    if (scopeDepth() > scopeBase) return {kError, "Unmatched scope block"};
    if (secretDepth() > secretBase) return {kError, "Unmatched secret block"};
    if (concealDepth() > concealBase) return {kError, "Unmatched conceal block"};
    return parse_ok();
}

// ---- if chains and repeat loops ----

FlowPreprocessor::FlowPreprocessor(ExpressionEngine& engine, InputParser& parser,
                                   std::vector<std::string>& loopVariables)
    : engine_(engine), parser_(parser), loopVariables_(loopVariables) {}

// The list of loop variables belongs to the caller and outlives this object. Names left in it
// would shift the numbering of later loops.
FlowPreprocessor::~FlowPreprocessor() {
    releaseLoopNames();
}

// On entry `active` tells whether lines count at this point, on return whether the following ones
// do. Chains inside an inactive branch must pass through here too, or their "~end_if" would close
// an outer chain.
ParseResult FlowPreprocessor::handleConditionalLine(const std::string& line, bool& active) {
    // Only a blank ends the word: a condition after a tab is not one.
    const std::size_t space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space);
    if (word == "~if") return beginIf(rest, active);
    if (word == "~elif" || word == "~else_if") return elseIf(rest, active);
    if (line == "~end_if") {
        if (taken_.empty()) return {kError, "Unexpected end_if"};
        taken_.pop_back();
        branchActive_.pop_back();
        active = branchActive_.empty() ? true : branchActive_.back();
        return parse_ok();
    }
    if (line == "~else") return elseBranch(active);
    return parse_ok();
}

// In an inactive region the condition is not evaluated, so it cannot fail there, but the chain is
// still pushed to pair with its "~end_if". A failed evaluation returns before either push and
// opens no chain.
ParseResult FlowPreprocessor::beginIf(const std::string& condition, bool& active) {
    bool truth = false;
    if (active) {
        const ParseResult r = evaluateCondition(rewriteCondition(condition), truth);
        if (r.first != kSuccess) return r;
    }
    taken_.push_back(active && truth);
    branchActive_.push_back(active && truth);
    active = branchActive_.back();
    return parse_ok();
}

// Once a branch was taken, later conditions are not even evaluated: with false, true, true only
// the second branch is read.
ParseResult FlowPreprocessor::elseIf(const std::string& condition, bool& active) {
    if (taken_.empty()) return {kError, "Unexpected else_if"};
    if (!enclosingActive() || taken_.back()) {
        branchActive_.back() = false;
        active = false;
        return parse_ok();
    }
    bool truth = false;
    const ParseResult r = evaluateCondition(rewriteCondition(condition), truth);
    if (r.first != kSuccess) return r;
    taken_.back() = truth;
    branchActive_.back() = truth;
    active = truth;
    return parse_ok();
}

// Marking the chain as taken keeps any further branch before the "~end_if" inactive.
ParseResult FlowPreprocessor::elseBranch(bool& active) {
    if (taken_.empty()) return {kError, "Unexpected else"};
    bool branch = false;
    if (enclosingActive()) {
        branch = !taken_.back();
        taken_.back() = true;
    }
    branchActive_.back() = branch;
    active = branch;
    return parse_ok();
}

// Leaves out the last entry, the chain's own branch. Writing k + 1 < size() instead of subtracting
// avoids unsigned wrap-around when the stack is empty.
bool FlowPreprocessor::enclosingActive() const {
    for (std::size_t k = 0; k + 1 < branchActive_.size(); ++k)
        if (!branchActive_[k]) return false;
    return true;
}

// For example "a=>1&&b=<2" ends as "a >= 1 and b <= 2".
std::string FlowPreprocessor::rewriteCondition(const std::string& text) {
    std::string t = replaceAllPadded(text, "||", "or");
    t = replaceAllPadded(t, "&&", "and");
    t = replaceAllPadded(t, "=>", ">=");
    return replaceAllPadded(t, "=<", "<=");
}

// A failed evaluation forces the flag to false, whatever the engine left in it.
ParseResult FlowPreprocessor::evaluateCondition(const std::string& text, bool& flag) {
    const ParseResult r = engine_.evaluateCondition(engine_.substituteParameters(text), flag);
    flag = r.first == kSuccess && flag;
    return r;
}

ParseResult FlowPreprocessor::evaluateCount(const std::string& text, std::int32_t& count) {
    const std::string t = engine_.substituteParameters(text);
    if (t.empty()) return {kError, "Empty expression"};
    double value = 0.0;
    const ParseResult r = engine_.evaluate(t, value);
    if (r.first != kSuccess) return r;
    // The count is checked before it is narrowed, so that no value reaches a loop that would
    // repeat lines until memory runs out.
    if (std::isnan(value) || value >= kMaxRepeatCount + 1.0)
        return {kError, "Repeat count out of range"};
    // The cast drops the fraction: 2.9 gives 2 passes, 0.9 gives none, and 100000.9 still passes
    // the check above as 100000. Values below the 32-bit range are clamped first, because casting
    // them would be undefined; they count as below 1 all the same.
    count =
        value < -2147483648.0 ? std::int32_t{-2147483647 - 1} : static_cast<std::int32_t>(value);
    return parse_ok();
}

ParseResult FlowPreprocessor::handleRepeatLine(const std::string& line, std::size_t& position) {
    if (line.compare(0, 7, "~repeat") == 0) return beginRepeat(line.substr(7), position);
    if (line == "~end_repeat") return endRepeat(position);
    return parse_ok();
}

ParseResult FlowPreprocessor::beginRepeat(const std::string& countText, std::size_t position) {
    std::int32_t count = 0;
    const ParseResult r = evaluateCount(countText, count);
    if (r.first != kSuccess) return r;
    // The depth of 1 stands for this loop's own "~end_repeat". Nothing goes on the stacks, so that
    // line must reach skipLine and not endRepeat.
    if (count < 1) {
        skipDepth_ = 1;
        return parse_ok();
    }
    // The number is the nesting depth over the shared list: an outer loop counts in r1, one inside
    // it in r2. A later loop at the same depth reuses the name and starts again from 1.
    const std::string name = "r" + std::to_string(loopVariables_.size() + 1);
    engine_.setScalar(name, 1.0, {}, 0, {}, {});
    loopMarks_.push_back(static_cast<std::int64_t>(position));
    loopCounts_.push_back(count);
    loopNames_.push_back(name);
    loopVariables_.push_back(name);
    loopStarts_.push_back(static_cast<std::int32_t>(position));
    return parse_ok();
}

// With a count of 3 the first two arrivals here set the counter to 2 and 3 and jump back, leaving
// counts of 2 and 1; the third closes the loop. Closing does not remove the counter from the
// engine.
ParseResult FlowPreprocessor::endRepeat(std::size_t& position) {
    if (loopMarks_.empty()) return {kError, "Unexpected end_repeat"};
    auto close = [&] {
        loopMarks_.pop_back();
        loopStarts_.pop_back();
        loopCounts_.pop_back();
        loopNames_.pop_back();
        if (!loopVariables_.empty()) loopVariables_.pop_back();
    };
    if (loopCounts_.back() < 2) {
        close();
        return parse_ok();
    }
    const std::string name = loopNames_.back();
    // A body that left the loop's scope cannot see its counter any more: the loop ends here,
    // with the error at this line.
    if (!engine_.hasScalar(name)) {
        close();
        return {kError, "Variable not found: " + name};
    }
    engine_.setScalar(name, engine_.getScalar(name) + 1.0, {}, 0, {}, {});
    --loopCounts_.back();
    position = static_cast<std::size_t>(loopStarts_.back());
    return parse_ok();
}

// Nested loops are counted so that an inner "~end_repeat" does not end the skipping: the depth
// goes 1, 2, 1, 0. Their own counts are not evaluated.
void FlowPreprocessor::skipLine(const std::string& line) {
    if (line.compare(0, 7, "~repeat") == 0)
        ++skipDepth_;
    else if (line == "~end_repeat")
        --skipDepth_;
}

// A loop being skipped has no stack entry, hence the separate test of its depth.
ParseResult FlowPreprocessor::checkClosed() const {
    if (!taken_.empty()) return {kError, "Unmatched if/else statement"};
    if (!loopMarks_.empty() || skipDepth_ > 0) return {kError, "Unmatched repeat loop"};
    return parse_ok();
}

// Removes as many names from the end of the shared list as this object has open, so objects
// sharing the list must be released innermost first. A second call removes nothing.
void FlowPreprocessor::releaseLoopNames() {
    for (std::size_t k = 0; k < loopNames_.size() && !loopVariables_.empty(); ++k)
        loopVariables_.pop_back();
    loopMarks_.clear();
    loopStarts_.clear();
    loopCounts_.clear();
    loopNames_.clear();
}

// ---- convert blocks ----

ParseResult ConvertBlocks::handleLine(const std::string& line) {
    static const std::string kBegin = "~convert_from_";
    // The full prefix is tested before the shorter one below, which matches the same lines:
    // "~convert_from_si" must give "si", not the error.
    if (line.compare(0, kBegin.size(), kBegin) == 0) return begin(line.substr(kBegin.size()));
    // A blank in place of the underscore would leave the block's values unconverted.
    if (line.compare(0, kBegin.size() - 1, kBegin, 0, kBegin.size() - 1) == 0)
        return {kError, "~CONVERT_FROM and its unit system are joined by an underscore, as in "
                        "~CONVERT_FROM_SI"};
    if (line == "~end_convert") return end();
    return parse_ok();
}

// Upper case serves the lookup only; the name is kept as written. Numbers are not reused after a
// block closes, so two blocks opened one after the other at equal depth can still be told apart.
ParseResult ConvertBlocks::begin(const std::string& name) {
    const UnitSystemDefinition probe;
    if (!probe.hasSystem(toUpper(name))) return {kError, "Unknown unit system: " + name};
    names_.push_back(name);
    numbers_.push_back(++begun_);
    return parse_ok();
}

ParseResult ConvertBlocks::end() {
    if (names_.empty()) return {kError, "Unexpected end_convert"};
    names_.pop_back();
    numbers_.pop_back();
    return parse_ok();
}

} // namespace tervane::input_parser
