/*
 * Turns a piece of input text into a number by rewriting it step by step and then compiling it.
 * The engine keeps constants, scalars, vectors and tables by scope and name. evaluate strips
 * brackets, swaps a lone constant name for its code, replaces %-references and random draws with
 * numerals, marks trigonometric arguments as degrees, and hands the result to the compiler with
 * the engine's symbol table. Functions called from an expression are plain function pointers with
 * no engine argument, so they reach tables and node positions through file-level pointers, which
 * the constructor and each evaluation set again for tables.
 */
#include "input_parser/expression_engine.hpp"

#include "core/run_state.hpp"
#include "input_parser/text_helpers.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>

namespace tervane::input_parser {

namespace {

// "table" gets only its three numbers; the store and scope come from the engine that was
// built last or last began an evaluation.
const TableStore* g_tables = nullptr;
// Points at the engine's own scope string, not a copy, so a change of scope is seen without
// setting the pointer again.
const std::string* g_scope = nullptr;

// Uses find at both levels, so a lookup never creates an empty scope or table. Dereferences
// g_tables unchecked: the caller must have tested it.
const TableRows* table_rows(const std::string& scope, const std::string& name) {
    auto s = g_tables->find(scope);
    if (s == g_tables->end()) return nullptr;
    auto t = s->second.find(name);
    return t == s->second.end() ? nullptr : &t->second;
}

// Row and column count from 1. A missing table or an index outside it gives -1; fn_table tests the
// range first and so never passes that -1 on.
double table_element(const TableRows* rows, long long row, long long column) {
    if (!rows || row < 1 || row > static_cast<long long>(rows->size())) return -1.0;
    const std::vector<double>& r = (*rows)[static_cast<std::size_t>(row - 1)];
    if (column < 1 || column > static_cast<long long>(r.size())) return -1.0;
    return r[static_cast<std::size_t>(column - 1)];
}

// Shared by all engines in the process; while it is null, every node coordinate is NaN.
NodePositionService g_node_position = nullptr;

// A node that no command has given yet is no number, so that the field or parameter that
// asks for it is refused at its line.
double node_position(double id, int axis) {
    double value = std::numeric_limits<double>::quiet_NaN();
    // Written as a negated "less than" so that a NaN id fails too. The bound also keeps the
    // rounded id within 32 bits before the cast.
    if (g_node_position == nullptr || !(std::fabs(id) < 2147483647.0)) return value;
    // Ids go to the nearest integer, halves away from zero: 12.5 asks for node 13.
    const auto n = static_cast<std::int32_t>(std::lround(id));
    return g_node_position(n, axis, value) ? value : std::numeric_limits<double>::quiet_NaN();
}
// The axis is 0, 1 or 2 for xn, yn and zn.
double fn_xn(double id) {
    return node_position(id, 0);
}
double fn_yn(double id) {
    return node_position(id, 1);
}
double fn_zn(double id) {
    return node_position(id, 2);
}

// Drops the fraction toward zero: 2.9 gives 2 and -0.5 gives 0. The limits lie one beyond the
// 32-bit range because values such as 2147483647.5 still truncate to a valid integer, while
// anything further out would make the cast undefined.
long long truncate_to_int(double v) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0; // NaN and out of range: no index
    return static_cast<long long>(static_cast<std::int32_t>(v));
}

// table(3, 2, 1) reads row 2, column 1 of the table stored as "table_data_3". With no store, no
// such table or an index outside it, the result is 0 and not an error.
double fn_table(double a, double b, double c) {
    if (!g_tables) return 0.0;
    const std::string name = "table_data_" + std::to_string(truncate_to_int(a));
    const long long row = truncate_to_int(b), column = truncate_to_int(c);
    auto inRange = [&](const TableRows* rows) {
        return rows && row >= 1 && row <= static_cast<long long>(rows->size()) && column >= 1 &&
               column <= static_cast<long long>((*rows)[static_cast<std::size_t>(row - 1)].size());
    };
    // The range test is part of the choice of table: if the one in the unnamed scope is too small
    // for this row and column, the one in the current scope still gets its turn.
    if (const TableRows* rows = table_rows(std::string(), name); inRange(rows))
        return table_element(rows, row, column);
    if (g_scope && !g_scope->empty())
        if (const TableRows* rows = table_rows(*g_scope, name); inRange(rows))
            return table_element(rows, row, column);
    return 0.0;
}

// The step is 1 at zero itself. NaN also gives 1, since it is not less than zero.
double fn_heaviside(double x) {
    return x < 0.0 ? 0.0 : 1.0;
}
double fn_ln(double x) {
    return std::log(x);
}
// Has no zero result: sign(0) is 1, and so is the sign of NaN.
double fn_sign(double x) {
    return x < 0.0 ? -1.0 : 1.0;
}
// Compares after rounding, so d(2.4, 1.6) is 1 because both become 2. A NaN on either side gives
// 0.
double fn_d(double a, double b) {
    return std::round(a) == std::round(b) ? 1.0 : 0.0;
}
// The names ending in "r" take or return radians. wrapTrigArguments wants "(" right after "sin"
// and the like, so "sinr(" passes through it untouched.
double fn_sinr(double x) {
    return std::sin(x);
}
double fn_cosr(double x) {
    return std::cos(x);
}
double fn_tanr(double x) {
    return std::tan(x);
}
double fn_asinr(double x) {
    return std::asin(x);
}
double fn_acosr(double x) {
    return std::acos(x);
}
double fn_atanr(double x) {
    return std::atan(x);
}
// The arguments come in the order y, x, as in std::atan2.
double fn_atan2r(double y, double x) {
    return std::atan2(y, x);
}
double fn_sinhr(double x) {
    return std::sinh(x);
}
double fn_coshr(double x) {
    return std::cosh(x);
}
double fn_tanhr(double x) {
    return std::tanh(x);
}
double fn_asinhr(double x) {
    return std::asinh(x);
}
double fn_acoshr(double x) {
    return std::acosh(x);
}
double fn_atanhr(double x) {
    return std::atanh(x);
}

// The symbol table keeps only the addresses of these two objects, so they live at file level and
// outlast the engines' use of them.
const NormalQuantileFunction kNormInv(false);
const NormalQuantileFunction kLogNormInv(true);

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Characters that end a %-token before any "(" has been met.
bool token_stop(char c) {
    switch (c) {
    case '!':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case '^':
        return true;
    default:
        return is_white(c);
    }
}

// An element reference: a name ([A-Za-z_]\w*), "(", an index without parentheses, ")".
bool element_reference(std::string_view token, std::string_view& name, std::string_view& index) {
    const std::size_t open = token.find('(');
    // open + 3 leaves room for "(", at least one index character and ")", so "a()" is refused.
    if (open == std::string_view::npos || open == 0 || token.size() < open + 3 ||
        token.back() != ')')
        return false;
    const unsigned char first = static_cast<unsigned char>(token.front());
    if (!(std::isalpha(first) || first == '_')) return false;
    for (std::size_t i = 1; i < open; ++i)
        if (!word_char(token[i])) return false;
    index = token.substr(open + 1, token.size() - open - 2);
    if (index.find_first_of("()") != std::string_view::npos) return false;
    name = token.substr(0, open);
    return true;
}

} // namespace

// Replaces the one service in use; passing null switches node lookups back to NaN.
void set_node_position_service(NodePositionService service) {
    g_node_position = service;
}

// Inverse of the standard normal distribution: a rational approximation picks z, then one
// correction step sharpens it. p at or beyond 0 and 1 gives an infinity. NaN passes the first two
// tests, lands in the middle branch and comes back as NaN.
double normal_quantile(double p) {
    if (p >= 1.0) return std::numeric_limits<double>::infinity();
    if (p <= 0.0) return -std::numeric_limits<double>::infinity();
    // Coefficients run from the highest power down. a and b form the ratio for the middle range, c
    // and d the one for both tails.
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                   -2.759285104469687e+02, 1.383577518672690e+02,
                                   -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                   -1.556989798598866e+02, 6.680131188771972e+01,
                                   -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                   -2.400758277161838e+00, -2.549732539343734e+00,
                                   4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                   2.445134137142996e+00, 3.754408661907416e+00};
    auto tail = [&](double q) {
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
    };
    double z;
    if (p < 0.02425) {
        z = tail(std::sqrt(-2.0 * std::log(p)));
    } else if (p > 0.97575) {
        // The upper tail mirrors the lower one: p = 0.99 is worked out from 0.01 and the sign
        // turned.
        z = -tail(std::sqrt(-2.0 * std::log(1.0 - p)));
    } else {
        // The middle ratio is odd in q, so p = 0.5 gives q = 0 and exactly z = 0.
        const double q = p - 0.5, r = q * q;
        z = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    // Density at z, needed as the slope for the correction; the constant is 1/sqrt(2 pi). The test
    // below avoids dividing by a density that has underflowed to zero, and skips the step for NaN.
    const double phi = 0.39894228040143265 * std::exp(-z * z / 2.0);
    if (phi > 0.0) {
        // One Halley step. 0.5 * erfc(-z / sqrt(2)) is the distribution at z, so e is the error in
        // p divided by the slope. erfc keeps its precision in the lower tail, where 1 + erf would
        // cancel.
        const double e = (0.5 * std::erfc(-z * 0.7071067811865475) - p) / phi;
        if (std::isfinite(e)) z = z - e / (1.0 + z * e / 2.0);
    }
    return z;
}

// Arguments are centre, scale, probability and an optional limit on z. args[2] is read without
// looking at count, so fewer than three arguments must never arrive here.
double NormalQuantileFunction::operator()(const double* args, int count) const {
    double z = normal_quantile(args[2]);
    if (count >= 4) {
        // The sign of the limit is ignored. With (10, 2, 0.975, 1), z is about 1.96, is cut to 1,
        // and the result is 12. The limit also makes p = 0 or 1 finite.
        const double t = std::fabs(args[3]);
        z = std::min(std::max(z, -t), t);
    }
    const double v = args[0] + args[1] * z;
    return lognormal_ ? std::exp(v) : v;
}

// The fixed seed makes random draws repeat from run to run until seed is called with another
// value.
ExpressionEngine::ExpressionEngine() {
    seed(1);
    pointTablesHere();
    defineConstants();
    registerFunctions();
}

// The shared pointers are cleared only if they still refer to this engine; otherwise destroying
// one engine would cut off the tables of another.
ExpressionEngine::~ExpressionEngine() {
    // A later "table" must not read a store that is gone.
    if (g_tables == &tables_) {
        g_tables = nullptr;
        g_scope = nullptr;
    }
}

void ExpressionEngine::pointTablesHere() {
    g_tables = &tables_;
    g_scope = &scope_;
}

// Only pi and e go into the symbol table. The rest are integer codes that apply when a whole text
// is the name: "TIME" gives 3, while "TIME+1" is not replaced. Later entries overwrite earlier
// ones, so an entity type beats a fixed name, and the axis combinations beat both.
void ExpressionEngine::defineConstants() {
    symbols_.addConstant("pi", 3.141592653589793);
    symbols_.addConstant("e", 2.718281828459045);
    static const std::pair<const char*, std::int32_t> fixed[] = {
        {"A", 0},
        {"V", 1},
        {"D", 2},
        {"T", 3},
        {"X", 1},
        {"Y", 2},
        {"Z", 3},
        {"RX", 4},
        {"RY", 5},
        {"RZ", 6},
        {"SI", 1},
        {"MMTONS", 2},
        {"MM/TON/S", 2},
        {"CMGUS", 3},
        {"CM/G/US", 3},
        {"IPS", 4},
        {"MMKGMS", 5},
        {"MM/KG/MS", 5},
        {"CMGS", 6},
        {"CM/G/S", 6},
        {"MMGMS", 7},
        {"MM/G/MS", 7},
        {"MMMGMS", 8},
        {"MM/MG/MS", 8},
        {"MASS", 1},
        {"COORD", 2},
        {"LENGTH", 2},
        {"DISPLACEMENT", 2},
        {"DISP", 2},
        {"TIME", 3},
        {"DENSITY", 4},
        {"STRESS", 5},
        {"PRESSURE", 5},
        {"ESPEC", 5},
        {"ENERGY", 6},
        {"VELO", 7},
        {"VELOCITY", 7},
        {"TEMPERATURE", 8},
        {"TEMP", 8},
        {"ACC", 9},
        {"ACCELERATION", 9},
        {"FORCE", 10},
        {"VISCOSITY", 11},
        {"SRATE", 12},
        {"RATE", 12},
        {"ROTATION", 13},
        {"VOLUME", 16},
        {"HCAP", 18},
        {"HCOND", 19},
        {"STRAIN", 28},
        {"NONEEXP", 28},
        {"NONE", 28},
        {"TORQUE", 30},
        {"MOMENTUM", 42},
        {"MOMENT", 30},
        {"ANGLEDEG", 36},
        {"ANGLERAD", 37},
        {"CSTIFF", 38},
        {"SSTIFF", 39},
        {"SPINRAD", 40},
        {"SPINDEG", 41},
        {"IMPULSE", 42},
        {"IMPINT", 43},
        {"SDSTIFF", 44},
        {"TSTIFF", 45},
        {"AREA", 46},
        {"POWER", 47},
    };
    // Must be raised with each row added to the list; it catches a row lost or doubled in editing.
    static_assert(std::size(fixed) == 67);
    for (const auto& [key, value] : fixed)
        setConstant(key, value);
    for (const EntityTypeEntry& entry : entityTypeTable())
        setConstant(std::string(entry.name), entry.code);
    // Letters may come in any order: "XY" and "YX" both give 4, and the six orders of "XYZ" all
    // give 7.
    setConstantPermutations("XY", 4);
    setConstantPermutations("YZ", 5);
    setConstantPermutations("XZ", 6);
    setConstantPermutations("XYZ", 7);
}

// The type of each pointer selects the addFunction overload and thereby the arity recorded for the
// name.
void ExpressionEngine::registerFunctions() {
    symbols_.addFunction("table", &fn_table);
    symbols_.addFunction("H", &fn_heaviside);
    symbols_.addFunction("ln", &fn_ln);
    symbols_.addFunction("sign", &fn_sign);
    symbols_.addFunction("d", &fn_d);
    symbols_.addFunction("xn", &fn_xn);
    symbols_.addFunction("yn", &fn_yn);
    symbols_.addFunction("zn", &fn_zn);
    symbols_.addFunction("norminv", &kNormInv);
    symbols_.addFunction("lognorminv", &kLogNormInv);
    symbols_.addFunction("sinr", &fn_sinr);
    symbols_.addFunction("cosr", &fn_cosr);
    symbols_.addFunction("tanr", &fn_tanr);
    symbols_.addFunction("asinr", &fn_asinr);
    symbols_.addFunction("acosr", &fn_acosr);
    symbols_.addFunction("atanr", &fn_atanr);
    symbols_.addFunction("atan2r", &fn_atan2r);
    symbols_.addFunction("sinhr", &fn_sinhr);
    symbols_.addFunction("coshr", &fn_coshr);
    symbols_.addFunction("tanhr", &fn_tanhr);
    symbols_.addFunction("asinhr", &fn_asinhr);
    symbols_.addFunction("acoshr", &fn_acoshr);
    symbols_.addFunction("atanhr", &fn_atanhr);
}

// Keys are stored in upper case and the lookups convert too, which makes constants independent of
// case. Scalar, vector and table names are kept exactly as given.
void ExpressionEngine::setConstant(const std::string& name, std::int32_t value,
                                   const std::string& scope) {
    constants_[effectiveScope(scope)][toUpper(name)] = value;
}

void ExpressionEngine::setConstantPermutations(const std::string& key, std::int32_t value) {
    std::string letters = key;
    // next_permutation stops after the last order in sorting sequence, so starting from unsorted
    // letters would skip some.
    std::sort(letters.begin(), letters.end());
    do {
        setConstant(letters, value);
    } while (std::next_permutation(letters.begin(), letters.end()));
}

void ExpressionEngine::setScalar(const std::string& name, double value,
                                 const std::string& description, std::int32_t tag,
                                 const std::string& note, const std::string& scope) {
    const std::string s = effectiveScope(scope);
    ScalarEntry& entry = scalars_[s][name];
    entry.note = note;
    entry.tag = tag;
    entry.description = description;
    entry.value = value;
    // The symbol table gets the address of the stored value, so setting the same name again in the
    // same scope changes what the next evaluation reads. The entry must stay where it is while the
    // symbol is in use. Scalars of other scopes are stored but not bound.
    if (s.empty() || s == scope_) symbols_.addVariable(name, &entry.value);
}

void ExpressionEngine::setVector(const std::string& name, const std::vector<double>& values,
                                 const std::string& scope) {
    const std::string s = effectiveScope(scope);
    std::vector<double>& entry = vectors_[s][name];
    entry.assign(values.begin(), values.end());
    // An empty vector is stored, and hasVector finds it, but it is not bound as a symbol.
    if ((s.empty() || s == scope_) && !entry.empty()) symbols_.addVector(name, &entry);
}

// Replaces any earlier table of that name. Nothing is bound in the symbol table, as expressions
// reach tables only through fn_table and its "table_data_" names.
void ExpressionEngine::setTable(const std::string& name, const TableRows& rows,
                                const std::string& scope) {
    tables_[effectiveScope(scope)][name] = rows;
}

// The unnamed scope is searched before the current one, so a name present in both resolves to the
// unnamed scope's entry. The doubled parentheses in decltype keep the constness of the store,
// which makes the pointer const for a const store. The result points into the store and is null
// when nothing matches.
template <class Store> auto* ExpressionEngine::find(Store& store, const std::string& name) const {
    using Value = std::remove_reference_t<decltype((store.begin()->second.begin()->second))>;
    auto look = [&](const std::string& scope) -> Value* {
        auto s = store.find(scope);
        if (s == store.end()) return nullptr;
        auto v = s->second.find(name);
        return v == s->second.end() ? nullptr : &v->second;
    };
    Value* hit = look(std::string());
    if (!hit && !scope_.empty()) hit = look(scope_);
    return hit;
}

bool ExpressionEngine::hasConstant(const std::string& name) const {
    return find(constants_, toUpper(name)) != nullptr;
}

// A missing name is reported and ends the run through program_exit_, so callers that can cope
// without the constant should ask hasConstant first.
std::int32_t ExpressionEngine::getConstant(const std::string& name) const {
    if (const std::int32_t* v = find(constants_, toUpper(name))) return *v;
    std::cerr << "Constant not found: " << name << '\n';
    program_exit_(1);
}

bool ExpressionEngine::hasScalar(const std::string& name) const {
    return find(scalars_, name) != nullptr;
}

// Like getConstant, does not return for an unknown name; the substitution code tests hasScalar
// before calling it, unless undefined repeat counters are to be fatal.
double ExpressionEngine::getScalar(const std::string& name) const {
    if (const ScalarEntry* v = find(scalars_, name)) return v->value;
    std::cerr << "Variable not found: " << name << '\n';
    program_exit_(1);
}

bool ExpressionEngine::hasVector(const std::string& name) const {
    return find(vectors_, name) != nullptr;
}

// Copies the values out; on false, out is left as it was.
bool ExpressionEngine::getVector(const std::string& name, std::vector<double>& out) const {
    const std::vector<double>* v = find(vectors_, name);
    if (!v) return false;
    out = *v;
    return true;
}

// Zero asks for a seed from the clock, in units of 100 nanoseconds; any other value gives the same
// sequence each time. Negative seeds are sign-extended to 64 bits. The first 100 draws are thrown
// away in both cases.
void ExpressionEngine::seed(std::int32_t s) {
    std::uint64_t wide;
    if (s != 0) {
        wide = static_cast<std::uint64_t>(static_cast<std::int64_t>(s));
    } else {
        const auto since = std::chrono::system_clock::now().time_since_epoch();
        wide = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100);
    }
    generator_.seed(wide);
    generator_.discard(100);
}

// Seventeen significant digits bring a double back unchanged. The parentheses protect the sign:
// with a = -2, "%a^2" becomes "(-2...)^2", which is 4, whereas a bare "-2^2" would be -4 since the
// power binds tighter.
std::string ExpressionEngine::replacementText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "(%.16e)", value);
    return buffer;
}

// Only the bracket characters go; what stands between them stays, so "[a+1]" becomes "a+1".
std::string ExpressionEngine::removeBrackets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '[' && c != ']') out.push_back(c);
    return out;
}

// Looks at the whole trimmed text, never at words inside it. Without a match the trimmed text is
// returned.
std::string ExpressionEngine::substituteConstant(const std::string& text) const {
    std::string trimmed = trimWhitespace(text);
    if (const std::int32_t* v = find(constants_, toUpper(trimmed))) return std::to_string(*v);
    return trimmed;
}

// Builds the stored name from a prefix and the name without its leading "%". A "%" is dropped at
// the start or after white space only, so the one inside "a%b" stays. Slot 1 of prefixes_ is for
// defaults and slot 0 for other values; searches go through the slots in order, so a value wins
// over its default.
std::string ExpressionEngine::parameterName(const std::string& name, bool isDefault) const {
    std::string copy;
    copy.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '%' && (i == 0 || is_white(name[i - 1]))) continue;
        copy.push_back(name[i]);
    }
    return trimWhitespace(prefixes_[isDefault ? 1 : 0] + copy);
}

// Replaces each %-reference whose name is known with its number. A token runs to the first stop
// character, or, once "(" is met, through the next ")", so operators inside an index do not end
// it: in "%a(i+1)*2" the token is "a(i+1)".
std::string ExpressionEngine::substituteParameters(const std::string& input) {
    std::string text = input;
    std::size_t search = 0;
    while (search < text.size()) {
        const std::size_t percent = text.find('%', search);
        if (percent == std::string::npos) break;
        std::size_t end = percent + 1;
        bool paren = false;
        while (end < text.size()) {
            const char c = text[end];
            if (paren) {
                ++end;
                if (c == ')') break;
                continue;
            }
            if (c == '(') {
                paren = true;
                ++end;
                continue;
            }
            if (token_stop(c)) break;
            ++end;
        }
        const std::string token = text.substr(percent + 1, end - percent - 1);
        std::string replacement;
        bool replaced = false;
        std::string_view name, indexText;
        // The index is evaluated as an expression of its own, through a nested call of evaluate:
        // in "%a(%i+1)" with i = 2 it comes to 3. The nested call uses the same expression_
        // object, which is harmless because the outer text is compiled only after substitution has
        // ended.
        if (element_reference(token, name, indexText)) {
            double indexValue = 0.0;
            evaluate(std::string(indexText), indexValue); // a failed index counts as 0
            const double rounded = std::round(indexValue);
            const std::int32_t index = (rounded > -2147483649.0 && rounded < 2147483648.0)
                                           ? static_cast<std::int32_t>(rounded)
                                           : 0;
            const std::string n(name);
            bool vectorFound = false;
            for (const std::string& prefix : prefixes_) {
                if (!hasVector(prefix + n)) continue;
                vectorFound = true;
                std::vector<double> values;
                if (!getVector(prefix + n, values)) {
                    std::cerr << "Vector not found: " << prefix + n << '\n';
                    program_exit_(1);
                }
                // Elements count from 1. If the index is outside the vector the reference stays as
                // written, and the break below keeps a later prefix from supplying a value.
                if (index >= 1 && static_cast<std::size_t>(index) <= values.size()) {
                    replacement = replacementText(values[static_cast<std::size_t>(index - 1)]);
                    replaced = true;
                }
                break;
            }
            // Without a vector, the element may exist as a scalar whose name includes the index,
            // such as "a(3)". The evaluated index is used, so "%a(1+2)" finds it too.
            if (!vectorFound) {
                const std::string element = n + "(" + std::to_string(index) + ")";
                for (const std::string& prefix : prefixes_)
                    if (hasScalar(prefix + element)) {
                        replacement = replacementText(getScalar(prefix + element));
                        replaced = true;
                        break;
                    }
            }
        } else {
            for (const std::string& prefix : prefixes_)
                if (hasScalar(prefix + token)) {
                    replacement = replacementText(getScalar(prefix + token));
                    replaced = true;
                    break;
                }
        }
        // An unknown token keeps its "%", since it may be the remainder operator: "7%4" reaches
        // the compiler intact and gives 3.
        if (replaced) text.replace(percent, end - percent, replacement);
        // Moves past this "%" only, not past the token, so a reference nested in an unreplaced one
        // is still tried. Replacement text holds no "%", so the loop always advances.
        search = percent + 1;
    }
    return text;
}

// The same replacement for a caller's own map of names, without prefixes, scopes or element
// indexes. Names not in the map stay in place, "%" included, for a later pass.
std::string ExpressionEngine::substituteLocals(const std::string& input,
                                               const std::map<std::string, double>& locals) const {
    std::string text = input;
    std::size_t search = 0;
    while (search < text.size()) {
        const std::size_t percent = text.find('%', search);
        if (percent == std::string::npos) break;
        std::size_t end = percent + 1;
        while (end < text.size() && !token_stop(text[end]))
            ++end;
        auto it = locals.find(text.substr(percent + 1, end - percent - 1));
        if (it != locals.end()) text.replace(percent, end - percent, replacementText(it->second));
        search = percent + 1;
    }
    return text;
}

// Replaces words made of "r" and digits, such as "r2", with the scalar of that name. With
// keepUndefined false an unknown counter ends the run in getScalar; with true it stays as text.
std::string ExpressionEngine::substituteRepeatCounters(const std::string& text,
                                                       bool keepUndefined) const {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // The first match of r\d+ from here on.
        std::size_t m = i;
        while (m < text.size() && !(text[m] == 'r' && m + 1 < text.size() &&
                                    std::isdigit(static_cast<unsigned char>(text[m + 1]))))
            ++m;
        if (m >= text.size()) {
            out.append(text, i, std::string::npos);
            break;
        }
        std::size_t e = m + 1;
        while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e])))
            ++e;
        out.append(text, i, m - i);
        // The match must be a whole word: "bar1", "r1_a" and "%r1" are left alone.
        const bool before = m > 0 && (text[m - 1] == '%' || word_char(text[m - 1]));
        const bool after = e < text.size() && word_char(text[e]);
        const std::string word = text.substr(m, e - m);
        if (before || after || (keepUndefined && !hasScalar(word))) {
            out += word;
        } else {
            char buffer[32];
            // %g writes a whole-number counter without a decimal point, so 5 appears as "5"; it
            // keeps six significant digits.
            std::snprintf(buffer, sizeof buffer, "%g", getScalar(word));
            out += buffer;
        }
        i = e;
    }
    return out;
}

// Each separate "rnd" takes its own draw, so "rnd-rnd" is generally not zero. Names such as "rnd2"
// or "%rnd" are not touched and use up no draw.
std::string ExpressionEngine::substituteRandom(const std::string& text) {
    if (text.find("rnd") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 32);
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "rnd") == 0 && i + 3 <= text.size()) {
            const bool before = i > 0 && (word_char(text[i - 1]) || text[i - 1] == '%');
            const bool after = i + 3 < text.size() && word_char(text[i + 3]);
            if (!before && !after) {
                const std::uint64_t x = generator_();
                // The top 53 bits fill a double's mantissa exactly, so scaling by 2^-53 gives
                // values from 0 up to but not including 1, with no rounding up to 1.
                const double u = static_cast<double>(x >> 11) * 0x1.0p-53;
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%.17g", 0.0 + (1.0 - 0.0) * u);
                out += buffer;
                i += 3;
                continue;
            }
        }
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// Makes the arguments of these functions degrees for a compiler that works in radians: "sin(30)"
// becomes "sin(deg2rad(30))", which is 0.5.
std::string ExpressionEngine::wrapTrigArguments(const std::string& text) {
    static constexpr std::string_view names[] = {"cos",  "acos",  "cosh", "acosh", "sin",  "asin",
                                                 "sinh", "asinh", "tan",  "atan",  "tanh", "atanh"};
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        for (std::string_view name : names) {
            const std::size_t open = i + name.size();
            // Needs "(" directly after the name and at least one character beyond it. This also
            // ensures that the name comparison below stays inside the text.
            if (open + 1 >= text.size() || text[open] != '(') continue;
            bool same = true;
            // Names match in any letter case, as function names do in the compiler.
            for (std::size_t k = 0; k < name.size(); ++k)
                if (std::tolower(static_cast<unsigned char>(text[i + k])) != name[k]) {
                    same = false;
                    break;
                }
            if (!same) continue;
            // Counts parentheses to find the one closing this call, so "sin((a+b)*2)" is wrapped
            // as a whole. If none closes it, the text is copied unchanged and the compiler judges
            // it.
            int depth = 0;
            std::size_t close = std::string::npos;
            for (std::size_t k = open; k < text.size(); ++k) {
                if (text[k] == '(') ++depth;
                if (text[k] == ')' && --depth == 0) {
                    close = k;
                    break;
                }
            }
            if (close == std::string::npos) continue;
            const std::string argument = text.substr(open + 1, close - open - 1);
            out.append(text, i, name.size());
            out += '(';
            // An argument that already starts with deg2rad, in any case, is not converted a second
            // time.
            if (argument.size() >= 8 && toUpper(argument.substr(0, 8)) == "DEG2RAD(")
                out += argument;
            else
                out += "deg2rad(" + argument + ")";
            out += ')';
            i = close + 1;
            matched = true;
            break;
        }
        if (!matched) {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

// Order matters: the constant test needs the text while it is still a single name, and parameters
// must be numerals before the compiler sees them. On failure result is 0 and the message shows the
// rewritten text, not the input. A NaN or infinite value still counts as success, so callers must
// test for it themselves.
ParseResult ExpressionEngine::evaluate(const std::string& input, double& result) {
    pointTablesHere();
    std::string text = removeBrackets(input);
    text = substituteConstant(text);
    text = substituteParameters(text);
    text = substituteRandom(text);
    text = wrapTrigArguments(text);
    if (expression_.compile(text, symbols_)) {
        result = expression_.value();
        return parse_ok();
    }
    result = 0.0;
    return {kError, "Failed to compile expression: " + text};
}

// Any non-zero value is true, NaN included, as in the expression language itself. When evaluation
// fails the flag is false and the error is passed on.
ParseResult ExpressionEngine::evaluateCondition(const std::string& text, bool& flag) {
    double value = 0.0;
    ParseResult r = evaluate(text, value);
    flag = r.first == kSuccess && value != 0.0;
    return r;
}

} // namespace tervane::input_parser
