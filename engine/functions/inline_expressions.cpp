/*
 * Finds expressions in fixed-width command text, evaluates them one at a time through function
 * slot 1, and splices the results back in. The bracket and parameter routines share one scheme:
 * scan a padded copy, record where each expression opens and closes together with its value, then
 * rebuild the text in a single pass. Because the copy keeps its positions until that pass, the
 * recorded places stay valid however long the values are. The expansion routines and the filling
 * of empty fields do nothing while the switch is 0; stripping blanks ignores the switch.
 */
#include "functions/inline_expressions.hpp"

#include "core/fortran_format.hpp"
#include "core/text.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"

#include <cmath>
#include <cstdio>

namespace tervane {

std::int32_t inline_expansion_switch = 0;

namespace {

constexpr std::int32_t kLine = 160;
constexpr std::int32_t kField = 80;
constexpr std::int32_t kMaxExpressions = 100;
constexpr std::int32_t kValueText = 20;
constexpr std::int32_t kInlineSlot = 1;

struct Expression {
    // Both ends are replaced: the brackets themselves, or the "%" and the last character of the
    // name.
    std::int32_t open = 0, close = 0; // 0-based positions of the expression's first and last
    double value = 0.0;
    std::string text; // of a text result
};

bool is_word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a bracket's text asks to be evaluated.
bool wants_evaluation(const std::string& s, std::int32_t from, std::int32_t to) {
    // A lower-case r with one digit 1 to 9 counts only as a whole word, so "r1" triggers
    // evaluation but "r12" and "bar1" do not.
    for (std::int32_t i = from; i <= to; ++i) {
        const char c = s[static_cast<std::size_t>(i)];
        if (c == '%' || c == '(' || c == ')' || c == '+') return true;
        if (c == 'r' && i + 1 <= to) {
            const char d = s[static_cast<std::size_t>(i + 1)];
            const bool before = i > from && is_word_char(s[static_cast<std::size_t>(i - 1)]);
            const bool after = i + 2 <= to && is_word_char(s[static_cast<std::size_t>(i + 2)]);
            if (d >= '1' && d <= '9' && !before && !after) return true;
        }
    }
    return false;
}

// Compiles positions first..last (1-based) of text into slot 1 and evaluates it anew (slot 1
// serves every expression, so its cache must not answer).
void evaluate(std::string& text, std::int32_t first, std::int32_t last, Expression& e) {
    std::int32_t expr_class = 0;
    function_compile(kInlineSlot, text, first, last, expr_class);
    double buffer[kFunctionTokens] = {};
    // Cleared first, so that a count of 20 left by an earlier text result cannot make this number
    // look like text.
    function_result_count = 0;
    function_eval(kInlineSlot, EvalBuffer{buffer, nullptr, kFunctionTokens}, 0, 0, 2, 0, 0);
    const double* codes = nullptr;
    if (function_result_count == kParmValueCount) {
        codes = buffer;
        e.value = kEvalTextMarker;
    } else if (buffer[0] == kEvalTextCellMarker) {
        // Here the marker takes the first cell and the character codes follow it; in the other
        // text form the codes start at cell 0.
        codes = buffer + 1;
        e.value = kEvalTextCellMarker;
    } else {
        e.value = buffer[0];
    }
    if (codes == nullptr) return;
    for (std::int32_t i = 0; i < kParmValueCount; ++i) {
        const long code = std::lround(codes[i]);
        // A code outside 1..255 ends the text, so shorter texts need no length of their own.
        if (code <= 0 || code > 255) break;
        e.text += static_cast<char>(code);
    }
}

// The value written into the line: 0, an integer, a text, or a real of 20 characters.
std::string value_text(const Expression& e, double tolerance) {
    const double v = e.value;
    // Zero has to leave first, since the integer test below divides by |v|.
    if (v == 0.0) return "0";
    if (v == kEvalTextMarker || v == kEvalTextCellMarker) return e.text;
    const double below = std::floor(v);
    // The tolerance is relative, so large values lose their fraction: at 1e-8, 1000000000.5 gives
    // 0.5 / 1e9 = 5e-10 and is written as 1000000000. The 1e15 limit also keeps the digits within
    // the buffer.
    if (std::fabs(v - below) / std::fabs(v) < tolerance && std::fabs(below) < 1.0e15) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.0f", below);
        return digits;
    }
    return std::string(text::trim(ffmt::E(v, kValueText, 13, 0, 1)));
}

std::string piece(const std::string& s, std::int32_t from, std::int32_t to) {
    // Empty when an expression starts the line, ends it or directly follows another one.
    if (to < from) return {};
    return std::string(text::trim(std::string_view(s).substr(
        static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1))));
}

// The text before the first expression, then per expression its value between blanks and the
// text up to the next expression.
std::string rebuild(const std::string& s, const Expression* ex, std::int32_t count,
                    std::int32_t used, double tolerance) {
    std::string out = piece(s, 0, ex[0].open - 1);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t next = i + 1 < count ? ex[i + 1].open - 1 : used - 1;
        out += " " + value_text(ex[i], tolerance) + " " + piece(s, ex[i].close + 1, next);
    }
    return text::adjustl(out);
}

} // namespace

void line_expand_brackets(std::string& line) {
    if (inline_expansion_switch == 0) return;
    std::string s = text::field(line, kLine);
    const std::int32_t used = static_cast<std::int32_t>(text::len_trim(s));
    // The bound cannot be reached: an evaluated bracket takes at least three characters, so 160
    // characters hold at most 53, and an 80-character field holds at most 80 references.
    Expression ex[kMaxExpressions];
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < used && count < kMaxExpressions; ++i) {
        if (s[static_cast<std::size_t>(i)] != '[') continue;
        std::int32_t depth = 1, j = i + 1;
        for (; j < used; ++j) {
            char& c = s[static_cast<std::size_t>(j)];
            if (c == '[') {
                // Inner brackets become blanks even when the outer one is not evaluated, so
                // "[[1,2],[3,4]]" ends up as "[ 1,2 , 3,4 ]".
                c = ' ';
                ++depth;
            } else if (c == ']') {
                if (--depth == 0) break;
                c = ' ';
            }
        }
        if (depth != 0) break; // an unbalanced "[" stays in the line
        if (wants_evaluation(s, i + 1, j - 1)) {
            Expression& e = ex[count++];
            e.open = i;
            e.close = j;
            // The 1-based range takes in both outer brackets: "[" at index i is position i + 1 and
            // "]" at index j is position j + 1.
            evaluate(s, i + 1, j + 1, e);
            s[static_cast<std::size_t>(i)] = ' ';
            s[static_cast<std::size_t>(j)] = ' ';
        }
        // Scanning resumes behind the closing bracket, whether or not the text was evaluated.
        i = j;
    }
    if (count == 0) {
        line = s;
        return;
    }
    line = text::field(rebuild(s, ex, count, used, 1.0e-8), kLine);
}

void line_expand_params(std::string& field, std::int32_t length) {
    if (inline_expansion_switch == 0) return;
    std::string s = text::field(field, kField);
    // Once a reference is replaced, the field is rebuilt from these first characters only; with
    // none found it is left untouched.
    const std::int32_t used = std::min(std::max(length, 0), kField);
    Expression ex[kMaxExpressions];
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < used && count < kMaxExpressions; ++i) {
        if (s[static_cast<std::size_t>(i)] != '%') continue;
        std::int32_t j = i + 1;
        while (j < used) {
            const char c = s[static_cast<std::size_t>(j)];
            if (!((c >= '0' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z'))) break;
            ++j;
        }
        Expression& e = ex[count++];
        e.open = i;
        e.close = j - 1;
        evaluate(s, i + 1, j, e);
        i = j - 1;
    }
    if (count == 0) return;
    field = text::field(rebuild(s, ex, count, used, 1.0e-7), kField);
}

void line_fill_empty_fields(std::string& text, std::int32_t length) {
    if (inline_expansion_switch == 0) return;
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), text.size());
    std::string out;
    out.reserve(n + 8);
    char last = '\0';
    for (std::size_t i = 0; i < n && out.size() < n; ++i) {
        const char c = text[i];
        // With room to spare, ",,3" becomes "0,0,3". Blanks do not count as content, so ", ," is
        // filled too, but nothing is added after a final comma.
        if (c == ',' && (last == ',' || last == '\0')) out += '0';
        out += c;
        if (c != ' ') last = c;
    }
    // The last step may have added two characters, so this cuts an overrun as well as padding a
    // short result.
    out.resize(n, ' ');
    text.replace(0, n, out);
}

void line_strip_blanks(std::string& line, std::int32_t position) {
    if (position > kLine) return;
    std::string s = text::field(line, kLine);
    // Positions below 1 are taken as 1; the characters before the start keep their blanks.
    const std::size_t from = static_cast<std::size_t>(std::max(position, 1) - 1);
    std::string out = s.substr(0, from);
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i] != ' ') out += s[i];
    line = text::field(out, kLine);
}

void inline_expressions_reset() {
    inline_expansion_switch = 0;
}

} // namespace tervane
