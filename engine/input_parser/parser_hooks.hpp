#pragma once
// What the newer parser asks of the layers above it, through callbacks those layers install at
// engine start: the Python layer registers user modules, and the classic reader says which
// keywords it reads itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervane::input_parser {

// (success, message) for a module file path and, optionally, its source text.
using PythonModuleRegistrar = std::function<std::pair<bool, std::string>(
    const std::string& path, const std::optional<std::string>& source)>;
void python_module_registrar_install(PythonModuleRegistrar registrar);
// The installed registrar's answer; "Python engine has not been initialized" without one.
std::pair<bool, std::string> registerPythonModule(const std::string& path,
                                                  const std::optional<std::string>& source = {});

// What calling a user function module.function(args) for a number gave.
struct PythonScalarResult {
    bool ok = false;
    std::string message;
    bool isList = false;
    std::vector<double> values;
};
using PythonScalarEvaluator =
    std::function<PythonScalarResult(const std::string& function, const std::vector<double>& args)>;
void python_scalar_evaluator_install(PythonScalarEvaluator evaluator);
// The installed evaluator's answer; not ok, "Python engine has not been initialized", without.
PythonScalarResult evaluatePythonScalar(const std::string& function,
                                        const std::vector<double>& args);

// Records a Python code block (name, code) for continuation runs; nothing without a recorder.
// The record keeps names shorter than this many bytes.
inline constexpr std::size_t kPythonCodeNameLimit = 256;
using PythonCodeRecorder = std::function<void(const std::string& name, const std::string& code)>;
void python_code_recorder_install(PythonCodeRecorder recorder);
void py_code_add_(const std::string& name, const std::string& code);

// True for a keyword (upper case, without the star) that the classic reader reads.
using ClassicKeywordCheck = std::function<bool(std::string_view keyword)>;
void classic_keyword_check_install(ClassicKeywordCheck check);
bool classic_reader_knows(std::string_view keyword);

// True for a command type (the schema's number) whose instances the classic reader reads again
// and the solver core never takes from the parser: a refusal of such a command is left to the
// classic reader, whose message names the command, file, line and field. False without a
// check installed.
using ClassicRereadCheck = std::function<bool(std::int32_t type)>;
void classic_reread_check_install(ClassicRereadCheck check);
bool classic_reader_rereads(std::int32_t type);

} // namespace tervane::input_parser
