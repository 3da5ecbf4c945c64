#pragma once
// One user module of the unrestricted mode, in the engine's own interpreter: a module file
// imported by name, or inline code run under RestrictedPython with its functions published as
// module attributes. The interpreter is process-wide: the first load starts it, and
// destroying any reader ends it for all of them.

#include <cstdint>
#include <string>
#include <vector>

typedef struct _object PyObject;

namespace tervane {

// Statuses of PythonReader::callFunction (and of the finalisation, 6).
enum PythonCallStatus : std::int32_t {
    kCallOk = 0,
    kCallNoModule = 1,
    kCallNoFunction = 2,
    kCallBadArgument = 3,
    kCallArgumentCount = 4,
    kCallFailed = 5,
    kCallFinalizeFailed = 6,
};

class PythonReader {
  public:
    // code == nullptr: a module imported by name. Never leaves an interpreter running.
    PythonReader(const std::string& name, const std::string* code, const std::string& outputFolder,
                 const std::string& modulesFolderName, const std::string& librariesFolderName);
    ~PythonReader();
    PythonReader(const PythonReader&) = delete;
    PythonReader& operator=(const PythonReader&) = delete;

    // 0 when the module object is there, 1 otherwise (errorText holds the Python error).
    std::int32_t load();
    std::int32_t callFunction(const std::string& function, std::int32_t intCount,
                              const std::int32_t* ints, std::int32_t realCount, const double* reals,
                              std::int32_t& kind);
    void addSearchPath(const std::string& folder);
    std::vector<std::string> probeSitePackages() const;

    std::string getModuleName() const;
    double getRealResult() const { return realResult; }
    std::int32_t getIntResult() const { return intResult; }
    // An integer result that does not fit 32 bits, kept whole as a real.
    bool intResultIsReal() const { return intAsReal; }
    std::vector<double> getListResult() const { return listResult; }
    std::string getErrorText() const { return errorText; }
    bool hasCode() const { return !code.empty(); }
    const std::vector<std::string>& getSearchPaths() const { return searchPaths; }
    const std::string& getCode() const { return code; }

    // The restricted script for code (which reaches compile_restricted as a string object
    // of the module, never inside a literal).
    std::string wrapRestricted(const std::string& text);

  private:
    PyObject* moduleFromCode(const std::string& moduleName, const std::string& script);
    std::string getPythonError();
    void clearResults();

    PyObject* module = nullptr;
    std::string name;
    std::string code;   // filtered inline code, then the restricted script
    std::string source; // the filtered inline code that the script compiles
    std::string errorText;
    std::string outputFolder;
    std::string programPath;
    std::vector<std::string> searchPaths;
    bool codeWrapped = false;
    std::uint64_t module_generation = 0;
    double realResult = 0.0;
    std::int32_t intResult = 0;
    bool intAsReal = false;
    std::vector<double> listResult;
};

// The running program's path, from /proc; where no /proc is mounted (the sandboxed worker on
// a root of its own) the path given to setProgramFilePath, else empty.
std::string programFilePath();
void setProgramFilePath(const std::string& path);
std::string moduleFolder(const std::string& name);
std::string parentFolder(const std::string& path);
std::vector<std::string> findRuntimeSearchPaths(const std::string& root);
void addIfExists(std::vector<std::string>& list, const std::string& path);
void addRuntimeFolder(std::vector<std::string>& list, const std::string& folder);

std::string filterImports(const std::string& code);
std::string importRootName(std::string entry);
std::vector<std::string> findFunctionNames(const std::string& code);
std::string moduleShortName(const std::string& name);
std::int32_t functionArgCount(PyObject* function);

// The framed " PYTHON ERROR" block on standard error.
void printPythonError(const std::string& text);
// Nothing for status 0; otherwise the status's message (name in place of %s) and exit 1.
void reportPythonFailure(std::int32_t status, const std::string& name);

} // namespace tervane
