#pragma once
// The evaluator of compiled expressions: function_eval runs one slot of the FunctionTable
// (functions/function_table.hpp) and returns its result: a real, a vector or matrix of reals, a
// list of integers, a condition, or the text of a string parameter. It is the one evaluator
// of the system: curve look-ups of analytic functions, inline expressions and "~if" clauses of
// the command reader, part-set lists, function sampling and material initialisation all call
// it.
//
// A call copies the slot's token values and codes into a working frame on the stack, replaces
// every named operand by its current value, runs the slot's operation records over the frame
// in order and collects the values that remain. Nothing is allocated.
//
// Slot n is also curve-table entry n: the record words of ip_lc_idat (10 integers per entry)
// and ip_lc_rdat (10 reals per entry) hold its cache, words counted from 1:
//   integer 4  kind: 1 tabulated curve, 2 scalar function, 3 field function
//   integer 7  integration order: 0 none, 1 running integral, 2 double integral
//   real 2     last value (the integral for order 1 and 2)
//   real 4     rate over the last time step (order 0), last integrand (1), first integral (2)
//   real 6     time at which real 2 was stored
// A scalar function is evaluated at most once per time value (except at the start time), a
// field function at every call, an integrated function at most once per time value.
//
// Numerical cases never stop a call: division by an exact 0 gives 0; a negative base with an
// exponent below 1 gives 0; log, log10 and sqrt of 0 or less give 0; trigonometry works in
// degrees (sinr, cosr, ... in radians); mod by 0 gives 0; reals converted to integers
// saturate at the ends of the 4-byte range and NaN becomes 0.
//
// The main thread evaluates with eval_context and keeps the cache words. A worker thread (the
// contact task) evaluates inside an EvalWorkerScope: its context values are its own, the
// result shape and the chain of active slots are per thread, and it writes nothing shared:
// no cache words (every call evaluates anew; an integrated function gives the integral the
// main thread left), no message context, no pool growth. A tabulated curve referenced from
// such a call is interpolated without storing its slope. Python functions, "rand" and the
// intrinsics that read the model rather than the call's context stop there, as does a stop of
// any kind, which the worker's owner carries out on the main thread. A nested call (a function that
// refers to another through "fcn") runs inside the outer one; a function that is reached again
// while it is being evaluated (two functions referring to each other) stops the run with an error.

#include <array>
#include <cstdint>

namespace tervane {

// Context values read by operand codes 3001..3900: code 3000 + e reads eval_context[e]
// (index 0 unused). Callers that evaluate at a point, face, element or time write the
// elements they mean before the call: 101..103 element, element type and integration point;
// 152..154 point coordinates; 155..157 its velocity; 158 normal velocity; 159..161 face
// normal; 164..166 time step, time and termination time; 167 "dist"; 200 + i function-defined
// field i; 220 + k history variable k; 250 + k and 260 + k face values.
inline constexpr int kEvalContextSize = 900;
extern std::array<double, kEvalContextSize + 1> eval_context;
// The context elements that callers outside the evaluator write, by their stored index (the
// operand code less 3000). Three-component values take the name of their x component.
enum EvalContextSlot : std::int32_t {
    kContextPressure = 151,           // "p"
    kContextPoint = 152,              // "x", "y", "z"
    kContextVelocity = 155,           // "vx", "vy", "vz"
    kContextPlasticStrain = 162,      // "epsp"
    kContextYieldStress = 163,        // "sigy0"
    kContextTimeStep = 164,           // "dt"
    kContextTime = 165,               // "t"
    kContextTemperature = 168,        // "T"
    kContextSlidingSpeed = 169,       // "vtang"
    kContextStrainRate = 170,         // "rate"
    kContextDamage = 171,             // "dmg"
    kContextPoint0 = 176,             // "X", "Y", "Z": the initial position
    kContextKineticEnergy = 197,      // "Wkin": total kinetic energy, with added mass
    kContextAddedKineticEnergy = 198, // "Wms": kinetic energy of the added mass alone
    kContextFieldBase = 200,          // + i: function-defined field i
    kContextIsochoricI2 = 231,        // "I2": second isochoric invariant (hyperelastic energies)
    kContextIsochoricI1 = 232,        // "I1": first isochoric invariant
    kContextVolumeRatio = 238,        // "J": volume ratio
};
// Built-in run-time values read by codes 3901..3999: X1..X19 at [1..19], D1..D19 at [21..39].
inline constexpr int kEvalBuiltinSize = 99;
extern std::array<double, kEvalBuiltinSize + 1> eval_builtins;

// Shape of the last collected result: number of values, and one more than the number of ";"
// met among them (rows of a matrix).
extern thread_local std::int32_t eval_result_count;
extern thread_local std::int32_t eval_result_rows;
// True when the last list-mode result had a NaN or infinite value among its values or range
// ends (each such value entered the list as the nearest integer, saturated, or 0 for NaN).
extern thread_local bool eval_list_not_finite;
// The id of the last "fcn"/"crv" reference of the last call (minus the id for "fld"), 0 when
// none; the command reader reads it after an inline expression.
extern thread_local std::int32_t eval_last_function_ref;

// Markers among result values: a table cell holding text (followed by its 20 character
// codes), and an inline expression whose value is a text.
inline constexpr double kEvalTextCellMarker = -789987.0;
inline constexpr double kEvalTextMarker = -987789.0;

// Nesting of function references ("fcn" evaluating another function) beyond this depth stops
// the run: the frames live on the stack.
inline constexpr int kEvalMaxDepth = 64;

// A model-data intrinsic (nodes, contacts, prescribed motion, parts, rigid bodies, sensors,
// joints, sections, geometry, domains, the current point) as the evaluator hands it over:
// its operation code, its arguments (a one-operand intrinsic has its operand, the id, as the
// single argument; an id argument already carries the record's include id offset) and the
// user id of the function being evaluated, which the messages show.
struct ModelDataQuery {
    std::int32_t code = 0;
    const double* args = nullptr;
    std::int32_t count = 0;
    std::int32_t function_id = 0;
    std::int32_t skip_geometry = 0;  // the caller's: "dist_surf" gives 1e20 while it is set
    const double* context = nullptr; // the context values of the call
};

// Services of the modules built on top of the evaluator, installed by their owners. An
// expression that needs a service that is not installed stops the run with a message naming
// the intrinsic.
struct EvalServices {
    // Curve table: entry index of a curve or function user id (0 when unknown), and the value
    // of entry k at abscissa x (a function entry evaluates itself through function_eval).
    std::int32_t (*curve_index)(std::int32_t id) = nullptr;
    double (*curve_value)(std::int32_t k, double x) = nullptr;
    // Interpolation in the pairs of a tabulated entry that stores nothing (worker threads).
    double (*curve_interp)(std::int32_t k, double x) = nullptr;
    // Function-defined fields: index of a field id, 0 when none.
    std::int32_t (*field_u2i)(std::int32_t id) = nullptr;
    // Tables ("table", "table_fcn") and grid maps ("map") of the argument values. A table
    // cell holding text returns kEvalTextCellMarker and writes its 20 character codes to
    // text[0..19].
    double (*table_value)(const double* args, std::int32_t count, double* text) = nullptr;
    double (*table_interp)(const double* args, std::int32_t count, double* text) = nullptr;
    double (*map_value)(const double* args, std::int32_t count) = nullptr;
    // The value of a model-data intrinsic. False when the intrinsic writes nothing and its
    // slot keeps the operand (an entity that the model does not hold yet while it is built).
    bool (*model_data)(const ModelDataQuery& query, double& value) = nullptr;
};
extern EvalServices eval_services;

// The caller's result buffer: reals in value mode, 4-byte integers in list and condition
// mode. Nothing is written beyond `size` elements.
struct EvalBuffer {
    double* reals = nullptr;
    std::int32_t* ints = nullptr;
    std::int32_t size = 0;
};

// Evaluates slot n.
//   mode 1: list mode (integers; ".." ranges expand; a list holding a comparison or logic
//     token is a condition: ints[0] becomes 1 or 0, ints[1] 0). Any other mode: values.
//   skip_geometry: not 0 makes "vol_fs" 0 without computing it.
//   force: 0 uses the per-time cache, 1 evaluates anew and stores, 2 evaluates and stores
//     nothing.
//   count_mode: below 2 the values left in the frame are the result; 2 or more, the result
//     is what the operations wrote to the buffer and eval_result_count becomes count_mode.
//   max_count: largest number of values to write in list mode and for a slot without
//     operation records; 0 means no bound (the buffer size still bounds every write).
// A string parameter in the slot copies its 20 character codes into the buffer and sets
// function_result_count to 20. List and condition results are never cached.
void function_eval(std::int32_t n, EvalBuffer result, std::int32_t mode, std::int32_t skip_geometry,
                   std::int32_t force, std::int32_t count_mode, std::int32_t max_count);

// The value of slot n as the curve table asks for it (value mode, count mode 1, one value).
double function_eval_value(std::int32_t n, std::int32_t force = 0);

// What the stored token list of one slot tells before any evaluation: where it ends, and which
// context values it reads. A caller that evaluates the same slot at every point of a loop takes
// it once before the loop and hands it to each call, which then does not look for the end of
// the list again; a caller that fills context values per point fills only those the slot reads.
// It holds while the slot is not compiled anew.
struct EvalSlotView {
    std::int32_t slot = 0;
    std::int32_t extent = 0; // position of the last token, 0 for an empty slot
    // Context elements read by operand codes 3001..3900, one bit each; every element when the
    // slot reaches context values some other way (another function through "fcn", history
    // variables, Python, model data, tables).
    std::array<std::uint64_t, kEvalContextSize / 64 + 1> read{};
    bool reads_any = false;
    // Positions of the tokens whose value is read at each call (context and built-in values,
    // parameters), in order; and whether every operation record stays within the list, so
    // that a call need not check each record again.
    std::array<std::uint8_t, 100> named{};
    std::int32_t named_count = 0;
    bool records_checked = false;

    bool reads(std::int32_t e) const {
        return reads_any || (e >= 0 && e <= kEvalContextSize &&
                             (read[static_cast<std::size_t>(e / 64)] >> (e % 64) & 1u) != 0);
    }
    bool reads(std::int32_t first, std::int32_t last) const {
        for (std::int32_t e = first; e <= last; ++e)
            if (reads(e)) return true;
        return false;
    }
};
EvalSlotView function_eval_view(std::int32_t n);

// function_eval_value for the slot of a view taken since the slot was last compiled.
double function_eval_value(const EvalSlotView& view, std::int32_t force = 0);

// Makes sure the curve-table records (ip_lc_idat, ip_lc_rdat) hold entry n, so that the
// cache words of slot n exist; entries beyond the old room start at 0.
void eval_record_reserve(std::int32_t n);
// Integer word w and real word w (from 1) of the record of entry n.
std::int32_t& eval_record_int(std::int32_t n, std::int32_t w);
double& eval_record_real(std::int32_t n, std::int32_t w);

// The context values of a worker thread's evaluations.
struct EvalWorkerContext {
    std::array<double, kEvalContextSize + 1> values{};
};

// Evaluations on this thread use `context` for as long as the scope lives.
class EvalWorkerScope {
  public:
    explicit EvalWorkerScope(EvalWorkerContext& context);
    ~EvalWorkerScope();
    EvalWorkerScope(const EvalWorkerScope&) = delete;
    EvalWorkerScope& operator=(const EvalWorkerScope&) = delete;

  private:
    EvalWorkerContext* previous_;
};

// True inside an EvalWorkerScope on this thread.
bool eval_on_worker();

// Start values of the module state above, services included (tests; a new run).
void function_eval_reset();

} // namespace tervane
