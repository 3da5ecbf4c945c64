/*
 * Turns the body lines of table, function and set blocks into stored records. Each parse() walks
 * bodyLines_ with a little state that says whether a title, a header or data may come next, gets
 * its numbers through the shared expression engine, appends to its own record list and clears the
 * lines before it returns. Failures carry a one-based line and, where one field is to blame, a
 * column, both set just before the lines are dropped. Tables are also handed to the engine, so
 * that later expressions can read them. Include offsets shift function and set ids here, while
 * table ids stay as written.
 */
#include "input_parser/data_commands.hpp"

#include "input_parser/expression_engine.hpp"
#include "input_parser/fields.hpp"
#include "input_parser/text_helpers.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <regex>

namespace tervane::input_parser {

namespace {

// The size test keeps a lone quote mark from passing as both its own opening and closing mark.
// Blanks outside the quotes make the line an ordinary one.
bool is_title_line(const std::string& line) {
    return line.size() >= 2 && line.front() == '"' && line.back() == '"';
}

// Halves away from zero; false beyond the 32-bit range (NaN included).
bool round_int32(double v, std::int32_t& out) {
    const double r = std::round(v);
    // The range is tested before the cast, because converting a double that does not fit is
    // undefined behaviour. Rounding comes first, so 2147483647.4 is accepted as 2147483647 while
    // 2147483647.5 is refused. On failure out keeps its old value.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    out = static_cast<std::int32_t>(r);
    return true;
}

// Takes 64 bits so that callers can add an include offset first and test the sum before narrowing
// it.
bool fits_int32(std::int64_t v) {
    return v >= -2147483648LL && v <= 2147483647LL;
}

// The two ids of a member text, unsigned decimal digits only; false for anything else. Ids
// beyond 63 bits count as out of range (the caller refuses them).
bool id_range(const std::string& text, std::int64_t& first, std::int64_t& last, bool& huge) {
    // Compiled once and reused, since this runs for each member field. regex_match must cover the
    // whole text, so "-3", "1..5x" and "1.." are refused rather than read in part.
    static const std::regex kRange(R"((\d+)\.\.(\d+))", std::regex::ECMAScript);
    static const std::regex kSingle(R"((\d+))", std::regex::ECMAScript);
    auto number = [&](const std::string& digits) -> std::int64_t {
        // Eighteen digits always fit in 64 bits, so stoll cannot throw. Leading zeros count
        // towards the limit. A longer text yields 0 with huge set, so a caller has to look at huge
        // before it uses the value.
        if (digits.size() > 18) {
            huge = true;
            return 0;
        }
        return std::stoll(digits);
    };
    huge = false;
    std::smatch m;
    if (std::regex_match(text, m, kRange)) {
        first = number(m[1].str());
        last = number(m[2].str());
        return true;
    }
    if (std::regex_match(text, m, kSingle)) {
        first = last = number(m[1].str());
        return true;
    }
    return false;
}

} // namespace

// ---- Table ----

Table::~Table() = default;

// Gives exactly as many values as there are columns: missing ones stay 0 and surplus ones are
// dropped. With three columns, a line holding 1 and 2 becomes 1, 2, 0, and an empty line becomes a
// row of zeros. A negative count gives an empty row.
std::vector<double> Table::readRow(ExpressionEngine& engine, const std::string& line,
                                   std::int32_t columns) {
    std::vector<double> row(static_cast<std::size_t>(std::max(columns, 0)), 0.0);
    if (line.empty()) return row;
    const std::vector<double> values = parseNumericLine(engine, line);
    std::copy_n(values.begin(), std::min(values.size(), row.size()), row.begin());
    return row;
}

// Reads one table from the whole body: an optional title, a header line with the id and the column
// count, then one row per remaining line. counter stays 0 until the header has been read, which
// keeps a quoted line further down from being taken for a title.
ParseResult Table::parse() {
    resetErrorPosition();
    if (bodyLines_.empty()) return parse_ok();
    std::int32_t id = -1, columns = 0, counter = 0;
    std::string title;
    std::vector<std::vector<double>> rows;
    for (std::size_t j = 0; j < bodyLines_.size(); ++j) {
        std::string& line = bodyLines_[j];
        line = trimWhitespace(line);
        if (counter == 0 && schema_.titleAllowed() && title.empty() && is_title_line(line)) {
            title = unquote(line);
            continue;
        }
        if (counter == 0) {
            const std::vector<std::string> fields = splitFields(line);
            for (std::size_t k = 0; k < fields.size(); ++k) {
                const std::string x = trimWhitespace(fields[k]);
                std::int32_t n = 0;
                // A blank header field skips the evaluation and counts as 0.
                if (!x.empty()) {
                    double v = 0.0;
                    ParseResult r = expressionEngine_->evaluate(x, v);
                    if (r.first == kSuccess && !round_int32(v, n))
                        r = {kError, "Integer value is out of range in command *" + keywordName_};
                    if (r.first != kSuccess) {
                        setErrorLine(static_cast<std::int32_t>(j + 1));
                        setErrorColumn(static_cast<std::int32_t>(k + 1));
                        clearLines();
                        return r;
                    }
                }
                if (k == 0)
                    id = n;
                else
                    columns = n;
            }
            // The column count sizes every row, so a negative one cannot be read.
            if (columns < 0) {
                setErrorLine(static_cast<std::int32_t>(j + 1));
                clearLines();
                return {kError, "Invalid number of data columns"};
            }
            // More columns than a table holds: the solver's own table reading stops the run on
            // it with the count, so it is not reported twice; nothing is sized or defined here.
            if (columns > kMaxTableColumns) {
                clearLines();
                return parse_ok();
            }
            counter = 1;
            continue;
        }
        rows.push_back(readRow(*expressionEngine_, line, columns));
    }
    // The rows are needed twice, for the engine and for the record, so they must not be moved into
    // this call.
    expressionEngine_->setTable("table_data_" + std::to_string(id), rows, {});
    tables_.push_back(TableRecord{title, id, rows});
    clearLines();
    return parse_ok();
}

// Shows just the table stored last. The column count can come from the first row because readRow()
// gives all rows of a table the same width.
void Table::print() const {
    if (tables_.empty()) return;
    const TableRecord& t = tables_.back();
    std::cout << "Table ID: " << t.id << '\n';
    std::cout << "Number of columns: " << (t.rows.empty() ? 0 : t.rows.front().size()) << '\n';
    std::cout << "Number of rows: " << t.rows.size() << '\n';
    for (const auto& row : t.rows) {
        for (double v : row)
            std::cout << v << ' ';
        std::cout << '\n';
    }
    std::cout.flush();
}

// ---- Function ----

Function::~Function() = default;

// Alternates between two kinds of line, numbers and then the expression. A title may stand before
// either and does not change which is expected. A record is stored only when its expression line
// arrives, so a numbers line at the end of the body leaves nothing behind.
ParseResult Function::parse() {
    resetErrorPosition();
    if (bodyLines_.empty()) return parse_ok();
    FunctionRecord working;
    bool expectNumbers = true;
    for (const std::string& line : bodyLines_) {
        if (is_title_line(line)) {
            working.title = unquote(line);
            continue;
        }
        if (expectNumbers) {
            const std::vector<double> v = parseNumericLine(*expressionEngine_, line);
            // A value that is absent or NaN leaves its member untouched. The integer reader below
            // follows the same rule, since round_int32() refuses NaN.
            auto real = [&](std::size_t k, double& into) {
                if (k < v.size() && !std::isnan(v[k])) into = v[k];
            };
            auto integer = [&](std::size_t k, std::int32_t& into) {
                std::int32_t n = 0;
                if (k < v.size() && round_int32(v[k], n)) into = n;
            };
            integer(0, working.id);
            integer(1, working.derivative);
            real(2, working.valueAtZero);
            real(3, working.valueAtTime);
            integer(4, working.typeX);
            integer(5, working.typeY);
            // Widened before the addition, so that an id near the 32-bit limit cannot overflow in
            // the sum.
            const std::int64_t id =
                static_cast<std::int64_t>(working.id) + includeContext_.referenceOffset;
            if (fits_int32(id)) working.id = static_cast<std::int32_t>(id);
            expectNumbers = false;
            continue;
        }
        const std::vector<std::string> fields = splitFields(line);
        if (!fields.empty())
            working.expression = expressionEngine_->substituteParameters(
                expressionEngine_->substituteConstant(trimWhitespace(fields.front())));
        functions_.push_back(working);
        working.title.clear();
        expectNumbers = true;
    }
    clearLines();
    return parse_ok();
}

void Function::print() const {
    for (const FunctionRecord& f : functions_) {
        std::cout << "Command Title: " << f.title << std::endl;
        std::cout << "ID: " << f.id << std::endl;
        std::cout << "Derivative: " << f.derivative << std::endl;
        std::cout << "Function Value at Zero: " << f.valueAtZero << std::endl;
        std::cout << "Function Value at Time: " << f.valueAtTime << std::endl;
        std::cout << "Type X: " << f.typeX << std::endl;
        std::cout << "Type Y: " << f.typeY << std::endl;
        std::cout << "Expression: " << f.expression << std::endl;
    }
}

// ---- Set ----

Set::~Set() = default;

// The bounds come back in the order written, whereas parse() swaps them itself: "9..3" gives (9,
// 3) and "7" gives (7, 7). A bound beyond 32 bits is treated like malformed text.
IdRange Set::parseIdRange(const std::string& text) {
    std::int64_t first = 0, last = 0;
    bool huge = false;
    if (!id_range(text, first, last, huge) || huge || !fits_int32(first) || !fits_int32(last))
        return {};
    return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
}

// Reads any number of sets, each an id line followed by member lines. For SET_NODE with a node
// offset of 100 and no reference offset, the lines "10" and "1, 5..3, 20" give set 10 with members
// 101, 103, 104, 105, 120.
ParseResult Set::parse() {
    resetErrorPosition();
    const std::string& k = keywordName_;
    // Faces are shifted like nodes, and a keyword not listed here is not shifted. This offset is
    // for members only: the set id takes referenceOffset whatever the keyword.
    const std::int64_t offset = k == "SET_NODE" || k == "SET_FACE" ? includeContext_.nodeOffset
                                : k == "SET_ELEMENT"               ? includeContext_.elementOffset
                                : k == "SET_PART"                  ? includeContext_.partOffset
                                : k == "SET_GEOMETRY"              ? includeContext_.referenceOffset
                                                                   : 0;
    if (bodyLines_.empty()) return parse_ok();
    std::string title;
    std::vector<std::int32_t> members;
    std::int32_t setId = 0, counter = 0;
    // Field 0 means that the line as a whole is at fault, so no column is set. Sets already stored
    // from earlier lines of the block remain.
    auto fail = [&](std::size_t j, std::size_t field, ParseResult r) {
        setErrorLine(static_cast<std::int32_t>(j + 1));
        if (field != 0) setErrorColumn(static_cast<std::int32_t>(field));
        clearLines();
        return r;
    };
    for (std::size_t j = 0; j < bodyLines_.size(); ++j) {
        std::string& line = bodyLines_[j];
        line = trimWhitespace(line);
        if (schema_.titleAllowed() && (title.empty() || counter == 0) && is_title_line(line)) {
            // A second title would be taken for the set id.
            if (!title.empty())
                return fail(j, 0, {kError, "A second title line in command *" + keywordName_});
            title = unquote(line);
            continue;
        }
        const std::vector<std::string> fields = splitFields(line);
        if (counter == 0) {
            const std::string x = trimWhitespace(fields.empty() ? line : fields.front());
            double v = 0.0;
            ParseResult r = fieldToNumber(*expressionEngine_, x, v);
            std::int32_t n = 0;
            if (r.first == kSuccess &&
                (!round_int32(v, n) || !fits_int32(n + includeContext_.referenceOffset)))
                r = {kError, "Integer value is out of range in command *" + keywordName_};
            if (r.first != kSuccess) return fail(j, 1, r);
            setId = static_cast<std::int32_t>(n + includeContext_.referenceOffset);
        } else {
            for (std::size_t f = 0; f < fields.size(); ++f) {
                std::int64_t a = 0, b = 0;
                bool huge = false;
                // Fields that hold neither an id nor a range, blank ones among them, are passed
                // over without an error.
                if (!id_range(ExpressionEngine::removeBrackets(fields[f]), a, b, huge)) continue;
                // An overlong id arrives here as 0 with huge set. Without the test of huge it
                // would be skipped as a zero id instead of being refused below.
                if (!huge && (a <= 0 || b <= 0)) continue;
                if (a > b) std::swap(a, b);
                // A range is expanded id by id: a bound that no set can hold is refused
                // before any memory is taken for it.
                if (huge || b - a + 1 > kMaxSetMemberIds)
                    return fail(j, f + 1,
                                {kError, "More than " + std::to_string(kMaxSetMemberIds) +
                                             " ids in one set member in command *" + keywordName_});
                // After the swap b is the larger bound and a is at least 1, so testing the shifted
                // upper end is enough to catch an overflow before the loop narrows each id.
                if (!fits_int32(b + offset))
                    return fail(
                        j, f + 1,
                        {kError, "Integer value is out of range in command *" + keywordName_});
                for (std::int64_t id = a; id <= b; ++id)
                    members.push_back(static_cast<std::int32_t>(id + offset));
            }
        }
        ++counter;
        // Title lines do not count here. When the schema's number of lines is reached the set is
        // closed and the next line is read as a set id again; if it is never reached, the lines up
        // to the end of the body form one set.
        if (counter == schema_.linesPerInstance()) {
            counter = 0;
            storeSet(title, setId, members);
        }
    }
    // Stores a set whose lines ran out early. An id line left without members gives no record
    // here.
    if (!members.empty()) storeSet(title, setId, members);
    clearLines();
    return parse_ok();
}

// Stores one finished set and empties the caller's title and members, so that the next set in the
// same block starts clean. setId needs no reset, because the next id line overwrites it.
void Set::storeSet(std::string& title, std::int32_t setId, std::vector<std::int32_t>& members) {
    SetRecord r;
    // Assigns only the header part of the record. It has to read the title before the title is
    // cleared below.
    static_cast<InstanceHeader&>(r) = instanceHeader(firstLine_, title);
    r.set_id = setId;
    r.member_ids = members;
    r.int_values.reserve(members.size() + 1);
    r.int_values.push_back(setId);
    r.int_values.insert(r.int_values.end(), members.begin(), members.end());
    sets_.push_back(std::move(r));
    members.clear();
    title.clear();
}

void Set::print() const {
    for (const SetRecord& s : sets_) {
        std::cout << "Command ID: " << s.command_type << '\n';
        std::cout << "Command Name: " << s.name << '\n';
        std::cout << "Title: " << s.title << '\n';
        std::cout << "Set ID: " << s.set_id << '\n';
        for (std::int32_t id : s.member_ids)
            std::cout << "i: " << id << std::endl;
        std::cout << '\n';
    }
}

} // namespace tervane::input_parser
