// The calibration's two result files and its echo block.

#include "optimize/ga_calibration.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/result_files.hpp"
#include "core/unit_labels.hpp"

#include <string>
#include <string_view>

namespace tervane {

namespace {

// Adjacent literals join, so only a comma ends a line; each array holds five lines. The bars stand
// at the first character of each field that ga_results_write_iteration prints: 12 characters for
// the iteration, 12 for the average and 16 for each target. The eight target columns are drawn by
// hand and do not follow kGaMaxTargets.
constexpr std::string_view kSolutionRules[] = {
    "#-----------|---------------------------------------------------------------------------------"
    "----------------------------------------------------------|",
    "#           |                                                                   error         "
    "                                                          |",
    "# iteration "
    "|-----------|---------------|---------------|---------------|---------------|---------------|-"
    "--------------|---------------|---------------|",
    "#           |  average  | target data 1 | target data 2 | target data 3 | target data 4 | "
    "target data 5 | target data 6 | target data 7 | target data 8 |",
    "#-----------|-----------|---------------|---------------|---------------|---------------|-----"
    "----------|---------------|---------------|---------------|",
};
// Drawn for the rows of ga_results_write_population: 13 characters for the individual and 13 for
// each of D1 to D10. A change of kGaMaxVariables or of a field width has to be repeated here.
constexpr std::string_view kDesignRules[] = {
    "#------------|--------------------------------------------------------------------------------"
    "-------------------------------------------------|",
    "#            |                                                     design variables at final "
    "iteration                                         |",
    "# individual "
    "|------------|------------|------------|------------|------------|------------|------------|--"
    "----------|------------|------------|",
    "#            |     D1     |     D2     |     D3     |     D4     |     D5     |     D6     |  "
    "   D7     |     D8     |     D9     |    D10     |",
    "#------------|------------|------------|------------|------------|------------|------------|--"
    "----------|------------|------------|------------|",
};

int unit_of(OutputFile f) {
    return output_file_unit(f);
}

// The only test of the units is here: the writers below take for granted that their file is open.
void open_or_stop(OutputFile f) {
    const std::string& path = output_file_path(f);
    if (!io::unit_open(unit_of(f), path, io::OpenMode::Replace))
        ga_error_stop("Error: cannot open " + path);
}

} // namespace

// Must run before either writer, since they only append rows to the units opened here. In each
// file the column headers go out in the order of the values in a row, followed by the drawn frame.
void ga_results_open() {
    open_or_stop(OutputFile::SolutionErrorsOut);
    const int se = unit_of(OutputFile::SolutionErrorsOut);
    write_column_header(se, "#. Iteration", 0);
    write_column_header(se, "#! Error [%] - average of all targets", 0);
    for (int k = 1; k <= kGaMaxTargets; ++k)
        write_column_header(se, "#! Error [%] - target data " + std::to_string(k), 0);
    io::unit_write(se, "#");
    for (std::string_view line : kSolutionRules)
        io::unit_write(se, line);
    // The flush puts the header in the file before the first row exists.
    io::unit_flush(se);

    open_or_stop(OutputFile::DesignVariablesOut);
    const int dv = unit_of(OutputFile::DesignVariablesOut);
    write_column_header(dv, "#. Individual", 0);
    for (int j = 1; j <= kGaMaxVariables; ++j)
        write_column_header(dv, "#! D" + std::to_string(j) + " at final iteration [-]", 0);
    io::unit_write(dv, "#");
    for (std::string_view line : kDesignRules)
        io::unit_write(dv, line);
    io::unit_flush(dv);
}

// Adds one row. Iteration 7 with an average of 12.5 starts with the 7 right-aligned in 12
// characters, then 0.1250E+02 in the next 12.
void ga_results_write_iteration(std::int32_t iteration, const GaBest& best) {
    const int unit = unit_of(OutputFile::SolutionErrorsOut);
    std::string line = ffmt::I(iteration, 12) + ffmt::E(best.average, 12, 4);
    // All elements are written, whether or not the target was given, so a target keeps its column
    // in every row.
    for (double e : best.errors)
        line += ffmt::E(e, 16, 4);
    io::unit_write(unit, line);
    // Flushed row by row, so the progress can be followed while the calibration runs.
    io::unit_flush(unit);
}

// x is one flat array with kGaMaxVariables values per individual, so it must hold at least
// population times that many. The header calls the values those of the final iteration, so the
// call belongs after the last one.
void ga_results_write_population(const std::vector<double>& x, std::int32_t population) {
    const int unit = unit_of(OutputFile::DesignVariablesOut);
    for (std::int32_t i = 1; i <= population; ++i) {
        std::string line = ffmt::I(i, 13);
        // With 10 values per individual, D2 of individual 3 is x[(3 - 1) * 10 + 1], element 21.
        // Columns past the variables in use are printed too.
        for (int j = 0; j < kGaMaxVariables; ++j)
            line += ffmt::E(x[static_cast<std::size_t>((i - 1) * kGaMaxVariables + j)], 13, 4);
        io::unit_write(unit, line);
    }
    io::unit_flush(unit);
}

// Variables and population are passed in beside the command and echoed from the arguments, not
// from c.
void ga_echo(const GaCommand& c, std::int32_t variables, std::int32_t population,
             const GaBest& best, std::int32_t termination_iteration) {
    // The 19 is the length of the title text and the 30 below that of the padded labels; a changed
    // text needs its number changed as well.
    echo_title("[ OPTIMIZATION GA ]", 0, 19, 0);
    echo_blank();
    echo_title("  Optimization type           ", c.type, 30, 1);
    echo_title("  Design variables            ", variables, 30, 1);
    echo_title("  Population                  ", population, 30, 1);
    echo_title("  Iterations                  ", c.iterations, 30, 1);
    echo_title("  Exponent in fitness eval.   ", c.exponent, 30, 1);
    echo_real("  Mutation rate               ", c.mutation, 30);
    echo_real("  Termination criteria        ", c.termination, 30);
    // 10 and 17 are the lengths of the two texts. Any other distribution value prints no line.
    if (c.distribution == 0)
        echo_string("  Initial distribution        ", "0 (random)", 30, 10);
    else if (c.distribution == 1)
        echo_string("  Initial distribution        ", "1 (deterministic)", 30, 17);
    echo_blank();
    echo_real("  Error, average [%]          ", best.average, 30);
    // 0 means that the termination criterion did not end the run, and the line is left out.
    if (termination_iteration > 0)
        echo_title("  Termination at iteration    ", termination_iteration, 30, 1);
    echo_blank();
    for (int k = 0; k < kGaMaxTargets; ++k) {
        // Targets without an ID are skipped but still counted: with only targets 1 and 3 given,
        // the labels read 1 and 3.
        if (c.target_ids[static_cast<std::size_t>(k)] <= 0) continue;
        // 14 characters, a one-digit number and 14 more make the label width of 29 passed below.
        const std::string label = "  Target data " + std::to_string(k + 1) + " ID.          ";
        echo_title(label, c.target_ids[static_cast<std::size_t>(k)], 29, 1);
        echo_real("    Error [%]                ", best.errors[static_cast<std::size_t>(k)], 29);
    }
    echo_blank();
    // Only the variables in use are listed here, unlike in the design variables file.
    for (std::int32_t j = 1; j <= variables; ++j) {
        // j is the number the user sees; the limits and the optimum are stored from 0.
        const auto s = static_cast<std::size_t>(j - 1);
        echo_title("  Design variable             ", j, 30, 1);
        echo_real("    Lower limit               ", c.lower[s], 30);
        echo_real("    Upper limit               ", c.upper[s], 30);
        echo_real("    Optimum                   ", best.x[s], 30);
    }
    echo_blank();
}

} // namespace tervane
