#include "input_parser/include_command.hpp"

#include "input_parser/fields.hpp"
#include "input_parser/text_helpers.hpp"

#include <cmath>
#include <limits>

namespace tervane::input_parser {

namespace {
constexpr std::int32_t kInclude = 81;
} // namespace

Include::~Include() = default;

ParseResult Include::parse() {
    resetErrorPosition();
    ParseResult failure = parse_ok();
    std::int32_t group = 0, numeric = 0;
    bool titled = false;
    IncludeTransform& t = includeTransform_;
    std::vector<std::string> fields;
    for (std::size_t jj = 0; jj < bodyLines_.size(); ++jj) {
        std::string& line = bodyLines_[jj];
        line = trimWhitespace(line);
        if (group == 0) {
            if (schema_.titleAllowed() && !line.empty() && line.front() == '"' &&
                line.back() == '"' && line.size() >= 2 && !titled) {
                // A title of two quotes only leaves room for another.
                titled = line.size() > 2;
                continue;
            }
            if (schema_.type() == kInclude) {
                includeFile_ = line;
                group = 1;
                continue;
            }
        }
        // Every field is converted on its own so that the first one that fails can be named;
        // a failing field would otherwise become 0 unnoticed.
        splitFieldsInto(line, {}, fields);
        std::vector<double> values;
        values.reserve(fields.size());
        for (std::size_t k = 0; k < fields.size(); ++k) {
            double v = 0.0;
            const std::string_view x = trimView(fields[k]);
            const ParseResult r = fieldToNumber(*expressionEngine_, x, v);
            if (r.first != kSuccess && !x.empty() && failure.first == kSuccess &&
                line != "default") {
                setErrorLine(static_cast<std::int32_t>(jj + 1));
                setErrorColumn(static_cast<std::int32_t>(k + 1));
                failure = {kError, r.second + " in command *" + keywordName_};
            }
            values.push_back(v);
        }
        valueRows_.push_back(values);
        auto has = [&](std::size_t k) { return k < values.size() && !std::isnan(values[k]); };
        auto offset = [&](std::size_t k, std::int64_t& into) {
            if (!has(k)) return;
            const double r = std::round(values[k]);
            if (!(std::fabs(r) < 9.2e18)) {
                if (failure.first == kSuccess) {
                    setErrorLine(static_cast<std::int32_t>(jj + 1));
                    setErrorColumn(static_cast<std::int32_t>(k + 1));
                    failure = {kError, "Integer value is out of range in command *" + keywordName_};
                }
                return;
            }
            into = static_cast<std::int64_t>(r);
        };
        if (line != "default") {
            if (numeric == 0) {
                // A scale of 0 would collapse the included model onto its reference point; it
                // stands for 1, as the classic reader takes it.
                for (std::size_t k = 0; k < 3; ++k)
                    if (has(k)) t.scale[k] = values[k] == 0.0 ? 1.0 : values[k];
                offset(3, t.nodeOffset);
                offset(4, t.elementOffset);
                offset(5, t.partOffset);
                offset(6, t.materialOffset);
                offset(7, t.referenceOffset);
            } else if (numeric == 1) {
                for (std::size_t k = 0; k < 3; ++k) {
                    if (has(k)) t.referencePoint[k] = values[k];
                    if (has(k + 3)) t.targetPoint[k] = values[k + 3];
                }
            } else if (numeric == 2) {
                for (std::size_t k = 0; k < 3; ++k) {
                    if (has(k)) t.axisVector[k] = values[k];
                    if (has(k + 3)) t.planeVector[k] = values[k + 3];
                }
                if (has(6)) {
                    const double r = std::round(values[6]);
                    if (std::fabs(r) <= 2147483647.0)
                        t.orientationFlag = static_cast<std::int32_t>(r);
                }
            }
        }
        ++numeric;
        group = numeric == 3 ? 0 : group + 1;
    }
    // The context's matrix already holds the convert block's length factor (the reader puts
    // it there for every block), so the included lines are scaled by it exactly once.
    makeIncludeTransform(t.transform, includeContext_.transform, {1.0, 1.0, 1.0}, t.referencePoint,
                         t.targetPoint, t.axisVector, t.planeVector, t.scale, t.orientationFlag);
    t.unitFactor = includeContext_.unitFactor;
    clearLines();
    return failure;
}

} // namespace tervane::input_parser
