#include "input_parser/object_commands.hpp"

#include "input_parser/expression_engine.hpp"
#include "input_parser/fields.hpp"
#include "input_parser/parser_hooks.hpp"
#include "input_parser/schema_fields.hpp"
#include "input_parser/text_helpers.hpp"
#include "platform/object_library.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

namespace tervane::input_parser {

namespace fs = std::filesystem;

// ---- Python code ----

PythonCode::~PythonCode() = default;

ParseResult PythonCode::parse() {
    resetErrorPosition();
    if (bodyLines_.empty()) return parse_ok();
    std::string name = trimWhitespace(bodyLines_.front());
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    fs::path path(name);
    if (!path.is_absolute() && !sourceFile_.empty())
        path = fs::path(sourceFile_).parent_path() / path;
    path = path.lexically_normal();
    std::string source;
    for (std::size_t k = 1; k < bodyLines_.size(); ++k) {
        source += bodyLines_[k];
        source += '\n';
    }
    clearLines();
    const std::string text = path.string();
    // The record of code blocks could not keep a longer name, and a module it cannot carry
    // into a continued run is refused here, at the block, rather than at the end of reading.
    if (text.size() >= kPythonCodeNameLimit)
        return {kError, "Python module path has " + std::to_string(text.size()) +
                            " bytes; at most " + std::to_string(kPythonCodeNameLimit - 1) +
                            " fit: " + text};
    const auto [ok, message] = registerPythonModule(text, source);
    if (!ok) return {kError, message};
    py_code_add_(text, source);
    return parse_ok();
}

// ---- object library ----

namespace {

constexpr std::int32_t kObject = 123;
constexpr std::int32_t kMatObject = 116;

void split_lines(const char* text, std::int32_t length, std::vector<std::string>& into) {
    if (text == nullptr || length <= 0) return;
    const std::string_view all(text, static_cast<std::size_t>(length));
    std::size_t from = 0;
    while (from < all.size()) {
        const std::size_t lf = all.find('\n', from);
        if (lf == std::string_view::npos) {
            into.emplace_back(all.substr(from));
            break;
        }
        into.emplace_back(all.substr(from, lf - from));
        from = lf + 1;
    }
}

extern "C" void appendObjectText(const char* text, std::int32_t* length, void* context) {
    if (length == nullptr || context == nullptr) return;
    split_lines(text, *length, *static_cast<std::vector<std::string>*>(context));
}

extern "C" void storeObjectFile(const char* name, const char* text, std::int32_t* length) {
    if (name == nullptr || length == nullptr) return;
    if (fs::path(name).extension() != ".py" || std::strlen(name) >= kPythonCodeNameLimit) return;
    py_code_add_(name, text == nullptr || *length <= 0
                           ? std::string()
                           : std::string(text, static_cast<std::size_t>(*length)));
}

// A zero leaves a setting as it is, so that an empty field keeps its default.
void read_int(const FieldValue& v, std::int32_t& into) {
    if (const auto* i = std::get_if<std::int32_t>(&v); i && *i != 0) into = *i;
}
void read_int64(const FieldValue& v, std::int64_t& into) {
    if (const auto* i = std::get_if<std::int32_t>(&v); i && *i != 0) into = *i;
}
void read_real(const FieldValue& v, double& into) {
    double x = 0.0;
    if (const auto* d = std::get_if<double>(&v))
        x = *d;
    else if (const auto* i = std::get_if<std::int32_t>(&v))
        x = *i;
    else if (const auto* s = std::get_if<std::string>(&v))
        x = std::strtod(s->c_str(), nullptr);
    if (x != 0.0) into = x;
}
std::string text_of(const FieldValue& v) {
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
}

} // namespace

struct TrvLib::Fetch {
    std::vector<FieldRow> rows;
    std::vector<std::int32_t> rowLines; // 1-based body line of each row
    std::map<std::string, double> locals;
    std::vector<std::string> records;
    std::string objectId;
    std::int32_t calibration = 0;
    std::int32_t revision = 0;
};

TrvLib::TrvLib(std::string keywordName, ExpressionEngine* expressionEngine,
               InputParser* inputParser, std::string sourceFile, std::int32_t firstLine,
               IncludeContext includeContext, CommandSchema schema, CommandScope scope)
    : Command(std::move(keywordName), expressionEngine, inputParser, std::move(sourceFile),
              firstLine, std::move(includeContext), std::move(schema), std::move(scope)) {}

TrvLib::~TrvLib() = default;

ParseResult TrvLib::parse() {
    resetErrorPosition();
    includeTransform_ = IncludeTransform{};
    Fetch fetch;
    std::string title;
    std::int32_t i = 0;
    const auto& signatures = schema_.signatures();
    auto stop = [&](ParseResult r) {
        clearLines();
        generatedLines_.clear();
        return r;
    };
    for (std::size_t j = 0; j < bodyLines_.size(); ++j) {
        std::string& line = bodyLines_[j];
        line = trimWhitespace(line);
        if (i == 0 && schema_.titleAllowed() && !line.empty() && line.front() == '"' &&
            line.rfind('"') == line.size() - 1 && line.size() > 1 && title.empty()) {
            title = unquote(line);
            continue;
        }
        if (signatures.empty()) break;
        const std::size_t s = std::min<std::size_t>(
            static_cast<std::size_t>(std::min(i, schema_.repeatFrom())), signatures.size() - 1);
        std::vector<std::string> signature = signatures[s];
        // The object's own id offsets are read as written: the reader adds the enclosing
        // include's offsets to everything read inside the object, once.
        if (type() == kObject && s == 1)
            for (std::string& t : signature)
                if (t == "nid" || t == "eid" || t == "pid" || t == "mid" || t == "gid") t = "int";
        std::vector<std::string> fields = splitFields(line);
        FieldRow row = defaultFieldValues(signature);
        const auto jj = static_cast<std::int32_t>(j);
        ParseResult r = checkFieldCount(*this, fields, signature, jj);
        if (r.first != kSuccess) return stop(r);
        std::vector<PartExpansion> expansions;
        r = convertFields(*this, row, expansions, fields, signature, jj);
        if (r.first != kSuccess) return stop(r);
        fetch.rows.push_back(std::move(row));
        fetch.rowLines.push_back(jj + 1);
        ++i;
    }
    clearLines();
    generatedLines_.clear();
    if (type() == kObject && keywordName_ == "OBJECT") return fetchObject(fetch);
    if (type() == kMatObject && keywordName_ == "MAT_OBJECT") return fetchMaterialObject(fetch);
    return {kError, "Unsupported TrvLib object command"};
}

ParseResult TrvLib::parseParameterLine(const std::string& p, std::string& name, double& value,
                                       const std::map<std::string, double>& locals) {
    name.clear();
    value = 0.0;
    if (p.empty()) return parse_ok();
    const std::size_t eq = p.find('=');
    if (eq == std::string::npos) return {kError, "Invalid parameter line (missing '='): " + p};
    name = trimWhitespace(p.substr(0, eq));
    std::string e = trimWhitespace(p.substr(eq + 1));
    e = expressionEngine_->substituteLocals(e, locals);
    e = expressionEngine_->substituteParameters(e);
    if (e.empty()) return parse_ok();
    return expressionEngine_->evaluate(e, value);
}

ParseResult TrvLib::addParameterRecord(Fetch& fetch, std::size_t k) {
    const FieldRow& row = fetch.rows[k];
    const std::string p = row.empty() ? std::string() : text_of(row[0]);
    std::string name;
    double value = 0.0;
    const ParseResult r = parseParameterLine(p, name, value, fetch.locals);
    if (r.first != kSuccess) {
        setErrorLine(fetch.rowLines[k]);
        return r;
    }
    if (!name.empty()) fetch.locals[name] = value;
    char number[512];
    std::snprintf(number, sizeof number, "%f", value);
    fetch.records.push_back(name + " = " + number + ", " +
                            (row.size() > 1 ? text_of(row[1]) : std::string()));
    return parse_ok();
}

std::string TrvLib::packParameterRecords(const std::vector<std::string>& records) {
    std::string packed;
    packed.reserve(records.size() * kParameterRecordLength);
    for (const std::string& r : records) {
        std::string field = r.substr(0, std::min(r.size(), kParameterRecordLength));
        field.resize(kParameterRecordLength, ' ');
        packed += field;
    }
    return packed;
}

ParseResult TrvLib::fetchMaterialObject(Fetch& fetch) {
    std::int32_t materialId = 0;
    if (!fetch.rows.empty()) {
        const FieldRow& first = fetch.rows.front();
        if (!first.empty()) fetch.objectId = text_of(first[0]);
        if (first.size() > 1) read_int(first[1], materialId);
        if (first.size() > 2) read_int(first[2], fetch.calibration);
        if (first.size() > 3) read_int(first[3], fetch.revision);
        const std::int64_t id = materialId + idOffsetFor(*this, "mid", "");
        materialId =
            static_cast<std::int32_t>(std::clamp<std::int64_t>(id, -2147483647 - 1, 2147483647));
        fetch.objectId = unquote(fetch.objectId);
    }
    for (std::size_t k = 1; k < fetch.rows.size(); ++k) {
        const ParseResult r = addParameterRecord(fetch, k);
        if (r.first != kSuccess) return r;
    }
    if (fetch.objectId.empty()) return {kError, "No object ID found"};
    sourceFile_ = fetch.objectId;
    const std::string packed = packParameterRecords(fetch.records);
    std::string text;
    const std::int32_t status = object_library_load_material(
        fetch.objectId, fetch.calibration, fetch.revision, materialId, idBase_,
        static_cast<std::int32_t>(fetch.records.size()), packed, text);
    if (status != 0) return {kError, "Failed to load material object"};
    idBase_ += kObjectIdBaseStep;
    split_lines(text.data(), static_cast<std::int32_t>(text.size()), generatedLines_);
    return parse_ok();
}

ParseResult TrvLib::fetchObject(Fetch& fetch) {
    IncludeTransform& t = includeTransform_;
    auto row = [&](std::size_t k) -> const FieldRow* {
        return k < fetch.rows.size() ? &fetch.rows[k] : nullptr;
    };
    if (const FieldRow* r = row(0)) {
        if (!r->empty()) fetch.objectId = text_of((*r)[0]);
        if (r->size() > 1) read_int((*r)[1], fetch.calibration);
        if (r->size() > 2) read_int((*r)[2], fetch.revision);
        fetch.objectId = unquote(fetch.objectId);
    }
    if (const FieldRow* r = row(1)) {
        for (std::size_t k = 0; k < 3 && k < r->size(); ++k)
            read_real((*r)[k], t.scale[k]);
        std::int64_t* offsets[] = {&t.nodeOffset, &t.elementOffset, &t.partOffset,
                                   &t.materialOffset, &t.referenceOffset};
        for (std::size_t k = 0; k < 5 && k + 3 < r->size(); ++k)
            read_int64((*r)[k + 3], *offsets[k]);
    }
    if (const FieldRow* r = row(2))
        for (std::size_t k = 0; k < 3; ++k) {
            if (k < r->size()) read_real((*r)[k], t.referencePoint[k]);
            if (k + 3 < r->size()) read_real((*r)[k + 3], t.targetPoint[k]);
        }
    if (const FieldRow* r = row(3))
        for (std::size_t k = 0; k < 3; ++k) {
            if (k < r->size()) read_real((*r)[k], t.axisVector[k]);
            if (k + 3 < r->size()) read_real((*r)[k + 3], t.planeVector[k]);
        }
    for (std::size_t k = 4; k < fetch.rows.size(); ++k) {
        const ParseResult r = addParameterRecord(fetch, k);
        if (r.first != kSuccess) return r;
    }
    if (fetch.objectId.empty()) return {kError, "No object ID found"};
    sourceFile_ = fetch.objectId;
    // The context's matrix already holds the enclosing placement and the convert block's
    // length factor.
    makeIncludeTransform(t.transform, includeContext_.transform, {1.0, 1.0, 1.0}, t.referencePoint,
                         t.targetPoint, t.axisVector, t.planeVector, t.scale, t.orientationFlag);
    t.unitFactor = includeContext_.unitFactor;
    const std::string packed = packParameterRecords(fetch.records);
    const std::int32_t status = object_library_load_object(
        fetch.objectId, fetch.calibration, fetch.revision, appendObjectText, &generatedLines_,
        storeObjectFile, static_cast<std::int32_t>(fetch.records.size()), packed);
    if (status != 0) return {kError, "Failed to load object"};
    return parse_ok();
}

} // namespace tervane::input_parser
