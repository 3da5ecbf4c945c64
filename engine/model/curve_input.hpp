#pragma once
// Input of curves and functions: the curve table of model/curves.hpp is built from the *CURVE
// and *FUNCTION command data during the model build, with the echo blocks "[ CURVES ]" and
// "[ ANALYTICALLY DEFINED FUNCTIONS ]", a text file per curve and per sampled or scalar
// function, the sampling of functions of time or of one material argument into pairs, and the
// running-integral copies of the curves. Also the reading helpers shared by the other inputs of
// this group (tables, grid maps, paths): the command data of one keyword.
//
// Command data as the keyword reader stores it, per instance, in the keyword's sub-arrays of
// ip_ikey, ip_rkey and ip_ckey (a list command ends its instance with -14378, -1e20 and "*"):
//   *CURVE (23)     ints: id, abscissa quantity, ordinate quantity, include index, end mark
//                   reals: abscissa and ordinate scale factors, pairs x y, -1e20
//                   text: 160-character title, "*"
//   *FUNCTION (76)  ints: id, derivative order, type X, type Y, unit system of the values,
//                   parameter scope, include index
//                   reals: value at zero, value at time, 99 operand values, no-conversion flag
//                   text: 160-character title, 160-character expression

#include "input/field_reader.hpp" // kListEndInt, kListEndReal

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kCurveKeyword = 23;
inline constexpr std::int32_t kFunctionKeyword = 76;
inline constexpr std::int32_t kOutputUserKeyword = 141;
inline constexpr std::int32_t kCurveInts = 5;
inline constexpr std::int32_t kFunctionInts = 7;
inline constexpr std::int32_t kFunctionReals = 102;
inline constexpr std::int32_t kFunctionText = 320;

// Curve and function ids from generated_id_base up to it plus 10,000,000 belong to definitions
// that the input conversion generates: built like the others, never echoed, no files.
extern std::int32_t generated_id_base;
bool curve_id_generated(std::int32_t id);
// The generated ids at their start base again.
void curve_input_reset();

// The command data of one keyword: its sub-arrays of ip_ikey, ip_rkey, ip_ckey (used lengths)
// and its instance count.
struct KeywordData {
    const std::int32_t* ints = nullptr;
    std::int64_t int_count = 0;
    const double* reals = nullptr;
    std::int64_t real_count = 0;
    const char* text = nullptr;
    std::int64_t text_count = 0;
    std::int32_t count = 0;
};
KeywordData keyword_data(std::int32_t keyword);

// The number of pairs to reserve in ip_lc_val; sets curve_id_max over curves and functions.
std::int64_t curve_id_map_build();

// Fills entries 1 .. ncurves + nfunctions from the command data: ids and the id map, no-output
// marks, duplicate check, pairs and their checks, echo and curve files, compilation,
// classification, sampling and function files. Stops the run on the input errors (messages
// 10, 143, 23, 24, 100, 60, 195).
void curve_input();

// Appends the running-integral copy of every curve behind the function entries.
void curve_integrals_build();

// The whole set-up in the order of the model build: counts, id map, arrays, input, integrals.
void curves_setup();

// The sampling plan of a function: flag 2 over time, 1 over an argument, 0 none; N samples on
// [lower, upper]; growing tolerance for "rate".
void function_sampling_plan(std::int32_t expr_class, std::int32_t argument, std::int32_t type_x,
                            std::int32_t& sampled, std::int32_t& samples, double& lower,
                            double& upper, std::int32_t& growing);

// Samples entry n over [lower, upper] with `samples` points, thinned; writes the kept abscissae
// and ordinates to xs and ys (room for `samples` each) and returns how many were kept.
// argument: 1 epsp, 2 rate, 3 T, 0 time.
std::int32_t function_sample(std::int32_t n, std::int32_t argument, double lower, double upper,
                             std::int32_t samples, std::int32_t growing, double* xs, double* ys);

// At an output time: appends time and value to the file of every scalar function.
void function_output();

// The file name of a curve or function file: the id over the zeros of the pattern.
std::string curve_file_name(std::string_view pattern, std::int32_t id);

} // namespace tervane
