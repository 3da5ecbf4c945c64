// The CFD domain set-up: the grid rule, the explosive mix and cell fractions, the front of the
// cell detonation around a wall, particle blocking, particle list files, and whole decks (the Sod
// tube echo, the half-filled cell, the input errors and the blocked-cell export).
#include "cfd/cfd_domain.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "particles/particle_list.hpp"
#include "support/deck_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::testing;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/cfd/";

// One steel hexahedron of 1 cm, part 1.
const std::string kPart = "*COMPONENT_BOX\n1, 1, 1, 1, 1\n0, 0, 0, 0.01, 0.01, 0.01\n"
                          "*MAT_ELASTIC\n1, 7800, 2.0e11, 0.3\n*PART\n1, 1\n";

std::string deck_text(const std::string& name) {
    std::ifstream in(kDecks + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Values of every echo line with the label (30-character label field), in order, from the
// block with the title on (the whole echo without one).
std::vector<double> echo_values(const std::string& info, const std::string& name,
                                const std::string& block = "") {
    std::vector<double> v;
    const std::string key = "\n  " + name;
    const std::size_t from = block.empty() ? 0 : info.find(block);
    if (from == std::string::npos) return v;
    for (std::size_t at = info.find(key, from); at != std::string::npos;
         at = info.find(key, at + 1)) {
        if (info.compare(at + 1 + 2 + name.size(), 30 - 2 - name.size(),
                         std::string(30 - 2 - name.size(), ' ')) != 0)
            continue;
        std::istringstream in(info.substr(at + 1 + 30, 40));
        double x = std::nan("");
        in >> x;
        v.push_back(x);
    }
    return v;
}

TEST(CfdGrid, CellsRoundHalvesAwayFromZeroAndNeverDropBelowOne) {
    EXPECT_EQ(cfd_cells_along(1.0, 0.4), 3); // 2.5 cells
    EXPECT_EQ(cfd_cells_along(1.0, 0.005), 200);
    EXPECT_EQ(cfd_cells_along(0.1, 1.0), 1); // less than half a cell
    EXPECT_EQ(cfd_cells_along(0.0, 1.0), 1);
    EXPECT_EQ(cfd_cells_along(1.0, 0.3), 3); // 3.33
}

TEST(CfdFill, HalfTntCellOverAmbientAir) {
    // SI: air at 1.2 kg/m3 and 2.5 p0, half the cell TNT (rho0 1630, omega 0.3).
    const double p0 = 1.0e5;
    CfdCellGas c{1.2, 2.5 * p0, p0, 0.4};
    const double eta = cfd_explosive_mix(c, 0.5, 1630.0, 0.3, p0);
    EXPECT_DOUBLE_EQ(c.densg, 815.6);
    EXPECT_DOUBLE_EQ(eta, 815.0 / 815.6);
    EXPECT_DOUBLE_EQ(c.ohm, 0.35);
    EXPECT_DOUBLE_EQ(c.enrg, 0.5 * p0 / 0.3 + 0.5 * 2.5 * p0);
    EXPECT_DOUBLE_EQ(c.pres, 0.5 * c.ohm * c.enrg + 0.5 * p0);
}

TEST(CfdFill, CellFractionsFromSubCellsAndFromTheBoxOfATinyCharge) {
    const double c[3] = {0.5, 0.5, 0.5}, d[3] = {1.0, 1.0, 1.0};
    const float bmin[3] = {0, 0, 0}, bmax[3] = {0.5f, 1, 1};
    const auto half = [](const double* p) { return p[0] <= 0.5; };
    EXPECT_DOUBLE_EQ(cfd_cell_fraction(half, c, d, 10, bmin, bmax), 0.5);
    EXPECT_DOUBLE_EQ(cfd_cell_fraction(half, c, d, 100, bmin, bmax), 0.5);

    // A sphere of radius 0.005 in a unit cell: the refinement rule asks for 100 * 124 points
    // per edge; sampling its box instead costs 100^3 tests and keeps the volume.
    const double r = 0.005;
    const float smin[3] = {0.5f - 0.005f, 0.5f - 0.005f, 0.5f - 0.005f};
    const float smax[3] = {0.5f + 0.005f, 0.5f + 0.005f, 0.5f + 0.005f};
    std::int64_t tests = 0;
    const auto sphere = [&](const double* p) {
        ++tests;
        const double x = p[0] - 0.5, y = p[1] - 0.5, z = p[2] - 0.5;
        return x * x + y * y + z * z <= r * r;
    };
    const double f = cfd_cell_fraction(sphere, c, d, 12400, smin, smax);
    EXPECT_NEAR(f, 4.0 / 3.0 * M_PI * r * r * r, 1e-3 * 4.0 / 3.0 * M_PI * r * r * r);
    EXPECT_EQ(tests, 1000000);
    // A box outside the cell holds nothing.
    const float far_min[3] = {2, 2, 2}, far_max[3] = {2.01f, 2.01f, 2.01f};
    EXPECT_EQ(cfd_cell_fraction(sphere, c, d, 12400, far_min, far_max), 0.0);
}

// A row of explosive cells, x fastest on a 9 x 5 x 1 grid of unit cells, lit at the centre of
// cell (1, 3, 1).
struct Row {
    CfdGrid g;
    std::vector<float> tdet, eta, vdet;
    std::vector<std::int32_t> block;
    Row() {
        g.n[0] = 9;
        g.n[1] = 5;
        g.n[2] = 1;
        for (int a = 0; a < 3; ++a) {
            g.lower[a] = 0.0;
            g.d[a] = 1.0;
            g.upper[a] = g.n[a];
        }
        const auto n = static_cast<std::size_t>(g.cells());
        tdet.assign(n, -1.0e20f);
        eta.assign(n, 1.0f);
        vdet.assign(n, 2.0f);
        block.assign(n, 0);
    }
    std::size_t at(int ix, int iy) const { return static_cast<std::size_t>(g.cell(ix, iy, 1) - 1); }
    void detonate(std::int32_t mode = 1, double t0 = 0.0) {
        const double p[3] = {0.5, 2.5, 0.5};
        cfd_detonate_cells(tdet.data(), eta.data(), vdet.data(), block.data(), 1, p, t0, 4.0f, 0, g,
                           mode);
    }
};

TEST(CfdDetonateCells, FrontRunsStraightInTheOpenAndAroundAWall) {
    time_data.words[0] = 0.0;
    Row open;
    open.detonate();
    // Seeds lie closer than dx + dy + dz = 3; beyond, the front goes from lit cell to lit cell.
    EXPECT_FLOAT_EQ(open.tdet[open.at(1, 3)], 0.0f);
    EXPECT_FLOAT_EQ(open.tdet[open.at(2, 3)], 0.5f);
    for (int ix = 3; ix <= 9; ++ix)
        EXPECT_NEAR(open.tdet[open.at(ix, 3)], (ix - 1) / 2.0, 1e-5) << ix;

    // A wall at x = 5 open only at the top row: cells behind it are reached around its end.
    Row wall;
    for (int iy = 1; iy <= 4; ++iy)
        wall.block[wall.at(5, iy)] = 2;
    wall.detonate();
    EXPECT_FLOAT_EQ(wall.tdet[wall.at(5, 3)], -1.0e20f); // blocked cells stay unlit
    EXPECT_GT(wall.tdet[wall.at(7, 3)], open.tdet[open.at(7, 3)] + 0.5f);
    EXPECT_LT(wall.tdet[wall.at(7, 3)], 1.0e19f);
    // Without explosive the front neither enters nor passes.
    Row gap;
    for (int iy = 1; iy <= 5; ++iy)
        gap.eta[gap.at(5, iy)] = 0.0f;
    gap.detonate();
    EXPECT_FLOAT_EQ(gap.tdet[gap.at(5, 3)], -1.0e20f);
    EXPECT_FLOAT_EQ(gap.tdet[gap.at(8, 3)], -1.0e20f);
}

TEST(CfdDetonateCells, RunTimeCallLeavesLitCellsAloneAndTakesEarlierTimes) {
    time_data.words[0] = 1.0;
    Row lit;
    std::fill(lit.tdet.begin(), lit.tdet.end(), 0.25f); // all lit before: no seed, no message
    lit.detonate(2, 1.0);
    for (const float t : lit.tdet)
        EXPECT_FLOAT_EQ(t, 0.25f);
    // Cells not yet lit (1e20) take the run-time front at D = 4 from t0 = 1; a cell whose
    // stored time is later than the front takes the earlier time.
    Row later;
    std::fill(later.tdet.begin(), later.tdet.end(), 1.0e20f);
    later.detonate(2, 1.0);
    EXPECT_NEAR(later.tdet[later.at(1, 3)], 1.0, 1e-6);
    EXPECT_NEAR(later.tdet[later.at(9, 3)], 1.0 + 8.0 / 4.0, 1e-5);
    time_data.words[0] = 0.0;
}

// A grid of four unit cells along x and three SPH particles of size 1.
struct ParticleGrid {
    explicit ParticleGrid(std::int32_t thick_mode) {
        db_resize(ip_cfd_idata, 0, 100);
        db_resize(ip_cfd_rdata, 0, 100);
        db_resize(ip_cfd_block, 0, 4);
        db_resize(ip_pdomain_idata, 0, 100);
        db_resize(ip_pdomain_coord, 0, 24);
        db_resize(ip_pdomain_leak, 0, 3);
        db_resize(ip_cfd_pint_type, 0, 3);
        at(ip_cfd_idata, 2) = 4;
        at(ip_cfd_idata, 3) = 1;
        at(ip_cfd_idata, 4) = 1;
        at(ip_cfd_idata, 25) = thick_mode;
        for (int a = 0; a < 3; ++a)
            at(ip_cfd_rdata, 15 + a) = a == 0 ? 4.0f : 1.0f;
        at(ip_pdomain_idata, 4) = 3;
        // Straddling cells 2 and 3; just below x0; leaking.
        const float p[12] = {2.0f, 0.5f, 0.5f, 0.9f, -0.51f, 0.5f,
                             0.5f, 1.0f, 3.5f, 0.5f, 0.5f,   1.0f};
        // Eight reals per particle; the run-time words after the size hold junk on purpose.
        for (int k = 1; k <= 24; ++k)
            at(ip_pdomain_coord, k) = 99.0f;
        for (int k = 0; k < 12; ++k)
            at(ip_pdomain_coord, 8 * (k / 4) + k % 4 + 1) = p[k];
        at(ip_pdomain_leak, 3) = 1;
        for (int k = 1; k <= 3; ++k)
            at(ip_cfd_pint_type, k) = 1;
        for (int k = 1; k <= 4; ++k)
            at(ip_cfd_block, k) = 1;
    }
    std::vector<std::int32_t> block() const {
        return {at(ip_cfd_block, 1), at(ip_cfd_block, 2), at(ip_cfd_block, 3), at(ip_cfd_block, 4)};
    }
};

TEST(CfdBlockParticles, CubesBlockTheCellsTheyTouchAndGiveTheMeanSize) {
    ParticleGrid thin(0);
    cfd_block_particles();
    EXPECT_EQ(thin.block(), (std::vector<std::int32_t>{1, 2, 2, 1}));
    // Both particles that do not leak count in the mean, the one outside the grid too.
    EXPECT_NEAR(at(ip_cfd_rdata, 70), (0.9 + 1.0) / 2.0, 1e-6);
    double centre[3];
    cfd_cell_centre(4, centre);
    EXPECT_DOUBLE_EQ(centre[0], 3.5);
    EXPECT_DOUBLE_EQ(centre[1], 0.5);
}

TEST(CfdBlockParticles, MixedThickModeClearsAndOtherInteractionsDoNotBlock) {
    ParticleGrid mixed(2);
    at(ip_cfd_pint_type, 2) = 2; // porous: neither blocks nor counts
    cfd_block_particles();
    EXPECT_EQ(mixed.block(), (std::vector<std::int32_t>{1, 0, 0, 1}));
    EXPECT_NEAR(at(ip_cfd_rdata, 70), 0.9, 1e-6);
}

TEST(ParticleList, RecordsAndName) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    const float coords[9] = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    const float sizes[3] = {0.5f, 0.5f, 0.5f};
    const std::int32_t tags[3] = {7, 1, 1};
    plist_write(coords, sizes, tags, 3);
    const std::filesystem::path file = dir.path() / "plist_7.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 108u);
    std::ifstream in(file, std::ios::binary);
    std::int32_t w[7];
    in.read(reinterpret_cast<char*>(w), sizeof w);
    EXPECT_EQ(w[0], 4);
    EXPECT_EQ(w[1], 203);
    EXPECT_EQ(w[4], 3);
    EXPECT_EQ(w[6], 12);
    EXPECT_EQ(plist_file_name(7, true), "_plist_7.bin");
}

TEST(CfdDomainDeck, SodTubeEcho) {
    DeckRun r;
    run_deck_text(r, deck_text("cfd_sod.k"));
    EXPECT_EQ(r.res.exitCode, 0) << r.res.err;
    const std::string info = r.file("tervane.info");
    ASSERT_NE(info.find("[ CFD DOMAIN ]"), std::string::npos);
    ASSERT_NE(info.find("[ CFD SUB-DOMAINS ]"), std::string::npos);
    EXPECT_EQ(echo_values(info, "Cells in x-direction"), std::vector<double>{200});
    EXPECT_EQ(echo_values(info, "Number of cells"), std::vector<double>{200});
    const std::string block = "[ CFD SUB-DOMAINS ]";
    const auto volume = echo_values(info, "Volume", block);
    const auto mass = echo_values(info, "Mass", block);
    const auto energy = echo_values(info, "Internal energy", block);
    ASSERT_EQ(volume.size(), 2u);
    ASSERT_EQ(mass.size(), 2u);
    ASSERT_EQ(energy.size(), 2u);
    for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(volume[k], 1.25e-5, 1e-9);
    EXPECT_NEAR(mass[0], 1.25e-4, 1e-8);
    EXPECT_NEAR(mass[1], 1.5625e-5, 1e-8);
    EXPECT_NEAR(energy[0], 31.25, 1e-3);
    EXPECT_NEAR(energy[1], 3.125, 1e-4);
}

TEST(CfdDomainDeck, HalfTntCellAndTheDomainCorners) {
    // One unit cell, corners given upper first, filled with air; TNT in its lower half in x.
    std::string deck = deck_text("cfd_sod.k");
    deck = replaced(deck, "0, 0, 0.005, 0, 0, 0, 0, 0", "0, 0, 1.0, 1, 0, 0, 0, 0");
    deck = replaced(deck, "0, 0, 0, 1.0, 0.005, 0.005, 0", "1, 0, 0, 0, 1, 1, 0");
    deck = replaced(deck, "0, 0, 0, 0.5, 0.005, 0.005", "0, 0, 0, 0.5, 1, 1");
    deck = replaced(deck, "*CFD_GAS\n1\n-1, 1, 0", "*CFD_HE\n1\n-2, 1, 0");
    deck = replaced(deck, "0.5, 0, 0, 1.0, 0.005, 0.005", "0.5, 0, 0, 1.0, 1, 1");
    deck = replaced(deck, "*CFD_GAS\n2\n-1, 2, 0", "*CFD_GAS\n0\n-2, 0, 0");
    deck = replaced(deck, "*END", "*CFD_DETONATION\n5\n0.25, 0.5, 0.5, 0, 0, 0, 0, 0\n0\n*END");
    DeckRun r;
    run_deck_text(r, deck);
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find("(x0,y0,z0)                  0.0000E+00  0.0000E+00  0.0000E+00"),
              std::string::npos);
    EXPECT_NE(info.find("(x1,y1,z1)                  1.0000E+00  1.0000E+00  1.0000E+00"),
              std::string::npos);
    EXPECT_NE(info.find("  Explosive type              TNT"), std::string::npos);
    // The air sub-domain (ID 0) comes first and fills nothing; then the half cell of TNT.
    const auto volume = echo_values(info, "Volume", "[ CFD SUB-DOMAINS ]");
    const auto mass = echo_values(info, "Mass", "[ CFD SUB-DOMAINS ]");
    ASSERT_EQ(volume.size(), 2u);
    EXPECT_EQ(volume[0], 0.0);
    EXPECT_NEAR(volume[1], 0.5, 1e-6);
    EXPECT_NEAR(mass[1], 815.0, 1e-2);
    const std::string points = "[ CFD DETONATION POINTS ]";
    EXPECT_EQ(echo_values(info, "COMMAND ID", points).at(0), 5.0);
    EXPECT_EQ(echo_values(info, "xd", points).at(0), 0.25);
    EXPECT_EQ(echo_values(info, "path", points).at(0), 0.0);
    EXPECT_EQ(r.res.exitCode, 0) << r.res.err;
}

TEST(CfdDomainDeck, InputErrorsNameTheCommand) {
    const std::string sod = deck_text("cfd_sod.k");
    const std::string& part = kPart;
    struct Case {
        const char* what;
        std::string from, to, expect;
    };
    const Case cases[] = {
        {"no GPU request", "*GPU\n0, 0, 0, 0, 1\n", "", " Please activate GPU acceleration"},
        {"cell size 0", "0, 0, 0.005, 0, 0, 0, 0, 0", "0, 0, 0.0, 0, 0, 0, 0, 0",
         " Invalid cell size"},
        {"entity type 5", "0, 0, 0.005, 0, 0, 0, 0, 0", "5, 1, 0.005, 0, 0, 0, 0, 0",
         " Invalid entity type"},
        {"gas ID 0", "-1, 1, 0\n10", "0, 1, 0\n10", " Invalid gas type"},
        {"gas ID -3", "-1, 1, 0\n10", "-3, 1, 0\n10", " Invalid gas type"},
        {"gamma below 1", "10, 1.4", "10, 0.9", " Invalid value"},
        {"geometry not found", "-1, 1, 0\n10", "-1, 9, 0\n10", " Invalid geometry ID"},
        {"explosive ID 0", "*CFD_GAS\n1\n-1, 1, 0", "*CFD_HE\n1\n0, 1, 0",
         " Invalid high explosive type"},
        {"explosive ID -18", "*CFD_GAS\n1\n-1, 1, 0", "*CFD_HE\n1\n-18, 1, 0",
         " Invalid high explosive type"},
        {"explosive material not found", "*CFD_GAS\n1\n-1, 1, 0", "*CFD_HE\n1\n5, 1, 0",
         " Invalid material ID"},
        {"second domain", "*GEOMETRY_BOX\n1",
         "*CFD_DOMAIN\n2, 1\n0, 0, 0.005\n0, 0, 0, 1, 1, 1\n1, 1, 1, 1, 1, 1\n0\n*GEOMETRY_BOX\n1",
         " Multiple commands not allowed"},
        {"part entity with a structure interaction", "*GEOMETRY_BOX\n1",
         part + "*CFD_STRUCTURE_INTERACTION\n1\n6, 1, 1\n0\n*GEOMETRY_BOX\n1",
         " Fluid-structure interaction is already specified in *CFD_STRUCTURE_INTERACTION"},
        {"reactive particles without their table", "*GEOMETRY_BOX\n1",
         "*CFD_REACTIVE_PARTICLE\n1\n9, 0, 0, 0, 0, 0, 0, 0\n0, 0\n*GEOMETRY_BOX\n1",
         " Invalid table ID"},
        {"wind tunnel without its velocity function", "*GEOMETRY_BOX\n1",
         "*CFD_WIND_TUNNEL\n0, 0, 0, 0, 0, 0, 0\n0, 0, 0\n*GEOMETRY_BOX\n1",
         " Invalid function ID"},
        {"detonation point outside the explosive", "*GEOMETRY_BOX\n1",
         "*CFD_DETONATION\n1\n5, 5, 5, 0, 0, 1, 0, 0\n0\n*GEOMETRY_BOX\n1",
         " Detonation point outside explosive material"},
    };
    for (const Case& c : cases) {
        std::string deck = replaced(sod, c.from, c.to);
        if (std::string(c.what) == "entity type 5")
            deck = replaced(deck, "*GEOMETRY_BOX\n1", part + "*GEOMETRY_BOX\n1");
        if (std::string(c.what) == "part entity with a structure interaction")
            deck = replaced(deck, "0, 0, 0.005, 0, 0, 0, 0, 0", "6, 1, 0.005, 0, 0, 0, 0, 0");
        if (std::string(c.what) == "detonation point outside the explosive")
            deck = replaced(deck, "*CFD_GAS\n1\n-1, 1, 0", "*CFD_HE\n1\n-2, 1, 0");
        DeckRun r;
        run_deck_text(r, deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.what;
        const std::string all = r.res.out + r.res.err + r.file("tervane.info");
        EXPECT_NE(all.find(c.expect), std::string::npos) << c.what << "\n" << r.res.out;
    }
}

TEST(CfdDomainDeck, StructureInteractionCouplesOnlySolidsThatReachTheDomain) {
    const std::string sod = deck_text("cfd_sod.k");
    const std::string interaction = "*CFD_STRUCTURE_INTERACTION\n7, 2, 0.5\n6, 1, 0, 1, 2, 3, 4, "
                                    "0.25\n0\n*GEOMETRY_BOX\n1";
    // A box wholly below the domain: the part is listed but none of its elements is coupled.
    DeckRun outside;
    run_deck_text(outside, replaced(sod, "*GEOMETRY_BOX\n1",
                                    replaced(kPart, "0, 0, 0, 0.01, 0.01, 0.01",
                                             "0, 0, -1, 0.01, 0.01, -0.9") +
                                        interaction));
    const std::string info = outside.file("tervane.info");
    EXPECT_EQ(echo_values(info, "Number of elements", "[ CFD DOMAIN ]").at(0), 0.0);
    const std::size_t block = info.find("[ CFD STRUCTURE INTERACTION ]");
    ASSERT_NE(block, std::string::npos) << outside.res.out;
    for (const char* line :
         {"  Write face date file        no", "  Entity type                 Part",
          "  Interaction type            blocked"})
        EXPECT_NE(info.find(line, block), std::string::npos) << line;
    EXPECT_EQ(echo_values(info, "offset", "[ CFD STRUCTURE INTERACTION ]").at(0), 0.5);
    EXPECT_EQ(echo_values(info, "Impermeability cap", "[ CFD STRUCTURE INTERACTION ]").at(0), 0.25);
    EXPECT_EQ(outside.res.exitCode, 0) << outside.res.err;
    // Inside the domain the hexahedron is coupled.
    DeckRun inside;
    run_deck_text(inside, replaced(sod, "*GEOMETRY_BOX\n1", kPart + interaction));
    EXPECT_EQ(inside.res.exitCode, 0) << inside.res.err;
    EXPECT_EQ(
        echo_values(inside.file("tervane.info"), "Number of elements", "[ CFD DOMAIN ]").at(0),
        1.0);
}

TEST(CfdDomainDeck, StatesSourcesAndUnderwaterControl) {
    std::string deck = deck_text("cfd_sod.k");
    deck = replaced(deck, "*END",
                    "*CURVE\n1\n0, 1\n1, 1\n"
                    "*CFD_SOURCE\n4\n0.5, 0.0025, 0.0025, 0.011, 0, 1.4, 1, 1\n0\n"
                    "*CFD_STATE\n3\n0.0, 0.0025, 0.0025, 0.0051, 0, 1.4, 1, 1\n0\n"
                    "*UNDEX_CONTROL\n1, 2, 0\n*END");
    DeckRun r;
    run_deck_text(r, deck);
    const std::string info = r.file("tervane.info");
    const std::size_t state = info.find("[ CFD STATE ]"), source = info.find("[ CFD SOURCE ]");
    ASSERT_NE(state, std::string::npos) << r.res.out;
    ASSERT_NE(source, std::string::npos);
    EXPECT_LT(state, source); // states first, whatever the input order
    // Cell centres 2.5 mm apart from the ends: the state reaches one, the source four.
    EXPECT_EQ(echo_values(info, "Number of cells", "[ CFD STATE ]").at(0), 1.0);
    EXPECT_EQ(echo_values(info, "Number of cells", "[ CFD SOURCE ]").at(0), 4.0);
    // Bubble mass control 2 is not "yes", and does not switch the control on.
    EXPECT_NE(info.find("  Bubble mass control         no"), std::string::npos);
    // The states and sources run with the advance.
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out;
    // A state without its curves stops the run.
    DeckRun bad;
    run_deck_text(bad, replaced(deck, "0.0051, 0, 1.4, 1, 1", "0.0051, 0, 1.4, 9, 1"));
    EXPECT_EQ(bad.res.exitCode, 1);
    EXPECT_NE((bad.res.out + bad.file("tervane.info")).find(" Invalid curve/function ID"),
              std::string::npos);
}

TEST(CfdDomainDeck, WindTunnelCodesAndEcho) {
    const std::string deck =
        replaced(deck_text("cfd_sod.k"), "*END",
                 "*CURVE\n1\n0, 50\n1, 50\n*CFD_WIND_TUNNEL\n1, 0, 0, 0, 0, 0, 0\n0, 0, 0\n*END");
    DeckRun r;
    run_deck_text(r, deck);
    const std::string info = r.file("tervane.info");
    // Inflow and outflow faces without a density function; the side faces keep their codes.
    EXPECT_NE(info.find("  bc                          2 1 1 2 1 1"), std::string::npos);
    ASSERT_NE(info.find("[ CFD WIND TUNNEL ]"), std::string::npos) << r.res.out;
    EXPECT_EQ(echo_values(info, "gamma", "[ CFD WIND TUNNEL ]").at(0), 1.4);
    EXPECT_NEAR(echo_values(info, "Cv", "[ CFD WIND TUNNEL ]").at(0), 711.14, 1e-9);
    // The tunnel runs with the advance.
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    // One cell between the inflow and the outflow face is not a tunnel.
    DeckRun one;
    run_deck_text(one, replaced(deck, "0, 0, 0.005, 0, 0, 0, 0, 0", "0, 0, 2.0, 0, 0, 0, 0, 0"));
    EXPECT_EQ(one.res.exitCode, 1);
    EXPECT_NE((one.res.out + one.file("tervane.info")).find(" Invalid value"), std::string::npos);
}

TEST(CfdDomainDeck, BlockedCellExportEndsTheRunSuccessfully) {
    // Without a GPU request: the export mode needs none.
    std::string deck = replaced(deck_text("cfd_sod.k"), "*GPU\n0, 0, 0, 0, 1\n", "");
    deck = replaced(deck, "*END", "*VUVEDAD\n1, 0.0\n*END");
    DeckRun r;
    run_deck_text(r, deck);
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.res.out.find("Number of SPH nodes: 0"), std::string::npos);
    const std::filesystem::path list = r.dir.path() / "plist_0.bin";
    ASSERT_TRUE(std::filesystem::exists(list));
    EXPECT_EQ(std::filesystem::file_size(list), 48u); // five records, three of them empty
}

} // namespace
