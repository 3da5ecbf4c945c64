/*
 * Holds one command as it was read: its keyword, its body lines, the place it came from, and the
 * unit system and secret and conceal settings it was constructed with. Lines are added first;
 * errors are then reported by body line, counted from 1, and translated to lines of the file. The
 * instance header copies the stored settings for whatever is created from the command.
 */
#include "input_parser/command.hpp"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>

namespace tervane::input_parser {

Command::Command(std::string keywordName, ExpressionEngine* expressionEngine,
                 InputParser* inputParser, std::string sourceFile, std::int32_t firstLine,
                 IncludeContext includeContext, CommandSchema schema, CommandScope scope)
    : expressionEngine_(expressionEngine), inputParser_(inputParser),
      sourceFile_(std::move(sourceFile)), firstLine_(firstLine),
      includeContext_(std::move(includeContext)), schema_(std::move(schema)),
      unitSystemName_(std::move(scope.unitSystemName)), secret_(scope.secret),
      conceal_(scope.conceal), keywordName_(std::move(keywordName)) {}

Command::~Command() = default;

// Both lists must grow together, since bodyFileLine finds a line's number by its index.
void Command::addLine(const std::string& text, std::int32_t fileLine) {
    bodyLines_.push_back(text);
    bodyLineNumbers_.push_back(fileLine);
}

// Built from includeTransform_, not from includeContext_, which is the context this command was
// itself given.
IncludeContext Command::context() const {
    IncludeContext c;
    c.referencePoint = includeTransform_.referencePoint;
    c.targetPoint = includeTransform_.targetPoint;
    c.axisVector = includeTransform_.axisVector;
    c.planeVector = includeTransform_.planeVector;
    c.scale = includeTransform_.scale;
    c.transform = includeTransform_.transform;
    c.orientationFlag = includeTransform_.orientationFlag;
    return c;
}

void Command::print() const {
    for (const std::vector<double>& row : valueRows_) {
        std::string text;
        for (std::size_t k = 0; k < row.size(); ++k) {
            if (k != 0) text += ", ";
            const double v = row[k];
            // The range is tested before the cast. So 3.0 prints as "3" and 2.5 as "2.500000",
            // while infinities and NaN take the other branch.
            if (std::isfinite(v) && v == std::floor(v) && v >= -2147483648.0 && v <= 2147483647.0) {
                text += std::to_string(static_cast<long long>(v));
            } else {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%f", v);
                text += buffer;
            }
        }
        std::cout << text << '\n';
    }
    std::cout.flush();
}

// Body lines, unit system, secret and conceal settings and any error position stay as they were.
void Command::retarget(std::string keywordName, std::string sourceFile, std::int32_t firstLine,
                       IncludeContext includeContext, CommandSchema schema) {
    keywordName_ = std::move(keywordName);
    sourceFile_ = std::move(sourceFile);
    firstLine_ = firstLine;
    includeContext_ = std::move(includeContext);
    schema_ = std::move(schema);
}

// Takes what lies between the first and the last quote, so quotes in between are kept. With a
// single quote it is everything after it; with none the text comes back unchanged.
std::string Command::unquote(const std::string& text) {
    const std::size_t first = text.find('"');
    if (first == std::string::npos) return text;
    const std::size_t last = text.rfind('"');
    if (last == first) return text.substr(first + 1);
    return text.substr(first + 1, last - first - 1);
}

// The file line is looked up now, so the body line must already have been added; otherwise it is
// stored as 0.
void Command::setErrorLine(std::int32_t bodyLine) {
    errorLine_ = bodyLine;
    errorFileLine_ = bodyFileLine(bodyLine);
}

// `line` goes into the header as given, without translation from a body line.
InstanceHeader Command::instanceHeader(std::int32_t line, std::string title) const {
    InstanceHeader h;
    h.src_file = sourceFile_;
    h.line = line;
    h.include_context = includeContext_;
    h.transform = includeContext_.transform.m;
    h.reverse_orientation = includeContext_.orientationFlag;
    h.unit_system = unitSystemName_;
    h.secret = secret_;
    h.conceal = conceal_;
    h.command_type = schema_.type();
    h.name = keywordName_;
    h.title = std::move(title);
    return h;
}

// Returns 0 for a line outside the body. Testing for less than 1 first keeps a negative number
// from wrapping in the unsigned cast.
std::int32_t Command::bodyFileLine(std::int32_t bodyLine) const {
    if (bodyLine < 1 || static_cast<std::size_t>(bodyLine) > bodyLineNumbers_.size()) return 0;
    return bodyLineNumbers_[static_cast<std::size_t>(bodyLine - 1)];
}

void Command::resetErrorPosition() {
    errorLine_ = 0;
    errorColumn_ = 0;
    errorFileLine_ = 0;
}

// An error position set earlier survives this, because its file line was already looked up.
void Command::clearLines() {
    bodyLines_.clear();
    bodyLineNumbers_.clear();
}

} // namespace tervane::input_parser
