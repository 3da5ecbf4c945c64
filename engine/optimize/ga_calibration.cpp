// The genetic algorithm of the calibration: an initial population (random, or the full grid of
// the limits), then per generation roulette-wheel parents, blend crossover, random-reset
// mutation, elitism and perturbed copies of the best. Every draw comes from the run's shared
// generator in single precision, in a fixed order, so a seed gives the same result files.

#include "optimize/ga_calibration.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "functions/random_generator.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/id_maps.hpp"
#include "model/tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <string>

namespace tervane {

namespace {

// Marks a design-variable line that was not given. It is compared exactly, so it must equal the
// stored filler value.
constexpr double kUnsetReal = -1.0e20;
constexpr std::int32_t kGaMaxPopulation = 1'000'000;

// The draw is made in single precision and then widened; each call advances the shared generator,
// so adding, removing or reordering calls changes the results of a seed.
double draw() {
    return static_cast<double>(random_draw_single());
}

void console_line(const std::string& text) {
    // endl flushes, so the line is out before an exit that may follow.
    std::cout << ' ' << text << std::endl;
}

// The targets from the table records: the column count C common to all, their rows and values.
GaTargetData targets_load(const GaCommand& c) {
    // Works in two passes. The first finds the largest column count and the number of targets, the
    // second refuses tables that differ from it and copies the values. With tables of 2 and 3
    // columns the first pass settles on 3 and the second stops at the table with 2.
    GaTargetData t;
    for (int k = 0; k < kGaMaxTargets; ++k) {
        const std::int32_t id = c.target_ids[static_cast<std::size_t>(k)];
        if (id == 0) continue;
        const std::int32_t n = table_u2i(id);
        if (n == 0) continue; // reported in the second pass
        const std::int64_t base = std::int64_t{kTableRecordWords} * (n - 1);
        const std::int32_t columns = at(ip_table_idata, base + 2);
        if (columns > t.columns) {
            if (columns > kGaMaxColumns)
                ga_error_stop("Error: Define number of data columns in tables (maximum of 8)");
            t.columns = columns;
        }
        ++t.targets;
    }
    for (int k = 0; k < kGaMaxTargets; ++k) {
        const std::int32_t id = c.target_ids[static_cast<std::size_t>(k)];
        if (id == 0) continue;
        const std::int32_t n = table_u2i(id);
        if (n == 0) ga_error_stop("Error: Invalid table id.");
        const std::int64_t base = std::int64_t{kTableRecordWords} * (n - 1);
        const std::int32_t columns = at(ip_table_idata, base + 2);
        const std::int32_t rows = at(ip_table_idata, base + 3);
        const std::int32_t first = at(ip_table_idata, base + 4);
        if (columns != t.columns)
            ga_error_stop("Error: Inconsitent number of data columns in tables");
        // A fitted target without rows has no mean error.
        if (c.type == 1 && rows <= 0) ga_error_stop("Error: Invalid table id.");
        // Data stays under its field number, so an unused field leaves a gap with present false
        // instead of moving later targets up.
        const auto s = static_cast<std::size_t>(k);
        t.present[s] = true;
        t.rows[s] = std::max(rows, 0);
        t.values[s].resize(static_cast<std::size_t>(t.rows[s]) * static_cast<std::size_t>(columns));
        for (std::size_t v = 0; v < t.values[s].size(); ++v)
            t.values[s][v] = at(ip_table_val, first + static_cast<std::int64_t>(v));
    }
    return t;
}

std::int32_t variable_count(const GaCommand& c) {
    std::int32_t n = 0;
    while (n < kGaMaxVariables && static_cast<std::size_t>(n) < c.lower.size() &&
           c.lower[static_cast<std::size_t>(n)] != kUnsetReal)
        ++n;
    return n;
}

// The first k with q(k) > r, 0 when none.
std::int32_t roulette(const std::vector<double>& q, double r) {
    // q holds running sums. With q = 0.2, 0.7, 1.0 a draw of 0.5 gives 2. An individual of zero
    // fitness repeats the sum before it and cannot be picked. Rounding may leave the last sum
    // below r, which gives 0.
    for (std::size_t k = 0; k < q.size(); ++k)
        if (q[k] > r) return static_cast<std::int32_t>(k) + 1;
    return 0;
}

// A uniform choice among count individuals by the draw r (from 1).
std::int32_t uniform_pick(double r, std::int32_t count) {
    // With count 4, r = 0.5 gives 3; the min keeps a draw of 1 within the count.
    return std::min(count, static_cast<std::int32_t>(r * count) + 1);
}

} // namespace

// The run's exit discards the text result files of a build that stops; the calibration's
// files keep what it wrote up to the error, so they are closed first.
[[noreturn]] void ga_exit() {
    io::unit_close(output_file_unit(OutputFile::SolutionErrorsOut));
    io::unit_close(output_file_unit(OutputFile::DesignVariablesOut));
    program_exit_(1);
}

[[noreturn]] void ga_error_stop(const std::string& text) {
    console_line(text);
    ga_exit();
}

void optimization_ga() {
    constexpr int k = kOptimizationGaKeyword;
    GaCommand c;
    c.type = cmd::int_word(k, 1);
    c.population = cmd::int_word(k, 2);
    c.iterations = cmd::int_word(k, 3);
    c.exponent = cmd::int_word(k, 4);
    c.distribution = cmd::int_word(k, 5);
    for (int t = 0; t < kGaMaxTargets; ++t)
        c.target_ids[static_cast<std::size_t>(t)] = cmd::int_word(k, 6 + t);
    c.mutation = cmd::real_word(k, 1);
    c.termination = cmd::real_word(k, 2);
    const std::int64_t reals = cmd::real_length(k);
    // Limits come in pairs from real word 3 on; a last word without a partner is not read. With 7
    // reals the pairs are (3, 4) and (5, 6).
    for (std::int64_t j = 3; j + 1 <= reals; j += 2) {
        c.lower.push_back(cmd::real_word(k, j));
        c.upper.push_back(cmd::real_word(k, j + 1));
    }
    optimization_ga(c);
}

void optimization_ga(const GaCommand& c) {
    // Comes before the checks, because every ga_error_stop closes these two files.
    ga_results_open();
    // Settings the algorithm has no meaning for are refused before anything is searched.
    if (c.distribution != 0 && c.distribution != 1)
        ga_error_stop("Error: Invalid initial distribution");
    if (c.iterations < 1) ga_error_stop("Error: Number of iterations must be at least 1");
    std::int32_t model_function = 0;
    if (c.type == 1) model_function = curve_index(1, kOptimizationGaKeyword);
    if (std::all_of(c.target_ids.begin(), c.target_ids.end(),
                    [](std::int32_t id) { return id == 0; }))
        ga_error_stop("Error: Define at least one target table");
    // Unknown ids end the run inside this call, so from here on at least one target exists and the
    // division by targets.targets is defined.
    const GaTargetData targets = targets_load(c);
    const std::int32_t n = variable_count(c);
    if (n == 0) ga_error_stop("Error: Define at least one design variable");

    std::int32_t P = c.population;
    std::int32_t levels = 0;
    if (c.distribution == 1) {
        // Whole-number power, which avoids the rounding of an n-th root when the grid is sized.
        const auto power = [n](std::int64_t l) {
            std::int64_t p = 1;
            for (std::int32_t j = 0; j < n; ++j)
                p *= l;
            return p;
        };
        // Finds the most levels per variable whose full grid fits the population, then shrinks P
        // to that grid: 50 individuals and 2 variables give 7 levels and P = 49.
        while (power(levels + 1) <= P)
            ++levels;
        P = static_cast<std::int32_t>(power(levels));
    }
    // Asks for at least two values per variable. For the grid this means levels >= 2, so the later
    // division by levels - 1 is defined; it also gives P >= 2, which the starting value previous2
    // = 2 relies on.
    if (static_cast<std::int64_t>(P) < (std::int64_t{1} << n))
        ga_error_stop("Error: Increase population");
    // The run state grows with the population: a size from the command is bounded first.
    if (P > kGaMaxPopulation)
        ga_error_stop("Error: Population too large (at most " + std::to_string(kGaMaxPopulation) +
                      ")");

    const auto ns = static_cast<std::size_t>(n);
    const auto Ps = static_cast<std::size_t>(P);
    std::vector<double> L(c.lower.begin(), c.lower.begin() + n);
    std::vector<double> U(c.upper.begin(), c.upper.begin() + n);
    std::vector<double> ext(ns);
    // Margin by which a child may leave the span of its parents: limits 0 and 10 with mutation 0.1
    // give 1.
    for (std::size_t j = 0; j < ns; ++j)
        ext[j] = (U[j] - L[j]) * c.mutation;

    // x: individual, design variable (10 per individual); y: child, design variable (n).
    std::vector<double> x(Ps * kGaMaxVariables, 0.0), y(Ps * ns, 0.0);
    std::vector<double> err(Ps * kGaMaxTargets, 0.0), a(Ps, 0.0), f(Ps, 0.0), q(Ps, 0.0);
    std::vector<std::int32_t> act(Ps, 1);
    // Rows keep ten places whatever n is, so &X(i, 0) can be handed to the scoring as a full
    // design vector with zeros in the unused places.
    const auto X = [&x](std::size_t i, std::size_t j) -> double& {
        return x[i * kGaMaxVariables + j];
    };
    GaBest best;
    std::int32_t terminated_at = 0;
    double fitness_sum = 0.0;
    // Stand in when the wheel returns 0; they carry over from child to child and across
    // generations.
    std::int32_t previous1 = 1, previous2 = 2;
    const double m = c.mutation;

    for (std::int32_t it = 1; it <= c.iterations; ++it) {
        if (it >= 2) {
            const std::int64_t now = 100 * std::int64_t{it} / c.iterations;
            // Prints just when the whole percentage rises: with 1000 iterations, iteration 10
            // prints 1 and iteration 11 prints nothing.
            if (now > 100 * std::int64_t{it - 1} / c.iterations)
                console_line("Progress [%] = " + ffmt::ld_int(static_cast<std::int32_t>(now)));
        }
        if (it == 1 && c.distribution == 0) {
            for (std::size_t i = 0; i < Ps; ++i)
                for (std::size_t j = 0; j < ns; ++j)
                    X(i, j) = L[j] + draw() * (U[j] - L[j]);
        } else if (it == 1) {
            // Counts like an odometer with the first variable fastest. For 3 levels and 2
            // variables the counters run (1,1), (2,1), (3,1), then (4,1) carries to (1,2). The
            // last counter needs no carry, since P is exactly levels to the power n.
            std::vector<std::int32_t> counter(ns, 1);
            for (std::size_t i = 0; i < Ps; ++i) {
                for (std::size_t j = 0; j + 1 < ns; ++j)
                    if (counter[j] > levels) {
                        counter[j] = 1;
                        ++counter[j + 1];
                    }
                // Spreads the levels evenly with both limits included: 0 to 10 with 3 levels gives
                // 0, 5 and 10.
                for (std::size_t j = 0; j < ns; ++j)
                    X(i, j) = L[j] + (U[j] - L[j]) * (counter[j] - 1) / (levels - 1);
                ++counter[0];
            }
        } else {
            for (std::size_t i = 0; i < Ps; ++i) {
                const double r1 = draw(), r2 = draw();
                // The wheel q and fitness_sum were built at the end of the previous iteration and
                // describe the individuals still held in x.
                std::int32_t p1 = fitness_sum > 0.0 ? roulette(q, r1) : uniform_pick(r1, P);
                if (p1 == 0) p1 = previous1;
                std::int32_t p2 = fitness_sum > 0.0 ? roulette(q, r2) : uniform_pick(r2, P);
                if (p2 == 0) p2 = previous2;
                if (p2 == p1) {
                    // A second wheel without parent 1, with the same draw.
                    double s2 = 0.0;
                    // Total fitness without parent 1. With f = 1, 3, 4 and p1 = 2 it is 5, the
                    // running sums become 0.2, 0.2, 1.0, and a draw of 0.4 now picks 3.
                    for (std::size_t k = 0; k < Ps; ++k)
                        if (k + 1 != static_cast<std::size_t>(p1)) s2 += f[k];
                    if (s2 > 0.0) {
                        double cum = 0.0;
                        for (std::size_t k = 0; k < Ps; ++k) {
                            cum += (k + 1 == static_cast<std::size_t>(p1) ? 0.0 : f[k]) / s2;
                            if (cum > r2) {
                                p2 = static_cast<std::int32_t>(k) + 1;
                                break;
                            }
                        }
                    } else if (P > 1) {
                        // No other individual has fitness, so one of the remaining P - 1 is taken
                        // uniformly and numbers from p1 on move up by one: with P = 4 and p1 = 2,
                        // picks 1, 2, 3 become 1, 3, 4.
                        p2 = uniform_pick(r2, P - 1);
                        if (p2 >= p1) ++p2;
                    }
                }
                previous1 = p1;
                previous2 = p2;
                for (std::size_t j = 0; j < ns; ++j) {
                    const double va = X(static_cast<std::size_t>(p1 - 1), j);
                    const double vb = X(static_cast<std::size_t>(p2 - 1), j);
                    // Uniform between the parents' values widened by ext on both sides: 2 and 5
                    // with ext 1 give 1 to 6. The result may pass the limits and is clipped once
                    // all children exist.
                    y[i * ns + j] =
                        std::min(va, vb) - ext[j] + draw() * (std::fabs(va - vb) + 2.0 * ext[j]);
                }
                // Drawn for each child even when the rate is 0, which keeps the sequence of draws
                // in step.
                const double rm = draw();
                if (m > rm) {
                    // A mutated child resets each variable with a chance of about one half, so how
                    // many numbers are drawn depends on the outcome.
                    for (std::size_t j = 0; j < ns; ++j)
                        if (random_draw_single() > 0.5f)
                            y[i * ns + j] = L[j] + draw() * (U[j] - L[j]);
                }
            }
            // x is overwritten just now, because all children of the generation read their parents
            // from it; y holds them until then.
            std::fill(x.begin(), x.end(), 0.0);
            for (std::size_t i = 0; i < Ps; ++i)
                for (std::size_t j = 0; j < ns; ++j)
                    X(i, j) = std::min(U[j], std::max(L[j], y[i * ns + j]));
            // The best design so far takes the place of the first child, so it survives unchanged.
            for (std::size_t j = 0; j < ns; ++j)
                X(0, j) = best.x[j];
            // The copies stop at the last individual when K + 1 exceeds the population.
            const double pm = std::floor(P * m);
            // Number of perturbed copies: the mutation share of the population, but at least n. P
            // = 100 and m = 0.25 give 25, which fills individuals 2 to 26. Comparing pm with P
            // before the cast keeps a large rate from overflowing the integer.
            const std::int32_t K =
                pm < P ? std::max(static_cast<std::int32_t>(std::max(pm, 0.0)), n) : P;
            // Each variable is scaled by its own factor between 1 - m and 1 + m, then clipped to
            // the limits. The change is relative, so a best value of 0 is not moved by it.
            for (std::int32_t i = 2; i <= std::min(K + 1, P); ++i)
                for (std::size_t j = 0; j < ns; ++j)
                    X(static_cast<std::size_t>(i - 1), j) = std::max(
                        L[j], std::min(U[j], (1.0 + m * (2.0 * draw() - 1.0)) * best.x[j]));
        }

        for (std::size_t i = 0; i < Ps; ++i)
            ga_evaluate_individual(c.type, &X(i, 0), targets, model_function, n,
                                   &err[i * kGaMaxTargets], act[i]);
        // Unused target fields hold error 0, so the sum over all eight divided by the target count
        // is the mean. Inactive individuals get 0 for now and the worst value further down.
        for (std::size_t i = 0; i < Ps; ++i) {
            a[i] = 0.0;
            if (act[i] == 1) {
                for (int k = 0; k < kGaMaxTargets; ++k)
                    a[i] += err[i * kGaMaxTargets + static_cast<std::size_t>(k)];
                a[i] /= targets.targets;
            }
        }
        for (std::size_t i = 0; i < Ps; ++i) {
            // A tie moves best to the later individual, and the negated test also rejects a NaN
            // average.
            if (act[i] != 1 || !(a[i] <= best.average)) continue;
            best.average = a[i];
            for (std::size_t k = 0; k < kGaMaxTargets; ++k)
                best.errors[k] = err[i * kGaMaxTargets + k];
            for (std::size_t j = 0; j < ns; ++j)
                best.x[j] = X(i, j);
            // Ends the scan at the first improvement under the limit; later individuals of this
            // generation are not compared any more.
            if (a[i] < c.termination) {
                console_line("Terminated: Termination criteria met at iteration " +
                             ffmt::ld_int(it));
                terminated_at = it;
                break;
            }
        }
        // Leaves before the iteration line is written, so the terminating iteration appears in the
        // echo but gets no line of its own from ga_results_write_iteration.
        if (terminated_at != 0) break;

        std::int32_t active = 0;
        for (std::int32_t v : act)
            active += v;
        // Whole-number division: with P = 100 the run stops at 4 active individuals and goes on
        // with 5.
        if (active < P / 20) {
            if (active == 0)
                ga_error_stop("Error: No individual generates error less than 1000%. Redefine "
                              "range of design variables.");
            console_line("Error: Less than 5% of population active. Redefine range of design "
                         "variables.");
            console_line("Design variables of best individual in population = ");
            for (std::size_t j = 0; j < ns; ++j)
                std::cout << ffmt::ld_real(best.x[j]) << '\n';
            std::cout.flush();
            ga_exit();
        }

        // Fitness is the distance from the worst average raised to the exponent: averages 10, 30,
        // 50 with exponent 2 give 1600, 400, 0.
        const double w = *std::max_element(a.begin(), a.end());
        fitness_sum = 0.0;
        for (std::size_t i = 0; i < Ps; ++i) {
            // Inactive individuals count as the worst, so with a positive exponent their fitness
            // is 0 and the wheel passes over them.
            if (act[i] != 1) a[i] = w;
            f[i] = std::pow(w - a[i], static_cast<double>(c.exponent));
            fitness_sum += f[i];
        }
        // A sum of 0 (all errors alike) leaves the wheel without a choice: the next
        // generation then picks its parents uniformly.
        if (!(fitness_sum > 0.0) || !std::isfinite(fitness_sum)) fitness_sum = 0.0;
        // Running sums of the fitness shares, as roulette expects: 1600, 400, 0 become 0.8, 1.0,
        // 1.0.
        for (std::size_t i = 0; i < Ps; ++i)
            q[i] = fitness_sum > 0.0 ? f[i] / fitness_sum + (i > 0 ? q[i - 1] : 0.0) : 0.0;
        ga_results_write_iteration(it, best);
    }

    // Reached both after the last iteration and after termination, while error exits skip it. P is
    // the size actually used, which for a grid can be below the commanded population.
    ga_results_write_population(x, P);
    ga_echo(c, n, P, best, terminated_at);
}

} // namespace tervane
