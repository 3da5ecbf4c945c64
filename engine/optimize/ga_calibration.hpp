#pragma once
// Calibration of design variables D1 .. D10 by a genetic algorithm (*OPTIMIZATION_GA): a model
// chosen by the optimisation type (a user function, or one of four damage models) is fitted to
// up to eight *TABLE targets. The search runs once during the model build and writes
// "solution_errors.out" (best errors per iteration), "design_variables.out" (the final
// population) and the echo block "[ OPTIMIZATION GA ]". Its errors end the run (exit 1) with a
// console line. Main thread only: the scoring writes the evaluator's X and D values.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kOptimizationGaKeyword = 178;
inline constexpr int kGaMaxVariables = 10;
inline constexpr int kGaMaxTargets = 8;
inline constexpr int kGaMaxColumns = 8;

// The command as stored: ints type, population, iterations, fitness exponent, initial
// distribution, target ids 1..8; reals mutation rate, termination criterion, then the limits
// (lower, upper) of each design-variable line, -1e20 for a line not given.
struct GaCommand {
    std::int32_t type = 0;
    std::int32_t population = 0;
    std::int32_t iterations = 0;
    std::int32_t exponent = 0;
    std::int32_t distribution = 0;
    std::array<std::int32_t, kGaMaxTargets> target_ids{};
    double mutation = 0.0;
    double termination = 0.0;
    std::vector<double> lower, upper; // every design-variable line given
};

// The target tables, by target field k (0-based here): rows and values row after row.
struct GaTargetData {
    std::int32_t targets = 0; // n_t
    std::int32_t columns = 0; // C, common to all targets
    std::array<bool, kGaMaxTargets> present{};
    std::array<std::int32_t, kGaMaxTargets> rows{};
    std::array<std::vector<double>, kGaMaxTargets> values;  // rows[k] x columns
    double v(int k, std::int32_t r, std::int32_t c) const { // r, c from 1
        return values[static_cast<std::size_t>(k)]
                     [static_cast<std::size_t>((r - 1) * columns + (c - 1))];
    }
};

// The best individual so far: its average error (1e20 until one is active), its eight target
// errors and its design vector.
struct GaBest {
    double average = 1.0e20;
    std::array<double, kGaMaxTargets> errors{};
    std::array<double, kGaMaxVariables> x{};
};

// Errors in percent against each target field (0 where none) and the active flag of one
// design vector x[0..9]. model_function is the curve-table entry of the fitted function (type
// 1), which reads X1 .. XC and D1 .. D(variables). A type outside 1..5 ends the run with
// "Error: Invalid optimization type".
void ga_evaluate_individual(std::int32_t type, const double* x, const GaTargetData& targets,
                            std::int32_t model_function, std::int32_t variables, double* errors,
                            std::int32_t& active);

// The calibration from the stored command (keyword 178, first instance).
void optimization_ga();
// The calibration of a command already taken apart (tests reach it through a deck run too).
void optimization_ga(const GaCommand& command);

// The result files and the echo.
void ga_results_open();
void ga_results_write_iteration(std::int32_t iteration, const GaBest& best);
void ga_results_write_population(const std::vector<double>& x, std::int32_t population);
// termination_iteration 0: the run did not end by the termination criterion.
void ga_echo(const GaCommand& command, std::int32_t variables, std::int32_t population,
             const GaBest& best, std::int32_t termination_iteration);

// A console line of the calibration, then exit 1 with the result files as written so far.
[[noreturn]] void ga_error_stop(const std::string& text);
[[noreturn]] void ga_exit();

} // namespace tervane
