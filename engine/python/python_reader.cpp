/*
 * Runs one Python module per PythonReader inside an interpreter that all readers share. The
 * constructor collects search paths; load starts the interpreter if none runs, then imports the
 * file or builds a module from given code wrapped for RestrictedPython. callFunction converts the
 * arguments, calls, and leaves the result in the reader's fields with a kind number that says
 * which field to read. Destroying a reader ends the shared interpreter, so interpreter_generation
 * marks which module pointers are still usable. Python exceptions are captured as text and printed
 * by this code.
 */
#include "python/python_reader.hpp"

#include "core/run_state.hpp"
#include "python/tervane_module.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace tervane {

namespace fs = std::filesystem;

namespace {

// The interpreter in which a reader's module object was made: a module of an ended
// interpreter is dropped, never released.
std::uint64_t interpreter_generation = 0;
// The reference taken when the interpreter starts. It is set to null without a release as the
// interpreter ends.
PyObject* tervane_module_ref = nullptr;

constexpr const char* kFrame = "----------------------------------------------------------";

std::string current_directory() {
    std::error_code ec;
    const fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

// symlink_status looks at the link itself, so a link with a missing target still counts as
// existing.
bool exists_quietly(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool is_directory_quietly(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string trim_import_text(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
        t.remove_prefix(1);
    // The carriage return is removed at the end only, for lines that came with CR LF endings.
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
        t.remove_suffix(1);
    return std::string(t);
}

// Lines end at a line feed; a last line without one counts.
std::vector<std::string> code_lines(const std::string& code) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // An empty text gives no lines, and blank lines inside are kept: "a\n\nb" gives "a", "" and
    // "b".
    while (at < code.size()) {
        const std::size_t end = code.find('\n', at);
        if (end == std::string::npos) {
            lines.push_back(code.substr(at));
            break;
        }
        lines.push_back(code.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A configuration or start failure of the interpreter ends the process, as the interpreter
// reports it.
void check_status(PyStatus status, PyConfig* config) {
    if (!PyStatus_Exception(status)) return;
    // The configuration is released before the exit call, which does not return. Callers that have
    // already cleared it pass null.
    if (config != nullptr) PyConfig_Clear(config);
    std::fflush(stdout);
    Py_ExitStatusException(status);
}

std::wstring wide(const std::string& s) {
    // The decoded text belongs to Python's raw allocator and is copied before it is freed. If
    // decoding fails, each byte is widened by itself instead of giving up.
    wchar_t* w = Py_DecodeLocale(s.c_str(), nullptr);
    if (w == nullptr) return std::wstring(s.begin(), s.end());
    std::wstring out(w);
    PyMem_RawFree(w);
    return out;
}

void set_string(PyConfig& config, wchar_t** field, const std::string& value) {
    check_status(PyConfig_SetString(&config, field, wide(value).c_str()), &config);
}

void append_paths(PyConfig& config, const std::vector<std::string>& paths) {
    // With this flag Python takes the list as its module search path instead of working one out,
    // so the list must also contain the standard library.
    config.module_search_paths_set = 1;
    for (const std::string& p : paths)
        check_status(PyWideStringList_Append(&config.module_search_paths, wide(p).c_str()),
                     &config);
}

} // namespace

namespace {
// Used by programFilePath when the link of the running process cannot be read.
std::string given_program_path;
}

void setProgramFilePath(const std::string& path) {
    given_program_path = path;
}

std::string programFilePath() {
    char buffer[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length. An
    // error gives -1 and an empty link 0, and both fall back to the stored path.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : given_program_path;
}

// Keeps the last separator and turns backslashes into slashes: "lib\sub\tool.py" gives "lib/sub/".
// A bare file name gives an empty text, which addSearchPath reads as the current directory.
std::string moduleFolder(const std::string& name) {
    const std::size_t sep = name.find_last_of("/\\");
    if (sep == std::string::npos) return {};
    std::string folder = name.substr(0, sep + 1);
    for (char& c : folder)
        if (c == '\\') c = '/';
    return folder;
}

std::string parentFolder(const std::string& path) {
    // The path is made absolute first, so a bare program name still has a parent folder. If that
    // fails, the parent of the path as given is used.
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return (ec ? fs::path(path) : p).parent_path().string();
}

void addIfExists(std::vector<std::string>& list, const std::string& path) {
    if (!exists_quietly(path)) return;
    // Duplicates are found by exact text, so two spellings of one folder both stay. The first
    // entry keeps its place, and the order is the search order.
    for (const std::string& e : list)
        if (e == path) return;
    list.push_back(path);
}

void addRuntimeFolder(std::vector<std::string>& list, const std::string& folder) {
    const fs::path f(folder);
    addIfExists(list, (f / "python" TERVANE_PYTHON_TAG ".zip").string());
    addIfExists(list, (f / TERVANE_PYTHON_VERSION).string());
    addIfExists(list, (f / "python" TERVANE_PYTHON_VERSION).string());
    addIfExists(list, (f / "python" TERVANE_PYTHON_VERSION / "lib-dynload").string());
}

// Collects the standard library places below root in search order: the root and its lib folder,
// then a bundled runtime under a dependencies folder, and last the library paths set at build
// time. Missing places are left out, so the list may be empty.
std::vector<std::string> findRuntimeSearchPaths(const std::string& root) {
    std::vector<std::string> list;
    const fs::path r(root);
    const std::string version = TERVANE_PYTHON_VERSION;
    const std::string zip = "python" TERVANE_PYTHON_TAG ".zip";
    const std::string runtime = "python" + version;
    for (const fs::path& p :
         {r / zip, r / "lib" / zip, r / version, r / "lib" / version, r / runtime,
          r / "lib" / runtime, r / runtime / "lib-dynload", r / "lib" / runtime / "lib-dynload"})
        addIfExists(list, p.string());
    const fs::path parent = r.parent_path();
    for (const fs::path& dep : {r / "dependencies", r / "PYTHON" / "dependencies",
                                parent / "dependencies", parent / "PYTHON" / "dependencies"}) {
        if (!is_directory_quietly(dep)) continue;
        std::vector<fs::path> candidates;
        std::error_code ec;
        // The error-code forms keep an unreadable folder from throwing; the loop ends at the first
        // error with the candidates found so far.
        for (fs::directory_iterator it(dep, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code e2;
            // Links are passed over, so a link beside the real runtime folder does not count as a
            // second candidate.
            if (!it->is_directory(e2) || it->is_symlink(e2)) continue;
            const fs::path c = it->path();
            if (exists_quietly((c / zip).string()) || exists_quietly((c / version).string()) ||
                exists_quietly((c / runtime).string()))
                candidates.push_back(c);
        }
        // A runtime is used only when it is the sole candidate. With two of them none is added, as
        // nothing here could choose between them.
        if (candidates.size() == 1) addRuntimeFolder(list, candidates[0].string());
    }
    // The interpreter's own standard library where no runtime lies beside the program.
    addIfExists(list, TERVANE_PYTHON_STDLIB);
    addIfExists(list, TERVANE_PYTHON_DYNLOAD);
    return list;
}

// Gives the import name: "jobs/tool.py" becomes "tool" and "a.b.py" becomes "a.b". A leading dot
// alone does not start an extension, so ".tool" stays whole.
std::string moduleShortName(const std::string& name) {
    const std::size_t sep = name.find_last_of("/\\");
    const std::string last = sep == std::string::npos ? name : name.substr(sep + 1);
    if (last == "." || last == "..") return last;
    const std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return last;
    return last.substr(0, dot);
}

// Reduces one import entry to its top package: "os.path as p" becomes "os.path", then "os". The
// alias is cut first, and the last cut drops text after a blank.
std::string importRootName(std::string entry) {
    if (entry.size() > 3) {
        const std::size_t as = entry.find(" as ");
        if (as != std::string::npos) entry.resize(as);
    }
    entry = entry.substr(0, entry.find('.'));
    return entry.substr(0, entry.find_first_of(" \t"));
}

// Drops import lines from given code unless they import from tervane. Lines without "import " or
// "from " pass untouched; an examined line stays only if a branch below sets keep.
std::string filterImports(const std::string& code) {
    std::string out;
    for (const std::string& line : code_lines(code)) {
        const bool examined = (line.size() > 6 && line.find("import ") != std::string::npos) ||
                              (line.size() > 4 && line.find("from ") != std::string::npos);
        bool keep = !examined;
        if (examined) {
            const std::string t = trim_import_text(line);
            if (t.size() >= 7 && t.compare(0, 7, "import ") == 0) {
                std::string rest = t.substr(7);
                // A trailing comment is cut off before the list is split, so commas inside it do
                // not count as entries.
                rest = rest.substr(0, rest.find('#'));
                if (rest.empty()) {
                    keep = true;
                } else {
                    std::vector<std::string> pieces;
                    std::stringstream ss(rest);
                    for (std::string piece; std::getline(ss, piece, ',');)
                        pieces.push_back(piece);
                    keep = true;
                    for (const std::string& piece : pieces) {
                        const std::string p = trim_import_text(piece);
                        // One foreign or empty entry drops the whole line: "import tervane, os"
                        // goes, while "import tervane as t" stays.
                        if (p.empty() || importRootName(p) != "tervane") {
                            keep = false;
                            break;
                        }
                    }
                }
            } else if (t.size() >= 5 && t.compare(0, 5, "from ") == 0) {
                // The search starts at the blank after "from", index 4. For "from import x" the
                // match is at 4 and the module text is empty, so the line is dropped. A relative
                // "from . import x" has an empty root name and goes as well.
                const std::size_t imp = t.find(" import ", 4);
                if (t.size() >= 8 && imp != std::string::npos) {
                    const std::string module = trim_import_text(t.substr(5, imp > 5 ? imp - 5 : 0));
                    keep = importRootName(module) == "tervane";
                }
            }
        }
        // Kept lines end in a line feed even if the last one had none. Dropped lines leave no gap,
        // so line numbers in Python messages count the filtered text.
        if (keep) out += line + '\n';
    }
    return out;
}

// Finds function names by text, not by parsing: "def area(w, h):" gives "area". The "def ", the
// parenthesis and the colon must be on the same line, and lines that mention self are skipped,
// which leaves out ordinary methods.
std::vector<std::string> findFunctionNames(const std::string& code) {
    std::vector<std::string> names;
    for (const std::string& line : code_lines(code)) {
        const std::size_t def = line.size() > 3 ? line.find("def ") : std::string::npos;
        const std::size_t paren = line.find('(');
        const std::size_t colon = line.find(':');
        const std::size_t self = line.size() >= 4 ? line.find("self") : std::string::npos;
        if (def == std::string::npos || paren == std::string::npos || colon == std::string::npos ||
            self != std::string::npos)
            continue;
        const std::size_t from = def + 4;
        names.push_back(paren < from ? line.substr(from) : line.substr(from, paren - from));
    }
    return names;
}

// co_argcount counts the positional parameters, including those with defaults but not *args. A
// callable without __code__, such as a built-in, counts as 0 and can therefore be called only
// without arguments.
std::int32_t functionArgCount(PyObject* function) {
    PyObject* code = PyObject_GetAttrString(function, "__code__");
    if (code == nullptr) {
        PyErr_Clear();
        return 0;
    }
    PyObject* count = PyObject_GetAttrString(code, "co_argcount");
    Py_DECREF(code);
    if (count == nullptr) {
        PyErr_Clear();
        return 0;
    }
    const long n = PyLong_AsLong(count);
    Py_DECREF(count);
    if (n == -1 && PyErr_Occurred()) PyErr_Clear();
    return static_cast<std::int32_t>(n);
}

void printPythonError(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\n\r");
    const std::string trimmed =
        first == std::string::npos
            ? std::string()
            : text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
    // Standard output is flushed first so that earlier output appears ahead of the error when both
    // streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n PYTHON ERROR\n%s\n%s\n", kFrame, kFrame, trimmed.c_str());
    std::fflush(stderr);
}

// Prints a line for the three statuses that come without a Python exception text and ends the
// process for any status but 0. The text of a raised exception was printed when callFunction
// captured it, so the default branch adds nothing.
void reportPythonFailure(std::int32_t status, const std::string& name) {
    if (status == 0) return;
    std::fflush(stdout);
    switch (status) {
    case kCallNoFunction:
        std::fprintf(stderr, " Failed to load function '%s'\n", name.c_str());
        break;
    case kCallBadArgument:
        std::fprintf(stderr, " Cannot convert argument\n");
        break;
    case kCallArgumentCount:
        std::fprintf(stderr,
                     " Number of arguments in function call does not match the function "
                     "definition '%s'\n",
                     name.c_str());
        break;
    default:
        break;
    }
    std::fflush(stderr);
    program_exit_(1);
}

PythonReader::PythonReader(const std::string& name_, const std::string* code_,
                           const std::string& outputFolder_, const std::string& modulesFolderName,
                           const std::string& librariesFolderName)
    : name(name_), outputFolder(outputFolder_) {
    // Set before the probe, which derives its runtime paths from it.
    programPath = programFilePath();
    std::vector<std::string> sites;
    // The probe starts and finalizes an interpreter of its own, so it must not run while another
    // is live: that would end the modules of the other readers.
    if (!Py_IsInitialized()) sites = probeSitePackages();
    const std::string program_folder = parentFolder(programPath);
    const std::string modules = program_folder + "/" + modulesFolderName;
    const std::string libraries = program_folder + "/" + librariesFolderName;
    // The order of these calls is the search order: the module's own folder, the runtime, the
    // program folder, the libraries, the modules folder and last the site-packages. While an
    // interpreter is running, addSearchPath also extends its sys.path at once.
    addSearchPath(moduleFolder(name));
    for (const std::string& r : findRuntimeSearchPaths(program_folder))
        addSearchPath(r);
    addSearchPath(program_folder);
    addSearchPath(libraries);
    if (code_ != nullptr) {
        // Given code is filtered here, before load wraps it. If nothing remains after the filter,
        // load falls back to importing by name.
        code = filterImports(*code_);
    } else {
        addSearchPath(modules);
    }
    for (const std::string& s : sites)
        addSearchPath(s);
}

// Ends the interpreter for all readers, not just this one. A reader destroyed later finds it gone
// and only clears its pointer; readers that live on must be loaded again before their next call.
PythonReader::~PythonReader() {
    if (Py_IsInitialized()) {
        // A reference may be released only in the interpreter that made the object. A module of an
        // earlier generation points into memory that interpreter has given up, so it is dropped.
        if (module != nullptr && module_generation == interpreter_generation) Py_DECREF(module);
        module = nullptr;
        tervane_module_ref = nullptr;
        if (Py_FinalizeEx() < 0) reportPythonFailure(kCallFinalizeFailed, "");
    }
    module = nullptr;
}

void PythonReader::addSearchPath(const std::string& folder) {
    std::string path;
    // An empty folder means the current directory, and a relative one is joined to it, so later
    // changes of directory do not alter the stored path.
    if (folder.empty())
        path = current_directory();
    else if (folder[0] == '/')
        path = folder;
    else
        path = current_directory() + "/" + folder;
    for (const std::string& e : searchPaths)
        if (e == path) return;
    searchPaths.push_back(path);
    // Before the start the stored list is enough, since load passes it to the configuration. A
    // running interpreter has to be extended through sys.path.
    if (!Py_IsInitialized()) return;
    PyObject* text = PyUnicode_DecodeFSDefault(path.c_str());
    if (text == nullptr) {
        PyErr_Clear();
        return;
    }
    PyObject* sys_path = PySys_GetObject("path"); // borrowed
    // Only a clear "not contained" appends; an error result of -1 does not.
    if (sys_path != nullptr && PySequence_Contains(sys_path, text) == 0)
        PyList_Append(sys_path, text);
    Py_DECREF(text);
}

// Starts a short-lived interpreter to learn its module search path, ends it, and returns the
// site-packages folders that exist below the entries. load later sets its search path explicitly,
// so these folders have to be known beforehand.
std::vector<std::string> PythonReader::probeSitePackages() const {
    const std::vector<std::string> runtime = findRuntimeSearchPaths(parentFolder(programPath));
    PyConfig config;
    PyConfig_InitPythonConfig(&config);
    config.install_signal_handlers = 0;
    std::error_code ec;
    set_string(config, &config.program_name, fs::absolute(programPath, ec).string());
    // Without any runtime folder the list is left unset, and Python works out its own path.
    if (!runtime.empty()) append_paths(config, runtime);
    set_string(config, &config.platlibdir, "lib");
    check_status(Py_InitializeFromConfig(&config), &config);
    PyConfig_Clear(&config);
    std::wstring path_text;
    // The path is copied while the interpreter is still running; the pointer is not used after the
    // finalization.
    if (const wchar_t* p = Py_GetPath(); p != nullptr) path_text = p;
    if (Py_FinalizeEx() < 0) reportPythonFailure(kCallFinalizeFailed, "");
    std::vector<std::string> sites;
    std::size_t at = 0;
    // Splits at colons: "/a:/b" gives "/a" and "/b", and each is tried with "site-packages" below
    // it. After the last piece, at is one past the size, which ends the loop.
    while (at <= path_text.size()) {
        std::size_t end = path_text.find(L':', at);
        if (end == std::wstring::npos) end = path_text.size();
        const std::wstring piece = path_text.substr(at, end - at);
        char* narrow = Py_EncodeLocale(piece.c_str(), nullptr);
        // A piece that cannot be encoded is skipped; the others are still tried.
        if (narrow != nullptr) {
            const fs::path site = fs::path(narrow) / "site-packages";
            PyMem_Free(narrow);
            if (is_directory_quietly(site)) sites.push_back(site.string());
        }
        at = end + 1;
    }
    return sites;
}

std::string PythonReader::getModuleName() const {
    return moduleShortName(name);
}

// Returns 0 when the module is ready and 1 otherwise, with the reason in errorText where there is
// one. The first reader to load starts the interpreter with its own paths and later readers join
// it. Loading again replaces the reader's module.
std::int32_t PythonReader::load() {
    errorText.clear();
    const std::string import_name = moduleShortName(name);
    if (!Py_IsInitialized()) {
        // The table of built-in modules must be extended before the interpreter starts, otherwise
        // "import tervane" would not find the compiled-in module.
        if (PyImport_AppendInittab("tervane", PyInit_emb) != 0) {
            errorText = "could not register the module tervane";
            return 1;
        }
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        // The two arguments below are plain data for sys.argv; Python must not read them as its
        // own options.
        config.parse_argv = 0;
        // The engine handles the console signals itself.
        config.install_signal_handlers = 0;
        set_string(config, &config.program_name, programPath);
        set_string(config, &config.home, parentFolder(programPath));
        // sys.argv[0] is the program path and sys.argv[1] the output folder. The pointers refer to
        // the reader's own strings, which outlive the call.
        char* argv[2] = {programPath.data(), outputFolder.data()};
        check_status(PyConfig_SetBytesArgv(&config, 2, argv), &config);
        append_paths(config, searchPaths);
        const PyStatus started = Py_InitializeFromConfig(&config);
        // The configuration is cleared whether the start worked or not, and the check then gets
        // null so that it is not cleared twice.
        PyConfig_Clear(&config);
        check_status(started, nullptr);
        // From here on, modules made in an earlier interpreter no longer match and are neither
        // called nor released.
        ++interpreter_generation;
        tervane_module_ref = PyImport_ImportModule("tervane");
        // A failed import of tervane does not stop the load. The error is cleared so that it is
        // not taken for a failure of the module loaded next.
        if (tervane_module_ref == nullptr) PyErr_Clear();
    }
    PyObject* made = nullptr;
    if (!code.empty()) {
        const std::string script = wrapRestricted(code);
        // The wrapped script replaces the code, and codeWrapped makes a second load reuse it
        // unchanged; the unwrapped text stays in source.
        code = script;
        made = moduleFromCode(import_name, script);
    } else {
        PyObject* text = PyUnicode_DecodeFSDefault(import_name.c_str());
        if (text != nullptr) {
            made = PyImport_Import(text);
            Py_DECREF(text);
        }
    }
    // The old module is released only if this interpreter made it; after a restart the pointer is
    // merely overwritten.
    if (module != nullptr && module_generation == interpreter_generation) Py_DECREF(module);
    module = made;
    module_generation = interpreter_generation;
    if (module != nullptr) return 0;
    // moduleFromCode has already captured and cleared its exception, so this branch does not
    // report it a second time.
    if (PyErr_Occurred()) {
        errorText = getPythonError();
        if (!errorText.empty()) printPythonError(errorText);
    }
    return 1;
}

// Builds the script that compiles the given text under RestrictedPython and exposes its functions
// as module attributes. The text itself is kept in source and reaches the script as
// _restricted_source. Wrapping happens once per reader.
std::string PythonReader::wrapRestricted(const std::string& text) {
    if (codeWrapped) return text;
    source = text;
    const std::vector<std::string> names = findFunctionNames(text);
    // compile_restricted turns attribute access, indexing, iteration and print into calls of names
    // such as _getattr_, _getitem_, _getiter_ and _print_. Those names must be in safe_globals, or
    // the code fails with a NameError when it first uses such an operation.
    static const char* const head[] = {
        "import RestrictedPython",
        "import types",
        "import tervane",
        "global safe_globals",
        "safe_globals = RestrictedPython.safe_globals.copy()",
        "safe_globals.update(RestrictedPython.utility_builtins)",
        "safe_globals.update(RestrictedPython.limited_builtins)",
        "safe_globals['tervane'] = tervane",
        "safe_globals['_write_'] = lambda x: x",
        "safe_globals['_getattr_'] = RestrictedPython.Guards.safer_getattr",
        "safe_globals['_getiter_'] = RestrictedPython.Eval.default_guarded_getiter",
        "safe_globals['_getitem_'] = RestrictedPython.Eval.default_guarded_getitem",
        "safe_globals['_iter_unpack_sequence_'] = "
        "RestrictedPython.Guards.guarded_iter_unpack_sequence",
        "safe_globals['_print_'] = RestrictedPython.PrintCollector",
        "safe_globals['range'] = range",
        "safe_globals['sorted'] = sorted",
        "safe_globals['reversed'] = reversed",
        "safe_globals['min'] = min",
        "safe_globals['max'] = max",
        "safe_globals['__metaclass__'] = type",
        "safe_globals['__name__'] = 'restricted'",
        "safe_globals['result'] = ''",
        "safe_locals = {}",
        // The code is a string object of the module: no text of it can end a literal here.
        "src = _restricted_source",
        "code = RestrictedPython.compile_restricted(src, filename='<inline code>', mode='exec')",
        "exec(code, safe_globals, safe_locals)",
    };
    std::string script;
    for (const char* line : head)
        script += std::string(line) + '\n';
    // exec leaves the functions in safe_locals, where callFunction does not look. For "area" the
    // script takes safe_locals['area'] and assigns a new function area with the same code and
    // defaults and with safe_globals as its globals.
    for (const std::string& n : names) {
        script += "compiled_function = safe_locals['" + n + "']\n";
        script += n + " = types.FunctionType(compiled_function.__code__, safe_globals, "
                      "'<function_name>', compiled_function.__defaults__ or ())\n";
    }
    // Prints the text held in result and empties it, so a later call does not print the same text
    // again. Text of white space alone is not printed.
    script += "def printRestricted():\n"
              "    if 'result' in safe_globals:\n"
              "        if len(safe_globals['result'].strip()) > 0:\n"
              "            print(safe_globals['result'], flush=True)\n"
              "            safe_globals['result'] = ''\n";
    codeWrapped = true;
    return script;
}

// Runs the script in a new module and returns an owned reference, or null with the exception text
// in errorText.
PyObject* PythonReader::moduleFromCode(const std::string& moduleName, const std::string& script) {
    PyObject* m = PyModule_New(moduleName.c_str());
    if (m == nullptr) return nullptr;
    PyObject* result = nullptr;
    if (PyModule_AddStringConstant(m, "__file__", "") == 0) {
        PyObject* dict = PyModule_GetDict(m); // borrowed
        PyObject* text =
            PyUnicode_DecodeUTF8(source.data(), static_cast<Py_ssize_t>(source.size()), "strict");
        if (text != nullptr &&
            PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins()) == 0 &&
            PyDict_SetItemString(dict, "_restricted_source", text) == 0)
            result = PyRun_StringFlags(script.c_str(), Py_file_input, dict, dict, nullptr);
        Py_XDECREF(text);
    }
    if (result != nullptr) {
        // The run's own result carries nothing of use; the module holds the definitions.
        Py_DECREF(result);
        return m;
    }
    if (PyErr_Occurred()) {
        errorText = getPythonError();
        if (!errorText.empty()) printPythonError(errorText);
    }
    Py_DECREF(m);
    return nullptr;
}

// PyErr_Print writes the traceback to Python's stderr and clears the exception, so the stream is
// redirected into text for that one call. Callers check PyErr_Occurred first, as there must be an
// exception to print. The redirection refers to a local string and has to be undone before the
// return.
std::string PythonReader::getPythonError() {
    std::string text;
    captureStderr([&text](std::string_view piece) { text.append(piece); });
    PyErr_Print();
    restoreStderr();
    return text;
}

void PythonReader::clearResults() {
    errorText.clear();
    realResult = 0.0;
    intResult = 0;
    intAsReal = false;
    listResult.clear();
}

// Calls a function of the module with the integers first and the reals after them. On success kind
// tells where the result is: 1 realResult, 2 intResult, 4 listResult, 7 None, 0 another type.
// Results of the previous call are cleared at the start, even if this one fails.
std::int32_t PythonReader::callFunction(const std::string& function, std::int32_t intCount,
                                        const std::int32_t* ints, std::int32_t realCount,
                                        const double* reals, std::int32_t& kind) {
    clearResults();
    // A reader whose interpreter was ended by another reader still has a non-null module; the
    // generation keeps that pointer from being used.
    if (module == nullptr || module_generation != interpreter_generation || !Py_IsInitialized())
        return kCallNoModule;
    PyObject* f = PyObject_GetAttrString(module, function.c_str());
    // A missing attribute raises an exception that is captured below. An attribute that is not
    // callable raises none, so only the status tells of it.
    if (f == nullptr || PyCallable_Check(f) == 0) {
        Py_XDECREF(f);
        if (PyErr_Occurred()) {
            errorText = getPythonError();
            if (!errorText.empty()) printPythonError(errorText);
        }
        return kCallNoFunction;
    }
    // The count must match exactly, so defaults cannot fill in for missing arguments: "def f(a,
    // b=2)" counts 2 and is refused with one argument.
    if (functionArgCount(f) != intCount + realCount) {
        Py_DECREF(f);
        return kCallArgumentCount;
    }
    PyObject* args = PyTuple_New(intCount + realCount);
    if (args == nullptr) {
        PyErr_Clear();
        Py_DECREF(f);
        return kCallBadArgument;
    }
    for (std::int32_t k = 0; k < intCount + realCount; ++k) {
        // With two integers and one real, k = 0 and 1 read ints[0] and ints[1], and k = 2 reads
        // reals[0].
        PyObject* v =
            k < intCount ? PyLong_FromLong(ints[k]) : PyFloat_FromDouble(reals[k - intCount]);
        if (v == nullptr) {
            PyErr_Clear();
            // Releasing the partly filled tuple also releases the arguments already placed in it;
            // its empty slots are ignored.
            Py_DECREF(args);
            Py_DECREF(f);
            return kCallBadArgument;
        }
        // The tuple takes over the reference, so v is not released here.
        PyTuple_SET_ITEM(args, k, v);
    }
    PyObject* result = PyObject_CallObject(f, args);
    Py_DECREF(args);
    if (result == nullptr) {
        Py_DECREF(f);
        if (PyErr_Occurred()) {
            errorText = getPythonError();
            if (!errorText.empty()) printPythonError(errorText);
        }
        return kCallFailed;
    }
    std::int32_t status = kCallOk;
    // Only lists, including subclasses, count as sequences here; a tuple ends as kind 0.
    if (PyList_Check(result)) {
        kind = 4;
        const Py_ssize_t n = PyList_Size(result);
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = PyList_GetItem(result, i); // borrowed
            // Floats and integers may be mixed in one list. Python's bool is an integer type, so
            // True is stored as 1.0.
            if (PyFloat_Check(item)) {
                listResult.push_back(PyFloat_AsDouble(item));
            } else if (PyLong_Check(item)) {
                // Exact for every 32-bit value; a wider one keeps its magnitude.
                const double v = PyLong_AsDouble(item);
                if (v == -1.0 && PyErr_Occurred()) PyErr_Clear();
                listResult.push_back(v);
            } else {
                errorText = "Python function returned a list containing a non-numeric value";
                // The call fails as a whole, although kind is already 4 and the items before this
                // one are in listResult; callers must go by the status.
                status = kCallFailed;
                break;
            }
        }
    } else if (result == Py_None) {
        kind = 7;
    } else if (PyFloat_Check(result)) {
        kind = 1;
        realResult = PyFloat_AsDouble(result);
    } else if (PyLong_Check(result)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(result, &overflow);
        // 2147483647 fits and stays an integer of kind 2, while 2147483648 goes to the other
        // branch and becomes the real 2147483648.0.
        if (overflow == 0 && v >= INT32_MIN && v <= INT32_MAX) {
            kind = 2;
            intResult = static_cast<std::int32_t>(v);
        } else {
            // Outside 32 bits: the value as a real rather than a wrapped integer.
            kind = 1;
            realResult = PyLong_AsDouble(result);
            if (realResult == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                realResult = overflow < 0 || v < 0 ? -HUGE_VAL : HUGE_VAL;
            }
            // Marks a real result that began as a Python integer; clearResults takes the mark back
            // before the next call.
            intAsReal = true;
        }
    } else {
        // A value of another type is no failure at this level. evaluatePythonScalar refuses it,
        // while callPythonFunction turns it into 0.0.
        kind = 0;
    }
    // The items read from a list were borrowed, so the list is released only after its numbers
    // have been copied.
    Py_DECREF(result);
    Py_DECREF(f);
    return status;
}

} // namespace tervane

#if defined(__SANITIZE_ADDRESS__)
// The interpreter keeps some of its memory past Py_FinalizeEx by design; the leak checker of
// the sanitizer builds is told so, and still reports every other leak.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its name and reads the returned text as suppression
    // rules. The adjacent literals join into one rule that matches on the Python library with its
    // version.
    return "leak:libpython" TERVANE_PYTHON_VERSION "\n";
}
#endif
