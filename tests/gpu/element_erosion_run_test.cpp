// Whole runs whose elements erode by the history criteria (plastic strain, temperature, damage)
// with the stress update in the element module on one host device, against the CPU path.

#include "core/named_arrays.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"
#include "support/result_rows.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

// The codes of the listed erosions, in list order.
std::vector<int> erosion_codes(const std::string& list) {
    std::vector<int> codes;
    for (const std::string& line : data_lines(list)) {
        std::istringstream in(line);
        std::string element, part, time;
        int code = 0;
        if (in >> element >> part >> time >> code) codes.push_back(code);
    }
    return codes;
}

// The pulled bar of make run made small, in Johnson-Cook metal, with one erosion criterion for
// every part: the real that sets it (4 plastic strain, 6 temperature, 7 damage) and its limit.
std::string eroding_bar(const std::string& material, int real, const std::string& limit) {
    const std::string jc = "*MAT_JC\n1, 8960, 117e9, 0.355\n";
    const std::string box = "1, 1, 60, 6, 6\n";
    std::string deck = slurp(kDecks + "/energy/bar_pull.k");
    if (deck.find(jc) == std::string::npos || deck.find(box) == std::string::npos) return {};
    deck.replace(deck.find(jc), jc.size(), material);
    deck.replace(deck.find(box), box.size(), "1, 1, 20, 3, 3\n");
    std::string reals[7] = {"0", "0", "0", "0", "0", "0", "0"};
    reals[real - 1] = limit;
    std::string criterion = "*EROSION_CRITERION\n1\n100, 0";
    for (int r = 0; r < 6; ++r)
        criterion += ", " + reals[r];
    criterion += "\n" + reals[6] + "\n";
    return criterion + deck;
}

// The *GPU runs take the element phases on the module, the CPU runs have no *GPU.
class ElementErosionRun : public ::testing::Test {
  protected:
    ScopedEnv modulePhases{"TERVANE_CPU_ELEMENT_PHASES", std::nullopt};
};

} // namespace

// Each criterion erodes part of the bar on the CPU with its own code; the module's criteria
// take the same elements at the same cycles: energies, part sums, the erosion list and every
// state file have the CPU run's bytes, on one thread and on four.
TEST_F(ElementErosionRun, HistoryCriteriaErodeAsOnTheCpu) {
    const char* const jc = "*MAT_JC\n1, 8960, 117e9, 0.355\n";
    // Damage that fails points only at 1, far past the limit; heating from the plastic work.
    const std::string jcDamage = "*PROP_DAMAGE_JC\n5, 1\n1.0\n*MAT_JC\n1, 8960, 117e9, 0.355, 5\n";
    const std::string jcThermal =
        "*PROP_THERMAL\n3, 1.7e-5, 385, 0, 0.9, 293\n*MAT_JC\n1, 8960, 117e9, 0.355, 0, 3\n";
    const struct {
        const char* name;
        std::string material;
        int real;
        const char* limit;
        int code;
    } cases[] = {
        {"plastic strain", jc, 4, "0.05", 9},
        {"temperature", jcThermal, 6, "300", 11},
        {"damage", jcDamage, 7, "0.05", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string deck = eroding_bar(c.material, c.real, c.limit);
        ASSERT_FALSE(deck.empty());
        DeckRun cpu, gpu, four;
        run_deck_text(cpu, deck);
        run_deck_text(gpu, "*GPU\n1, 1\n*SMP\n1\n" + deck);
        run_deck_text(four, "*GPU\n1, 1\n*SMP\n4\n" + deck);
        ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
        ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
        ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
        // The module ran the stress update itself.
        EXPECT_NE(gpu.file("gpu.info").find("-lhex stress"), std::string::npos)
            << gpu.file("gpu.info");
        const std::string list = cpu.file("eroded_elements.info");
        const std::vector<int> codes = erosion_codes(list);
        EXPECT_GT(codes.size(), 3u) << list;
        EXPECT_LT(codes.size(), 180u) << list;
        for (int code : codes)
            EXPECT_EQ(code, c.code) << list;
        EXPECT_EQ(list, gpu.file("eroded_elements.info"));
        EXPECT_EQ(list, four.file("eroded_elements.info"));
        for (const char* f : {"energy.out", "part.out"}) {
            const std::string x = cpu.file(f);
            ASSERT_FALSE(x.empty()) << f;
            EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
            EXPECT_TRUE(x == four.file(f)) << f << " differs on four threads";
        }
        std::size_t states = 0;
        for (const auto& entry : std::filesystem::directory_iterator(cpu.dir.path() / "out")) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".trv" || name == "tervane.trv") continue;
            EXPECT_TRUE(cpu.file(name) == gpu.file(name)) << name << " differs";
            ++states;
        }
        EXPECT_GT(states, 10u);
    }
}

// Nodal pressure smoothing runs in the modules' stress update, every cycle on one host device
// and split over two, and every second cycle (the sums carried between the cycles). Every run
// gives the CPU run's energy file.
TEST_F(ElementErosionRun, PressureSmoothingThroughTheModules) {
    std::string deck = eroding_bar("*MAT_METAL\n1, 8960, 117e9, 0.355\n", 4, "0");
    const std::string law = "65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n";
    ASSERT_NE(deck.find(law), std::string::npos);
    deck.replace(deck.find(law), law.size(), "1\n*CURVE\n1\n0, 65e6\n1, 421e6\n");
    struct Case {
        const char* interval;
        const char* gpu;
        bool moduleStress;
        bool oneDevice;
    };
    const Case cases[] = {
        {"1", "*GPU\n1, 1\n", true, true},
        {"1", "*GPU_ADVANCED\n0\n2, 0, 1\n0\n0\n0\n0\n0\n", true, false},
        {"2", "*GPU\n1, 1\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gpu) + "interval " + c.interval);
        const std::string smoothed =
            "*SMOOTH_PRESSURE\n\"s\"\n" + std::string(c.interval) + "\n" + deck;
        DeckRun cpu, gpu;
        run_deck_text(cpu, smoothed);
        run_deck_text(gpu, c.gpu + smoothed);
        ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
        ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
        const std::string info = gpu.file("gpu.info");
        EXPECT_NE(info.find("-lhex"), std::string::npos) << info;
        EXPECT_EQ(info.find("-lhex stress") != std::string::npos, c.moduleStress) << info;
        const std::string energy = cpu.file("energy.out");
        ASSERT_FALSE(energy.empty());
        EXPECT_TRUE(energy == gpu.file("energy.out")) << "energy.out differs";
        // Two devices add the halves' part work in another order, which can move the element
        // a part's extreme names; one device gives the CPU's part file.
        if (c.oneDevice) {
            EXPECT_TRUE(cpu.file("part.out") == gpu.file("part.out"));
        }
    }
}

// A metal that takes the smoothed pressure, whose damage then reads it in place of each point's
// own pressure. No deck field asks for the pressure (the material's word 105), so the runs are
// built in the test program and the word is set between the build and the time loop. Every
// cycle and every third (the sums of three cycles carried between distributions), the module's
// smoothing inside its stress update gives the CPU run's energies, part sums and erosions, and
// the smoothed pressure does change the run: without the word the energies and the part sums
// differ.
TEST_F(ElementErosionRun, SmoothedPressureReachesTheDamageAsOnTheCpu) {
    // A failure strain that grows with the pressure: 0.02 + 0.1 exp(1.5 p / sigma_eq).
    std::string bar = eroding_bar(
        "*PROP_DAMAGE_JC\n5, 1\n0.02, 0.1, 1.5\n*MAT_METAL\n1, 8960, 117e9, 0.355, 5\n", 4,
        "0");
    const std::string law = "65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n";
    ASSERT_NE(bar.find(law), std::string::npos);
    bar.replace(bar.find(law), law.size(), "1\n*CURVE\n1\n0, 65e6\n1, 421e6\n");
    struct Files {
        std::string energy, parts, eroded, info;
    };
    const auto run = [](const std::string& text, bool take) {
        InProcessRun r;
        r.build(text);
        if (take) tervane::at(tervane::ip_mat_parm, 105) = 1.0;
        r.run();
        return Files{r.file("energy.out"), r.file("part.out"), r.file("eroded_elements.info"),
                     r.file("gpu.info")};
    };
    for (const char* interval : {"1", "3"}) {
        SCOPED_TRACE(std::string("interval ") + interval);
        const std::string deck = "*SMOOTH_PRESSURE\n\"s\"\n" + std::string(interval) + "\n" + bar;
        const Files cpu = run(deck, true);
        const Files gpu = run("*GPU\n1, 1\n" + deck, true);
        const Files plain = run(deck, false);
        EXPECT_NE(gpu.info.find("-lhex stress"), std::string::npos) << gpu.info;
        ASSERT_FALSE(cpu.energy.empty());
        EXPECT_TRUE(cpu.energy == gpu.energy) << "energy.out differs";
        EXPECT_TRUE(cpu.parts == gpu.parts) << "part.out differs";
        EXPECT_EQ(cpu.eroded, gpu.eroded);
        EXPECT_TRUE(cpu.energy != plain.energy) << "the smoothed pressure changed nothing";
        EXPECT_TRUE(cpu.parts != plain.parts) << "the smoothed pressure changed nothing";
    }
}

// Node splitting under the smoothed pressure: the four-hexahedron bar whose damage opens its
// three inner planes, in a metal whose damage reads the smoothed pressure (word 105 set in the
// test program, as above). A split node averages together with the node that answers for it,
// and which node that is changes as the cracks open. The module's smoothing on one host device
// gives the CPU run's energies, part sums (crack area included), node and element histories,
// on one thread and on four; the cracks do open, and the smoothed pressure changes the run.
TEST_F(ElementErosionRun, SplitNodesAverageTheirPressureAsOnTheCpu) {
    const std::string jc = "*MAT_JC\n1, 8960, 117e9, 0.355, 1\n"
                           "65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n"
                           "*PROP_DAMAGE_CL\n1, 2\n3.0e5\n";
    std::string bar = slurp(kDecks + "/fracture/split_bar.k");
    ASSERT_NE(bar.find(jc), std::string::npos);
    bar.replace(bar.find(jc), jc.size(),
                "*PROP_DAMAGE_JC\n1, 2\n0.005, 0.01, 1.5\n*MAT_METAL\n1, 8960, 117e9, 0.355, 1\n"
                "1\n*CURVE\n1\n0, 65e6\n1, 421e6\n");
    const std::string deck = "*SMOOTH_PRESSURE\n\"s\"\n1\n" + bar;
    const char* const names[] = {"energy.out", "part.out", "node.out", "element.out"};
    const auto run = [&](const std::string& text, bool take) {
        InProcessRun r;
        r.build(text);
        if (take) tervane::at(tervane::ip_mat_parm, 105) = 1.0;
        r.run();
        std::vector<std::string> files;
        for (const char* name : names)
            files.push_back(r.file(name));
        files.push_back(r.file("gpu.info"));
        return files;
    };
    const auto cpu = run(deck, true);
    const auto one = run("*GPU\n1, 1\n*SMP\n1\n" + deck, true);
    const auto four = run("*GPU\n1, 1\n*SMP\n4\n" + deck, true);
    const auto plain = run(deck, false);
    EXPECT_NE(one.back().find("-lhex stress"), std::string::npos) << one.back();
    // Part 1's crack area (column 28 of part.out) at the end.
    double crack = 0.0;
    for (const auto& row : result_rows(cpu[1]))
        if (row.size() > 27 && row[1] == 1.0) crack = row[27];
    EXPECT_GT(crack, 0.0) << "no crack opened";
    for (std::size_t k = 0; k < std::size(names); ++k) {
        SCOPED_TRACE(names[k]);
        ASSERT_FALSE(cpu[k].empty());
        EXPECT_TRUE(cpu[k] == one[k]) << "differs on one thread";
        EXPECT_TRUE(cpu[k] == four[k]) << "differs on four threads";
    }
    EXPECT_TRUE(cpu[0] != plain[0]) << "the smoothed pressure changed nothing";
}
