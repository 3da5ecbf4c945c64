// One hexahedron of the ceramic models through the program: the element.out lines against
// the strength surfaces and the damage, and the decks that stop at set-up.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/materials/";

// One element.out line: time, point, six stresses, six strains, volume, plastic strain,
// damage.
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
        // The result format drops the E of a three-digit exponent (0.20304-107).
        static const std::regex kBareExponent("([0-9])([+-][0-9]{3})");
        std::istringstream f(std::regex_replace(text, kBareExponent, "$1E$2"));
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

double pressure(const std::array<double, 6>& s) {
    return -(s[0] + s[1] + s[2]) / 3.0;
}

// Johnson-Holmquist in uniaxial strain past the elastic limit: the deviator never leaves the
// intact surface A ((p + T)/phel)^n sigma_HEL (C = 0: no rate term; the point yields against
// the pressure of the cycle before, hence the tolerance); damage and plastic strain start
// together on the surface and the damage never falls.
TEST(JhCeramicRun, StaysOnTheIntactSurfaceAndDamagesOnceItYields) {
    const DeckResult r = run(slurp(kDecks + "jh_ceramic.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.lines.size(), 100u);
    // phel from the processing of these constants (echoed 5.5712E+09), sigma_HEL from it.
    const double hel = 1.17e10, T = 3.7e8;
    const double phel = 5.5712e9, sigma_hel = 1.5 * (hel - phel);
    bool yielded = false;
    double last_damage = 0.0;
    for (const Line& l : r.lines) {
        const double si = 0.96 * std::pow((pressure(l.stress) + T) / phel, 0.65) * sigma_hel;
        const double q = von_mises(l.stress);
        EXPECT_LE(q, 1.01 * si) << l.time;
        // Damage and plastic strain come together, and only on the surface.
        EXPECT_EQ(l.damage > 0.0, l.eps_pl > 0.0) << l.time;
        if (!yielded && l.damage > 0.0) {
            EXPECT_GT(q, 0.94 * si) << l.time; // a cycle adds some 4 % to si here
            yielded = true;
        }
        EXPECT_GE(l.damage, last_damage) << l.time;
        last_damage = l.damage;
    }
    EXPECT_TRUE(yielded);
    EXPECT_GT(last_damage, 0.01);
}

// The ceramic model in the same squeeze: the damage is the plastic strain over eps_fail
// (reaching 1 within the run), and the deviator stays under the intact surface A0 + B0 p and
// over the failed one Af + Bf p once it flows (the surfaces are taken at the printed
// pressure, a cycle after the return).
TEST(CeramicRun, DamageFollowsPlasticStrainBetweenTheSurfaces) {
    const DeckResult r = run(slurp(kDecks + "ceramic.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.lines.size(), 100u);
    const double A0 = 2.0e9, B0 = 1.0, Af = 0.2e9, Bf = 0.5, eps_fail = 0.01;
    double last = 0.0;
    for (const Line& l : r.lines) {
        const double D = l.damage, p = pressure(l.stress), q = von_mises(l.stress);
        EXPECT_NEAR(D, std::min(l.eps_pl / eps_fail, 1.0), 1e-4) << l.time;
        EXPECT_LE(q, 1.02 * (A0 + B0 * p)) << l.time;
        if (l.eps_pl > 0.0) {
            EXPECT_GE(q, 0.9 * (Af + Bf * p)) << l.time;
        }
        last = D;
    }
    EXPECT_EQ(last, 1.0);
}

// Ceramic ICOCE in the same squeeze: damage is 0 or 1 and comes with the first plastic
// strain; intact points stay under the strength line A + w p (below sc / 3 and with the mean
// strengths), broken ones under alpha min(3 p, sig_cap). The printed pressure holds the
// viscous pressure as well, which only loosens the bounds taken from it.
TEST(CeramicIcoceRun, BreaksAtItsFirstFlowAndKeepsTheResidualStrength) {
    const DeckResult r = run(slurp(kDecks + "ceramic_icoce.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.lines.size(), 100u);
    const double sc = 3.0e9, st = 0.3e9, cap = 5.0e9, alpha = 0.2;
    const double w = 3.0 * (sc - st) / (sc + st), A = (1.0 - w / 3.0) * sc;
    // Lines of each point since it broke: the breaking step itself returns to the intact
    // line, the residual strength holds from the next one.
    std::array<int, 9> broken{};
    for (const Line& l : r.lines) {
        const double p = pressure(l.stress), q = von_mises(l.stress);
        EXPECT_TRUE(l.damage == 0.0 || l.damage == 1.0) << l.time;
        EXPECT_EQ(l.damage == 1.0, l.eps_pl > 0.0) << l.time;
        if (l.damage == 0.0 && p < sc / 3.0) {
            EXPECT_LE(q, 1.01 * (A + w * p)) << l.time;
        }
        if (l.damage == 1.0 && broken.at(static_cast<std::size_t>(l.point))++ > 0) {
            EXPECT_LE(q, 1.01 * alpha * std::min(3.0 * p, cap)) << l.time;
        }
    }
    for (int point = 1; point <= 8; ++point)
        EXPECT_GT(broken.at(static_cast<std::size_t>(point)), 1) << point;
}

// The MM ceramics in the same squeeze: under the intact surface (the line 1.5 p + 1.5e9 up to
// p = 2e9 meeting the cap 6e9 above it) on every line, under the fully damaged one once the
// damage is 1 (the MM ceramic's strength times alpha = 0.5; the MM-Vel ceramic's fractured
// line 0.5 p under its cap 3e9) from the line after, and the damage never falls and
// reaches 1.
TEST(MmCeramicsRun, StayUnderTheirSurfaces) {
    const auto intact = [](double p) {
        const double c1 = 1.5, c2 = 1.5e9, x = 2.0e9, cap = 6.0e9;
        const double c3 = c1 / (cap - (c1 * x + c2)), c4 = c3 * x + std::log(c1 / (c3 * cap));
        return p < x ? c1 * p + c2 : cap * (1.0 - std::exp(c4 - c3 * p));
    };
    struct Case {
        const char* deck;
        std::function<double(double)> broken;
    };
    const Case cases[] = {
        {"mm_ceramic.k", [&](double p) { return 0.5 * intact(p); }},
        {"mm_vel_ceramic.k", [](double p) { return std::min(0.5 * p, 3.0e9); }},
    };
    for (const Case& c : cases) {
        const DeckResult r = run(slurp(kDecks + c.deck));
        ASSERT_EQ(r.result.exitCode, 0) << c.deck << r.result.out << r.result.err;
        ASSERT_GT(r.lines.size(), 100u);
        std::array<double, 9> last{};
        for (const Line& l : r.lines) {
            const double p = pressure(l.stress), q = von_mises(l.stress);
            EXPECT_LE(q, 1.03 * intact(p)) << c.deck << " " << l.time;
            double& d = last.at(static_cast<std::size_t>(l.point));
            // From the line after the step that completed the damage (that step returns to
            // the strength of the damage it started from).
            if (d == 1.0) {
                EXPECT_LE(q, 1.03 * c.broken(p)) << c.deck << " " << l.time;
            }
            EXPECT_GE(l.damage, d) << c.deck << " " << l.time;
            d = l.damage;
        }
        EXPECT_EQ(last[1], 1.0) << c.deck;
    }
}

// Largest principal value of a symmetric tensor (tensor shear).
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

// Glass stretched at 100 1/s: the failure measure is 0 on every line before the largest
// principal stress first passes sig_c = 50e6 and grows after it.
TEST(GlassRun, FailureMeasureStartsOnceTheStrengthIsPassed) {
    const DeckResult r = run(slurp(kDecks + "glass.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.lines.size(), 20u);
    bool passed = false;
    double before = 0.0;
    int before_strength = 0;
    for (const Line& l : r.lines) {
        // Damage may start within the interval in which the stress passed sig_c.
        passed = passed || largest_principal(l.stress) > 50.0e6;
        if (!passed) {
            EXPECT_EQ(l.damage, 0.0) << l.time;
            ++before_strength;
        }
        EXPECT_GE(l.damage, before) << l.time;
        before = l.damage;
    }
    EXPECT_TRUE(passed);
    EXPECT_GT(before_strength, 16) << "the deck must stay below the strength for a while";
    EXPECT_GT(before, 0.0);
}

// Hoek-Brown rock (sig_ci 100e6, m_i 10, GSI 60, D 0) in uniaxial strain: the principal stress
// difference stays on or under sig_ci (m_b s3 / sig_ci + s)^a at the minor compression s3 of
// every line, and the rock flows.
TEST(HoekBrownRun, StaysUnderTheCriterion) {
    const DeckResult r = run(slurp(kDecks + "hoek_brown.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.lines.size(), 100u);
    const double mb = 10.0 * std::exp(-40.0 / 28.0), s = std::exp(-40.0 / 9.0);
    const double a = 0.5 + (std::exp(-4.0) - std::exp(-20.0 / 3.0)) / 6.0;
    double flow = 0.0;
    for (const Line& l : r.lines) {
        // Uniaxial strain along x: the principal values are the normal stresses.
        const double s1 = -std::min({l.stress[0], l.stress[1], l.stress[2]});
        const double s3 = -std::max({l.stress[0], l.stress[1], l.stress[2]});
        const double limit = 100.0e6 * std::pow(std::max(mb * s3 / 100.0e6 + s, 1e-6), a);
        EXPECT_LE(s1 - s3, 1.002 * limit) << l.time;
        flow = std::max(flow, l.eps_pl);
    }
    EXPECT_GT(flow, 0.0);
}

// Modified Cam clay in uniaxial strain: never in tension; below half the initial
// preconsolidation pressure (the dry side, as pc only grows) the deviator is at most M p; the
// run carries the point past it onto the cap, flowing.
TEST(CamClayRun, DrySideHoldsMTimesPressureAndTheCapIsReached) {
    const DeckResult r = run(slurp(kDecks + "cam_clay.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.lines.size(), 100u);
    double p_max = 0.0, flow = 0.0;
    for (const Line& l : r.lines) {
        const double p = pressure(l.stress), q = von_mises(l.stress);
        EXPECT_GE(p, -1e-6) << l.time;
        if (p < 100.0e3) {
            EXPECT_LE(q, 1.01 * 1.2 * p + 1.0) << l.time;
        }
        p_max = std::max(p_max, p);
        flow = std::max(flow, l.eps_pl);
    }
    EXPECT_GT(p_max, 100.0e3);
    EXPECT_GT(flow, 0.0);
}

// Granular soil squeezed hydrostatically: on every loading line (the compaction at its
// largest so far) the pressure is the compaction curve 1e7 (-tr eps) to 0.5 per cent.
TEST(GranularRun, PressureFollowsTheCompactionCurveWhileLoading) {
    const DeckResult r = run(slurp(kDecks + "granular.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.lines.size(), 80u);
    std::array<double, 9> largest{};
    int loading = 0;
    for (const Line& l : r.lines) {
        const double ev = -(l.strain[0] + l.strain[1] + l.strain[2]);
        double& top = largest.at(static_cast<std::size_t>(l.point));
        if (ev < top) continue;
        top = ev;
        if (ev < 1.0e-4) continue; // the first cycle's rounding only
        EXPECT_NEAR(pressure(l.stress), 1.0e7 * ev, 0.005 * 1.0e7 * ev) << l.time;
        ++loading;
    }
    EXPECT_GT(loading, 80);
}

// Granular material with cap and xi = 0 in uniaxial strain: the deviator stays at or under
// the cohesion c2 = 5e4 whatever the pressure, and the point flows.
TEST(GranularCapRun, WithoutCapOnsetTheStrengthIsTheCohesion) {
    const DeckResult r = run(slurp(kDecks + "granular_cap.k"));
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    ASSERT_GT(r.lines.size(), 100u);
    double flow = 0.0, p_max = 0.0;
    for (const Line& l : r.lines) {
        EXPECT_LE(von_mises(l.stress), 5.0e4 + 100.0) << l.time; // five printed digits of 1e6
        flow = std::max(flow, l.eps_pl);
        p_max = std::max(p_max, pressure(l.stress));
    }
    EXPECT_GT(flow, 0.0);
    EXPECT_GT(p_max, 1.0e6);
}

struct StopCase {
    const char* name;
    std::string deck;
    const char* text; // a regular expression the console and message file must hold
};

// Decks that must stop at set-up with exit status 1 and the message named.
TEST(CeramicSetUpStops, WithTheirMessage) {
    const std::string jh = slurp(kDecks + "jh_ceramic.k");
    const std::string icoce = slurp(kDecks + "ceramic_icoce.k");
    const std::string glass = slurp(kDecks + "glass.k");
    const std::string granular_cap = slurp(kDecks + "granular_cap.k");
    const auto with = [](std::string deck, const std::string& from, const std::string& to) {
        deck.replace(deck.find(from), from.size(), to);
        return deck;
    };
    const StopCase cases[] = {
        {"JhFormulationTwo", with(jh, "\n0, 0, 0, 0, 0\n", "\n0, 0, 0, 0, 2\n"),
         "\\*MAT_JH_CERAMIC at line 17,5 .*\n.*Invalid value"},
        {"IcoceCapBelowTheCompressiveStrength",
         with(icoce, "3.0e9, 0.3e9, 5.0e9", "3.0e9, 0.3e9, 2.0e9"),
         "\\*MAT_CERAMIC_ICOCE at line 14,6 .*\n.*Increase strength cap \\(parameter sigma_cap\\)"},
        {"GlassNegativeReferenceTime", with(glass, "50.0e6, 0, 1.0e-4", "50.0e6, 0, -1.0e-4"),
         "\\*MAT_GLASS at line 15,5 .*\n.*Invalid value"},
        {"GranularCapPoissonRatioOfOneHalf",
         with(granular_cap, "1, 2000, 1.0e8, 0.25", "1, 2000, 1.0e8, 0.5"),
         "\\*MAT_GRANULAR_CAP at line 21,4 .*\n.*Invalid value"},
        {"IcoceTensileNotBelowCompressive",
         with(icoce, "3.0e9, 0.3e9, 5.0e9", "3.0e9, 3.0e9, 5.0e9"),
         "\\*MAT_CERAMIC_ICOCE at line 14,4 .*\n.*Invalid value"},
        // The mean strengths fit under the cap, the points' scattered ones (small points of a
        // large effective volume) do not: the initialisation stops.
        {"IcoceScatteredStrengthAboveTheCap",
         with(icoce, "\n0, 0, 0, 0, 0, 0\n", "\n0, 0, 0, 10, 1.0, 0\n"),
         "\\*MAT_CERAMIC_ICOCE.*\n.*Increase strength cap \\(parameter sigma_cap\\)"},
    };
    for (const StopCase& c : cases) {
        const DeckResult r = run(c.deck);
        EXPECT_EQ(r.result.exitCode, 1) << c.name << "\n" << r.result.out;
        EXPECT_TRUE(::testing::internal::RE::PartialMatch(r.result.out + r.result.err,
                                                          ::testing::internal::RE(c.text)))
            << c.name << "\n"
            << r.result.out << r.result.err;
    }
}

} // namespace
