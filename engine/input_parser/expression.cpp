/*
 * Compiles a formula into a flat list of nodes and evaluates it as often as needed without reading
 * the text again. SymbolTable resolves names to constants, addresses or functions;
 * ExpressionParser reads one token ahead and appends nodes; eval() walks them from the root.
 * Operands are appended before the node that uses them, so a child's index is always lower than
 * its parent's. Constants are copied at compile time, while variables and vectors are read through
 * their addresses at each evaluation, so these must outlive the compiled expression. Bad text
 * makes compile() return false; arithmetic trouble shows up as NaN or infinity in the value.
 */
#include "input_parser/expression.hpp"

#include "functions/function_math.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace tervane::input_parser {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kPi180 = 0.017453292519943295; // pi / 180, exact to the last bit
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 have where char is signed.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// These wrappers give each function a plain double signature that fits Function1, Function2 or
// Function3, since an overloaded cmath name has no single address to put in the tables below.
// Arguments outside a function's domain are left to cmath, so acos(2) gives NaN.
double f_abs(double x) {
    return std::fabs(x);
}
double f_acos(double x) {
    return std::acos(x);
}
double f_acosh(double x) {
    return std::acosh(x);
}
double f_asin(double x) {
    return std::asin(x);
}
double f_asinh(double x) {
    return std::asinh(x);
}
double f_atan(double x) {
    return std::atan(x);
}
double f_atanh(double x) {
    return std::atanh(x);
}
double f_ceil(double x) {
    return std::ceil(x);
}
double f_cos(double x) {
    return std::cos(x);
}
double f_cosh(double x) {
    return std::cosh(x);
}
double f_cot(double x) {
    return 1.0 / std::tan(x);
}
double f_csc(double x) {
    return 1.0 / std::sin(x);
}
double f_sec(double x) {
    return 1.0 / std::cos(x);
}
double f_deg2rad(double x) {
    return x * kPi180;
}
double f_rad2deg(double x) {
    return x * (180.0 / kPi);
}
double f_erf(double x) {
    return std::erf(x);
}
double f_erfc(double x) {
    return std::erfc(x);
}
double f_exp(double x) {
    return std::exp(x);
}
// Keeps the digits that exp(x) - 1 would lose to cancellation when x is close to 0.
double f_expm1(double x) {
    return std::expm1(x);
}
double f_floor(double x) {
    return std::floor(x);
}
// The fraction keeps the sign of x: -2.75 gives -2.75 - (-2) = -0.75.
double f_frac(double x) {
    return x - std::trunc(x);
}
double f_log(double x) {
    return std::log(x);
}
double f_log10(double x) {
    return std::log10(x);
}
double f_log1p(double x) {
    return std::log1p(x);
}
double f_log2(double x) {
    return std::log2(x);
}
// The standard normal distribution function, with -x / sqrt(2) handed to erfc; 0 gives 0.5. Going
// through erfc rather than 1 + erf keeps the tiny results for strongly negative x from cancelling
// to 0.
double f_ncdf(double x) {
    return 0.5 * std::erfc(-x * 0.7071067811865475);
}
// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
double f_round(double x) {
    return std::round(x);
}
// Both comparisons are false for NaN, so NaN gives 0 here and is not passed on.
double f_sgn(double x) {
    return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}
double f_sin(double x) {
    return std::sin(x);
}
// The quotient is 0 / 0 at x = 0, so the limit 1 is returned there.
double f_sinc(double x) {
    return x != 0.0 ? std::sin(x) / x : 1.0;
}
double f_sinh(double x) {
    return std::sinh(x);
}
double f_sqrt(double x) {
    return std::sqrt(x);
}
double f_tan(double x) {
    return std::tan(x);
}
double f_tanh(double x) {
    return std::tanh(x);
}
double f_trunc(double x) {
    return std::trunc(x);
}
double f_atan2(double y, double x) {
    return std::atan2(y, x);
}
double f_pow(double x, double y) {
    return std::pow(x, y);
}
double f_hypot(double x, double y) {
    return std::hypot(x, y);
}
// The base is the second argument: logn(8, 2) is log(8) / log(2), about 3.
double f_logn(double x, double n) {
    return std::log(x) / std::log(n);
}
double f_root(double x, double n) {
    return std::pow(x, 1.0 / n);
}
// n is the number of decimals and may be negative. For 1234.567, n = 2 scales by 100, rounds to
// 123457 and gives 1234.57; n = -2 scales by 0.01, rounds 12.34567 to 12 and gives 1200.
double f_roundn(double x, double n) {
    const double p = std::pow(10.0, std::trunc(n));
    return std::round(x * p) / p;
}
// The value stands between its limits in the argument list: clamp(0, 5, 3) is 3. A NaN value fails
// both tests and is returned as it is.
double f_clamp(double lo, double x, double hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}
// Both ends belong to the range, and a NaN in any argument gives 0.
double f_inrange(double lo, double x, double hi) {
    return (lo <= x && x <= hi) ? 1.0 : 0.0;
}

// One entry type per argument count lets the compiler check the signatures in each table before
// the constructor of SymbolTable erases them.
struct Library1 {
    const char* name;
    Function1 f;
};
struct Library2 {
    const char* name;
    Function2 f;
};
struct Library3 {
    const char* name;
    Function3 f;
};
// The stated size has to match the number of entries. Too small a size does not compile, but too
// large a one leaves entries with a null name at the end, from which the constructor would then
// build a map key.
constexpr std::array<Library1, 35> kLibrary1{{
    {"abs", f_abs},     {"acos", f_acos},       {"acosh", f_acosh},     {"asin", f_asin},
    {"asinh", f_asinh}, {"atan", f_atan},       {"atanh", f_atanh},     {"ceil", f_ceil},
    {"cos", f_cos},     {"cosh", f_cosh},       {"cot", f_cot},         {"csc", f_csc},
    {"sec", f_sec},     {"deg2rad", f_deg2rad}, {"rad2deg", f_rad2deg}, {"erf", f_erf},
    {"erfc", f_erfc},   {"exp", f_exp},         {"expm1", f_expm1},     {"floor", f_floor},
    {"frac", f_frac},   {"log", f_log},         {"log10", f_log10},     {"log1p", f_log1p},
    {"log2", f_log2},   {"ncdf", f_ncdf},       {"round", f_round},     {"sgn", f_sgn},
    {"sin", f_sin},     {"sinc", f_sinc},       {"sinh", f_sinh},       {"sqrt", f_sqrt},
    {"tan", f_tan},     {"tanh", f_tanh},       {"trunc", f_trunc},
}};
constexpr std::array<Library2, 6> kLibrary2{{{"atan2", f_atan2},
                                             {"pow", f_pow},
                                             {"hypot", f_hypot},
                                             {"logn", f_logn},
                                             {"root", f_root},
                                             {"roundn", f_roundn}}};
constexpr std::array<Library3, 2> kLibrary3{{{"clamp", f_clamp}, {"inrange", f_inrange}}};
// Aggregates over scalars and whole vectors.
constexpr std::array<const char*, 5> kAggregates{{"sum", "avg", "min", "max", "mul"}};
// Words of the language that no bound name may take.
constexpr std::array<const char*, 34> kReserved{{
    "and",    "or",    "xor",      "nand",  "nor",    "xnor",  "not",    "if",   "else",
    "true",   "false", "for",      "while", "repeat", "until", "switch", "case", "default",
    "return", "break", "continue", "var",   "null",   "swap",  "in",     "like", "ilike",
    "mand",   "mor",   "shl",      "shr",   "pi",     "e",     "inf",
}};

} // namespace

// Fills the function map with the built-in functions. The first value is the arity and tells how
// to read the pointer beside it: 1 to 3 for a plain function with that many arguments, 0 for an
// aggregate, which has no pointer because eval() computes it itself, and -1 for a VariadicFunction
// object.
SymbolTable::SymbolTable() {
    for (const Library1& l : kLibrary1)
        functions_[l.name] = {1, reinterpret_cast<const void*>(l.f)};
    for (const Library2& l : kLibrary2)
        functions_[l.name] = {2, reinterpret_cast<const void*>(l.f)};
    for (const Library3& l : kLibrary3)
        functions_[l.name] = {3, reinterpret_cast<const void*>(l.f)};
    for (const char* a : kAggregates)
        functions_[a] = {0, nullptr};
}

// A letter first, then letters, digits, underscores and dots, with no dot at the end: "a.b"
// passes, while "a." and "_a" do not.
bool SymbolTable::validSymbol(std::string_view name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name.front()))) return false;
    for (std::size_t i = 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (std::isalnum(c) || c == '_') continue;
        if (c == '.' && i + 1 < name.size()) continue;
        return false;
    }
    return true;
}

// Ignores case and covers the registered functions as well as the words of the language, so a
// variable can be called neither "Sin" nor "AND".
bool SymbolTable::reserved(std::string_view name) const {
    const std::string l = lower(name);
    for (const char* r : kReserved)
        if (l == r) return true;
    return functions_.count(l) != 0;
}

// Compares the exact case, unlike reserved(): while "x" is bound, "X" is still free. A name can
// belong to only one of the three kinds.
bool SymbolTable::symbolExists(const std::string& name) const {
    return constants_.count(name) || variables_.count(name) || vectors_.count(name);
}

bool SymbolTable::takeName(const std::string& name) {
    return validSymbol(name) && !reserved(name) && !symbolExists(name);
}

// Does not ask reserved(), which is what allows names such as "pi" and "e" to be bound as
// constants. A constant that exists is not overwritten.
bool SymbolTable::addConstant(const std::string& name, double value) {
    if (!validSymbol(name) || symbolExists(name)) return false;
    constants_[name] = value;
    return true;
}

// Keeps the address, not the value, so a compiled expression sees each later change of the
// variable. The double must stay where it is for as long as such expressions are evaluated.
bool SymbolTable::addVariable(const std::string& name, const double* value) {
    if (!takeName(name)) return false;
    variables_[name] = value;
    return true;
}

// The vector may change its length between evaluations, because its elements are walked afresh
// each time; the vector object itself must not move.
bool SymbolTable::addVector(const std::string& name, const std::vector<double>* values) {
    if (!takeName(name)) return false;
    vectors_[name] = values;
    return true;
}

// Function names are stored in lower case and found in any case. Since reserved() includes the
// functions already present, neither a built-in nor an earlier registration can be replaced. Names
// of variables are not checked: the parser tells a call by the parenthesis after the name.
bool SymbolTable::addFunction(const std::string& name, Function1 f) {
    if (!validSymbol(name) || reserved(name)) return false;
    functions_[lower(name)] = {1, reinterpret_cast<const void*>(f)};
    return true;
}
bool SymbolTable::addFunction(const std::string& name, Function2 f) {
    if (!validSymbol(name) || reserved(name)) return false;
    functions_[lower(name)] = {2, reinterpret_cast<const void*>(f)};
    return true;
}
bool SymbolTable::addFunction(const std::string& name, Function3 f) {
    if (!validSymbol(name) || reserved(name)) return false;
    functions_[lower(name)] = {3, reinterpret_cast<const void*>(f)};
    return true;
}
// The object is not owned. It must outlive the table and the expressions compiled with it, because
// its address is copied into their nodes.
bool SymbolTable::addFunction(const std::string& name, const VariadicFunction* f) {
    if (!validSymbol(name) || reserved(name)) return false;
    functions_[lower(name)] = {-1, f};
    return true;
}

const double* SymbolTable::variable(const std::string& name) const {
    auto it = variables_.find(name);
    return it == variables_.end() ? nullptr : it->second;
}
const std::vector<double>* SymbolTable::vector(const std::string& name) const {
    auto it = vectors_.find(name);
    return it == vectors_.end() ? nullptr : it->second;
}
// Expects the name in lower case already, as call() passes it; a name with capitals is not found.
const SymbolTable::Callable* SymbolTable::function(const std::string& lowerName) const {
    auto it = functions_.find(lowerName);
    return it == functions_.end() ? nullptr : &it->second;
}
// Writes value only when the name is found, so primary() can try a second spelling with the same
// variable.
bool SymbolTable::constant(const std::string& name, double& value) const {
    auto it = constants_.find(name);
    if (it == constants_.end()) return false;
    value = it->second;
    return true;
}

// Recursive descent over the text; every failure unwinds to compile() as false.
class ExpressionParser {
  public:
    ExpressionParser(std::string_view text, const SymbolTable& symbols, Expression& out)
        : text_(text), symbols_(symbols), out_(out) {}

    // The first next() loads the look-ahead token. From then on each parsing method expects token_
    // at the start of its construct and leaves it on the first token behind it. Text left over
    // after a complete expression, as in "1 2", is therefore an error.
    bool run() {
        next();
        const std::int32_t root = expression();
        if (failed_ || token_ != Tok::End) return false;
        out_.root_ = root;
        return true;
    }

  private:
    enum class Tok { End, Number, Name, Op, Bad };

    // Reads one token from pos_ into token_ and word_, and for a literal into number_. Text that
    // begins no token gives Bad, which no parsing method accepts, so the parse fails without a
    // separate error path.
    void next() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        word_ = {};
        if (pos_ >= text_.size()) {
            token_ = Tok::End;
            return;
        }
        const std::size_t start = pos_;
        const unsigned char c = static_cast<unsigned char>(text_[pos_]);
        // A dot starts a number only if a digit follows, so ".5" is a literal and a lone dot is a
        // bad token.
        if (std::isdigit(c) || (c == '.' && pos_ + 1 < text_.size() &&
                                std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            if (pos_ < text_.size() && text_[pos_] == '.') {
                ++pos_;
                while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                    ++pos_;
            }
            // Command files written for Fortran readers give double-precision exponents
            // with d or D ("1.0d-4"): the same number as with e.
            std::size_t exponent = std::string_view::npos;
            if (pos_ < text_.size()) {
                const char x = text_[pos_];
                std::size_t p = pos_ + 1;
                if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) ++p;
                const bool digits =
                    p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p]));
                // An e with no digits behind it spoils the literal, but a d without digits merely
                // ends it: "2d" becomes the number 2 and the name d, which fails later for lack of
                // an operator between them.
                if (x == 'e' || x == 'E' || ((x == 'd' || x == 'D') && digits)) {
                    if (!digits) {
                        token_ = Tok::Bad;
                        return;
                    }
                    exponent = pos_ - start;
                    while (p < text_.size() && std::isdigit(static_cast<unsigned char>(text_[p])))
                        ++p;
                    pos_ = p;
                }
            }
            word_ = text_.substr(start, pos_ - start);
            // from_chars does not know d as an exponent mark, so "1.0d-4" is rewritten to
            // "1.0e-4". The copy is a member because word_ is only a view and would dangle if it
            // pointed into a local string.
            if (exponent != std::string_view::npos && (word_[exponent] | 0x20) == 'd') {
                literal_.assign(word_);
                literal_[exponent] = 'e';
                word_ = literal_;
            }
            const auto r = std::from_chars(word_.data(), word_.data() + word_.size(), number_);
            // A literal beyond the range of reals is its infinity, as in IEEE arithmetic.
            if (r.ec == std::errc::result_out_of_range)
                number_ = std::strtod(std::string(word_).c_str(), nullptr);
            else if (r.ec != std::errc() || r.ptr != word_.data() + word_.size()) {
                token_ = Tok::Bad;
                return;
            }
            token_ = Tok::Number;
            return;
        }
        // A dot belongs to the name only when a letter, digit or underscore follows it.
        if (std::isalpha(c) || c == '_') {
            while (pos_ < text_.size()) {
                const unsigned char d = static_cast<unsigned char>(text_[pos_]);
                if (std::isalnum(d) || d == '_' ||
                    (d == '.' && pos_ + 1 < text_.size() &&
                     (std::isalnum(static_cast<unsigned char>(text_[pos_ + 1])) ||
                      text_[pos_ + 1] == '_')))
                    ++pos_;
                else
                    break;
            }
            word_ = text_.substr(start, pos_ - start);
            token_ = Tok::Name;
            return;
        }
        static constexpr std::array<std::string_view, 6> two{{"<=", ">=", "==", "!=", "<>", "=="}};
        // Tried before the single characters, since "<=" would otherwise be split into "<" and
        // "=".
        for (std::string_view t : two)
            if (text_.substr(pos_, 2) == t) {
                pos_ += 2;
                word_ = t;
                token_ = Tok::Op;
                return;
            }
        static constexpr std::string_view one = "+-*/%^(),<>=?:";
        if (one.find(static_cast<char>(c)) != std::string_view::npos) {
            ++pos_;
            word_ = text_.substr(start, 1);
            token_ = Tok::Op;
            return;
        }
        token_ = Tok::Bad;
    }

    bool isOp(std::string_view op) const { return token_ == Tok::Op && word_ == op; }
    // w must be given in lower case; the word in the text may have any case, so "AND" and "and"
    // are the same operator.
    bool isWord(std::string_view w) const {
        if (token_ != Tok::Name || word_.size() != w.size()) return false;
        for (std::size_t i = 0; i < w.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(word_[i])) != w[i]) return false;
        return true;
    }

    // The flag is what stops the parse. The -1 is only a placeholder index, so each caller has to
    // test failed_ before it puts a returned index to use.
    std::int32_t fail() {
        failed_ = true;
        return -1;
    }

    // The limit on nodes also covers long chains such as 1+1+1+..., which do not raise depth_ but
    // build a tree that eval() descends one level per operator.
    std::int32_t add(Expression::Node node) {
        if (out_.nodes_.size() >= static_cast<std::size_t>(kExpressionMaxNodes)) return fail();
        out_.nodes_.push_back(node);
        return static_cast<std::int32_t>(out_.nodes_.size() - 1);
    }
    // The right operand is parsed as an argument of this call, so a failure in it is already known
    // here and no node with a -1 child is added.
    std::int32_t binary(Expression::Op op, std::int32_t a, std::int32_t b) {
        if (failed_) return -1;
        Expression::Node n;
        n.op = op;
        n.a = a;
        n.b = b;
        return add(n);
    }

    // Counts the recursion so that deep nesting fails cleanly before it can exhaust the stack. A
    // constructor cannot return a failure, hence the flag, which each user tests right after. One
    // pair of parentheses costs three levels, for expression(), unary() and primary().
    struct DepthGuard {
        explicit DepthGuard(ExpressionParser& p) : p_(p) {
            if (++p_.depth_ > kExpressionMaxDepth) p_.failed_ = true;
        }
        ~DepthGuard() { --p_.depth_; }
        ExpressionParser& p_;
    };

    // The lowest level, with the conditional operator. Both branches are full expressions, so "a ?
    // b : c ? d : e" groups as a ? b : (c ? d : e).
    std::int32_t expression() {
        DepthGuard guard(*this);
        if (failed_) return -1;
        std::int32_t c = logical();
        if (failed_ || !isOp("?")) return c;
        next();
        const std::int32_t a = expression();
        if (failed_ || !isOp(":")) return fail();
        next();
        const std::int32_t b = expression();
        if (failed_) return -1;
        Expression::Node n;
        n.op = Expression::Op::If;
        n.a = c;
        n.b = a;
        n.c = b;
        return add(n);
    }

    // or, xor, nor and xnor share one level and group from left to right; and and nand bind more
    // tightly in conjunct(). "1 or 0 and 0" is therefore 1 or (0 and 0), which is 1.
    std::int32_t logical() {
        std::int32_t left = conjunct();
        while (!failed_) {
            Expression::Op op;
            if (isWord("or"))
                op = Expression::Op::Or;
            else if (isWord("xor"))
                op = Expression::Op::Xor;
            else if (isWord("nor"))
                op = Expression::Op::Nor;
            else if (isWord("xnor"))
                op = Expression::Op::Xnor;
            else
                break;
            next();
            left = binary(op, left, conjunct());
        }
        return left;
    }

    std::int32_t conjunct() {
        std::int32_t left = relation();
        while (!failed_) {
            Expression::Op op;
            if (isWord("and"))
                op = Expression::Op::And;
            else if (isWord("nand"))
                op = Expression::Op::Nand;
            else
                break;
            next();
            left = binary(op, left, relation());
        }
        return left;
    }

    // Takes one comparison at most. In "1 < 2 < 3" the second operator stays unread and fails the
    // parse at the caller. A single "=" compares like "==", as the language has no assignment.
    std::int32_t relation() {
        std::int32_t left = sum();
        if (failed_ || token_ != Tok::Op) return left;
        Expression::Op op;
        if (word_ == "<")
            op = Expression::Op::Lt;
        else if (word_ == "<=")
            op = Expression::Op::Le;
        else if (word_ == ">")
            op = Expression::Op::Gt;
        else if (word_ == ">=")
            op = Expression::Op::Ge;
        else if (word_ == "==" || word_ == "=")
            op = Expression::Op::Eq;
        else if (word_ == "!=" || word_ == "<>")
            op = Expression::Op::Ne;
        else
            return left;
        next();
        return binary(op, left, sum());
    }

    // The loop folds each new operand into left, which makes the operators group from the left: 10
    // - 4 - 3 becomes (10 - 4) - 3 = 3. product() works the same way, one level tighter.
    std::int32_t sum() {
        std::int32_t left = product();
        while (!failed_ && (isOp("+") || isOp("-"))) {
            const Expression::Op op = isOp("+") ? Expression::Op::Add : Expression::Op::Sub;
            next();
            left = binary(op, left, product());
        }
        return left;
    }

    std::int32_t product() {
        std::int32_t left = unary();
        while (!failed_ && (isOp("*") || isOp("/") || isOp("%"))) {
            const Expression::Op op = isOp("*")   ? Expression::Op::Mul
                                      : isOp("/") ? Expression::Op::Div
                                                  : Expression::Op::Mod;
            next();
            left = binary(op, left, unary());
        }
        return left;
    }

    // Signs and not bind more loosely than "^" but more tightly than the binary operators: -2^2 is
    // -(2^2) = -4, and "not a = b" compares (not a) with b. A plus sign adds no node.
    std::int32_t unary() {
        DepthGuard guard(*this);
        if (failed_) return -1;
        if (isOp("-") || isOp("+") || isWord("not")) {
            const bool plus = isOp("+");
            const Expression::Op op = isOp("-") ? Expression::Op::Neg : Expression::Op::Not;
            next();
            const std::int32_t a = unary();
            if (plus || failed_) return a;
            return binary(op, a, -1);
        }
        return power();
    }

    // The exponent goes back through unary(), which permits 2^-1 and groups from the right: 2^3^2
    // is 2^(3^2) = 512.
    std::int32_t power() {
        const std::int32_t base = primary();
        if (failed_ || !isOp("^")) return base;
        next();
        return binary(Expression::Op::Pow, base, unary());
    }

    // One argument of a call; a bare vector name only where vectors are allowed.
    std::int32_t argument(bool vectorAllowed) {
        if (vectorAllowed && token_ == Tok::Name) {
            if (const std::vector<double>* v = symbols_.vector(std::string(word_))) {
                // One token of look-ahead is not enough to tell a bare vector from a longer
                // expression, so the position is kept and the name token put back if neither a
                // comma nor a closing parenthesis follows. pos_ already stands behind the name,
                // where next() has to resume.
                const std::size_t save = pos_;
                const std::string_view saveWord = word_;
                next();
                if (isOp(",") || isOp(")")) {
                    Expression::Node n;
                    n.op = Expression::Op::Vector;
                    n.ref = v;
                    return add(n);
                }
                pos_ = save;
                word_ = saveWord;
                token_ = Tok::Name;
            }
        }
        return expression();
    }

    // A name followed by a parenthesis is a call; otherwise it is sought as a variable, then as a
    // constant, then as true or false. Vectors are not sought here, so a vector name outside an
    // aggregate's argument list fails.
    std::int32_t primary() {
        DepthGuard guard(*this);
        if (failed_) return -1;
        if (token_ == Tok::Number) {
            Expression::Node n;
            n.constant = number_;
            next();
            return add(n);
        }
        if (isOp("(")) {
            next();
            const std::int32_t inner = expression();
            if (failed_ || !isOp(")")) return fail();
            next();
            return inner;
        }
        if (token_ != Tok::Name) return fail();
        // Copied, because next() replaces word_.
        const std::string name(word_);
        next();
        if (isOp("(")) return call(name);
        Expression::Node n;
        if (const double* v = symbols_.variable(name)) {
            n.op = Expression::Op::Variable;
            n.ref = v;
            return add(n);
        }
        double k = 0.0;
        const std::string l = lower(name);
        // Variables match in exact case only, whereas a constant is also tried in lower case, so
        // "PI" finds a constant stored as "pi". Its value is fixed in the node here.
        if (symbols_.constant(name, k) || symbols_.constant(l, k)) {
            n.constant = k;
            return add(n);
        }
        if (l == "true" || l == "false") {
            n.constant = l == "true" ? 1.0 : 0.0;
            return add(n);
        }
        return fail();
    }

    // Entered with token_ on the opening parenthesis. if is handled before the table lookup,
    // because it has to leave the branch not chosen unevaluated, which a plain function could not
    // do.
    std::int32_t call(const std::string& name) {
        const std::string l = lower(name);
        next(); // past "("
        Expression::Node n;
        if (l == "if") {
            n.op = Expression::Op::If;
            n.a = expression();
            if (failed_ || !isOp(",")) return fail();
            next();
            n.b = expression();
            if (failed_ || !isOp(",")) return fail();
            next();
            n.c = expression();
            if (failed_ || !isOp(")")) return fail();
            next();
            return add(n);
        }
        if (l == "not") {
            n.op = Expression::Op::Not;
            n.a = expression();
            if (failed_ || !isOp(")")) return fail();
            next();
            return add(n);
        }
        const SymbolTable::Callable* f = symbols_.function(l);
        if (!f) return fail();
        const bool aggregate = f->arity == 0;
        std::array<std::int32_t, VariadicFunction::kMaxArgs> local{};
        std::vector<std::int32_t> many;
        int count = 0;
        if (!isOp(")")) {
            for (;;) {
                const std::int32_t a = argument(aggregate);
                if (failed_) return -1;
                // Aggregates take any number of arguments up to the node limit. For other
                // functions, arguments beyond kMaxArgs are counted but not kept, so the checks on
                // count below can refuse the call without the array being overrun.
                if (aggregate)
                    many.push_back(a);
                else if (count < VariadicFunction::kMaxArgs)
                    local[static_cast<std::size_t>(count)] = a;
                ++count;
                if (isOp(",")) {
                    next();
                    continue;
                }
                if (!isOp(")")) return fail();
                break;
            }
        }
        next(); // past ")"
        if (aggregate) {
            if (count == 0) return fail();
            n.op = l == "sum"   ? Expression::Op::Sum
                   : l == "avg" ? Expression::Op::Avg
                   : l == "min" ? Expression::Op::Min
                   : l == "max" ? Expression::Op::Max
                                : Expression::Op::Product;
            // Appended only after all arguments have been parsed, because nested calls append
            // their own children in the meantime and this block must be contiguous. For max(1,
            // min(2, 3)), min first stores nodes 1 and 2, then max stores nodes 0 and 3 starting
            // at position 2.
            n.first = static_cast<std::int32_t>(out_.args_.size());
            n.count = count;
            out_.args_.insert(out_.args_.end(), many.begin(), many.end());
            return add(n);
        }
        n.ref = f->fn;
        if (f->arity > 0) {
            if (count != f->arity) return fail();
            n.op = f->arity == 1   ? Expression::Op::Call1
                   : f->arity == 2 ? Expression::Op::Call2
                                   : Expression::Op::Call3;
            // Unused places hold 0, a valid but meaningless index; eval() reads only as many as
            // the operation takes.
            n.a = local[0];
            n.b = local[1];
            n.c = local[2];
            return add(n);
        }
        const auto* v = static_cast<const VariadicFunction*>(f->fn);
        // The test against kMaxArgs also protects the copy from local below, whatever maxArgs()
        // allows.
        if (count < v->minArgs() || count > v->maxArgs() || count > VariadicFunction::kMaxArgs)
            return fail();
        n.op = Expression::Op::Variadic;
        n.first = static_cast<std::int32_t>(out_.args_.size());
        n.count = count;
        out_.args_.insert(out_.args_.end(), local.begin(), local.begin() + count);
        return add(n);
    }

    std::string_view text_;
    const SymbolTable& symbols_;
    Expression& out_;
    std::size_t pos_ = 0;
    Tok token_ = Tok::End;
    std::string_view word_;
    double number_ = 0.0;
    std::string literal_; // a d-exponent literal rewritten with e
    int depth_ = 0;
    bool failed_ = false;
};

// The parser writes straight into this object, so a failure part way would leave loose nodes;
// clearing again makes a failed compile end empty, with root_ at -1. An expression compiled
// earlier is lost in either case. The text is needed only during the call.
bool Expression::compile(std::string_view text, const SymbolTable& symbols) {
    nodes_.clear();
    args_.clear();
    root_ = -1;
    ExpressionParser parser(text, symbols, *this);
    if (parser.run()) return true;
    nodes_.clear();
    args_.clear();
    root_ = -1;
    return false;
}

namespace {
inline double truth(bool b) {
    return b ? 1.0 : 0.0;
}
} // namespace

// Evaluates the subtree at index, which must be a valid node. Nothing is cached, so each call sees
// the current values of the variables.
double Expression::eval(std::int32_t index) const {
    const Node& n = nodes_[static_cast<std::size_t>(index)];
    switch (n.op) {
    case Op::Constant:
        return n.constant;
    case Op::Variable:
        return *static_cast<const double*>(n.ref);
    case Op::Vector:
        return kNaN; // only read inside aggregates
    case Op::Neg:
        return -eval(n.a);
    case Op::Not:
        return truth(eval(n.a) == 0.0);
    case Op::Add:
        return eval(n.a) + eval(n.b);
    case Op::Sub:
        return eval(n.a) - eval(n.b);
    case Op::Mul:
        return eval(n.a) * eval(n.b);
    case Op::Div:
        // The reader's quotient; a zero divisor still gives the IEEE infinity or NaN.
        return expr_quotient(eval(n.a), eval(n.b));
    // The result takes the sign of the left operand: -7 % 3 is -1.
    case Op::Mod:
        return std::fmod(eval(n.a), eval(n.b));
    case Op::Pow:
        return std::pow(eval(n.a), eval(n.b));
    case Op::Lt:
        return truth(eval(n.a) < eval(n.b));
    case Op::Le:
        return truth(eval(n.a) <= eval(n.b));
    case Op::Gt:
        return truth(eval(n.a) > eval(n.b));
    case Op::Ge:
        return truth(eval(n.a) >= eval(n.b));
    case Op::Eq:
        return truth(eval(n.a) == eval(n.b));
    case Op::Ne:
        return truth(eval(n.a) != eval(n.b));
    // Any value other than 0 counts as true, NaN included. and, or, nand and nor skip the right
    // operand once the left one settles the result; xor and xnor need both.
    case Op::And:
        return truth(eval(n.a) != 0.0 && eval(n.b) != 0.0);
    case Op::Or:
        return truth(eval(n.a) != 0.0 || eval(n.b) != 0.0);
    case Op::Nand:
        return truth(!(eval(n.a) != 0.0 && eval(n.b) != 0.0));
    case Op::Nor:
        return truth(!(eval(n.a) != 0.0 || eval(n.b) != 0.0));
    case Op::Xor:
        return truth((eval(n.a) != 0.0) != (eval(n.b) != 0.0));
    case Op::Xnor:
        return truth((eval(n.a) != 0.0) == (eval(n.b) != 0.0));
    // Only the chosen branch is evaluated, so a condition can keep a zero divisor or a costly call
    // out of the way.
    case Op::If:
        return eval(n.a) != 0.0 ? eval(n.b) : eval(n.c);
    // The cast restores the type that addFunction() or the constructor erased. It is valid only
    // because call() picked the operation from the stored arity, so that link must hold for each
    // new kind of function.
    case Op::Call1:
        return reinterpret_cast<Function1>(const_cast<void*>(n.ref))(eval(n.a));
    case Op::Call2:
        return reinterpret_cast<Function2>(const_cast<void*>(n.ref))(eval(n.a), eval(n.b));
    case Op::Call3:
        return reinterpret_cast<Function3>(const_cast<void*>(n.ref))(eval(n.a), eval(n.b),
                                                                     eval(n.c));
    // call() has made sure that count does not exceed kMaxArgs, so the fixed array cannot
    // overflow.
    case Op::Variadic: {
        std::array<double, VariadicFunction::kMaxArgs> values{};
        for (std::int32_t k = 0; k < n.count; ++k)
            values[static_cast<std::size_t>(k)] =
                eval(args_[static_cast<std::size_t>(n.first + k)]);
        return (*static_cast<const VariadicFunction*>(n.ref))(values.data(), n.count);
    }
    case Op::Sum:
    case Op::Avg:
    case Op::Min:
    case Op::Max:
    case Op::Product: {
        double acc = n.op == Op::Product ? 1.0 : 0.0;
        std::size_t items = 0;
        // The first item seeds min and max, because the starting 0 would win against all-positive
        // or all-negative data. A NaN as first item stays the result, while a later one loses the
        // comparison and is ignored.
        auto take = [&](double v) {
            if (n.op == Op::Min)
                acc = items == 0 ? v : std::min(acc, v);
            else if (n.op == Op::Max)
                acc = items == 0 ? v : std::max(acc, v);
            else if (n.op == Op::Product)
                acc *= v;
            else
                acc += v;
            ++items;
        };
        for (std::int32_t k = 0; k < n.count; ++k) {
            const std::int32_t child = args_[static_cast<std::size_t>(n.first + k)];
            const Node& c = nodes_[static_cast<std::size_t>(child)];
            // A vector node is opened here and contributes each element as a separate item; other
            // arguments count as one. With v holding 1, 2, 3, avg(v, 10) is 16 / 4 = 4.
            if (c.op == Op::Vector) {
                for (double v : *static_cast<const std::vector<double>*>(c.ref))
                    take(v);
            } else {
                take(eval(child));
            }
        }
        // Reached without items when all arguments are empty vectors. Sum and product then give
        // their neutral values 0 and 1; the others have no meaningful result.
        if (items == 0) return n.op == Op::Product ? 1.0 : (n.op == Op::Sum ? 0.0 : kNaN);
        return n.op == Op::Avg ? acc / static_cast<double>(items) : acc;
    }
    }
    return kNaN;
}

} // namespace tervane::input_parser
