/*
 * Tabulates functions on grids of up to four arguments at set-up and interpolates in the tables
 * afterwards. function_discretize_build sizes the arrays and runs the set-up twice: pass 1 checks
 * the commands and counts values, pass 2 evaluates each grid point through eval_context and stores
 * records and values. At run time function_disc_record turns a curve-table entry into a record
 * number, and function_disc_lookup reads the current eval_context against that record. Filling and
 * lookup share the record layout, the grid formula and the value order, so a change to one of them
 * has to be made on both sides.
 */
#include "model/function_discretize.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "functions/function_eval.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

namespace tervane {

namespace {

constexpr std::int32_t kMsgInvalidValue = 171;
constexpr int kArguments = 4;
constexpr int kNameLength = 10;
constexpr int kFileUnit = 300;
// Words of a command instance: two integers, then per argument its point count and grid flag;
// per argument its two bounds; its title, then per argument its name.
constexpr std::int64_t kCommandInts = 2 + 2 * kArguments;
// Two bounds for each argument, lower before upper.
constexpr std::int64_t kCommandReals = 2 * kArguments;
constexpr std::int64_t kTitleLength = 160;
constexpr std::int64_t kCommandChars = kTitleLength + kNameLength * kArguments;

// Pairs an argument name with the index of eval_context that it sets.
struct ArgumentName {
    std::string_view name;
    std::int32_t element;
};
// Names must fit in kNameLength characters. The message in command_check spells out the same list,
// so a new entry belongs in both places.
constexpr ArgumentName kArgumentNames[] = {
    {"p", 151},       {"epsp", 162},    {"dt", 164},      {"t", 165},       {"T", 168},
    {"rate", 170},    {"dmg", 171},     {"epsv", 202},    {"sig_eff", 211}, {"hist(1)", 221},
    {"hist(2)", 222}, {"hist(3)", 223}, {"hist(4)", 224}, {"hist(5)", 225}, {"hist(6)", 226},
    {"hist(7)", 227}, {"hist(8)", 228}, {"I1", 232},      {"J2", 233},      {"J3", 234},
    {"sig1", 235},    {"sig2", 236},    {"sig3", 237},    {"L", 239},       {"lode", 240},
    {"triax", 241},
};

// One command as read.
struct Command {
    std::int32_t id = 0, function_id = 0;
    std::array<std::int32_t, kArguments> n{}, grid{}, element{};
    std::array<double, kArguments> lo{}, hi{};
    std::array<std::string, kArguments> name;
    // An argument that is not given counts as an axis of one point, which keeps products and
    // strides valid: counts 5, 0, 3, 0 give 5 * 1 * 3 * 1 = 15 values.
    std::int64_t points(int k) const { return std::max(n[static_cast<std::size_t>(k)], 1); }
    std::int64_t values() const { return points(0) * points(1) * points(2) * points(3); }
};

Command command_read(std::int32_t m) {
    Command c;
    // Instances lie one after the other with fixed lengths. For m = 2 the integers start after
    // word 10, so the id is word 11 and the second argument has its count in word 15 and its grid
    // flag in word 16; its name takes characters 371 to 380.
    const std::int64_t i0 = kCommandInts * (m - 1), r0 = kCommandReals * (m - 1);
    c.id = cmd::int_word(kDiscretizeKeyword, i0 + 1);
    c.function_id = cmd::int_word(kDiscretizeKeyword, i0 + 2);
    for (std::size_t k = 0; k < kArguments; ++k) {
        const auto j = static_cast<std::int64_t>(k);
        c.n[k] = cmd::int_word(kDiscretizeKeyword, i0 + 3 + 2 * j);
        c.grid[k] = cmd::int_word(kDiscretizeKeyword, i0 + 4 + 2 * j);
        c.lo[k] = cmd::real_word(kDiscretizeKeyword, r0 + 1 + 2 * j);
        c.hi[k] = cmd::real_word(kDiscretizeKeyword, r0 + 2 + 2 * j);
        c.name[k] =
            cmd::text(kDiscretizeKeyword,
                      kCommandChars * (m - 1) + kTitleLength + kNameLength * j + 1, kNameLength);
        // An argument without points gets element 0 whatever its name says, and filling and lookup
        // both pass over element 0.
        c.element[k] = c.n[k] > 0 ? discretize_argument_element(c.name[k]) : 0;
    }
    return c;
}

// The checks of one command: argument names in the table, grids that can be tabulated (with
// the values of the commands before it, `before`).
void command_check(std::int32_t m, const Command& c, std::int64_t before) {
    std::int64_t values = 1;
    for (std::size_t k = 0; k < kArguments; ++k) {
        if (c.n[k] <= 0) continue;
        const auto line = static_cast<std::int32_t>(k + 2); // the keyword line is line 0
        if (c.element[k] == 0)
            msg_error_text_note(
                kDiscretizeKeyword, m, line, 1, kMsgInvalidValue, c.name[k], 1,
                "The argument name is none of p, epsp, dt, t, T, rate, dmg, epsv, sig_eff, "
                "hist(1) .. hist(8), I1, J2, J3, sig1, sig2, sig3, L, lode, triax; names are "
                "case sensitive (write them in quotes)");
        // Only doubling grids have this limit; the size of a uniform grid is bounded by the value
        // total alone.
        if (c.grid[k] != 0 && c.n[k] > kDiscDoublingPointsMax)
            msg_error_text_note(kDiscretizeKeyword, m, line, 4, kMsgInvalidValue,
                                std::to_string(c.n[k]), 1,
                                "A doubling grid has at most " +
                                    std::to_string(kDiscDoublingPointsMax) + " points");
        values *= c.n[k];
        if (before + values > kDiscValuesMax)
            msg_error_text_note(
                kDiscretizeKeyword, m, line, 4, kMsgInvalidValue, std::to_string(c.n[k]), 1,
                "The tables would hold more than " + std::to_string(kDiscValuesMax) + " values");
    }
}

// Grid value j (from 1) of argument k.
double grid_value(const Command& c, std::size_t k, std::int64_t j) {
    const std::int64_t N = c.points(static_cast<int>(k));
    double d = 0.0, D = 0.0;
    if (c.grid[k] != 0) {
        // Four doubling points have d = 0, 2, 6, 14 and D = 14, so bounds 0 and 14 give the grid
        // values 0, 2, 6 and 14. ldexp forms the powers of two exactly.
        d = std::ldexp(1.0, static_cast<int>(j)) - 2.0;
        D = std::ldexp(1.0, static_cast<int>(N)) - 2.0;
    } else {
        d = static_cast<double>(j - 1);
        D = static_cast<double>(N - 1);
    }
    // With one point both d and D are 0; the divisor of 1 then gives the lower bound instead of 0
    // / 0.
    return c.lo[k] + d * (c.hi[k] - c.lo[k]) / std::max(D, 1.0);
}

std::string file_name(std::int32_t id) {
    return "function_discretize_" + std::string(text::trim(ffmt::I(id, 10))) + ".txt";
}

// Pass 2 of one command: records, values and the file.
void command_fill(std::int32_t m, const Command& c, std::int32_t index, std::int64_t first) {
    // Records are numbered by command, so m is also the record number that ip_function_disc_i2l
    // holds.
    std::int32_t* iw = ptr(ip_function_idisc) + std::int64_t{kDiscIntWords} * (m - 1);
    double* rw = ptr(ip_function_rdisc) + std::int64_t{kDiscRealWords} * (m - 1);
    iw[0] = c.id;
    iw[1] = c.function_id;
    iw[2] = index;
    for (std::size_t k = 0; k < kArguments; ++k) {
        iw[3 + k] = c.n[k];
        iw[7 + k] = c.grid[k];
        iw[11 + k] = c.element[k];
        rw[k] = c.lo[k];
        rw[4 + k] = c.hi[k];
    }
    // Two commands of 10 and 6 values have first values 1 and 11 and running counts 10 and 16.
    iw[15] = static_cast<std::int32_t>(first);
    iw[16] = static_cast<std::int32_t>(first - 1 + c.values());

    const std::string path = (std::filesystem::current_path() / file_name(c.id)).string();
    const bool file = io::unit_open(kFileUnit, path, io::OpenMode::Replace);
    // A file that cannot be opened costs only the listing; the table is still filled.
    if (!file) std::cout << " Warning: " << path << " cannot be written" << std::endl;
    for (std::size_t k = 0; k < kArguments && file; ++k)
        if (c.n[k] > 0) io::unit_write(kFileUnit, "# " + ffmt::A(c.name[k], kNameLength));
    if (file) io::unit_write(kFileUnit, "# value");

    // The context values the grid sets are the caller's again afterwards.
    std::array<double, kArguments> kept{};
    for (std::size_t k = 0; k < kArguments; ++k)
        if (c.element[k] != 0) kept[k] = eval_context[static_cast<std::size_t>(c.element[k])];
    const std::int64_t N[kArguments] = {c.points(0), c.points(1), c.points(2), c.points(3)};
    // The nesting fixes the storage order that the strides of function_disc_lookup rely on: on a 5
    // by 3 grid, point (2, 3) is value 1 + 1 + 2 * 5 = 12 of the table.
    std::int64_t next = first;
    for (std::int64_t j4 = 1; j4 <= N[3]; ++j4)
        for (std::int64_t j3 = 1; j3 <= N[2]; ++j3)
            for (std::int64_t j2 = 1; j2 <= N[1]; ++j2)
                for (std::int64_t j1 = 1; j1 <= N[0]; ++j1) {
                    const std::int64_t j[kArguments] = {j1, j2, j3, j4};
                    double x[kArguments] = {0.0, 0.0, 0.0, 0.0};
                    for (std::size_t k = 0; k < kArguments; ++k) {
                        // Arguments left out are not written, so the function sees whatever the
                        // context held for them when set-up ran.
                        if (c.n[k] <= 0 || c.element[k] == 0) continue;
                        x[k] = grid_value(c, k, j[k]);
                        eval_context[static_cast<std::size_t>(c.element[k])] = x[k];
                    }
                    const double v = function_value_direct(index);
                    at(ip_function_vdisc, next++) = v;
                    if (!file) continue;
                    std::string line;
                    // Columns run up to the last axis with more than one point: a 5 by 1 by 3 by 1
                    // grid shows three indices and three arguments before the value.
                    const int shown = N[3] > 1 ? 4 : N[2] >= 2 ? 3 : N[1] >= 2 ? 2 : 1;
                    for (int k = 0; k < shown; ++k)
                        line += ffmt::I(j[k], 8);
                    for (int k = 0; k < shown; ++k)
                        line += ffmt::E(x[k], 11, 3);
                    io::unit_write(kFileUnit, line + ffmt::E(v, 11, 3));
                }
    // Has to follow the last evaluation, since every grid point overwrites these elements.
    for (std::size_t k = 0; k < kArguments; ++k)
        if (c.element[k] != 0) eval_context[static_cast<std::size_t>(c.element[k])] = kept[k];
    if (file) io::unit_close(kFileUnit);
}

} // namespace

std::int32_t discretize_argument_element(std::string_view name) {
    // Both sides are brought to the same field width before comparing. Case counts: t gives
    // element 165 and T gives 168.
    const std::string field = text::field(name, kNameLength);
    for (const ArgumentName& a : kArgumentNames)
        if (text::field(a.name, kNameLength) == field) return a.element;
    return 0;
}

// Both passes walk the commands in the same order and add up the same counts, so the total before
// a command places its first value. Pass 1 already writes ip_function_disc_i2l, which must have
// its room by then.
std::int64_t function_discretize_setup(std::int32_t pass) {
    std::int64_t total = 0;
    for (std::int32_t m = 1; m <= cmd::count(kDiscretizeKeyword); ++m) {
        const Command c = command_read(m);
        msg_context_set(kDiscretizeKeyword, m, 1, 2);
        const std::int32_t index = curve_index(c.function_id, kDiscretizeKeyword);
        if (index == 0) continue; // a check run goes on
        command_check(m, c, total);
        // When several commands name the same function, each gets its table, but the entry keeps
        // the last one, and lookups through function_disc_record use that.
        at(ip_function_disc_i2l, index) = m;
        if (pass == 2) command_fill(m, c, index, total + 1);
        total += c.values();
    }
    return total;
}

void function_discretize_build() {
    const std::int32_t commands = cmd::count(kDiscretizeKeyword);
    if (commands == 0) return;
    // Only enlarges: an array that already has the room is left as it is.
    const auto grow = [](auto a, std::int64_t n) {
        if (room(a) < n) db_resize(a, 0, n - room(a));
    };
    grow(ip_function_idisc, std::int64_t{kDiscIntWords} * commands);
    grow(ip_function_rdisc, std::int64_t{kDiscRealWords} * commands);
    grow(ip_function_disc_i2l, std::max(curve_entry_count, 1));
    const std::int64_t values = function_discretize_setup(1);
    // The value array can be sized only now, from the count of pass 1, and must be before pass 2
    // stores into it.
    grow(ip_function_vdisc, std::max<std::int64_t>(values, 1));
    function_discretize_setup(2);
}

std::int32_t function_disc_record(std::int32_t n) {
    // Entries outside the array, or any entry while the array has no room, answer 0 like a
    // function without a table.
    return n >= 1 && n <= room(ip_function_disc_i2l) ? at(ip_function_disc_i2l, n) : 0;
}

// Needs a valid record r of at least 1; a 0 from function_disc_record must be caught by the
// caller, because r is not tested here.
double function_disc_lookup(std::int32_t r) {
    const std::int32_t* iw = ptr(ip_function_idisc) + std::int64_t{kDiscIntWords} * (r - 1);
    const double* rw = ptr(ip_function_rdisc) + std::int64_t{kDiscRealWords} * (r - 1);
    // Axes whose upper point has a weight; the others sit at their lower point. An axis of one
    // point has its one value whole.
    std::int64_t offset = iw[15] - 1, stride = 1;
    std::int64_t step[kArguments];
    double f[kArguments];
    int active = 0;
    for (int k = 0; k < kArguments; ++k) {
        const std::int32_t N = std::max(iw[3 + k], 1);
        const std::int32_t e = iw[11 + k];
        if (e != 0 && N > 1) {
            const double lo = rw[k], hi = rw[4 + k];
            const double x = std::clamp(eval_context[static_cast<std::size_t>(e)], lo, hi);
            // An axis of no extent has its first value.
            double w = hi > lo ? (x - lo) / (hi - lo) : 0.0;
            // Written as a negated comparison because NaN fails every comparison: it falls to the
            // lower end of the axis instead of reaching the integer conversion below.
            if (!(w >= 0.0)) w = 0.0; // a context value that is not a number
            // Position on the axis counted from 1. Uniform with 5 points, w = 0.3 gives 2.2.
            // Doubling with 4 points from 0 to 14, x = 6 gives log2(6 + 2) = 3, the third point.
            const double p =
                iw[7 + k] != 0
                    ? std::log2(static_cast<double>((std::int64_t{1} << N) - 2) * w + 2.0)
                    : w * (N - 1) + 1.0;
            // The lower point stops at N - 1 so that an upper neighbour exists. At the upper bound
            // of 5 points p = 5 gives low = 4 and fraction 1, which takes point 5 whole.
            const std::int64_t low =
                std::clamp<std::int64_t>(static_cast<std::int64_t>(p), 1, N - 1);
            offset += (low - 1) * stride;
            const double fraction = std::clamp(p - static_cast<double>(low), 0.0, 1.0);
            // An axis that sits exactly on its lower point adds no corner; if no axis is active, a
            // single value is read.
            if (fraction > 0.0) {
                step[active] = stride;
                f[active++] = fraction;
            }
        }
        // Every axis moves the stride on, also one that is skipped, since its points take up
        // places in the table.
        stride *= N;
    }
    // The corner values, then one axis after the other folded by its weights.
    const double* v = ptr(ip_function_vdisc) + offset;
    std::int64_t at_corner[1 << kArguments];
    at_corner[0] = 0;
    // Bit k of a corner number selects the upper point of active axis k. Steps 1 and 5 give the
    // corner offsets 0, 1, 5 and 6.
    for (int k = 0; k < active; ++k)
        for (int i = 0; i < 1 << k; ++i)
            at_corner[i + (1 << k)] = at_corner[i] + step[k];
    double c[1 << kArguments];
    const int corners = 1 << active;
    for (int corner = 0; corner < corners; ++corner)
        c[corner] = v[at_corner[corner]];
    // Neighbours 2i and 2i + 1 differ in the lowest bit, so axis 0 folds first and the next axis
    // then becomes the lowest bit. Four corners shrink to two, then one. Folding in place works
    // because c[i] is written only after the values it replaces have been used.
    for (int k = 0, n = corners; k < active; ++k) {
        n /= 2;
        const double up = f[k], down = 1.0 - f[k];
        for (int i = 0; i < n; ++i)
            c[i] = down * c[2 * i] + up * c[2 * i + 1];
    }
    return c[0];
}

} // namespace tervane
