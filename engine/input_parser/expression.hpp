#pragma once
// The compiler and evaluator behind ExpressionEngine: a small expression language over 8-byte
// reals with IEEE results (1/0 is inf, 0/0 is NaN), separate from the *FUNCTION language.
//
// Grammar, lowest precedence first (operator words and function names in any letter case;
// bound names exactly as bound):
//
//   expression := logical [ "?" expression ":" expression ]
//   logical    := conjunct { ( "or" | "xor" | "nor" | "xnor" ) conjunct }
//   conjunct   := relation { ( "and" | "nand" ) relation }
//   relation   := sum [ ( "<" | "<=" | ">" | ">=" | "==" | "=" | "!=" | "<>" ) sum ]
//   sum        := product { ( "+" | "-" ) product }
//   product    := unary { ( "*" | "/" | "%" ) unary }           % is fmod
//   unary      := ( "-" | "+" | "not" ) unary | power
//   power      := primary [ "^" unary ]                           right-associative: 2^3^2 = 512
//   primary    := number | name | call | "(" expression ")"
//   call       := name "(" [ argument { "," argument } ] ")"
//   argument   := expression | vector name                     (vectors only for sum avg min max
//   mul) number     := digits [ "." [digits] ] [ exponent ] | "." digits [ exponent ] exponent   :=
//   ( "e" | "E" ) [ "+" | "-" ] digits name       := letter { letter | digit | "_" | "." }        a
//   "." is never the last character
//
// Logical operators and comparisons give 1 or 0; any non-zero value (NaN included) is true.
// if(c, a, b) evaluates only the branch it takes. Constants pi and e, and true (1) and false (0).
// Library functions: abs acos acosh asin asinh atan atanh atan2 avg ceil clamp cos cosh cot csc
// deg2rad erf erfc exp expm1 floor frac hypot inrange log log10 log1p log2 logn max min mul ncdf
// pow rad2deg root round roundn sec sgn sin sinc sinh sqrt sum tan tanh trunc; round takes
// halves away from zero, trigonometric functions take radians here (the engine rewrites
// arguments given in degrees before compiling).
// Limits: nesting deeper than 400 or more than 10,000 nodes is a compile error, so that no
// input can exhaust the stack.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tervane::input_parser {

inline constexpr int kExpressionMaxDepth = 400;
inline constexpr int kExpressionMaxNodes = 10000;

// A function object taking a variable number of arguments (at most kMaxArgs).
class VariadicFunction {
  public:
    static constexpr int kMaxArgs = 8;
    VariadicFunction(int minArgs, int maxArgs) : minArgs_(minArgs), maxArgs_(maxArgs) {}
    virtual ~VariadicFunction() = default;
    virtual double operator()(const double* args, int count) const = 0;
    int minArgs() const { return minArgs_; }
    int maxArgs() const { return maxArgs_; }

  private:
    int minArgs_;
    int maxArgs_;
};

using Function1 = double (*)(double);
using Function2 = double (*)(double, double);
using Function3 = double (*)(double, double, double);

// Names known to the compiler. Variables and vectors refer to outside storage, so a compiled
// expression reads the value current when it is evaluated.
class SymbolTable {
  public:
    SymbolTable();
    bool addConstant(const std::string& name, double value);
    bool addVariable(const std::string& name, const double* value);
    bool addVector(const std::string& name, const std::vector<double>* values);
    bool addFunction(const std::string& name, Function1 f);
    bool addFunction(const std::string& name, Function2 f);
    bool addFunction(const std::string& name, Function3 f);
    bool addFunction(const std::string& name, const VariadicFunction* f);

    // A letter, then letters, digits, "_" or "." (never last).
    static bool validSymbol(std::string_view name);
    // Operator words, reserved words and function names of any case.
    bool reserved(std::string_view name) const;
    bool symbolExists(const std::string& name) const;

    struct Callable {
        int arity = 0; // 1..3 fixed, -1 variadic object
        const void* fn = nullptr;
    };
    const double* variable(const std::string& name) const;
    const std::vector<double>* vector(const std::string& name) const;
    const Callable* function(const std::string& lowerName) const;
    bool constant(const std::string& name, double& value) const;

  private:
    bool takeName(const std::string& name);
    std::unordered_map<std::string, double> constants_; // exact names
    std::unordered_map<std::string, const double*> variables_;
    std::unordered_map<std::string, const std::vector<double>*> vectors_;
    std::unordered_map<std::string, Callable> functions_; // lower-case names
};

// One compiled expression; compiling again replaces it and reuses its storage.
class Expression {
  public:
    bool compile(std::string_view text, const SymbolTable& symbols);
    double value() const { return root_ < 0 ? 0.0 : eval(root_); }

    enum class Op : std::uint8_t {
        Constant,
        Variable,
        Vector,
        Neg,
        Not,
        Add,
        Sub,
        Mul,
        Div,
        Mod,
        Pow,
        Lt,
        Le,
        Gt,
        Ge,
        Eq,
        Ne,
        And,
        Or,
        Xor,
        Nand,
        Nor,
        Xnor,
        If,
        Call1,
        Call2,
        Call3,
        Variadic,
        Sum,
        Avg,
        Min,
        Max,
        Product
    };
    struct Node {
        Op op = Op::Constant;
        std::int32_t a = -1, b = -1, c = -1;
        std::int32_t first = 0, count = 0; // argument list in args_
        double constant = 0.0;
        const void* ref = nullptr;
    };

  private:
    friend class ExpressionParser;
    double eval(std::int32_t index) const;
    std::vector<Node> nodes_;
    std::vector<std::int32_t> args_;
    std::int32_t root_ = -1;
};

} // namespace tervane::input_parser
