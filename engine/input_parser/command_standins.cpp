/*
 * Refuses keywords the newer parser cannot read yet: each refusal takes its text from one helper,
 * and parse drops the block's lines before it returns.
 */
#include "input_parser/command_standins.hpp"

namespace tervane::input_parser {

namespace {
ParseResult not_available(const std::string& keyword) {
    return {kError, "*" + keyword + " is not available yet in the newer parser"};
}
} // namespace

NotYetAvailable::~NotYetAvailable() = default;

ParseResult NotYetAvailable::parse() {
    resetErrorPosition();
    clearLines();
    return not_available(keywordName_);
}

// The path stays unnamed because no file is opened here.
ParseResult Node::parseTBM(const std::string&) {
    return not_available(keywordName_);
}

ParseResult Element::parseTBM(const std::string&) {
    return not_available(keywordName_);
}

} // namespace tervane::input_parser
