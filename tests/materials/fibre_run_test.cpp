// Fibre, fabric, tissue and sandwich-core models through the program: one hexahedron each of
// isotropic fabric, cable material, fabric, tissue and Hybrix core under a hydrostatic
// compression, and the set-up stops of an orthotropic hexahedron without material directions
// and of two tissue fibre families without an angle.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/materials/";

// One element.out line: time, point, six stresses, six strains.
struct Line {
    double time;
    int point;
    std::array<double, 6> stress, strain;
};

struct DeckRun {
    tervane::testing::ProgramResult result;
    std::vector<Line> lines;
    std::string err;
};

// A real as the text results write it; a three-digit exponent stands without its E
// ("-0.29987-105").
double real_of(std::string token) {
    const std::size_t sign = token.find_first_of("+-", 1);
    if (sign != std::string::npos && token[sign - 1] != 'E' && token[sign - 1] != 'e')
        token.insert(sign, "E");
    return std::stod(token);
}

DeckRun run(const std::string& deck) {
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    fs::copy_file(kDecks + deck, dir.path() / "deck.k");
    DeckRun r;
    r.result = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, dir.str());
    r.err = slurp(dir.str() + "/out/tervane.err");
    std::istringstream in(slurp(dir.str() + "/out/element.out"));
    for (std::string text; std::getline(in, text);) {
        if (text.empty() || text[0] == '#') continue;
        std::istringstream f(text);
        std::vector<double> v;
        for (std::string x; f >> x;)
            v.push_back(real_of(x));
        if (v.size() < 15) continue;
        Line l{v[0], static_cast<int>(v[2]), {}, {}};
        for (std::size_t k = 0; k < 6; ++k) {
            l.stress[k] = v[3 + k];
            l.strain[k] = v[9 + k];
        }
        r.lines.push_back(l);
    }
    return r;
}

double volume_strain(const Line& l) {
    return l.strain[0] + l.strain[1] + l.strain[2];
}

// The mean stress against the bulk modulus times the volume strain (ln V/V0 of the
// logarithmic strain columns), and the deviator against the mean stress, on every strained
// line (or, with compression_only, on every compressed one); the unstrained first lines carry
// no stress. The single element rebounds into tension after some cycles.
int expect_pressure_only(const DeckRun& r, double K, double tolerance,
                         bool compression_only = false) {
    int checked = 0;
    for (const Line& l : r.lines) {
        const double ev = volume_strain(l);
        const double mean = (l.stress[0] + l.stress[1] + l.stress[2]) / 3.0;
        if (std::abs(ev) < 1e-9) {
            EXPECT_NEAR(mean, 0.0, 1.0) << "t " << l.time;
            continue;
        }
        if (compression_only && ev > 0.0) continue;
        ++checked;
        EXPECT_NEAR(mean / (K * ev), 1.0, tolerance) << "t " << l.time << " point " << l.point;
        for (std::size_t k = 0; k < 6; ++k) {
            const double deviator = k < 3 ? l.stress[k] - mean : l.stress[k];
            EXPECT_LE(std::abs(deviator), 1e-6 * std::abs(mean))
                << "t " << l.time << " point " << l.point << " component " << k;
        }
    }
    return checked;
}

// -mean stress = K ln(V0/V) with K = E / (3 (1 - 2 nu)) = 1.0e9, and no deviator.
TEST(FibreRun, FabricIsotropicHydrostaticCompression) {
    const DeckRun r = run("fabric_isotropic_volume.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    EXPECT_GE(expect_pressure_only(r, 1.0e9, 2e-3), 80);
}

// The fibres of a cable point carry nothing under compression: the mean stress is the matrix's
// K times the volume strain. Once the element has rebounded into tension they pull and add to
// it.
TEST(FibreRun, CableHydrostaticCompressionLoadsTheMatrixOnly) {
    const DeckRun r = run("cable_volume.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    EXPECT_GE(expect_pressure_only(r, 1.0e9, 1e-3, true), 40);
    int stretched = 0;
    for (const Line& l : r.lines) {
        const double ev = volume_strain(l);
        if (ev < 1e-4) continue;
        ++stretched;
        EXPECT_GT((l.stress[0] + l.stress[1] + l.stress[2]) / 3.0, 1.2e9 * ev) << "t " << l.time;
    }
    EXPECT_GE(stretched, 16);
}

// Fabric with families along x and y under compression: the elastic matrix gives
// K ln(V/V0) + 2 G (e_ii - ev / 3) on each axis (the fibres make the deformation uneven after
// the first step), z has no fibre, and x and y add their fibres' compression
// xi phi Ef ln(lambda), with ln(lambda) the logarithmic strain column.
TEST(FibreRun, FabricCompressionFibresInThePlane) {
    const DeckRun r = run("fabric_volume.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    const double K = 1.0e9, G = 1.2e9 / 2.6;
    int checked = 0;
    for (const Line& l : r.lines) {
        const double ev = volume_strain(l);
        if (l.strain[0] > -1e-6 || l.strain[1] > -1e-6 || l.strain[2] > -1e-6) continue;
        ++checked;
        std::array<double, 3> matrix{};
        for (std::size_t k = 0; k < 3; ++k)
            matrix[k] = K * ev + 2.0 * G * (l.strain[k] - ev / 3.0);
        EXPECT_NEAR(l.stress[2] / matrix[2], 1.0, 1e-3) << "t " << l.time;
        for (std::size_t k = 0; k < 2; ++k) {
            const double fibre = 0.2 * 0.3 * 1.0e10 * l.strain[k];
            EXPECT_NEAR((l.stress[k] - matrix[k]) / fibre, 1.0, 2e-3) << "t " << l.time;
        }
    }
    EXPECT_GE(checked, 40);
}

// Hybrix core without material directions: the global frame, isotropic elasticity in x and y,
// and a glue that adds compression through the thickness (z) only while z is compressed.
TEST(FibreRun, HybrixGlueActsThroughTheThicknessOnly) {
    const DeckRun r = run("hybrix_volume.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    const double K = 1.0e9, G = 1.2e9 / 2.6;
    int compressed = 0, stretched = 0;
    for (const Line& l : r.lines) {
        const double ev = volume_strain(l);
        if (std::abs(ev) < 1e-6) continue;
        std::array<double, 3> matrix{};
        for (std::size_t k = 0; k < 3; ++k)
            matrix[k] = K * ev + 2.0 * G * (l.strain[k] - ev / 3.0);
        for (std::size_t k = 0; k < 2; ++k)
            EXPECT_NEAR(l.stress[k] / matrix[k], 1.0, 1e-3) << "t " << l.time;
        if (l.strain[2] < -1e-4) {
            ++compressed;
            EXPECT_LT(l.stress[2], matrix[2] * (1.0 + 1e-4)) << "t " << l.time;
        } else if (l.strain[2] > 1e-4) {
            ++stretched;
            EXPECT_NEAR(l.stress[2] / matrix[2], 1.0, 1e-3) << "t " << l.time;
        }
    }
    EXPECT_GE(compressed, 40);
    EXPECT_GE(stretched, 16);
}

// Tissue under a hydrostatic compression: the isochoric part is the identity, so the matrix
// and fibres carry nothing and the mean stress is the penalty's kappa (J - 1/J). The element's
// time step sees the penalty's bulk stiffness 2 kappa: with kappa alone the single element's
// volume mode grows without bound.
TEST(FibreRun, TissueHydrostaticCompressionIsThePenaltyAlone) {
    const DeckRun r = run("tissue_volume.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    int checked = 0;
    for (const Line& l : r.lines) {
        const double ev = volume_strain(l);
        EXPECT_LT(std::abs(ev), 0.02) << "t " << l.time;
        if (std::abs(ev) < 1e-4) continue;
        ++checked;
        const double J = std::exp(ev);
        const double mean = (l.stress[0] + l.stress[1] + l.stress[2]) / 3.0;
        EXPECT_NEAR(mean / (1.0e9 * (J - 1.0 / J)), 1.0, 1e-3) << "t " << l.time;
        EXPECT_LE(std::abs(l.stress[0] - l.stress[2]), 1e-6 * std::abs(mean));
    }
    EXPECT_GE(checked, 40);
}

// Two fibre families without an angle between them stop the set-up with message 104.
TEST(FibreRun, TissueTwoFamiliesWithoutAngleStop) {
    const DeckRun r = run("tissue_no_angle.k");
    EXPECT_EQ(r.result.exitCode, 1);
    EXPECT_NE(r.result.out.find(" Error in command *MAT_TISSUE_DISPERSED\n"
                                " Angle of separation is equal to zero for two family model\n"),
              std::string::npos)
        << r.result.out;
    EXPECT_TRUE(r.lines.empty());
}

// Fibre composite with its fibres along y (the reference direction's part in the plane of the
// first face, which for a cube is every direction but x): the point is 0.6 of the elastic
// matrix plus 0.4 of (lambda - 1) Ef along y, in compression and after the rebound in tension.
TEST(FibreRun, FiberCompositeMixesMatrixAndFibre) {
    const DeckRun r = run("fiber_composite_volume.k");
    ASSERT_EQ(r.result.exitCode, 0) << r.result.out << r.result.err;
    const double K = 1.0e9, G = 1.2e9 / 2.6;
    int checked = 0;
    for (const Line& l : r.lines) {
        const double ev = volume_strain(l);
        if (std::abs(ev) < 1e-6) continue;
        ++checked;
        for (std::size_t k = 0; k < 3; ++k) {
            double expected = 0.6 * (K * ev + 2.0 * G * (l.strain[k] - ev / 3.0));
            if (k == 1) expected += 0.4 * (std::exp(l.strain[1]) - 1.0) * 2.0e10;
            EXPECT_NEAR(l.stress[k] / expected, 1.0, 2e-3) << "t " << l.time << " " << k;
        }
    }
    EXPECT_GE(checked, 40);
}

// Without material directions the orthotropic solids cannot be set up: message 105 names the
// command and the run ends with status 1.
TEST(FibreRun, OrthotropicWithoutMaterialDirectionsStops) {
    const struct {
        const char* deck;
        const char* command;
    } cases[] = {{"orthotropic_no_axes.k", "*MAT_ORTHOTROPIC"},
                 {"multilayer_no_axes.k", "*MAT_MULTILAYER_ORTHOTROPIC"}};
    for (const auto& c : cases) {
        const DeckRun r = run(c.deck);
        EXPECT_EQ(r.result.exitCode, 1) << c.deck;
        EXPECT_NE(r.result.out.find(std::string(" Error in command ") + c.command +
                                    "\n Fiber orientation algorithm can only handle one element "
                                    "in ply thickness direction\n"),
                  std::string::npos)
            << r.result.out;
        EXPECT_NE(r.err.find("Fiber orientation algorithm can only handle one element in ply "
                             "thickness direction"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(r.lines.empty());
    }
}

} // namespace
