/*
 * Compiles one expression into an ordered list of operation records for a slot of the function
 * table. function_compile has the text tokenised, folds signs, expands parameters and stores the
 * tokens; CodeGen then loads a working copy, reduces it from the innermost group outwards and
 * stores the records. Records name their operands and results by slot position, so the working
 * copy is recoded and cleared in place and its gaps are not closed up. Values are computed
 * alongside for checks and index lookups, but a known value does not shorten the record list.
 * Errors end the run, so no caller sees a half-compiled slot.
 */
#include "functions/function_compiler.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/units.hpp"
#include "core/command_source.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_math.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t N = kFunctionTokens;

// Codes of the working copy beyond the token codes.
constexpr std::int32_t kLiteral = fop::literal;      // a literal or a value computed here
constexpr std::int32_t kNamed = fop::named_value;    // a context, built-in or parameter value
constexpr std::int32_t kBoundOpen = fop::group_open; // bounds of a reduced group
constexpr std::int32_t kBoundClose = fop::group_close;

constexpr std::int32_t kErrInvalid = 49, kErrSqrt = 71, kErrOperation = 186;
constexpr std::int32_t kErrBeforeParen = 196, kErrAfterParen = 197, kErrCross = 238;
constexpr std::int32_t kErrVectorLength = 239, kErrUndefined = 258, kErrNoArguments = 305;

// How a name of the language is applied.
enum class Shape {
    none,    // not a function name
    unary,   // one operand: (operand, 0, operand, code, word 5), value in place
    nullary, // no operand; stands alone or with an empty group
    list,    // argument list: (first, last, name slot, code, word 5, group end)
    python,  // user Python function: (name slot, 0, name slot, code, 0, group end)
    vector,  // normalize, dot, cross over (first, last, name slot, code, 0, group end)
    // Two operands: (name slot, first a, last a, code, 0, first b, last b, count a, count b).
    matmul,
    matrix, // transp, inv: (name slot, first, last, code, 0, group end), in place
    // Four arguments: (name slot, group start, group end - 1, code, 0, group end); the result
    // needs more slots than the arguments fill.
    rotmat,
};

// The order of the tests matters: Python codes lie above 618 and must be taken before the range
// check, and the unary predicates come before the switch. A code from 200 to 618 that no other
// test claims counts as a list function, so a new code of another shape has to be added here.
Shape shape_of(std::int32_t c) {
    if (c >= tok::python_first && c <= tok::python_last) return Shape::python;
    if (c < 200 || c > 618) return Shape::none;
    if (expr_is_math_unary(c) || expr_is_model_unary(c)) return Shape::unary;
    switch (c) {
    case 248:
    case 249:
    case 250:
    case 251:
    case 603:
    case 614:
        return Shape::nullary;
    case 266:
    case 267:
    case 268:
        return Shape::vector;
    case 269:
        return Shape::matmul;
    case 270:
    case 272:
        return Shape::matrix;
    case 271:
        return Shape::rotmat;
    default:
        return Shape::list;
    }
}

// Records whose result a sign in front of them negates through word 10.
bool negates_through_flag(std::int32_t c) {
    // Codes 266 to 272 can yield several slots from one record. One flag on that record turns the
    // sign of the whole result, where negating by value would need a record per slot.
    return (c >= 266 && c <= 272) || c == 454 || c == 456 || c == 491 ||
           (c >= tok::python_first && c <= tok::python_last);
}

bool is_sign(std::int32_t c) {
    return c == tok::plus || c == tok::minus;
}
bool is_logic(std::int32_t c) {
    return c >= tok::and_ && c <= tok::eqeq;
}

[[noreturn]] void fail(std::int32_t number) {
    msg_error(-1, -1, -1, -1, number, 1);
    program_exit_(1);
}

[[noreturn]] void fail_console(const std::string& line) {
    std::cout << line << std::endl;
    program_exit_(1);
}

// The token list between the tokeniser and the stored slot; room for the expansion of vector
// parameters beyond 100 entries, which is cut at 100 when stored.
struct TokenList {
    // The token arrays handed to expr_parse must hold kExprMaxTokens entries; the extra room
    // serves rewrite_parameters, where one reference can grow into a whole group.
    static constexpr int kRoom = 3 * N;
    std::array<std::int32_t, kRoom> code{};
    std::array<std::int32_t, kRoom> ival{};
    std::array<double, kRoom> rval{};
    std::array<std::int32_t, kRoom> bracket{};
    std::int32_t count = 0;

    // Closes the gap by moving the tail down in all four arrays together, then zeroes the freed
    // entries, because code 0 is what later steps take as an empty slot.
    void erase(std::int32_t i, std::int32_t n = 1) {
        for (std::int32_t k = i; k + n < count; ++k) {
            code[k] = code[k + n];
            ival[k] = ival[k + n];
            rval[k] = rval[k + n];
            bracket[k] = bracket[k + n];
        }
        for (std::int32_t k = std::max(count - n, 0); k < count; ++k) {
            code[k] = ival[k] = bracket[k] = 0;
            rval[k] = 0.0;
        }
        count = std::max(count - n, 0);
    }
};

std::int32_t parm_size(std::int32_t p) {
    return at(ip_parm_size, p);
}
bool parm_is_text(std::int32_t p) {
    return at(ip_parm_type, p) == kParmTypeText;
}
// Parameters and elements both count from 1 and each parameter owns a block of kParmValueCount
// values, so element 2 of parameter 3 is entry 2 * kParmValueCount + 2. The value is as stored,
// without unit conversion.
double parm_raw(std::int32_t p, std::int32_t e) {
    return at(ip_parm_value, static_cast<std::int64_t>(kParmValueCount) * (p - 1) + e);
}
// Two entries per parameter, quantity first and unit system second: parameter 3 has them at 5 and
// 6. Quantity 0 means that callers do no conversion.
std::int32_t parm_quantity(std::int32_t p) {
    return at(ip_parm_unit, 2LL * (p - 1) + 1);
}
std::int32_t parm_system(std::int32_t p) {
    return at(ip_parm_unit, 2LL * (p - 1) + 2);
}

[[noreturn]] void fail_undefined(std::int32_t p) {
    const std::string name = parm_name(p);
    msg_error_text(-1, -1, -1, -1, kErrUndefined, 1, name, 1,
                   static_cast<std::int32_t>(name.size()));
    program_exit_(1);
}

// Steps before storing: signs folded into literals, a leading "(+" dropped, room for the
// matrix of "rotmat", adjacent signs merged.
void rewrite_signs(TokenList& t) {
    // A "-" joins the literal behind it only where it cannot be a subtraction: at the start, after
    // a comma or after a comparison. In "2-3" the sign stays an operator, and behind "(" it is
    // left to CodeGen::reduce.
    for (std::int32_t i = 0; i + 1 < t.count; ++i) {
        if (t.code[i] != tok::minus || t.code[i + 1] != tok::literal) continue;
        const bool after_start = i == 0 || t.code[i - 1] == tok::comma || is_logic(t.code[i - 1]);
        if (!after_start) continue;
        // The integer is taken from the real before the real changes sign; with the two lines
        // swapped it would come out positive.
        t.ival[i + 1] = -expr_to_int(t.rval[i + 1]);
        t.rval[i + 1] = -t.rval[i + 1];
        t.erase(i);
    }
    if (t.count >= 3 && t.code[0] == tok::open && t.code[1] == tok::plus && t.code[2] >= 3000)
        t.erase(1);

    // The result of rotmat takes 11 slots. "(a,b,c,d)" spans 8 from its bracket up to the closing
    // one, so three empty slots behind the bracket make it 11, which is the least
    // CodeGen::argument_list accepts.
    for (std::int32_t i = 0; i + 1 < t.count; ++i) {
        if (t.code[i] != 271 || t.code[i + 1] != tok::open) continue;
        const std::int32_t bracket = i + 1; // position bracket + 1 counted from 1
        if (bracket + 1 >= N - 4) {
            for (std::int32_t k = bracket + 1; k <= bracket + 3 && k < N; ++k) {
                t.code[k] = t.ival[k] = t.bracket[k] = 0;
                t.rval[k] = 0.0;
            }
            t.count = std::max(t.count, std::min(bracket + 4, N));
            continue;
        }
        const std::int32_t moved = std::min(t.count + 3, N);
        // Runs from the top down, since each entry is read three places below where it is written;
        // upwards, it would copy entries already overwritten.
        for (std::int32_t k = moved - 1; k >= bracket + 4; --k) {
            t.code[k] = t.code[k - 3];
            t.ival[k] = t.ival[k - 3];
            t.rval[k] = t.rval[k - 3];
            t.bracket[k] = t.bracket[k - 3];
        }
        for (std::int32_t k = bracket + 1; k <= bracket + 3; ++k) {
            t.code[k] = t.ival[k] = t.bracket[k] = 0;
            t.rval[k] = 0.0;
        }
        t.count = moved;
    }

    // Drops empty entries at the end only. Those reserved for rotmat lie inside the list and must
    // stay.
    while (t.count > 0 && t.code[t.count - 1] == 0)
        --t.count;
    // The position does not advance after a merge, so longer runs collapse too: "---" becomes "+-"
    // and then "-". The last branch covers "++" and "-+", where the first sign is the result.
    std::int32_t i = 0;
    while (i + 1 < t.count) {
        const std::int32_t a = t.code[i], b = t.code[i + 1];
        if (!is_sign(a) || !is_sign(b)) {
            ++i;
            continue;
        }
        if (a == tok::minus && b == tok::minus) {
            t.code[i] = tok::plus;
            t.erase(i + 1);
        } else if (a == tok::plus && b == tok::minus) {
            t.erase(i);
        } else {
            t.erase(i + 1);
        }
    }
}

// Parameter references become element codes; an indexed reference with a literal or
// parameter index is resolved, a vector or matrix parameter is expanded into a group.
void rewrite_parameters(const TokenList& in, TokenList& out, std::int32_t expr_class) {
    // Entries past kRoom are dropped without a message. The bracket flag is not passed on, so
    // later steps recognise an index group by its bounds alone.
    auto put = [&](std::int32_t code, std::int32_t ival, double rval) {
        if (out.count >= TokenList::kRoom) return;
        out.code[out.count] = code;
        out.ival[out.count] = ival;
        out.rval[out.count] = rval;
        ++out.count;
    };
    for (std::int32_t i = 0; i < in.count; ++i) {
        const std::int32_t c = in.code[i];
        if (c <= tok::literal) {
            put(c, in.ival[i], in.rval[i]);
            continue;
        }
        const std::int32_t p = c - tok::literal;
        std::int32_t code = 0;
        if (in.bracket[i] == 1) {
            const bool three =
                i + 3 < in.count && in.code[i + 1] == tok::open && in.code[i + 3] == tok::close;
            // Resolves p(i) at once when the index is a single token. A literal gives its value
            // and a parameter its first element, unconverted; another token, such as a context
            // name, ends the run.
            if (three) {
                const std::int32_t x = in.code[i + 2];
                double index = 0.0;
                if (x == tok::literal)
                    index = in.rval[i + 2];
                else if (x > tok::literal)
                    index = parm_raw(x - tok::literal, 1);
                else
                    fail_console("Invalid index");
                if (!function_parm_code(p, expr_nint(index), code)) fail_undefined(p);
                put(code, 0, 0.0);
                // Passes over "(", the index and ")"; the loop's own step then leaves the name.
                i += 3;
                continue;
            }
            // The index is computed at run time (element selection); the reference stands
            // for the parameter through its first element.
            function_parm_code(p, 1, code);
            // The index group stays in the list behind this code. CodeGen::select_pass later finds
            // the two side by side and takes the parameter number back out of the stored code.
            put(code, 0, 0.0);
            continue;
        }
        const std::int32_t size = parm_size(p);
        if (size <= 1 || parm_is_text(p)) {
            function_parm_code(p, 1, code);
            put(code, 0, 0.0);
            continue;
        }
        // Elements are written row by row with ";" between rows and no commas. Six values in two
        // rows become: open, e1 e2 e3, ";", e4 e5 e6, an empty slot, close. Both max calls keep
        // the divisors at 1 or more.
        const std::int32_t rows = std::max(at(ip_parm_nrow, p), 1);
        const std::int32_t per_row = std::max(size / rows, 1);
        const std::int32_t q = parm_quantity(p);
        put(kBoundOpen, 0, 0.0);
        for (std::int32_t e = 1; e <= size && e <= kParmValueCount; ++e) {
            double value = parm_raw(p, e);
            // This converted value is what the slot stores. CodeGen::load reads the parameter
            // again for its working copy and does not use it.
            if (expr_class >= 2 && q != 0) value = unit_convert(value, q, parm_system(p));
            function_parm_code(p, e, code);
            put(code, 0, value);
            if (e % per_row == 0 && e < size) put(tok::semicolon, 0, 0.0);
        }
        // The empty slot behind the last element counts as part of the operand in operand_range
        // and gives matmul room for its result.
        put(0, 0, 0.0);
        put(kBoundClose, 0, 0.0);
    }
}

// One run of operand slots found by operand_range.
struct Range {
    // True only with at least one value in the run; operand_range returns an empty Range
    // otherwise.
    bool found = false;
    std::int32_t first = 0, last = 0; // first and last value slot (last + 1 when that is empty)
    std::int32_t lo = 0, hi = 0;      // every slot of the run, bounds and separators included
    std::int32_t count = 0;           // values
    // Counts slots, not values: separators and a trailing empty slot are included.
    std::int32_t length() const { return last - first + 1; }
};

// Serves one slot once: load, run and store must be called in that order, after the tokens are in
// the table. The stored tokens are read but not changed; the reduction works on the copy held
// here.
class CodeGen {
  public:
    CodeGen(std::int32_t slot, std::int32_t node_offset, std::int32_t geometry_offset)
        : slot_(slot), node_offset_(node_offset), geometry_offset_(geometry_offset) {}

    void load();
    void run();
    void store() const;

  private:
    // Operators, function names and group bounds have codes below 3000, so this one comparison
    // separates operands from everything else.
    bool is_value(std::int32_t k) const { return code_[k] >= 3000; }
    // Gives end when nothing is left, and prev_filled gives begin. Callers must compare with the
    // group limits before using the slot, as the limits lie outside the group's contents.
    std::int32_t next_filled(std::int32_t k, std::int32_t end) const {
        ++k;
        while (k < end && code_[k] == 0)
            ++k;
        return k;
    }
    std::int32_t prev_filled(std::int32_t k, std::int32_t begin) const {
        --k;
        while (k > begin && code_[k] == 0)
            --k;
        return k;
    }
    std::int32_t matching_close(std::int32_t open, std::int32_t end) const;
    std::int32_t record(const FunctionOp& op);
    std::int32_t transform_word(std::int32_t code) const;
    Range operand_range(std::int32_t from, std::int32_t dir, std::int32_t gs,
                        std::int32_t ge) const;

    void reduce(std::int32_t gs, std::int32_t ge);
    void power_pass(std::int32_t gs, std::int32_t ge);
    bool negation_target(std::int32_t minus, std::int32_t ge, std::int32_t& first,
                         std::int32_t& last) const;
    void negate(std::int32_t first, std::int32_t last);
    void select_pass(std::int32_t gs, std::int32_t ge);
    void apply_pass(std::int32_t gs, std::int32_t ge);
    void binary_pass(std::int32_t gs, std::int32_t ge, bool additive);
    void argument_list(std::int32_t gs, std::int32_t ge);

    std::int32_t slot_, node_offset_, geometry_offset_;
    // Working copy, slots 1..N; 0 and N + 1 are the bounds of the whole list.
    std::array<std::int32_t, N + 2> code_{};
    std::array<double, N + 2> value_{};
    std::array<bool, N + 2> known_{};          // value fixed at compile time
    std::array<std::int32_t, N + 2> source_{}; // record that produced the slot's value
    // Records count from 1; entry 0 stays unused, so that 0 in source_ can mean that no record is
    // tied to the slot.
    std::array<FunctionOp, kFunctionMaxOps + 1> ops_{};
    std::int32_t nops_ = 0;
};

// Fills the working copy and reduces the many operand codes to two, literal and named. The
// original code remains readable through function_code, which select_pass depends on.
void CodeGen::load() {
    for (std::int32_t k = 1; k <= N; ++k) {
        const std::int32_t c = function_code(slot_, k);
        double v = function_value(slot_, k);
        bool known = false;
        std::int32_t w = c;
        if (c >= tok::context_first && c <= tok::context_last) {
            // The index is the code less 3000, so 3001 reads eval_context[1]; built-ins subtract
            // 3900 in the same way. These are the values of the moment, hence known stays false
            // and no check at compile time relies on them.
            v = eval_context[static_cast<std::size_t>(c - 3000)];
            w = kNamed;
        } else if (c >= tok::builtin_first && c <= tok::builtin_last) {
            v = eval_builtins[static_cast<std::size_t>(c - 3900)];
            w = kNamed;
        } else if (c > tok::literal) {
            // Converts whenever the parameter has a quantity, whatever the class of the
            // expression. An element beyond the parameter's size ends the run with its name; a
            // text parameter keeps the stored real.
            std::int32_t p = 0, e = 0;
            function_parm_decode(c, p, e);
            if (!parm_is_text(p)) {
                if (e > std::max(parm_size(p), 1)) fail_undefined(p);
                v = parm_raw(p, e);
                const std::int32_t q = parm_quantity(p);
                if (q != 0) v = unit_convert(v, q, parm_system(p));
            }
            at(ip_parm_used, p) = 1;
            known = true;
            w = kNamed;
        } else if (c == tok::literal) {
            known = true;
        }
        code_[static_cast<std::size_t>(k)] = w;
        value_[static_cast<std::size_t>(k)] = v;
        known_[static_cast<std::size_t>(k)] = known;
    }
    std::int32_t last = N;
    while (last > 0 && code_[last] == 0)
        --last;
    // A number directly before "(" has no operator, as in "2(3+4)". Parameters and other named
    // values pass this test, because for them the group may be an index.
    for (std::int32_t k = 1; k < N; ++k)
        if (code_[k] == kLiteral && code_[k + 1] == tok::open) fail(kErrBeforeParen);
    // Looks at the end of the list, so "(1+2)3" stops here.
    if (last > 1 && code_[last] == kLiteral && code_[last - 1] == tok::close) fail(kErrAfterParen);
}

// The returned number is what callers put into source_ for results that negate may have to trace
// back to their record.
std::int32_t CodeGen::record(const FunctionOp& op) {
    if (nops_ >= kFunctionMaxOps)
        fail_console("Error: Expression needs more than " + std::to_string(kFunctionMaxOps) +
                     " operations");
    ops_[static_cast<std::size_t>(++nops_)] = op;
    return nops_;
}

// Word 5 carries the id offset of the include: the node offset for codes 203 to 209, the geometry
// offset for the codes listed next, and 0 for the rest.
std::int32_t CodeGen::transform_word(std::int32_t c) const {
    if (c >= 203 && c <= 209) return node_offset_;
    if ((c >= 210 && c <= 213) || (c >= 231 && c <= 234) || c == 235 || c == 262)
        return geometry_offset_;
    return 0;
}

// Sees only bounds of groups already reduced, which holds for the groups inside the current one
// because run works from the inside out. Without a partner it returns end, so callers that clear
// both bounds should know which case they have.
std::int32_t CodeGen::matching_close(std::int32_t open, std::int32_t end) const {
    std::int32_t depth = 0;
    for (std::int32_t k = open; k < end; ++k) {
        if (code_[k] == kBoundOpen) ++depth;
        if (code_[k] == kBoundClose && --depth == 0) return k;
    }
    return end;
}

// The operand next to an operator: from `from` in direction dir, empty slots passed over, a
// run of operand slots and inner groups (with the separators inside them); a separator at the
// level of the group, or any other token, ends it.
Range CodeGen::operand_range(std::int32_t from, std::int32_t dir, std::int32_t gs,
                             std::int32_t ge) const {
    Range r;
    std::int32_t depth = 0;
    std::int32_t first = N + 1, last = 0;
    for (std::int32_t k = from; k > gs && k < ge; k += dir) {
        const std::int32_t c = code_[k];
        if (c == 0) continue;
        // Walking left, a group is entered through its closing bound, so the two bounds swap roles
        // with the direction.
        const bool opens = dir > 0 ? c == kBoundOpen : c == kBoundClose;
        const bool closes = dir > 0 ? c == kBoundClose : c == kBoundOpen;
        if (c >= 3000) {
            first = std::min(first, k);
            last = std::max(last, k);
            ++r.count;
        } else if (opens) {
            ++depth;
        } else if (closes) {
            // A bound met at depth 0 belongs to a group around the starting point, not to the
            // operand.
            if (depth == 0) break;
            --depth;
        } else if (!(depth > 0 && (c == tok::comma || c == tok::semicolon))) {
            break;
        }
        if (!r.found) r.lo = r.hi = k;
        r.found = true;
        r.lo = std::min(r.lo, k);
        r.hi = std::max(r.hi, k);
    }
    if (r.count == 0) return Range{};
    r.first = first;
    r.last = last;
    // Takes in the empty slot behind an expanded parameter. With the bounds in slots 1 and 6,
    // values in 2 to 4 and slot 5 empty, first is 2, last 5, length 4 and count 3, while lo and hi
    // are 1 and 6.
    if (last + 1 <= N && code_[last + 1] == 0) r.last = last + 1;
    return r;
}

// Picks the last "(" and the first ")" behind it, which is a group with no open bracket inside.
// For "(1+2)*(3+4)" that is "(3+4)", then "(1+2)", then the whole list.
void CodeGen::run() {
    for (;;) {
        std::int32_t open = 0;
        for (std::int32_t k = N; k >= 1 && open == 0; --k)
            if (code_[k] == tok::open) open = k;
        std::int32_t close = N + 1;
        if (open > 0) {
            for (std::int32_t k = open + 1; k <= N; ++k)
                if (code_[k] == tok::close) {
                    close = k;
                    break;
                }
            // Recoding the brackets as bounds keeps this group from being found again, which is
            // what lets the loop end.
            code_[open] = kBoundOpen;
            if (close <= N) code_[close] = kBoundClose;
            reduce(open, close);
        } else {
            reduce(0, N + 1);
            break;
        }
    }
    for (std::int32_t k = 1; k <= N; ++k)
        if (shape_of(code_[k]) != Shape::none) fail(kErrInvalid); // a name never applied
}

// The order of the passes is the precedence of the language: powers, functions, products, sums,
// then the argument list. The second power pass takes the powers whose base was a function or an
// element selection and had no value the first time.
void CodeGen::reduce(std::int32_t gs, std::int32_t ge) {
    power_pass(gs, ge);

    // The sign that opens the group: "+" is dropped; "-" negates the first operand after
    // it once functions have been applied to that operand.
    std::int32_t neg_first = 0, neg_last = 0;
    // Runs after the first power pass, so "-x^2" with a named x of 3 squares first and gives -9.
    // The target is fixed now but negated after apply_pass, so that "-sin(x)" changes the sine and
    // not its argument.
    const std::int32_t f = next_filled(gs, ge);
    if (f < ge && code_[f] == tok::plus) {
        code_[f] = 0;
    } else if (f < ge && code_[f] == tok::minus && negation_target(f, ge, neg_first, neg_last)) {
        code_[f] = 0;
    }

    select_pass(gs, ge);
    apply_pass(gs, ge);
    if (neg_first > 0) negate(neg_first, neg_last);
    power_pass(gs, ge);
    binary_pass(gs, ge, false);
    binary_pass(gs, ge, true);
    argument_list(gs, ge);
}

void CodeGen::power_pass(std::int32_t gs, std::int32_t ge) {
    // Bounds are passed over so that the reduced group in "(a+b)^2" serves as the base through its
    // one value.
    auto skipped = [&](std::int32_t c) { return c == 0 || c == kBoundOpen || c == kBoundClose; };
    for (std::int32_t k = gs + 1; k < ge; ++k) {
        if (code_[k] != tok::power) continue;
        std::int32_t b = k - 1;
        while (b > gs && skipped(code_[b]))
            --b;
        std::int32_t e = k + 1;
        while (e < ge && skipped(code_[e]))
            ++e;
        if (b <= gs || e >= ge || !is_value(b) || !is_value(e)) continue;
        std::int32_t before = b - 1;
        while (before > gs && skipped(code_[before]))
            --before;
        const std::int32_t pc = before > gs ? code_[before] : 0;
        // What stands before the base decides whether it is complete. In "sin(x)^2" the name is
        // still waiting, so the power is left for the second pass. An unreduced "^" before the
        // base also defers it, which keeps chains running from left to right: 2^3^2 is 8^2 = 64.
        const bool allowed = before <= gs ||
                             (pc >= tok::plus && pc <= tok::semicolon && pc != tok::power) ||
                             is_logic(pc);
        if (!allowed) continue;
        record(FunctionOp{b, e, b, fop::power});
        value_[b] = expr_power(value_[b], value_[e]);
        known_[b] = known_[b] && known_[e];
        code_[b] = kLiteral;
        source_[b] = 0;
        code_[k] = code_[e] = 0;
        value_[e] = 0.0;
    }
}

// What a "-" at position minus negates: the first operand after it, names passed over; an
// inner group as a whole.
bool CodeGen::negation_target(std::int32_t minus, std::int32_t ge, std::int32_t& first,
                              std::int32_t& last) const {
    // Names are passed over because a unary function leaves its result in its operand's slot, so
    // that slot is the right target once the function has been applied. An operator in the way
    // means there is nothing to negate.
    for (std::int32_t k = minus + 1; k < ge; ++k) {
        const std::int32_t c = code_[k];
        if (c == 0 || shape_of(c) != Shape::none) continue;
        if (c == kBoundOpen) {
            first = k;
            last = matching_close(k, ge);
            return true;
        }
        if (c >= 3000) {
            first = last = k;
            return true;
        }
        return false;
    }
    return false;
}

void CodeGen::negate(std::int32_t first, std::int32_t last) {
    std::int32_t v0 = 0;
    // The first value decides the method for the whole range, since a multi-slot result carries
    // the same source record in its slots.
    for (std::int32_t k = first; k <= last && v0 == 0; ++k)
        if (is_value(k)) v0 = k;
    if (v0 == 0) return;
    const std::int32_t src = source_[v0];
    if (src > 0 && negates_through_flag(ops_[src].w4)) {
        // Toggling lets two negations cancel. The flag acts on the entire result, so the values of
        // all slots from that record turn with it, even those outside first to last.
        ops_[src].w10 = 1 - ops_[src].w10;
        for (std::int32_t k = 1; k <= N; ++k)
            if (is_value(k) && source_[k] == src) value_[k] = -value_[k];
        return;
    }
    for (std::int32_t k = first; k <= last; ++k) {
        if (!is_value(k)) continue;
        record(FunctionOp{k, 0, k, fop::negate});
        value_[k] = -value_[k];
        code_[k] = kLiteral;
        source_[k] = 0;
    }
}

// x(i): a named value followed by a group that holds one operand.
void CodeGen::select_pass(std::int32_t gs, std::int32_t ge) {
    for (std::int32_t k = gs + 1; k < ge; ++k) {
        if (code_[k] != kNamed) continue;
        const std::int32_t j = next_filled(k, ge);
        if (j >= ge || code_[j] != kBoundOpen) continue;
        const std::int32_t m = matching_close(j, ge);
        std::int32_t index = 0, filled = 0;
        for (std::int32_t q = j + 1; q < m; ++q) {
            if (code_[q] == 0) continue;
            ++filled;
            if (is_value(q)) index = q;
        }
        // Groups with several values or unreduced tokens are no index and stay as they are.
        if (filled != 1 || index == 0) continue;
        // The working code says only "named"; the stored code tells a parameter from a context or
        // built-in name and holds the parameter number.
        const std::int32_t stored = function_code(slot_, k);
        if (stored <= tok::literal) fail(kErrBeforeParen); // only a parameter has elements
        std::int32_t p = 0, e = 0;
        function_parm_decode(stored, p, e);
        record(FunctionOp{k, index, k, fop::select, 0, p});
        const std::int32_t i = expr_nint(value_[index]);
        // With a known index in range the element is read now; otherwise 0.0 is a placeholder and
        // the record finds the element at run time.
        known_[k] = known_[index] && i >= 1 && i <= kParmValueCount;
        value_[k] = known_[k] ? parm_raw(p, i) : 0.0;
        code_[k] = kLiteral;
        source_[k] = 0;
        // Clearing the index and both bounds leaves one plain operand in the name's slot.
        code_[index] = code_[j] = code_[m] = 0;
    }
}

void CodeGen::apply_pass(std::int32_t gs, std::int32_t ge) {
    // A group that holds a single value is just that value.
    for (std::int32_t k = gs + 1; k < ge; ++k) {
        // Must come before the functions are applied: they look for a value in the next filled
        // slot, and a bound there would stop them. The bounds of the current group lie outside the
        // scan and are dropped when the group around it is reduced.
        if (code_[k] != kBoundOpen) continue;
        const std::int32_t m = matching_close(k, ge);
        std::int32_t filled = 0, values = 0;
        for (std::int32_t q = k + 1; q < m; ++q) {
            if (code_[q] == 0) continue;
            ++filled;
            if (is_value(q)) ++values;
        }
        if (filled == 1 && values == 1 && m < ge) code_[k] = code_[m] = 0;
    }
    // Functions of one operand, and the names that need none.
    for (std::int32_t k = gs + 1; k < ge; ++k) {
        const std::int32_t c = code_[k];
        const Shape s = shape_of(c);
        if (s == Shape::unary) {
            const std::int32_t j = next_filled(k, ge);
            if (j >= ge || !is_value(j)) continue;
            const std::int32_t r = record(FunctionOp{j, 0, j, c, transform_word(c)});
            // Model functions have no value until run time, so only mathematical ones are
            // computed, and only from known operands. Code 227 with a known negative operand ends
            // the run here; code 217 gives 1 from 0 upwards and 0 below.
            if (expr_is_math_unary(c) && known_[j]) {
                if (c == 227 && value_[j] < 0.0) fail(kErrSqrt);
                value_[j] =
                    c == 217 ? (value_[j] >= 0.0 ? 1.0 : 0.0) : expr_math_unary(c, value_[j]);
            } else {
                known_[j] = false;
            }
            code_[j] = kLiteral;
            source_[j] = r;
            code_[k] = 0;
        } else if (s == Shape::nullary) {
            // Reached when the name stands alone. With an empty group behind it, argument_list has
            // already replaced the name by its result.
            source_[k] = record(FunctionOp{k, 0, k, c});
            code_[k] = kLiteral;
            value_[k] = 0.0;
            known_[k] = false;
        }
    }
    // A "-" after a separator or a comparison negates the operand that follows.
    for (std::int32_t k = gs + 1; k < ge; ++k) {
        if (code_[k] != tok::minus) continue;
        const std::int32_t before = prev_filled(k, gs);
        const std::int32_t pc = before > gs ? code_[before] : 0;
        // A "-" behind a value is a subtraction and is left for binary_pass. As functions have
        // been applied by now, the target in "max(1,-sin(x))" is the finished sine.
        if (pc != tok::comma && pc != tok::semicolon && !is_logic(pc)) continue;
        std::int32_t first = 0, last = 0;
        if (!negation_target(k, ge, first, last)) continue;
        code_[k] = 0;
        negate(first, last);
    }
}

// Called first for products and then for sums. Each call runs from left to right and writes
// results where the next operator finds its left operand, so 8-3-2 becomes 5-2 and then 3.
void CodeGen::binary_pass(std::int32_t gs, std::int32_t ge, bool additive) {
    for (std::int32_t k = gs + 1; k < ge; ++k) {
        const std::int32_t c = code_[k];
        const bool multiplicative =
            c == tok::times || c == tok::divide || c == tok::times_neg || c == tok::divide_neg;
        if (additive ? !is_sign(c) : !multiplicative) continue;
        const Range left = operand_range(k - 1, -1, gs, ge);
        const Range right = operand_range(k + 1, 1, gs, ge);
        if (!left.found || !right.found) fail(kErrOperation);
        // A single value combines with a vector of any length; two vectors in a sum must match in
        // count.
        if (additive && left.count > 1 && right.count > 1 && left.count != right.count)
            fail(kErrVectorLength);
        // The result takes the slots of the longer operand. In "2*(1,2,3)" the left has length 1
        // and the right 5 with its commas, so the vector's slots receive it. Division and
        // subtraction keep the left side whatever the lengths.
        const bool to_left = left.length() >= right.length() || c == tok::divide ||
                             c == tok::divide_neg || c == tok::minus;
        const Range& dest = to_left ? left : right;
        const Range& other = to_left ? right : left;
        FunctionOp op{left.first, dest.first, dest.last, c, 0, other.first, other.last};
        if (additive) {
            op.w8 = left.count;
            op.w9 = right.count;
        }
        record(op);

        // Gathered before the loops below recode the result and clear the other operand;
        // afterwards the flags would no longer describe the inputs.
        bool known = true;
        for (std::int32_t q = left.lo; q <= right.hi; ++q)
            if (is_value(q)) known = known && known_[q];
        expr_range_op(code_.data(), value_.data(), op);
        for (std::int32_t q = dest.first; q <= dest.last; ++q) {
            if (!is_value(q)) continue;
            code_[q] = kLiteral;
            known_[q] = known;
            source_[q] = 0;
        }
        // Clears from lo to hi so that bounds and separators go too; leftovers would cut later
        // operands short.
        for (std::int32_t q = other.lo; q <= other.hi; ++q) {
            code_[q] = 0;
            value_[q] = 0.0;
        }
        code_[k] = 0;
    }
}

// The group in front of which stands a name that takes an argument list becomes its
// arguments.
void CodeGen::argument_list(std::int32_t gs, std::int32_t ge) {
    // A name needs a slot in front of the bracket, so a group in slot 1 and the whole list (gs is
    // 0) have none.
    if (gs < 2) return;
    const std::int32_t nm = gs - 1;
    const std::int32_t c = code_[nm];
    const Shape s = shape_of(c);
    // Unary names wait for apply_pass of the surrounding group, where this group's bounds are
    // dropped first.
    if (s == Shape::none || s == Shape::unary) return;

    std::array<std::int32_t, N> values{};
    std::int32_t count = 0;
    for (std::int32_t k = gs + 1; k < ge; ++k) {
        const std::int32_t t = code_[k];
        if (t >= 3000)
            values[static_cast<std::size_t>(count++)] = k;
        else if (!(t == 0 || t == tok::comma || t == tok::semicolon || t == kBoundOpen ||
                   t == kBoundClose))
            fail(kErrInvalid);
    }
    // An empty argument list is recorded with both limits on the opening bound.
    const std::int32_t first = count > 0 ? values[0] : gs;
    const std::int32_t last = count > 0 ? values[static_cast<std::size_t>(count - 1)] : first;
    auto clear = [&](std::int32_t a, std::int32_t b) {
        for (std::int32_t k = a; k <= b; ++k) {
            code_[k] = 0;
            value_[k] = 0.0;
            known_[k] = false;
            source_[k] = 0;
        }
    };
    auto result = [&](std::int32_t k, std::int32_t r) {
        code_[k] = kLiteral;
        value_[k] = 0.0;
        known_[k] = false;
        source_[k] = r;
    };

    switch (s) {
    case Shape::list:
    case Shape::nullary:
    case Shape::python: {
        // These two names accept an empty group but no argument.
        if ((c == 603 || c == 614) && count > 0) fail(kErrNoArguments);
        FunctionOp op{first, last, nm, c, transform_word(c), ge};
        if (s == Shape::python) op = FunctionOp{nm, 0, nm, c, 0, ge};
        const std::int32_t r = record(op);
        // Code 214 is computed as the minimum and 215 as the maximum, provided the arguments are
        // known; for other codes m is discarded. This has to be done before clear, which zeroes
        // the argument values.
        bool known = c == 214 || c == 215;
        double m = c == 214 ? 1.0e20 : -1.0e20;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t k = values[static_cast<std::size_t>(i)];
            known = known && known_[k];
            m = c == 214 ? std::min(m, value_[k]) : std::max(m, value_[k]);
        }
        clear(gs, ge);
        result(nm, r);
        if (known) {
            value_[nm] = m;
            known_[nm] = true;
        }
        break;
    }
    case Shape::vector: {
        if (c == 268 && count != 6) fail(kErrCross);
        const std::int32_t r = record(FunctionOp{first, last, nm, c, 0, ge});
        // Code 266 keeps the group with its bounds and separators, 267 leaves one value in the
        // name's slot, and 268 leaves three in the name's slot and the two behind it. Three
        // adjacent values without separators still read as one operand in operand_range.
        if (c == 266) { // the vector keeps its place
            code_[nm] = 0;
            for (std::int32_t i = 0; i < count; ++i)
                result(values[static_cast<std::size_t>(i)], r);
        } else if (c == 267) {
            clear(gs, ge);
            result(nm, r);
        } else {
            clear(gs + 2, ge);
            result(nm, r);
            result(gs, r);
            result(gs + 1, r);
        }
        break;
    }
    case Shape::matmul: {
        // The two operands are the runs on either side of the one "," at the level of the
        // group.
        std::int32_t comma = 0, commas = 0, depth = 0;
        for (std::int32_t k = gs + 1; k < ge; ++k) {
            if (code_[k] == kBoundOpen) ++depth;
            if (code_[k] == kBoundClose) --depth;
            if (code_[k] == tok::comma && depth == 0) {
                ++commas;
                comma = k;
            }
        }
        std::int32_t na = 0, nb = 0, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int32_t k = values[static_cast<std::size_t>(i)];
            // Without exactly one separating comma everything counts as operand a, nb stays 0, and
            // the missing layout below ends the run.
            if (commas == 1 && k > comma) {
                if (nb++ == 0) b1 = k;
                b2 = k;
            } else {
                if (na++ == 0) a1 = k;
                a2 = k;
            }
        }
        // Two expanded one-row parameters of three values show why this slot counts: in
        // "matmul(p,q)" a1 is slot 4 and the last value slot 13. With the empty slot 14 the span
        // is 11, just what a 3 by 3 result needs.
        if (b2 > 0 && b2 + 1 < ge && code_[b2 + 1] == 0) ++b2;
        std::int32_t rows = 0, cols = 0; // result layout
        const bool a_mat = na == 6 || na == 9, b_mat = nb == 6 || nb == 9;
        if (na == 2 && nb == 2)
            rows = cols = 2;
        else if ((na == 2 && nb == 4) || (na == 4 && nb == 2))
            rows = 1, cols = 2;
        else if (na == 4 && nb == 4)
            rows = cols = 2;
        else if (na == 3 && nb == 3)
            rows = cols = 3;
        else if ((na == 3 && b_mat) || (a_mat && nb == 3))
            rows = 1, cols = 3;
        else if (a_mat && b_mat)
            rows = cols = 3;
        // One slot per value and one ";" between rows: 9 + 2 = 11 for 3 by 3, and 3 for a single
        // row. The result is written from a1 on and must not run past the second operand.
        const std::int32_t needed = rows * cols + rows - 1;
        if (rows == 0 || b2 - a1 + 1 < needed)
            fail_console("Error: matmul " + std::to_string(na) + " " + std::to_string(nb));
        const std::int32_t r = record(FunctionOp{nm, a1, a2, c, 0, b1, b2, na, nb});
        // The outer bounds at gs and ge survive and enclose the result, so it acts as one operand
        // in the group around it.
        clear(gs + 1, ge - 1);
        code_[nm] = 0;
        std::int32_t k = a1;
        for (std::int32_t i = 0; i < rows; ++i) {
            for (std::int32_t j = 0; j < cols; ++j)
                result(k++, r);
            if (i + 1 < rows) code_[k++] = tok::semicolon;
        }
        break;
    }
    case Shape::matrix: {
        // Accepts 4 or 9 values and writes the result over them, so separators and bounds already
        // fit.
        if (count != 4 && count != 9)
            fail_console(std::string(c == 270 ? "Error: transp " : "Error: inv ") +
                         std::to_string(count));
        const std::int32_t r = record(FunctionOp{nm, first, last, c, 0, ge});
        code_[nm] = 0;
        for (std::int32_t i = 0; i < count; ++i)
            result(values[static_cast<std::size_t>(i)], r);
        break;
    }
    case Shape::rotmat: {
        // The 3 by 3 result takes the group's 11 first slots: three rows and two ";".
        if (count != 4 || ge - gs < 11) fail(kErrInvalid);
        const std::int32_t r = record(FunctionOp{nm, gs, ge - 1, c, 0, ge});
        clear(gs, ge - 1);
        // The first result overwrites the opening bound at gs, so the name's slot takes over as
        // the bound; the closing one at ge was not cleared.
        code_[nm] = kBoundOpen;
        for (std::int32_t i = 0; i < 11; ++i) {
            if (i == 3 || i == 7)
                code_[gs + i] = tok::semicolon;
            else
                result(gs + i, r);
        }
        break;
    }
    default:
        break;
    }
}

// Writes the records and their number; the working copy is given up. The value slots still filled
// give the size of the result, 1 for a scalar and 3 for a vector of three.
void CodeGen::store() const {
    for (std::int32_t r = 1; r <= nops_; ++r)
        function_op_set(slot_, r, ops_[static_cast<std::size_t>(r)]);
    function_length(slot_) = nops_;
    std::int32_t values = 0;
    for (std::int32_t k = 1; k <= N; ++k)
        if (code_[k] >= 3000) ++values;
    function_result_count = values;
}

} // namespace

// Compiles positions start to end of text into the slot, replacing what it held. On return
// expr_class and flags describe the expression, and the text itself may have changed, as
// expr_parse edits it in place.
void function_compile(std::int32_t slot, char* text, std::int32_t text_length, std::int32_t start,
                      std::int32_t end, std::int32_t& expr_class, std::int32_t* flags,
                      std::int32_t keep_class, std::int32_t transform, std::int32_t rewrite) {
    if (function_table_slots() < slot) function_table_reserve(slot);

    std::array<std::int32_t, 5> offsets{};
    // Without an include the offsets stay 0. Their order is node, element, part, material,
    // geometry; CodeGen needs the first and the last for word 5.
    if (transform > 0) {
        include_id_offsets(offsets[0], offsets[1], offsets[2], transform);
        include_id_offsets_mg(offsets[3], offsets[4], transform);
    }
    std::array<std::int32_t, kExprFlagWords> local_flags{};
    // expr_parse needs an array to write to, so a local one stands in when the caller passes none.
    // It has to be cleared here, as the tokeniser sets flags but does not reset them.
    std::int32_t* arg_flags = flags != nullptr ? flags : local_flags.data();
    for (int k = 0; k < kExprFlagWords; ++k)
        arg_flags[k] = 0;

    TokenList raw;
    expr_parse(start, end, raw.code.data(), raw.ival.data(), raw.rval.data(), raw.bracket.data(),
               raw.count, text, text_length, expr_class, arg_flags, keep_class, offsets.data(),
               rewrite);
    // Signs come first because this step moves the bracket flags along with their tokens, and
    // rewrite_parameters still reads them; the list it builds no longer has them.
    rewrite_signs(raw);
    TokenList list;
    rewrite_parameters(raw, list, expr_class);

    // load reads all N entries, so those beyond the new list must be empty and not left from an
    // earlier expression.
    function_slot_clear(slot);
    for (std::int32_t k = 0; k < std::min(list.count, N); ++k) {
        function_code(slot, k + 1) = list.code[static_cast<std::size_t>(k)];
        function_value(slot, k + 1) = list.rval[static_cast<std::size_t>(k)];
        function_int(slot, k + 1) = list.ival[static_cast<std::size_t>(k)];
    }

    CodeGen gen(slot, offsets[0], offsets[4]);
    gen.load();
    gen.run();
    gen.store();

    // An expression of class 2 or 3 that uses one of the three flagged arguments becomes class 3,
    // and the flags are then cleared. In classes 0 and 1 the flags are returned to the caller as
    // found.
    if ((arg_flags[0] != 0 || arg_flags[1] != 0 || arg_flags[2] != 0) && expr_class >= 2) {
        expr_class = 3;
        for (int k = 0; k < kExprFlagWords; ++k)
            arg_flags[k] = 0;
    }
}

// Passes the string's own characters, so shifted ids and blanked quotes show up in the caller's
// string; its length stays the same.
void function_compile(std::int32_t slot, std::string& text, std::int32_t start, std::int32_t end,
                      std::int32_t& expr_class, std::int32_t* flags, std::int32_t keep_class,
                      std::int32_t transform, std::int32_t rewrite) {
    function_compile(slot, text.data(), static_cast<std::int32_t>(text.size()), start, end,
                     expr_class, flags, keep_class, transform, rewrite);
}

// Works on a copy so that the caller's text is left alone, and returns the class. An empty text
// gives the positions 1 to 0, which the tokeniser takes as an empty expression.
std::int32_t function_compile(std::int32_t slot, const std::string& text) {
    std::string copy = text;
    std::int32_t expr_class = 0;
    function_compile(slot, copy, 1, static_cast<std::int32_t>(copy.size()), expr_class);
    return expr_class;
}

} // namespace tervane
