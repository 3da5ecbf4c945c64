#pragma once
// The curve table: load curves given as data pairs (*CURVE), analytic functions (*FUNCTION)
// and one running-integral copy of every *CURVE, in one index space in that order:
//   1 .. ncurves                         the curves in command order
//   ncurves + 1 .. ncurves + nfunctions  the functions in command order
//   ncurves + nfunctions + i             the running integral of curve i (no user id)
// Callers turn a user id into an index once (curve_index) and ask for values by index.
//
// Storage, named pool arrays (entry n from 1, words from 1):
//   ip_lc_idat   i  10 per entry: 1 user id, 2 first and 3 last pair in ip_lc_val (last <
//                   first: no pairs), 4 kind (1 pairs, 2 scalar function, 3 field function),
//                   5 argument variable of a function (1 epsp, 2 rate, 3 T; cleared every
//                   cycle for kind 2), 6 bound field index, 7 integration order, 8 and 9
//                   quantity codes of abscissa and ordinate, 10 no-output flag
//   ip_lc_rdat   r  10 per entry: 2 last value, 4 last slope (a function keeps its rate or
//                   integrand there), 6 cache time of a function
//   ip_lc_val    r  pair k of the whole table at 2k - 1 (abscissa) and 2k (ordinate)
//   ip_lc_u2i    i  user id -> entry index, 0 for none
//   ip_lc_expression c 160 per curve and function: the expression text of a function
// The GPU host reads the first three as they are.
//
// Look-ups interpolate linearly between the pairs and extrapolate from the end segments;
// values are never clamped. The segment search is a linear scan from the second pair.
// Everything here runs on the main thread, except curve_interp, which writes nothing.

#include <cstdint>

namespace tervane {

inline constexpr int kCurveRecordWords = 10;
inline constexpr int kCurveExpressionLength = 160;

// CurveKind
inline constexpr std::int32_t kCurvePairs = 1;
inline constexpr std::int32_t kCurveScalarFunction = 2;
inline constexpr std::int32_t kCurveFieldFunction = 3;

// Counts of the table: *CURVE and *FUNCTION commands, integral copies, all entries, and the
// largest curve or function user id.
extern std::int32_t curve_count;
extern std::int32_t function_count;
extern std::int32_t curve_integral_count;
extern std::int32_t curve_entry_count;
extern std::int32_t curve_id_max;

// Entry index of a user id; 0 when unknown. With a non-zero keyword an unknown id stops the run
// with message 10 under that keyword.
std::int32_t curve_index(std::int32_t id, std::int32_t keyword);

// The value of entry n at x. A piecewise-linear entry stores the value and the slope of the
// segment used in its reals 2 and 4; a function entry ignores x and is evaluated through the
// evaluator, from its per-time cache (curve_value) or anew (curve_value_fresh). The evaluator
// grows the pools when an entry lacks its records; curves_setup gives every entry its records,
// so after it no evaluation grows a pool, and callers may hold addresses across one (under a
// PoolGuard, which checks this in debug builds).
double curve_value(std::int32_t n, double x);
double curve_value_fresh(std::int32_t n, double x);
// curve_value_fresh of the entry of a view of its function slot (functions/function_eval.hpp),
// taken since the slot was compiled.
struct EvalSlotView;
double curve_value_fresh(const EvalSlotView& view, double x);
// The worker of the two, on the three arrays (integer and real records, pairs); a function
// entry hands over to the evaluator without touching them again.
double curve_value_in(std::int32_t* idat, double* rdat, const double* val, std::int32_t n, double x,
                      std::int32_t force);
// Interpolation in the pairs of entry n; stores nothing, so it may run on a worker thread
// while the main thread leaves the table alone. 0 for an entry without pairs.
double curve_interp(std::int32_t n, double x);
// Sets the five context values (p, epsp, sigy0, T, dmg) and returns curve_value_in without
// forcing (the Python layer).
double curve_value_in_context(std::int32_t n, double x, double p, double epsp, double sigy0,
                              double temperature, double damage);

// Per-cycle refresh: every curve and sampled function is looked up at the current time, every
// scalar function evaluated anew; field functions and integral copies are left alone.
void curve_update_all();
// Clears word 5 of every scalar-function entry (once per cycle, before the time advances).
void curve_step_flags_reset();
// Clears the per-cycle caches in the part records (cached_mass and cached_added_mass to 0,
// cached_damage to -1).
void part_step_reset();
void part_step_reset_in(double* part_rdata, std::int64_t parts);

// Inverse look-up: the abscissa at which entry n reaches the ordinate y; returns the slope
// there. A piecewise-linear entry is inverted in its pairs. A function is marched from x in
// steps of `step`, writing the abscissa to eval_context[context]; a march that finds no
// change stops the run with message 79, one that does not reach y within kCurveInverseSteps
// steps stops it with an error naming the function.
inline constexpr std::int32_t kCurveInverseSteps = 1000000;
double curve_inverse(std::int32_t n, double y, double step, std::int32_t context, double& x);
// Inverse in the pairs of a piecewise-linear entry; other kinds leave x unchanged.
void curve_inverse_tab(std::int32_t n, double y, double& x);
void curve_inverse_tab_in(const std::int32_t* idat, const double* val, std::int32_t n, double y,
                          double& x);

// Integral of entry n over [a, b], end segments extended as straight lines; 0 unless kind 1.
double curve_integral(std::int32_t n, double a, double b);

// Small queries on the pairs (see the header comment for the kinds they accept).
double curve_last_x(std::int32_t id);                       // 1e20 when not a curve
void curve_last_pair(std::int32_t n, double& x, double& y); // (0, 0) when not kind 1
double curve_x_of_max(std::int32_t n);                      // first pair of largest y
double curve_first_zero_x(std::int32_t n);                  // first pair with y == 0
double curve_y_max(std::int32_t n);                         // max(0, largest y)
double curve_max_secant(std::int32_t n);                    // max(0, largest y / x)
double curve_max_slope(std::int32_t n);                     // max(0, steepest segment)
void curve_y_range_in(std::int32_t n, double a, double b, double& ymin, double& ymax);
double curve_y_max_in(const std::int32_t* idat, const double* val, std::int32_t n);
double curve_max_secant_in(const std::int32_t* idat, const double* val, std::int32_t n);
double curve_max_slope_in(const std::int32_t* idat, const double* val, std::int32_t n);

// The midpoint of the last step on [0, 2) (steps of 0.001) at which the difference quotient of
// entry n fell below its mean ordinate, or 1e20 when it rose above it again afterwards.
double curve_scan_threshold(std::int32_t n);

std::int32_t curve_kind(std::int32_t n);
// Data pairs of a piecewise-linear entry (its first to its last pair).
std::int32_t curve_pair_count(std::int32_t n);
std::int32_t curve_abscissa_kind(std::int32_t n);
std::int32_t curve_integration_order(std::int32_t n);
// Word 6 of the record of entry n, which a material reads as the kind of the function's
// ordinate.
std::int32_t curve_ordinate_kind(std::int32_t n);
// The value of function entry n for a material's point update, at the current time and the
// context values the caller has set. While the GPU may take the element work
// (gpu_element_switch) an entry tabulated by *FUNCTION_DISCRETIZE is interpolated in its table,
// so that both paths use the same function; otherwise it is function_value_direct.
double function_value_disc(std::int32_t n);
// Entry n evaluated directly, and always anew: the per-time cache would hand every point and
// every pass of a return the first value of the cycle. Nothing is stored. A function of epsp,
// rate or T alone, sampled into pairs at set-up, is looked up at that context value.
double function_value_direct(std::int32_t n);
// 0 < n <= number of entries; while the model build has not reached its element passes, the
// bound is the number of curves.
bool curve_index_valid(std::int32_t n);

// Operand of the "fuser" intrinsic: mode 1 gives a; mode 2 the x-velocity of the node with
// user id round(a) times b times c (an unknown node stops the run with message 16); any other
// mode 0.
double function_node_operand(std::int32_t mode, double a, double b, double c);

// Installs curve_index and curve_value into the evaluator's services.
void curve_services_install();
// Installs the services of curves, tables and grid maps at once: the command reader needs the
// tables before the model build makes the curves.
void function_services_install();

// Start values of the counts (a new run; tests).
void curve_table_reset();

} // namespace tervane
