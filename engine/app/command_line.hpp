#pragma once
// The program's front door: the command line, the requests that end the program before a
// model is read, and the hand-over to the solver core.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::size_t kNameRecordLength = 200;
inline constexpr std::size_t kMaxNameRecords = 50;
inline constexpr std::size_t kMaxPathLength = 1000;

// An error that ends the program while the command line is read (exit code 1).
struct CommandLineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CommandLineOptions {
public:
    // Reads the executable path, the working directory and the arguments. Problems end up
    // in errorText, except integer conversion errors, which throw CommandLineError.
    CommandLineOptions(int argc, const char* const* argv);

    void resolveWorkingDirectory();
    void parse();
    void setOutputFolder(const std::string& value);
    void setLogLevel(const std::string& value);
    void setFailOn(const std::string& value);
    void setLogLimit(const std::string& value);
    void setLanes(const std::string& value);
    bool printVersionOrHelp() const;
    void printUsage() const;

    std::int32_t argumentCount = 0;
    std::vector<std::string> arguments;
    std::string workingDirectory;
    std::vector<std::string> inputFiles;
    std::vector<std::string> databaseFiles;
    std::string executablePath;
    std::string executableName;
    bool showHelp = false;
    bool showVersion = false;
    bool actionGiven = false;
    std::string userMaterialPath;
    std::string outputFolder;
    std::string errorText;
    std::string benchmarkName;
    std::int32_t gpuDevice = -1;
    std::string pythonMode;
    std::int32_t checkMask = 0;
    bool checkMaskGiven = false;
    std::int32_t parserSwitch = 1;
    std::int32_t logLevel = 2;
    std::int32_t failOn = 2;
    std::int32_t logLimit = 100;
    std::int32_t lanes = 0; // --lanes: 0 for the widest the CPU offers
    bool listOutputs = false;
    bool listBenchmarks = false;
    bool listGpus = false;
    bool compress = false;
    bool disableNewParser = false;

private:
    void setExecutablePath(std::string path);
    void recordParseError(std::string message);
    void gpuOption(std::size_t& i);
    std::string parseError_;
    bool gpuSeen_ = false;
};

// The values main hands to the solver core, in their fixed order.
struct SolverArguments {
    std::vector<char> inputRecords; // name records of 200 characters, zero-filled
    std::int32_t inputCount = 0;
    std::vector<char> databaseRecords;
    std::int32_t databaseCount = 0;
    std::string outputFolder;
    std::string workingDirectory;
    std::string userMaterialPath;
    std::string pythonMode;
    std::string executablePath;
    std::int32_t checkMask = 0;
    std::int32_t checkMaskGiven = 0;
    std::int32_t logLevel = 2;
    std::int32_t failOn = 2;
    std::int32_t logLimit = 100;
    std::int32_t parserSwitch = 1;
    std::int32_t listOutputs = 0;
    std::int32_t compress = 0;
    std::int32_t disableNewParser = 0;
    std::int32_t benchmarkRun = 0;
    std::int32_t gpuDevice = -1;
};

// Lays names out as consecutive zero-filled 200-character records (at least one record).
// Throws CommandLineError for more than 50 names or for a name longer than 200 characters,
// which would otherwise be cut into the name of another file.
std::vector<char> to_name_records(const std::vector<std::string>& names);

// The solver arguments of a run that passed the checks: input lists as name records (a
// benchmark's generated deck in place of the input files). Throws BenchmarkError or
// CommandLineError.
SolverArguments prepare_solver_arguments(const CommandLineOptions& opts);

// The solver core's entry; returns when the run is over.
void solver_run_(const SolverArguments& args);

// Everything main does; returns the process exit code.
int program_main(int argc, const char* const* argv);

} // namespace tervane
