/*
 * Evaluates one compiled function slot by copying its tokens and values into a local frame,
 * replacing named operands with current values and running the operation records, which consume
 * operands and leave results in the frame. Whatever values remain are written to the caller's
 * buffer as reals, as a list of integers or as a condition. The last value, its rate and running
 * integrals are held in per-slot cache words keyed by time, so evaluating at an unchanged time can
 * reuse them. References to other functions come back into the same evaluation, guarded by a
 * per-thread stack of active slots. A thread with a worker context reads its own context values
 * and leaves that cache alone. The record pools must cover a slot before its words are touched,
 * and services must be installed before an intrinsic needs them.
 */
#include "functions/function_eval.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/units.hpp"
#include "core/vector_tensor.hpp"
#include "functions/conditions.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_math.hpp"
#include "functions/function_table.hpp"
#include "functions/load_models.hpp"
#include "functions/parameters.hpp"
#include "functions/python_functions.hpp"
#include "functions/random_generator.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

namespace tervane {

// Elements are counted from 1, hence the extra place: element kEvalContextSize is still a valid
// index. Main-thread evaluations read this array, while a worker reads the values in its own
// context.
std::array<double, kEvalContextSize + 1> eval_context{};
std::array<double, kEvalBuiltinSize + 1> eval_builtins{};
// Number of values and rows of the latest evaluation on this thread. A reference evaluated inside
// an expression writes them too, and the outer evaluation then sets them again when it gathers its
// own result.
thread_local std::int32_t eval_result_count = 0;
thread_local std::int32_t eval_result_rows = 1;
thread_local bool eval_list_not_finite = false;
// Id of the function referenced by the latest evaluation, negated when intrinsic 243 set it, 0
// when there was no reference.
thread_local std::int32_t eval_last_function_ref = 0;
EvalServices eval_services;

namespace {

constexpr std::int32_t N = kFunctionTokens;
constexpr std::int32_t kMaxArgs = 20;
constexpr std::int32_t kRecordWords = 10;
constexpr std::int32_t kFunctionKeyword = 76;
constexpr double kPi = 3.141592653589793;

// Slots being evaluated, outermost first: a slot met again is a loop of references.
// Per thread: the contact task evaluates beside the main thread.
thread_local std::array<std::int32_t, kEvalMaxDepth> active{};
// Number of entries of active in use; entries at or above it are stale and must not be read.
thread_local std::int32_t active_depth = 0;

// The worker context of this thread; nullptr on the main thread.
thread_local EvalWorkerContext* worker = nullptr;

double* context_values() {
    return worker != nullptr ? worker->values.data() : eval_context.data();
}

// Puts a slot on the active stack for the lifetime of the object, so each return path of evaluate
// pops it. The constructor does no bounds check: the caller has to compare active_depth with
// kEvalMaxDepth first.
struct ActiveSlot {
    explicit ActiveSlot(std::int32_t n) { active[static_cast<std::size_t>(active_depth++)] = n; }
    ~ActiveSlot() { --active_depth; }
    ActiveSlot(const ActiveSlot&) = delete;
    ActiveSlot& operator=(const ActiveSlot&) = delete;
};

[[noreturn]] void stop_lines(const std::string& first, const std::string& second) {
    for (const std::string& line : {std::string(), first, second, std::string()}) {
        std::cout << line << '\n';
        if (echo_enabled == 1) echo_write_line(line);
    }
    program_exit_(1);
}

// The id is word 1 of the record. The room test lets this run for a slot whose record has not been
// reserved yet, as happens in messages issued before eval_record_reserve; such a slot, or one with
// id 0, is named by its slot number.
std::string slot_label(std::int32_t n) {
    const std::int32_t id =
        room(ip_lc_idat) >= std::int64_t{kRecordWords} * n ? eval_record_int(n, 1) : 0;
    return id != 0 ? std::to_string(id) : "(slot " + std::to_string(n) + ")";
}

// Entries ahead of the first occurrence of n led into the loop but are no part of it, so they are
// left out. With slots 4, 7, 9 active and 7 met again, the chain reads 7 -> 9 -> 7, each given by
// its label.
[[noreturn]] void stop_loop(std::int32_t n) {
    std::string chain;
    bool in_loop = false;
    for (std::int32_t i = 0; i < active_depth; ++i) {
        const std::int32_t s = active[static_cast<std::size_t>(i)];
        if (s == n) in_loop = true;
        if (in_loop) chain += slot_label(s) + " -> ";
    }
    stop_lines("Error: Functions refer to each other in a loop",
               "       Function IDs " + chain + slot_label(n));
}

std::string intrinsic_label(std::int32_t code) {
    const std::string_view name = expr_name_of(code);
    return name.empty() ? "with code " + std::to_string(code) : std::string(name);
}

[[noreturn]] void stop_service(std::string_view name, const char* what) {
    stop_lines("Error: Intrinsic function " + std::string(name) + " needs " + what,
               "       and it is not available at this point of the run");
}

[[noreturn]] void stop_damaged(std::int32_t n) {
    stop_lines("Error: Invalid operation record in function " + slot_label(n),
               "       The compiled expression is damaged");
}

// Parameters lie one after another with kParmValueCount values each, and both p and e count from
// 1. There is no range check here, so callers test p before they ask.
double parm_element(std::int32_t p, std::int32_t e) {
    return at(ip_parm_value, std::int64_t{kParmValueCount} * (p - 1) + e);
}

// Drops what does not fit, so callers may write a whole vector into a buffer of one value, or pass
// no buffer of reals, and still get a correct count from their own counter.
void put_real(const EvalBuffer& out, std::int32_t i, double x) {
    if (out.reals != nullptr && i < out.size) out.reals[i] = x;
}
void put_int(const EvalBuffer& out, std::int32_t i, std::int32_t x) {
    if (out.ints != nullptr && i < out.size) out.ints[i] = x;
}

// A frame of 100 slots: codes and values, slot k at [k].
struct Frame {
    // Two places more than the N tokens: index 0 stays unused so that positions count from 1, and
    // index N + 1 takes the empty slot written behind a full list.
    std::int32_t c[N + 2];
    double v[N + 2];

    // Codes of 3000 and above stand for operands; lower ones are separators, operators and names,
    // and 0 is an empty slot.
    bool is_value(std::int32_t k) const { return c[k] >= 3000; }
    // Turning the code into a literal matters as much as the value: the slot may have held a name
    // or a separator, and only operand codes are gathered as results.
    void result(std::int32_t k, double y) {
        v[k] = y;
        c[k] = fop::literal;
    }
    void clear(std::int32_t a, std::int32_t b) {
        // The range is cut to 1..N, so a caller can pass a range that is empty or runs past the
        // frame.
        for (std::int32_t k = std::max(a, 1); k <= b && k <= N; ++k) {
            c[k] = 0;
            v[k] = 0.0;
        }
    }
    // Takes (clears) the value slots of a..b; the first kMaxArgs are kept in args.
    std::int32_t take(std::int32_t a, std::int32_t b, double* args) {
        std::int32_t n = 0;
        for (std::int32_t k = std::max(a, 1); k <= b && k <= N; ++k) {
            // Separators keep their codes. They do no harm afterwards because later steps look for
            // operand codes, though a ";" left behind still counts as a row.
            if (!is_value(k)) continue;
            if (n < kMaxArgs) args[n++] = v[k];
            c[k] = 0;
            v[k] = 0.0;
        }
        return n;
    }
    // Value slots of a..b whose code exceeds 3000 (elements of a matrix operand).
    std::int32_t elements(std::int32_t a, std::int32_t b, std::int32_t* slots, std::int32_t most) {
        // Returns positions rather than values and clears nothing, so that a transpose or inverse
        // can be written back over its own operand.
        std::int32_t n = 0;
        for (std::int32_t k = std::max(a, 1); k <= b && k <= N; ++k)
            if (c[k] > 3000 && n < most) slots[n++] = k;
        return n;
    }
};

// A missing argument reads as 0, which lets the intrinsics use optional arguments without testing
// the count.
double arg(const double* a, std::int32_t n, std::int32_t i) {
    return i < n ? a[i] : 0.0;
}

void seed_generator_once() {
    // A fixed seed must be filled in just once: filling it again at a later draw would restart the
    // sequence and repeat the same numbers.
    if (generator_seeded != 0) return;
    std::int32_t p = 0, size = 0, integral = 0;
    parm_find("seed", p, size, integral);
    // A parameter named "seed" fixes the sequence; its first value is rounded to an integer, and 0
    // is treated like a missing parameter.
    const std::int32_t seed = p > 0 ? expr_nint(parm_element(p, 1)) : 0;
    if (seed != 0) {
        random_seed_fill(seed);
        generator_seeded = 1;
    } else {
        std::int32_t s = 0;
        random_seed_set(s);
    }
}

// "fcn", "crv": the value of another function, curve or field.
double function_reference(std::int32_t n, std::int32_t count, const double* a) {
    // The first argument is the id, the optional second one the abscissa, which defaults to the
    // current time.
    const std::int32_t id = expr_nint(arg(a, count, 0));
    eval_last_function_ref = id;
    const double x = count >= 2 ? a[1] : time_data[kCurrentTime];
    const std::int32_t field = eval_services.field_u2i != nullptr ? eval_services.field_u2i(id) : 0;
    // In these phases the value is not available, so the negated id stands in for it: fcn(12)
    // gives -12. A reference to a curve or function is still evaluated in phase 1, a field is not.
    if (data_phase == -1 || (data_phase == 1 && field != 0)) return -id;
    if (field != 0) {
        // A value of 3 or more in word 4 keeps evaluate from reusing the value stored for this
        // time, unless the slot is an integral. A field can differ between two calls at the same
        // time, so the calling slot has to be computed afresh.
        eval_record_int(n, 4) = std::max(eval_record_int(n, 4), 3);
        // The field's value is expected in the context, put there by whoever evaluates, at an
        // offset given by the internal field number.
        const std::int32_t e = kContextFieldBase + field;
        return e >= 1 && e <= kEvalContextSize ? context_values()[e] : 0.0;
    }
    if (eval_services.curve_index == nullptr || eval_services.curve_value == nullptr)
        stop_service("fcn", "the curve table");
    const std::int32_t k = eval_services.curve_index(id);
    if (k <= 0) {
        msg_error_entity(kFunctionKeyword, n, 0, 0, 275, 1, eval_record_int(n, 1), 0, 0);
        program_exit_(1);
    }
    // The referenced index can be larger than any slot evaluated so far, and its words are read
    // just below.
    eval_record_reserve(k);
    double y = 0.0;
    // An integral must not be advanced by being referenced, so its stored value is taken; the same
    // holds when the calling slot is itself an integral. A slot that refers to itself gets its
    // previous value, where a nested evaluation would stop as a loop. Otherwise the main thread
    // goes through the curve table, while a worker interpolates entries of kind 1 and evaluates
    // the others without touching the cache.
    if (eval_record_int(k, 7) > 0 || eval_record_int(n, 7) > 0 || k == n)
        y = eval_record_real(k, 2);
    else if (worker == nullptr)
        y = eval_services.curve_value(k, x);
    else if (eval_record_int(k, 4) == 1)
        y = eval_services.curve_interp != nullptr ? eval_services.curve_interp(k, x) : 0.0;
    else
        y = function_eval_value(k, 2);
    eval_last_function_ref = id; // a nested evaluation has cleared it
    if (worker == nullptr)
        eval_record_int(n, 4) = std::max(eval_record_int(n, 4), eval_record_int(k, 4));
    // Word 4 was raised to that of the referenced entry on the main thread, so a dependence that
    // forbids reuse spreads up the chain: a caller at 1 that refers to an entry at 3 becomes 3 and
    // is no longer served from the cache.
    return y;
}

// Code 228 is a cosine ramp from 0 to the amplitude between ta and tb, 229 its first and 230 its
// second time derivative. With amplitude 10, ta 0, tb 2 and time 1, the ramp gives 5 and the rate
// 10 * 1.5708 / 2 = 7.854. The ramp takes its time from the context, the derivatives from the
// current time of the run.
double smooth(std::int32_t code, double amplitude, double ta, double tb) {
    const double t = context_values()[kContextTime], now = time_data[kCurrentTime];
    const double span = tb - ta;
    switch (code) {
    case 228:
        if (ta > t) return 0.0;
        if (t > tb || span <= 0.0) return amplitude; // a ramp of no length is a step
        return amplitude / 2.0 * (1.0 - std::cos(kPi * (t - ta) / span));
    case 229:
        // Outside the ramp the value is constant, so its derivatives are 0. The span test comes
        // before the divisions, so a ramp of no length gives 0 here too.
        if (ta > now || now > tb || span <= 0.0) return 0.0;
        return amplitude * 1.5707963267948966 / span * std::sin(kPi * (now - ta) / span);
    default: // 230
        if (ta > now || now > tb || span <= 0.0) return 0.0;
        return amplitude / 2.0 * (kPi / span) * (kPi / span) * std::cos(kPi * (now - ta) / span);
    }
}

double normal_inverse(std::int32_t code, std::int32_t count, const double* a) {
    // The probability is clamped to 0..1, which keeps the argument of erf_inverse within -1..1.
    const double p = std::min(std::max(arg(a, count, 0), 0.0), 1.0);
    double z = 1.4142135623730951 * erf_inverse(2.0 * p - 1.0);
    // An optional fourth argument cuts the tails: with a limit of 3, a deviate of -4.2 becomes -3.
    if (count >= 4 && std::fabs(z) > a[3]) z = a[3] * (z < 0.0 ? -1.0 : 1.0);
    // Mean plus deviation times deviate, so a probability of 0.5 returns the second argument
    // itself. Code 282 takes the exponential, which gives a log-normal value.
    const double y = arg(a, count, 1) + arg(a, count, 2) * z;
    return code == 282 ? std::exp(y) : y;
}

// Matrix records: "matmul", "transp", "inv", "rotmat". Operands are stored row by row; a
// 3 by 3 result takes 11 slots (three rows and two ";"), a 2 by 2 one 5 slots.
void matrix_op(Frame& f, const FunctionOp& op) {
    double out[9] = {};
    std::int32_t rows = 0, cols = 0;
    // The slots from..to are cleared before the result is laid down, so for a product the range is
    // widened below to take in the second operand.
    std::int32_t from = op.w2, to = op.w3;
    switch (op.w4) {
    case 269: {
        std::int32_t ia[9], ib[9];
        const std::int32_t na = f.elements(op.w2, op.w3, ia, 9);
        const std::int32_t nb = f.elements(op.w6, op.w7, ib, 9);
        double a[9] = {}, b[9] = {};
        // Six values are a symmetric matrix: xx, yy, zz, xy, yz, zx.
        auto load = [&](const std::int32_t* idx, std::int32_t n, double* m) {
            if (n == 6) {
                const double s[6] = {f.v[idx[0]], f.v[idx[1]], f.v[idx[2]],
                                     f.v[idx[3]], f.v[idx[4]], f.v[idx[5]]};
                // For the six values 1, 2, 3, 4, 5, 6 the rows become 1 4 6, 4 2 5 and 6 5 3.
                const double full[9] = {s[0], s[3], s[5], s[3], s[1], s[4], s[5], s[4], s[2]};
                std::copy(full, full + 9, m);
                return 9;
            }
            for (std::int32_t i = 0; i < n; ++i)
                m[i] = f.v[idx[i]];
            return static_cast<int>(n);
        };
        const int ma = load(ia, na, a), mb = load(ib, nb, b);
        // The numbers of values alone decide the kind of product. Nine and three is a matrix times
        // a column.
        if (ma == 9 && mb == 3) {
            rows = 1, cols = 3;
            for (int i = 0; i < 3; ++i)
                out[i] = a[3 * i] * b[0] + a[3 * i + 1] * b[1] + a[3 * i + 2] * b[2];
        } else if (ma == 3 && mb == 9) {
            // Three and nine is a row times a matrix, so the sums run down the columns.
            rows = 1, cols = 3;
            for (int j = 0; j < 3; ++j)
                out[j] = a[0] * b[j] + a[1] * b[3 + j] + a[2] * b[6 + j];
        } else if (ma == 9 && mb == 9) {
            rows = cols = 3;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    out[3 * i + j] =
                        a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
        } else if ((ma == 3 && mb == 3) || (ma == 2 && mb == 2)) {
            // Two vectors of equal length give their outer product, not a scalar: (1,2) and (3,4)
            // give the rows 3 4 and 6 8.
            rows = cols = ma;
            for (int i = 0; i < ma; ++i)
                for (int j = 0; j < ma; ++j)
                    out[ma * i + j] = a[i] * b[j];
        } else if (ma == 4 && mb == 2) {
            rows = 1, cols = 2;
            out[0] = a[0] * b[0] + a[1] * b[1];
            out[1] = a[2] * b[0] + a[3] * b[1];
        } else if (ma == 2 && mb == 4) {
            rows = 1, cols = 2;
            out[0] = a[0] * b[0] + a[1] * b[2];
            out[1] = a[0] * b[1] + a[1] * b[3];
        } else if (ma == 4 && mb == 4) {
            rows = cols = 2;
            out[0] = a[0] * b[0] + a[1] * b[2];
            out[1] = a[0] * b[1] + a[1] * b[3];
            out[2] = a[2] * b[0] + a[3] * b[2];
            out[3] = a[2] * b[1] + a[3] * b[3];
        } else {
            return; // a pair the compiler refuses
        }
        // The result replaces both operands and the separators between them.
        to = op.w7;
        break;
    }
    case 270:
    case 272: {
        std::int32_t idx[9];
        const std::int32_t n = f.elements(op.w2, op.w3, idx, 9);
        // Other sizes leave the operand as it stands.
        if (n != 4 && n != 9) return;
        double m[9];
        for (std::int32_t i = 0; i < n; ++i)
            m[i] = f.v[idx[i]];
        // Built in a separate array because each result element depends on operand elements that
        // an in-place update would already have overwritten.
        double r[9];
        if (op.w4 == 270) {
            const int d = n == 4 ? 2 : 3;
            for (int i = 0; i < d; ++i)
                for (int j = 0; j < d; ++j)
                    r[d * i + j] = m[d * j + i];
        } else if (n == 9) {
            // The inverse of the transpose is the transpose of the inverse: the column-order
            // kernel applied to row-order data gives the row-order inverse.
            double det = 0.0;
            mat3_inverse(m, r, det);
        } else {
            // For the rows 4 7 and 2 6 the determinant is 10 and the inverse has the rows 0.6 -0.7
            // and -0.2 0.4.
            const double det = m[0] * m[3] - m[1] * m[2];
            r[0] = m[3] / det;
            r[1] = -m[1] / det;
            r[2] = -m[2] / det;
            r[3] = m[0] / det;
        }
        // Results go back to the slots of the operand's own elements. The ";" tokens between them
        // are untouched, so the shape is kept, and the clearing at the end of the function must be
        // skipped.
        for (std::int32_t i = 0; i < n; ++i) {
            f.v[idx[i]] = op.w10 == 1 ? -r[i] : r[i];
            f.c[idx[i]] = fop::literal;
        }
        return;
    }
    default: { // 271 rotmat (ux, uy, uz, angle in degrees)
        double a[kMaxArgs];
        const std::int32_t n = f.take(op.w2, op.w3, a);
        // The matrix is a rotation only for an axis of unit length, as the components are used
        // unscaled. With axis (0,0,1) and 90 degrees the rows are 0 -1 0, 1 0 0 and 0 0 1.
        const double u[3] = {arg(a, n, 0), arg(a, n, 1), arg(a, n, 2)};
        const double th = arg(a, n, 3) * 0.017453292519943295;
        const double co = std::cos(th), si = std::sin(th);
        const double cross[9] = {0.0, -u[2], u[1], u[2], 0.0, -u[0], -u[1], u[0], 0.0};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                out[3 * i + j] =
                    (i == j ? co : 0.0) + (1.0 - co) * u[i] * u[j] + si * cross[3 * i + j];
        rows = cols = 3;
        break;
    }
    }
    // Clearing first removes operands and separators that the result does not cover; otherwise
    // leftover values would be gathered as extra results. A 3 by 3 result from slot 5 puts values
    // in 5-7, 9-11 and 13-15 and ";" in 8 and 12. The tests against to keep it inside the slots
    // the operation owns.
    f.clear(from, to);
    std::int32_t k = from;
    for (std::int32_t i = 0; i < rows; ++i) {
        for (std::int32_t j = 0; j < cols && k <= to; ++j, ++k)
            f.result(k, op.w10 == 1 ? -out[cols * i + j] : out[cols * i + j]);
        if (i + 1 < rows && k <= to) {
            // The separators are what evaluate later counts to report the number of rows.
            f.c[k] = tok::semicolon;
            f.v[k] = 0.0;
            ++k;
        }
    }
}

// "normalize", "dot", "cross" over the range w3..w6.
void vector_op(Frame& f, const FunctionOp& op, const EvalBuffer& out) {
    const std::int32_t a = op.w3, b = op.w6;
    if (op.w4 == 266) {
        // Each component is scaled in its own slot, so separators and positions stay as they are:
        // (3,0,4) has norm 5 and becomes (0.6,0,0.8). A requested sign is applied to the
        // components beforehand, which leaves the norm unchanged. A zero vector is not divided.
        double sum = 0.0;
        for (std::int32_t k = a; k <= b && k <= N; ++k) {
            if (!f.is_value(k)) continue;
            if (op.w10 == 1) f.v[k] = -f.v[k];
            sum += f.v[k] * f.v[k];
        }
        const double norm = std::sqrt(sum);
        put_real(out, 0, norm);
        if (norm > 0.0) {
            const double r = 1.0 / norm;
            for (std::int32_t k = a; k <= b && k <= N; ++k)
                if (f.is_value(k)) f.result(k, f.v[k] * r);
        }
        return;
    }
    // The values are packed without their separators, so the operands can be told apart by
    // position alone once the range is cleared.
    double x[N];
    std::int32_t m = 0;
    for (std::int32_t k = a; k <= b && k <= N; ++k)
        if (f.is_value(k)) x[m++] = f.v[k];
    f.clear(a, b);
    const double sign = op.w10 == 1 ? -1.0 : 1.0;
    if (op.w4 == 267) {
        double y = 0.0;
        // The first half of the values is one vector and the second half the other: 1, 2, 3, 4, 5,
        // 6 gives 1*4 + 2*5 + 3*6 = 32. Fewer than two values give 0.
        const std::int32_t h = m / 2;
        if (m >= 2)
            for (std::int32_t i = 0; i < h; ++i)
                y += x[i] * x[h + i];
        f.result(a, sign * y);
        put_real(out, 0, sign * y);
        return;
    }
    // Missing components count as 0, so the kernel reads six defined values whatever the operands
    // held.
    for (std::int32_t i = m; i < 6; ++i)
        x[i] = 0.0;
    double r[3];
    vec_cross(x, x + 3, r);
    for (std::int32_t i = 0; i < 3 && a + i <= N; ++i)
        f.result(a + i, sign * r[i]);
}

// A model-data intrinsic through the service of the model; false when it leaves its operand.
bool model_data_value(const ModelDataQuery& query, double& y) {
    // The model's service is reserved for the main thread, so a worker stops with a message
    // instead of calling it.
    if (worker != nullptr) stop_service(intrinsic_label(query.code), "the main thread");
    if (eval_services.model_data == nullptr)
        stop_service(intrinsic_label(query.code), "the model data");
    return eval_services.model_data(query, y);
}

// Context element e of the call; 0 beyond the context.
double context_element(const double* context, std::int32_t e) {
    return e >= 1 && e <= kEvalContextSize ? context[e] : 0.0;
}

// The intrinsics that read the model or the point of evaluation. The load models and the
// context values of the point are the evaluator's own; the rest is asked of the model.
void model_data_op(Frame& f, const FunctionOp& op, std::int32_t n, std::int32_t skip_geometry,
                   const EvalBuffer& out) {
    const std::int32_t code = op.w4;
    const double* context = context_values();
    double a[kMaxArgs];
    std::int32_t m = 0;
    if (expr_is_model_unary(code)) {
        // A unary intrinsic works on a single operand slot, which is read but not cleared, because
        // the model may decline and leave it as the result.
        a[m++] = f.v[op.w1];
    } else {
        // "fuser" takes its arguments from the name slot to the end of its group.
        m = code == 454 ? f.take(op.w3, op.w6, a) : f.take(op.w1, op.w2, a);
    }
    ModelDataQuery query{code, a, m, eval_record_int(n, 1), skip_geometry, context};
    // Stays 0 when a service gives no value to an intrinsic that is not unary.
    double y = 0.0;
    switch (code) {
    case 238:
        y = airy_elevation(a, m, context);
        break;
    case 237:
        y = airy_velocity(a, m, context);
        break;
    case 239:
        y = airy_normal_velocity(a, m, context);
        break;
    case 240:
        // It raises a run-wide switch of the loads.
        if (worker != nullptr) stop_service("mine_dry", "the main thread");
        y = mine_dry_load(a, m, context);
        break;
    case 611:
    case 612:
        // The argument picks the element behind a fixed base: 3 reads element 253 for code 611 and
        // 263 for 612. While data are still being read the context holds no state for this, so the
        // result is 0.
        y = data_phase != 0
                ? 0.0
                : context_element(context, (code == 611 ? 250 : 260) + expr_nint(arg(a, m, 0)));
        break;
    case 456:
        // Without a point named in the context, a material update publishes its state
        // variables at 220 + k before it evaluates.
        if (context[101] == 0.0)
            y = context_element(context, 220 + expr_nint(arg(a, m, 0)));
        else
            model_data_value(query, y);
        break;
    case 454: {
        // The first argument selects the source: 1 passes the second argument through, 2 asks the
        // model, and other modes give 0.
        const std::int32_t mode = expr_nint(arg(a, m, 0));
        if (data_phase != 0)
            y = 0.0;
        else if (mode == 1)
            y = arg(a, m, 1);
        else if (mode == 2)
            model_data_value(query, y);
        break;
    }
    default:
        // When the model declines a unary intrinsic, returning here keeps the operand's value as
        // the result.
        if (!model_data_value(query, y) && expr_is_model_unary(code)) return;
        break;
    }
    // These codes carry their sign in word 10 of the record. Two of them also occupy a whole
    // group, so the name slot takes the result and the rest of the group is emptied; 491 continues
    // to the common ending.
    if (code == 456 || code == 454 || code == 491) {
        if (op.w10 == 1) y = -y;
        if (code != 491) {
            put_real(out, 0, y);
            f.result(op.w3, y);
            f.clear(op.w3 + 1, op.w6);
            return;
        }
    }
    // The value alone is replaced, since the slot already has an operand code; the other
    // intrinsics may be writing over a name and need the literal code as well.
    if (expr_is_model_unary(code))
        f.v[op.w3] = y;
    else
        f.result(op.w3, y);
}

bool is_model_data_code(std::int32_t c) {
    // Everything from 200 to 618 that the operation records do not compute: model_data_op's.
    switch (c) {
    case 214:
    case 215:
    case 226:
    case 228:
    case 229:
    case 230:
    case 235:
    case 243:
    case 247:
    case 254:
    case 255:
    case 262:
    case 263:
    case 264:
    case 265:
    case 266:
    case 267:
    case 268:
    case 269:
    case 270:
    case 271:
    case 272:
    case 280:
    case 281:
    case 282:
    case 283:
    case 284:
    case 303:
        return false;
    default:
        // evaluate asks this from the default branch of its switch, so the codes listed above have
        // their own cases there. A code outside 200..618 names no model intrinsic and is passed
        // over.
        return c >= 200 && c <= 618 && !expr_is_math_unary(c);
    }
}

// Position of the last token of a stored list (0 when empty); blocks of empty slots are
// passed over at once.
constexpr std::int32_t kScanBlock = 20;
// The scan steps down in whole blocks and must land exactly on 0; a remainder would make it read
// in front of the list.
static_assert(N % kScanBlock == 0);
[[gnu::always_inline]] inline std::int32_t last_token(const std::int32_t* codes) {
    // With the last token at position 37 of 100, three empty blocks are skipped, end stops at 40
    // and the final loop steps back to 37.
    std::int32_t end = N;
    for (; end > 0; end -= kScanBlock) {
        const std::int32_t* block = codes + end - kScanBlock;
        std::int32_t any = 0;
        // Combining the codes with a bitwise or needs no early exit, and the result is 0 exactly
        // when the whole block is empty.
        for (std::int32_t i = 0; i < kScanBlock; ++i)
            any |= block[i];
        if (any != 0) break;
    }
    while (end > 0 && codes[end - 1] == 0)
        --end;
    return end;
}

// The list of integers of a list-mode slot: values rounded, ".." ranges expanded.
std::int32_t collect_list(const Frame& f, std::int32_t kmax, const EvalBuffer& out,
                          std::int32_t max_count) {
    // A max_count of 0 or less sets no limit of its own; the size of the buffer still does.
    const std::int32_t limit = max_count > 0 ? std::min(max_count, out.size) : out.size;
    std::int32_t count = 0;
    std::int32_t k = 1;
    while (k <= kmax && count < limit) {
        if (!f.is_value(k)) {
            ++k;
            continue;
        }
        // The flag tells the caller that an integer in the list came from an infinite or undefined
        // value, which cannot be seen in the integer itself.
        if (!std::isfinite(f.v[k])) eval_list_not_finite = true;
        const std::int32_t first = expr_nint(f.v[k]);
        put_int(out, count++, first);
        // Looks ahead over the separators to the next value to find out whether a range token lies
        // between the two. The list 3, 5..8 gives 3, 5, 6, 7, 8.
        std::int32_t j = k + 1;
        bool range = false;
        while (j <= kmax && !f.is_value(j)) {
            if (f.c[j] == tok::range) range = true;
            ++j;
        }
        if (j <= kmax && range) {
            if (!std::isfinite(f.v[j])) eval_list_not_finite = true;
            const std::int32_t upper = expr_nint(f.v[j]);
            // The lower bound is already stored, so the count starts one above it. The counter has
            // 64 bits because an upper bound at the 32-bit maximum would otherwise overflow. A
            // falling range such as 8..5 yields 8 alone, as its upper bound is skipped too.
            for (std::int64_t i = std::int64_t{first} + 1; i <= upper && count < limit; ++i)
                put_int(out, count++, static_cast<std::int32_t>(i));
            k = j + 1;
        } else {
            k = j;
        }
    }
    return count;
}

// The cache words after an evaluation whose first value is y.
double cache_store(std::int32_t n, double y) {
    const double now = time_data[kCurrentTime], dt = time_data[kTimeStep];
    // Word 7 selects what the slot accumulates: 1 the time integral of its value, 2 the double
    // integral, anything else the plain value. Each call for an integral adds one time step, so
    // evaluate must not come here twice for the same step; the time in real word 6 is what it
    // tests.
    switch (eval_record_int(n, 7)) {
    case 1: {
        // With 10 stored, a value of 4 and a step of 0.5 the integral becomes 12. Real word 4
        // receives the integrand, which is the rate of the stored value.
        const double integral = eval_record_real(n, 2) + y * dt;
        eval_record_real(n, 2) = integral;
        eval_record_real(n, 4) = y;
        eval_record_real(n, 6) = now;
        return integral;
    }
    case 2: {
        // The first integral is advanced before the second uses it. From a first integral of 3 and
        // a second of 10, a value of 4 over a step of 0.5 gives 5 and then 10 + 0.5 * 5 = 12.5.
        const double first = eval_record_real(n, 4) + y * dt;
        const double integral = eval_record_real(n, 2) + dt * first;
        eval_record_real(n, 2) = integral;
        eval_record_real(n, 4) = first;
        eval_record_real(n, 6) = now;
        return integral;
    }
    default: {
        // Must be read before the new value overwrites it, as the rate needs the difference.
        const double previous = eval_record_real(n, 2);
        eval_record_real(n, 2) = y;
        // The rate changes only when time has moved on: repeating the evaluation at the same time
        // would compare the value with itself and wipe the rate out. From 2 to 5 over a step of
        // 0.5 the rate is 6. The lower bound on the step avoids a division by zero.
        if (now > eval_record_real(n, 6)) {
            eval_record_real(n, 4) = (y - previous) / std::max(dt, 1.0e-20);
            eval_record_real(n, 6) = now;
        }
        return y;
    }
    }
}

} // namespace

void eval_record_reserve(std::int32_t n) {
    // A record has ten integer and ten real words, and slot n needs the first n records of both
    // pools. Growing by the shortfall makes repeated calls for a covered slot cost nothing.
    const std::int64_t need = std::int64_t{kRecordWords} * n;
    // A worker never grows a pool: every entry has its records once the curves are set up.
    if (worker != nullptr) {
        if (room(ip_lc_idat) < need || room(ip_lc_rdat) < need)
            stop_lines("Error: Function " + std::to_string(n) + " has no records",
                       "       It cannot be evaluated beside the main thread");
        return;
    }
    if (room(ip_lc_idat) < need) db_resize(ip_lc_idat, 0, need - room(ip_lc_idat));
    if (room(ip_lc_rdat) < need) db_resize(ip_lc_rdat, 0, need - room(ip_lc_rdat));
}

// Words and slots count from 1, so word 4 of slot 3 is entry 24. The evaluator uses word 1 for the
// id, word 4 for the kind that decides about reuse and word 7 for the kind of integral.
std::int32_t& eval_record_int(std::int32_t n, std::int32_t w) {
    return at(ip_lc_idat, std::int64_t{kRecordWords} * (n - 1) + w);
}

// Real word 2 holds the stored value or integral, word 4 its rate (for a double integral, the
// first integral) and word 6 the time of the last update.
double& eval_record_real(std::int32_t n, std::int32_t w) {
    return at(ip_lc_rdat, std::int64_t{kRecordWords} * (n - 1) + w);
}

namespace {

// An intrinsic whose value depends on its arguments alone, so that a slot holding it reads no
// context value through it.
bool reads_no_context(std::int32_t c) {
    // Errs on the cautious side: an intrinsic that is not recognised here just makes the view
    // claim that it may read any context element.
    if (expr_is_math_unary(c)) return true;
    switch (c) {
    case 214:
    case 215:
    case 266:
    case 267:
    case 268:
    case 269:
    case 270:
    case 271:
    case 272:
    case 280:
    case 281:
    case 282:
    case 283:
    case 303:
        return true;
    default:
        return false;
    }
}

// One value-by-value record of "+ - * / *- /-" whose destination and other operand are single
// value slots: what expr_range_op does with such a record, without its range walks.
void scalar_range_op(Frame& f, const FunctionOp& op) {
    // The destination is also the left operand and is updated in place.
    double& y = f.v[op.w2];
    const double x = f.v[op.w6];
    switch (op.w4) {
    case fop::add:
        y += x;
        break;
    case fop::subtract:
        y += -x;
        break;
    case fop::multiply:
        y *= x;
        break;
    case fop::multiply_neg:
        y *= -x;
        break;
    default: { // divide, divide_neg
        const double d = op.w4 == fop::divide ? x : -x;
        // Division by zero is defined as 0 here, so no infinity enters the expression.
        if (d != 0.0) {
            const double r = expr_reciprocal(d);
            y *= r;
        } else {
            y = 0.0;
        }
        break;
    }
    }
    // The right operand is used up; left in place it would be gathered as a second result.
    f.c[op.w6] = 0;
    f.v[op.w6] = 0.0;
}

// Whether record op stays within the token list of a slot whose last token is at kmax.
[[gnu::always_inline]] inline bool record_in_reach(const FunctionOp& op, std::int32_t kmax) {
    // One slot behind the last token is allowed, because evaluate clears that slot in the frame;
    // beyond it the frame holds undefined data. With the last token at 12, positions up to 13
    // pass. Word 1 must name a slot, while 0 in the others means unused.
    const std::int32_t reach = std::min(kmax + 1, N);
    return op.w1 >= 1 && op.w1 <= reach && op.w2 >= 0 && op.w2 <= reach && op.w3 >= 0 &&
           op.w3 <= reach && op.w6 >= 0 && op.w6 <= reach && op.w7 >= 0 && op.w7 <= reach;
}

// function_eval of slot n, with the view of the slot when the caller has one.
void evaluate(std::int32_t n, const EvalSlotView* view, EvalBuffer out, std::int32_t mode,
              std::int32_t skip_geometry, std::int32_t force, std::int32_t count_mode,
              std::int32_t max_count) {
    // Tests the slot, then loops, then depth, before anything is indexed with them: the guard
    // object further down writes to the active stack without a check of its own.
    if (n < 1 || n > function_table_slots())
        stop_lines("Error: Evaluation of a function that does not exist",
                   "       Function slot " + std::to_string(n));
    for (std::int32_t i = 0; i < active_depth; ++i)
        if (active[static_cast<std::size_t>(i)] == n) stop_loop(n);
    if (active_depth >= kEvalMaxDepth)
        stop_lines("Error: Function references nested deeper than " +
                       std::to_string(kEvalMaxDepth) + " levels",
                   "       Function ID " + slot_label(n));
    eval_record_reserve(n);
    const ActiveSlot guard(n);

    if (worker == nullptr) msg_context_instance_set(n);
    // Cleared so that the caller sees references made by this evaluation alone. A nested
    // evaluation clears it as well, which is why function_reference sets it again afterwards.
    eval_last_function_ref = 0;
    const bool list = mode == 1;
    const double now = time_data[kCurrentTime];
    // A worker neither reads nor writes the cache words, which the main thread owns.
    if (worker != nullptr) force = 2;
    const double* context = context_values();

    // The value stored for this time.
    if (force == 0 && !list && eval_record_real(n, 6) == now &&
        (eval_record_int(n, 7) > 0 || (now > time_start && eval_record_int(n, 4) < 3))) {
        // An integral already updated for this time is returned even at the start time, since
        // evaluating again would add the step twice. A plain value is reused only after the start
        // time and when its kind is below 3. The result counters keep what they held before.
        put_real(out, 0, eval_record_real(n, 2));
        return;
    }

    // The frame, with every named operand replaced by its value. Only the slots up to the
    // last token are copied, and the one behind it cleared: records reach no further.
    Frame f;
    std::int32_t kmax = 0;
    {
        const std::int32_t* codes = ptr(ip_function_type) + std::int64_t{N} * (n - 1);
        const double* values = ptr(ip_function_rval) + std::int64_t{N} * (n - 1);
        // A view supplies the extent found when it was made, so it has to be made again after the
        // slot is compiled anew.
        kmax = view != nullptr ? view->extent : last_token(codes);
        std::memcpy(f.c + 1, codes, sizeof(std::int32_t) * static_cast<std::size_t>(kmax));
        std::memcpy(f.v + 1, values, sizeof(double) * static_cast<std::size_t>(kmax));
        // These empty slots bound the list on both sides; without them a record that reaches one
        // past the end would read undefined data.
        f.c[0] = f.c[kmax + 1] = 0;
        f.v[0] = f.v[kmax + 1] = 0.0;
    }
    // The tokens read at each call: all positions, or those the view lists.
    const std::int32_t named_count = view != nullptr ? view->named_count : kmax;
    for (std::int32_t i = 0; i < named_count; ++i) {
        // Both sources give positions counted from 1. A view skips literals and operators, which
        // need no replacement.
        const std::int32_t k = view != nullptr ? view->named[static_cast<std::size_t>(i)] : i + 1;
        const std::int32_t c = f.c[k];
        // Operators, separators, names and empty slots are left alone. Literals match none of the
        // branches below and keep the value copied from the table.
        if (c < tok::context_first) continue;
        if (c <= tok::context_last) {
            f.v[k] = context[c - 3000];
        } else if (c <= tok::builtin_last) {
            f.v[k] = eval_builtins[static_cast<std::size_t>(c - 3900)];
        } else if (c > tok::literal) {
            std::int32_t p = 0, e = 0;
            function_parm_decode(c, p, e);
            // A code that decodes to a parameter outside the table reads as 0.
            if (p < 1 || p > parm_count) {
                f.v[k] = 0.0;
                continue;
            }
            // A string parameter makes the whole expression a text: the evaluation ends here with
            // no operation run, and the characters go to both kinds of output. Positions past the
            // end of the parameter are filled with 0.
            if (at(ip_parm_type, p) == kParmTypeText) {
                // The text of a string parameter: its character codes are the result.
                for (std::int32_t i = 0; i < kParmValueCount; ++i) {
                    const double code = e + i <= kParmValueCount ? parm_element(p, e + i) : 0.0;
                    put_real(out, i, code);
                    put_int(out, i, expr_nint(code));
                }
                if (worker == nullptr) at(ip_parm_used, p) = 1;
                function_result_count = kParmValueCount;
                return;
            }
            f.v[k] = parm_element(p, e);
            // Usage marks are shared data, so a worker leaves them alone.
            if (worker == nullptr) at(ip_parm_used, p) = 1;
        }
    }

    // Parameters of inline expressions are written in the units of the command read.
    if (n == 1 && now == time_start) {
        // A separate pass, because it needs the codes of the parameters, which the replacement of
        // values has left in place. It applies to the scratch slot at the start time alone; stored
        // functions keep the parameter values as they are.
        for (std::int32_t i = 0; i < named_count; ++i) {
            const std::int32_t k =
                view != nullptr ? view->named[static_cast<std::size_t>(i)] : i + 1;
            if (f.c[k] <= tok::literal) continue;
            std::int32_t p = 0, e = 0;
            function_parm_decode(f.c[k], p, e);
            if (p < 1 || p > parm_count) continue;
            const std::int32_t q = at(ip_parm_unit, 2LL * (p - 1) + 1);
            std::int32_t s = at(ip_parm_unit, 2LL * (p - 1) + 2);
            // A parameter without a unit system of its own is taken to be in the current one.
            if (s == 0) s = current_unit_system;
            f.v[k] *= unit_factor(q, s, convert_from_system);
        }
    }

    const std::int32_t nops = function_length(n);
    std::int32_t cmode = count_mode;
    double first_value = 0.0;

    // A list is excluded here because its tokens still have to be rounded and its ranges expanded,
    // even when no operation is needed.
    if (nops == 0 && !list) {
        // A slot without records: its values as they stand.
        put_real(out, 0, 0.0);
        std::int32_t count = 0, rows = 1;
        for (std::int32_t k = 1; k <= kmax; ++k) {
            if (max_count > 0 && count >= max_count) break;
            if (f.c[k] == tok::semicolon) ++rows;
            if (f.c[k] > 3000) {
                if (count == 0) first_value = f.v[k];
                put_real(out, count++, f.v[k]);
            }
        }
        eval_result_count = count;
        eval_result_rows = rows;
        // A plain value needs no caching when nothing was computed, but an integral has to be
        // advanced, and its new value replaces the first output.
        if (force == 2 || eval_record_int(n, 7) == 0) return;
        put_real(out, 0, cache_store(n, first_value));
        return;
    }

    // The operation records.
    for (std::int32_t r = 1; r <= nops && r <= kFunctionMaxOps; ++r) {
        const std::int32_t* w = ptr(ip_function_oper) + std::int64_t{kFunctionOperWords} * (n - 1) +
                                std::int64_t{kFunctionOpWords} * (r - 1);
        const FunctionOp op{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9]};
        // Records are stored without gaps, so an empty one ends them.
        if (op.w1 == 0) break;
        if ((view == nullptr || !view->records_checked) && !record_in_reach(op, kmax))
            stop_damaged(n);
        // Word 5 is the id offset of an include file: with an offset of 1000 the reference 12
        // becomes 1012. It must be added before x is read and before the arguments are taken.
        f.v[op.w1] += op.w5;
        const double x = f.v[op.w1];
        double a[kMaxArgs];
        // Whether the operand slots are released by the common code after the switch. Range,
        // vector and matrix operations clear their own slots and turn this off, since those
        // positions may hold part of their result.
        bool tail = true;
        const std::int32_t code = op.w4;

        if (expr_is_math_unary(code)) {
            f.v[op.w3] = expr_math_unary(code, x);
        } else if (code >= tok::python_first && code <= tok::python_last) {
            if (worker != nullptr) stop_service("python", "the main thread");
            std::int32_t count = 0;
            // The name sits in w3 and the arguments follow up to w6. They are read here and
            // cleared after the call.
            for (std::int32_t k = op.w3 + 1; k <= op.w6 && k <= N; ++k) {
                if (!f.is_value(k)) continue;
                if (count < kMaxArgs) a[count++] = f.v[k];
            }
            double returned[100] = {};
            // Goes in as the capacity of the buffer and comes back as the number of values
            // returned, which is then clamped before it is used as a loop bound.
            std::int32_t returned_count = 100; // the room of returned
            py_call_function_(code - tok::python_first, count, a, returned_count, returned);
            returned_count = std::clamp(returned_count, 0, 100);
            // A returned list is the result, as many values as it holds; a single value counts
            // as one (a fixed count of 100 would make every call a list of 100).
            if (cmode == 0 && returned_count > 1) cmode = returned_count;
            const double y = op.w10 == 1 ? -returned[0] : returned[0];
            for (std::int32_t i = 0; i < returned_count; ++i)
                put_real(out, i, i == 0 ? y : returned[i]);
            put_real(out, 0, y);
            // The frame receives the first value alone, so that it can take part in further
            // operations; the other values of a returned list exist only in the output buffer.
            f.result(op.w3, y);
            f.clear(op.w3 + 1, op.w6);
        } else {
            switch (code) {
            case fop::negate: {
                // Computed before the operand is zeroed, and stored after it, because source and
                // destination may be the same slot. The power case below keeps the same order.
                const double y = -x;
                f.v[op.w1] = 0.0;
                f.v[op.w3] = y;
                break;
            }
            case fop::add:
            case fop::subtract:
            case fop::multiply:
            case fop::divide:
            case fop::multiply_neg:
            case fop::divide_neg:
                // Single operands on both sides take the short path; vectors and matrices need the
                // element by element range operation.
                if (op.w2 == op.w3 && op.w6 == op.w7 && f.c[op.w2] >= 3000 && f.c[op.w6] >= 3000)
                    scalar_range_op(f, op);
                else
                    expr_range_op(f.c, f.v, op);
                tail = false;
                break;
            case fop::power: {
                const double y = expr_power(x, f.v[op.w2]);
                f.v[op.w1] = 0.0;
                f.v[op.w2] = 0.0;
                f.v[op.w3] = y;
                break;
            }
            case fop::select: {
                std::int32_t p = op.w6;
                // With word 6 at 0 the parameter is recovered from the code of the operand, so
                // this must happen before that code is turned into a literal.
                if (p == 0) p = f.c[op.w1] - fop::literal;
                if (p < 1 || p > parm_count) stop_damaged(n);
                const std::int32_t i = expr_nint(f.v[op.w2]);
                // The index is rounded first and must then lie in 1..size, where a size of 0
                // counts as 1. For five values, 5.4 selects the fifth and 6 ends the run with the
                // name of the parameter.
                if (i < 1 || i > std::max(at(ip_parm_size, p), 1)) {
                    const std::string name = parm_name(p);
                    msg_error_text(-1, -1, -1, -1, 258, 1, name, 1,
                                   static_cast<std::int32_t>(name.size()));
                    program_exit_(1);
                }
                f.v[op.w3] = parm_element(p, i);
                if (worker == nullptr) at(ip_parm_used, p) = 1;
                f.c[op.w1] = fop::literal;
                f.c[op.w2] = 0;
                break;
            }
            case 214:
            case 215: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                // The starting values lose against ordinary arguments, and they are the result
                // when there are none.
                double y = code == 214 ? 1.0e20 : -1.0e20;
                for (std::int32_t i = 0; i < m; ++i)
                    y = code == 214 ? std::min(y, a[i]) : std::max(y, a[i]);
                f.result(op.w3, y);
                break;
            }
            case 303: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                const double d = arg(a, m, 1);
                // A zero divisor gives 0 rather than an undefined value. The remainder follows the
                // sign of the first argument: -7 and 3 give -1.
                f.result(op.w3, d != 0.0 ? std::fmod(arg(a, m, 0), d) : 0.0);
                break;
            }
            case 280: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                double y = 1.0;
                // Gives 1 when all arguments agree with the first after rounding, else 0; a single
                // argument therefore gives 1.
                for (std::int32_t i = 1; i < m; ++i)
                    if (expr_round(a[i]) != expr_round(a[0])) y = 0.0;
                f.result(op.w3, y);
                break;
            }
            case 283: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                f.result(op.w3,
                         cubic_root_max(arg(a, m, 0), arg(a, m, 1), arg(a, m, 2), arg(a, m, 3)));
                break;
            }
            case 281:
            case 282: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                f.result(op.w3, normal_inverse(code, m, a));
                break;
            }
            case 228:
            case 229:
            case 230: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                f.result(op.w3, smooth(code, arg(a, m, 0), arg(a, m, 1), arg(a, m, 2)));
                break;
            }
            case 235: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                f.result(op.w3, function_reference(n, m, a));
                break;
            }
            case 243: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                // Notes the reference without evaluating it; the negative sign sets it apart from
                // one made by function_reference with a positive id.
                eval_last_function_ref = -expr_nint(arg(a, m, 0));
                f.c[op.w3] = fop::literal;
                break;
            }
            case 262: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                if (eval_services.curve_index == nullptr) stop_service("dfcn", "the curve table");
                const std::int32_t k = eval_services.curve_index(expr_nint(arg(a, m, 0)));
                if (k <= 0) {
                    msg_error(kFunctionKeyword, n, 0, 0, 10, 1);
                    program_exit_(1);
                }
                eval_record_reserve(k);
                // Reads the stored rate and does not evaluate the entry, so it reflects the last
                // time that entry was updated through the cache.
                f.result(op.w3, eval_record_real(k, 4));
                break;
            }
            case 264: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                if (eval_services.map_value == nullptr) stop_service("map", "the grid maps");
                f.result(op.w3, eval_services.map_value(a, m));
                break;
            }
            case 265:
            case 284: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                // Both intrinsics share one calling form and differ only in the service asked.
                auto fn = code == 265 ? eval_services.table_value : eval_services.table_interp;
                if (fn == nullptr) stop_service(code == 265 ? "table" : "table_fcn", "the tables");
                double text[kParmValueCount] = {};
                const double y = fn(a, m, text);
                // A table cell can hold text. The marker is then handed on as the first value with
                // the characters behind it, and the evaluation ends, since no arithmetic can be
                // done on text.
                if (y == kEvalTextCellMarker) {
                    put_real(out, 0, y);
                    for (std::int32_t i = 0; i < kParmValueCount; ++i)
                        put_real(out, i + 1, text[i]);
                    return;
                }
                f.result(op.w3, y);
                break;
            }
            case 247:
                // The generator's state belongs to the main thread.
                if (worker != nullptr) stop_service("rnd", "the main thread");
                // The arguments are removed from the frame though the draw uses none of them;
                // otherwise they would be gathered as results.
                f.take(op.w1, op.w2, a);
                seed_generator_once();
                f.result(op.w3, static_cast<double>(random_draw_single()));
                break;
            case 266:
            case 267:
            case 268:
                vector_op(f, op, out);
                tail = false;
                break;
            case 269:
            case 270:
            case 271:
            case 272:
                matrix_op(f, op);
                tail = false;
                break;
            case 226: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                // A caller that asks to skip geometry gets 0, and the face set is not visited.
                f.result(op.w3,
                         skip_geometry != 0 ? 0.0 : face_set_volume(expr_nint(arg(a, m, 0))));
                break;
            }
            case 254:
            case 255: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                double y = geometry_face_volume(expr_nint(arg(a, m, 0)), code == 255 ? 1 : 0,
                                                arg(a, m, 1), expr_nint(arg(a, m, 2)));
                // A magnitude of 1.0e20 marks the absence of a volume and is replaced by 0. For
                // code 255 only the negative marker is treated this way.
                if ((code == 254 && std::fabs(y) == 1.0e20) || (code == 255 && y == -1.0e20))
                    y = 0.0;
                f.result(op.w3, y);
                break;
            }
            case 263: {
                const std::int32_t m = f.take(op.w1, op.w2, a);
                f.result(op.w3, geometry_volume_rate(expr_nint(arg(a, m, 0))));
                break;
            }
            default:
                if (is_model_data_code(code)) model_data_op(f, op, n, skip_geometry, out);
                break; // a code that names no operation
            }
        }
        if (tail) {
            // A used operand loses its code unless the result was written there, so that it is not
            // gathered as a value of its own. A second operand position of 0 means there was none.
            if (op.w1 != op.w3) f.c[op.w1] = 0;
            if (op.w2 != op.w3 && op.w2 != 0) f.c[op.w2] = 0;
        }
    }

    if (list) {
        // A condition, or a list of integers.
        for (std::int32_t k = 1; k <= kmax; ++k) {
            // One logical or comparison operator anywhere turns the whole list into a condition,
            // so this scan has to come before the list is collected.
            if (f.c[k] >= tok::and_ && f.c[k] <= tok::eqeq) {
                put_int(out, 0, 0);
                put_int(out, 1, 0);
                // The frame counts from 1 and condition_eval gets its arrays from the first token,
                // hence the shift by one.
                put_int(out, 0, condition_eval(f.c + 1, f.v + 1, kmax));
                eval_result_count = 1;
                eval_result_rows = 1;
                return;
            }
        }
        eval_list_not_finite = false;
        eval_result_count = collect_list(f, kmax, out, max_count);
        eval_result_rows = 1;
        return;
    }

    // The values that remain are the result.
    if (cmode < 2) {
        // Operations have emptied the slots they consumed, so the operand codes still present are
        // the result, in their order of position.
        std::int32_t count = 0, rows = 1;
        for (std::int32_t k = 1; k <= kmax; ++k) {
            if (f.c[k] == tok::semicolon) ++rows;
            if (f.is_value(k)) {
                if (count == 0) first_value = f.v[k];
                put_real(out, count++, f.v[k]);
            }
        }
        eval_result_count = count;
        eval_result_rows = rows;
    } else {
        // The values of a counted result are already in the buffer, and gathering the frame would
        // overwrite the first of them. The first value is read back from the buffer for the cache.
        eval_result_count = cmode;
        eval_result_rows = 1;
        first_value = out.reals != nullptr && out.size > 0 ? out.reals[0] : 0.0;
    }

    // The cache and the integrals; a worker reads an integral as the main thread left it.
    if (worker != nullptr && eval_record_int(n, 7) > 0) put_real(out, 0, eval_record_real(n, 2));
    // With force at 2 the caller wants the value without a trace: neither the stored value nor the
    // time nor an integral changes.
    if (force == 2) return;
    const double stored = cache_store(n, first_value);
    // The caller of an integral gets the accumulated value in place of the integrand written
    // above.
    if (eval_record_int(n, 7) > 0) put_real(out, 0, stored);
}

} // namespace

void function_eval(std::int32_t n, EvalBuffer out, std::int32_t mode, std::int32_t skip_geometry,
                   std::int32_t force, std::int32_t count_mode, std::int32_t max_count) {
    evaluate(n, nullptr, out, mode, skip_geometry, force, count_mode, max_count);
}

double function_eval_value(std::int32_t n, std::int32_t force) {
    double y = 0.0;
    // A buffer for one value is enough, because further values of a vector result are dropped when
    // they are written.
    evaluate(n, nullptr, EvalBuffer{&y, nullptr, 1}, 0, 0, force, 1, 1);
    return y;
}

EvalSlotView function_eval_view(std::int32_t n) {
    // Gathers once what evaluate would otherwise search for at each call: the last token, the
    // positions to replace and whether the records stay within the frame. It describes the slot as
    // it is now and must be rebuilt when the slot changes.
    EvalSlotView view;
    view.slot = n;
    // A slot that does not exist is reported by the evaluation.
    if (n < 1 || n > function_table_slots()) return view;
    const std::int32_t* codes = ptr(ip_function_type) + std::int64_t{N} * (n - 1);
    view.extent = last_token(codes);
    for (std::int32_t k = 0; k < view.extent; ++k) {
        const std::int32_t c = codes[k];
        // Literals already have their value in the table and are left out. Positions count from 1
        // and at most 100 of them exist, so a byte holds each.
        if (c >= tok::context_first && c != tok::literal)
            view.named[static_cast<std::size_t>(view.named_count++)] =
                static_cast<std::uint8_t>(k + 1);
        if (c >= tok::context_first && c <= tok::context_last) {
            // One bit for each context element, 64 to a word: element 101 sets bit 37 of word 1. A
            // caller can compare these bits with the elements that changed.
            const std::int32_t e = c - 3000;
            view.read[static_cast<std::size_t>(e / 64)] |= std::uint64_t{1} << (e % 64);
        } else if (((c >= 200 && c <= 618) || (c >= tok::python_first && c <= tok::python_last)) &&
                   !reads_no_context(c)) {
            // Which elements such an intrinsic or Python function reads cannot be told from its
            // code, so the bit set alone is no longer sufficient.
            view.reads_any = true;
        }
    }
    view.records_checked = true;
    const std::int32_t nops = function_length(n);
    for (std::int32_t r = 1; r <= nops && r <= kFunctionMaxOps; ++r) {
        const FunctionOp op = function_op_get(n, r);
        if (op.w1 == 0) break;
        // One record out of reach withdraws the mark for the slot; evaluate then tests the records
        // itself and stops at the damaged one.
        if (!record_in_reach(op, view.extent)) view.records_checked = false;
    }
    return view;
}

double function_eval_value(const EvalSlotView& view, std::int32_t force) {
    double y = 0.0;
    evaluate(view.slot, &view, EvalBuffer{&y, nullptr, 1}, 0, 0, force, 1, 1);
    return y;
}

// Remembers the context that was active before, so scopes can be nested on one thread. The context
// is held by address and has to outlive the scope.
EvalWorkerScope::EvalWorkerScope(EvalWorkerContext& context) : previous_(worker) {
    worker = &context;
}

EvalWorkerScope::~EvalWorkerScope() {
    worker = previous_;
}

bool eval_on_worker() {
    return worker != nullptr;
}

void function_eval_reset() {
    // Resets the shared arrays and services, but the per-thread values only for the calling
    // thread. It must not run inside an evaluation, as the guards still alive would then lower
    // active_depth below 0.
    eval_context.fill(0.0);
    eval_builtins.fill(0.0);
    eval_result_count = 0;
    eval_result_rows = 1;
    eval_list_not_finite = false;
    eval_last_function_ref = 0;
    eval_services = EvalServices{};
    active_depth = 0;
}

} // namespace tervane
