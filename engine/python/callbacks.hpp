#pragma once
// The callbacks of Python code into solver data (tables, paths, curves and functions,
// parameters) and into the folder of the file callbacks: one request, validated and answered
// by dispatchCallback, which never raises. The methods of the module tervane and the
// sandboxed worker's callback frames both come here.

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

enum class PythonValueKind : std::int32_t {
    NoValue = 0,
    Real = 1,
    Integer = 2,
    Text = 3,
    RealList = 4,
    IntegerList = 5,
    PythonNone = 7,
};

struct WorkerCallbackRequest {
    std::int32_t callbackId = 0; // 1 table, 2 path, 3 curve, 4 curve_internal, 5 parameter,
                                 // 6 write_file, 7 read_file
    std::vector<std::int32_t> integers;
    std::vector<double> reals;
    std::vector<std::string> texts;
};

struct WorkerCallbackResult {
    PythonValueKind kind = PythonValueKind::NoValue;
    std::string error; // empty on success
    double real = 0.0;
    std::int32_t integer = 0;
    std::string text;
    std::vector<double> reals;
    std::vector<std::int32_t> integers;
};

WorkerCallbackResult dispatchCallback(const WorkerCallbackRequest& request);

} // namespace tervane
