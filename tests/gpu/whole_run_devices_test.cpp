// Whole runs with the element phases on host devices against the CPU run of the same deck: an
// elastic copy of the first benchmark box on one device, the Taylor bar and a bar of all nine
// solid families on one, two and four devices, and a bar of a user library's material failing
// by its damage.

#include "output/trv_reader.hpp"
#include "support/deck_edit.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS);
const std::string kHostNote = " No GPU device found: the GPU phases run on host devices\n";

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The text with its one occurrence of what replaced by with.
std::string swapped(std::string text, const std::string& what, const std::string& with) {
    const std::size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what;
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

void expect_ran(const DeckRun& r) {
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
}

void expect_module_stress(const DeckRun& r) {
    const std::string info = r.file("gpu.info");
    EXPECT_NE(info.find("-lhex stress"), std::string::npos) << info;
}

// The largest z of the nodes in the last result state.
double top_of_last_state(const DeckRun& r) {
    const std::filesystem::path out = r.dir.path() / "out";
    const auto db = trv_reader::readDatabase((out / "tervane.trv").string());
    std::string last;
    for (int s = 0;; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "tervane_%04d.trv", s);
        if (!std::filesystem::exists(out / name)) break;
        last = (out / name).string();
    }
    EXPECT_FALSE(last.empty());
    if (last.empty()) return 0.0;
    double top = -1e30;
    const auto state = trv_reader::readStateFile(last, db.flags);
    for (const trv_reader::Chunk* c : trv_reader::chunksWithTag(state, 1007)) {
        if (trv_reader::i32At(c->payload, 8) != 2000) continue;
        for (std::size_t at = 12 + 40; at + 24 <= c->payload.size(); at += 24)
            top = std::max(top, trv_reader::f64At(c->payload, at + 16));
    }
    return top;
}

class WholeRunDevices : public ::testing::Test {
  protected:
    // Set, the element phases of a *GPU deck would run on the CPU.
    ScopedEnv modulePhases{"TERVANE_CPU_ELEMENT_PHASES", std::nullopt};
};

} // namespace

// A copy of the first benchmark box with *MAT_ELASTIC for its material and *GPU "0, 1", the
// element processing on one device. As given the box stands unloaded; thrown at 10 m/s onto its
// z = 0 symmetry plane it rings. Either way the run ends well, says once that the GPU phases
// run on host devices, and writes the CPU run's energy.out and part.out. The end time is cut
// from 0.2 s to a few wave transits (1e-3 s, about 100 cycles).
TEST_F(WholeRunDevices, ElasticBenchmarkBoxOnOneDeviceGivesTheCpuRun) {
    const std::string t1 = slurp(kDecks + "/benchmark/t1.k");
    ASSERT_FALSE(t1.empty());
    const std::string elastic =
        swapped(t1, "*MAT_JC\n1, 8960, 117e9, 0.355\n65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1\n",
                "*MAT_ELASTIC\n1, 8960, 117e9, 0.355\n");
    const struct {
        const char* what;
        std::string deck;
        bool moves;
    } cases[] = {
        {"as given", swapped(elastic, "term = 0.2\n", "term = 1.0e-3\n"), false},
        {"thrown at its symmetry plane",
         with_before_end(swapped(elastic, "term = 0.2\n", "term = 1.0e-3\n"),
                         "*INITIAL_VELOCITY\nP, 1, 0.0, 0.0, -10.0\n*BC_SYMMETRY\nZ, 0, 0, 0, 0.0\n"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeckRun cpu, gpu;
        run_deck_text(cpu, c.deck);
        run_deck_text(gpu, "*GPU\n0, 1\n" + c.deck);
        expect_ran(cpu);
        expect_ran(gpu);
        expect_module_stress(gpu);
        EXPECT_EQ(occurrences(gpu.res.out, kHostNote), 1u) << gpu.res.out;
        EXPECT_EQ(occurrences(cpu.res.out, kHostNote), 0u);
        for (const char* f : {"energy.out", "part.out"}) {
            const std::string x = cpu.file(f);
            ASSERT_FALSE(x.empty()) << f;
            EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
        }
        // The thrown box (224 kJ of motion) stores elastic energy; the box as given only the
        // rounding of its rest.
        double elasticEnergy = 0.0;
        for (const auto& row : result_rows(cpu.file("part.out")))
            if (row.size() > 9 && row[1] == 1.0) elasticEnergy = std::max(elasticEnergy, row[9]);
        if (c.moves)
            EXPECT_GT(elasticEnergy, 1.0e3);
        else
            EXPECT_LT(elasticEnergy, 1.0e-9);
    }
}

namespace {

// The line of tervane.info that starts with key (empty when there is none).
std::string info_line(const std::string& info, const std::string& key) {
    const std::size_t at = info.find("\n" + key);
    if (at == std::string::npos) return {};
    return info.substr(at + 1, info.find('\n', at + 1) - at - 1);
}

} // namespace

// A bar of user material 3 (type 12) from a library that ships its model for the CPU and for
// devices, its element phases on one host device against the CPU run. With Cockcroft-Latham
// damage (damage type 2, failure type 1) the middle elements' damage column reaches 1 and their
// stresses drop to 0. With a gate the library declares on a variable that stays 0 (D2) the
// host's damage step never runs, and the device's must not either (it once ran every cycle, the
// gate unread). Without a damage property the library fails points itself once their strain sum
// reaches 0.03, and the host fails an element on its points' count whatever the failure type
// (the device once looked only with a failure type). In each case the element results, part
// sums, energies and eroded mass are the CPU run's bytes.
TEST_F(WholeRunDevices, UserLibraryBarFailsAsOnTheCpu) {
    const std::string deck = slurp(kDecks + "/gpu/user_damage_bar.k");
    ASSERT_FALSE(deck.empty());
    const std::string damage = "*PROP_DAMAGE_CL\n2, 1\n2.0e7\n";
    const std::vector<std::string> library = {"--user-mat", TERVANE_BOTH_PATHS_UMAT_LIB};
    const struct {
        const char* what;
        std::string deck, gate, failStrain;
        bool fails;
        double damage; // the largest of the damage column
    } cases[] = {
        {"damage", deck, "", "", true, 1.0},
        {"damage behind a shut gate", deck, "3", "", false, 0.0},
        {"the library's own failure",
         swapped(swapped(deck, damage, ""), "0.3, 2\n", "0.3\n"), "", "0.03", true, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv gate("BOTH_PATHS_UMAT_GATE", c.gate);
        const ScopedEnv failStrain("BOTH_PATHS_UMAT_FAIL_STRAIN", c.failStrain);
        DeckRun cpu, gpu;
        run_deck_text(cpu, c.deck, library);
        run_deck_text(gpu, "*GPU\n0, 1\n" + c.deck, library);
        expect_ran(cpu);
        expect_ran(gpu);
        expect_module_stress(gpu);
        for (const char* f : {"element.out", "part.out", "energy.out"}) {
            const std::string x = cpu.file(f);
            ASSERT_FALSE(x.empty()) << f;
            EXPECT_TRUE(x == gpu.file(f)) << f << " differs";
        }
        // The line is there once some mass has gone.
        const std::string eroded = info_line(cpu.file("tervane.info"), " eroded mass");
        EXPECT_EQ(eroded, info_line(gpu.file("tervane.info"), " eroded mass"));
        EXPECT_EQ(!eroded.empty(), c.fails) << eroded;

        // element.out: time, element, point, six stresses, ..., damage last.
        const auto rows = result_rows(cpu.file("element.out"));
        ASSERT_GT(rows.size(), 100u);
        double largest = 0.0;
        std::size_t failedRows = 0;
        for (const auto& r : rows) {
            largest = std::max(largest, r.back());
            if (r.back() < 1.0) continue;
            ++failedRows;
            for (std::size_t k = 3; k < 9; ++k)
                EXPECT_EQ(r[k], 0.0) << "element " << r[1] << " at " << r[0];
        }
        EXPECT_EQ(largest, c.damage);
        EXPECT_EQ(failedRows > 0, c.damage >= 1.0);
    }
}

// The library's device function leaves the element words an equation of state starts from as
// they were, so a user material that names one keeps the host update (the module once took it
// and the pressure lost its equation of state).
TEST_F(WholeRunDevices, UserMaterialWithAnEquationOfStateKeepsTheHostUpdate) {
    const std::string deck = swapped(slurp(kDecks + "/gpu/user_damage_bar.k"), "*PART\n1, 1\n",
                                     "*EOS_GRUNEISEN\n1, 1.49, 2.0\n*PART\n1, 1, 1\n");
    ASSERT_NE(deck.find("*EOS_GRUNEISEN"), std::string::npos);
    DeckRun gpu;
    run_deck_text(gpu, "*GPU\n0, 1\n" + deck, {"--user-mat", TERVANE_BOTH_PATHS_UMAT_LIB});
    expect_ran(gpu);
    const std::string info = gpu.file("gpu.info");
    EXPECT_NE(info.find("Element processing"), std::string::npos) << info;
    EXPECT_EQ(info.find("-lhex stress"), std::string::npos) << info;
}

namespace {

std::vector<std::vector<std::string>> fields(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        std::vector<std::string> row;
        for (std::string f; in >> f;)
            row.push_back(f);
        rows.push_back(row);
    }
    return rows;
}

} // namespace

// The Taylor bar (copper at 227 m/s onto its symmetry plane) with *GPU element processing on
// one, two and four host devices against the CPU run. Cut to a 20 x 8 mesh and 20 us (the
// benchmark's 40 x 16 to 80 us takes minutes per run here): by then the foot has mushroomed
// and the bar has shortened by a sixth. On one device the final length is the CPU run's double
// and every byte of part.out and energy.out is the CPU run's. On two and four devices the nodes
// the devices share sum their partial forces in another order, so the coordinates differ in
// their last bits: the final length agrees within 1e-12 of itself, energy.out is still the CPU
// run's bytes, and so is every part.out column but the spin about the bar's axis. That spin,
// zero but for rounding in this symmetric quarter bar (about 2e-6 rad/s, while the spin about
// x and y reaches thousands), stays below 1e-5 rad/s in both runs and within 1e-8 rad/s of the
// CPU run's (4e-10 seen).
TEST_F(WholeRunDevices, TaylorBarOnOneTwoAndFourDevicesGivesTheCpuRun) {
    std::string deck = slurp(kDecks + "/benchmark/taylor.k");
    ASSERT_FALSE(deck.empty());
    deck = swapped(deck, "term = 80.0e-6\n", "term = 20.0e-6\n");
    deck = swapped(deck, "nl   = 40\n", "nl   = 20\n");
    deck = swapped(deck, "nc   = 16\n", "nc   = 8\n");
    DeckRun cpu;
    run_deck_text(cpu, deck);
    expect_ran(cpu);
    const double length = top_of_last_state(cpu);
    EXPECT_LT(length, 0.0254 * 0.9);
    EXPECT_GT(length, 0.0254 * 0.75);
    const auto pc = fields(cpu.file("part.out"));
    ASSERT_GT(pc.size(), 100u);
    const std::size_t axialSpin = 26;
    for (const int devices : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(devices) + " devices");
        DeckRun gpu;
        run_deck_text(gpu, "*GPU\n0, " + std::to_string(devices) + "\n" + deck);
        expect_ran(gpu);
        expect_module_stress(gpu);
        EXPECT_TRUE(cpu.file("energy.out") == gpu.file("energy.out")) << "energy.out differs";
        if (devices == 1) {
            EXPECT_EQ(top_of_last_state(gpu), length);
            EXPECT_TRUE(cpu.file("part.out") == gpu.file("part.out")) << "part.out differs";
            continue;
        }
        EXPECT_NEAR(top_of_last_state(gpu), length, 1e-12 * length);
        const auto pg = fields(gpu.file("part.out"));
        ASSERT_EQ(pc.size(), pg.size());
        for (std::size_t l = 0; l < pc.size(); ++l) {
            ASSERT_EQ(pc[l].size(), pg[l].size()) << "line " << l;
            for (std::size_t k = 0; k < pc[l].size(); ++k) {
                if (k != axialSpin) {
                    EXPECT_EQ(pc[l][k], pg[l][k]) << "line " << l << " column " << k;
                    continue;
                }
                const double a = std::stod(pc[l][k]), b = std::stod(pg[l][k]);
                EXPECT_LT(std::abs(a), 1e-5) << "line " << l;
                EXPECT_LT(std::abs(b), 1e-5) << "line " << l;
                EXPECT_LE(std::abs(a - b), 1e-8) << "line " << l;
            }
        }
    }
}

namespace {

// Every node coordinate of the last result state, in file order.
std::vector<double> last_state_coordinates(const DeckRun& r) {
    const std::filesystem::path out = r.dir.path() / "out";
    const auto db = trv_reader::readDatabase((out / "tervane.trv").string());
    std::string last;
    for (int s = 0;; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "tervane_%04d.trv", s);
        if (!std::filesystem::exists(out / name)) break;
        last = (out / name).string();
    }
    std::vector<double> x;
    if (last.empty()) return x;
    const auto state = trv_reader::readStateFile(last, db.flags);
    for (const trv_reader::Chunk* c : trv_reader::chunksWithTag(state, 1007)) {
        if (trv_reader::i32At(c->payload, 8) != 2000) continue;
        for (std::size_t at = 12 + 40; at + 24 <= c->payload.size(); at += 8)
            x.push_back(trv_reader::f64At(c->payload, at));
    }
    return x;
}

} // namespace

// The bar of all nine solid families sharing corner nodes, plain and with a strain erosion limit
// that fails 42 elements mid-run, on one, two and four host devices against the CPU run; every
// family is sliced over the devices (a strains row per device and family in gpu.info). On one
// device every result file is the CPU run's. On two and four the nodes the devices share sum
// their partial forces in another order: energy.out and the eroded-element list keep the CPU
// run's bytes, the last state's coordinates agree within 1e-12 of the bar's length, and
// part.out agrees field by field but for sums that are zero by symmetry, where both runs stay
// below 1e-12 of the row's largest field.
TEST_F(WholeRunDevices, NineFamiliesOnOneTwoAndFourDevicesGiveTheCpuRun) {
    const std::string base = slurp(kDecks + "/gpu/nine_families.k");
    ASSERT_FALSE(base.empty());
    std::string eroding = base;
    for (const char* p : {"1", "2", "3"})
        eroding = swapped(eroding, std::string("*PART\n") + p + ", 1\n",
                          std::string("*PART\n") + p + ", 1, 0, 0, 0, 0, 0.02\n");
    constexpr const char* kTags[] = {"-ltet", "-lhex", "-qtet", "-qhex", "-ctet",
                                     "-chex", "-lpri", "-qpri", "-cpri"};
    for (const auto& [what, deck] : {std::pair{"plain", base}, std::pair{"eroding", eroding}}) {
        SCOPED_TRACE(what);
        DeckRun cpu;
        run_deck_text(cpu, deck);
        expect_ran(cpu);
        const std::string eroded = cpu.file("eroded_elements.info");
        EXPECT_EQ(data_lines(eroded).size() > 10, std::string(what) == "eroding") << eroded;
        const auto coordinates = last_state_coordinates(cpu);
        ASSERT_GT(coordinates.size(), 100u);
        const auto pc = fields(cpu.file("part.out"));
        ASSERT_GT(pc.size(), 10u);
        for (const int devices : {1, 2, 4}) {
            SCOPED_TRACE(std::to_string(devices) + " devices");
            DeckRun gpu;
            run_deck_text(gpu, "*GPU\n0, " + std::to_string(devices) + "\n" + deck);
            expect_ran(gpu);
            const std::string info = gpu.file("gpu.info");
            for (const char* tag : kTags)
                EXPECT_EQ(occurrences(info, std::string(tag) + " strains"),
                          static_cast<std::size_t>(devices))
                    << tag;
            EXPECT_TRUE(cpu.file("energy.out") == gpu.file("energy.out")) << "energy.out differs";
            EXPECT_EQ(eroded, gpu.file("eroded_elements.info"));
            const auto x = last_state_coordinates(gpu);
            ASSERT_EQ(x.size(), coordinates.size());
            if (devices == 1) {
                EXPECT_TRUE(x == coordinates);
                EXPECT_TRUE(cpu.file("part.out") == gpu.file("part.out")) << "part.out differs";
                continue;
            }
            for (std::size_t k = 0; k < x.size(); ++k)
                EXPECT_NEAR(x[k], coordinates[k], 1e-12 * 0.09) << "coordinate " << k;
            const auto pg = fields(gpu.file("part.out"));
            ASSERT_EQ(pc.size(), pg.size());
            for (std::size_t l = 0; l < pc.size(); ++l) {
                ASSERT_EQ(pc[l].size(), pg[l].size()) << "line " << l;
                double largest = 0.0;
                for (const std::string& f : pc[l])
                    largest = std::max(largest, std::abs(std::stod(f)));
                for (std::size_t k = 0; k < pc[l].size(); ++k) {
                    if (pc[l][k] == pg[l][k]) continue;
                    EXPECT_LT(std::abs(std::stod(pc[l][k])), 1e-12 * largest)
                        << "line " << l << " column " << k;
                    EXPECT_LT(std::abs(std::stod(pg[l][k])), 1e-12 * largest)
                        << "line " << l << " column " << k;
                }
            }
        }
    }
}
