/*
 * Turns one numbered request into one typed answer by a switch on the callback id. Each known case
 * first checks the argument counts, then the values, and only then calls the model or file
 * functions, because those counts are what make the later indexing valid. Refusals come back as a
 * result with a filled error text, while successes leave that text empty and set the kind that
 * tells which value field to read. Ids 1 to 5 also need the solver data to be ready; the two file
 * callbacks work without it.
 */
#include "python/callbacks.hpp"

#include "functions/parameters.hpp"
#include "model/curves.hpp"
#include "model/id_maps.hpp"
#include "model/paths.hpp"
#include "model/tables.hpp"
#include "python/output_files.hpp"

#include <cmath>

namespace tervane {

namespace {

// The kind stays NoValue, just as in a successful write, so only a non-empty message marks the
// failure.
WorkerCallbackResult callbackError(std::string message) {
    WorkerCallbackResult r;
    r.error = std::move(message);
    return r;
}

WorkerCallbackResult real_result(double v) {
    WorkerCallbackResult r;
    r.kind = PythonValueKind::Real;
    r.real = v;
    return r;
}

// The counts must match exactly: surplus arguments are refused as well as missing ones.
bool shape(const WorkerCallbackRequest& q, std::size_t ints, std::size_t reals, std::size_t texts) {
    return q.integers.size() == ints && q.reals.size() == reals && q.texts.size() == texts;
}

bool all_finite(const std::vector<double>& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// A parameter value as a 32-bit integer: its floor, when that is finite and fits.
bool integer_value(double v, std::int32_t& out) {
    // The range is tested on the floored double, before the cast, since converting a double that
    // does not fit is undefined. So 2.9 gives 2, -0.5 gives -1, and 2147483647.5 still passes as
    // 2147483647.
    if (!std::isfinite(v)) return false;
    const double f = std::floor(v);
    if (f < -2147483648.0 || f > 2147483647.0) return false;
    out = static_cast<std::int32_t>(f);
    return true;
}

// Expects an index that the caller has already validated and exactly six reals; the finiteness
// test covers these inputs, not the computed value.
WorkerCallbackResult curve_result(std::int32_t index, const std::vector<double>& r) {
    if (!all_finite(r)) return callbackError("curve callback value is not finite");
    return real_result(curve_value_in_context(index, r[0], r[1], r[2], r[3], r[4], r[5]));
}

} // namespace

WorkerCallbackResult dispatchCallback(const WorkerCallbackRequest& q) {
    const std::int32_t id = q.callbackId;
    if (id >= 1 && id <= 5 && !solver_data_ready())
        return callbackError("solver data is not ready for Python callbacks");
    switch (id) {
    case 1: {
        if (!shape(q, 3, 0, 0)) return callbackError("invalid table callback arguments");
        const std::int32_t t = q.integers[0], row = q.integers[1], col = q.integers[2];
        if (t <= 0 || row <= 0 || col <= 0 || !table_cell_valid(t, row, col))
            return callbackError("table callback index is out of range");
        // A text cell answers with its marker; the text itself stays behind.
        double text[21] = {};
        return real_result(table_value(t, row, col, text));
    }
    case 2: {
        if (!shape(q, 2, 1, 0)) return callbackError("invalid path callback arguments");
        const std::int32_t path = q.integers[0], mode = q.integers[1];
        const double s = q.reals[0];
        // path_u2i serves only as an existence check here; path_position below still receives the
        // number as the caller gave it.
        if (path <= 0 || (mode != 0 && mode != 1) || !std::isfinite(s) || path_u2i(path) <= 0)
            return callbackError("path callback identifier or position is invalid");
        WorkerCallbackResult r;
        r.kind = PythonValueKind::RealList;
        // The three slots must exist before their address is handed to path_position.
        r.reals.assign(3, 0.0);
        path_position(path, s, mode, r.reals.data());
        return r;
    }
    case 3: {
        if (!shape(q, 1, 6, 0) || q.integers[0] <= 0)
            return callbackError("invalid curve callback arguments");
        // The caller's curve number is translated to an internal index first. Case 4 skips this
        // step and takes its argument as the index itself.
        const std::int32_t index = curve_index(q.integers[0], 0);
        if (index <= 0 || !curve_index_valid(index))
            return callbackError("curve callback identifier is invalid");
        return curve_result(index, q.reals);
    }
    case 4: {
        if (!shape(q, 1, 6, 0) || q.integers[0] <= 0)
            return callbackError("invalid internal curve callback arguments");
        if (!curve_index_valid(q.integers[0]))
            return callbackError("internal curve callback identifier is out of range");
        return curve_result(q.integers[0], q.reals);
    }
    case 5: {
        if (!shape(q, 0, 0, 1) || q.texts[0].empty() || q.texts[0].size() > 40)
            return callbackError("invalid parameter callback name");
        // These starting values all fail the test below, so a lookup that leaves them untouched is
        // refused.
        std::int32_t index = 0, size = 0, type = -1;
        parm_find(q.texts[0], index, size, type);
        // The size is bounded before the loop, which limits how far the reply can grow. Elements
        // are counted from 1.
        if (index < 1 || size < 1 || size > 262144 || (type != 0 && type != 1))
            return callbackError("parameter callback target is invalid");
        WorkerCallbackResult r;
        for (std::int32_t k = 1; k <= size; ++k) {
            double v = 0.0;
            parm_value(index, k, v);
            if (type == 1) {
                std::int32_t n = 0;
                // One element that does not fit abandons the whole answer; no partial list is
                // returned.
                if (!integer_value(v, n))
                    return callbackError("parameter callback integer value is out of range");
                r.integers.push_back(n);
            } else {
                r.reals.push_back(v);
            }
        }
        // A single element is answered as a scalar and its list is emptied. An integer parameter
        // holding just 7.9 gives kind Integer with 7, while one with three elements gives an
        // IntegerList.
        if (size == 1) {
            if (type == 1) {
                r.kind = PythonValueKind::Integer;
                r.integer = r.integers[0];
                r.integers.clear();
            } else {
                r.kind = PythonValueKind::Real;
                r.real = r.reals[0];
                r.reals.clear();
            }
        } else {
            r.kind = type == 1 ? PythonValueKind::IntegerList : PythonValueKind::RealList;
        }
        return r;
    }
    case 6: {
        if (!shape(q, 0, 0, 2)) return callbackError("invalid write_file callback arguments");
        std::string error;
        if (!writeOutputFile(q.texts[0], q.texts[1], error)) return callbackError(error);
        // The default result, with no value and an empty error, is the success answer of a write.
        return {};
    }
    case 7: {
        if (!shape(q, 0, 0, 1)) return callbackError("invalid read_file callback arguments");
        std::string content, error;
        if (!readOutputFile(q.texts[0], content, error)) return callbackError(error);
        WorkerCallbackResult r;
        // An empty file still answers with kind Text and an empty string, which keeps it distinct
        // from NoValue.
        r.kind = PythonValueKind::Text;
        r.text = std::move(content);
        return r;
    }
    default:
        return callbackError("unknown Python callback type");
    }
}

} // namespace tervane
