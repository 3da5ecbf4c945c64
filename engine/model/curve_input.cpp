/*
 * Loads the curve and function commands into one table of entries that share a single pool of (x,
 * y) pairs. curves_setup drives it: it sizes the arrays from upper bounds, builds the id map, and
 * then runs curve_input and curve_integrals_build in that order. Curves take entries 1 to nc,
 * functions nc + 1 to nc + nf, and the running integrals of the curves the nc entries after those.
 * curve_input copies and scales curve pairs, compiles the functions and either samples them into
 * pairs or keeps them as expressions, writing the echo and one file per entry on the way. During
 * the run, function_output appends a line to the files of the functions that stayed scalar
 * expressions.
 */
#include "model/curve_input.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "model/curves.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_math.hpp"
#include "functions/function_table.hpp"
#include "model/id_maps.hpp"
#include "functions/parameters.hpp"
#include "model/parts.hpp"
#include "core/run_phase.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace tervane {

// First id of the range that curve_id_generated recognises. curve_input_reset restores this same
// number, so a change here has to be made there as well.
std::int32_t generated_id_base = 10000000;

namespace {

constexpr std::int32_t W = kCurveRecordWords;
constexpr std::int32_t kTitle = 160;
// One unit serves every file written here, so each file is closed before the next one is opened.
constexpr std::int32_t kCurveFileUnit = 61;
constexpr std::int32_t kTimeQuantity = 3;
// Room reserved for each function in the pair pool. It has to stay at or above the largest sample
// count function_sampling_plan hands out, which is 100000.
constexpr std::int32_t kPairsPerFunction = 200000;
constexpr std::int32_t kSettleRounds = 10;
constexpr std::int32_t kPlacementAttempts = 500;

// Entry n and word w both count from 1. Words used here: 1 id, 2 and 3 first and last pair in
// ip_lc_val, 4 kind, 5 argument of a function, 7 a flag that forces the scalar function kind, 8
// and 9 quantities of x and y of a curve, 10 nonzero when the entry gets no file.
std::int32_t& word(std::int32_t n, std::int32_t w) {
    return at(ip_lc_idat, std::int64_t{W} * (n - 1) + w);
}
double& rdat(std::int32_t n, std::int32_t w) {
    return at(ip_lc_rdat, std::int64_t{W} * (n - 1) + w);
}

bool echo_writes() {
    return echo_enabled != 0 && echo_muted == 0;
}

std::string output_path(const std::string& name) {
    if (output_folder.empty()) return name;
    if (output_folder.back() == '/' || output_folder.back() == '\\') return output_folder + name;
    return output_folder + "/" + name;
}

// Clips the field to the text that is stored, and gives an empty view past its end. The view
// points into the keyword text itself, so it must be used before anything can move that pool.
std::string_view text_at(const KeywordData& d, std::int64_t i, std::int64_t n) {
    if (i >= d.text_count) return {};
    return std::string_view(d.text + i, static_cast<std::size_t>(std::min(n, d.text_count - i)));
}

// The pair lines of a curve or sampled-function file, after its header.
void write_pairs_file(const std::string& name, std::int32_t qx, const std::string& title,
                      std::int32_t qy, const double* pairs, std::int32_t count) {
    // A file that cannot be opened is skipped without a message, and the set-up goes on.
    if (!io::unit_open(kCurveFileUnit, output_path(name), io::OpenMode::Replace)) return;
    write_unit_system_line(kCurveFileUnit);
    write_column_header(kCurveFileUnit, "#.x*", qx);
    write_column_header(kCurveFileUnit, "#!" + title + "*", qy);
    for (const char* line : {"#", "#--------------|--------------|",
                             "#       x      |       y      |", "#--------------|--------------|"})
        io::unit_write(kCurveFileUnit, line);
    for (std::int32_t k = 0; k < count; ++k)
        io::unit_write(kCurveFileUnit,
                       ffmt::format("(1p,2e15.6)", {pairs[2 * k], pairs[2 * k + 1]}));
    io::unit_close(kCurveFileUnit);
}

// Function classes and sampling.
struct FunctionPlan {
    // sampled is 0 for a function kept as an expression, 1 for one sampled over its argument and 2
    // for one sampled over time. The range and sample count mean something only when it is not 0.
    std::int32_t sampled = 0, samples = 0, growing = 0;
    double lower = 0.0, upper = 0.0;
};

std::int32_t argument_context(std::int32_t argument) {
    switch (argument) {
    case 1:
        return kContextPlasticStrain;
    case 2:
        return kContextStrainRate;
    case 3:
        return kContextTemperature;
    default:
        return kContextTime;
    }
}

double sample_value(std::int32_t n, std::int32_t argument, double x) {
    // The argument is passed through the evaluation context, and for argument 0 through the
    // current time too. Both stay changed on return; function_sample sets the time back to 0 after
    // its last evaluation.
    eval_context[static_cast<std::size_t>(argument_context(argument))] = x;
    if (argument == 0) time_data[kCurrentTime] = x;
    return function_eval_value(n, 2);
}

// Weight at fraction u of the range: linear in the weights at index u * N + 1 (from 1),
// clamped to N - 1.
double weight_at(const std::vector<double>& w, double u, std::int32_t N) {
    // With N = 5 and u = 0.5 the index is 3.5, so the result lies halfway between the third and
    // fourth weights. At the clamp the index is exactly N - 1 and f is 0, which keeps both
    // subscripts inside the vector for any u past the end.
    const double index = std::min(u * N + 1.0, static_cast<double>(N - 1));
    const std::int32_t i = std::max(1, static_cast<std::int32_t>(index));
    const double f = index - i;
    return w[i - 1] + f * (w[std::min(i, N - 1)] - w[i - 1]);
}

// Sample abscissae placed by the curvature of the pre-pass values.
void place_samples(std::int32_t N, double R, double Wt, const std::vector<double>& Y0,
                   std::vector<double>& x) {
    // A weight is the size of the second difference of the uniform pre-pass values, so it is large
    // where the function bends. The tiny addend keeps weights above zero, because the steps below
    // divide by them.
    std::vector<double> w(N, 1.0e-30);
    for (std::int32_t k = 2; k <= N - 1; ++k)
        w[k - 1] = std::fabs(Y0[k - 2] - 2.0 * Y0[k - 1] + Y0[k]) + 1.0e-30;
    if (N >= 2) {
        // The end points have no second difference of their own. The first takes ten times its
        // neighbour's weight, which draws samples towards the start of the range; the last copies
        // its neighbour.
        w[0] = 10.0 * w[1];
        w[N - 1] = w[N - 2];
    }
    double S = 0.0, m = 1.0e-30;
    for (double v : w) {
        S += v;
        m = std::max(m, v);
    }
    double A = 0.0;
    for (double& v : w) {
        // Limits each weight to between 0.2 and 100 times the average. Without the lower limit a
        // straight stretch would get one huge step, and without the upper one a single kink could
        // take nearly all the samples.
        v = std::clamp(v, 0.2 * S / N, 100.0 * S / N);
        A += v;
    }
    const double mean = A / N;
    const auto uniform = [&] {
        // With 5 samples on 0 to 10 this gives 0, 2.5, 5, 7.5 and 10. N is at least 2 here because
        // function_sample raises it, so the divisor is not 0.
        for (std::int32_t j = 1; j <= N; ++j)
            x[j - 1] =
                R + static_cast<double>(static_cast<float>(j - 1) / static_cast<float>(N - 1)) *
                        (Wt - R);
    };
    // m is the largest weight before clamping and mean the average after it. The comparison is
    // negated so that a mean that is not a number also ends in uniform spacing.
    if (!(m > mean) || N < 3) {
        uniform();
        return;
    }
    // a scales all the steps together. Each attempt walks the fraction u from 0 with steps
    // inversely proportional to the local weight, then adjusts a until the N-th sample lands at
    // the end of the range.
    double a = 1.0;
    for (std::int32_t attempt = 1; attempt <= kPlacementAttempts; ++attempt) {
        // Lower bound on the factor by which one attempt may change a: about 0.903 at attempt 1
        // and 0.971 at attempt 500. Corrections therefore become gentler as the attempts go on,
        // which damps swinging between too long and too short.
        const double c =
            0.1 * static_cast<double>(std::sqrt(static_cast<float>(0.001 * attempt))) + 0.9;
        x[0] = R;
        double u = 0.0;
        bool early = false;
        std::int32_t j = 2;
        for (; j <= N; ++j) {
            const double wu = weight_at(w, u, N);
            // s1 is a trial step with the weight at its start; the step really taken uses the mean
            // of the weights at both ends of the trial, so a sharp rise in weight shortens the
            // step before it is reached.
            const double s1 = a * mean / (wu * (N - 1));
            const double s = a * mean / ((N - 1) * 0.5 * (wu + weight_at(w, u + s1, N)));
            u += s;
            x[j - 1] = std::min(R + u * (Wt - R), Wt);
            // The end was passed with samples still to place, so the steps are too long. j / N
            // tells how far the walk got: stopping at sample 80 of 100 asks for a factor of 0.8,
            // which c then limits.
            if (u > 1.0 && j < N) {
                early = true;
                break;
            }
        }
        if (early) {
            a *= std::max(c, static_cast<double>(j) / N);
            if (attempt == kPlacementAttempts) uniform(); // the rest of the samples has no place
            continue;
        }
        // All samples are placed but the last one falls short of the end, so the steps are
        // lengthened by 1 / u within the same limit. A final u of 0.999 or more is accepted.
        if (u < 0.999) {
            a /= std::max(c, u);
            continue;
        }
        return;
    }
}

} // namespace

// Both ends belong to the range: with the starting base it runs from 10000000 to 20000000. Entries
// with such ids are loaded like the others but get no echo and no files.
bool curve_id_generated(std::int32_t id) {
    return id >= generated_id_base && id <= generated_id_base + 10000000;
}

// The pointers lead straight into the keyword pools and are good only until a pool grows, so fetch
// the data again after compiling or evaluating functions. A keyword outside the table gives a
// default-constructed result.
KeywordData keyword_data(std::int32_t keyword) {
    KeywordData d;
    if (keyword < 1 || keyword > kMaxKeywordIds) return d;
    d.count = keyword_counts[static_cast<std::size_t>(keyword - 1)];
    const auto ik = sub(ip_ikey, keyword);
    const auto rk = sub(ip_rkey, keyword);
    const auto ck = sub(ip_ckey, keyword);
    d.int_count = std::max<std::int64_t>(used_length(ik), 0);
    d.real_count = std::max<std::int64_t>(used_length(rk), 0);
    d.text_count = std::max<std::int64_t>(used_length(ck), 0);
    d.ints = ptr(ik);
    d.reals = ptr(rk);
    d.text = ptr(ck);
    return d;
}

// The digits are laid over the pattern so that they end where the six zeros end. Id 42 turns
// curve_000000.out into curve_000042.out; an id of more than six digits runs left over the name,
// so 12345678 gives curv12345678.out. A pattern without the zeros comes back unchanged.
std::string curve_file_name(std::string_view pattern, std::int32_t id) {
    std::string name(pattern);
    const std::size_t zeros = name.find("000000");
    if (zeros == std::string::npos) return name;
    const std::string digits = std::to_string(id);
    const std::size_t end = zeros + 6;
    const std::size_t n = std::min(digits.size(), end);
    name.replace(end - n, n, digits.substr(digits.size() - n));
    return name;
}

// Sets curve_id_max and returns an upper bound on the pairs needed; the map itself is built in
// curves_setup. Each real number of a curve counts as one pair, so a curve of 3 pairs with its 2
// scale factors reserves 8, enough for its own 3 and the 3 of its integral.
std::int64_t curve_id_map_build() {
    const KeywordData c = keyword_data(kCurveKeyword);
    const KeywordData f = keyword_data(kFunctionKeyword);
    curve_id_max = 0;
    for (std::int32_t k = 0; k < c.count && std::int64_t{kCurveInts} * k < c.int_count; ++k)
        curve_id_max = std::max(curve_id_max, c.ints[std::int64_t{kCurveInts} * k]);
    for (std::int32_t m = 0; m < f.count && std::int64_t{kFunctionInts} * m < f.int_count; ++m)
        curve_id_max = std::max(curve_id_max, f.ints[std::int64_t{kFunctionInts} * m]);
    std::int64_t values = 0, curves = 0;
    for (std::int64_t i = 0; i < c.real_count && curves < c.count; ++i) {
        if (c.reals[i] == kListEndReal)
            ++curves;
        else
            ++values;
    }
    if (f.count > 0) values += std::int64_t{kPairsPerFunction} * f.count;
    return values;
}

// Arguments 1 to 3 lead to sampling over a fixed range whatever the class. For any other argument
// the class decides: class 1 over quantity 3 is sampled in time if the end time is positive, class
// 0 becomes a two-point line, and the rest stay expressions.
void function_sampling_plan(std::int32_t expr_class, std::int32_t argument, std::int32_t type_x,
                            std::int32_t& sampled, std::int32_t& samples, double& lower,
                            double& upper, std::int32_t& growing) {
    sampled = 0;
    samples = 0;
    lower = upper = 0.0;
    growing = 0;
    if (type_x == 28) type_x = 0;
    switch (argument) {
    case 1:
        sampled = 1, samples = 200, upper = 10.0;
        return;
    case 2:
        sampled = 1, samples = 100000, upper = 100000.0, growing = 1;
        return;
    case 3:
        sampled = 1, samples = 200;
        if (current_unit_system == 4) {
            lower = -459.0;
            upper = 4040.0;
        } else {
            upper = 2500.0;
        }
        return;
    default:
        break;
    }
    if (expr_class == 1 && type_x == 3) {
        if (time_data[kEndTime] > 0.0) sampled = 2, samples = 1000, upper = time_data[kEndTime];
        return;
    }
    if (expr_class == 0) sampled = 1, samples = 2, upper = std::max(time_data[kEndTime], 1.0);
}

// Evaluates the function on a uniform grid, lets place_samples move the abscissae to where the
// values bend, evaluates again there, and then thins out samples that lie on a straight line. xs
// and ys need room for max(N, 2) values; the return value is how many were filled.
std::int32_t function_sample(std::int32_t n, std::int32_t argument, double R, double Wt,
                             std::int32_t N, std::int32_t growing, double* xs, double* ys) {
    if (N < 2) N = 2;
    std::vector<double> Y0(N), x(N), Y(N);
    // The pre-pass step is the range divided by N, not N - 1: four points on 0 to 8 are 0, 2, 4
    // and 6. This matches weight_at, which puts weight k at fraction (k - 1) / N.
    for (std::int32_t k = 1; k <= N; ++k)
        Y0[k - 1] = sample_value(n, argument, R + (k - 1) * (Wt - R) / N);
    place_samples(N, R, Wt, Y0, x);
    double ymax = -1.0e300, ymin = 1.0e300;
    for (std::int32_t j = 0; j < N; ++j) {
        Y[j] = sample_value(n, argument, x[j]);
        ymax = std::max(ymax, Y[j]);
        ymin = std::min(ymin, Y[j]);
    }
    if (argument == 0) time_data[kCurrentTime] = 0.0;

    std::vector<char> keep(N, 1);
    if (N >= 4) {
        // tau is one hundredth of the value range, shared out over the samples. For a constant
        // function it is 0, the strict test below then drops nothing, and all samples stay.
        const double tau = 0.01 * (ymax - ymin) / N;
        std::int32_t a = 1;
        while (a < N - 2) {
            std::int32_t next = 0;
            // Stretches a chord from the kept sample a to e and measures how far the samples
            // between stray from it. While they stay close, sample e - 1 is dropped; at the first
            // excess e becomes the new start and e - 1 stays. Values 0, 1, 2, 5, 8 at equal
            // spacing lose only the second sample. The first and last samples cannot be dropped.
            for (std::int32_t e = a + 2; e <= N; ++e) {
                const double xa = x[a - 1], ya = Y[a - 1], xe = x[e - 1], ye = Y[e - 1];
                double deviation = 0.0;
                for (std::int32_t i = a + 1; i < e; ++i) {
                    // Samples clamped to the end of the range can share an abscissa; the chord is
                    // then taken as level to avoid dividing by zero.
                    const double line =
                        xe != xa ? ya + (x[i - 1] - xa) * (ye - ya) / (xe - xa) : ya;
                    deviation = std::max(deviation, std::fabs(Y[i - 1] - line));
                }
                // For a growing plan the tolerance rises with the position e. With 100000 samples
                // it equals tau at e = 100 and reaches 1000 tau at the end, so the start of a wide
                // range keeps its detail and the far part is thinned hard.
                const double tolerance = growing != 0 ? tau * 1000.0 * e / N : tau;
                if (deviation < tolerance) {
                    keep[e - 2] = 0;
                } else if (deviation > tolerance) {
                    next = e;
                    break;
                }
            }
            if (next == 0) break;
            a = next;
        }
    }
    std::int32_t kept = 0;
    for (std::int32_t j = 0; j < N; ++j)
        if (keep[j]) {
            xs[kept] = x[j];
            ys[kept] = Y[j];
            ++kept;
        }
    return kept;
}

namespace {
void curve_u2i_set(std::int32_t id, std::int32_t n) {
    // Slot 0 means the id is not in the map, as for ids below 1, which curves_setup leaves out.
    // When an id repeats, the later entry replaces the earlier one.
    if (const std::int64_t s = curve_u2i_map.slot(id); s != 0) curve_u2i_map.word(s, 1) = n;
}
} // namespace

// Relies on curves_setup having sized the records, the pair pool and the expression text and
// having built the map with these same ids. The stages below depend on their order, since later
// ones read the words earlier ones set.
void curve_input() {
    const KeywordData c = keyword_data(kCurveKeyword);
    const KeywordData f = keyword_data(kFunctionKeyword);
    const std::int32_t nc = c.count, nf = f.count;
    curve_count = nc;
    function_count = nf;
    const auto cint = [&](std::int32_t k, std::int32_t i) {
        return c.ints[std::int64_t{kCurveInts} * (k - 1) + i - 1];
    };
    // The function commands are read by index, not through f: compiling, evaluating and
    // sampling the functions below may grow the pools that hold them.
    const auto fint = [](std::int32_t m, std::int32_t i) {
        return at(sub(ip_ikey, kFunctionKeyword), std::int64_t{kFunctionInts} * (m - 1) + i);
    };
    const auto freal = [](std::int32_t m, std::int32_t i) {
        return at(sub(ip_rkey, kFunctionKeyword), std::int64_t{kFunctionReals} * (m - 1) + i);
    };

    // 1, 2. Records and the id map.
    for (std::int32_t k = 1; k <= nc; ++k) {
        const std::int32_t id = cint(k, 1);
        if (id < 1) msg_error(kCurveKeyword, k, 0, 0, 10, 1);
        word(k, 1) = id;
        word(k, 4) = kCurvePairs;
        word(k, 8) = cint(k, 2);
        word(k, 9) = cint(k, 3);
        curve_u2i_set(id, k);
    }
    for (std::int32_t m = 1; m <= nf; ++m) {
        const std::int32_t n = nc + m, id = fint(m, 1);
        if (id < 1) msg_error(kFunctionKeyword, m, 0, 0, 143, 1);
        word(n, 1) = id;
        curve_u2i_set(id, n);
        // The expression follows the title in the command's text. Only its own characters are
        // copied; the remainder of the slot keeps the blanks curves_setup put there.
        const std::string expression =
            text::field(text_at(f, std::int64_t{kFunctionText} * (m - 1) + kTitle, kTitle), kTitle);
        std::copy(expression.begin(), expression.end(),
                  ptr(ip_lc_expression) + std::int64_t{kCurveExpressionLength} * (n - 1));
        word(n, 7) = fint(m, 2);
    }

    // Entries whose files *OUTPUT_USER suppresses: pairs whose second integer names a curve
    // or function, each command ending at the first id below 1.
    {
        // Has to come after the map is filled, because curve_index looks the ids up in it. Ids
        // that match no entry are ignored.
        const KeywordData u = keyword_data(kOutputUserKeyword);
        std::int64_t i = 0;
        for (std::int32_t cmd = 0; cmd < u.count && i + 1 < u.int_count; ++cmd) {
            for (; i + 1 < u.int_count; i += 2) {
                const std::int32_t id = u.ints[i + 1];
                if (id < 1) {
                    // Steps over the closing pair so that the next command starts at its own first
                    // pair.
                    i += 2;
                    break;
                }
                const std::int32_t n = curve_index(id, 0);
                if (n > 0) word(n, 10) = 1;
            }
        }
    }

    // Duplicate ids, curves and functions together: the first pair (i, j) in entry order is
    // the smallest entry that shares its id, with the next entry of that id. Sorting keeps the
    // work small even with generated ids in the tens of millions.
    {
        const std::int32_t total = nc + nf;
        std::vector<std::pair<std::int32_t, std::int32_t>> by_id; // (id, entry)
        by_id.reserve(static_cast<std::size_t>(total));
        for (std::int32_t n = 1; n <= total; ++n)
            by_id.emplace_back(word(n, 1), n);
        // Pairs sort by id and then by entry, so equal ids become neighbours in entry order. Ids
        // 7, 5, 7, 5 sort to entries 2, 4 and 1, 3; the group starting at entry 1 wins, and
        // entries 1 and 3 are reported.
        std::sort(by_id.begin(), by_id.end());
        std::int32_t best_i = 0, best_j = 0;
        for (std::size_t k = 1; k < by_id.size(); ++k) {
            if (by_id[k].first != by_id[k - 1].first) continue;
            if (k >= 2 && by_id[k - 2].first == by_id[k].first) continue; // a third of one id
            if (best_i == 0 || by_id[k - 1].second < best_i) {
                best_i = by_id[k - 1].second;
                best_j = by_id[k].second;
            }
        }
        if (best_i != 0) {
            const auto report = [&](std::int32_t n, std::int32_t stop) {
                if (n <= nc)
                    msg_error_entity(kCurveKeyword, n, 0, 0, 23, stop, word(n, 1), cint(n, 4), 5);
                else
                    msg_error_entity(kFunctionKeyword, n - nc, 0, 0, 23, stop, word(n, 1),
                                     fint(n - nc, 7), 5);
            };
            // The first report does not stop, so that the messages name both entries before the
            // second one ends the run.
            report(best_i, 0);
            report(best_j, 1);
        }
    }

    // Curve pairs, scaled and checked.
    std::int32_t next = 1; // next free pair
    {
        std::int64_t r = 0;
        for (std::int32_t k = 1; k <= nc; ++k) {
            word(k, 2) = next;
            // In the real list each curve is its two scale factors, then x and y in turn, then the
            // end marker. A scale factor of 0 counts as not given and becomes 1.
            double sx = r < c.real_count ? c.reals[r] : 0.0;
            double sy = r + 1 < c.real_count ? c.reals[r + 1] : 0.0;
            r += 2;
            if (sx == 0.0) sx = 1.0;
            if (sy == 0.0) sy = 1.0;
            std::int32_t pair = 0;
            while (r < c.real_count && c.reals[r] != kListEndReal) {
                const double x = c.reals[r] * sx;
                const double y = r + 1 < c.real_count ? c.reals[r + 1] * sy : 0.0;
                r += 2;
                ++pair;
                // Pair p keeps x in word 2p - 1 and y in word 2p, so 2 * next - 3 is the x of the
                // pair before. Abscissae must rise strictly after scaling; the negated comparison
                // also catches values that are not numbers.
                if (pair > 1 && !(x > at(ip_lc_val, 2LL * next - 3)))
                    msg_error(kCurveKeyword, k, pair + 1, 0, 24, 1);
                at(ip_lc_val, 2LL * next - 1) = x;
                at(ip_lc_val, 2LL * next) = y;
                ++next;
            }
            // Skips the end marker, which leaves r at the scale factors of the next curve.
            ++r;
            word(k, 3) = next - 1;
            if (pair < 2) msg_error(kCurveKeyword, k, 0, 0, 100, 1);
        }
    }

    // Curve echo and files.
    bool any = false;
    for (std::int32_t k = 1; k <= nc; ++k)
        any = any || !curve_id_generated(word(k, 1));
    if (any) {
        echo_title("[ CURVES ]", 0, 10, 0);
        echo_blank();
    }
    for (std::int32_t k = 1; k <= nc; ++k) {
        // Read before a concealed command sets the same word. The mark is also set for generated
        // ids, since it comes before they are skipped.
        const bool suppressed = word(k, 10) != 0;
        const bool concealed = command_is_concealed(kCurveKeyword, k) != 0;
        if (concealed) word(k, 10) = 1;
        const std::int32_t id = word(k, 1);
        if (curve_id_generated(id)) continue;
        std::int32_t given = 0;
        const std::string title(text::trim_right(title_normalize(
            text_at(c, (std::int64_t{kTitle} + 1) * (k - 1), kTitle), kTitle, given)));
        const std::int32_t pairs = word(k, 3) - word(k, 2) + 1;
        echo_title(text::field("  CURVE ID", 30), id, 30, 1);
        echo_string(text::field("  TITLE", 30), title, 30, kTitle);
        echo_string(text::field("  Abscissa units", 30), quantity_name(word(k, 8)), 30, 20);
        echo_string(text::field("  Oridinate units", 30), quantity_name(word(k, 9)), 30, 20);
        echo_title(text::field("  Number of data pairs", 30), pairs, 30, 1);
        echo_blank();
        if (!concealed && echo_enabled != 0 && !suppressed)
            write_pairs_file(curve_file_name("curve_000000.out", id), word(k, 8),
                             given != 0 ? title : "Curve value", word(k, 9),
                             ptr(ip_lc_val) + 2LL * (word(k, 2) - 1), pairs);
    }

    // Compilation, with command-file parameters frozen to their values.
    std::vector<std::int32_t> classes(static_cast<std::size_t>(nf) + 1, 0);
    // Both vectors are indexed by the command number from 1, so element 0 is spare.
    std::vector<FunctionPlan> plans(static_cast<std::size_t>(nf) + 1);
    function_table_reserve(nc + nf);
    for (std::int32_t m = 1; m <= nf; ++m) {
        const std::int32_t n = nc + m;
        msg_context_set(kFunctionKeyword, m, 2, 0);
        std::string expression(ptr(ip_lc_expression) +
                                   std::int64_t{kCurveExpressionLength} * (n - 1),
                               kCurveExpressionLength);
        std::int32_t cls = 0, flags[10] = {};
        function_compile(n, expression, 1, kCurveExpressionLength, cls, flags, 0, fint(m, 7), 0);
        // The argument is chosen only when exactly one of the three flags is set: the second alone
        // gives 2, while the first two together, or none, give 0.
        const std::int32_t set = (flags[0] != 0) + (flags[1] != 0) + (flags[2] != 0);
        const std::int32_t argument = set != 1 ? 0 : flags[0] != 0 ? 1 : flags[1] != 0 ? 2 : 3;
        word(n, 5) = argument;
        FunctionPlan& plan = plans[static_cast<std::size_t>(m)];
        function_sampling_plan(cls, argument, fint(m, 3), plan.sampled, plan.samples, plan.lower,
                               plan.upper, plan.growing);
        // Parameters are converted here only for functions that stay expressions. A sampled
        // function has its x and y converted after sampling, so converting its parameters too
        // would apply the units twice.
        const bool convert = plan.sampled == 0 && expr_nint(freal(m, kFunctionReals)) == 0;
        for (std::int32_t t = 1; t <= kFunctionTokens; ++t) {
            const std::int32_t code = function_code(n, t);
            // Codes above literal refer to parameters. Each is overwritten with the parameter's
            // present value, so later changes to the parameter do not reach the function; a
            // reference outside the parameter table becomes 0.
            if (code <= fop::literal) continue;
            std::int32_t p = 0, e = 0;
            function_parm_decode(code, p, e);
            double v = p >= 1 && p <= parm_count
                           ? at(ip_parm_value, std::int64_t{kParmValueCount} * (p - 1) + e)
                           : 0.0;
            if (convert && p >= 1 && p <= parm_count) {
                const std::int32_t q = at(ip_parm_unit, 2LL * (p - 1) + 1);
                const std::int32_t s = at(ip_parm_unit, 2LL * (p - 1) + 2);
                v = unit_convert(v, q, s);
            }
            function_code(n, t) = fop::literal;
            function_value(n, t) = v;
        }
        classes[static_cast<std::size_t>(m)] = cls;
        // Provisional kind, in place for the settling rounds; the final one is written at the end
        // of the sampling loop.
        word(n, 4) = std::max(cls, 2);
    }

    // Functions that refer to other functions settle before they are echoed or sampled.
    for (std::int32_t round = 0; round < kSettleRounds; ++round)
        for (std::int32_t m = 1; m <= nf; ++m) {
            double y[20] = {};
            function_eval(nc + m, EvalBuffer{y, nullptr, 20}, 0, 1, 0, 1, 1);
        }

    // Function echo, classification and sampling.
    any = false;
    for (std::int32_t m = 1; m <= nf; ++m)
        any = any || !curve_id_generated(word(nc + m, 1));
    if (any) {
        echo_title("[ ANALYTICALLY DEFINED FUNCTIONS ]", 0, 34, 0);
        echo_blank();
    }
    std::vector<double> xs, ys;
    for (std::int32_t m = 1; m <= nf; ++m) {
        const std::int32_t n = nc + m, id = word(n, 1);
        const bool concealed = command_is_concealed(kFunctionKeyword, m) != 0;
        if (concealed) word(n, 10) = 1;
        const bool no_conversion = expr_nint(freal(m, kFunctionReals)) != 0;
        std::int32_t type_x = fint(m, 3);
        if (type_x == 28) type_x = 0;
        const std::int32_t type_y = fint(m, 4), system = fint(m, 5);
        rdat(n, 2) = no_conversion ? freal(m, 1) : unit_convert(freal(m, 1), type_y, system);
        rdat(n, 4) = no_conversion ? freal(m, 2) : unit_convert(freal(m, 2), type_y, system);
        if (system != 0 && type_x == 0 && type_y == 0)
            msg_error_entity(kFunctionKeyword, m, 0, 0, 195, 1, id, 0, 0);

        const bool echoed = !curve_id_generated(id);
        std::int32_t given = 0;
        // The command text is fetched again here, as the compiling and settling above may have
        // moved the pool that f points into.
        const std::string title(text::trim_right(title_normalize(
            text_at(keyword_data(kFunctionKeyword), std::int64_t{kFunctionText} * (m - 1), kTitle),
            kTitle, given)));
        const std::string expression(ptr(ip_lc_expression) +
                                         std::int64_t{kCurveExpressionLength} * (n - 1),
                                     kCurveExpressionLength);
        if (echoed) {
            echo_title(text::field("  FUNCTION ID", 30), id, 30, 1);
            echo_string(text::field("  TITLE", 30), title, 30, kTitle);
            echo_string(text::field("  Type", 30),
                        word(n, 4) == kCurveFieldFunction ? "field" : "scalar", 30, 6);
        }
        const FunctionPlan& plan = plans[static_cast<std::size_t>(m)];
        const std::int32_t cls = classes[static_cast<std::size_t>(m)];
        std::int32_t kind = std::max(cls, 2);
        // Later lines override earlier ones: sampling makes the entry a pair curve, but a nonzero
        // word 7 makes it a scalar function even when pairs were stored.
        if (plan.sampled != 0) kind = kCurvePairs;
        if (word(n, 7) != 0) kind = kCurveScalarFunction;
        const bool file = echoed && !concealed && echo_enabled != 0 && word(n, 10) == 0;

        if (plan.sampled != 0) {
            if (plan.lower >= plan.upper) msg_error(kFunctionKeyword, m, 0, 0, 60, 1);
            // The two extra places cover function_sample raising a count below 2.
            xs.resize(static_cast<std::size_t>(plan.samples) + 2);
            ys.resize(xs.size());
            const std::int32_t argument = plan.sampled == 2 ? 0 : word(n, 5);
            const std::int32_t kept =
                function_sample(n, argument, plan.lower, plan.upper, plan.samples, plan.growing,
                                xs.data(), ys.data());
            word(n, 2) = next;
            std::vector<double> pairs(2 * static_cast<std::size_t>(kept));
            for (std::int32_t k = 0; k < kept; ++k) {
                // Sampling runs in the units the expression was written in; the results are
                // converted only now. The copy in pairs gives the file and the echo the same
                // converted numbers as the pool.
                const double x = no_conversion ? xs[k] : unit_convert(xs[k], type_x, system);
                const double y = no_conversion ? ys[k] : unit_convert(ys[k], type_y, system);
                at(ip_lc_val, 2LL * next - 1) = pairs[2 * k] = x;
                at(ip_lc_val, 2LL * next) = pairs[2 * k + 1] = y;
                ++next;
            }
            word(n, 3) = next - 1;
            if (file)
                write_pairs_file(curve_file_name("function_000000.out", id), type_x,
                                 given != 0 ? title : "Function value", type_y, pairs.data(), kept);
            if (echoed && !concealed) {
                if (word(n, 5) == 0) {
                    if (echo_writes()) {
                        echo_write_line("  x           y");
                        for (std::int32_t k = 0; k < kept; ++k)
                            echo_write_line(
                                ffmt::format("(1p,2e12.4)", {pairs[2 * k], pairs[2 * k + 1]}));
                    }
                } else {
                    echo_string(text::field("  Expression", 30), expression, 30,
                                kCurveExpressionLength);
                }
            }
        } else {
            // An unsampled function gets an empty range, with its last pair one below its first,
            // so it takes no room and the next entry starts at the same place.
            word(n, 2) = next;
            word(n, 3) = next - 1;
            word(n, 5) = 0;
            if (echoed && !concealed)
                echo_string(text::field("  Expression", 30), expression, 30,
                            kCurveExpressionLength);
            // Writes only the header. function_output adds the lines later, and it takes the
            // existence of this file as the sign that lines are wanted.
            if (file && kind == kCurveScalarFunction &&
                io::unit_open(kCurveFileUnit,
                              output_path(curve_file_name("function_000000.out", id)),
                              io::OpenMode::Replace)) {
                write_unit_system_line(kCurveFileUnit);
                write_column_header(kCurveFileUnit, "#.Time*", kTimeQuantity);
                write_column_header(
                    kCurveFileUnit,
                    "#!" + (given != 0 ? title : std::string("Function value")) + "*", type_y);
                io::unit_close(kCurveFileUnit);
            }
        }
        if (echoed) echo_blank();
        word(n, 4) = std::max(kind, 1);
    }
}

// Gives each curve a companion entry with the same abscissae and the running trapezoidal integral
// as ordinates. Pairs (0, 0), (2, 4), (3, 4) give 0, 4 and 8. Must follow curve_input, whose pair
// ranges it reads and whose last used pair it continues from.
void curve_integrals_build() {
    const std::int32_t nc = curve_count, nf = function_count;
    std::int32_t next = nc + nf > 0 ? word(nc + nf, 3) + 1 : 1;
    // Takes the highest last pair of all the entries, so the integrals start behind every stored
    // pair.
    for (std::int32_t n = 1; n <= nc + nf; ++n)
        next = std::max(next, word(n, 3) + 1);
    for (std::int32_t i = 1; i <= nc; ++i) {
        const std::int32_t e = nc + nf + i;
        word(e, 4) = kCurvePairs;
        word(e, 2) = next;
        double integral = 0.0;
        for (std::int32_t k = word(i, 2); k <= word(i, 3); ++k) {
            const double x = at(ip_lc_val, 2LL * k - 1), y = at(ip_lc_val, 2LL * k);
            if (k > word(i, 2)) {
                const double x0 = at(ip_lc_val, 2LL * k - 3), y0 = at(ip_lc_val, 2LL * k - 2);
                integral += 0.5 * (y0 + y) * (x - x0);
            }
            at(ip_lc_val, 2LL * next - 1) = x;
            at(ip_lc_val, 2LL * next) = integral;
            ++next;
        }
        word(e, 3) = next - 1;
    }
    curve_integral_count = nc;
}

// Everything is sized before curve_input runs, as that function writes by index without enlarging
// the arrays. The keyword counts must therefore be final by now.
void curves_setup() {
    const std::int32_t nc = keyword_counts[kCurveKeyword - 1];
    const std::int32_t nf = keyword_counts[kFunctionKeyword - 1];
    curve_table_reset();
    const std::int64_t pairs = curve_id_map_build();
    // Two entries per curve, one for itself and one for its integral, and one per function.
    const std::int64_t entries = 2LL * nc + nf;
    const auto fresh = [](auto array, std::int64_t size) {
        // Takes away all the room first and then asks for the new size, so the result does not
        // depend on how long the array was. The callers ask for at least one record even when
        // there are no commands.
        db_resize(array, 0, -room(array));
        db_resize(array, 0, size);
    };
    fresh(ip_lc_idat, W * std::max<std::int64_t>(entries, 1));
    fresh(ip_lc_rdat, W * std::max<std::int64_t>(entries, 1));
    fresh(ip_lc_val, 2 * std::max<std::int64_t>(pairs, 1));
    {
        // The ids that curve_input enters, sorted for the map (a repeated id takes one entry).
        const KeywordData c = keyword_data(kCurveKeyword);
        const KeywordData f = keyword_data(kFunctionKeyword);
        std::vector<std::int32_t> ids;
        for (std::int32_t k = 0; k < c.count && std::int64_t{kCurveInts} * k < c.int_count; ++k)
            ids.push_back(c.ints[std::int64_t{kCurveInts} * k]);
        for (std::int32_t m = 0; m < f.count && std::int64_t{kFunctionInts} * m < f.int_count; ++m)
            ids.push_back(f.ints[std::int64_t{kFunctionInts} * m]);
        // Ids below 1 are kept out of the map; curve_input raises the message for them.
        std::erase_if(ids, [](std::int32_t id) { return id < 1; });
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        curve_u2i_map.build(ids);
    }
    fresh(ip_lc_expression, kCurveExpressionLength * std::max<std::int64_t>(nc + nf, 1));
    // Expressions are read back at their full fixed length, so the part behind a short one has to
    // be blank.
    std::fill(ptr(ip_lc_expression), ptr(ip_lc_expression) + room(ip_lc_expression), ' ');
    curve_services_install();
    curve_input();
    curve_integrals_build();
    curve_entry_count = nc + nf + curve_integral_count;
}

// Adds one line of time and value to each eligible file per call. The file is opened and closed
// around each line, which leaves the shared unit free between functions.
void function_output() {
    for (std::int32_t n = 1; n <= curve_count + function_count; ++n) {
        if (word(n, 4) != kCurveScalarFunction || word(n, 10) != 0) continue;
        const std::int32_t id = word(n, 1);
        if (curve_id_generated(id)) continue;
        // Only files the set-up created get lines (none while the echo is off).
        const std::string path = output_path(curve_file_name("function_000000.out", id));
        if (!std::filesystem::exists(path)) continue;
        // Evaluated only after the checks above, so functions without a file cost no evaluation
        // here.
        const double y = function_eval_value(n, 0);
        if (!io::unit_open(kCurveFileUnit, path, io::OpenMode::Append)) continue;
        io::unit_write(kCurveFileUnit, ffmt::format("(1p,2e15.6)", {time_data[kCurrentTime], y}));
        io::unit_close(kCurveFileUnit);
    }
}

void curve_input_reset() {
    generated_id_base = 10000000;
}

} // namespace tervane
