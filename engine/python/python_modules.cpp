/*
 * Registers Python modules and calls their functions, taking the worker or the in-process
 * interpreter according to the mode in python_state(). Registration records a name for the worker
 * or adds a PythonReader to the shared list, and the calls later look the module up there. The
 * modulesLoaded flag tells whether the listed readers have been loaded; ensureModulesLoaded raises
 * it and a failed registration lowers it. evaluatePythonScalar hands failures back as messages,
 * while callPythonFunction ends the run on them. In-process results stay in the reader until its
 * next call, so they are copied out before restricted code's printed text is fetched.
 */
#include "python/python_modules.hpp"

#include "core/run_state.hpp"
#include "functions/python_functions.hpp"
#include "input/python_code.hpp"
#include "python/python_reader.hpp"
#include "python/worker_launch.hpp"
#include "python/worker_protocol.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace tervane {

namespace {

constexpr const char* kDisabled = "Python scripting is disabled (--python-mode disabled)";
constexpr const char* kNotInitialised = "Python engine has not been initialized";

// The pointer is borrowed from moduleReaders and ends with that reader. Empty slots are skipped,
// and an unknown name gives null.
PythonReader* reader_named(const std::string& module) {
    for (auto& r : python_state().moduleReaders)
        if (r && r->getModuleName() == module) return r.get();
    return nullptr;
}

// The printed text of restricted code after a successful call; false (with the status) when
// printing failed.
std::int32_t print_restricted(PythonReader& reader) {
    // printRestricted exists only in the wrapper that PythonReader builds around given code, so a
    // reader that imports a file has nothing to call and counts as success.
    if (!reader.hasCode()) return 0;
    std::int32_t kind = 0;
    return reader.callFunction("printRestricted", 0, nullptr, 0, nullptr, kind);
}

} // namespace

// Drops the folder, a drive prefix, anything from a colon on, and the last extension:
// "scripts/tool.py:run" becomes "tool.py:run", then "tool.py", then "tool". A name of only dots,
// or one whose sole dot comes first such as ".tool", keeps its dots.
std::string pythonModuleName(const std::string& path) {
    std::string file = path;
    const std::size_t sep = file.find_last_of("/\\");
    if (sep != std::string::npos) {
        file = file.substr(sep + 1);
    } else if (file.size() >= 2 && file[1] == ':' &&
               std::isalpha(static_cast<unsigned char>(file[0])) != 0) {
        file = file.substr(2);
    }
    file = file.substr(0, file.find(':'));
    if (file == "." || file == "..") return file;
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return file;
    return file.substr(0, dot);
}

PythonResult registerPythonModule(const std::string& file, const std::string* given) {
    PythonEngineState& s = python_state();
    if (!s.initialised) return PythonResult::failure(kNotInitialised);
    if (s.mode == PythonMode::Sandboxed) {
        // The worker is started before the file name is looked at, so a start failure is reported
        // ahead of an empty or invalid name.
        PythonResult started = startWorker();
        if (!started.ok) return started;
    } else if (s.mode == PythonMode::Disabled) {
        return PythonResult::failure(kDisabled);
    }
    if (file.empty()) return PythonResult::failure("Python module filename is empty");
    std::string code;
    bool known = false;
    // Given text counts as known even when it is empty, while an empty string from the registry
    // means that it holds no code for this file.
    if (given != nullptr) {
        code = *given;
        known = true;
    } else {
        code = findPythonCode(file);
        known = !code.empty();
    }
    // The file is looked for only in the in-process mode. A sandboxed request goes out with the
    // path and a null code instead.
    if (!known && s.mode == PythonMode::Unrestricted) {
        std::error_code ec;
        const bool exists = std::filesystem::exists(file, ec);
        if (ec)
            return PythonResult::failure("Could not look for Python module " + file + ": " +
                                         ec.message());
        if (!exists) return PythonResult::failure("Could not find Python module: " + file);
    }
    const std::string name = pythonModuleName(file);
    // The name becomes the module part of module.function and the import name, so it must be an
    // identifier: "my-tool.py" yields "my-tool" and is refused.
    if (!isPythonIdentifier(name))
        return PythonResult::failure("Invalid Python module name: " + name);
    if (std::find(s.builtinModuleNames.begin(), s.builtinModuleNames.end(), name) !=
        s.builtinModuleNames.end())
        return PythonResult::failure("A built-in Python module already uses the name: " + name);
    if (s.mode == PythonMode::Sandboxed) {
        // Modules are told apart by name alone. After "a/tool.py", registering "b/tool.py"
        // succeeds without a request, and the first one stays in use.
        if (std::find(s.workerModuleNames.begin(), s.workerModuleNames.end(), name) !=
            s.workerModuleNames.end())
            return PythonResult::success();
        const WorkerResponse r =
            workerRequest(2, workerAddModulePayload(file, known ? &code : nullptr));
        if (r.status != 0)
            return PythonResult::failure(
                r.message.empty() ? "Failed to add Python module to sandboxed worker" : r.message);
        // The name is recorded only after the worker accepted the module, because
        // evaluatePythonScalar takes this list as the set of usable modules.
        s.workerModuleNames.push_back(name);
        return PythonResult::success();
    }
    if (reader_named(name) != nullptr) return PythonResult::success();
    // The reader joins the list before it is loaded, since ensureModulesLoaded goes through the
    // list. Building it may start and end a short-lived interpreter when none is running.
    s.moduleReaders.push_back(std::make_unique<PythonReader>(
        file, known ? &code : nullptr, s.outputFolder, s.modulesFolderName, s.librariesFolderName));
    PythonReader& reader = *s.moduleReaders.back();
    PythonResult result = PythonResult::success();
    // Once the others are loaded, only the new reader needs loading. Otherwise the whole list is
    // loaded, and the failure returned may then belong to an earlier module.
    if (s.modulesLoaded) {
        const std::int32_t status = reader.load();
        if (status != 0)
            result = PythonResult::failure(formatPythonError(status, name, reader.getErrorText()));
    } else {
        result = ensureModulesLoaded();
    }
    if (result.ok) return result;
    // The failed reader goes, and with it the interpreter; the others load again into a
    // fresh one.
    s.moduleReaders.pop_back();
    // The flag must go down first, or ensureModulesLoaded would return at once and leave the
    // remaining readers with modules of the ended interpreter. Its result is ignored so that the
    // caller gets the first failure.
    s.modulesLoaded = false;
    (void)ensureModulesLoaded();
    return result;
}

PythonResult registerPythonCode(const std::string& name, const std::string& code) {
    PythonResult r = registerPythonModule(name, &code);
    // Code is recorded only after the module was accepted, so a refused text does not enter the
    // registry from here.
    if (r.ok) py_code_add_(name.c_str(), code.c_str());
    return r;
}

PythonResult ensureModulesLoaded() {
    PythonEngineState& s = python_state();
    // In the other modes there is nothing to load in this process, so the call succeeds without
    // touching the readers.
    if (s.mode != PythonMode::Unrestricted || s.modulesLoaded) return PythonResult::success();
    for (auto& r : s.moduleReaders) {
        const std::int32_t status = r->load();
        if (status != 0)
            return PythonResult::failure(
                formatPythonError(status, r->getModuleName(), r->getErrorText()));
    }
    // Reached only when the whole list loaded. After a failure the flag stays down, and the next
    // call starts again from the first reader.
    s.modulesLoaded = true;
    return PythonResult::success();
}

void requireModulesLoaded() {
    const PythonResult r = ensureModulesLoaded();
    if (!r.ok) pythonFatal(r.message);
}

PythonScalarResult evaluatePythonScalar(const std::string& e, const std::vector<double>& args) {
    PythonScalarResult out;
    PythonEngineState& s = python_state();
    if (!s.initialised) {
        out.message = kNotInitialised;
        return out;
    }
    if (s.mode == PythonMode::Disabled) {
        out.message = kDisabled;
        return out;
    }
    const std::size_t dot = e.find('.');
    // Exactly one dot is accepted: "tool.area" splits into "tool" and "area", while "area" and
    // "a.b.c" are refused.
    if (dot == std::string::npos || e.find('.', dot + 1) != std::string::npos) {
        out.message = "Python function must use module.function syntax: " + e;
        return out;
    }
    const std::string module = e.substr(0, dot), function = e.substr(dot + 1);
    if (!isPythonIdentifier(module) || !isPythonIdentifier(function)) {
        out.message = "Invalid Python function name: " + e;
        return out;
    }
    if (s.mode == PythonMode::Sandboxed) {
        // The limit belongs to the requests sent to the worker; this function does not apply it to
        // in-process calls.
        if (args.size() > static_cast<std::size_t>(kPythonArgumentLimit)) {
            out.message = "Python argument count exceeds the sandbox IPC limit";
            return out;
        }
        if (std::find(s.workerModuleNames.begin(), s.workerModuleNames.end(), module) ==
            s.workerModuleNames.end()) {
            out.message = "Python module must be defined before use: " + module;
            return out;
        }
        const WorkerResponse r =
            workerRequest(3, workerCallPayload(module, function, args.data(), args.size()));
        if (r.status != 0) {
            out.message = r.message.empty() ? formatPythonError(r.status, e, "") : r.message;
            return out;
        }
        // With status 0 the message is output rather than an error, so it goes to standard output
        // before the result is taken over.
        if (!r.message.empty()) {
            std::cout << r.message << std::flush;
        }
        if (r.kind == 4) {
            out.values = r.values;
            out.isList = true;
        } else {
            // Kind 7 stands for None and counts as 0, as does a reply without values; otherwise
            // the first value is the scalar.
            out.values = {r.kind == 7 || r.values.empty() ? 0.0 : r.values[0]};
        }
        out.ok = true;
        return out;
    }
    const PythonResult loaded = ensureModulesLoaded();
    if (!loaded.ok) {
        out.message = loaded.message;
        return out;
    }
    PythonReader* reader = reader_named(module);
    if (reader == nullptr) {
        out.message = "Python module must be defined before use: " + module;
        return out;
    }
    std::int32_t kind = 0;
    const std::int32_t status = reader->callFunction(
        function, 0, nullptr, static_cast<std::int32_t>(args.size()), args.data(), kind);
    if (status != 0) {
        out.message = formatPythonError(status, e, reader->getErrorText());
        return out;
    }
    // The kinds are those callFunction sets: 1 real, 2 integer, 4 list, 7 None. Kind 0, such as a
    // string or a tuple, ends in the default branch and is refused.
    switch (kind) {
    case 1:
        out.values = {reader->getRealResult()};
        break;
    case 2:
        out.values = {static_cast<double>(reader->getIntResult())};
        break;
    case 4:
        out.values = reader->getListResult();
        out.isList = true;
        break;
    case 7:
        out.values = {0.0};
        break;
    default:
        out.message = "Python function must return a number or numeric list: " + e;
        return out;
    }
    // This must follow the switch: printing goes through callFunction, which clears the reader's
    // stored results first.
    const std::int32_t printed = print_restricted(*reader);
    if (printed != 0) {
        out.message = formatPythonError(printed, e, reader->getErrorText());
        // The values were already filled in, so they are taken back; a failed answer carries no
        // numbers.
        out.values.clear();
        out.isList = false;
        return out;
    }
    out.ok = true;
    return out;
}

void callPythonFunction(std::int32_t k, std::int32_t m, const std::int32_t* ints, std::int32_t n,
                        const double* reals, std::int32_t& c, double* y) {
    PythonEngineState& s = python_state();
    if (s.mode == PythonMode::Disabled) pythonFatal(kDisabled);
    // Both counts and pointers are checked before anything reads the arrays. A null pointer is
    // accepted with a count of zero.
    if (m > kPythonArgumentLimit || n > kPythonArgumentLimit || m < 0 || n < 0 ||
        (m > 0 && ints == nullptr) || (n > 0 && reals == nullptr))
        pythonFatal("invalid Python arguments");
    if (s.mode == PythonMode::Unrestricted && !s.modulesLoaded) requireModulesLoaded();
    // Identifiers run from 0 to py_function_count() - 1.
    if (k < 0 || k >= py_function_count()) pythonFatal("invalid Python function identifier");
    const std::string entry = py_function_name(k);
    const std::size_t dot = entry.find('.');
    if (dot == std::string::npos) pythonFatal("Python function must use module.function syntax");
    const std::string module = entry.substr(0, dot), function = entry.substr(dot + 1);

    // The two lambdas share the capacity rule: c holds the room in y on entry and the number of
    // values written on return. Neither may run with c at -1, so the callers below leave or skip
    // first.
    const auto one_value = [&](double v) {
        if (c == 0) pythonFatal("Python return value exceeds the caller capacity");
        y[0] = v;
        c = 1;
    };
    const auto list_values = [&](const std::vector<double>& v) {
        // The size is compared as a signed 64-bit number, since c is signed. With c = 5, a list of
        // three fills y[0] to y[2] and sets c to 3; with c = 2 it ends the run.
        if (static_cast<std::int64_t>(v.size()) > c)
            pythonFatal("Python return list exceeds the caller capacity");
        std::copy(v.begin(), v.end(), y);
        c = static_cast<std::int32_t>(v.size());
    };

    if (s.mode == PythonMode::Sandboxed) {
        const WorkerResponse r = workerRequest(
            3, workerCallPayload(module, function, reals, static_cast<std::size_t>(n)));
        if (r.status != 0)
            pythonFatal(r.message.empty() ? "sandboxed Python execution failed" : r.message);
        if (!r.message.empty()) std::cout << r.message << std::flush;
        // The function has run and its output has been shown by now; -1 only drops the result.
        if (c == -1) return;
        if (c < -1) pythonFatal("invalid Python return capacity");
        if (r.kind == 4)
            list_values(r.values);
        else
            one_value(r.kind <= 2 && !r.values.empty() ? r.values[0] : 0.0);
        return;
    }

    PythonReader* reader = reader_named(module);
    if (reader == nullptr) {
        std::fflush(stdout);
        std::fprintf(stderr, " Error, couldn't find python module: %s\n", module.c_str());
        std::fflush(stderr);
        program_exit_(1);
    }
    std::int32_t kind = 0;
    const std::int32_t status = reader->callFunction(function, m, ints, n, reals, kind);
    // A status other than 0 does not return from here, so the result handling below sees finished
    // calls only.
    if (status != 0) reportPythonFailure(status, function);
    if (c != -1) {
        if (c < -1) pythonFatal("invalid Python return capacity");
        switch (kind) {
        case 0:
            // Unlike evaluatePythonScalar, this call accepts a result of another type and hands it
            // over as 0.0.
            one_value(0.0);
            break;
        case 1:
            one_value(reader->getRealResult());
            break;
        case 2:
            one_value(static_cast<double>(reader->getIntResult()));
            break;
        case 4:
            list_values(reader->getListResult());
            break;
        case 7:
            one_value(0.0);
            break;
        default:
            break;
        }
    }
    // Fetched after the results were copied to y, because this second call clears them in the
    // reader. It also runs when no result was wanted.
    const std::int32_t printed = print_restricted(*reader);
    if (printed != 0) reportPythonFailure(printed, function);
}

void py_register_module_python(const char* name) {
    // A null name becomes an empty one and comes back as an ordinary registration failure, which
    // ends the run.
    const PythonResult r = registerPythonModule(name ? name : "");
    if (!r.ok) pythonFatal(r.message);
}

void py_call_function_python(const std::int32_t& index, const std::int32_t& count,
                             const double* args, std::int32_t& capacity, double* results) {
    callPythonFunction(index, 0, nullptr, count, args, capacity, results);
}

} // namespace tervane
