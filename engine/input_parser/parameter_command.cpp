#include "input_parser/parameter_command.hpp"

#include "input_parser/expression_engine.hpp"
#include "input_parser/fields.hpp"
#include "input_parser/parser_hooks.hpp"
#include "input_parser/text_helpers.hpp"

#include <cmath>
#include <regex>

namespace tervane::input_parser {

namespace {

constexpr std::int32_t kParameterDefault = 140;

bool is_title_line(const std::string& line) {
    return line.size() >= 2 && line.front() == '"' && line.back() == '"';
}

// Halves away from zero; a tag beyond the 32-bit range is refused by the caller.
bool round_tag(double v, std::int32_t& tag) {
    const double r = std::round(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    tag = static_cast<std::int32_t>(r);
    return true;
}

template <class Visit> void walk_top_level(const std::string& text, Visit visit) {
    bool quoted = false;
    int parens = 0, brackets = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        bool split = false;
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == '(')
                ++parens;
            else if (c == '[')
                ++brackets;
            else if (c == ')')
                parens = std::max(0, parens - 1);
            else if (c == ']')
                brackets = std::max(0, brackets - 1);
            else if (c == ',' && parens == 0 && brackets == 0)
                split = true;
        }
        if (!visit(i, split)) return;
    }
}

} // namespace

Parameter::~Parameter() = default;

std::vector<std::string> Parameter::splitTopLevel(const std::string& text) {
    std::vector<std::string> pieces;
    std::string piece;
    walk_top_level(text, [&](std::size_t i, bool split) {
        if (split) {
            pieces.push_back(trimWhitespace(piece));
            piece.clear();
        } else {
            piece.push_back(text[i]);
        }
        return true;
    });
    std::string last = trimWhitespace(piece);
    if (!last.empty()) pieces.push_back(std::move(last));
    return pieces;
}

bool Parameter::hasTopLevelComma(const std::string& text) {
    bool found = false;
    walk_top_level(text, [&](std::size_t, bool split) {
        found = split;
        return !split;
    });
    return found;
}

ParseResult Parameter::parse() {
    resetErrorPosition();
    ParseResult result = parse_ok();
    std::string title;
    bool first = true;
    for (std::size_t j = 0; j < bodyLines_.size(); ++j) {
        const std::string& line = bodyLines_[j];
        if (first && schema_.titleAllowed() && title.empty() && is_title_line(line)) {
            title = unquote(line);
            continue;
        }
        first = false;
        result = parseLine(line);
        if (result.first != kSuccess) setErrorLine(static_cast<std::int32_t>(j + 1));
    }
    clearLines();
    return result;
}

ParseResult Parameter::parseLine(const std::string& line) {
    if (line.empty()) return parse_ok();
    ParseResult status = parse_ok();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return {kError, "Invalid parameter line (missing '='): " + line};
    ExpressionEngine& engine = *expressionEngine_;
    const std::string name =
        engine.parameterName(trimWhitespace(line.substr(0, eq)), type() == kParameterDefault);
    const std::vector<std::string> pieces = splitTopLevel(trimWhitespace(line.substr(eq + 1)));
    auto piece = [&](std::size_t k) { return k < pieces.size() ? pieces[k] : std::string(); };
    std::string value = piece(0), description = piece(1);
    const std::string tagText = piece(2), note = piece(3);
    if (const std::size_t q = value.find('"'); q != std::string::npos) {
        description = trimWhitespace(value.substr(q));
        value = trimWhitespace(value.substr(0, q));
        status = {kWarning,
                  "Missing comma separation between value expression and description:\n" + line};
    }
    static const std::regex kPythonCall(R"(^\s*([A-Za-z_]\w*)\.([A-Za-z_]\w*)\((.*)\)\s*$)",
                                        std::regex::ECMAScript);
    std::smatch call;
    const bool python = std::regex_match(value, call, kPythonCall);
    description = unquote(description);
    std::int32_t tag = 0;
    if (!tagText.empty()) {
        double v = 0.0;
        const ParseResult r = engine.evaluate(tagText, v);
        if (r.first != kSuccess) return r;
        if (!round_tag(v, tag)) return {kError, "Integer value is out of range: " + tagText};
    }
    if (python) {
        std::vector<double> args;
        const std::string argText = trimWhitespace(call[3].str());
        if (!argText.empty())
            for (const std::string& a : splitTopLevel(argText)) {
                double v = 0.0;
                const ParseResult r = engine.evaluate(a, v);
                if (r.first != kSuccess)
                    return {kError,
                            "Invalid argument in Python expression '" + value + "': " + r.second};
                args.push_back(v);
            }
        const PythonScalarResult r =
            evaluatePythonScalar(call[1].str() + "." + call[2].str(), args);
        if (!r.ok)
            return {kError, "Failed to evaluate Python expression '" + value + "': " + r.message};
        if (r.isList) {
            engine.setVector(name, r.values, {});
            return status;
        }
        if (r.values.size() != 1)
            return {kError, "Python scalar expression returned an invalid result: " + value};
        engine.setScalar(name, r.values.front(), description, tag, note, {});
        return status;
    }
    if (!value.empty() && value.front() == '[' && value.find(']') == value.size() - 1) {
        if (value.size() == 2) return {kError, "Invalid bracket positions"};
        const std::string inner = value.substr(1, value.size() - 2);
        if (hasTopLevelComma(inner)) {
            engine.setVector(name, parseNumericLine(engine, inner), {});
            return status;
        }
        double v = 0.0;
        const ParseResult r = engine.evaluate(inner, v);
        if (r.first != kSuccess) return r;
        engine.setScalar(name, v, description, tag, note, {});
        return status;
    }
    const std::string text = engine.substituteParameters(value);
    if (text.empty()) return status;
    double v = 0.0;
    const ParseResult r = engine.evaluate(text, v);
    if (r.first != kSuccess) return r;
    engine.setScalar(name, v, description, tag, note, {});
    return status;
}

} // namespace tervane::input_parser
