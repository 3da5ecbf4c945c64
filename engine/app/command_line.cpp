/*
 * Reads the command line into one options object, answers the requests that need no model, and
 * passes the rest to the solver core. The constructor resolves the executable path and working
 * directory and then parses the arguments; program_main looks at the result in a fixed order, from
 * version and help through errors to listings. Most problems are collected as text in errorText,
 * while bad integers throw at once. File lists are converted into fixed-size records just before
 * the solver starts, and that is also when a benchmark's command file is written.
 */
#include "app/command_line.hpp"

#include "app/benchmarks.hpp"
#include "core/io_units.hpp"
#include "core/lane_width.hpp"
#include "core/version.hpp"
#include "core/gpu_device_handler.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <iostream>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <xmmintrin.h>

namespace fs = std::filesystem;

namespace tervane {
namespace {

// The executable's own path; the buffer doubles until the path fits.
std::string own_executable_path() {
    std::vector<char> buf(260, '\0');
    for (;;) {
        // readlink neither terminates the text nor reports that it cut it, so a result that fills
        // the buffer may be incomplete. With 260 bytes, lengths up to 258 are accepted and
        // anything longer is read again with 520.
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0) return {};
        if (static_cast<std::size_t>(n) < buf.size() - 1) return std::string(buf.data(), n);
        buf.assign(buf.size() * 2, '\0');
    }
}

bool ends_in_blank(const std::string& s) { return !s.empty() && s.back() == ' '; }

// The integer at the start of value as the standard decimal conversion reads it.
std::int32_t to_int32(const std::string& option, const std::string& value) {
    const char* b = value.c_str();
    char* e = nullptr;
    errno = 0;
    const long v = std::strtol(b, &e, 10);
    // Only a value without leading digits fails here; text after the number is ignored, so "12abc"
    // gives 12. whole_int32 is the strict counterpart.
    if (e == b) throw CommandLineError("invalid integer value '" + value + "' for " + option);
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        throw CommandLineError("integer value '" + value + "' for " + option + " is out of range");
    return static_cast<std::int32_t>(v);
}

// A decimal integer from the first to the last character (leading white space and a sign
// allowed), within 32 bits.
bool whole_int32(const std::string& value, std::int32_t& out) {
    const char* b = value.c_str();
    char* e = nullptr;
    errno = 0;
    const long v = std::strtol(b, &e, 10);
    // The check for the terminating zero rejects trailing text such as "1x"; an empty value fails
    // because nothing was converted.
    if (e == b || *e != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    // strtol accepts leading white space only; a sign without digits already failed above.
    out = static_cast<std::int32_t>(v);
    return true;
}

} // namespace

CommandLineOptions::CommandLineOptions(int argc, const char* const* argv) : argumentCount(argc) {
    // A null entry becomes an empty string, so parse can treat every argument as text.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] ? argv[i] : "");
    setExecutablePath(own_executable_path());
    resolveWorkingDirectory();
    // Path and directory problems must outlive parse, which may clear errorText in setOutputFolder
    // or replace it with a parse error. Restoring the saved text gives them priority over argument
    // problems.
    const std::string kept = errorText;
    parse();
    if (!kept.empty()) errorText = kept;
}

void CommandLineOptions::setExecutablePath(std::string path) {
    executablePath = std::move(path);
    const std::size_t slash = executablePath.find_last_of("/\\");
    executableName = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    // A failure here does not stop construction. If the working directory fails too, its message
    // replaces this one, because resolveWorkingDirectory runs afterwards and assigns errorText
    // directly.
    if (executablePath.empty())
        errorText = "could not resolve the solver executable path";
    else if (executablePath.size() > kMaxPathLength || ends_in_blank(executablePath))
        errorText = "executable path cannot be represented by the solver ABI";
}

void CommandLineOptions::resolveWorkingDirectory() {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    fs::path canon;
    // canonical runs only if the first call succeeded and reports through the same ec, so the
    // single test below covers both steps.
    if (!ec) canon = fs::canonical(cwd, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            errorText = "current working directory is not an accessible directory";
        } else {
            workingDirectory.clear();
            errorText = "could not resolve current working directory: " + ec.message();
        }
        return;
    }
    const bool is_dir = fs::is_directory(canon, ec);
    if (ec || !is_dir) {
        errorText = "current working directory is not an accessible directory";
        return;
    }
    workingDirectory = canon.string();
    if (workingDirectory.size() > kMaxPathLength || ends_in_blank(workingDirectory)) {
        // A path that is too long or ends in a blank is dropped, so workingDirectory holds either
        // an accepted path or nothing.
        workingDirectory.clear();
        errorText = "current working directory cannot be represented by the solver ABI";
    }
}

void CommandLineOptions::recordParseError(std::string message) {
    // The first problem wins; later ones are often consequences of it.
    if (parseError_.empty()) parseError_ = std::move(message);
}

// Handles --gpu at position i and moves i forward only when the next argument is consumed as its
// value. An argument left alone is then read by parse as an option of its own.
void CommandLineOptions::gpuOption(std::size_t& i) {
    if (gpuSeen_) recordParseError("--gpu may only be specified once");
    // A repeated --gpu still consumes its value, so that value is not mistaken for a separate
    // argument, but it cannot change the device chosen first.
    const bool first = !gpuSeen_;
    gpuSeen_ = true;
    const bool has_next = i + 1 < arguments.size();
    if (!has_next) {
        recordParseError("missing value for --gpu");
        return;
    }
    const std::string& next = arguments[i + 1];
    // A dash followed by a non-digit looks like another option and is left for the main loop. "-3"
    // passes this test on purpose of the digit check and is then refused as a device ID below,
    // which gives the more fitting message.
    if (next.size() >= 2 && next[0] == '-' && !(next[1] >= '0' && next[1] <= '9')) {
        recordParseError("missing value for --gpu");
        return;
    }
    ++i;
    std::int32_t device = 0;
    if (!whole_int32(next, device) || device < 0) {
        recordParseError("invalid GPU device ID " + next);
        return;
    }
    if (first) gpuDevice = device;
}

void CommandLineOptions::parse() {
    // Separate-value options: the value is the next argument, whatever it looks like.
    auto separate = [&](std::size_t& i, const std::string& arg, const char* a, const char* b,
                        std::string& value) {
        // A match returns true even without a value, so the chain of tests stops there; the value
        // stays empty and the caller skips the option.
        if (arg != a && !(b && arg == b)) return false;
        if (i + 1 >= arguments.size()) return true; // no value: ignored
        value = arguments[++i];
        return true;
    };
    // Matches by prefix and returns the remainder: "i=run.k" with key "i=" gives "run.k". The
    // remainder may be empty.
    auto key = [](const std::string& arg, const char* k, std::string& value) {
        const std::size_t n = std::strlen(k);
        if (arg.compare(0, n, k) != 0) return false;
        value = arg.substr(n);
        return true;
    };

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // The reference stays on the option itself even when separate moves i to the value. It
        // remains valid because the loop never changes the arguments vector.
        const std::string& arg = arguments[i];
        std::string v;
        // Remembers which spelling was used, because empty values differ: "-o" with an empty value
        // is skipped, while "o=" reaches setOutputFolder and resets the folder.
        bool sep = false;
        enum { None, Input, Data, Output, Bench, UserMat, Python, Level, Fail, Limit, Lanes } what = None;

        if (separate(i, arg, "-i", "--input", v)) { what = Input; sep = true; }
        else if (separate(i, arg, "-d", "--data", v)) { what = Data; sep = true; }
        else if (separate(i, arg, "-o", "--output", v)) { what = Output; sep = true; }
        else if (separate(i, arg, "--benchmark", nullptr, v)) { what = Bench; sep = true; }
        else if (separate(i, arg, "--user-mat", nullptr, v)) { what = UserMat; sep = true; }
        else if (separate(i, arg, "--python-mode", nullptr, v)) { what = Python; sep = true; }
        else if (separate(i, arg, "--log-level", nullptr, v)) { what = Level; sep = true; }
        else if (separate(i, arg, "--fail-on", nullptr, v)) { what = Fail; sep = true; }
        else if (separate(i, arg, "--log-limit", nullptr, v)) { what = Limit; sep = true; }
        else if (separate(i, arg, "--lanes", nullptr, v)) { what = Lanes; sep = true; }
        else if (key(arg, "i=", v)) what = Input;
        else if (key(arg, "d=", v)) what = Data;
        else if (key(arg, "o=", v)) what = Output;
        else if (key(arg, "bm=", v)) what = Bench;
        else if (key(arg, "dll=", v)) what = UserMat;
        else if (key(arg, "--python-mode=", v)) what = Python;
        else if (key(arg, "--log-level=", v)) what = Level;
        else if (key(arg, "--fail-on=", v)) what = Fail;
        else if (key(arg, "--log-limit=", v)) what = Limit;
        else if (key(arg, "--lanes=", v)) what = Lanes;

        if (what != None) {
            // A separate-value option without a value, or with an empty one, does nothing.
            if (sep && v.empty()) continue;
            // A setting, not something to do.
            if (what != Lanes) actionGiven = true;
            // Input and database files accumulate in the order given; for the other settings the
            // last value wins. The integer settings may throw CommandLineError, which abandons the
            // parse and leaves through the constructor.
            switch (what) {
            case Input: if (!v.empty()) inputFiles.push_back(v); break;
            case Data: if (!v.empty()) databaseFiles.push_back(v); break;
            case Output: setOutputFolder(v); break;
            case Bench: benchmarkName = v; break;
            case UserMat: userMaterialPath = v; break;
            case Python: pythonMode = v; break;
            case Level: setLogLevel(v); break;
            case Fail: setFailOn(v); break;
            case Limit: setLogLimit(v); break;
            case Lanes: setLanes(v); break;
            case None: break;
            }
            continue;
        }
        if (key(arg, "m=", v)) {
            checkMask = to_int32("m=", v);
            // Needed to tell "m=0" from no mask at all, since checkMask is 0 in both cases.
            checkMaskGiven = true;
            actionGiven = true;
        } else if (key(arg, "x=", v)) {
            parserSwitch = to_int32("x=", v);
            actionGiven = true;
        } else if (arg == "--gpu") {
            // Selecting a device does not set actionGiven, so a command line with nothing but
            // "--gpu 0" still ends with the missing-input message.
            gpuOption(i);
        } else if (key(arg, "--gpu=", v)) {
            recordParseError("invalid --gpu syntax; use --gpu <device>");
        } else if (arg == "--list-out") {
            listOutputs = actionGiven = true;
        } else if (arg == "--list-attr") {
            actionGiven = true;
        } else if (arg == "--list-bm") {
            listBenchmarks = actionGiven = true;
        } else if (arg == "--list-gpu") {
            listGpus = actionGiven = true;
        } else if (arg == "--compress") {
            compress = actionGiven = true;
        } else if (arg == "--disable-new-parser") {
            disableNewParser = true;
        } else if (arg == "--version" || arg == "-v" || arg == "-V") {
            showVersion = true;
        } else if (arg == "--help" || arg == "-h" || arg == "-?") {
            showHelp = true;
        }
    }
    // Parse errors are kept apart until now because a later output folder option clears errorText
    // and would erase them.
    if (!parseError_.empty()) errorText = parseError_;
}

// The latest folder decides: clearing errorText lets a valid folder replace an earlier invalid
// one. An empty value is accepted and means that no folder is set. The text is stored even when a
// check fails, so callers must look at errorText before using it.
void CommandLineOptions::setOutputFolder(const std::string& value) {
    outputFolder = value;
    errorText.clear();
    if (value.empty()) return;
    if (value.size() > kMaxPathLength || ends_in_blank(value)) {
        errorText = "output folder cannot be represented by the solver ABI";
        return;
    }
    // With an error code is_directory returns false instead of throwing, so a missing path, a
    // plain file and an unreadable path give the same message. The folder has to exist already; it
    // is not created here.
    std::error_code ec;
    if (!fs::is_directory(value, ec)) errorText = "invalid output folder " + value;
}

void CommandLineOptions::setLogLevel(const std::string& value) {
    logLevel = to_int32("--log-level", value);
}

void CommandLineOptions::setFailOn(const std::string& value) {
    failOn = to_int32("--fail-on", value);
}

void CommandLineOptions::setLanes(const std::string& value) {
    const std::int32_t v = to_int32("--lanes", value);
    // Zero is refused too, because lanes == 0 is how program_main recognises that the option was
    // not given.
    if (v != 1 && v != 2 && v != 4 && v != 8)
        throw CommandLineError("invalid value '" + value + "' for --lanes: 1, 2, 4 or 8");
    lanes = v;
}

void CommandLineOptions::setLogLimit(const std::string& value) {
    const std::int32_t v = to_int32("--log-limit", value);
    // Zero is a valid limit; only negative values are refused.
    if (v < 0) throw CommandLineError("log limit must be non-negative");
    logLimit = v;
}

// Returns true when the request has been answered and the program should end. Version takes
// precedence if both were asked for.
bool CommandLineOptions::printVersionOrHelp() const {
    if (showVersion) {
        std::cout << executableName << " version " << kSolverVersion << "\n";
        return true;
    }
    if (showHelp) {
        printUsage();
        return true;
    }
    return false;
}

void CommandLineOptions::printUsage() const {
    const std::string& n = executableName;
    std::cout << "Usage: " << n << " [OPTIONS]\n"
              << "\n"
              << "General options:\n"
              << "  -h, --help                  Show this help message\n"
              << "  -v, --version               Show version information\n"
              << "\n"
              << "Input and output:\n"
              << "  -i, --input <file>          Add input file (can be used multiple times)\n"
              << "  -d, --data <file>           Add database file\n"
              << "  -o, --output <directory>    Set output directory\n"
              << "  --compress                  Compress TRV output\n"
              << "  --disable-new-parser        Disable the new parser\n"
              << "\n"
              << "Execution options:\n"
              << "  --user-mat <file>           Load user material dynamic library\n"
              << "  --python-mode <mode>        Set Python mode (default = sandboxed):\n"
              << "                              disabled, sandboxed, unrestricted\n"
              << "                              sandboxed requires the platform OS confinement backend\n"
              << "\n"
              << "Output and diagnostics:\n"
              << "  --fail-on <policy>          Set parser failure policy\n"
              << "  --log-level <level>         Set parser log level\n"
              << "  --log-limit <limit>         Set maximum parser logs\n"
              << "\n"
              << "Benchmark options:\n"
              << "  --benchmark <name>          Run benchmark test\n"
              << "  --list-bm                   List available benchmark tests\n"
              << "  --lanes <n>                 Run the solid kernels on n points side by side\n"
              << "                              (1, 2, 4 or 8 for all; default: each kernel its own)\n"
              << "\n"
              << "Hardware information:\n"
              << "  --gpu <device>              Select GPU device\n"
              << "  --list-gpu                  List available GPUs\n"
              << "\n"
              << "Examples:\n"
              << "  " << n << " -i input.k -d tervane_database01.bin\n"
              << "  " << n << " --input input.k --data tervane_database01.bin\n";
}

// Record k starts at byte k * 200, so the third name begins at byte 400. The buffer carries no
// count of its own, and callers must pass the number of names alongside it.
std::vector<char> to_name_records(const std::vector<std::string>& names) {
    if (names.size() > kMaxNameRecords)
        throw CommandLineError("too many input arguments: the solver core takes at most " +
                               std::to_string(kMaxNameRecords) + " files per list, " +
                               std::to_string(names.size()) + " were given");
    // An empty list still yields one record of zeros, so the buffer is never empty; the separate
    // count of 0 says that it holds no name.
    std::vector<char> buf(std::max<std::size_t>(names.size(), 1) * kNameRecordLength, '\0');
    for (std::size_t k = 0; k < names.size(); ++k) {
        // A name of exactly 200 characters is allowed and fills its record without a terminating
        // zero, so a reader must stop at the record length.
        if (names[k].size() > kNameRecordLength)
            throw CommandLineError("file name longer than " + std::to_string(kNameRecordLength) +
                                   " characters: " + names[k]);
        std::memcpy(buf.data() + k * kNameRecordLength, names[k].data(), names[k].size());
    }
    return buf;
}

// Has a side effect for benchmarks: a new command file appears in the current folder. It should
// therefore run once per program run, after the listing requests that end the program.
SolverArguments prepare_solver_arguments(const CommandLineOptions& opts) {
    SolverArguments args;
    // Databases first: a failure there must not leave a generated benchmark deck behind.
    args.databaseRecords = to_name_records(opts.databaseFiles);
    // The narrowing cannot overflow, since to_name_records has already refused more than 50 names.
    args.databaseCount = static_cast<std::int32_t>(opts.databaseFiles.size());
    std::vector<std::string> inputs = opts.inputFiles;
    // A benchmark's generated deck replaces the input files of the command line.
    if (!opts.benchmarkName.empty()) inputs = {benchmark_input(opts.benchmarkName)};
    // For a benchmark this list holds only the generated name, so the limits on count and length
    // are not applied to the input files it replaced.
    args.inputRecords = to_name_records(inputs);
    args.inputCount = static_cast<std::int32_t>(inputs.size());
    args.outputFolder = opts.outputFolder;
    args.workingDirectory = opts.workingDirectory;
    args.userMaterialPath = opts.userMaterialPath;
    args.pythonMode = opts.pythonMode;
    args.executablePath = opts.executablePath;
    args.checkMask = opts.checkMask;
    args.checkMaskGiven = opts.checkMaskGiven;
    args.logLevel = opts.logLevel;
    args.failOn = opts.failOn;
    args.logLimit = opts.logLimit;
    args.parserSwitch = opts.parserSwitch;
    args.listOutputs = opts.listOutputs;
    args.compress = opts.compress;
    args.disableNewParser = opts.disableNewParser;
    // For "g2t5" this is 1 and gpuDevice stays -1 even if --gpu was given, because the deck
    // already names device 2.
    args.benchmarkRun = opts.benchmarkName.empty() ? 0 : 1;
    // The device of a benchmark run travels inside its generated deck.
    args.gpuDevice = opts.benchmarkName.empty() ? opts.gpuDevice : -1;
    return args;
}

// The order of the exits matters. Version and help are answered before errorText is examined, so
// they work even in an unusable working directory, but a bad integer still ends the program first
// because it throws during construction.
int program_main(int argc, const char* const* argv) {
    // Flush-to-zero and denormals-are-zero for the main thread only.
    _mm_setcsr(_mm_getcsr() | 0x8040);

    // optional lets the object be built inside the try block and still be used after it.
    std::optional<CommandLineOptions> opts;
    try {
        opts.emplace(argc, argv);
    } catch (const CommandLineError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    if (opts->printVersionOrHelp()) return 0;
    // The count includes the program name, so 1 means that no argument was given. This prints the
    // usage and counts as success.
    if (opts->argumentCount <= 1) {
        opts->printUsage();
        return 0;
    }
    if (!opts->errorText.empty()) {
        std::cerr << opts->errorText << "\n";
        return 1;
    }
    if (!opts->actionGiven) {
        std::cerr << "No input file(s) defined\n";
        return 1;
    }
    // Unlike --list-gpu below, which prints and then carries on to the solver, this listing ends
    // the program before any deck is written.
    if (opts->listBenchmarks) {
        print_benchmark_usage(std::cout);
        return 0;
    }
    if (opts->listGpus) {
        // Empties the stream first, so that buffered text is not overtaken if the listing is
        // written by another route.
        std::cout.flush();
        gpu::print_cuda_info();
    }

    SolverArguments args;
    // Catches the common base because BenchmarkError and CommandLineError are unrelated to each
    // other; file system and memory errors that derive from it end the same way.
    try {
        args = prepare_solver_arguments(*opts);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    // The selection itself happens inside this condition, so it must stay ahead of the solver
    // call. It is skipped for 0, and a width other than the requested one only prints a note
    // before the run goes on.
    if (opts->lanes != 0 && lane_width_select(opts->lanes) != opts->lanes)
        std::cout << " --lanes " << opts->lanes << ": this CPU runs at most " << lane_width()
                  << " lanes\n";
    solver_run_(args);
    // The last lines reach the files only at the close: a failure there fails the run.
    io::unit_close_all();
    if (io::unit_write_failed()) {
        std::cerr << io::unit_write_failure() << "\n";
        return 1;
    }
    return 0;
}

} // namespace tervane
