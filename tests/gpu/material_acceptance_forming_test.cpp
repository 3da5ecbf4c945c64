// Whole runs of sheet-forming, hot-forming and rubber decks with the stress update on host
// devices against the CPU path: an anisotropic strip pulled on two devices, a hot-forming block
// at 900 degrees, a rubber block stretched to twice its length on two devices and a fabric
// block in pure dilatation.

#include "output/trv_reader.hpp"
#include "support/deck_run.hpp"
#include "support/result_rows.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/gpu/";
// The element phases on host devices 0 and 1, the nodal update on the CPU.
const std::string kTwoDevices = "*GPU_ADVANCED\n0\n2, 0, 1\n0\n0\n0\n0\n0\n";
// Set to 1, the element phases of a *GPU deck run on the CPU.
const char* kCpuPhases = "TERVANE_CPU_ELEMENT_PHASES";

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

// The "Thickness" chunks of every numbered state file, in state order.
std::vector<trv_reader::Bytes> thickness_chunks(const DeckRun& r) {
    const std::filesystem::path out = r.dir.path() / "out";
    const auto db = trv_reader::readDatabase((out / "tervane.trv").string());
    std::vector<trv_reader::Bytes> chunks;
    for (int s = 0;; ++s) {
        char name[32];
        std::snprintf(name, sizeof name, "tervane_%04d.trv", s);
        if (!std::filesystem::exists(out / name)) break;
        for (const auto& c : trv_reader::readStateFile((out / name).string(), db.flags))
            if (c.tag == 1020u && trv_reader::nameAt(c.payload, 12) == "Thickness")
                chunks.push_back(c.payload);
    }
    return chunks;
}

// The smallest nodal thickness of a "Thickness" chunk (floats after the head and name).
float thinnest(const trv_reader::Bytes& chunk) {
    float t = 1e30f;
    for (std::size_t at = 12 + 40; at + 4 <= chunk.size(); at += 4)
        t = std::min(t, trv_reader::f32At(chunk, at));
    return t;
}

// The element.out rows of the last output time.
std::vector<std::vector<double>> last_rows(const std::string& element_out) {
    const auto rows = result_rows(element_out);
    std::vector<std::vector<double>> last;
    for (const auto& r : rows)
        if (r[0] == rows.back()[0]) last.push_back(r);
    return last;
}

double von_mises(const std::vector<double>& r) {
    const double sx = r[3], sy = r[4], sz = r[5], txy = r[6], tyz = r[7], tzx = r[8];
    return std::sqrt(0.5 * ((sx - sy) * (sx - sy) + (sy - sz) * (sy - sz) + (sz - sx) * (sz - sx)) +
                     3.0 * (txy * txy + tyz * tyz + tzx * tzx));
}

void expect_ran(const DeckRun& r) {
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
}

class AcceptanceRun : public ::testing::Test {
  protected:
    ScopedEnv modulePhases{kCpuPhases, std::nullopt};
};

} // namespace

// The strip of forming steel (R 1.8, 1.6, 2.2; 40 x 4 cells, the 100 x 10 would take
// minutes) pulled at 1 m/s with its element phases spread over two host devices. The element
// results, the energies and the sheet thickness of every state are the CPU run's bytes; part.out
// is too, apart from the values that are zero but for rounding (transverse velocity, momentum
// and spin), where the two devices' force sums round otherwise, and the id of the critical
// element, a tie between equal time steps. The plastic width and thickness strains of the middle
// element stand in the ratio R0.
TEST_F(AcceptanceRun, FormingStripOnTwoDevicesGivesTheCpuResults) {
    const std::string deck = slurp(kDecks + "forming_r_strip.k");
    ASSERT_FALSE(deck.empty());
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, kTwoDevices + deck);
    expect_ran(cpu);
    expect_ran(gpu);
    const std::string info = gpu.file("gpu.info");
    EXPECT_NE(info.find("[device 0 (50%), 1 (50%)]"), std::string::npos) << info;
    EXPECT_NE(info.find("-lhex stress"), std::string::npos) << info;
    for (const char* f : {"element.out", "energy.out"})
        EXPECT_TRUE(cpu.file(f) == gpu.file(f)) << f << " differs";

    const auto thick = thickness_chunks(cpu);
    ASSERT_GE(thick.size(), 5u);
    EXPECT_TRUE(thick == thickness_chunks(gpu));
    EXPECT_LT(thinnest(thick.back()), 0.999e-3f) << "the sheet did not thin";

    const auto pc = fields(cpu.file("part.out")), pg = fields(gpu.file("part.out"));
    ASSERT_EQ(pc.size(), pg.size());
    ASSERT_GT(pc.size(), 10u);
    const std::set<std::size_t> rounding = {13, 14, 16, 17, 24, 25, 26};
    const std::size_t criticalElement = 31;
    for (std::size_t l = 0; l < pc.size(); ++l) {
        ASSERT_EQ(pc[l].size(), pg[l].size());
        for (std::size_t k = 0; k < pc[l].size(); ++k) {
            if (k == criticalElement) continue;
            if (rounding.count(k) != 0) {
                EXPECT_LT(std::abs(std::stod(pc[l][k])), 1e-9) << l << " " << k;
                EXPECT_LT(std::abs(std::stod(pg[l][k])), 1e-9) << l << " " << k;
            } else {
                EXPECT_EQ(pc[l][k], pg[l][k]) << "line " << l << " column " << k;
            }
        }
    }

    // Plastic strain = total strain less the elastic strain of the stress (E 2.0e11, nu 0.3).
    const double E = 2.0e11, nu = 0.3;
    double width = 0, thickness = 0, eps_p = 0;
    const auto last = last_rows(gpu.file("element.out"));
    ASSERT_EQ(last.size(), 8u);
    for (const auto& r : last) {
        const double s[3] = {r[3], r[4], r[5]};
        const auto plastic = [&](int i) {
            return r[9 + i] - (s[i] - nu * (s[0] + s[1] + s[2] - s[i])) / E;
        };
        width += plastic(1);
        thickness += plastic(2);
        eps_p += r[16];
    }
    EXPECT_GT(eps_p / 8, 0.004);
    EXPECT_NEAR(width / thickness, 1.8, 0.03 * 1.8);
}

// The hot-forming block at 900 degrees squeezed at 100 1/s runs its stress update through the
// module: the element results are the CPU run's bytes, so the flow stress is the same to the
// last digit, and the block has reached its steady flow (plastic rate near the applied rate,
// flow stress no longer changing). No run asks for GPU acceleration.
TEST_F(AcceptanceRun, HotFormingBlockAt900DegreesGivesTheCpuFlowStress) {
    const std::string deck = slurp(kDecks + "hot_forming_block_900c.k");
    ASSERT_FALSE(deck.empty());
    DeckRun cpu, gpu;
    {
        // The deck asks for the element phases on a device: the CPU run is forced.
        ScopedEnv onCpu(kCpuPhases, std::string("1"));
        run_deck_text(cpu, deck);
    }
    run_deck_text(gpu, deck);
    expect_ran(cpu);
    expect_ran(gpu);
    EXPECT_NE(gpu.file("gpu.info").find("-lhex stress"), std::string::npos);
    EXPECT_EQ(cpu.file("gpu.info").find("-lhex"), std::string::npos) << cpu.file("gpu.info");
    for (const DeckRun* r : {&cpu, &gpu})
        EXPECT_EQ((r->res.out + r->res.err).find("Please activate GPU acceleration"),
                  std::string::npos);
    EXPECT_TRUE(cpu.file("element.out") == gpu.file("element.out"));

    std::vector<std::vector<double>> rows; // the first point's
    for (const auto& r : result_rows(gpu.file("element.out")))
        if (r[2] == 1) rows.push_back(r);
    ASSERT_GT(rows.size(), 100u);
    const auto& mid = rows[rows.size() / 2];
    const auto& end = rows.back();
    const double rate = (end[16] - mid[16]) / (end[0] - mid[0]);
    EXPECT_NEAR(rate, 100.0, 5.0);
    EXPECT_GT(von_mises(end), 1.0e8);
    EXPECT_NEAR(von_mises(end), von_mises(mid), 0.02 * von_mises(end));
}

// The Mooney-Rivlin block (C10 = 0.5 MPa, C01 = 0) stretched to twice its length with element
// processing on two host devices (*GPU's device count this time): the nominal stress, the
// pulled face's reaction over the initial area, is 2 C10 (lambda - lambda^-2) = 1.75 MPa and
// the CPU run's.
TEST_F(AcceptanceRun, RubberBlockStretchedOnTwoDevicesGivesTheNominalStress) {
    const std::string deck = slurp(kDecks + "mooney_rivlin_stretch.k");
    ASSERT_FALSE(deck.empty());
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, "*GPU\n0, 2\n" + deck);
    expect_ran(cpu);
    expect_ran(gpu);
    const std::string info = gpu.file("gpu.info");
    EXPECT_NE(info.find("[device 0 (50%), 1 (50%)]"), std::string::npos) << info;
    EXPECT_NE(info.find("-lhex stress"), std::string::npos) << info;
    EXPECT_TRUE(cpu.file("prescribed.out") == gpu.file("prescribed.out"));

    // prescribed.out: time, motion id, resultant force, torque, displacement, velocity, Fx.
    std::vector<double> pulled;
    for (const auto& r : result_rows(gpu.file("prescribed.out")))
        if (r[1] == 2) pulled = r;
    ASSERT_FALSE(pulled.empty());
    const double L0 = 0.01, A0 = 1.0e-4, C10 = 0.5e6;
    const double lambda = 1.0 + pulled[4] / L0;
    EXPECT_NEAR(lambda, 2.0, 1e-3);
    const double nominal = pulled[6] / A0;
    EXPECT_NEAR(nominal, 2.0 * C10 * (lambda - 1.0 / (lambda * lambda)), 0.01 * 1.75e6);
}

// Isotropic fabric (K = 1.0 GPa) whose faces move out until J = 1.1, on a host device and on
// the CPU: the same element results, equal principal stresses K ln J at every point and no
// deviator (the volume change is not counted again in the deviatoric strain).
TEST_F(AcceptanceRun, FabricDilatationGivesKLnJOnHostDevicesAndCpu) {
    const std::string deck = slurp(kDecks + "fabric_isotropic_dilatation.k");
    ASSERT_FALSE(deck.empty());
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, "*GPU\n0, 1\n" + deck);
    expect_ran(cpu);
    expect_ran(gpu);
    EXPECT_NE(gpu.file("gpu.info").find("-lhex stress"), std::string::npos);
    EXPECT_TRUE(cpu.file("element.out") == gpu.file("element.out"));

    const double K = 1.0e9;
    const auto first = result_rows(gpu.file("element.out")).front();
    const auto last = last_rows(gpu.file("element.out"));
    ASSERT_EQ(last.size(), 8u);
    for (const auto& r : last) {
        // The strains are logarithmic: their trace is ln J.
        const double lnJ = r[9] + r[10] + r[11];
        EXPECT_NEAR(std::exp(lnJ), 1.1, 2e-3);
        EXPECT_NEAR(r[15] / first[15], std::exp(lnJ), 1e-4);
        for (int i = 3; i < 6; ++i)
            EXPECT_NEAR(r[i], K * lnJ, 1e-4 * K * lnJ) << i;
        for (int i = 6; i < 9; ++i)
            EXPECT_LT(std::abs(r[i]), 1e-9 * K * lnJ) << i;
    }
}
