// Runs that start from the state files an earlier run wrote: nodal velocities, point stresses
// and plastic strains taken back; *INITIAL_STATE applied once per point; and every listed file
// that is missing, cut, of no known kind or read by nothing ending the run with its message.
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::data_lines;
using tervane::testing::run_deck_in;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

// The records of a record-framed file.
std::vector<std::string> records_of(const std::string& bytes) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + 4 <= bytes.size();) {
        std::int32_t n = 0;
        std::memcpy(&n, bytes.data() + at, 4);
        const std::size_t len = static_cast<std::size_t>(n < 0 ? -n : n);
        out.push_back(bytes.substr(at + 4, len));
        at += 8 + len;
    }
    return out;
}

template <class T> T value(const std::string& record, std::size_t k) {
    T v{};
    std::memcpy(&v, record.data() + k * sizeof(T), sizeof(T));
    return v;
}

std::vector<double> numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

// Agreement to the digits a text result prints (five significant), relative to scale.
void expect_printed(double printed, double stored, double scale, const std::string& what) {
    EXPECT_NEAR(printed, stored, 6e-5 * std::max(std::fabs(stored), scale)) << what;
}

// Run A writes state files in <dir>/A/out; run C starts from its first dump in <dir>/C.
class ContinuedFromStates : public ::testing::Test {
  protected:
    void run_a(const std::string& deck) {
        a_ = run_deck_in(dir_.path() / "A", slurp(deck));
        ASSERT_EQ(a_.exitCode, 0) << a_.out << a_.err;
    }
    // C: the material and part of A, the state file and the velocity file, then extra.
    tervane::testing::ProgramResult run_c(const std::string& extra,
                                          const std::string& binary = "tervane_state_velo01.bin",
                                          const std::vector<std::string>& args = {}) {
        return run_deck_in(
            dir_.path() / "C",
            "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-6\n*OUTPUT\n1.0e-6, 1.0e-6, 1.0\n"
            "*OUTPUT_NODE\n0, 1\n*OUTPUT_ELEMENT\n4, 1\n"
            "*MAT_JC\n1, 8960, 117e9, 0.355\n65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n"
            "*PART\n1, 1\n*INCLUDE\n../A/out/tervane_state01.k\n*INCLUDE_BINARY\n../A/out/" +
                binary + "\n" + extra + "*END\n",
            args);
    }
    std::string a_file(const std::string& name) const {
        return slurp((dir_.path() / "A" / "out" / name).string());
    }
    std::vector<std::string> c_lines(const std::string& name) const {
        return data_lines(slurp((dir_.path() / "C" / "out" / name).string()));
    }
    TempDir dir_;
    tervane::testing::ProgramResult a_;
};

TEST_F(ContinuedFromStates, VelocitiesAndStressesOfTheDump) {
    run_a(kDecks + "/output/state_two.k");
    const auto c = run_c("");
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;

    // Node 1: the state file's coordinates and A's velocity (10 m/s in x) at that dump.
    std::istringstream state(a_file("tervane_state01.k"));
    std::string line;
    while (std::getline(state, line) && line != "*NODE") {
    }
    std::getline(state, line);
    std::vector<double> xyz;
    std::stringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');)
        xyz.push_back(std::stod(f));
    ASSERT_EQ(xyz.size(), 4u);
    const auto node = numbers(c_lines("node.out").at(0));
    ASSERT_GE(node.size(), 11u);
    EXPECT_EQ(node[1], 1);
    for (int d = 0; d < 3; ++d)
        expect_printed(node[static_cast<std::size_t>(2 + d)], xyz[static_cast<std::size_t>(1 + d)],
                       1e-3, "coordinate");
    EXPECT_NEAR(node[8], 10.0, 1e-5);

    // Element 1, point 1: the shear stresses stored for it. The normal stresses are not
    // compared: the state file's coordinates, printed to eight digits, leave a volume ratio off
    // 1 by about 1e-8, whose pressure (about 1e3 Pa) outweighs the box's stresses in free flight.
    const auto recs = records_of(a_file("tervane_state01.bin"));
    ASSERT_EQ(recs.size(), 4u);
    ASSERT_EQ(value<std::int32_t>(recs[2], 0), 1);
    ASSERT_EQ(value<std::int32_t>(recs[2], 2), 1);
    const auto element = numbers(c_lines("element.out").at(0));
    ASSERT_GE(element.size(), 9u);
    for (int k = 3; k < 6; ++k)
        expect_printed(element[static_cast<std::size_t>(3 + k)],
                       value<double>(recs[3], static_cast<std::size_t>(10 + k)), 1e-12, "shear");
}

TEST_F(ContinuedFromStates, PlasticFlowGoesOnFromTheDump) {
    run_a(kDecks + "/output/state_impact.k");
    const auto c = run_c("*BC_SYMMETRY\nZ, 0, 0, 0, 0.0\n");
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;

    // Node 1's first line holds its velocity from the velocity file.
    const auto velo = records_of(a_file("tervane_state_velo01.bin"));
    ASSERT_EQ(velo.size(), 4u);
    const std::size_t n = velo[2].size() / 4;
    std::size_t j = 0;
    while (j < n && value<std::int32_t>(velo[2], j) != 1)
        ++j;
    ASSERT_LT(j, n);
    const auto row = numbers(c_lines("node.out").at(0));
    ASSERT_EQ(row.at(1), 1);
    EXPECT_GT(std::fabs(value<double>(velo[3], 3 * j)), 10.0); // spreading at the impact end
    for (std::size_t d = 0; d < 3; ++d)
        expect_printed(row.at(8 + d), value<double>(velo[3], 3 * j + d), 1e-6, "velocity");

    // The points of element 1: shear stresses and plastic strain (history variable 1) as stored.
    const auto recs = records_of(a_file("tervane_state01.bin"));
    ASSERT_EQ(recs.size(), 4u);
    const auto elements = c_lines("element.out");
    double largest_plastic = 0.0;
    for (std::size_t p = 0; p < 8; ++p) {
        ASSERT_EQ(value<std::int32_t>(recs[2], 4 * p), 1);
        const auto row = numbers(elements.at(p));
        ASSERT_EQ(row.at(1), 1);
        ASSERT_EQ(row.at(2), static_cast<double>(p + 1));
        const std::size_t r0 = 83 * p;
        for (std::size_t k = 3; k < 6; ++k)
            expect_printed(row.at(3 + k), value<double>(recs[3], r0 + 10 + k), 1e5, "shear");
        const double plastic = value<double>(recs[3], r0 + 22);
        largest_plastic = std::max(largest_plastic, plastic);
        expect_printed(row.at(16), plastic, 1e-6, "plastic strain");
    }
    EXPECT_GT(largest_plastic, 0.05);

    // The points' energies enter the part's energy once: the same state file read once more
    // (as the set-up reads it twice, before and after the reference shapes) adds nothing.
    const std::string energies = c_lines("part.out").at(0);
    const auto again = run_c("*BC_SYMMETRY\nZ, 0, 0, 0, 0.0\n*INCLUDE_BINARY\n"
                             "../A/out/tervane_state01.bin\n");
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(c_lines("part.out").at(0), energies);
}

TEST_F(ContinuedFromStates, ShellPointsTakenBack) {
    // C's state, written at its first dump, holds A's shell points: stress, strain, thickness
    // and energy (the strip starts from rest in C only through the state file).
    run_a(kDecks + "/output/state_shells.k");
    const auto c = run_deck_in(
        dir_.path() / "C",
        "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-9\n*OUTPUT\n1.0e-9, 1.0e-9, 1.0e-9\n"
        "*OUTPUT_STATE\n100, 0\n*MAT_ELASTIC\n1, 7850, 2.1e11, 0.0\n*PART\n1, 1, 0, 0.01\n"
        "*BC_SYMMETRY\nX, 0, 0, 0, 0.0\n*INCLUDE\n../A/out/tervane_state01.k\n"
        "*INCLUDE_BINARY\n../A/out/tervane_state_velo01.bin\n*END\n");
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    const auto a = records_of(a_file("tervane_state01.bin"));
    const auto b = records_of(slurp((dir_.path() / "C" / "out" / "tervane_state01.bin").string()));
    ASSERT_EQ(a.size(), 4u);
    ASSERT_EQ(b.size(), 4u);
    ASSERT_EQ(value<std::int32_t>(a[1], 0), 1101);
    ASSERT_EQ(a[2], b[2]); // the same points in the same order
    const std::size_t n = a[2].size() / 16;
    double largest = 0.0;
    for (std::size_t j = 0; j < 6 * n; ++j)
        largest = std::max(largest, std::fabs(value<double>(a[3], 74 * (j / 6) + j % 6)));
    ASSERT_GT(largest, 1e6);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t k = 0; k < 12; ++k)
            EXPECT_NEAR(value<double>(b[3], 74 * p + k), value<double>(a[3], 74 * p + k),
                        (k < 6 ? 1e-9 * largest : 1e-12))
                << "point " << p << " value " << k;
        for (std::size_t k : {std::size_t{72}, std::size_t{73}})
            EXPECT_NEAR(value<double>(b[3], 74 * p + k), value<double>(a[3], 74 * p + k),
                        1e-6 * std::fabs(value<double>(a[3], 74 * p + k)))
                << "point " << p << " value " << k;
    }
}

TEST_F(ContinuedFromStates, ContactStateReadBackIntoTheSameSlots) {
    // The *INITIAL_CONTACT lines as the writer puts them are read and placed without a stop;
    // C's first dump, one cycle later, holds the same slots between the same triangles. (With a
    // frictionless penalty contact the pass finds these slots again by itself: where they land
    // is shown by the contact tests.)
    run_a(kDecks + "/output/state_contact.k");
    const auto c = run_deck_in(
        dir_.path() / "C",
        "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-8\n*OUTPUT\n1.0e-8, 1.0e-8, 1.0e-8\n"
        "*OUTPUT_STATE\n100, 0\n*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3\n*PART\n1, 1\n"
        "*PART\n2, 1\n*BC_MOTION\nP, 2, XYZ, 0\n*CONTACT\n1\nP, 1, P, 2, 0.0, 1.0e14\n"
        "*INCLUDE\n../A/out/tervane_state01.k\n*INCLUDE\n../A/out/tervane_state_contact01.k\n"
        "*INCLUDE_BINARY\n../A/out/tervane_state_velo01.bin\n*END\n");
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    auto slots = [](const std::string& text) {
        std::vector<std::string> keys;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.size() > 70 && line[0] != '*') keys.push_back(line.substr(0, 70));
        return keys;
    };
    const auto a = slots(a_file("tervane_state_contact01.k"));
    EXPECT_GT(a.size(), 10u);
    EXPECT_EQ(slots(slurp((dir_.path() / "C" / "out" / "tervane_state_contact01.k").string())), a);
}

TEST_F(ContinuedFromStates, ListedFilesThatCannotBeTakenStopTheRun) {
    run_a(kDecks + "/output/state_two.k");
    const fs::path out = dir_.path() / "A" / "out";
    const std::string seven("\x04\0\0\0\x07\0\0\0\x04\0\0\0", 12);
    std::ofstream(out / "seven.bin", std::ios::binary) << seven;
    std::ofstream(out / "empty.bin", std::ios::binary);
    const std::string whole = a_file("tervane_state01.bin");
    // Records of 4, 8, 2048 and 84992 bytes: cut 100 bytes into the third.
    std::ofstream(out / "cut.bin", std::ios::binary) << whole.substr(0, 12 + 16 + 4 + 100);
    std::ofstream(out / "cut_between.bin", std::ios::binary) << whole.substr(0, 12 + 16);
    std::ofstream(out / "mesh.tbm", std::ios::binary) << std::string("\xff\xff\xff\x7f", 4);
    std::ofstream(out / "mesh.TBM", std::ios::binary) << seven;
    struct Case {
        const char* file;
        const char* message;
        bool in_echo;
        int exit_code = 1;
    } cases[] = {
        {"seven.bin", "Error: *INCLUDE_BINARY file '../A/out/seven.bin' is not used", true},
        {"empty.bin", "Error: *INCLUDE_BINARY file '../A/out/empty.bin' is not used", true},
        {"missing.bin", "Can not find file", false},
        {"cut.bin", "Error: ../A/out/cut.bin: binary data end inside a record", false},
        {"cut_between.bin", "Error: ../A/out/cut_between.bin: binary data end inside a record",
         false},
        // A binary mesh is the newer parser's, not read here; the parser refuses this one.
        {"mesh.tbm", "File is not Tervane Binary Mesh format.", false},
        {"mesh.TBM", "Error: *INCLUDE_BINARY file '../A/out/mesh.TBM' is not used", true},
    };
    for (const Case& k : cases) {
        const auto c = run_c("", k.file);
        EXPECT_EQ(c.exitCode, k.exit_code) << k.file;
        EXPECT_NE((c.out + c.err).find(k.message), std::string::npos) << k.file << c.out << c.err;
        if (k.in_echo) {
            const std::string info = slurp((dir_.path() / "C" / "out" / "tervane.info").string());
            EXPECT_NE(info.find(std::string(" ") + k.message), std::string::npos) << k.file;
        }
    }
    // The classic reader leaves that mesh to its mesh import, which refuses it in the echo.
    const auto c = run_c("", "mesh.tbm", {tervane::testing::kClassicReader});
    EXPECT_EQ(c.exitCode, 1);
    const std::string refused = "Error: binary mesh file '../A/out/mesh.tbm' cannot be read: File "
                                "is not Tervane Binary Mesh format.";
    EXPECT_NE(c.out.find(refused), std::string::npos) << c.out << c.err;
    const std::string info = slurp((dir_.path() / "C" / "out" / "tervane.info").string());
    EXPECT_NE(info.find(" " + refused), std::string::npos);
}

// *INITIAL_STATE lines for point 3 of element 1 (a hexahedron): volume, F row by row, stress,
// strain, 23 history values, energy.
std::string initial_state(std::int32_t type, std::int32_t point, double energy) {
    return "*INITIAL_STATE\n1, " + std::to_string(type) + ", " + std::to_string(point) +
           ", 2, 1.5625e-8, 0\n1.0, 0.01, 0.002\n0.003, 1.0, 0.0\n0.0, 0.004, 1.0\n"
           "0, 0, 0, 0, 0, 0\n0, 0, 0, 0, 0, 0\n0.25, 0, 293, 0, 0, 0, 0, 0\n"
           "0, 0, 0, 0, 0, 0, 0, 0\n0, 0, 0, 0, 0, 0, 0, " +
           std::to_string(energy) + "\n";
}

TEST(InitialStateRun, TwoStatesOfOnePointKeepTheFirstEnergyOnce) {
    // Applied before and after the reference set-up: the part's energy is the first state's,
    // once, not the second's and not twice.
    tervane::testing::DeckRun r;
    const std::string deck =
        tervane::testing::replaced(slurp(kDecks + "/output/state_impact.k"),
                                   "*INITIAL_VELOCITY\nP, 1, 0.0, 0.0, -100.0\n", "");
    tervane::testing::run_deck_text(
        r, tervane::testing::with_before_end(deck,
                                             initial_state(2, 3, 5.0) + initial_state(2, 3, 7.0)));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto part = numbers(data_lines(r.file("part.out")).at(0));
    EXPECT_DOUBLE_EQ(part.at(10), 5.0);
    const auto recs = records_of(r.file("tervane_state01.bin"));
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(value<std::int32_t>(recs[2], 4 * 2 + 2), 3);
    EXPECT_EQ(value<double>(recs[3], 83 * 2 + 82), 5.0);
    EXPECT_EQ(value<double>(recs[3], 83 * 2 + 22), 0.25); // history 1 of the second state
}

TEST(InitialStateRun, WrongTypeOrPointStops) {
    struct Case {
        std::int32_t type, point;
        const char* message;
    } cases[] = {{1, 3, "Wrong element type specified for element"}, {2, 9, "Invalid number"}};
    for (const Case& k : cases) {
        tervane::testing::DeckRun r;
        tervane::testing::run_deck_with(r, kDecks + "/output/state_impact.k",
                                        initial_state(k.type, k.point, 1.0));
        EXPECT_EQ(r.res.exitCode, 1) << k.message;
        const std::string all = r.res.out + r.res.err;
        EXPECT_NE(all.find(k.message), std::string::npos) << all;
        EXPECT_NE(all.find("INITIAL_STATE"), std::string::npos) << all;
    }
}

} // namespace
