// Module loading, restricted execution and function calls in the engine's own interpreter,
// with the module tervane reading the curves, tables, paths and parameters of a deck.

#include "model/curve_fixture.hpp"

#include "core/run_phase.hpp"
#include "functions/python_functions.hpp"
#include "input/keyword_reader.hpp"
#include "input/prepass.hpp"
#include "input/python_code.hpp"
#include "model/curve_input.hpp"
#include "model/grid_maps.hpp"
#include "model/paths.hpp"
#include "model/tables.hpp"
#include "python/python_modes.hpp"
#include "python/python_modules.hpp"
#include "python/python_reader.hpp"
#include "python/tervane_module.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tervane;

namespace {

class Restricted : public modeltest::CurveFixture {
  protected:
    void SetUp() override {
        CurveFixture::SetUp();
        new_parser_enabled = 0;
        function_services_install();
        ::testing::internal::CaptureStdout();
        input_prepass({std::string(TERVANE_TEST_DECKS) + "/curves/curves.k"});
        input_read_keywords();
        ::testing::internal::GetCapturedStdout();
        data_phase = 1;
        table_source_switch = 0;
        maps_setup();
        tables_setup();
        paths_setup();
        curves_setup();
        define("count", {3});
        define("ratio", {2.5});
        define("list", {1, 2, 3});
        py_init_("", "", "", kPythonUnrestricted);
    }
    void TearDown() override {
        py_finalize_();
        CurveFixture::TearDown();
    }
    static PythonResult code(const std::string& name, const std::string& text) {
        return registerPythonCode(name, text);
    }
    static double value(const std::string& e, std::vector<double> args = {}) {
        const PythonScalarResult r = evaluatePythonScalar(e, args);
        EXPECT_TRUE(r.ok) << e << ": " << r.message;
        return r.values.empty() ? -1.0e30 : r.values[0];
    }
};

} // namespace

// What inline code needs of RestrictedPython: subscripts, loops, attributes, print and the
// module tervane, each in one function of one block.
TEST_F(Restricted, SnippetsRunUnderRestrictedPython) {
    const PythonResult r =
        code("ok.py", "def sub(i):\n"
                      "    v = [1.5, 2.5, 3.5]\n"
                      "    return v[int(i)]\n"
                      "def loop(n):\n"
                      "    s = 0\n"
                      "    for k in range(int(n)):\n"
                      "        s = s + k\n"
                      "    return s\n"
                      "def attr(x):\n"
                      "    return len('a,b,c'.split(','))\n"
                      "def show(x):\n"
                      "    print(x)\n"
                      "    return len(printed)\n"
                      "def crv(x):\n"
                      "    return tervane.curve(7, x)\n"
                      "def fn(x):\n"
                      "    return tervane.function(7, x)\n"
                      "def tbl(x):\n"
                      "    return tervane.table(7, 2, 2)\n"
                      "def pth(s):\n"
                      "    p = tervane.path(4, s, 1)\n"
                      "    return p[0] + 10 * p[1]\n"
                      "def par(x):\n"
                      "    return tervane.parameter('count') + tervane.parameter('ratio')\n"
                      "def lst(x):\n"
                      "    return tervane.parameter('list')\n"
                      "def quote(x):\n"
                      "    return len('a\\nb')\n"
                      "def so(x):\n"
                      "    return tervane.Stdout().write('abc')\n"
                      "def triple(x):\n"
                      "    s = '''x'''\n"
                      "    return len(s)\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(value("ok.sub", {1}), 2.5);
    EXPECT_EQ(value("ok.loop", {4}), 6.0);
    EXPECT_EQ(value("ok.attr", {0}), 3.0);
    EXPECT_EQ(value("ok.show", {2.0}), 4.0); // "2.0\n"
    const std::int32_t c7 = curve_index(7, 0);
    EXPECT_EQ(value("ok.crv", {5.0}), curve_value_in_context(c7, 5.0, 0, 0, 0, 0, 0));
    EXPECT_EQ(value("ok.fn", {5.0}), value("ok.crv", {5.0})); // one method, two names
    EXPECT_EQ(value("ok.tbl", {0}), table_value(7, 2, 2, nullptr));
    EXPECT_EQ(value("ok.pth", {0.5}), 1.0); // halfway along (0,0,0)-(1,0,0)-(1,1,0)
    EXPECT_EQ(value("ok.par", {0}), 5.5);
    const PythonScalarResult list = evaluatePythonScalar("ok.lst", {0});
    ASSERT_TRUE(list.ok) << list.message;
    EXPECT_TRUE(list.isList);
    EXPECT_EQ(list.values, (std::vector<double>{1, 2, 3}));
    // A backslash and n in a literal stay two characters; ''' in the code is code.
    EXPECT_EQ(value("ok.quote", {0}), 3.0);
    EXPECT_EQ(value("ok.triple", {0}), 1.0);
    // A stream made in Python has no callback and writes nothing.
    EXPECT_EQ(value("ok.so", {0}), 0.0);
    // Before the command files are read no solver data is answered; files are.
    data_phase = -1;
    const PythonScalarResult early = evaluatePythonScalar("ok.crv", {5.0});
    EXPECT_NE(early.message.find("PermissionError: solver data is not ready for Python callbacks"),
              std::string::npos)
        << early.message;
    data_phase = 1;
    // The block is kept for the continuation database.
    EXPECT_FALSE(findPythonCode("ok.py").empty());
}

TEST_F(Restricted, WhatRestrictedCodeMayNotDo) {
    ::testing::internal::CaptureStderr();
    // Calls that fail at run time.
    ASSERT_TRUE(code("calls.py", "import os\n"
                                 "def opn(x):\n"
                                 "    return len(open('f').read())\n"
                                 "def osname(x):\n"
                                 "    return len(os.name)\n"
                                 "def early(x):\n"
                                 "    return tervane.curve(99, x)\n")
                    .ok);
    const std::pair<const char*, const char*> calls[] = {
        {"calls.opn", "NameError: name 'open' is not defined"},
        {"calls.osname", "NameError: name 'os' is not defined"},
        {"calls.early", "PermissionError: curve callback identifier is invalid"},
    };
    for (const auto& [e, message] : calls) {
        const PythonScalarResult r = evaluatePythonScalar(e, {1.0});
        EXPECT_FALSE(r.ok) << e;
        EXPECT_NE(r.message.find(message), std::string::npos) << e << ": " << r.message;
    }
    // Code that does not compile: nothing of the block runs or stays.
    const std::pair<const char*, const char*> blocks[] = {
        {"def f(x):\n    return ().__class__\n",
         "invalid attribute name because it starts with \"_\""},
        {"'''\n__import__('os').system('true')\n'''\n__import__('os')\ndef f(x):\n    return x\n",
         "invalid variable name because it starts with \"_\""},
    };
    for (const auto& [text, message] : blocks) {
        const PythonResult r = code("bad.py", text);
        EXPECT_FALSE(r.ok) << text;
        EXPECT_NE(r.message.find(message), std::string::npos) << r.message;
        EXPECT_TRUE(findPythonCode("bad.py").empty());
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find(std::string(58, '-') + "\n PYTHON ERROR\n" + std::string(58, '-')),
              std::string::npos)
        << printed;
    // The modules loaded before a failed one are loaded again into a fresh interpreter.
    EXPECT_EQ(evaluatePythonScalar("calls.early", {1.0}).ok, false);
    EXPECT_EQ(python_state().moduleReaders.size(), 1u);
    EXPECT_TRUE(python_state().modulesLoaded);
}

TEST_F(Restricted, ModuleFilesAreImportedByName) {
    tervane::testing::TempDir dir;
    std::filesystem::create_directory(dir.path() / "other");
    std::ofstream(dir.path() / "lift.py") << "import os\n"
                                             "def f(x):\n"
                                             "    return len(os.sep) + x\n";
    std::ofstream(dir.path() / "other" / "lift.py") << "def f(x):\n    return -1\n";
    ASSERT_TRUE(registerPythonModule(dir.str() + "/lift.py").ok);
    // A second module of the same name is taken as the first: nothing is loaded.
    ASSERT_TRUE(registerPythonModule(dir.str() + "/other/lift.py").ok);
    EXPECT_EQ(python_state().moduleReaders.size(), 1u);
    EXPECT_EQ(value("lift.f", {1.5}), 2.5); // the full interpreter: os is there
    // The module's stream object, made by the engine, hands its text on.
    std::string got;
    PyObject* o = newCaptureObject([&got](std::string_view t) { got.append(t); });
    ASSERT_NE(o, nullptr);
    PyObject* n = PyObject_CallMethod(o, "write", "s", "abc");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(PyLong_AsLong(n), 3);
    EXPECT_EQ(got, "abc");
    Py_DECREF(n);
    Py_DECREF(o);
}

TEST_F(Restricted, ResultKinds) {
    ASSERT_TRUE(code("k.py", "def t(x):\n    return True\n"
                             "def l(x):\n    return [1, 2.5]\n"
                             "def e(x):\n    return []\n"
                             "def tu(x):\n    return (1, 2)\n"
                             "def n(x):\n    return None\n"
                             "def big(x):\n    return 2 ** 40\n"
                             "def neg(x):\n    return -2 ** 40\n"
                             "def s(x):\n    return 'text'\n"
                             "def two(a, b):\n    return a - b\n")
                    .ok);
    EXPECT_EQ(value("k.t", {0}), 1.0);
    EXPECT_EQ(evaluatePythonScalar("k.l", {0}).values, (std::vector<double>{1.0, 2.5}));
    EXPECT_TRUE(evaluatePythonScalar("k.e", {0}).values.empty());
    EXPECT_EQ(value("k.n", {0}), 0.0);
    // Outside 32 bits an integer is a real, not a wrapped integer.
    EXPECT_EQ(value("k.big", {0}), 1099511627776.0);
    EXPECT_EQ(value("k.neg", {0}), -1099511627776.0);
    EXPECT_EQ(evaluatePythonScalar("k.tu", {0}).message,
              "Python function must return a number or numeric list: k.tu");
    EXPECT_EQ(evaluatePythonScalar("k.s", {0}).message,
              "Python function must return a number or numeric list: k.s");
    EXPECT_EQ(value("k.two", {5, 3}), 2.0);
    EXPECT_EQ(evaluatePythonScalar("k.two", {5}).message,
              "Python argument count does not match function: k.two");
    // The Python error says more than the status would.
    EXPECT_EQ(evaluatePythonScalar("k.none", {5}).message,
              "AttributeError: module 'k' has no attribute 'none'\n");

    // Through the function identifiers of the solver core; a tuple gives 0.
    std::int32_t id = -1, failure = 0;
    py_find_function_("k.tu", id, failure);
    ASSERT_EQ(failure, 0);
    double y[4] = {9, 9, 9, 9};
    std::int32_t capacity = 4;
    const double arg = 0.0;
    callPythonFunction(id, 0, nullptr, 1, &arg, capacity, y);
    EXPECT_EQ(capacity, 1);
    EXPECT_EQ(y[0], 0.0);
    py_find_function_("k.l", id, failure);
    capacity = 4;
    py_call_function_(id, 1, &arg, capacity, y);
    EXPECT_EQ(capacity, 2);
    EXPECT_EQ(y[1], 2.5);
    capacity = -1; // no result wanted: none written
    y[0] = 9;
    py_call_function_(id, 1, &arg, capacity, y);
    EXPECT_EQ(capacity, -1);
    EXPECT_EQ(y[0], 9.0);
}

TEST_F(Restricted, CallFailuresEndTheRun) {
    ASSERT_TRUE(code("f.py", "def r(x):\n    return 1.5\n"
                             "def l3(x):\n    return [1, 2, 3]\n"
                             "def mixed(x):\n    return [1.0, 'a']\n"
                             "def z(x):\n    return 1 / 0\n")
                    .ok);
    const auto call = [](const char* name, std::int32_t capacity) {
        std::int32_t id = -1, failure = 0;
        py_find_function_(name, id, failure);
        double y[4] = {};
        const double arg = 1.0;
        py_call_function_(id, 1, &arg, capacity, y);
    };
    const auto ends = ::testing::ExitedWithCode(1);
    EXPECT_EXIT(call("f.r", 0), ends, "Python return value exceeds the caller capacity");
    EXPECT_EXIT(call("f.l3", 2), ends, "Python return list exceeds the caller capacity");
    EXPECT_EXIT(call("f.r", -2), ends, "invalid Python return capacity");
    EXPECT_EXIT(call("f.z", 1), ends, "PYTHON ERROR\n-+\nTraceback.*ZeroDivisionError");
    EXPECT_EXIT(call("f.mixed", 4), ends, ""); // the list message stays in the reader
    EXPECT_EXIT(call("nomodule.f", 1), ends, " Error, couldn't find python module: nomodule");
    double y = 0;
    std::int32_t c = 1;
    EXPECT_EXIT(py_call_function_(99, 0, nullptr, c, &y), ends,
                " Python error: invalid Python function identifier");
}

TEST(PythonReaderText, FilterImports) {
    const char* kept[] = {"import tervane",
                          "import tervane as tv",
                          "import tervane.sub",
                          "import tervane, tervane",
                          "import tervane # the module",
                          "from tervane import curve",
                          "from tervane.sub import x",
                          "import",
                          "x = 1"};
    const char* dropped[] = {"import os",
                             "import tervane, math",
                             "import tervane,,x",
                             "from os import path",
                             "from . import x",
                             "from tervane",
                             "from x",
                             "y = 2  # value taken from the table",
                             "s = 'import this'"};
    for (const char* line : kept)
        EXPECT_EQ(filterImports(line), std::string(line) + "\n") << line;
    for (const char* line : dropped)
        EXPECT_EQ(filterImports(line), "") << line;
    EXPECT_EQ(filterImports("a = 1\nimport os\nb = 2"), "a = 1\nb = 2\n");
}

TEST(PythonReaderText, FunctionAndModuleNames) {
    EXPECT_EQ(findFunctionNames("def solve(t, x):\n    def step(self, dt):\n        pass\n"
                                "def  f(x):\ndef g(x):\n    def inner(y):\n"),
              (std::vector<std::string>{"solve", " f", "g", "inner"}));
    const std::pair<const char*, const char*> names[] = {
        {"scripts/lift.py", "lift"}, {"lift", "lift"}, {".hidden", ".hidden"}, {"a\\b.py", "b"}};
    for (const auto& [n, short_name] : names)
        EXPECT_EQ(moduleShortName(n), short_name) << n;
    EXPECT_EQ(moduleFolder("scripts/lift.py"), "scripts/");
    EXPECT_EQ(moduleFolder("lift.py"), "");
}

TEST(PythonReaderText, SearchPaths) {
    // The module's folder first (the current folder when it has none), the runtime and the
    // program folder, pylibs, and pymodules only for a module without inline code.
    const std::string here = std::filesystem::current_path().string();
    const std::string code = "x = 1\n";
    PythonReader inline_reader("scripts/lift.py", &code, "", "pymodules", "pylibs");
    PythonReader file_reader("lift.py", nullptr, "", "pymodules", "pylibs");
    const auto& a = inline_reader.getSearchPaths();
    const auto& b = file_reader.getSearchPaths();
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a[0], here + "/scripts/");
    EXPECT_EQ(b[0], here);
    const std::string program = parentFolder(programFilePath());
    const auto pos = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) - v.begin();
    };
    EXPECT_LT(pos(b, program), pos(b, program + "/pylibs"));
    EXPECT_LT(pos(b, program + "/pylibs"), pos(b, program + "/pymodules"));
    EXPECT_EQ(pos(a, program + "/pymodules"), static_cast<long>(a.size()));
    EXPECT_FALSE(Py_IsInitialized());
}
