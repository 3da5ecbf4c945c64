// Starting the gas from an earlier run's CFD state file: the mapping onto grids that are the
// same, coarser, shifted or mirrored, older versions, reading and rejecting files, and a Sod
// tube run in two halves against the run in one.
#include "cfd/cfd_state_read.hpp"

#include "core/named_arrays.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane::cfd;
using namespace tervane::testing;
using tervane::at;
using tervane::ptr;
namespace fs = std::filesystem;

namespace {

// An old row of nx cells of 1 m along x (one cell across y and z), densities 1, 2, ..., x
// velocities 10, 20, ..., property component c of cell i equal to 100 c + i.
OldState old_row(std::int32_t nx, std::int32_t version = 105, std::int32_t bc_xmin = 0) {
    OldState o;
    o.version = version;
    o.n[0] = nx;
    o.n[1] = o.n[2] = 1;
    o.bc[0] = bc_xmin;
    o.upper[0] = static_cast<float>(nx);
    o.upper[1] = o.upper[2] = 1.0f;
    const std::int32_t comps = version == 105 ? 13 : version == 104 ? 10 : 8;
    for (std::int32_t i = 0; i < nx; ++i) {
        o.eta.push_back(0.0f);
        o.densg.push_back(float(i + 1));
        o.enrg.push_back(1000.0f * (i + 1));
        o.ohm.push_back(0.4f);
        o.pres.push_back(1e5f * (i + 1));
        o.tdet.push_back(1e20f);
        for (float v : {10.0f * (i + 1), 0.0f, 0.0f, 7.0f})
            o.velo.push_back(v);
    }
    o.prop.resize(static_cast<std::size_t>(comps) * nx);
    for (std::int32_t c = 0; c < comps; ++c)
        for (std::int32_t i = 0; i < nx; ++i)
            o.prop[std::size_t(c) * nx + i] = float(100 * (c + 1) + i);
    return o;
}

// A new row of nx cells of size d from x0, set up with density -1, x velocity -1 and every
// property -1 (values no old cell has).
struct Row {
    std::int32_t nx;
    std::vector<float> eta, densg, enrg, ohm, pres, tdet, velo, prop;
    NewCells c;
    Row(std::int32_t n, double x0, double d) : nx(n) {
        eta.assign(n, -1.0f);
        densg = enrg = ohm = pres = eta;
        tdet.assign(n, 5.0f);
        velo.assign(4 * std::size_t(n), -1.0f);
        prop.assign(13 * std::size_t(n), -1.0f);
        c.n[0] = n;
        c.n[1] = c.n[2] = 1;
        c.lower[0] = x0;
        c.d[0] = d;
        c.eta = eta.data();
        c.densg = densg.data();
        c.enrg = enrg.data();
        c.ohm = ohm.data();
        c.pres = pres.data();
        c.velo = velo.data();
        c.prop = prop.data();
        c.tdet = tdet.data();
    }
    float component(std::int32_t comp, std::int32_t i) const {
        return prop[std::size_t(comp - 1) * nx + i];
    }
};

TEST(CfdStateMap, SameGridGivesTheOldCellsBack) {
    const OldState o = old_row(4);
    Row r(4, 0.0, 1.0);
    state_map(o, r.c);
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.densg[i], o.densg[i]);
        EXPECT_EQ(r.enrg[i], o.enrg[i]);
        EXPECT_EQ(r.pres[i], o.pres[i]);
        EXPECT_EQ(r.eta[i], 0.0f);
        EXPECT_EQ(r.velo[4 * i], o.velo[4 * i]);
        EXPECT_EQ(r.velo[4 * i + 3], -1.0f); // the fourth velocity word is not mapped
        EXPECT_EQ(r.tdet[i], 1e20f);
        for (std::int32_t c = 1; c <= 13; ++c)
            EXPECT_EQ(r.component(c, i), float(100 * c + i)) << c;
    }
}

TEST(CfdStateMap, CoarserAndShiftedGridsAverageAndBlendByCoverage) {
    // Cells twice as large: three samples along x at -1/3, 0 and +1/3 of the cell, falling in
    // old cells (0, 1, 1) and (2, 3, 3).
    {
        const OldState o = old_row(4);
        Row r(2, 0.0, 2.0);
        state_map(o, r.c);
        EXPECT_FLOAT_EQ(r.densg[0], (1.0f + 2.0f + 2.0f) / 3.0f);
        EXPECT_FLOAT_EQ(r.densg[1], (3.0f + 4.0f + 4.0f) / 3.0f);
        EXPECT_FLOAT_EQ(r.velo[0], (10.0f + 20.0f + 20.0f) / 3.0f);
    }
    // Shifted half a cell below the old grid (which has no mirror): the first new cell has two
    // of its three samples on old gas, so a third of its set-up state stays.
    {
        const OldState o = old_row(4);
        Row r(5, -0.5, 1.0);
        state_map(o, r.c);
        EXPECT_FLOAT_EQ(r.densg[0], 2.0f / 3.0f * 1.0f + 1.0f / 3.0f * -1.0f);
        EXPECT_FLOAT_EQ(r.densg[1], (1.0f + 2.0f + 2.0f) / 3.0f);
        // The last one hangs out above by half a cell: its centre sample lies on the old top
        // face, which closes no old cell, so one sample of three finds gas.
        EXPECT_FLOAT_EQ(r.densg[4], 1.0f / 3.0f * 4.0f + 2.0f / 3.0f * -1.0f);
    }
    // A new grid wholly beside the old one keeps its set-up state.
    {
        const OldState o = old_row(4);
        Row r(2, 10.0, 1.0);
        state_map(o, r.c);
        EXPECT_EQ(r.densg[0], -1.0f);
        EXPECT_EQ(r.tdet[0], 5.0f);
    }
}

TEST(CfdStateMap, ClosedMinimumFaceMirrorsTheGas) {
    // Old grid 0..4 m with a closed x-min face; the new grid -4..4 m.
    const OldState o = old_row(4, 105, 1);
    Row r(8, -4.0, 1.0);
    state_map(o, r.c);
    for (std::int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::int32_t below = 3 - i, above = 4 + i;
        EXPECT_EQ(r.densg[above], o.densg[i]);
        EXPECT_EQ(r.densg[below], o.densg[i]);
        EXPECT_EQ(r.pres[below], o.pres[i]);
        EXPECT_EQ(r.velo[4 * above], o.velo[4 * i]);
        EXPECT_EQ(r.velo[4 * below], -o.velo[4 * i]);
        EXPECT_EQ(r.component(7, below), o.prop[6 * 4 + i]);
    }
    // A face of any other non-zero code lets the cells below pass the overlap test, but their
    // samples find no old gas.
    const OldState open = old_row(4, 105, 2);
    Row s(8, -4.0, 1.0);
    state_map(open, s.c);
    for (std::int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.densg[i], -1.0f) << i;
        EXPECT_EQ(s.densg[4 + i], open.densg[i]) << i;
    }
}

TEST(CfdStateMap, OlderVersionsFillTheirComponentsOnly) {
    struct Case {
        std::int32_t version;
        std::vector<std::int32_t> kept;   // components that keep the set-up -1
        std::vector<std::int32_t> from_9; // components that take file components 9, 10
    };
    const Case cases[] = {
        {104, {9, 10, 11}, {12, 13}},
        {103, {9, 10, 11, 12, 13}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const OldState o = old_row(2, c.version);
        Row r(2, 0.0, 1.0);
        state_map(o, r.c);
        for (std::int32_t k = 1; k <= 8; ++k)
            EXPECT_EQ(r.component(k, 1), float(100 * k + 1)) << k;
        for (std::int32_t k : c.kept)
            EXPECT_EQ(r.component(k, 1), -1.0f) << k;
        for (std::size_t j = 0; j < c.from_9.size(); ++j)
            EXPECT_EQ(r.component(c.from_9[j], 1), float(100 * (9 + j) + 1)) << c.from_9[j];
    }
}

TEST(CfdStateMap, LightingTimeFromTheCentreAndAfterburnMeansLit) {
    OldState o = old_row(2);
    o.tdet = {-1.0e20f, 3.0e-4f};
    for (std::int32_t i = 0; i < 2; ++i)
        o.prop[6 * 2 + i] = 0.0f; // no afterburn energy
    o.prop[6 * 2 + 0] = 5.0e5f;   // but in cell 0
    Row r(2, 0.0, 1.0);
    state_map(o, r.c);
    EXPECT_EQ(r.tdet[0], 1.0e-20f);
    EXPECT_EQ(r.tdet[1], 3.0e-4f);
}

// ---- files --------------------------------------------------------------------------------

std::string framed(const void* data, std::size_t bytes) {
    std::string s(8 + bytes, '\0');
    const std::int32_t n = static_cast<std::int32_t>(bytes);
    std::memcpy(s.data(), &n, 4);
    if (bytes > 0) std::memcpy(s.data() + 4, data, bytes);
    std::memcpy(s.data() + 4 + bytes, &n, 4);
    return s;
}

// A file of version v for nx x 1 x 1 cells; cut drops the last `cut` floats of record 10.
std::string state_file(std::int32_t v, std::int32_t nx, std::size_t cut = 0) {
    std::string f = framed(&v, 4);
    const std::int32_t head[6] = {nx, 1, 1, 1, 0, 0};
    f += framed(head, sizeof head);
    const float corners[6] = {0, 0, 0, float(nx), 1, 1};
    f += framed(corners, sizeof corners);
    const float constants[8] = {1600, 3.7e11f, 3.2e9f, 4.2f, 0.95f, 0.3f, 7e9f, 6930};
    f += framed(constants, sizeof constants);
    const std::size_t comps = v == 105 ? 13 : v == 104 ? 10 : 8;
    for (std::size_t per : {std::size_t{1}, std::size_t{1}, std::size_t{1}, std::size_t{1},
                            std::size_t{4}, comps, std::size_t{1}, std::size_t{1}}) {
        std::vector<float> a(per * nx, 1.0f);
        if (per == comps) a.resize(a.size() - cut);
        f += framed(a.data(), 4 * a.size());
    }
    return f;
}

TEST(CfdStateFile, ReadsEachVersionAndLeavesOtherFilesAlone) {
    TempDir dir;
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary) << bytes;
        return (dir.path() / name).string();
    };
    for (std::int32_t v : {103, 104, 105}) {
        OldState o;
        ASSERT_EQ(state_file_read(write("s.bin", state_file(v, 3)), o), 1) << v;
        EXPECT_EQ(o.version, v);
        EXPECT_EQ(o.n[0], 3);
        EXPECT_EQ(o.bc[0], 1);
        EXPECT_EQ(o.prop.size(), (v == 105 ? 13u : v == 104 ? 10u : 8u) * 3u);
        EXPECT_EQ(o.constants[7], 6930.0f);
    }
    const std::int32_t structural = 1;
    OldState o;
    EXPECT_EQ(state_file_read(write("other.bin", framed(&structural, 4)), o), 0);
    EXPECT_EQ(state_file_read(write("mesh.tbm", "not framed at all"), o), 0);
    EXPECT_EQ(state_file_read((dir.path() / "missing.bin").string(), o), -1);
}

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/cfd/";

std::string deck_text(const std::string& name) {
    std::ifstream in(kDecks + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CfdStateFileRun, RecordThatDisagreesWithTheGridStopsNamingTheFile) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    const Case cases[] = {
        {"record 10 short", state_file(105, 200, 1), "record 10 holds"},
        {"version 104 read as 105", state_file(104, 200).replace(4, 4, "\x69\0\0\0", 4),
         "record 10 holds"},
        {"cut off", state_file(105, 200).substr(0, 400), "record 5 is cut short"},
    };
    for (const Case& c : cases) {
        DeckRun r;
        std::ofstream(r.dir.path() / "old_cfd.bin", std::ios::binary) << c.bytes;
        run_deck_text(r, with_before_end(deck_text("sod.k"), "*INCLUDE_BINARY\nold_cfd.bin\n"));
        EXPECT_EQ(r.res.exitCode, 1) << c.what;
        const std::string said = r.res.out + r.res.err;
        EXPECT_NE(said.find("old_cfd.bin"), std::string::npos) << c.what << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << said;
    }
}

// The floats of framed record `index` (from 0); empty when the file has no such record.
std::vector<float> record_floats(const std::string& bytes, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t k = 0; at + 8 <= bytes.size(); ++k) {
        std::int32_t n = 0;
        std::memcpy(&n, bytes.data() + at, 4);
        if (n < 0 || at + 8 + static_cast<std::size_t>(n) > bytes.size()) break;
        if (k == index) {
            std::vector<float> v(static_cast<std::size_t>(n) / 4);
            std::memcpy(v.data(), bytes.data() + at + 4, v.size() * 4);
            return v;
        }
        at += 8 + static_cast<std::size_t>(n);
    }
    return {};
}

std::vector<std::vector<double>> rows(const std::string& text) {
    std::vector<std::vector<double>> out;
    for (const std::string& line : data_lines(text)) {
        std::istringstream in(line);
        std::vector<double> v;
        for (double x; in >> x;)
            v.push_back(x);
        out.push_back(v);
    }
    return out;
}

TEST(CfdStateFileRun, SecondRunContinuesTheGasOfTheFirst) {
    // Run A is the whole Sod tube; run B starts from A's state at half time and runs the other
    // half. B's start is A's half-way gas, cell for cell; B's end is A's end: the shock, the
    // plateaus, the momentum and the mass.
    DeckRun a;
    run_deck_text(a, deck_text("sod.k"));
    ASSERT_EQ(a.res.exitCode, 0) << a.res.out << a.res.err;
    const fs::path half_file = a.dir.path() / "out" / "tervane_state_cfd01.bin";
    const std::string half_bytes = a.file("tervane_state_cfd01.bin");
    const auto half = record_floats(half_bytes, 5);
    const auto half_velo = record_floats(half_bytes, 8);
    ASSERT_EQ(half.size(), 200u);

    std::string deck = deck_text("sod.k");
    deck.replace(deck.find("6.3246e-4\n*OUTPUT"), 9, "3.1623e-4");
    InProcessRun b;
    b.build(with_before_end(deck, "*INCLUDE_BINARY\n" + half_file.string() + "\n"));
    namespace t = tervane;
    EXPECT_EQ(std::vector<float>(ptr(t::ip_cfd_densg), ptr(t::ip_cfd_densg) + 200), half);
    EXPECT_EQ(std::vector<float>(ptr(t::ip_cfd_velo), ptr(t::ip_cfd_velo) + 800), half_velo);
    // The half-way gas moves: the start differs from the set-up's two still states.
    EXPECT_GT(half_velo[4 * 120], 100.0f);
    EXPECT_EQ(at(t::ip_restart_idata, 1), 1);
    b.run();

    const auto end_a = record_floats(a.file("tervane_state_cfd02.bin"), 5);
    const auto end_b = record_floats(b.file("tervane_state_cfd01.bin"), 5);
    ASSERT_EQ(end_a.size(), 200u);
    ASSERT_EQ(end_b.size(), 200u);
    const auto shock = [](const std::vector<float>& rho) {
        std::size_t last = 0;
        for (std::size_t i = 0; i < rho.size(); ++i)
            if (rho[i] > 1.953f) last = i;
        return (last + 0.5) * 0.005;
    };
    EXPECT_NEAR(shock(end_b), shock(end_a), 0.0101);
    EXPECT_NEAR(shock(end_b), 0.8504, 0.02);
    double mean_a = 0, mean_b = 0, mass_a = 0, mass_b = 0;
    for (std::size_t i = 0; i < 200; ++i) {
        mass_a += end_a[i];
        mass_b += end_b[i];
        const double x = (i + 0.5) * 0.005;
        if (x > 0.50 && x < 0.66) {
            mean_a += end_a[i];
            mean_b += end_b[i];
        }
    }
    EXPECT_NEAR(mass_b, mass_a, 1e-5 * mass_a);
    EXPECT_NEAR(mean_b, mean_a, 0.02 * mean_a);

    // The momentum goes on growing from where A left it: 22.5 N over the whole time.
    const auto cfd_a = rows(a.file("cfd.out")), cfd_b = rows(b.file("cfd.out"));
    ASSERT_FALSE(cfd_b.empty());
    EXPECT_NEAR(cfd_b.back()[7], cfd_a.back()[7], 0.02 * cfd_a.back()[7]);
    EXPECT_NEAR(cfd_b.back()[7], 22.5 * 6.3246e-4, 0.02 * 22.5 * 6.3246e-4);
}

} // namespace

namespace {

TEST(CfdStateFileRun, TwoFilesAreMappedInInputOrderTheLaterOverTheEarlier) {
    // Both of run A's states cover the whole grid, so the file listed last is the gas a run
    // starts from, whichever it is; both commands count as used.
    DeckRun a;
    run_deck_text(a, deck_text("sod.k"));
    ASSERT_EQ(a.res.exitCode, 0) << a.res.out << a.res.err;
    const fs::path out = a.dir.path() / "out";
    const std::string files[2] = {(out / "tervane_state_cfd01.bin").string(),
                                  (out / "tervane_state_cfd02.bin").string()};
    for (int last = 0; last < 2; ++last) {
        SCOPED_TRACE(last);
        const std::string& first = files[1 - last];
        InProcessRun b;
        b.build(with_before_end(deck_text("sod.k"), "*INCLUDE_BINARY\n" + first +
                                                         "\n*INCLUDE_BINARY\n" + files[last] +
                                                         "\n"));
        const auto expect = record_floats(a.file(fs::path(files[last]).filename().string()), 5);
        ASSERT_EQ(expect.size(), 200u);
        EXPECT_EQ(std::vector<float>(ptr(tervane::ip_cfd_densg), ptr(tervane::ip_cfd_densg) + 200),
                  expect);
        EXPECT_EQ(at(tervane::ip_restart_idata, 1), 1);
        EXPECT_EQ(at(tervane::ip_restart_idata, 2), 1);
    }
}

} // namespace
