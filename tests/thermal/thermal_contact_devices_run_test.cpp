// Heat across contacts and *MERGE ties, and the models' plastic heat, while the element modules
// (on a host device) run the kinematics, the stress update and the forces: the runs give the CPU
// elements' files byte for byte.
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

// Column k of the part.out header named name.
std::size_t column(const std::string& text, const std::string& name) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#    time", 0) != 0) continue;
        std::istringstream cells(line.substr(1));
        std::size_t k = 0;
        for (std::string cell; std::getline(cells, cell, '|'); ++k) {
            const auto a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            if (a != std::string::npos && cell.substr(a, b - a + 1) == name) return k;
        }
    }
    return 0;
}

// The thermal energy of one part, line after line of part.out.
std::vector<double> thermal_energy(const std::string& text, int part) {
    const std::size_t c = column(text, "thermal");
    std::vector<double> out;
    if (c == 0) return out;
    for (const auto& r : result_rows(text))
        if (static_cast<int>(r[1]) == part) out.push_back(r[c]);
    return out;
}

// The data lines of dt.out without their last field (the wall-clock time).
std::vector<std::string> without_clock(const std::string& text) {
    std::vector<std::string> lines = data_lines(text);
    for (std::string& l : lines)
        l.erase(l.find_last_not_of(' ', l.find_last_of(' ')) + 1);
    return lines;
}

// Every file the reference run wrote, the same bytes in the other run; the run's information
// files, the result index (a date) and the continuation database (which holds the device
// state) aside.
void expect_same_files(const DeckRun& ref, const DeckRun& other) {
    const std::set<std::string> aside = {
        "tervane.info", "tervane.attn",           "tervane.launcher",      "gpu.info",
        "tervane.trv",  "tervane_database01.bin", "tervane_database01.dat"};
    std::size_t compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ref.dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        if (aside.count(name) != 0) continue;
        if (name == "dt.out")
            EXPECT_EQ(without_clock(ref.file(name)), without_clock(other.file(name)));
        else
            EXPECT_TRUE(ref.file(name) == other.file(name)) << name << " differs";
        ++compared;
    }
    EXPECT_GE(compared, 8u);
}

const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/thermal/contact_blocks.k";

// A third block (350 K) held under the lower one and tied to it by *MERGE; the state files
// carry the points' internal energies, into which the tie pass books its heat.
const std::string kTies = "*COMPONENT_BOX\n3, 3, 3, 3, 1\n0, 0, -0.01, 0.03, 0.03, 0.0\n"
                          "*PART\n3, 1\n*BC_MOTION\nP, 3, XYZ, 0\n*MERGE\nP, 1, P, 3\n"
                          "*INITIAL_TEMPERATURE\n6, 3, 0, 350.0\n*OUTPUT_STATE\n100, 0\n";

// A heat flux onto the hot block's faces as well: the thermal step books it into the points'
// internal energies too.
const std::string kLoad = "*LOAD_THERMAL_SURFACE\n1, 6, 2, 9, 1.0e7\n0, 0\n"
                          "*CURVE\n9\n0.0, 1.0\n1.0, 1.0\n";

class ThermalContactDevices : public ::testing::Test {
  protected:
    ScopedEnv moduleRuns{"TERVANE_CPU_ELEMENT_PHASES", std::nullopt};
};

// The blocks of contact_blocks.k exchange heat through the contact every cycle, plainly, with a
// tied third block, with a surface load besides, and with the contact's search on the device
// (its points then hold their targets by slot): the element modules give the files of the CPU
// elements with the same contact path.
TEST_F(ThermalContactDevices, ElementModulesGiveTheCpuElementsFiles) {
    const struct {
        const char* name;
        const char* reference; // GPU commands of the CPU-elements run
        const char* modules;   // the same with the element modules
        const std::string extra;
    } cases[] = {
        {"contact", "", "*GPU\n1, 1\n", ""},
        {"contact and ties", "", "*GPU\n1, 1\n", kTies},
        {"ties and a surface load", "", "*GPU\n1, 1\n", kTies + kLoad},
        {"device contact", "*GPU\n0, 0, 0, 1\n", "*GPU\n0, 1, 0, 1\n", ""},
    };
    double plain_gain = 0.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string deck = with_before_end(slurp(kDeck), c.extra);
        DeckRun cpu, one, four;
        run_deck_text(cpu, c.reference + deck);
        run_deck_text(one, c.modules + std::string("*SMP\n1\n") + deck);
        run_deck_text(four, c.modules + std::string("*SMP\n4\n") + deck);
        ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
        ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
        ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
        const std::string info = one.file("gpu.info");
        EXPECT_NE(info.find("-lhex stress"), std::string::npos) << info;
        // The case is one where heat moves: the cold block (part 1) gains, the hot one loses.
        const auto cold = thermal_energy(cpu.file("part.out"), 1);
        const auto hot = thermal_energy(cpu.file("part.out"), 2);
        ASSERT_GE(cold.size(), 10u);
        ASSERT_EQ(hot.size(), cold.size());
        EXPECT_GT(cold.back() - cold.front(), 100.0);
        EXPECT_LT(hot.back() - hot.front(), -100.0);
        // The device search takes its own sample points (a contact area some 8 % smaller
        // here), but the heat must cross between the faces the points touch.
        const double gain = cold.back() - cold.front();
        if (std::string(c.name) == "contact") plain_gain = gain;
        if (std::string(c.name) == "device contact") {
            EXPECT_NEAR(gain, plain_gain, 0.1 * plain_gain);
        }
        if (!c.extra.empty()) {
            const auto tied = thermal_energy(cpu.file("part.out"), 3);
            ASSERT_EQ(tied.size(), cold.size());
            EXPECT_LT(tied.back(), tied.front());
            EXPECT_FALSE(cpu.file("tervane_state01.bin").empty());
        }
        expect_same_files(cpu, one);
        expect_same_files(cpu, four);
    }
}

} // namespace

// The copper blocks of contact/two_boxes.k, the upper one (500 K) hitting the lower one
// (300 K) at 200 m/s, so that both flow plastically and heat up: the models' plastic heat
// must reach the host's temperatures from the element modules as from the CPU elements, and
// the contact's heat comes on top.
TEST_F(ThermalContactDevices, PlasticHeatOfTheModulesReachesTheHost) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/contact/two_boxes.k");
    const auto swap = [&deck](const std::string& from, const std::string& to) {
        ASSERT_NE(deck.find(from), std::string::npos) << from;
        deck.replace(deck.find(from), from.size(), to);
    };
    swap("*TIME\n1.0e-6\n*OUTPUT\n1.0e-7, 1.0e-7, 1.0e-5\n", "*TIME\n3.0e-5\n*OUTPUT\n2.0e-6\n");
    swap("*MAT_JC\n1, 8960, 117e9, 0.355\n",
         "*PROP_THERMAL\n1, 0.0, 400.0, 1.0e2, 0.9, 350.0, 0.0, 1\n"
         "*MAT_JC\n1, 8960, 117e9, 0.355, 0, 1\n");
    for (const char* z : {"0.101\n", "0.101\n", "0.101\n", "0.101\n"})
        swap(z, "0.1002\n"); // 0.2 mm apart
    for (const char* z : {"0.201\n", "0.201\n", "0.201\n", "0.201\n"})
        swap(z, "0.2002\n");
    swap("-10.0", "-200.0");
    if (HasFatalFailure()) return;
    deck += "*INITIAL_TEMPERATURE\n6, 1, 0, 300.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 500.0\n"
            "*CURVE\n3\n0.0, 1.0e8\n1.0e12, 1.0e8\n*CONTACT\n5\nP, 1, P, 2, 0.0, 1.0e12\n"
            "0, 0, 0, 0, 0, 0, 0\n0, 0, 3, 30.0\n*END\n";
    DeckRun cpu, modules;
    run_deck_text(cpu, deck);
    run_deck_text(modules, "*GPU\n1, 1\n" + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(modules.res.exitCode, 0) << modules.res.out << modules.res.err;
    EXPECT_NE(modules.file("gpu.info").find("-lhex stress"), std::string::npos);
    // Some 1.7 kJ of plastic heat in all (part 0); heat also crosses the contact.
    const auto all = thermal_energy(cpu.file("part.out"), 0);
    const auto cold = thermal_energy(cpu.file("part.out"), 1);
    ASSERT_GE(all.size(), 10u);
    EXPECT_GT(all.back() - all.front(), 1000.0);
    EXPECT_GT(cold.back() - cold.front(), all.back() - all.front());
    expect_same_files(cpu, modules);
}
