#pragma once
// The face of the Python layer towards the engine: module registration, the evaluation of
// module.function(args) in parameter expressions, and the calls of Python functions by their
// identifier. Each works in the mode of py_init_: refused when disabled, through the worker
// when sandboxed, in the engine's interpreter when unrestricted.

#include "python/python_state.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kPythonArgumentLimit = 262144;

struct PythonScalarResult {
    bool ok = false;
    std::string message;
    bool isList = false;
    std::vector<double> values;
};

// The module name of a module file path: its file name without the extension.
std::string pythonModuleName(const std::string& path);

// code == nullptr: the code comes from the code registry or from the file.
PythonResult registerPythonModule(const std::string& file, const std::string* code = nullptr);
PythonResult registerPythonCode(const std::string& name, const std::string& code);
PythonScalarResult evaluatePythonScalar(const std::string& expression,
                                        const std::vector<double>& args);
PythonResult ensureModulesLoaded();
void requireModulesLoaded();

// Function k of the function names with m integer and n real arguments; capacity c (in and
// out; -1: no result wanted) and results y. Every failure ends the run.
void callPythonFunction(std::int32_t k, std::int32_t m, const std::int32_t* ints, std::int32_t n,
                        const double* reals, std::int32_t& c, double* y);

// The routines installed under py_register_module_ and py_call_function_.
void py_register_module_python(const char* name);
void py_call_function_python(const std::int32_t& index, const std::int32_t& count,
                             const double* args, std::int32_t& capacity, double* results);

} // namespace tervane
