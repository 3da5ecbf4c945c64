// One hexahedron of metal, fluid or a solid with a hardening law of its own (the unreacted
// explosive) through the program: the element.out lines against the yield curve, the damage
// sum and the equation of state, and the decks that stop at set-up.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/materials/";

// One element.out line: time, element, point, six stresses, six strains, volume, plastic
// strain, damage.
struct Line {
    double time;
    int point;
    std::array<double, 6> stress, strain;
    double volume, eps_pl, damage;
};

struct DeckResult {
    tervane::testing::ProgramResult result;
    std::vector<Line> lines;
};

DeckResult run(const std::string& deck) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    std::ofstream(dir.path() / "deck.k") << deck;
    DeckResult r;
    r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    std::istringstream in(slurp(dir.str() + "/out/element.out"));
    for (std::string text; std::getline(in, text);) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream f(text);
        Line l{};
        int element = 0;
        f >> l.time >> element >> l.point;
        for (double& s : l.stress)
            f >> s;
        for (double& e : l.strain)
            f >> e;
        f >> l.volume >> l.eps_pl >> l.damage;
        if (f) r.lines.push_back(l);
    }
    return r;
}

double von_mises(const std::array<double, 6>& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    return std::sqrt(1.5 * (a * a + b * b + c * c) +
                     3.0 * (s[3] * s[3] + s[4] * s[4] + s[5] * s[5]));
}

// Largest principal value of a symmetric tensor (trigonometric form of the cubic).
double largest_principal(const std::array<double, 6>& s) {
    const double m = (s[0] + s[1] + s[2]) / 3.0;
    const double a = s[0] - m, b = s[1] - m, c = s[2] - m;
    const double j2 = 0.5 * (a * a + b * b + c * c) + s[3] * s[3] + s[4] * s[4] + s[5] * s[5];
    if (j2 <= 0.0) return m;
    const double j3 =
        a * b * c + 2.0 * s[3] * s[4] * s[5] - a * s[4] * s[4] - b * s[5] * s[5] - c * s[3] * s[3];
    const double r = std::clamp(j3 / 2.0 * std::pow(3.0 / j2, 1.5), -1.0, 1.0);
    return m + 2.0 * std::sqrt(j2 / 3.0) * std::cos(std::acos(r) / 3.0);
}

// The flow stress followed on every plastic line, for a tabulated curve, for t7's function,
// for the HSS law A + B ep, for the forming materials without anisotropy and the creep
// material without creep (all 20e6 (1 + ep)), for the unreacted Lee-Tarver explosive's
// A + B ep^n and for an unlit JWL explosive's s0 + Q (1 - exp(-C ep)).
TEST(MetalRun, FlowStressFollowsTheHardeningLaw) {
    struct Case {
        const char* deck;
        double from, tolerance;
        std::function<double(double)> flow;
    };
    const Case cases[] = {
        {"metal_curve.k", 0.0, 0.002, [](double ep) { return 20e6 * (1.0 + ep); }},
        {"hss.k", 0.0, 0.002, [](double ep) { return 20e6 * (1.0 + ep); }},
        {"forming.k", 0.0, 0.002, [](double ep) { return 20e6 * (1.0 + ep); }},
        {"forming_r.k", 0.0, 0.002, [](double ep) { return 20e6 * (1.0 + ep); }},
        {"creep.k", 0.0, 0.002, [](double ep) { return 20e6 * (1.0 + ep); }},
        {"metal_function.k", 0.005, 0.01,
         [](double ep) { return 220e6 + 150e6 * std::pow(ep, 0.2); }},
        {"lee_tarver.k", 0.0, 0.005, [](double ep) { return 2.0e6 + 1.0e9 * ep * ep; }},
        {"explosive_jwl.k", 0.0, 0.002,
         [](double ep) { return 5.0e6 + 5.0e6 * (1.0 - std::exp(-20.0 * ep)); }},
    };
    for (const Case& c : cases) {
        const DeckResult r = run(slurp(kDecks + c.deck));
        ASSERT_EQ(r.result.exitCode, 0) << c.deck << r.result.out << r.result.err;
        int checked = 0;
        for (const Line& l : r.lines) {
            if (!(l.eps_pl > c.from)) continue;
            ++checked;
            EXPECT_NEAR(von_mises(l.stress) / c.flow(l.eps_pl), 1.0, c.tolerance)
                << c.deck << " t " << l.time << " point " << l.point;
        }
        EXPECT_GE(checked, 32) << c.deck;
    }
}

// The hot forming material in a Celsius model at 0 degrees creeps from the first stretch on:
// the creep strain of each point only grows and every stress stays finite. The same deck in
// kelvin starts at absolute zero, where nothing is activated, and stops at set-up saying so.
// (The lines at time 0 are left out: values below 1e-99 lose the E of their exponent there.)
TEST(HotFormingRun, CreepsInCelsiusAndStopsAtAbsoluteZero) {
    const std::string deck = slurp(kDecks + "hot_forming.k");
    const DeckResult r = run(deck);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    std::map<int, double> last;
    int lines = 0;
    for (const Line& l : r.lines) {
        if (l.time == 0.0) continue;
        for (const double v : l.stress)
            EXPECT_TRUE(std::isfinite(v)) << l.time;
        if (last.count(l.point)) {
            EXPECT_GE(l.eps_pl, last[l.point]) << l.time << " " << l.point;
        }
        last[l.point] = l.eps_pl;
        ++lines;
    }
    EXPECT_GE(lines, 8 * 18);
    for (const auto& [point, eps] : last)
        EXPECT_GT(eps, 1e-3) << point;

    std::string kelvin = deck;
    kelvin.replace(kelvin.find("SI, C"), 5, "SI");
    const DeckResult k = run(kelvin);
    EXPECT_EQ(k.result.exitCode, 1);
    EXPECT_NE(k.result.out.find("hot forming material (type 56) at element 1, point 1: the "
                                "absolute temperature 0 is not positive"),
              std::string::npos)
        << k.result.out << k.result.err;
}

// The legacy hot forming material in a Celsius model at 0 degrees flows from the first stretch
// on: every line on which a point flowed lies between its initial flow stress 50e6 and the
// saturation stress of the fastest rate the element sees (80e6 + 5e6 ln(1 + 1e8)). Without a
// thermal property it stops at set-up.
TEST(HotFormingRun, LegacyFlowsWithinItsStressesAndNeedsAThermalProperty) {
    const std::string deck = slurp(kDecks + "hot_forming_legacy.k");
    const DeckResult r = run(deck);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    int plastic = 0;
    std::map<int, double> last;
    for (const Line& l : r.lines) {
        if (l.time == 0.0) continue;
        const double before = last.count(l.point) ? last[l.point] : 0.0;
        last[l.point] = l.eps_pl;
        // Lines of elastic unloading lie inside the surface.
        if (!(l.eps_pl > before)) continue;
        ++plastic;
        const double q = von_mises(l.stress);
        EXPECT_GE(q, 50e6 * (1.0 - 1e-6)) << l.time << " " << l.point;
        EXPECT_LE(q, 80e6 + 5e6 * std::log(1.0 + 1e8)) << l.time << " " << l.point;
    }
    EXPECT_GE(plastic, 8 * 10);

    std::string bare = deck;
    const std::string thermal = "*PROP_THERMAL\n8, 0, 450, 0, 0.9, 0\n";
    bare.erase(bare.find(thermal), thermal.size());
    bare.replace(bare.find("0.3, 0, 8"), 9, "0.3, 0, 0");
    const DeckResult k = run(bare);
    EXPECT_EQ(k.result.exitCode, 1);
    EXPECT_NE(k.result.out.find("Thermal property command ID is missing"), std::string::npos)
        << k.result.out << k.result.err;
}

// The dislocation-density model at 1000 K flows from the first stretch on and hardens: on
// every line where a point flowed its von Mises stress lies above the initial Taylor yield
// stress. Without a temperature (reference 0) it stops at set-up naming the material.
TEST(UlvmarkRun, FlowsAboveItsInitialYieldAndNeedsATemperature) {
    const std::string deck = slurp(kDecks + "ulvmark.k");
    const DeckResult r = run(deck);
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    const double G = 2.0e11 / 2.6;
    const double yield = 50e6 + 0.5 * 3.06 * G * 2.5e-10 * 1e6;
    std::map<int, double> last;
    int plastic = 0;
    for (const Line& l : r.lines) {
        if (l.time == 0.0) continue;
        const double before = last.count(l.point) ? last[l.point] : 0.0;
        last[l.point] = l.eps_pl;
        if (!(l.eps_pl > before)) continue;
        ++plastic;
        EXPECT_GE(von_mises(l.stress), yield * (1.0 - 1e-6)) << l.time << " " << l.point;
    }
    EXPECT_GE(plastic, 8 * 6);

    std::string cold = deck;
    cold.replace(cold.find("0.9, 1000"), 9, "0.9, 0");
    const DeckResult k = run(cold);
    EXPECT_EQ(k.result.exitCode, 1);
    EXPECT_NE(k.result.out.find("Ulvmark material (type 52) at element 1, point 1: the initial "
                                "temperature 0 is not positive"),
              std::string::npos)
        << k.result.out << k.result.err;
}

// Cockcroft-Latham at constant flow stress: the damage column is the sum of sigma1+ dep / Wc
// over the lines; once a point's damage is 1 its deviator is gone, and from the next line on,
// with the element failed, every stress column is 0.
TEST(MetalRun, CockcroftLathamDamageAndFailure) {
    const DeckResult r = run(slurp(kDecks + "metal_cl.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    std::map<int, double> sum, last_ep, last_damage;
    int compared = 0, failed_lines = 0;
    for (const Line& l : r.lines) {
        if (last_ep.count(l.point) && l.damage < 1.0) {
            sum[l.point] +=
                std::fmax(largest_principal(l.stress), 0.0) * (l.eps_pl - last_ep[l.point]) / 2.0e5;
            if (l.damage > 0.05) {
                EXPECT_NEAR(l.damage, sum[l.point], 0.03 * l.damage) << l.time << " " << l.point;
                ++compared;
            }
        }
        if (l.damage >= 1.0) {
            EXPECT_NEAR(von_mises(l.stress), 0.0, 1e-6) << l.time;
            if (last_damage[l.point] >= 1.0) {
                ++failed_lines;
                for (double s : l.stress)
                    EXPECT_EQ(s, 0.0) << l.time << " " << l.point;
            }
        }
        last_ep[l.point] = l.eps_pl;
        last_damage[l.point] = l.damage;
    }
    EXPECT_GE(compared, 16);
    EXPECT_GE(failed_lines, 8);
}

// The forming material with R-values and the regularised 0/45/90 Cockcroft-Latham damage:
// the damage increment grows by max(L / ratio0, 1), L the length of the element's axes over its
// thickness along the first principal direction. A hexahedron's axes are three times its edges
// and its thickness is one edge, so L = 3 for the cube: with ratio0 = 1 every point gathers
// three times the damage of the same run with ratio0 = 100 (no size factor), on every line.
TEST(FormingRun, RegularisedDamageScalesWithTheElementAxes) {
    const std::string deck = slurp(kDecks + "forming_r_regularised.k");
    const auto with_ratio = [&](const std::string& ratio) {
        std::string text = deck;
        text.replace(text.find("RATIO, 0, 1"), 5, ratio);
        return run(text);
    };
    const DeckResult scaled = with_ratio("1"), plain = with_ratio("100");
    ASSERT_EQ(scaled.result.exitCode, 0) << scaled.result.out << scaled.result.err;
    ASSERT_EQ(plain.result.exitCode, 0) << plain.result.out << plain.result.err;
    ASSERT_EQ(scaled.lines.size(), plain.lines.size());
    int compared = 0;
    for (std::size_t k = 0; k < plain.lines.size(); ++k) {
        const Line &a = scaled.lines[k], &b = plain.lines[k];
        EXPECT_EQ(a.eps_pl, b.eps_pl) << a.time; // damage does not soften this material
        if (b.damage < 1e-3) continue;
        EXPECT_NEAR(a.damage / b.damage, 3.0, 0.01) << a.time << " point " << a.point;
        ++compared;
    }
    EXPECT_GE(compared, 32);
}

// The regularised damage types of the metal model on bricks of two sizes that go through the
// same stresses: the size factor is (L / ratio0)^c with L the element's axis along the first
// principal direction over its thickness. A brick's axes are three times its edges and its
// thickness is its thin side (0.01), so L = 300 SIZE and, with ratio0 = 1 and dmg0 = 0, the
// damage of the 0.01 brick is 2^-c times that of the 0.02 brick on every line (to the five
// digits of element.out).
TEST(MetalRun, RegularisedDamageScalesWithTheElementSize) {
    struct Case {
        const char* property;
        double c;
    };
    const Case cases[] = {
        {"*PROP_DAMAGE_CL_REGULARIZE\n2, 0\n1.0e9, 1, 0, 1.5\n", 1.5},
        {"*PROP_DAMAGE_JC_REGULARIZE\n2, 0\n1.0, 0, 0, 0, 0, 1, 0, 0\n0, 1, 0, 2\n", 2.0},
        {"*PROP_DAMAGE_CL_EXTENDED_REGULARIZE\n2, 0\n1.0e7, 0.5, 0, 1, 0, 0.5\n", 0.5},
    };
    const std::string deck = slurp(kDecks + "metal_regularised.k");
    const auto brick = [&](const Case& c, const std::string& size, const std::string& velocity) {
        std::string text = deck;
        for (std::size_t at; (at = text.find("SIZE, SIZE")) != std::string::npos;)
            text.replace(at, 10, size + ", " + size);
        text.replace(text.find("VELOCITY"), 8, velocity);
        text.replace(text.find("DAMAGE\n"), 7, c.property);
        return run(text);
    };
    for (const Case& c : cases) {
        const DeckResult small = brick(c, "0.01", "10.0"), large = brick(c, "0.02", "20.0");
        ASSERT_EQ(small.result.exitCode, 0) << c.property << small.result.out << small.result.err;
        ASSERT_EQ(large.result.exitCode, 0) << c.property << large.result.out << large.result.err;
        ASSERT_EQ(small.lines.size(), large.lines.size()) << c.property;
        const double ratio = std::pow(0.5, c.c);
        int compared = 0;
        for (std::size_t k = 0; k < small.lines.size(); ++k) {
            const Line &a = small.lines[k], &b = large.lines[k];
            EXPECT_EQ(a.eps_pl, b.eps_pl) << c.property << a.time;
            if (b.damage < 1e-2) continue;
            EXPECT_LT(b.damage, 1.0) << c.property;
            EXPECT_NEAR(a.damage / b.damage / ratio, 1.0, 1e-4)
                << c.property << a.time << " point " << a.point;
            ++compared;
        }
        EXPECT_GE(compared, 64) << c.property;
    }
}

// Water under a Gruneisen equation of state without Hugoniot terms: -mean stress =
// K ln(V0/V) on every line, in compression and after the rebound. The volume column has five
// digits, too few for 0.1 % of a pressure at 2 % compression; ln(V/V0) is the trace of the
// integrated strain, which the columns give to five digits of its own size.
TEST(FluidRun, PressureFromTheEquationOfState) {
    const DeckResult r = run(slurp(kDecks + "fluid_eos.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GE(r.lines.size(), 16u);
    const double V0 = r.lines.front().volume;
    double largest = 0.0;
    for (const Line& l : r.lines) {
        const double ln_v = l.strain[0] + l.strain[1] + l.strain[2];
        EXPECT_NEAR(ln_v, std::log(l.volume / V0), 1e-4) << l.time;
        const double p = -2.25e9 * ln_v;
        const double mean = (l.stress[0] + l.stress[1] + l.stress[2]) / 3.0;
        EXPECT_NEAR(-mean, p, 1e-3 * std::fabs(p) + 1.0) << l.time << " " << l.point;
        largest = std::fmax(largest, std::fabs(p));
    }
    EXPECT_GT(largest, 1e7);
}

// Steinberg-Guinan without pressure, temperature or hardening terms, its pressure from the
// Gruneisen equation of state: the element rings, yields at Y0 and never goes above it.
TEST(SteinbergGuinanRun, NeverAboveY0) {
    const DeckResult r = run(slurp(kDecks + "sg.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    constexpr double kY0 = 3.4e8;
    double highest = 0.0, largest_pressure = 0.0, eps_pl = 0.0;
    for (const Line& l : r.lines) {
        highest = std::max(highest, von_mises(l.stress));
        largest_pressure =
            std::max(largest_pressure, std::fabs(l.stress[0] + l.stress[1] + l.stress[2]) / 3.0);
        eps_pl = std::max(eps_pl, l.eps_pl);
    }
    EXPECT_GT(r.lines.size(), 32u);
    EXPECT_LE(highest, 1.001 * kY0);
    EXPECT_GE(highest, 0.999 * kY0);
    EXPECT_GT(eps_pl, 0.0);
    EXPECT_GT(largest_pressure, 1e6); // the equation of state acts
}

// A battery cell on the curve 20e6 (1 + ep) below its triggers: the temperature column rises
// only by plastic heating, 0.9 * 20e6 (ep + ep^2 / 2) / (rho cp), which gives ep back; the
// von Mises stress is 20e6 (1 + ep) on every plastic line.
TEST(BatteryRun, FlowCurveAndPlasticHeating) {
    const DeckResult r = run(slurp(kDecks + "battery.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    const double heating = 0.9 * 20e6 / (2500.0 * 9.0);
    int checked = 0;
    for (const Line& l : r.lines) {
        const double T = l.eps_pl; // the first history variable of this type
        const double ep = std::sqrt(1.0 + 2.0 * (T - 300.0) / heating) - 1.0;
        if (!(ep > 0.002)) continue; // below the column's resolution
        ++checked;
        EXPECT_NEAR(von_mises(l.stress) / (20e6 * (1.0 + ep)), 1.0, 2e-3)
            << "t " << l.time << " point " << l.point;
    }
    EXPECT_GE(checked, 64);
}

struct StopCase {
    const char* name;
    std::string deck;
    const char* text;
};

// Decks that must stop at set-up with exit status 1 and the message named.
TEST(MaterialSetUpStops, WithTheirMessage) {
    const std::string curve = slurp(kDecks + "metal_curve.k");
    const auto with = [&](const std::string& from, const std::string& to) {
        std::string deck = curve;
        deck.replace(deck.find(from), from.size(), to);
        return deck;
    };
    const std::string metal = "*MAT_METAL\n1, 7800, 2.0e11, 0.3\n";
    const StopCase cases[] = {
        {"UnknownDamageId", with(metal, "*MAT_METAL\n1, 7800, 2.0e11, 0.3, 9\n"),
         "Invalid damage property command ID"},
        {"UnknownThermalId", with(metal, "*MAT_METAL\n1, 7800, 2.0e11, 0.3, 0, 9\n"),
         "Invalid thermal property command ID"},
        {"UnknownMaterialEosId", with(metal, "*MAT_METAL\n1, 7800, 2.0e11, 0.3, 0, 0, 9\n"),
         "Invalid EOS ID"},
        {"ClExtendedPhiAboveOne",
         with(metal, "*PROP_DAMAGE_CL_EXTENDED\n2, 1\n2.0e5, 1.0000001\n"
                     "*MAT_METAL\n1, 7800, 2.0e11, 0.3, 2\n"),
         "Error in command \\*PROP_DAMAGE_CL_EXTENDED at line 13,2"},
        {"TaitOnAMetalPart", with("*PART\n1, 1\n", "*EOS_TAIT\n5, 7.0\n*PART\n1, 1, 5\n"),
         "equation of state 5 of part 1 is of type 3"},
        // The tabulated law reads segments of pairs; a function has none (a curve of one pair
        // is refused by the curve reader already).
        {"TabulatedOnAFunction",
         with("*PART\n1, 1\n",
              "*FUNCTION\n8\n1e9 + 0*t\n*EOS_GENERIC\n5, 0.5, 8, 1\n*PART\n1, 1, 5\n"),
         "Error in command \\*EOS_GENERIC at line 22,3 .*\n.*Invalid value"},
        {"ZennoDamageHistoryPastThePointsThirty",
         with(metal, "*MAT_ZENNO\n1, 7800, 2.0e11, 0.3\n0, 0, 0, 0, 0, 0, 0, 0\n"
                     "0, 0, 0, 0, 0, 0, 0, 0\n0, 0, 0, 0, 0, 0, 0, 0\n0, 0, 0, 0, 0, 0, 31\n"),
         "\\*MAT_ZENNO at line 16,7 .*\n.*Invalid value"},
        // Its flow laws divide by the absolute temperature; no initial temperature leaves 0.
        {"TripStartingAtZeroTemperature",
         with("*MAT_METAL\n1, 7800, 2.0e11, 0.3\n1\n",
              "*PROP_THERMAL\n3, 1.2e-5, 500, 45, 0, 293\n*PROP_THERMAL\n4, 1.0e-5, 500, 45, 0, "
              "293\n"
              "*MAT_TRIP\n1, 7800, 2.0e11, 0.3\n0, 2.3, 1e-8, 0, 7.3, 1e-8, 20, 0\n"
              "0, 2.3, 1e-8, 0, 7.3, 1e-8, 20, 0\n650, 0, 1, 1, 1, 0, 3, 4\n"),
         "\\*MAT_TRIP \\(material 1\\): element 1, point 1 starts at temperature 0; the TRIP "
         "model needs a positive absolute temperature"},
        // A negative failure type would fail no point.
        {"NegativeFailureType",
         with(metal, "*PROP_DAMAGE_CL\n2, -1\n2.0e5\n*MAT_METAL\n1, 7800, 2.0e11, 0.3, 2\n"),
         "\\*PROP_DAMAGE_CL at line [0-9]+,2 .*\n.*Invalid value"},
    };
    const std::string sg = slurp(kDecks + "sg.k");
    const auto sg_with = [&](const std::string& from, const std::string& to) {
        std::string deck = sg;
        deck.replace(deck.find(from), from.size(), to);
        return deck;
    };
    const StopCase sg_cases[] = {
        {"SgT0AtTm0", sg_with("300, 1790, 1.5", "1790, 1790, 1.5"),
         "\\*MAT_SG at line 19,1 .*\n.*Steinberg-Guinan requires 0 < T0 < Tm0"},
        // The polynomial law is not read by this build; Tait is another law that is not Gruneisen.
        {"SgTaitEos", sg_with("*EOS_GRUNEISEN\n2, 1.49, 2.0", "*EOS_TAIT\n2, 7.15"),
         "Steinberg-Guinan requires a Gruneisen equation of state"},
        {"SgWithoutThermalProperty",
         sg_with("1, 7850, 7.7e10, 1.6e11, 0, 3, 2", "1, 7850, 7.7e10, 1.6e11, 0, 0, 2"),
         "\\*MAT_SG at line 17,6 .*\n.*Steinberg-Guinan requires valid thermal properties"},
    };
    // The JWL, HVRB and initiation explosives' host updates run only when GPU phases are asked
    // for.
    const std::string jwl = slurp(kDecks + "explosive_jwl.k");
    const auto jwl_with = [&](const std::string& mat) {
        const std::size_t a = jwl.find("*MAT_EXPLOSIVE_JWL"), b = jwl.find("*PART");
        return jwl.substr(0, a) + mat + jwl.substr(b);
    };
    const std::string gas = slurp(kDecks + "../cfd/plate.k");
    const auto in_gas = [&](const std::string& mat) {
        const std::size_t a = gas.find("*MAT_ELASTIC"), b = gas.find("*PART");
        return gas.substr(0, a) + mat + gas.substr(b);
    };
    const StopCase gpu_cases[] = {
        {"JwlWithoutGpu", jwl.substr(jwl.find("*UNIT_SYSTEM")),
         "MAT_EXPLOSIVE_JWL .*\n.*Please activate GPU acceleration"},
        {"HvrbWithoutGpu",
         jwl_with("*MAT_EXPLOSIVE_HVRB\n1, 1630, 1.0e9, 0, 0, 0, 0\n0, 0, 0, 2000, 0, 0, 0, 0\n")
             .substr(jwl.find("*UNIT_SYSTEM")),
         "MAT_EXPLOSIVE_HVRB .*\n.*Please activate GPU acceleration"},
        {"InitiationWithoutGpu",
         jwl_with("*MAT_EXPLOSIVE_INITIATION\n1, 1800, 1.0e9, 0, 0, 0, 0\n2.0e9\n")
             .substr(jwl.find("*UNIT_SYSTEM")),
         "MAT_EXPLOSIVE_INITIATION .*\n.*Please activate GPU acceleration"},
        {"BatteryReleasingHeatWithoutThermalProperty",
         with("*MAT_METAL\n1, 7800, 2.0e11, 0.3\n1\n",
              "*MAT_BATTERY\n1, 2500, 2.0e10, 0.3\n1, 1.0e4, 10, 5.0e8, 0, 0, 1.0e-3\n"),
         "\\*MAT_BATTERY at line 12,6 .*\n.*Thermal property command ID is missing"},
    };
    // Both powder-burn materials run inside the gas: the plate stands in the box unlit.
    for (const std::string mat : {"*MAT_POWDER_BURN\n1, 1600, 2.5e9, 0.3\n",
                                  "*MAT_POWDER_BURN_POROUS\n1, 1600, 2.5e9, 0.3\n"}) {
        const DeckResult r = run(in_gas(mat));
        EXPECT_EQ(r.result.exitCode, 0) << mat << r.result.out << r.result.err;
        EXPECT_EQ((r.result.out + r.result.err).find("not available yet"), std::string::npos)
            << mat << r.result.out << r.result.err;
    }
    std::vector<StopCase> all(std::begin(cases), std::end(cases));
    all.insert(all.end(), std::begin(gpu_cases), std::end(gpu_cases));
    all.insert(all.end(), std::begin(sg_cases), std::end(sg_cases));
    for (const StopCase& c : all) {
        const DeckResult r = run(c.deck);
        EXPECT_EQ(r.result.exitCode, 1) << c.name << "\n" << c.deck << r.result.out;
        EXPECT_TRUE(::testing::internal::RE::PartialMatch(r.result.out + r.result.err,
                                                          ::testing::internal::RE(c.text)))
            << c.name << "\n"
            << r.result.out << r.result.err;
    }
}

// The seventh built-in benchmark reads its damage property, whose node splitting this build
// has, and runs (a few cycles of it here: the whole run takes minutes).
TEST(MaterialSetUpStops, SeventhBenchmarkGetsPastItsDamageProperty) {
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/benchmark/t7.k");
    const std::string term = "term = 1.0e-5";
    ASSERT_NE(deck.find(term), std::string::npos);
    deck.replace(deck.find(term), term.size(), "term = 1.0e-8");
    const DeckResult r = run(deck);
    EXPECT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    EXPECT_EQ((r.result.out + r.result.err).find("not available yet"), std::string::npos)
        << r.result.out << r.result.err;
    EXPECT_EQ((r.result.out + r.result.err).find("PROP_DAMAGE"), std::string::npos);
}

} // namespace
