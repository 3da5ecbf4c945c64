#pragma once
// The newer parser's expression engine: turns the expression texts of numeric fields into
// numbers and keeps the named values the command files define (keyword constants, scalars,
// vectors, tables), each in a named scope. Before compiling, a text is rewritten: square
// brackets removed, a whole-field keyword constant replaced by its code, %-references to
// parameters replaced by their values, "rnd" by random numbers, and the arguments of the
// trigonometric and hyperbolic names converted from degrees. One engine per parser, used from
// the main thread only.

#include "input_parser/expression.hpp"
#include "input_parser/parse_result.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tervane::input_parser {

struct ScalarEntry {
    std::string note;
    std::int32_t tag = 0;
    std::string description;
    double value = 0.0;
};

// The position of a node that the command files have given so far: coordinate `axis` (0, 1, 2)
// of node `id`; false when no node has the id. The solver core installs it (xn, yn, zn).
using NodePositionService = bool (*)(std::int32_t id, int axis, double& value);
void set_node_position_service(NodePositionService service);

using TableRows = std::vector<std::vector<double>>;
using TableStore = std::unordered_map<std::string, std::unordered_map<std::string, TableRows>>;

// The function object behind "norminv" and "lognorminv": mean, deviation, probability and an
// optional cut of the standard quantile.
class NormalQuantileFunction final : public VariadicFunction {
  public:
    explicit NormalQuantileFunction(bool lognormal)
        : VariadicFunction(3, 4), lognormal_(lognormal) {}
    double operator()(const double* args, int count) const override;

  private:
    bool lognormal_;
};

// The standard normal quantile (rational approximation with one refinement step); +-inf at
// p >= 1 and p <= 0, NaN for NaN.
double normal_quantile(double p);

class ExpressionEngine {
  public:
    ExpressionEngine();
    ~ExpressionEngine();
    ExpressionEngine(const ExpressionEngine&) = delete;
    ExpressionEngine& operator=(const ExpressionEngine&) = delete;

    void setScope(const std::string& scope) { scope_ = scope; }
    const std::string& scope() const { return scope_; }

    void setConstant(const std::string& name, std::int32_t value, const std::string& scope = {});
    void setConstantPermutations(const std::string& key, std::int32_t value);
    void setScalar(const std::string& name, double value, const std::string& description = {},
                   std::int32_t tag = 0, const std::string& note = {},
                   const std::string& scope = {});
    void setVector(const std::string& name, const std::vector<double>& values,
                   const std::string& scope = {});
    void setTable(const std::string& name, const TableRows& rows, const std::string& scope = {});

    bool hasConstant(const std::string& name) const;
    // A missing name ends the run (status 1) after saying so on standard error.
    std::int32_t getConstant(const std::string& name) const;
    bool hasScalar(const std::string& name) const;
    double getScalar(const std::string& name) const;
    bool hasVector(const std::string& name) const;
    bool getVector(const std::string& name, std::vector<double>& out) const;

    ParseResult evaluate(const std::string& text, double& result);
    ParseResult evaluateCondition(const std::string& text, bool& flag);
    void seed(std::int32_t s);

    // Rewriting steps, also used on their own by the commands.
    std::string parameterName(const std::string& name, bool isDefault) const;
    std::string substituteParameters(const std::string& text);
    std::string substituteLocals(const std::string& text,
                                 const std::map<std::string, double>& locals) const;
    // A counter the engine does not hold ends the run, unless it is to be kept as written (the
    // line reader's body lines: a word such as r1 in a title is no counter outside a loop).
    std::string substituteRepeatCounters(const std::string& text, bool keepUndefined = false) const;
    static std::string removeBrackets(std::string_view text);
    std::string substituteConstant(const std::string& text) const;
    std::string substituteRandom(const std::string& text);
    static std::string wrapTrigArguments(const std::string& text);

    // "(" value in %.16e ")": the text a reference is replaced by.
    static std::string replacementText(double value);

  private:
    void defineConstants();
    void registerFunctions();
    void pointTablesHere();
    void bindScalar(const std::string& name, const std::string& scope, ScalarEntry& entry);
    const std::string& effectiveScope(const std::string& scope) const {
        return scope.empty() ? scope_ : scope;
    }
    template <class Store> auto* find(Store& store, const std::string& name) const;

    SymbolTable symbols_;
    Expression expression_;
    std::mt19937_64 generator_;
    std::string scope_;
    std::array<std::string, 2> prefixes_{{"p_", "pd_"}};
    std::unordered_map<std::string, std::unordered_map<std::string, std::int32_t>> constants_;
    std::unordered_map<std::string, std::unordered_map<std::string, ScalarEntry>> scalars_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::vector<double>>> vectors_;
    TableStore tables_;
};

} // namespace tervane::input_parser
