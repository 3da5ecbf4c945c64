// Whole runs of armour, soil and concrete decks with their stress update in the element modules
// on host devices, against the CPU run of the same deck: a ceramic tile hit by a steel
// cylinder, a soil column settling under gravity, a concrete cylinder crushed unconfined and a
// concrete slab under an air blast.

#include "support/deck_run.hpp"
#include "support/scoped_env.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::testing;

namespace {

const std::string kGpuDecks = std::string(TERVANE_TEST_DECKS) + "/gpu/";
// The element phases split over host devices 0 and 1.
const char* kTwoDevices = "*GPU_ADVANCED\n0\n2, 0, 1\n0\n0\n0\n0\n0\n";
// The element phases on one host device, the nodal update on the CPU.
const char* kElementsOnly = "*GPU\n0, 1\n";

// The line of tervane.info that starts with key (empty when there is none).
std::string info_line(const std::string& info, const std::string& key) {
    const std::size_t at = info.find("\n" + key);
    if (at == std::string::npos) return {};
    return info.substr(at + 1, info.find('\n', at + 1) - at - 1);
}

// The mean zz stress over the integration points of each element at each output time of
// element.out: time -> element -> mean.
std::map<double, std::map<int, double>> mean_zz(const std::string& text) {
    std::map<double, std::map<int, std::pair<double, int>>> sums;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        double t = 0, sxx = 0, syy = 0, szz = 0;
        int element = 0, point = 0;
        if (!(in >> t >> element >> point >> sxx >> syy >> szz)) continue;
        auto& s = sums[t][element];
        s.first += szz;
        ++s.second;
    }
    std::map<double, std::map<int, double>> out;
    for (const auto& [t, elements] : sums)
        for (const auto& [e, s] : elements)
            out[t][e] = s.first / s.second;
    return out;
}

// The most compressive, over the output times, of the mean zz stress of the listed elements.
double peak_compression(const std::string& elementOut) {
    double peak = 0.0;
    for (const auto& [t, elements] : mean_zz(elementOut)) {
        double sum = 0.0;
        for (const auto& [e, s] : elements)
            sum += s;
        if (!elements.empty()) peak = std::min(peak, sum / static_cast<double>(elements.size()));
    }
    return peak;
}

void expect_module_stress(const DeckRun& r) {
    const std::string info = r.file("gpu.info");
    EXPECT_NE(info.find("-lhex stress"), std::string::npos) << info;
}

// The *GPU runs take the element phases on the module, the CPU runs have no *GPU.
class SolidAcceptanceRun : public ::testing::Test {
  protected:
    ScopedEnv modulePhases{"TERVANE_CPU_ELEMENT_PHASES", std::nullopt};
};

} // namespace

// The steel cylinder at 900 m/s through the Johnson-Holmquist tile, the elements over two host
// devices: the part sums and the contact forces are the CPU run's, and so is the erosion: the
// mass the tile lost, and no element listed as eroded (a model's own failure flag takes an
// element out unlisted on the CPU; the module once listed every such element as a material
// failure).
TEST_F(SolidAcceptanceRun, CeramicTileOnTwoDevicesGivesTheCpuRun) {
    const std::string deck = slurp(kGpuDecks + "ceramic_tile_impact.k");
    ASSERT_FALSE(deck.empty());
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, kTwoDevices + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    expect_module_stress(gpu);
    EXPECT_NE(gpu.file("gpu.info").find("[device 0 (50%), 1 (50%)]"), std::string::npos);
    for (const char* f : {"part.out", "contact.out", "eroded_elements.info"})
        EXPECT_TRUE(cpu.file(f) == gpu.file(f)) << f << " differs";
    const std::string eroded = info_line(cpu.file("tervane.info"), " eroded mass");
    ASSERT_FALSE(eroded.empty()) << "the tile lost no element";
    EXPECT_EQ(eroded, info_line(gpu.file("tervane.info"), " eroded mass"));
    // The tile weighs 0.080 kg: much of it is gone, not all.
    std::istringstream in(eroded.substr(eroded.find_first_of("0123456789")));
    double mass = 0;
    in >> mass;
    EXPECT_GT(mass, 0.03) << eroded;
    EXPECT_LT(mass, 0.08) << eroded;
}

// The soil column at rest on one host device: the bottom element carries the weight of the
// column above its centre, rho g (H - h/2), within 2 % of rho g H, and the element results are
// the CPU run's.
TEST_F(SolidAcceptanceRun, SoilColumnCarriesItsWeightAsOnTheCpu) {
    const std::string deck = slurp(kGpuDecks + "soil_column.k");
    ASSERT_FALSE(deck.empty());
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, kElementsOnly + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    expect_module_stress(gpu);
    const auto stresses = mean_zz(gpu.file("element.out"));
    ASSERT_GT(stresses.size(), 10u);
    const double weight = 2000.0 * 9.81 * 1.0;
    const double bottom = stresses.rbegin()->second.at(1);
    EXPECT_NEAR(-bottom, weight, 0.02 * weight);
    for (const char* f : {"element.out", "part.out", "energy.out"})
        EXPECT_TRUE(cpu.file(f) == gpu.file(f)) << f << " differs";
}

// The concrete cylinder crushed at 1 m/s over two host devices: the middle layer's axial stress
// peaks at f_c (48 MPa) within 5 % and at the CPU run's peak.
TEST_F(SolidAcceptanceRun, HjcCylinderPeaksAtItsStrengthOnTwoDevices) {
    const std::string deck = slurp(kGpuDecks + "hjc_cylinder.k");
    ASSERT_FALSE(deck.empty());
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, kTwoDevices + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    expect_module_stress(gpu);
    const double fc = 48.0e6;
    const double peak = -peak_compression(gpu.file("element.out"));
    EXPECT_NEAR(peak, fc, 0.05 * fc);
    EXPECT_EQ(peak, -peak_compression(cpu.file("element.out")));
    // The layer softens after its peak: the run went past it.
    const auto stresses = mean_zz(gpu.file("element.out"));
    double last = 0.0;
    for (const auto& [e, s] : stresses.rbegin()->second)
        last += s / static_cast<double>(stresses.rbegin()->second.size());
    EXPECT_LT(-last, 0.95 * peak);
}

// The slab under the blast of 1 kg of TNT at 0.5 m with its elements on a host device: the
// part sums, momentum included, have the CPU run's digits, and the blast did push the slab.
TEST_F(SolidAcceptanceRun, Concrete2018SlabUnderAirBlastGivesTheCpuMomentum) {
    const std::string deck = slurp(kGpuDecks + "concrete_slab_blast.k");
    ASSERT_FALSE(deck.empty());
    DeckRun cpu, gpu;
    run_deck_text(cpu, deck);
    run_deck_text(gpu, kElementsOnly + deck);
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(gpu.res.exitCode, 0) << gpu.res.out << gpu.res.err;
    expect_module_stress(gpu);
    const std::string parts = cpu.file("part.out");
    EXPECT_TRUE(parts == gpu.file("part.out")) << "part.out differs";
    // Momentum along z (column 18) of part 1 at the end: downwards, about 313 N s.
    const std::vector<std::string> lines = data_lines(parts);
    double pz = 0.0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::vector<double> v;
        for (double x = 0; in >> x;)
            v.push_back(x);
        if (v.size() > 17 && v[1] == 1.0) pz = v[17];
    }
    EXPECT_LT(pz, -100.0);
}
