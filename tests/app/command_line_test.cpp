/*
 * Checks the path from argv to the solver's arguments in three stages: parsing into
 * CommandLineOptions, preparing SolverArguments from them, and the exit code and streams of the
 * real program. Parsing reports trouble in two ways: a malformed integer or lane count throws
 * CommandLineError, while GPU and output folder errors are kept in errorText so that later
 * arguments are still read. The last test starts a benchmark as a child process and follows its
 * generated deck through the run. Relative paths matter in many of these tests, so they work
 * inside a temporary folder.
 */
#include "app/benchmarks.hpp"
#include "app/command_line.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tervane;
using tervane::testing::run_program;
using tervane::testing::ScopedCwd;
using tervane::testing::TempDir;

namespace {

CommandLineOptions options(std::vector<std::string> args) {
    // The program name takes the place of argv[0]. It goes in before the pointers are collected,
    // because an insert can move the strings that argv only borrows.
    args.insert(args.begin(), "tervane");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    return CommandLineOptions(static_cast<int>(argv.size()), argv.data());
}

// Splitting at blanks cannot produce an empty argument or one with a blank inside, so such
// arguments are passed as explicit lists in the other tests.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

} // namespace

// Each row: arguments (blank-separated), the error expected in errorText ("" for none) and
// whether the arguments let a run start.
TEST(CommandLine, ErrorsAndActionTable) {
    TempDir dir;
    // The rows name the folders "missing" and "." relative to the current directory; in a new
    // empty folder the first does not exist and the second does.
    ScopedCwd cwd(dir.path());
    struct Row { const char* args; const char* error; bool action; };
    // The first GPU error stays: a later repeat does not replace the syntax error of --gpu=1, and
    // a bad output folder does not replace it either. In "--gpu -i model.k" the -i is not
    // swallowed as the device, so the input still counts as an action, whereas -1 is taken as a
    // value and refused. With two -o options only the last folder is checked. "i=" counts as an
    // action even though it is empty, but a lone -i does not.
    const Row rows[] = {
        {"-i model.k --gpu 1 --gpu 2", "--gpu may only be specified once", true},
        {"-i model.k --gpu", "missing value for --gpu", true},
        {"--gpu -i model.k", "missing value for --gpu", true},
        {"--gpu -1", "invalid GPU device ID -1", false},
        {"--gpu 1x", "invalid GPU device ID 1x", false},
        {"--gpu=1", "invalid --gpu syntax; use --gpu <device>", false},
        {"--gpu=1 --gpu 1 --gpu 2", "invalid --gpu syntax; use --gpu <device>", false},
        {"--disable-new-parser", "", false},
        {"--gpu 0", "", false},
        {"--lanes 4", "", false},
        {"--compress", "", true},
        {"-o missing -i model.k", "invalid output folder missing", true},
        {"-o missing -o . -i model.k", "", true},
        {"--gpu 1 --gpu 2 -o missing", "--gpu may only be specified once", true},
        {"--list-bm -o missing", "invalid output folder missing", true},
        {"i=", "", true},
        {"-i", "", false},
        {"--version --help", "", false},
        {"model.k", "", false},
    };
    for (const Row& r : rows) {
        const CommandLineOptions o = options(split(r.args));
        EXPECT_EQ(o.errorText, r.error) << r.args;
        EXPECT_EQ(o.actionGiven, r.action) << r.args;
    }
}

TEST(CommandLine, ValuesAndForms) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    {
        // The separate form takes the next argument whatever it looks like, so -i swallows
        // --compress as a file name and the compress switch stays off. Short, long and name=value
        // forms of one option feed the same list, in the order given.
        const auto o = options({"-i", "--compress", "i=b.k", "d=db1", "--data", "db2", "dll=u.so",
                                "--python-mode=disabled", "m=12", "x=0", "--gpu", "3"});
        EXPECT_EQ(o.inputFiles, (std::vector<std::string>{"--compress", "b.k"}));
        EXPECT_FALSE(o.compress);
        EXPECT_EQ(o.databaseFiles, (std::vector<std::string>{"db1", "db2"}));
        EXPECT_EQ(o.userMaterialPath, "u.so");
        EXPECT_EQ(o.pythonMode, "disabled");
        EXPECT_EQ(o.checkMask, 12);
        EXPECT_TRUE(o.checkMaskGiven);
        EXPECT_EQ(o.parserSwitch, 0);
        EXPECT_EQ(o.gpuDevice, 3);
    }
    {
        // An empty separate value is skipped without effect; "--log-level 3x" reads 3.
        const auto o = options({"-i", "", "--log-level", "3x", "--fail-on=-1", "--log-limit", "0"});
        EXPECT_TRUE(o.inputFiles.empty());
        EXPECT_EQ(o.logLevel, 3);
        EXPECT_EQ(o.failOn, -1);
        EXPECT_EQ(o.logLimit, 0);
    }
    // A repeated --gpu is an error, but the device from its first use is kept.
    EXPECT_EQ(options({"--gpu", "1", "--gpu", "2"}).gpuDevice, 1);
    // Zero means that no lane count was given; it cannot be confused with a request, because
    // --lanes 0 is refused.
    EXPECT_EQ(options({"-i", "a.k"}).lanes, 0);
    EXPECT_EQ(options({"--lanes", "2", "-i", "a.k"}).lanes, 2);
    EXPECT_EQ(options({"--lanes=8"}).lanes, 8);
    EXPECT_FALSE(options({}).workingDirectory.empty());
    // The helper passes tervane as argv[0], so a result of test_app shows that the name is not
    // taken from the argument list.
    EXPECT_EQ(options({}).executableName, "test_app");
}

TEST(CommandLine, OutputFolderRepresentability) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    // The limit is 1000 characters: 1001 fail for their length, while exactly 1000 pass that check
    // and fail only as a folder that does not exist. A name ending in a blank is refused at the
    // same early stage.
    EXPECT_EQ(options({"-o", std::string(1001, 'a')}).errorText,
              "output folder cannot be represented by the solver ABI");
    EXPECT_EQ(options({"-o", "out "}).errorText,
              "output folder cannot be represented by the solver ABI");
    const std::string thousand(1000, 'a');
    EXPECT_EQ(options({"-o", thousand}).errorText, "invalid output folder " + thousand);
}

TEST(CommandLine, IntegerOptionsThrow) {
    EXPECT_THROW(options({"--log-level", "x"}), CommandLineError);
    // The value is beyond the 32-bit range (2147483647 at most), so it must be refused and not
    // wrapped into some other mask.
    EXPECT_THROW(options({"m=99999999999"}), CommandLineError);
    try {
        options({"--log-limit", "-1"});
        FAIL() << "negative log limit accepted";
    } catch (const CommandLineError& e) {
        EXPECT_STREQ(e.what(), "log limit must be non-negative");
    }
    // 3 lies inside the range but is not one of the four allowed counts; 0 and 16 lie just outside
    // it.
    for (const char* lanes : {"3", "0", "16"}) {
        try {
            options({"--lanes", lanes});
            ADD_FAILURE() << "--lanes " << lanes << " accepted";
        } catch (const CommandLineError& e) {
            EXPECT_EQ(e.what(), "invalid value '" + std::string(lanes) + "' for --lanes: 1, 2, 4 or 8");
        }
    }
}

TEST(CommandLine, NameRecords) {
    // Each name fills a record of 200 bytes, padded with zeros. An empty list still gives one
    // blank record, so the result has a first record to point at.
    const auto empty = to_name_records({});
    EXPECT_EQ(empty, std::vector<char>(200, '\0'));
    const auto two = to_name_records({"a.k", std::string(200, 'x')});
    ASSERT_EQ(two.size(), 400u);
    EXPECT_EQ(std::string(two.data(), 3), "a.k");
    EXPECT_EQ(two[3], '\0');
    // A name of exactly 200 characters leaves no room for a terminating zero, so the text must be
    // read by its length and not as a C string.
    EXPECT_EQ(std::string(two.data() + 200, 200), std::string(200, 'x'));
    // Fifty names are the most that one list takes; the fifty-first is refused, not dropped.
    EXPECT_NO_THROW(to_name_records(std::vector<std::string>(50, "m.k")));
    EXPECT_THROW(to_name_records(std::vector<std::string>(51, "m.k")), CommandLineError);
    // A longer name would be cut into the name of another file: refused.
    EXPECT_THROW(to_name_records({std::string(201, 'x')}), CommandLineError);
}

TEST(CommandLine, BenchmarkReplacesInputsAndDevice) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    const auto o = options({"--benchmark", "t1", "-i", "model.k", "--gpu", "2"});
    const SolverArguments a = prepare_solver_arguments(o);
    ASSERT_EQ(a.inputCount, 1);
    // Reading up to the first zero works here because the generated name has 20 characters in a
    // record of 200.
    const std::string name(a.inputRecords.data());
    EXPECT_EQ(name.size(), 20u);
    // Preparing the arguments is what writes the deck, so the file exists as soon as the call
    // returns.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / name));
    EXPECT_EQ(a.benchmarkRun, 1);
    // The benchmark id decides the device: t1 names none, so the 2 given with --gpu is dropped in
    // favour of -1. The plain run below keeps its 2.
    EXPECT_EQ(a.gpuDevice, -1);

    const auto plain = prepare_solver_arguments(options({"-i", "model.k", "--gpu", "2"}));
    EXPECT_EQ(plain.gpuDevice, 2);
    EXPECT_EQ(plain.benchmarkRun, 0);
}

// The exit paths of main, seen from outside the process.
TEST(CommandLine, ProgramExitPaths) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "out");
    std::vector<std::string> fifty;
    // Each file takes two arguments, so this list holds 100 arguments for 50 files.
    for (int i = 0; i < 50; ++i) fifty.insert(fifty.end(), {"-i", "m.k"});
    std::vector<std::string> fifty_one = fifty;
    fifty_one.insert(fifty_one.end(), {"-i", "m.k"});
    // m.k does not exist: the newer parser names it on standard error, once for each time it
    // is given; the classic reader's message is on standard output.
    const std::string missing = "Error in file " + dir.str() + "/m.k\nCould not open file\n\n";
    std::string fifty_missing;
    for (int i = 0; i < 50; ++i)
        fifty_missing += missing;
    const std::string not_yet;
    const std::string banner = "\n TERVANE Solver, version 11.0.2 [";

    struct Row { std::vector<std::string> args; int code; std::string out_prefix; std::string err; };
    // The order of the checks shows in these rows. --version wins over --help, and --help over a
    // bad GPU device, since that error is only stored. A bad --log-level beats --version because
    // it throws while the arguments are still being read. The banner appears for fifty files but
    // not for fifty-one, so the count is checked before the solver starts.
    const std::vector<Row> rows = {
        {{"--version", "--help"}, 0, "tervane version 11.0.2\n", ""},
        {{"--help", "--gpu", "-1"}, 0, "Usage: tervane [OPTIONS]\n", ""},
        {{"--gpu", "-1", "-i", "m.k"}, 1, "", "invalid GPU device ID -1\n"},
        {{"--disable-new-parser"}, 1, "", "No input file(s) defined\n"},
        {{"--log-level", "x", "--version"}, 1, "", "invalid integer value 'x' for --log-level\n"},
        {{"--log-limit", "-1"}, 1, "", "log limit must be non-negative\n"},
        {{"--list-bm"}, 0, "Usage: tervane --benchmark [options]\n", ""},
        {{"--list-gpu"}, 0, "", ""},
        {{"--benchmark", "t0"}, 1, "", "Invalid benchmark test id\n"},
        {{"--benchmark", "t"}, 1, "", "No benchmark test selected\n"},
        {{"--benchmark", "t1g"}, 1, "", "Invalid benchmark device configuration\n"},
        {{"-o", "out", "-i", "m.k"}, 1, banner, missing},
        {{"-o", "out", "-i", "m.k", "--disable-new-parser"}, 1, banner, not_yet},
        {{"--compress"}, 0, "", ""}, // a run without input ends at once
        {fifty, 1, banner, fifty_missing},
        {fifty_one, 1, "",
         "too many input arguments: the solver core takes at most 50 files per list, 51 were "
         "given\n"},
    };
    for (const Row& r : rows) {
        const auto res = run_program(TERVANE_EXE, r.args, dir.str());
        std::string joined;
        for (const auto& a : r.args) joined += a + " ";
        EXPECT_EQ(res.exitCode, r.code) << joined;
        EXPECT_EQ(res.out.substr(0, r.out_prefix.size()), r.out_prefix) << joined;
        // An empty prefix matches any output, so rows without one must be checked for no output at
        // all.
        if (r.out_prefix.empty()) {
            EXPECT_EQ(res.out, "") << joined;
        }
        EXPECT_EQ(res.err, r.err) << joined;
    }
}

TEST(CommandLine, HelpText) {
    TempDir dir;
    // Without arguments the help is printed even though the working directory is gone, so that
    // check must come after the help.
    const auto res = run_program(TERVANE_EXE, {}, dir.str(), /*remove_cwd=*/true);
    EXPECT_EQ(res.exitCode, 0);
    int lines = 0;
    for (char c : res.out) lines += c == '\n';
    // Pins the length of the help text; an option added to or taken from it changes this number.
    EXPECT_EQ(lines, 37);
    EXPECT_NE(res.out.find("\n  --list-gpu                  List available GPUs\n\nExamples:\n"
                           "  tervane -i input.k -d tervane_database01.bin\n"
                           "  tervane --input input.k --data tervane_database01.bin\n"),
              std::string::npos);
    // With arguments, an unusable working directory is an error.
    TempDir gone;
    const auto bad = run_program(TERVANE_EXE, {"-i", "m.k"}, gone.str(), true);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "current working directory is not an accessible directory\n");
}

namespace {

// Files left in folder whose text is the generated command file of benchmark t1.
std::vector<std::string> deck_copies(const std::filesystem::path& folder) {
    // The generated name is not known beforehand, so leftovers are found by comparing whole texts.
    // Device -1 gives the same text that the id t1 selects.
    std::string deck;
    BenchmarkRegistry().deckText(1, -1, deck);
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && tervane::testing::slurp(entry.path().string()) == deck)
            found.push_back(entry.path().filename().string());
    return found;
}

} // namespace

// The generated command file is the run's own: it is gone once the run has read it and
// entered its cycles, and stays gone through a normal end. The run is ended early from
// outside through the run-control file (terminate: a normal end with exit 0), so that the
// 21,434 cycles of t1 are not needed to see it.
TEST(CommandLine, BenchmarkRunLeavesNoDeckBehind) {
    TempDir dir;
    const std::string out_name = (dir.path() / "console.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves with _exit so that it does not run the test program's exit handlers or
        // flush its copied buffers. Code 127 marks a failed change of folder and 125 a failed
        // start, as execl returns only on failure.
        if (chdir(dir.str().c_str()) != 0) _exit(127);
        const int fd = open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(TERVANE_EXE, TERVANE_EXE, "--benchmark", "t1", static_cast<char*>(nullptr));
        _exit(125);
    }
    ASSERT_GT(pid, 0);
    // Wait for the first cycle's line (the time loop has started), or for an early end.
    int status = 0;
    bool ended = false, cycling = false;
    // At most 6000 polls of 20 ms, about two minutes. WNOHANG makes waitpid return 0 while the
    // child runs; once it returns the pid, the child has been reaped and status holds its end.
    for (int k = 0; k < 6000 && !ended && !cycling; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = waitpid(pid, &status, WNOHANG) == pid;
        cycling = tervane::testing::slurp(out_name).find(" Time, dt:") != std::string::npos;
    }
    ASSERT_FALSE(ended) << tervane::testing::slurp(out_name);
    ASSERT_TRUE(cycling) << tervane::testing::slurp(out_name);
    // The time loop has begun, so the deck has been read and must already be gone while the
    // program is still running.
    EXPECT_EQ(deck_copies(dir.path()), std::vector<std::string>{});
    {
        // The inner block closes the stream, so the command is in the file before the wait below
        // begins.
        std::ofstream command(dir.path() / ".tervane.command");
        command << "t";
    }
    // This wait blocks until the run has obeyed the command; only then are the console text and
    // the folder final.
    waitpid(pid, &status, 0);
    const std::string console = tervane::testing::slurp(out_name);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << console;
    // The exit code alone could also come from a run that stopped without entering its normal end,
    // so the termination message is required too.
    EXPECT_NE(console.find(" Termination at time "), std::string::npos) << console;
    EXPECT_EQ(deck_copies(dir.path()), std::vector<std::string>{});
}
