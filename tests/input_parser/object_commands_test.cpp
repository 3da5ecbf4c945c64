// SCRIPT_PYTHON_CODE, MAT_OBJECT and OBJECT read from decks with the newer parser, the object
// library being a small one of the tests' own.

#include "deck_support.hpp"

#include "input_parser/generic_command.hpp"
#include "input_parser/object_commands.hpp"
#include "input_parser/parser_hooks.hpp"
#include "input_parser/transform_matrix.hpp"
#include "platform/object_library.hpp"
#include "support/temp_dir.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ip = tervane::input_parser;
using namespace parsertest;
using tervane::testing::TempDir;

namespace {

struct Deck {
    TempDir dir;
    ip::InputParser parser{2, 0, 1000};
    Read r;
    std::string file;
    Deck(const std::string& text, const std::string& included = {}) {
        file = (dir.path() / "d.k").string();
        write(dir.path() / "d.k", text);
        if (!included.empty()) write(dir.path() / "inc.k", included);
        r = read(parser, file);
    }
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Captures what the command hands to the Python layer.
struct PythonHooks {
    Pairs modules, code;
    bool refuse = false;
    PythonHooks() {
        ip::python_module_registrar_install(
            [this](const std::string& path, const std::optional<std::string>& source) {
                if (refuse) return std::pair<bool, std::string>(false, "Python is off");
                modules.emplace_back(path, source.value_or("<none>"));
                return std::pair<bool, std::string>(true, "");
            });
        ip::python_code_recorder_install([this](const std::string& name, const std::string& text) {
            code.emplace_back(name, text);
        });
    }
    ~PythonHooks() {
        ip::python_module_registrar_install({});
        ip::python_code_recorder_install({});
    }
};

} // namespace

TEST(PythonCodeCommand, ModulePathsAndSources) {
    PythonHooks hooks;
    Deck d("*SCRIPT_PYTHON_CODE\nmodels/../models/impact.py\ndef f(x):\n    # gone\n"
           "    return x\n*SCRIPT_PYTHON_CODE\n\"/a/b/../c.py\"\n*SCRIPT_PYTHON_CODE\n\"half.py\n"
           "  y = 1\n");
    EXPECT_EQ(d.r.err, "");
    const std::string folder = d.dir.path().string();
    EXPECT_EQ(hooks.modules, (Pairs{{folder + "/models/impact.py", "def f(x):\n    return x\n"},
                                    {"/a/c.py", ""},
                                    {folder + "/\"half.py", "  y = 1\n"}}));
    EXPECT_EQ(hooks.code, hooks.modules);
}

TEST(PythonCodeCommand, ARefusedModuleIsNotRecorded) {
    PythonHooks hooks;
    hooks.refuse = true;
    Deck d("*TIME\n1\n*SCRIPT_PYTHON_CODE\nm.py\nx = 1\n*TIME\n2\n");
    EXPECT_EQ(d.r.err, message("Error", 3, d.file, "Python is off"));
    EXPECT_TRUE(hooks.code.empty());
    // A path too long for the record of code blocks is refused before registering.
    hooks.refuse = false;
    const std::string name = "/" + std::string(300, 'm') + ".py";
    Deck l("*SCRIPT_PYTHON_CODE\n" + name + "\nx = 1\n");
    EXPECT_EQ(l.r.err, message("Error", 1, l.file,
                               "Python module path has 304 bytes; at most 255 fit: " + name));
    EXPECT_TRUE(hooks.modules.empty());
}

class ObjectCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TERVANE_OBJECT_LIBRARY", TERVANE_TEST_PARSER_OBJECT_LIB, 1);
        tervane::object_library_reset();
    }
    void TearDown() override {
        unsetenv("TERVANE_OBJECT_LIBRARY");
        tervane::object_library_reset();
    }
    // What the library was last asked, as it records it.
    static std::string last_call() {
        void* h = dlopen(TERVANE_TEST_PARSER_OBJECT_LIB, RTLD_NOW | RTLD_NOLOAD);
        if (h == nullptr) return "<not loaded>";
        auto f = reinterpret_cast<const char* (*)()>(dlsym(h, "last_call"));
        std::string out = f ? f() : "<no last_call>";
        dlclose(h);
        return out;
    }
};

TEST_F(ObjectCommands, MaterialObjectsAskTheLibraryAndReadWhatItGives) {
    const std::string records = std::string("thick = 2.500000, plate").append(137, ' ') +
                                std::string("t2 = 3.500000, ").append(145, ' ');
    Deck d("*MAT_OBJECT\n\"title\"\n\"mat{steel}\", 12, 3, 1\nthick = 2*1.25, plate\n"
           "t2 = %thick+1\n*TIME\n1\n");
    EXPECT_EQ(d.r.err, "");
    EXPECT_EQ(last_call(), "mat{steel}|12|3|1|10000000|1000000|2|" + records);
    // The generated lines are read under the object's name; a last line without a line feed
    // is read too.
    const auto* debug = find<ip::Generic>(d.parser, "OUTPUT_DEBUG");
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug->instance(0).src_file, "mat{steel}");
    EXPECT_EQ(std::get<std::string>(debug->instance(0).rows[0][0]), "\"material 12\"");
    const auto* time = find<ip::Generic>(d.parser, "TIME");
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->instanceCount(), 2u);
    EXPECT_DOUBLE_EQ(time->instance(0).real_values.at(0), 10000000.0);

    // Under a material offset of 100 the id is offset by the field and the command, as each
    // says; a failed fetch leaves the id base for the next one.
    Deck m("*INCLUDE\ninc.k\n0, 0, 0, 0, 0, 0, 100\n",
           "*MAT_OBJECT\nfirst, 7\n*MAT_OBJECT\nfail, -1\n*MAT_OBJECT\nnext, 1\n");
    const std::string inc = (m.dir.path() / "inc.k").string();
    // From the fetch on, the command's messages name its object.
    EXPECT_EQ(m.r.err, message("Error", 3, "fail", "Failed to load material object"));
    EXPECT_EQ(last_call(), "next|201|0|0|10002000|1000000|0|");
    const auto* lib = find_class<ip::TrvLib>(m.parser);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->idBase(), 10004000);
}

TEST_F(ObjectCommands, ObjectsArePlacedLikeIncludesWithTheirOffsetsAddedOnce) {
    PythonHooks hooks;
    Deck d("*INCLUDE\ninc.k\n0, 0, 0, 100\n",
           "*OBJECT\nplate, 4, 5\n2, 2, 2, 5, , , , 7\n0, 0, 0, 10, 0, 0\n0, 0, 0, 0, 0, 0\n"
           "p = 3, \"three\"\n*OBJECT\nbroken\n*OBJECT\n\"\"\n");
    const std::string inc = (d.dir.path() / "inc.k").string();
    EXPECT_EQ(d.r.err, message("Error", 7, "broken", "Failed to load object") +
                           message("Error", 9, inc, "No object ID found"));
    const auto* relocate = find<ip::Generic>(d.parser, "RELOCATE_NODE");
    ASSERT_NE(relocate, nullptr);
    const ip::GenericInstance& n = relocate->instance(0);
    // Node 1 of the object under its offset 5 and the include's 100.
    EXPECT_EQ(n.int_values.at(0), 106);
    EXPECT_EQ(n.src_file, "plate");
    // A block split over two deliveries gives two lines: the second is a line of its own.
    EXPECT_EQ(relocate->instanceCount(), 2u);
    const std::vector<ip::Vec3> p = ip::transformPoints(
        find(d.parser, "RELOCATE_NODE")->includeContext().transform, {{1, 0, 0}});
    EXPECT_NEAR(p[0][0], 12.0, 1e-12);
    EXPECT_NEAR(p[0][1], 0.0, 1e-12);
    EXPECT_EQ(last_call(), "broken|0|0|0|");
    // Only the .py file is recorded; the lines delivered before a failure are read.
    EXPECT_EQ(hooks.code, (Pairs{{"lib/tools.py", "def f(x):\n    return 2 * x\n"}}));
    ASSERT_NE(find<ip::Generic>(d.parser, "TIME"), nullptr);
}

TEST_F(ObjectCommands, WithoutALibraryTheFetchesFail) {
    setenv("TERVANE_OBJECT_LIBRARY", "/nonexistent/lib.so", 1);
    tervane::object_library_reset();
    Deck d("*MAT_OBJECT\nsteel, 1\n*OBJECT\nplate\n*OBJECT\nplate\n1, 1, 1, 1, 2, 3, 4, 5, 6\n");
    EXPECT_EQ(d.r.err, message("Error", 1, "steel", "Failed to load material object") +
                           message("Error", 3, "plate", "Failed to load object") +
                           message("Warning", 7, d.file,
                                   "Parameter count mismatch for command *OBJECT: expected 8, "
                                   "received 9."));
}
