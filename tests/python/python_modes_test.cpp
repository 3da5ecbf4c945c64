#include "python/python_modes.hpp"

#include "input_parser/parser_hooks.hpp"
#include "python/output_files.hpp"
#include "python/python_modules.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace tervane;

TEST(PythonModes, TextAndEnvironment) {
    struct Row {
        std::string text;
        std::int32_t length, mode, status;
    };
    const Row rows[] = {
        {"disabled", 8, 0, 1},
        {"Sandboxed", 9, 1, 1},
        {"  Unrestricted\t", 15, 2, 1},
        {std::string("sandboxed\0xy", 12), 12, 1, 1}, // the text ends at the NUL
        {"unrestricted" + std::string(88, ' '), 12, 2, 1},
        {"unrestrictedX", 12, 2, 1}, // only the given length counts
        {"bogus", 5, 1, 0},
        {"", 0, 1, 0},
        {"sandbox", 7, 1, 0},
        {"none", 4, 1, 0},
    };
    for (const Row& r : rows) {
        std::int32_t mode = 7, status = -1;
        py_mode_set_(r.text, r.length, mode, status);
        EXPECT_EQ(mode, r.mode) << r.text;
        EXPECT_EQ(status, r.status) << r.text;
    }
    const std::pair<const char*, std::int32_t> env[] = {
        {nullptr, 1}, {"", 1}, {"none", 1}, {" DISABLED ", 0}, {"Unrestricted", 2}};
    for (const auto& [value, want] : env) {
        if (value)
            setenv("TERVANE_PYTHON_MODE", value, 1);
        else
            unsetenv("TERVANE_PYTHON_MODE");
        std::int32_t mode = -1;
        py_mode_env_(mode);
        EXPECT_EQ(mode, want) << (value ? value : "(unset)");
    }
    unsetenv("TERVANE_PYTHON_MODE");
}

TEST(PythonModesDeathTest, InvalidModeNumberEndsTheProcess) {
    for (std::int32_t mode : {3, -1})
        EXPECT_EXIT(py_init_("", "", "", mode), ::testing::ExitedWithCode(1),
                    " Python error: invalid Python execution mode");
}

TEST(PythonModes, InitBindsTheOutputFolderInTheInProcessModes) {
    tervane::testing::TempDir dir;
    tervane::testing::ScopedCwd cwd(dir.path());
    std::string error;
    // Unrestricted with no output folder: the current folder takes the files.
    py_init_("", "", dir.str(), kPythonUnrestricted);
    EXPECT_TRUE(writeOutputFile("a.txt", "x", error)) << error;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "a.txt"));
    EXPECT_TRUE(py_finalize_());
    EXPECT_FALSE(writeOutputFile("a.txt", "x", error));
    EXPECT_EQ(error, "output directory is not available");
    // Sandboxed binds nothing here: the worker's start does.
    py_init_("", "", dir.str(), kPythonSandboxed);
    EXPECT_FALSE(writeOutputFile("a.txt", "x", error));
    EXPECT_EQ(error, "output directory is not available");
    py_finalize_();
}

TEST(PythonModes, RefusalsOfEachMode) {
    // Before py_init_ and after py_finalize_ nothing is registered or evaluated.
    EXPECT_EQ(registerPythonModule("m.py").message, "Python engine has not been initialized");
    EXPECT_EQ(evaluatePythonScalar("m.f", {}).message, "Python engine has not been initialized");
    py_init_("", "", "", kPythonDisabled);
    EXPECT_EQ(registerPythonModule("m.py").message,
              "Python scripting is disabled (--python-mode disabled)");
    EXPECT_EQ(evaluatePythonScalar("m.f", {}).message,
              "Python scripting is disabled (--python-mode disabled)");
    py_finalize_();
    py_init_("", "", "", kPythonSandboxed);
    EXPECT_EQ(registerPythonModule("m.py").message, "Python sandbox working directory is empty");
    EXPECT_EQ(evaluatePythonScalar("m.f", {}).message,
              "Python module must be defined before use: m");
    EXPECT_EQ(evaluatePythonScalar("m.f", std::vector<double>(262145)).message,
              "Python argument count exceeds the sandbox IPC limit");
    py_finalize_();
    EXPECT_EQ(registerPythonModule("m.py").message, "Python engine has not been initialized");
}

TEST(PythonModes, TheNewerParserRegistersModulesThroughTheInstalledServices) {
    python_services_install();
    py_init_("", "", "", kPythonDisabled);
    const auto [ok, message] = input_parser::registerPythonModule("m.py");
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, "Python scripting is disabled (--python-mode disabled)");
    py_finalize_();
}

TEST(PythonModes, ExpressionSyntax) {
    py_init_("", "", "", kPythonUnrestricted);
    const std::pair<const char*, const char*> rows[] = {
        {"a.b.c", "Python function must use module.function syntax: a.b.c"},
        {"abc", "Python function must use module.function syntax: abc"},
        {"", "Python function must use module.function syntax: "},
        {"a.", "Invalid Python function name: a."},
        {".b", "Invalid Python function name: .b"},
        {"nomod.f", "Python module must be defined before use: nomod"},
    };
    for (const auto& [e, message] : rows)
        EXPECT_EQ(evaluatePythonScalar(e, {}).message, message) << e;
    py_finalize_();
}

TEST(PythonModes, ModuleNames) {
    const std::pair<const char*, const char*> rows[] = {
        {"scripts/lift.py", "lift"}, {"a\\b\\c.d.py", "c.d"}, {"C:lift.py", "lift"},
        {"lift.py:stream", "lift"},  {".hidden", ".hidden"},  {"..", ".."},
        {"noext", "noext"},
    };
    for (const auto& [path, name] : rows)
        EXPECT_EQ(pythonModuleName(path), name) << path;
    py_init_("", "", "", kPythonUnrestricted);
    tervane::testing::TempDir dir;
    tervane::testing::ScopedCwd cwd(dir.path());
    EXPECT_EQ(registerPythonModule("2fast.py", nullptr).message,
              "Could not find Python module: 2fast.py");
    const std::string code = "x = 1\n";
    EXPECT_EQ(registerPythonModule("2fast.py", &code).message, "Invalid Python module name: 2fast");
    EXPECT_EQ(registerPythonModule("my-mod.py", &code).message,
              "Invalid Python module name: my-mod");
    EXPECT_EQ(registerPythonModule("test.py", &code).message,
              "A built-in Python module already uses the name: test");
    EXPECT_EQ(registerPythonModule("", &code).message, "Python module filename is empty");
    py_finalize_();
}
