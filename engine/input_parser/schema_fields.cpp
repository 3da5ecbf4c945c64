#include "input_parser/schema_fields.hpp"

#include "input_parser/command.hpp"
#include "input_parser/expression_engine.hpp"
#include "input_parser/fields.hpp"
#include "input_parser/text_helpers.hpp"

#include <cmath>
#include <regex>

namespace tervane::input_parser {

namespace {

bool is_text_type(const std::string& t) {
    return t == "entype" || t == "parameter" || t == "string";
}

// Rounds halves away from zero; false when the result is no 32-bit integer.
bool to_int32(double v, std::int64_t& out) {
    const double r = std::round(v);
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) return false;
    out = static_cast<std::int64_t>(r);
    return true;
}

bool in_int32(std::int64_t v) {
    return v >= -2147483648LL && v <= 2147483647LL;
}

// The Set command's range rule: "a..b" or "a" of unsigned decimals; (-1, -1) for anything else.
std::pair<std::int64_t, std::int64_t> range_of(const std::string& text) {
    auto digits = [](const std::string& s) {
        if (s.empty() || s.size() > 18) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return true;
    };
    const std::size_t dots = text.find("..");
    if (dots == std::string::npos) {
        if (digits(text)) return {std::stoll(text), std::stoll(text)};
        return {-1, -1};
    }
    const std::string a = text.substr(0, dots), b = text.substr(dots + 2);
    if (digits(a) && digits(b)) return {std::stoll(a), std::stoll(b)};
    return {-1, -1};
}

std::string trim_blanks_tabs(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

} // namespace

std::string fieldTypeLabel(const std::string& t) {
    if (t == "coid") return "command ID";
    if (t == "gid") return "reference ID";
    if (t == "nid") return "node ID";
    if (t == "eid") return "element ID";
    if (t == "pid") return "part ID";
    if (t == "mid") return "material ID";
    if (t == "enid") return "entity ID";
    if (t == "int") return "number (integer)";
    if (t == "function") return "number (floating point), crv(id) or fcn(id)";
    if (t == "double") return "number (double)";
    if (t == "entype") return "entity type";
    if (t == "parameter") return "parameter";
    if (t == "string") return "string";
    return "number (floating point)";
}

FieldRow defaultFieldValues(const std::vector<std::string>& signature) {
    FieldRow row;
    row.reserve(signature.size());
    for (const std::string& t : signature) {
        if (is_text_type(t))
            row.emplace_back(std::string());
        else if (t == "double")
            row.emplace_back(0.0);
        else
            row.emplace_back(std::int32_t{0});
    }
    return row;
}

ParseResult checkFieldCount(Command& command, std::vector<std::string>& fields,
                            const std::vector<std::string>& signature, std::int32_t j) {
    const std::size_t f = fields.size(), t = signature.size();
    const bool strict = command.type() == 56 && command.keywordName() == "EOS_GENERIC";
    if (f > t || (strict && f < t)) {
        command.setErrorLine(j + 1);
        if (f > t) fields.resize(t);
        return {kWarning, "Parameter count mismatch for command *" + command.keywordName() +
                              ": expected " + std::to_string(t) + ", received " +
                              std::to_string(f) + "."};
    }
    return parse_ok();
}

std::int64_t idOffsetFor(const Command& command, const std::string& t, const std::string& e) {
    const IncludeContext& c = command.includeContext();
    if (t == "nid") return c.nodeOffset;
    if (t == "eid") return c.elementOffset;
    if (t == "pid") return c.partOffset;
    if (t == "mid") return c.materialOffset;
    if (t == "gid" || t == "coid" || t == "function") return c.referenceOffset;
    if (t == "enid") {
        if (e == "N") return c.nodeOffset;
        if (e == "E") return c.elementOffset;
        if (e == "P") return c.partOffset;
        if (e == "M") return c.materialOffset;
        return c.referenceOffset;
    }
    return 0;
}

ParseResult fieldTypeError(Command& command, std::int32_t j, std::int32_t k, const std::string& t,
                           const std::string& message) {
    command.setErrorLine(j + 1);
    command.setErrorColumn(k + 1);
    if (!message.empty()) return {kError, message + " in command *" + command.keywordName()};
    return {kError, "Invalid type in command *" + command.keywordName() + ", expected " +
                        fieldTypeLabel(t)};
}

ParseResult expandPartIds(Command& command, const std::string& text, std::int32_t j, std::int32_t k,
                          std::vector<std::int32_t>& ids) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            items.push_back(text.substr(start));
            break;
        }
        items.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    for (std::string& item : items) {
        item = trim_blanks_tabs(item);
        if (item.size() > 1 && item.find("..") != std::string::npos) {
            auto [a, b] = range_of(ExpressionEngine::removeBrackets(item));
            if (b < a) std::swap(a, b);
            if (b - a + 1 + static_cast<std::int64_t>(ids.size()) > kMaxPartIdsPerField)
                return fieldTypeError(command, j, k, "pid", "Part id range too large");
            if (!in_int32(a) || !in_int32(b))
                return fieldTypeError(command, j, k, "pid", "Integer value is out of range");
            for (std::int64_t n = a; n <= b; ++n)
                ids.push_back(static_cast<std::int32_t>(n));
            continue;
        }
        double v = 0.0;
        const ParseResult r = fieldToNumber(command.expressionEngine(), item, v);
        if (r.first != kSuccess) return fieldTypeError(command, j, k, "pid", r.second);
        std::int64_t n = 0;
        if (!to_int32(v, n))
            return fieldTypeError(command, j, k, "pid", "Integer value is out of range");
        if (static_cast<std::int64_t>(ids.size()) >= kMaxPartIdsPerField)
            return fieldTypeError(command, j, k, "pid", "Part id range too large");
        ids.push_back(static_cast<std::int32_t>(n));
    }
    return parse_ok();
}

ParseResult convertFields(Command& command, FieldRow& row, std::vector<PartExpansion>& expansions,
                          const std::vector<std::string>& fields,
                          const std::vector<std::string>& signature, std::int32_t j) {
    static const std::regex kFcn(R"(\bfcn\s*\(\s*([^()]*)\s*\))", std::regex::ECMAScript);
    std::string entityType;
    ExpressionEngine& engine = command.expressionEngine();
    for (std::size_t kk = 0; kk < fields.size() && kk < signature.size(); ++kk) {
        const auto k = static_cast<std::int32_t>(kk);
        const std::string& t = signature[kk];
        std::string x = trimWhitespace(fields[kk]);
        if (x.empty()) continue;
        if (t == "parameter") {
            if (x.find('=') == std::string::npos) return fieldTypeError(command, j, k, t, "");
            storeText(row[kk], std::move(x));
        } else if (t == "string") {
            storeText(row[kk], std::move(x));
        } else if (t == "entype") {
            std::string u = toUpper(x);
            // The classic reader takes an entity type by its number too ("6" for "P"): both
            // readers must read the same decks, so a number that is a code takes its name.
            if (!parseEntityType(u).second) u = entityTypeNameOfCode(u);
            if (!parseEntityType(u).second)
                return fieldTypeError(command, j, k, t, "Unknown entity type '" + toUpper(x) + "'");
            entityType = u;
            storeText(row[kk], std::move(u));
        } else if (t == "double") {
            if (x.size() >= 3) {
                const std::size_t at = x.find("crv");
                if (at != std::string::npos) x.replace(at, 3, "fcn");
            }
            if (x.size() < 3 || x.find("fcn") == std::string::npos) {
                double v = 0.0;
                const ParseResult r = fieldToNumber(engine, x, v);
                if (r.first != kSuccess) return fieldTypeError(command, j, k, t, r.second);
                row[kk] = v;
                continue;
            }
            std::smatch m;
            if (!std::regex_search(x, m, kFcn)) return fieldTypeError(command, j, k, t, "");
            double v = 0.0;
            const ParseResult r = fieldToNumber(engine, trimWhitespace(m[1].str()), v);
            if (r.first != kSuccess) return fieldTypeError(command, j, k, t, r.second);
            std::int64_t n = 0;
            if (!to_int32(v, n))
                return fieldTypeError(command, j, k, t, "Integer value is out of range");
            const std::int64_t id = n + command.includeContext().referenceOffset;
            if (!in_int32(id))
                return fieldTypeError(command, j, k, t, "Integer value is out of range");
            storeText(row[kk], std::to_string(id));
        } else {
            const std::int64_t o = idOffsetFor(command, t, entityType);
            if (command.type() == 154 && t == "pid") {
                std::vector<std::int32_t> ids;
                const ParseResult r = expandPartIds(command, x, j, k, ids);
                if (r.first != kSuccess) return r;
                for (std::int32_t id : ids) {
                    const std::int64_t n = static_cast<std::int64_t>(id) + o;
                    if (!in_int32(n))
                        return fieldTypeError(command, j, k, t, "Integer value is out of range");
                    expansions.emplace_back(k, static_cast<std::int32_t>(n));
                }
                continue;
            }
            double v = 0.0;
            const ParseResult r = fieldToNumber(engine, x, v);
            if (r.first != kSuccess) return fieldTypeError(command, j, k, t, r.second);
            std::int64_t n = 0;
            if (!to_int32(v, n))
                return fieldTypeError(command, j, k, t, "Integer value is out of range");
            if (n >= 0) n += o;
            // An id beyond the 32-bit range after its include offset would wrap around.
            if (!in_int32(n))
                return fieldTypeError(command, j, k, t, "Integer value is out of range");
            row[kk] = static_cast<std::int32_t>(n);
        }
    }
    return parse_ok();
}

} // namespace tervane::input_parser
