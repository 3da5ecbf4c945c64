// Whole runs with the solid element phases on one host device against the CPU path.

#include "solver/energy_columns.hpp"
#include "support/deck_run.hpp"
#include "support/scoped_env.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;
const char* kGpu = "*GPU\n1, 1\n";

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Every number of every line of two energy files within rel of each other.
void expect_energies_close(const DeckRun& a, const DeckRun& b, double rel) {
    const auto ea = data_lines(a.file("energy.out")), eb = data_lines(b.file("energy.out"));
    ASSERT_EQ(ea.size(), eb.size());
    ASSERT_GT(ea.size(), 5u);
    for (std::size_t l = 0; l < ea.size(); ++l) {
        std::istringstream sa(ea[l]), sb(eb[l]);
        double x = 0, y = 0;
        while (sa >> x && sb >> y)
            EXPECT_LE(std::abs(x - y), rel * std::abs(x)) << ea[l] << "\n" << eb[l];
    }
}

// The time, part, volume and mass columns of every part.out line: the same text.
void expect_same_masses(const DeckRun& a, const DeckRun& b) {
    const auto pa = data_lines(a.file("part.out")), pb = data_lines(b.file("part.out"));
    ASSERT_EQ(pa.size(), pb.size());
    ASSERT_GT(pa.size(), 5u);
    for (std::size_t l = 0; l < pa.size(); ++l) {
        std::istringstream sa(pa[l]), sb(pb[l]);
        for (int k = 0; k < 6; ++k) {
            std::string x, y;
            sa >> x;
            sb >> y;
            EXPECT_EQ(x, y) << pa[l] << "\n" << pb[l];
        }
    }
}

// The decks with *GPU run their element phases on the module, those without on the CPU.
class ElementPhasesRun : public ::testing::Test {
  protected:
    ScopedEnv moduleRuns{"TERVANE_CPU_ELEMENT_PHASES", std::nullopt};
};

// The pulled bar of make run: its kinematics and forces through the element module give the
// CPU run's energies and part sums; the console says once that the phases run on host devices
// and gpu.info shows the element module.
TEST_F(ElementPhasesRun, BarPullGivesTheCpuResults) {
    const std::string deck = slurp(kDecks + "/energy/bar_pull.k");
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, std::string(kGpu) + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    EXPECT_EQ(
        occurrences(gpu.res.out, " No GPU device found: the GPU phases run on host devices\n"), 1u)
        << gpu.res.out;
    expect_energies_close(cpu, gpu, 1e-6);
    // The host device runs the CPU's arithmetic: the part sums and a state of the result
    // database are the same bytes.
    for (const char* f : {"part.out", "tervane_0040.trv"}) {
        const std::string x = cpu.file(f);
        ASSERT_FALSE(x.empty()) << f;
        EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
    }
    const std::string info = gpu.file("gpu.info");
    for (const char* s : {"  Element processing:     ", "-lhex strains", "-lhex forces"})
        EXPECT_NE(info.find(s), std::string::npos) << s << "\n" << info;
}

// The data lines of a text file without their last field (the wall-clock time of dt.out).
std::vector<std::string> without_last_field(const std::string& text) {
    std::vector<std::string> lines = data_lines(text);
    for (std::string& l : lines)
        l.erase(l.find_last_not_of(' ', l.find_last_of(' ')) + 1);
    return lines;
}

// The same deck on 1 and 4 threads through the module: every text result file the same bytes
// (dt.out apart from its wall-clock column).
TEST_F(ElementPhasesRun, BarPullSameBytesOnOneAndFourThreads) {
    const std::string deck = slurp(kDecks + "/energy/bar_pull.k");
    DeckRun one, four;
    run_deck_text(one, std::string(kGpu) + "*SMP\n1\n" + deck);
    run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
    ASSERT_EQ(one.res.exitCode, 0) << one.res.out << one.res.err;
    ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(one.dir.path() / "out")) {
        if (entry.path().extension() != ".out") continue;
        const std::string name = entry.path().filename().string();
        if (name == "dt.out")
            EXPECT_EQ(without_last_field(one.file(name)), without_last_field(four.file(name)));
        else
            EXPECT_TRUE(one.file(name) == four.file(name)) << name << " differs";
        ++files;
    }
    EXPECT_GE(files, 3u);
}

// The bar over the host devices that *GPU_ADVANCED names for the elements: gpu.info shows the
// split, every element is on one device (the energies of the one-device run, whose sums
// associate the nodal forces otherwise), and a run repeats its bytes on any thread count.
TEST_F(ElementPhasesRun, BarPullOverSeveralDevicesGivesTheOneDeviceResults) {
    std::string deck = slurp(kDecks + "/energy/bar_pull.k");
    const std::string time = "*TIME\n2.0e-4\n";
    ASSERT_NE(deck.find(time), std::string::npos);
    deck.replace(deck.find(time), time.size(), "*TIME\n1.0e-4\n");
    const auto on = [&](const char* devices, int threads) {
        return std::string("*GPU_ADVANCED\n0\n") + devices + "\n0\n0\n0\n0\n0\n*SMP\n" +
               std::to_string(threads) + "\n" + deck;
    };
    DeckRun one, two, twoAgain, three;
    run_deck_text(one, on("1, 0", 1));
    run_deck_text(two, on("2, 0, 1", 1));
    run_deck_text(twoAgain, on("2, 0, 1", 4));
    run_deck_text(three, on("3, 0, 1, 2", 2));
    for (const DeckRun* r : {&one, &two, &twoAgain, &three})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    EXPECT_THAT(one.file("gpu.info"), ::testing::HasSubstr("[device 0]\n"));
    EXPECT_THAT(two.file("gpu.info"), ::testing::HasSubstr("  Element processing:     "));
    EXPECT_THAT(two.file("gpu.info"), ::testing::HasSubstr("[device 0 (50%), 1 (50%)]\n"));
    const std::string info = three.file("gpu.info");
    const std::size_t row = info.find("  Element processing:     ");
    ASSERT_NE(row, std::string::npos) << info;
    EXPECT_EQ(occurrences(info.substr(row, info.find('\n', row) - row), "(33%)"), 3u) << info;
    expect_energies_close(one, two, 1e-6);
    expect_energies_close(one, three, 1e-6);
    expect_same_masses(one, three);
    for (const char* name : {"energy.out", "part.out"})
        EXPECT_TRUE(two.file(name) == twoAgain.file(name)) << name << " differs";
}

// The bar under stiffness damping with a decay time: the damping stress enters the module's
// forces and its work the energies as on the CPU.
TEST_F(ElementPhasesRun, StiffnessDampedBarGivesTheCpuResults) {
    const std::string deck = with_before_end(slurp(kDecks + "/energy/bar_pull.k"),
                                             "*LOAD_DAMPING\nP, 1, 0, 4.0e5, 1.0e-6\n");
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, std::string(kGpu) + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    // The CPU takes the damping stress off its stress again (not always to the same bits);
    // the module never puts it into the kept stress.
    expect_energies_close(cpu, gpu, 1e-6);
    expect_same_masses(cpu, gpu);
    // The damping did work.
    const auto energy = data_lines(gpu.file("energy.out"));
    EXPECT_GT(std::stod(energytest::energy_col(energy.back(), 14)), 0.0) << energy.back();
}

// Hexahedra and tetrahedra of two materials with strain erosion mid-run: the module's runs
// match the CPU run and erode the same elements.
TEST_F(ElementPhasesRun, MixedFamiliesWithErosionGiveTheCpuResults) {
    const std::string deck = slurp(kDecks + "/app/threads.k");
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, std::string(kGpu) + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    EXPECT_NE(gpu.file("gpu.info").find("-ltet forces"), std::string::npos);
    expect_energies_close(cpu, gpu, 1e-6);
    for (const char* f : {"part.out", "eroded_elements.info"}) {
        const std::string x = cpu.file(f);
        ASSERT_FALSE(x.empty()) << f;
        EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
    }
}

} // namespace

// The pulled bar in elastic material, plain and with a strain erosion limit the pull reaches:
// the stress update runs on the module (gpu.info has its row) and gives the CPU run's
// energies, part sums, state and erosion list; on four threads the same energy bytes.
TEST_F(ElementPhasesRun, ElasticBarStressUpdateOnTheModuleGivesTheCpuResults) {
    const std::string jc = "*MAT_JC\n1, 8960, 117e9, 0.355\n65e6, 356e6, 0.37, 0.013, 1.05, 293, "
                           "1377, 1\n*PART\n1, 1\n";
    std::string base = slurp(kDecks + "/energy/bar_pull.k");
    const std::size_t at = base.find(jc);
    ASSERT_NE(at, std::string::npos);
    const struct {
        const char* name;
        const char* part;
    } cases[] = {{"plain", "1, 1\n"}, {"eroding", "1, 1, 0, 0, 0, 0, 0.004\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string deck = std::string(base).replace(
            at, jc.size(), std::string("*MAT_ELASTIC\n1, 8960, 117e9, 0.355\n*PART\n") + c.part);
        DeckRun cpu, gpu, four;
        run_deck_text(cpu, deck);
        run_deck_text(gpu, std::string(kGpu) + "*SMP\n1\n" + deck);
        run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
        ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
        ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
        ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
        EXPECT_NE(gpu.file("gpu.info").find("-lhex stress"), std::string::npos)
            << gpu.file("gpu.info");
        expect_energies_close(cpu, gpu, 1e-6);
        for (const char* f : {"part.out", "tervane_0040.trv"}) {
            const std::string x = cpu.file(f);
            ASSERT_FALSE(x.empty()) << f;
            EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
        }
        EXPECT_TRUE(gpu.file("energy.out") == four.file("energy.out"));
        const std::string eroded = cpu.file("eroded_elements.info");
        EXPECT_EQ(eroded, gpu.file("eroded_elements.info"));
        if (std::string(c.name) == "eroding") {
            EXPECT_GT(std::count(eroded.begin(), eroded.end(), '\n'), 3) << eroded;
        }
    }
}

// The line of the run's closing summary that starts with what.
std::string summary_line(const std::string& out, const std::string& what) {
    const std::size_t at = out.find(what);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// The pulled bar in its Johnson-Cook metal, plain and with Johnson-Cook damage that fails
// elements by their points: the stress update runs on the module and gives the CPU run's
// energies, part sums and state byte for byte (so the elements go at the same cycles), the same
// eroded mass, no listed erosions where the CPU lists none, and on four threads the same bytes.
TEST_F(ElementPhasesRun, JohnsonCookBarStressUpdateOnTheModuleGivesTheCpuResults) {
    const std::string jc = "*MAT_JC\n1, 8960, 117e9, 0.355\n";
    const std::string base = slurp(kDecks + "/energy/bar_pull.k");
    const std::size_t at = base.find(jc);
    ASSERT_NE(at, std::string::npos);
    const struct {
        const char* name;
        const char* material;
    } cases[] = {{"plain", "*MAT_JC\n1, 8960, 117e9, 0.355\n"},
                 {"damage", "*PROP_DAMAGE_JC\n5, 1\n0.05\n*MAT_JC\n1, 8960, 117e9, 0.355, 5\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string deck = std::string(base).replace(at, jc.size(), c.material);
        DeckRun cpu, gpu, four;
        run_deck_text(cpu, deck);
        run_deck_text(gpu, std::string(kGpu) + "*SMP\n1\n" + deck);
        run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
        ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
        ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
        ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
        EXPECT_NE(gpu.file("gpu.info").find("-lhex stress"), std::string::npos)
            << gpu.file("gpu.info");
        for (const char* f : {"energy.out", "part.out"}) {
            const std::string x = cpu.file(f);
            ASSERT_FALSE(x.empty()) << f;
            EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
        }
        EXPECT_TRUE(gpu.file("energy.out") == four.file("energy.out"));
        EXPECT_EQ(cpu.file("eroded_elements.info"), gpu.file("eroded_elements.info"));
        const std::string eroded = summary_line(cpu.res.out, "eroded mass");
        EXPECT_EQ(eroded, summary_line(gpu.res.out, "eroded mass"));
        // The summary only has the line when mass went.
        if (std::string(c.name) == "damage") {
            EXPECT_FALSE(eroded.empty()) << cpu.res.out;
        }
        EXPECT_TRUE(cpu.file("tervane_0040.trv") == gpu.file("tervane_0040.trv"));
    }
}

namespace {

// Every numbered state file of the CPU run has the same bytes in the module's run.
void expect_same_state_files(const DeckRun& cpu, const DeckRun& gpu) {
    std::size_t states = 0;
    for (const auto& entry : std::filesystem::directory_iterator(cpu.dir.path() / "out")) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".trv" || name == "tervane.trv") continue;
        EXPECT_TRUE(cpu.file(name) == gpu.file(name)) << name << " differs";
        ++states;
    }
    EXPECT_GT(states, 10u);
}

// The metal models of the pulled bar: the material text that replaces its Johnson-Cook metal
// (its law lines apart); the damage cases fail elements by their points mid-run.
const char* const kJcDamage = "*PROP_DAMAGE_JC\n5, 1\n0.05\n";
const char* const kZaThermal = "*PROP_THERMAL\n3, 1.7e-5, 385, 0, 0.9, 293\n";
const char* const kZaLaw = "50e6, 0, 1, 400e6, 0.45, 800e6, 0, 0\n0, 0, 0.004, 0.0002, 1\n";
const char* const kMetalCurve = "1\n*CURVE\n1\n0, 65e6\n1, 421e6\n";
const char* const kJcLaw = "65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n";

const std::string kMetalDecks[][2] = {
    {"*MAT_METAL\n1, 8960, 117e9, 0.355\n", kMetalCurve},
    {std::string(kJcDamage) + "*MAT_METAL\n1, 8960, 117e9, 0.355, 5\n", kMetalCurve},
    {"*MAT_JC_FIELD\n1, 8960, 117e9, 0.355\n", kJcLaw},
    {std::string(kZaThermal) + "*MAT_ZA\n1, 8960, 117e9, 0.355, 0, 3\n", kZaLaw},
    {std::string(kJcDamage) + kZaThermal + "*MAT_ZA\n1, 8960, 117e9, 0.355, 5, 3\n", kZaLaw},
    {"*MAT_HSS\n1, 8960, 117e9, 0.355\n", "65e6, 356e6, 0.37, 0, 0, 0\n"},
    {std::string(kJcDamage) + "*MAT_HSS\n1, 8960, 117e9, 0.355, 5\n",
     "65e6, 356e6, 0.37, 0, 0, 0\n"},
};

class MetalBarStressUpdate : public ElementPhasesRun,
                             public ::testing::WithParamInterface<std::size_t> {};

const char* const kMetalNames[] = {"Metal",      "MetalJcDamage", "JcField",    "Za",
                                   "ZaJcDamage", "Hss",           "HssJcDamage"};
static_assert(std::size(kMetalNames) == std::size(kMetalDecks));

} // namespace

// A small pulled bar in each metal model, plain and with damage that fails elements: the stress
// update runs on the module and every result file the run writes (energies, part sums, erosion
// list, eroded mass, each state file) has the CPU run's bytes; on four threads the same energy
// bytes. ZA's thermal energy column reads its points' temperatures; the damage cases' state
// files hold failed elements' strain rates and the start state the models' initial history.
TEST_P(MetalBarStressUpdate, GivesTheCpuResults) {
    const std::size_t k = GetParam();
    const std::string jc = "*MAT_JC\n1, 8960, 117e9, 0.355\n" + std::string(kJcLaw);
    const std::string box = "1, 1, 60, 6, 6\n";
    std::string deck = slurp(kDecks + "/energy/bar_pull.k");
    ASSERT_NE(deck.find(jc), std::string::npos);
    ASSERT_NE(deck.find(box), std::string::npos);
    deck.replace(deck.find(jc), jc.size(), kMetalDecks[k][0] + kMetalDecks[k][1]);
    deck.replace(deck.find(box), box.size(), "1, 1, 20, 3, 3\n");
    DeckRun cpu, gpu, four;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, std::string(kGpu) + "*SMP\n1\n" + deck);
    run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    ASSERT_EQ(four.res.exitCode, 0) << four.res.out << four.res.err;
    EXPECT_NE(gpu.file("gpu.info").find("-lhex stress"), std::string::npos) << gpu.file("gpu.info");
    for (const char* f : {"energy.out", "part.out"}) {
        const std::string x = cpu.file(f);
        ASSERT_FALSE(x.empty()) << f;
        EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
    }
    EXPECT_TRUE(gpu.file("energy.out") == four.file("energy.out"));
    EXPECT_EQ(cpu.file("eroded_elements.info"), gpu.file("eroded_elements.info"));
    const std::string eroded = summary_line(cpu.res.out, "eroded mass");
    EXPECT_EQ(eroded, summary_line(gpu.res.out, "eroded mass"));
    const bool fails = std::string(kMetalNames[k]).find("Damage") != std::string::npos;
    EXPECT_EQ(!eroded.empty(), fails) << cpu.res.out;
    // The pull makes every model flow: plastic work in the last energy line.
    const auto energy = data_lines(cpu.file("energy.out"));
    EXPECT_GT(std::stod(energytest::energy_col(energy.back(), 3)), 1.0) << energy.back();
    expect_same_state_files(cpu, gpu);
}

INSTANTIATE_TEST_SUITE_P(Models, MetalBarStressUpdate,
                         ::testing::Range<std::size_t>(0, std::size(kMetalDecks)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(kMetalNames[info.param]);
                         });

// The bar under selective mass scaling, plain and with strain erosion mid-run: the scaled
// system's solve runs on the conjugate-gradient module (gpu.info lists it) and every result
// file has the CPU run's bytes.
TEST_F(ElementPhasesRun, SmsBarSolvesOnTheConjugateGradientModuleWithTheCpuResults) {
    const std::string base = slurp(kDecks + "/energy/bar_sms.k");
    const std::string part = "*PART\n1, 1\n";
    ASSERT_NE(base.find(part), std::string::npos);
    for (const char* c : {"1, 1\n", "1, 1, 0, 0, 0, 0, 0.0005\n"}) {
        SCOPED_TRACE(c);
        const std::string deck =
            std::string(base).replace(base.find(part), part.size(), std::string("*PART\n") + c);
        DeckRun cpu, gpu;
        run_deck_text(cpu, deck);
        run_deck_text(gpu, std::string(kGpu) + deck);
        ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
        ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
        const std::string info = gpu.file("gpu.info");
        for (const char* s : {"  Selective mass scaling: ", "\n   sms "})
            EXPECT_NE(info.find(s), std::string::npos) << s << "\n" << info;
        for (const char* f : {"energy.out", "part.out"}) {
            const std::string x = cpu.file(f);
            ASSERT_FALSE(x.empty()) << f;
            EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
        }
        const std::string eroded = cpu.file("eroded_elements.info");
        EXPECT_EQ(eroded, gpu.file("eroded_elements.info"));
        EXPECT_EQ(eroded.empty(), std::string(c) == "1, 1\n") << eroded;
        expect_same_state_files(cpu, gpu);
    }
}

namespace {

// A benchmark box of quadratic or cubic hexahedra made small and stretched from its centre.
std::string small_box(const std::string& name) {
    std::string deck = slurp(kDecks + "/benchmark/" + name + ".k");
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"term = 0.2", "term = 2.0e-3"},
          {"dx   = 20", "dx   = 4"},
          {"dy   = 20", "dy   = 3"},
          {"dz   = 10", "dz   = 2"}}) {
        if (deck.find(from) == std::string::npos) return {};
        deck.replace(deck.find(from), from.size(), to);
    }
    return with_before_end(
        deck, "*INITIAL_VELOCITY\nP, 1, 0, 0, 0, 0, 0, 0\n0.5, 0.5, 0.25, 400.0, 0, 0\n");
}

} // namespace

// The quadratic and cubic hexahedron benchmark boxes: kinematics, stress update and forces on
// the module give the CPU run's energies, part sums and states byte for byte (the cubic
// hexahedron's element sizes, which its kinematics give, set the time step), on four threads
// the same energy bytes.
TEST_F(ElementPhasesRun, QuadraticAndCubicBenchmarkBoxesGiveTheCpuResults) {
    for (const auto& [name, tag] :
         {std::pair<const char*, const char*>{"t2", "-qhex"}, {"t3", "-chex"}}) {
        SCOPED_TRACE(name);
        const std::string deck = small_box(name);
        ASSERT_FALSE(deck.empty());
        DeckRun cpu, gpu, four;
        run_deck_text(cpu, deck);
        run_deck_text(gpu, std::string(kGpu) + "*SMP\n1\n" + deck);
        run_deck_text(four, std::string(kGpu) + "*SMP\n4\n" + deck);
        for (const DeckRun* r : {&cpu, &gpu, &four})
            ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
        const std::string info = gpu.file("gpu.info");
        for (const char* phase : {" strains", " stress", " forces"})
            EXPECT_NE(info.find(std::string(tag) + phase), std::string::npos) << phase << info;
        for (const char* f : {"energy.out", "part.out", "dt.out"}) {
            const std::string x = cpu.file(f);
            ASSERT_FALSE(x.empty()) << f;
            if (std::string(f) == "dt.out")
                EXPECT_EQ(without_last_field(x), without_last_field(gpu.file(f)));
            else
                EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
        }
        EXPECT_TRUE(gpu.file("energy.out") == four.file("energy.out"));
        expect_same_state_files(cpu, gpu);
        const auto energy = data_lines(cpu.file("energy.out"));
        EXPECT_GT(std::stod(energytest::energy_col(energy.back(), 3)), 1.0) << energy.back();
    }
}

// All nine solid families in one bar, sharing the cells' corner nodes across families: plain,
// under stiffness damping, under selective mass scaling, with a strain erosion limit that
// every order reaches, and in the metal model with pressure smoothing every cycle (the six
// smoothed families sum into the same nodal vectors, then the module's stress update). Each
// run gives the CPU run's energies, part sums, erosion list and states byte for byte.
TEST_F(ElementPhasesRun, NineFamiliesSharingNodesGiveTheCpuResults) {
    const std::string base = slurp(kDecks + "/gpu/nine_families.k");
    const std::string parts[3] = {"*PART\n1, 1\n", "*PART\n2, 1\n", "*PART\n3, 1\n"};
    for (const std::string& p : parts)
        ASSERT_NE(base.find(p), std::string::npos) << p;
    std::string damping, sms, eroding = base;
    for (int p = 1; p <= 3; ++p) {
        damping += "*LOAD_DAMPING\nP, " + std::to_string(p) + ", 0, 4.0e5, 1.0e-6\n";
        sms += "*SMS\nP, " + std::to_string(p) + ", 10.0\n";
        eroding.replace(eroding.find(parts[p - 1]), parts[p - 1].size(),
                        "*PART\n" + std::to_string(p) + ", 1, 0, 0, 0, 0, 0.02\n");
    }
    const std::string jc = "*MAT_JC\n1, 8960, 117e9, 0.355\n"
                           "65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n";
    ASSERT_NE(base.find(jc), std::string::npos);
    std::string smoothed = "*SMOOTH_PRESSURE\n\"s\"\n1\n" + base;
    smoothed.replace(smoothed.find(jc), jc.size(),
                     "*MAT_METAL\n1, 8960, 117e9, 0.355\n1\n*CURVE\n1\n0, 65e6\n1, 421e6\n");
    const struct {
        const char* name;
        std::string deck;
    } cases[] = {{"plain", base},
                 {"damped", with_before_end(base, damping)},
                 {"sms", with_before_end(base, sms)},
                 {"eroding", eroding},
                 {"smoothed metal", smoothed}};
    constexpr const char* kTags[] = {"-ltet", "-lhex", "-qtet", "-qhex", "-ctet",
                                     "-chex", "-lpri", "-qpri", "-cpri"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRun cpu, gpu;
        run_deck_text(cpu, c.deck);
        run_deck_text(gpu, std::string(kGpu) + c.deck);
        ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
        ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
        const std::string info = gpu.file("gpu.info");
        for (const char* tag : kTags)
            EXPECT_NE(info.find(std::string(tag) + " forces"), std::string::npos) << tag << info;
        for (const char* f : {"energy.out", "part.out"}) {
            const std::string x = cpu.file(f);
            ASSERT_FALSE(x.empty()) << f;
            EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
        }
        const std::string eroded = cpu.file("eroded_elements.info");
        EXPECT_EQ(eroded, gpu.file("eroded_elements.info"));
        EXPECT_EQ(data_lines(eroded).size() > 10, std::string(c.name) == "eroding") << eroded;
        expect_same_state_files(cpu, gpu);
        const auto energy = data_lines(cpu.file("energy.out"));
        if (std::string(c.name) == "damped") {
            EXPECT_GT(std::stod(energytest::energy_col(energy.back(), 14)), 0.0) << energy.back();
        }
        if (std::string(c.name) == "sms") {
            EXPECT_NE(info.find("\n   sms "), std::string::npos) << info;
        }
        if (std::string(c.name) == "smoothed metal") {
            for (const char* tag : kTags)
                EXPECT_NE(info.find(std::string(tag) + " stress"), std::string::npos)
                    << tag << info;
            EXPECT_GT(std::stod(energytest::energy_col(energy.back(), 3)), 0.0) << energy.back();
        }
    }
}
