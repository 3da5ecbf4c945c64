// The command classes of the newer parser read through whole blocks: the Generic command with
// its field conversion and keyword rules, the Include command and the unit systems.

#include "input_parser/generic_command.hpp"
#include "input_parser/include_command.hpp"
#include "input_parser/input_parser.hpp"
#include "input_parser/parser_hooks.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ip = tervane::input_parser;
namespace fs = std::filesystem;
using tervane::testing::TempDir;

namespace {

// The constructor writes the deck and reads it, so a test only looks at the results. Both captures
// end before it returns, which lets one test build several decks: GoogleTest allows one capture
// per stream at a time.
struct Deck {
    TempDir dir;
    ip::InputParser parser{2, 0, 100};
    std::string err, out;
    std::string file;

    explicit Deck(const std::string& text, const std::string& name = "d.k") {
        file = (dir.path() / name).string();
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before the parser opens it.
        std::ofstream(file, std::ios::binary) << text;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        parser.readTopLevelFile(file);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    // Returns the first Generic with this keyword. A missing one throws, so the test fails with
    // the name instead of using a null pointer.
    const ip::Generic& generic(const std::string& name) const {
        for (const auto& c : parser.commands())
            if (c->keywordName() == name)
                if (const auto* g = dynamic_cast<const ip::Generic*>(c.get())) return *g;
        throw std::runtime_error("no command " + name);
    }
    std::string at(int line, int field = 0) const {
        return std::string("Error at line ") + std::to_string(line) +
               (field != 0 ? "," + std::to_string(field) : std::string()) + " in file " + file +
               "\n";
    }
};

} // namespace

TEST(GenericCommand, TitlesLeftOutIdLinesAndRepeatedSignatures) {
    Deck d("*BC_MOTION\n\"first\"\nP, 1, 0, 0, 0, 0, 1, 2\n1, 2, 3, 4.5, 6\n7, 8\n"
           "*BC_MOTION\n\"\"\n\"second\"\nP, 2\n");
    EXPECT_EQ(d.err, "");
    const ip::Generic& g = d.generic("BC_MOTION");
    ASSERT_EQ(g.instanceCount(), 2u);
    const ip::GenericInstance& a = g.instance(0);
    EXPECT_EQ(a.title, "first");
    // The instance takes the line of its first data line, after the title. The left-out id line
    // still gets a row, so three data lines give four rows.
    EXPECT_EQ(a.line, 3);
    ASSERT_EQ(a.rows.size(), 4u);
    // Values are stored flat by type, row after row: -1 for the missing id, 6 for the letter P,
    // then 1, 0, 0, 0, 0. The next row gives 1, 2, 3, 6, and the last, which repeats its
    // signature, 7, 8 and two padded zeros. The reals are 1, 2 from the P row, then 4.5, then a
    // padded 0.
    EXPECT_EQ(a.int_values,
              (std::vector<std::int32_t>{-1, 6, 1, 0, 0, 0, 0, 1, 2, 3, 6, 7, 8, 0, 0}));
    EXPECT_EQ(a.real_values, (std::vector<double>{1, 2, 4.5, 0}));
    EXPECT_EQ(a.string_values, (std::vector<std::string>{"P"}));
    ASSERT_EQ(a.char_values.size(), ip::kInstanceTextWidth);
    EXPECT_EQ(a.char_values[0], 'P');
    EXPECT_EQ(a.char_values[1], ' ');
    // A title of two quotes is empty, so the next quoted line is still a title; both blocks
    // have the id -1 and never warn.
    EXPECT_EQ(g.instance(1).title, "second");
    EXPECT_EQ(g.instance(1).int_values[0], -1);
}

TEST(GenericCommand, PaddingAndFieldCounts) {
    Deck d("*COMPONENT_BOX\n1, 1, 2, 2, 2\n0,0,0,1,1,1\n2, 1\n*TIME\n1, 2, 3, 4, 5, 6, 7\n"
           "8, 9, 10, 11, 12, 13, 14\n");
    EXPECT_EQ(d.err, "Warning at line 6 in file " + d.file +
                         "\nParameter count mismatch for command *TIME: expected 6, received 7."
                         "\n\n");
    const ip::Generic& box = d.generic("COMPONENT_BOX");
    ASSERT_EQ(box.instanceCount(), 2u);
    // The block ends after "2, 1", so this instance lacks its second line; that row is filled with
    // six zeros.
    EXPECT_EQ(box.instance(1).rows.size(), 2u);
    EXPECT_EQ(box.instance(1).real_values, std::vector<double>(6, 0.0));
    EXPECT_EQ(box.instance(1).line, 4);
    EXPECT_EQ(d.generic("TIME").instance(1).real_values.back(), 13.0);
}

TEST(GenericCommand, DoubleFieldsWithCurveAndFunctionReferences) {
    Deck f("*TIME\ncrv(3), 2*fcn(7), fcn( 12 ), 1e3\n*TIME\n1, fcnx(3)\n*TIME\n1, 2, 3\nzz\n");
    const ip::Generic& time = f.generic("TIME");
    ASSERT_EQ(time.instanceCount(), 2u);
    // Both lists have one slot per field. A reference puts its id in function_ids and leaves 0 in
    // real_values; 1e3 does the reverse. The id in 2*fcn(7) is found behind the factor.
    EXPECT_EQ(time.instance(0).function_ids, (std::vector<std::int32_t>{3, 7, 12, 0, 0, 0}));
    EXPECT_EQ(time.instance(0).real_values, (std::vector<double>{0, 0, 0, 1000, 0, 0}));
    EXPECT_NE(f.err.find(f.at(4, 2) + "Invalid type in command *TIME, expected number (double)"),
              std::string::npos)
        << f.err;
    // A failure names the line and field it belongs to; the failing instance adds nothing.
    EXPECT_NE(f.err.find(f.at(7, 1) + "Failed to compile expression: zz in command *TIME"),
              std::string::npos)
        << f.err;
}

TEST(GenericCommand, IncludeOffsetsOnIdsAndFunctionIds) {
    // Deck writes and reads its file in one step, but here the included files must exist before
    // the top-level deck is read.
    TempDir dir;
    std::ofstream(dir.path() / "inner.k")
        << "*TIME\ncrv(3), -1, fcn(-2)\n*ADD_MASS\n5, E, 4\n-1, P, 4\n0, M, 4\n"
           "*VAA_SPALL\n2, 10, 1, 0\n";
    std::ofstream(dir.path() / "wrap.k") << "*ADD_MASS\n2147483000, P, 1\n";
    // After three scale factors come the offsets: 10 for nodes, 20 for elements, 30 for parts, 40
    // for materials and 100 for command and function ids.
    std::ofstream(dir.path() / "d.k") << "*INCLUDE\ninner.k\n1, 1, 1, 10, 20, 30, 40, 100\n"
                                         "*INCLUDE\nwrap.k\n1, 1, 1, 0, 0, 0, 0, 1000\n";
    ip::InputParser parser(2, 0, 100);
    testing::internal::CaptureStderr();
    parser.readTopLevelFile((dir.path() / "d.k").string());
    const std::string err = testing::internal::GetCapturedStderr();
    // 2147483000 + 1000 exceeds the 32-bit limit of 2147483647. The error names the id field in
    // wrap.k, not the *INCLUDE that brought the offset.
    EXPECT_EQ(err, "Error at line 2,1 in file " + (dir.path() / "wrap.k").string() +
                       "\nInteger value is out of range in command *ADD_MASS\n\n");
    const ip::Generic* time = nullptr;
    const ip::Generic* mass = nullptr;
    const ip::Generic* spall = nullptr;
    for (const auto& c : parser.commands()) {
        if (c->keywordName() == "TIME") time = dynamic_cast<const ip::Generic*>(c.get());
        if (c->keywordName() == "ADD_MASS") mass = dynamic_cast<const ip::Generic*>(c.get());
        if (c->keywordName() == "VAA_SPALL") spall = dynamic_cast<const ip::Generic*>(c.get());
    }
    ASSERT_TRUE(time && mass && spall);
    // Function ids are shifted even when negative: 3 + 100 and -2 + 100. The plain -1 is a number,
    // so its slot stays 0.
    EXPECT_EQ(time->instance(0).function_ids, (std::vector<std::int32_t>{103, 0, 98, 0, 0, 0}));
    ASSERT_EQ(mass->instanceCount(), 3u);
    // coid and enid by the entity letters before it; negative values keep theirs.
    EXPECT_EQ(mass->instance(0).int_values, (std::vector<std::int32_t>{105, 4, 24, 0}));
    EXPECT_EQ(mass->instance(1).int_values, (std::vector<std::int32_t>{-1, 6, 34, 0}));
    EXPECT_EQ(mass->instance(2).int_values, (std::vector<std::int32_t>{100, 2, 44, 0}));
    EXPECT_EQ(spall->instance(0).int_values, (std::vector<std::int32_t>{42}));
}

TEST(GenericCommand, PartIdListsGiveOneInstancePerPart) {
    Deck d("*PART\n\"plates\"\n[1, 3..5], 7\n*PART\n[5..3]\n*PART\n1..2000000000, 1\n"
           "*PART\n[,1]\n");
    const ip::Generic& part = d.generic("PART");
    std::vector<std::int32_t> ids;
    for (std::size_t i = 0; i < part.instanceCount(); ++i) {
        ids.push_back(part.instance(i).int_values[0]);
        EXPECT_EQ(part.instance(i).line, i < 4 ? 3 : 5);
    }
    // [1, 3..5] gives four parts, and the reversed range 5..3 counts upwards too.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 3, 4, 5, 3, 4, 5}));
    // The field after the list is carried to its last part, 5, just as the title reaches the
    // first.
    EXPECT_EQ(part.instance(3).int_values[1], 7);
    EXPECT_EQ(part.instance(0).title, "plates");
    EXPECT_NE(d.err.find(d.at(7, 1) + "Part id range too large in command *PART"),
              std::string::npos)
        << d.err;
    // The empty entry before the comma is compiled as an expression without text, hence the two
    // blanks in the message.
    EXPECT_NE(d.err.find(d.at(9, 1) + "Failed to compile expression:  in command *PART"),
              std::string::npos)
        << d.err;
}

TEST(GenericCommand, KeywordRules) {
    // The line counts the keyword as 1 and names the data line, not a title before it. It serves
    // both the expected message and the bound that surviving instances must stay below.
    struct Case {
        std::string deck;
        std::string message; // empty: accepted
        int line;
    };
    const std::string gpu7 = "1, 0\n0\n0\n0\n0\n0\n";
    const std::vector<Case> cases = {
        {"*GPU_ADVANCED\n1\n2\n8\n0\n0\n0\n0\n",
         "GPU_ADVANCED group 3 count must be between 0 and 7", 4},
        {"*GPU_ADVANCED\n-1\n", "GPU_ADVANCED group 1 count must be between 0 and 7", 2},
        {"*GPU_ADVANCED\n7\n0\n0\n0\n0\n0\n0\n", "", 0},
        {"*VAA_VITAL_VOLUME\n\"v\"\n1, PS, 2, 1\n", "", 0},
        {"*VAA_VITAL_VOLUME\n\"v\"\n1, P, 2, 0\n\"w\"\n2, P, 2, 1.0000001\n",
         "VAA vital volume fragment sensitivity must be finite and between 0 and 1", 5},
        {"*VAA_VITAL_VOLUME\n\"  \"\n1, P, 2, 1\n",
         "VAA vital volume requires a non-empty quoted name", 3},
        {"*VAA_VITAL_VOLUME\n\"v\"\n1, NS, 2, 1\n", "VAA vital volume entity type must be P or PS",
         3},
        {"*VAA_VITAL_VOLUME\n\"v\"\n0, P, 2, 1\n", "VAA vital volume command ID must be positive",
         3},
        {"*VAA_VITAL_VOLUME\n\"v\"\n1, P, 0, 1\n", "VAA vital volume entity ID must be positive",
         3},
        {"*VAA_VITAL_VOLUME\n\"v\"\n1, P, 2, 1\n*TIME\n1\n*VAA_VITAL_VOLUME\n\"w\"\n1, P, 3, 1\n",
         "VAA vital volume command IDs must be unique", 8},
        {"*VAA_SPALL\n1, 179.9, 1, 0\n", "", 0},
        {"*VAA_SPALL\n1, 180, 1, 0\n",
         "VAA fragment cone angle must be finite and between 0 and 180 degrees", 2},
        {"*VAA_SPALL\n1, 10, 0, 0\n", "VAA fragment cone height must be finite and positive", 2},
        {"*VAA_SPALL\n1, 10, 1, -1\n", "VAA fragment intensity must be finite and non-negative", 2},
        {"*VAA_SPALL\n1, 10, 1, 0\n2, 10, 1, 0\n1, 10, 1, 0\n",
         "VAA fragment material IDs must be unique", 4},
        {"*VAA_SPALL\n0, 10, 1, 0\n", "VAA fragment material ID must be positive", 2},
        {"*SCRIPT_PYTHON\nlib/mod.py\n", "Python engine has not been initialized", 2},
    };
    for (const Case& c : cases) {
        Deck d(c.deck);
        if (c.message.empty()) {
            EXPECT_EQ(d.err, "") << c.deck;
            continue;
        }
        // The error is the block's result; a duplicate id may have warned before it.
        EXPECT_EQ(d.parser.log().errors(), 1) << c.deck;
        const std::string expected = d.at(c.line) + c.message + "\n\n";
        // With a shorter err the unsigned subtraction below would wrap round and substr would
        // throw.
        ASSERT_GE(d.err.size(), expected.size()) << c.deck;
        EXPECT_EQ(d.err.substr(d.err.size() - expected.size()), expected) << c.deck;
        // A failing instance adds nothing; the ones before it stay.
        const std::string name = c.deck.substr(1, c.deck.find('\n') - 1);
        // The lookup also proves that the command exists when its only instance failed, since
        // generic() throws otherwise.
        const ip::Generic& g = d.generic(name);
        for (std::size_t i = 0; i < g.instanceCount(); ++i)
            EXPECT_LT(g.instance(i).line, c.line) << c.deck;
    }
}

TEST(GenericCommand, VaaRuleBrokenOnceDoesNotFailLaterBlocks) {
    Deck d("*VAA_SPALL\n1, 180, 1, 0\n*TIME\n1\n*VAA_SPALL\n1, 90, 1, 0\n");
    EXPECT_EQ(d.parser.log().errors(), 1);
    EXPECT_EQ(d.generic("VAA_SPALL").instanceCount(), 1u);
    EXPECT_EQ(d.generic("VAA_SPALL").instance(0).line, 6);
}

TEST(GenericCommand, ScriptPythonRegistersTheModuleBesideTheDeck) {
    std::vector<std::string> seen;
    // The callback returns success and a message. It gives the message for my.py too, but only the
    // failure prints it.
    ip::python_module_registrar_install(
        [&](const std::string& path, const std::optional<std::string>& source) {
            seen.push_back(path);
            EXPECT_FALSE(source.has_value());
            return std::pair<bool, std::string>{path.find("bad") == std::string::npos,
                                                "Invalid Python module name: bad"};
        });
    Deck d("*SCRIPT_PYTHON\nlib/../mods/my.py\n*SCRIPT_PYTHON\n\"bad.py\"\n");
    // The callback refers to the local seen, so it must be removed before the test ends.
    // KeywordRules also relies on no registrar being installed.
    ip::python_module_registrar_install(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (d.dir.path() / "mods/my.py").string());
    EXPECT_EQ(d.err, d.at(4) + "Invalid Python module name: bad\n\n");
    EXPECT_EQ(d.generic("SCRIPT_PYTHON").instanceCount(), 1u);
}

TEST(GenericCommand, RandomSeedReseedsTheEngine) {
    Deck d("*RANDOM_NUMBER_GENERATOR_SEED\n42\n");
    double a = 0.0, b = 0.0;
    // The first draw after reading must equal the first draw of a new engine with the same seed.
    // Any draw in between would break the exact comparison.
    ASSERT_EQ(d.parser.engine().evaluate("rnd", a).first, ip::kSuccess);
    ip::ExpressionEngine fresh;
    fresh.seed(42);
    ASSERT_EQ(fresh.evaluate("rnd", b).first, ip::kSuccess);
    EXPECT_EQ(a, b);
}

TEST(IncludeCommand, SettingsTitlesAndPrint) {
    Deck d("*TRANSFORM\n\"t\"\n2, 2, 2, 2.5, -2.5\n1, 0, 0, 1, 1, 1\n0, 1, 0, -1, 0, 0, 1\n"
           "*TRANSFORM_END\n1\n");
    const ip::Include* t = nullptr;
    for (const auto& c : d.parser.commands())
        if (const auto* i = dynamic_cast<const ip::Include*>(c.get())) t = i;
    ASSERT_NE(t, nullptr);
    const ip::IncludeTransform& s = t->includeTransform();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The print below still shows the
    // values as read.
    EXPECT_EQ(s.nodeOffset, 3);
    EXPECT_EQ(s.elementOffset, -3);
    EXPECT_EQ(s.orientationFlag, 1);
    EXPECT_EQ(s.scale, (ip::Vec3{2, 2, 2}));
    // The reference point maps onto the target point.
    const auto p = ip::transformPoints(s.transform, {{1, 0, 0}});
    // The second row holds the reference point 1, 0, 0 and then the target 1, 1, 1; they meet
    // despite the scale of 2.
    EXPECT_NEAR(p[0][0], 1.0, 1e-12);
    EXPECT_NEAR(p[0][1], 1.0, 1e-12);
    EXPECT_NEAR(p[0][2], 1.0, 1e-12);
    testing::internal::CaptureStdout();
    t->print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "2, 2, 2, 2.500000, -2.500000\n1, 0, 0, 1, 1, 1\n0, 1, 0, -1, 0, 0, 1\n");
}

TEST(UnitSystems, NamesCodesAndFailures) {
    const ip::UnitSystemDefinition f("mmtons", "f");
    EXPECT_EQ(f.codes, (ip::UnitCodes{2, 4, 1, 3}));
    EXPECT_EQ(f.name, "MMTONS");
    EXPECT_EQ(f.temperatureName, "F");
    EXPECT_EQ(ip::UnitSystemDefinition("mm/ton/s", "").codes, (ip::UnitCodes{2, 4, 1, 1}));
    const ip::UnitSystemDefinition ips("ips", "");
    // Without a temperature name the last code depends on the system: 3 for ips, the same as for f
    // above, but 1 for mm/ton/s.
    EXPECT_EQ(ips.codes, (ip::UnitCodes{4, 5, 1, 3}));
    EXPECT_EQ(ips.temperatureName, "");
    // The argument is the code of the length unit to convert from: 1 for metres, 4 for inches,
    // here into millimetres.
    EXPECT_DOUBLE_EQ(f.lengthFactor(1), 1000.0);
    EXPECT_DOUBLE_EQ(f.lengthFactor(4), 25.4);

    Deck a("*UNIT_SYSTEM\nmmtons, f\n*TIME\n1\n");
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(a.parser.currentUnitSystem().codes, (ip::UnitCodes{2, 4, 1, 3}));
    Deck b("*UNIT_SYSTEM\nSI, Kelvin\n");
    EXPECT_EQ(b.err, b.at(2, 2) + "Unknown temperature unit: Kelvin\n\n");
    // The unknown temperature is an error, yet the unit system is set, with the temperature name
    // as written.
    EXPECT_EQ(b.parser.currentUnitSystem().name, "SI");
    EXPECT_EQ(b.parser.currentUnitSystem().temperatureName, "Kelvin");
    Deck c("*UNIT_SYSTEM\nMMTONS\n*UNIT_SYSTEM\nfurlongs\n*UNIT_SYSTEM\ncgs\nsi\n");
    EXPECT_EQ(c.err, c.at(4, 1) + "Unknown unit system: furlongs\n\n" + c.at(7) +
                         "Too many unit systems defined\n\n");
    EXPECT_EQ(c.parser.currentUnitSystem().name, "MMTONS");
}
