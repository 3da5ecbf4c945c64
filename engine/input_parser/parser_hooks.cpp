#include "input_parser/parser_hooks.hpp"

namespace tervane::input_parser {

namespace {
PythonModuleRegistrar& registrar() {
    static PythonModuleRegistrar r;
    return r;
}
PythonScalarEvaluator& evaluator() {
    static PythonScalarEvaluator e;
    return e;
}
PythonCodeRecorder& recorder() {
    static PythonCodeRecorder r;
    return r;
}
ClassicKeywordCheck& classic_check() {
    static ClassicKeywordCheck c;
    return c;
}
} // namespace

void python_module_registrar_install(PythonModuleRegistrar r) {
    registrar() = std::move(r);
}

std::pair<bool, std::string> registerPythonModule(const std::string& path,
                                                  const std::optional<std::string>& source) {
    if (!registrar()) return {false, "Python engine has not been initialized"};
    return registrar()(path, source);
}

void python_scalar_evaluator_install(PythonScalarEvaluator e) {
    evaluator() = std::move(e);
}

PythonScalarResult evaluatePythonScalar(const std::string& function,
                                        const std::vector<double>& args) {
    if (!evaluator()) {
        PythonScalarResult r;
        r.message = "Python engine has not been initialized";
        return r;
    }
    return evaluator()(function, args);
}

void python_code_recorder_install(PythonCodeRecorder r) {
    recorder() = std::move(r);
}

void py_code_add_(const std::string& name, const std::string& code) {
    if (recorder()) recorder()(name, code);
}

void classic_keyword_check_install(ClassicKeywordCheck check) {
    classic_check() = std::move(check);
}

bool classic_reader_knows(std::string_view keyword) {
    return classic_check() && classic_check()(keyword);
}

namespace {
ClassicRereadCheck& reread_check() {
    static ClassicRereadCheck check;
    return check;
}
} // namespace

void classic_reread_check_install(ClassicRereadCheck check) {
    reread_check() = std::move(check);
}

bool classic_reader_rereads(std::int32_t type) {
    return reread_check() && reread_check()(type);
}

} // namespace tervane::input_parser
