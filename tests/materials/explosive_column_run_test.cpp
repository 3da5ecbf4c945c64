// Columns of 100 explosive hexahedra through the program, on the CPU and with their element
// phases and stress update on host devices: hit at one end, the HVRB column detonates at the
// Chapman-Jouguet speed of its products (its burn fraction is the element output's damage) and
// turns its chemical energy into internal and kinetic energy; the initiation column starts
// unreacted in a millimetre model and reacts to the free end. The device runs write the CPU
// run's files.

#include "support/run_program.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::ScopedEnv;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/materials/";

struct ColumnRun {
    tervane::testing::ProgramResult result;
    std::map<std::string, std::string> files; // element.out, energy.out, part.out, gpu.info
    // Per element: (time, pressure, damage column) of each of its points' lines.
    std::map<int, std::vector<std::array<double, 3>>> lines;
    std::vector<std::vector<double>> energy; // energy.out rows
};

// The decks ask for their element phases on a device; cpu keeps them on the CPU. settings go
// in before the unit system (*SMP, *GPU_ADVANCED).
ColumnRun run(const std::string& deck_name, bool cpu, const std::string& settings = "") {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::string deck = slurp(kDecks + deck_name);
    if (!settings.empty()) deck.insert(deck.find("*UNIT_SYSTEM"), settings);
    std::ofstream(dir.path() / "deck.k") << deck;
    ColumnRun r;
    {
        const ScopedEnv elements("TERVANE_CPU_ELEMENT_PHASES",
                                 cpu ? std::optional<std::string>("1") : std::nullopt);
        r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    }
    for (const char* name : {"element.out", "energy.out", "part.out", "gpu.info"})
        r.files[name] = slurp(dir.str() + "/out/" + name);
    std::istringstream in(r.files["element.out"]);
    for (std::string text; std::getline(in, text);) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream f(text);
        double t = 0.0, s[6], e[6], volume = 0.0, eps = 0.0, damage = 0.0;
        int element = 0, point = 0;
        f >> t >> element >> point;
        for (double& x : s)
            f >> x;
        for (double& x : e)
            f >> x;
        f >> volume >> eps >> damage;
        if (f) r.lines[element].push_back({t, -(s[0] + s[1] + s[2]) / 3.0, damage});
    }
    std::istringstream en(r.files["energy.out"]);
    for (std::string text; std::getline(en, text);) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream f(text);
        std::vector<double> row;
        for (double x; f >> x;)
            row.push_back(x);
        r.energy.push_back(row);
    }
    return r;
}

// The Chapman-Jouguet speed of JWL products from the unreacted state: the smallest speed
// sqrt(p_H / (rho0 (1 - V))) over the products' Hugoniot p_H(V) with the energy E0 + p (1-V)/2.
double cj_speed(double A, double B, double R1, double R2, double w, double E0, double rho0) {
    double best = 1e300;
    for (double V = 0.4; V < 0.99; V += 1e-5) {
        const double f = A * (1.0 - w / (R1 * V)) * std::exp(-R1 * V) +
                         B * (1.0 - w / (R2 * V)) * std::exp(-R2 * V);
        const double p = (f + w * E0 / V) / (1.0 - w * (1.0 - V) / (2.0 * V));
        best = std::min(best, std::sqrt(p / (rho0 * (1.0 - V))));
    }
    return best;
}

// Least-squares speed of the times at which elements first, ..., last (of length h) reach
// `level` in line column `column`.
double front_speed(const ColumnRun& r, int first, int last, double h, double level, int column) {
    std::vector<double> xs, ts;
    for (int e = first; e <= last; ++e) {
        const auto it = r.lines.find(e);
        if (it == r.lines.end()) continue;
        for (const auto& l : it->second)
            if (l[static_cast<std::size_t>(column)] >= level) {
                xs.push_back((e - 0.5) * h);
                ts.push_back(l[0]);
                break;
            }
    }
    if (xs.size() < 10) return 0.0;
    const double n = static_cast<double>(xs.size());
    double mx = 0.0, mt = 0.0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        mx += xs[k] / n;
        mt += ts[k] / n;
    }
    double sxt = 0.0, sxx = 0.0;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        sxt += (xs[k] - mx) * (ts[k] - mt);
        sxx += (xs[k] - mx) * (xs[k] - mx);
    }
    return sxx / sxt;
}

// The column's runs on one host device with one thread and on two with eight take the stress
// update into the element modules and write the CPU run's element, energy and part files.
void expect_device_runs_match(const std::string& deck_name, const ColumnRun& cpu) {
    const std::string one = "*SMP\n1\n";
    const std::string two = "*GPU_ADVANCED\n0\n2, 0, 1\n0\n0\n0\n0\n0\n*SMP\n8\n";
    for (const std::string& settings : {one, two}) {
        SCOPED_TRACE(settings);
        const ColumnRun r = run(deck_name, false, settings);
        ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
        EXPECT_NE(r.files.at("gpu.info").find("-lhex stress"), std::string::npos);
        // The module runs the model's update: no notice of a host update.
        EXPECT_EQ(r.result.out.find("runs its host update"), std::string::npos);
        for (const char* name : {"element.out", "energy.out", "part.out"})
            EXPECT_TRUE(r.files.at(name) == cpu.files.at(name)) << name << " differs";
    }
}

TEST(ExplosiveColumn, HvrbDetonatesAtTheSpeedOfItsConstantsAndKeepsItsEnergy) {
    const ColumnRun r = run("hvrb_column.k", true);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    EXPECT_NE(r.result.out.find("runs its host update"), std::string::npos);
    ASSERT_EQ(r.lines.size(), 100u);
    // The damage column is the burn fraction: nothing burnt at the start, all at the end.
    for (const auto& [element, lines] : r.lines) {
        EXPECT_EQ(lines.front()[2], 0.0) << element;
        EXPECT_EQ(lines.back()[2], 1.0) << element;
    }
    // Past the build-up from the plate, the front (burn fraction 0.5) runs at the products'
    // CJ speed; so does half the CJ pressure of 21 GPa.
    const double D = cj_speed(3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9, 1630.0);
    EXPECT_NEAR(D, 6929.0, 1.0);
    const double burn = front_speed(r, 30, 95, 1.0e-3, 0.5, 2);
    EXPECT_NEAR(burn / D, 1.0, 0.05) << burn;
    const double pressure = front_speed(r, 30, 95, 1.0e-3, 1.05e10, 1);
    EXPECT_NEAR(pressure / D, 1.0, 0.05) << pressure;
    // Everything burnt: no chemical energy left, and internal plus kinetic energy hold
    // e0 V = 7e9 J/m3 x 1e-7 m3.
    ASSERT_FALSE(r.energy.empty());
    const std::vector<double>& start = r.energy.front();
    const std::vector<double>& end = r.energy.back();
    ASSERT_GE(end.size(), 8u);
    EXPECT_NEAR(start[4], 700.0, 1e-3);
    EXPECT_EQ(end[4], 0.0);
    EXPECT_NEAR((end[3] + end[7]) / 700.0, 1.0, 0.03) << end[3] << " " << end[7];
    expect_device_runs_match("hvrb_column.k", r);
}

TEST(ExplosiveColumn, InitiationStartsUnreactedInMillimetresAndReactsToTheEnd) {
    const ColumnRun r = run("initiation_column.k", true);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_EQ(r.lines.size(), 100u);
    for (const auto& [element, lines] : r.lines) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front()[2], 0.0) << element; // 1 mm elements start unreacted
        EXPECT_GE(lines.back()[2], 0.999) << element;
    }
    // The reaction runs along the column, one element after the other.
    const double speed = front_speed(r, 20, 95, 1.0, 0.5, 2); // mm/ms, that is m/s
    EXPECT_GT(speed, 2000.0);
    EXPECT_LT(speed, 10000.0);
    ASSERT_FALSE(r.energy.empty());
    EXPECT_NEAR(r.energy.front()[4], 600.0, 1e-3); // Q V = 6 GPa x 100 mm3
    EXPECT_EQ(r.energy.back()[4], 0.0);
    expect_device_runs_match("initiation_column.k", r);
}

} // namespace
