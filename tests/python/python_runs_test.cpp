// Whole runs of decks with Python code: the parameter that a code block computes, the modes,
// the Python error block, a block that tries to leave RestrictedPython, and the continuation
// of a dumped run where no Python file exists.

#include "python/worker_launch.hpp"
#include "python/worker_namespaces.hpp"
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tervane::testing;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/python/";

struct UnrestrictedMode {
    UnrestrictedMode() { setenv("TERVANE_PYTHON_MODE", "unrestricted", 1); }
    ~UnrestrictedMode() { unsetenv("TERVANE_PYTHON_MODE"); }
};

ProgramResult run(const TempDir& dir, const std::vector<std::string>& args) {
    fs::create_directories(dir.path() / "out");
    return run_program(TERVANE_EXE, args, dir.str());
}

double last_time(const std::string& energy) {
    const auto rows = result_rows(energy);
    return rows.empty() || rows.back().empty() ? -1.0 : rows.back()[0];
}

} // namespace

TEST(PythonRuns, ACodeBlockGivesTheTerminationTime) {
    UnrestrictedMode mode;
    TempDir dir;
    const ProgramResult r = run(dir, {"-i", kDecks + "term.k", "-o", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Termination at time    1.0000000000000000E-003"), std::string::npos)
        << r.out;
    // The same run with the value written in the deck.
    TempDir plain;
    std::string deck = slurp(kDecks + "term.k");
    deck = replaced(deck, "term = lib.term(2)", "term = 1.0e-3");
    const ProgramResult p = run_deck_in(plain.path(), deck);
    ASSERT_EQ(p.exitCode, 0) << p.out << p.err;
    const double t = last_time(slurp(dir.str() + "/out/energy.out"));
    EXPECT_GT(t, 0.9e-3);
    EXPECT_NEAR(t, last_time(slurp(plain.str() + "/out/energy.out")), 1e-9);

    // Continued from the first dump in a folder without any Python file.
    TempDir more;
    fs::create_directory(more.path() / "more");
    fs::copy(dir.path() / "out", more.path() / "out");
    const ProgramResult c =
        run_program(TERVANE_EXE, {"-d", "out/tervane_database01.bin", "-o", "more"}, more.str());
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    EXPECT_NE(c.out.find("Termination at time    1.0000000000000000E-003"), std::string::npos)
        << c.out;
    EXPECT_NEAR(last_time(slurp(more.str() + "/more/energy.out")), t, 1e-9);
}

TEST(PythonRuns, ModesAndErrors) {
    // The newer parser refuses the code block at its line; the classic reader stops with its
    // one Python error line.
    for (const bool classic : {false, true}) {
        TempDir dir;
        std::vector<std::string> args = {"--python-mode",   "disabled", "-i",
                                         kDecks + "term.k", "-o",       "out"};
        if (classic) args.push_back(kClassicReader);
        const ProgramResult r = run(dir, args);
        EXPECT_EQ(r.exitCode, 1);
        if (classic)
            EXPECT_EQ(r.err,
                      " Python error: Python scripting is disabled (--python-mode disabled)\n");
        else
            EXPECT_EQ(r.err.rfind("Error at line 1 in file " + kDecks +
                                      "term.k\nPython scripting is disabled (--python-mode "
                                      "disabled)\n",
                                  0),
                      0u)
                << r.err;
        EXPECT_EQ(r.out.find("Termination"), std::string::npos);
    }
    {
        TempDir dir; // sandboxed, the default: the block runs in the confined worker
        const ProgramResult r = run(dir, {"-i", kDecks + "term.k", "-o", "out"});
        if (tervane::landlockAbi() == 0 && !tervane::userNamespacesUsable()) {
            // Without Landlock and namespaces the worker cannot be confined: the run must
            // refuse, not go on.
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("neither user namespaces nor Landlock"), std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_NE(r.out.find("Termination at time    1.0000000000000000E-003"),
                      std::string::npos)
                << r.out;
        }
    }
    UnrestrictedMode mode;
    const std::string frame = std::string(58, '-');
    {
        TempDir dir;
        const ProgramResult r = run(dir, {"-i", kDecks + "raises.k", "-o", "out"});
        EXPECT_EQ(r.exitCode, 1);
        const std::string head = frame + "\n PYTHON ERROR\n" + frame + "\n";
        EXPECT_EQ(r.err.substr(0, head.size()), head);
        EXPECT_NE(r.err.find("Traceback (most recent call last):"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ZeroDivisionError"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Termination"), std::string::npos);
    }
    for (const bool classic : {false, true}) {
        TempDir dir;
        std::vector<std::string> args = {"-i", kDecks + "quotes.k", "-o", "out"};
        if (classic) args.push_back(kClassicReader);
        const ProgramResult r = run(dir, args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(classic ? std::string(" Python error: ")
                                     : "Error at line 1 in file " + kDecks + "quotes.k\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("\"__import__\" is an invalid variable name"), std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
    }
}

TEST(PythonRuns, FilesOfPythonCodeLandInTheOutputFolder) {
    UnrestrictedMode mode;
    TempDir dir;
    std::string deck = slurp(kDecks + "term.k");
    deck = replaced(deck, "    return x\n",
                    "    tervane.write_file('../note.txt', 'x = ' + str(x))\n"
                    "    return x\n");
    const ProgramResult r = run_deck_in(dir.path(), deck);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(slurp(dir.str() + "/out/note.txt"), "x = 0.001");
    EXPECT_FALSE(fs::exists(dir.path() / "note.txt"));
}
