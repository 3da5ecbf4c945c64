// The free plate over the outflow blast and a sphere into SPH water with GPU particles: the
// contacts run on the device's contact pass, the structure's momentum is the impulse that pass
// booked, and the contact file is the same for any thread count and device request.
#include "app/time_loop.hpp"
#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "output/node_pressure_impulse.hpp"
#include "output/result_output.hpp"
#include "particles/blast_export.hpp"
#include "particles/particle_dynamics.hpp"
#include "support/deck_run.hpp"
#include "support/in_process_run.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tervane::testing::data_lines;
using tervane::testing::DeckRun;
using tervane::testing::InProcessRun;
using tervane::testing::run_deck_text;
using tervane::testing::ScopedCwd;
using tervane::testing::slurp;
using tervane::testing::TempDir;
using tervane::testing::with_before_end;

std::vector<double> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

std::string plate(const std::string& gpu, const std::string& ctype) {
    std::string deck = slurp(TERVANE_SOURCE_DIR "/tests/decks/particles/plate_over_blast.k");
    const std::string from = "0, 0, 0, 0, 0, 0\n0, 0\n";
    deck.replace(deck.find(from), from.size(), "0, 0, 0, 0, 0, 0\n0, " + ctype + "\n");
    // Shortened, with coarser particles: the blast reaches the plate at about 4e-5.
    deck.replace(deck.find("\n5.0e-4\n"), 8, "\n1.5e-4\n");
    deck.replace(deck.find("P, 1, 20000"), 11, "P, 1, 2000");
    return "*GPU\n" + gpu + "\n" + deck;
}

// z-momentum of part 1 (last line of part.out) and z-impulse of the last "TOTAL" line.
void balance(const DeckRun& r, double& momentum, double& impulse) {
    momentum = impulse = 0.0;
    for (const std::string& l : data_lines(r.file("part.out"))) {
        const auto v = fields(l);
        if (v.size() > 17 && v[1] == 1) momentum = v[17];
    }
    for (const std::string& l : data_lines(r.file("particle_contact.out"))) {
        const auto v = fields(l);
        if (v.size() == 24 && v[1] == 0) impulse = v[4];
    }
}

TEST(ParticleContactRun, PlateMomentumIsTheDeviceImpulseForBothContactTypes) {
    for (const char* ctype : {"0", "1"}) {
        DeckRun r;
        run_deck_text(r, plate("0, 0, 1", ctype));
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        double momentum = 0.0, impulse = 0.0;
        balance(r, momentum, impulse);
        EXPECT_GT(impulse, 0.0) << ctype;
        EXPECT_NEAR(momentum, impulse, 0.02 * std::abs(impulse)) << ctype;
    }
}

// What the blast left in the free plate's result records at the end of an in-process run.
struct PlateRecords {
    double total = 0.0;    // the last "TOTAL" z-impulse of particle_contact.out
    double faces = 0.0;    // sum of the faces' impulse intensity times their area
    double nodes = 0.0;    // sum of the nodes' impulse times their area, without the node factors
    double momentum = 0.0; // the plate's z-momentum
    double stored = 0.0;   // z-impulse waiting in the node store
    double exported = 0.0; // the blast export's running impulse over the watched faces
    double peak = 0.0;     // the largest peak pressure the export found
    std::int32_t loaded = 0, peaked = 0; // watched faces with impulse; of them with a peak
    std::int32_t pressed = 0;            // faces with an impulse intensity
    std::int32_t releases = 0;           // the domain's count of impulse releases
    std::int32_t cycles = 0;             // cycles the run made
};

// The shortened free plate; tau and passes the temporal and spatial impulse smoothing, extra
// cards before the end.
PlateRecords plate_records(bool device, const std::string& tau = "0", const std::string& extra = "",
                           const std::string& passes = "0", const std::string& end = "",
                           const std::string& off = "") {
    namespace t = tervane;
    std::string deck = plate("0, 0, 1", "0");
    if (!device) deck.erase(0, deck.find("*UNIT_SYSTEM"));
    // The domain's first line: its particle count, then friction, a free real, tau, passes.
    const std::string first = "P, 1, 2000\n";
    deck.replace(deck.find(first), first.size(),
                 "P, 1, 2000, 0, 0, " + tau + ", " + passes + (off.empty() ? "" : ", " + off) +
                     "\n");
    if (!end.empty()) deck.replace(deck.find("\n1.5e-4\n"), 8, "\n" + end + "\n");
    if (!extra.empty()) deck = with_before_end(deck, extra);
    InProcessRun run;
    run.build(deck);
    run.run();
    PlateRecords r;
    r.releases = t::ptr(t::ip_pdomain_idata)[30];
    r.cycles = t::cycle_count;
    for (const std::string& l : data_lines(run.file("particle_contact.out"))) {
        const auto v = fields(l);
        if (v.size() == 24 && v[1] == 0) r.total = v[4];
    }
    const std::int64_t faces = t::face_total;
    for (std::int64_t f = 0; f < faces; ++f) {
        const float intensity = t::ptr(t::ip_face_val)[t::kFaceImpulse * faces + f];
        r.faces += double{intensity} * t::ptr(t::ip_face_area)[f];
        if (intensity != 0.0f) ++r.pressed;
    }
    const bool kinds = t::room(t::ip_node_type2) >= t::node_total;
    for (std::int64_t k = 0; k < t::node_total; ++k) {
        r.nodes += double{t::ptr(t::ip_node_impulse)[k]} * t::ptr(t::ip_node_area)[k] /
                   t::node_kind_pressure_factor(kinds ? t::ptr(t::ip_node_type2)[k] : 1);
        r.momentum += t::ptr(t::ip_node_mass)[k] * t::ptr(t::ip_node_velo)[3 * k + 2];
        r.stored += double{t::ptr(t::ip_pdomain_impulse)[3 * k + 2]};
    }
    if (t::blast_export == 1)
        for (std::int64_t f = 0; f < faces; ++f) {
            if (t::ptr(t::ip_blastexp_iface)[f] != 1) continue;
            const double* w = t::ptr(t::ip_blastexp_rface) + t::kBlastExportRecordWords * f;
            // The writer at the run's end has turned the impulse into one per area.
            r.exported += w[1] * t::ptr(t::ip_face_area)[f];
            if (w[1] != 0.0) ++r.loaded;
            if (w[1] != 0.0 && w[3] > 0.0) ++r.peaked;
            r.peak = std::max(r.peak, w[3]);
        }
    return r;
}

// The device pass books its impulses in the face results and the node impulse records as the
// host's release does: each adds up to the impulse that particle_contact.out reports, on both
// paths alike.
TEST(ParticleContactRun, FaceAndNodeRecordsHoldTheImpulseAsOnTheHost) {
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "host");
        const PlateRecords r = plate_records(device);
        ASSERT_GT(r.total, 0.0);
        EXPECT_NEAR(r.faces, r.total, 0.005 * r.total);
        EXPECT_NEAR(r.nodes, r.total, 0.005 * r.total);
    }
}

// With a temporal smoothing the plate receives the impulse with a delay: what it has not yet
// received waits in the node store, the node records hold only what was released, and the
// share held back at the end is alike on both paths (the blast is still rising there).
TEST(ParticleContactRun, DelayedReleaseHoldsBackTheStoreAsOnTheHost) {
    PlateRecords held[2];
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "host");
        const PlateRecords r = plate_records(device, "2.0e-5");
        ASSERT_GT(r.total, 0.0);
        EXPECT_NEAR(r.momentum + r.stored, r.total, 0.005 * r.total);
        EXPECT_NEAR(r.nodes, r.momentum, 0.005 * r.total);
        EXPECT_NEAR(r.faces, r.total, 0.005 * r.total);
        EXPECT_GT(r.stored, 0.05 * r.total);
        held[device ? 1 : 0] = r;
    }
    const double host = held[0].stored / held[0].total, device = held[1].stored / held[1].total;
    EXPECT_NEAR(device, host, 0.2 * host);
}

// A spatial smoothing pass hands a share of each face's impulse to its neighbours before the
// nodes take it: more faces carry an intensity, and the plate still receives all of it.
TEST(ParticleContactRun, SpatialSmoothingSpreadsTheImpulseAsOnTheHost) {
    double spread[2] = {};
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "host");
        const PlateRecords plain = plate_records(device), r = plate_records(device, "0", "", "1");
        ASSERT_GT(r.total, 0.0);
        EXPECT_NEAR(r.momentum, r.total, 0.005 * r.total);
        EXPECT_NEAR(r.faces, r.total, 0.005 * r.total);
        EXPECT_NEAR(r.nodes, r.total, 0.005 * r.total);
        ASSERT_GT(plain.pressed, 0);
        spread[device ? 1 : 0] = static_cast<double>(r.pressed) / plain.pressed;
        EXPECT_GT(spread[device ? 1 : 0], 1.1) << plain.pressed << " " << r.pressed;
    }
    EXPECT_NEAR(spread[1], spread[0], 0.2 * spread[0]);
}

// Each cycle's impulse contact ends in one release, which the domain counts, on the device pass
// as on the host, with a spatial smoothing too (the device pass then hands its impulses to the
// host's release). Past the domain's deactivation time neither path releases: a run switched off
// at 1e-4 counts what a run ending there counts (give or take the cycle at that time).
TEST(ParticleContactRun, ReleasesAreCountedPerCycleAsOnTheHost) {
    struct Case {
        const char* name;
        bool device;
        const char* smp;
        const char* passes;
    };
    const Case cases[] = {{"host", false, "4", "0"},
                          {"device, 1 thread", true, "1", "0"},
                          {"device, 4 threads", true, "4", "0"},
                          {"device, smoothed", true, "4", "1"}};
    std::int32_t off_counts[2] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string smp = std::string("*SMP\n") + c.smp + "\n";
        const PlateRecords on = plate_records(c.device, "0", smp, c.passes, "1.0e-4");
        ASSERT_GT(on.total, 0.0);
        EXPECT_GT(on.cycles, 100);
        EXPECT_EQ(on.releases, on.cycles);
        if (std::string(c.passes) != "0") continue;
        const PlateRecords off = plate_records(c.device, "0", smp, c.passes, "1.5e-4", "1.0e-4");
        EXPECT_GT(off.cycles, on.cycles + 10);
        EXPECT_GE(off.releases, on.releases);
        EXPECT_LE(off.releases, on.releases + 1);
        if (c.device) off_counts[std::string(c.smp) == "1" ? 0 : 1] = off.releases;
    }
    EXPECT_EQ(off_counts[0], off_counts[1]);
}

// The blast export watches the plate's faces: on the device path as on the host, its running
// impulse is what the faces took, and the peak tracking finds a pressure on the loaded faces.
TEST(ParticleContactRun, BlastExportTakesTheImpulseAsOnTheHost) {
    double peak[2] = {};
    // The export file goes to the process's current folder.
    const TempDir here;
    const ScopedCwd in(here.path());
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "host");
        const PlateRecords r = plate_records(device, "0", "*EXPORT_PRESSURE\n100, 0, 1, 0, 0, 0\n");
        peak[device ? 1 : 0] = r.peak;
        ASSERT_GT(r.total, 0.0);
        ASSERT_GT(r.loaded, 20);
        EXPECT_NEAR(r.exported, r.total, 0.005 * r.total);
        // A face that took impulse before the last sampling interval has its peak.
        EXPECT_GE(r.peaked, 0.9 * r.loaded) << r.loaded;
        EXPECT_GT(r.peak, 0.0);
    }
    EXPECT_NEAR(peak[1], peak[0], 0.25 * peak[0]);
}

// The free plate made soft and two elements thick, its elements eroding at a small strain: the
// blast tears a hole through it, the faces between elements round the hole become outer faces
// during the run and the faces of the eroded elements go out of play.
struct ErodedPlate {
    std::int32_t elements = 0, eroded = 0;
    std::int64_t gas = 0, through = 0, inside = 0; // gas particles; above the plate; in an element
};

ErodedPlate eroded_plate(bool device) {
    namespace t = tervane;
    std::string deck = slurp(TERVANE_SOURCE_DIR "/tests/decks/particles/plate_over_blast.k");
    const auto swap = [&deck](const std::string& from, const std::string& to) {
        deck.replace(deck.find(from), from.size(), to);
    };
    swap("\n5.0e-4\n", "\n1.5e-4\n");
    swap("P, 1, 20000", "P, 1, 2000");
    swap("1, 1, 10, 10, 1\n", "1, 1, 10, 10, 2\n");
    swap("1, 7850, 2.1e11, 0.3", "1, 7850, 2.1e9, 0.3");
    deck = with_before_end(deck, "*EROSION_CRITERION\n1\n100, 0, 0, 0.002, 0, 0, 0, 0\n0\n");
    if (device) deck = "*GPU\n0, 0, 1\n" + deck;
    InProcessRun run;
    run.build(deck);
    run.run();
    ErodedPlate out;
    // Each remaining element's box of nodes, drawn in by a tenth of its height.
    std::vector<std::array<double, 6>> boxes;
    const double* x = t::ptr(t::ip_node_coord);
    for (std::int32_t type = 1; type <= t::kSolidFamilyCount; ++type) {
        const std::int32_t count = t::element_count(type);
        if (count <= 0) continue;
        const t::SolidFamilyArrays& fa = t::solid_family(type);
        const std::int32_t width = t::element_node_count(type);
        for (std::int32_t e = 0; e < count; ++e) {
            ++out.elements;
            if (t::ptr(fa.fail)[e] == 1) {
                ++out.eroded;
                continue;
            }
            std::array<double, 6> b = {1e30, 1e30, 1e30, -1e30, -1e30, -1e30};
            for (std::int32_t k = 0; k < width; ++k) {
                const double* c =
                    x + 3 * std::int64_t{t::ptr(fa.node)[std::int64_t{e} * width + k] - 1};
                for (int a = 0; a < 3; ++a)
                    b[a] = std::min(b[a], c[a]), b[3 + a] = std::max(b[3 + a], c[a]);
            }
            const double in = 0.1 * (b[5] - b[2]);
            for (int a = 0; a < 3; ++a)
                b[a] += in, b[3 + a] -= in;
            boxes.push_back(b);
        }
    }
    const std::int32_t* id = t::ptr(t::ip_pdomain_idata);
    out.gas = std::int64_t{id[0]} + id[1];
    for (std::int64_t p = 0; p < out.gas; ++p) {
        const float* c = t::ptr(t::ip_pdomain_coord) + t::kParticleCoordStride * p;
        if (c[2] > 0.52f) ++out.through;
        for (const auto& b : boxes)
            if (c[0] > b[0] && c[1] > b[1] && c[2] > b[2] && c[0] < b[3] && c[1] < b[4] &&
                c[2] < b[5]) {
                ++out.inside;
                break;
            }
    }
    return out;
}

// The device contact follows the erosion: no gas ends inside an element left standing, also
// where the hole laid open the faces between elements, and the hole grows as on the host.
TEST(ParticleContactRun, GasStaysOutOfThePlateWhileItErodesAsOnTheHost) {
    const ErodedPlate h = eroded_plate(false), d = eroded_plate(true);
    ASSERT_EQ(d.elements, 200);
    ASSERT_EQ(d.gas, h.gas);
    for (const ErodedPlate* r : {&h, &d}) {
        EXPECT_GT(r->eroded, 40) << (r == &d ? "device" : "host");
        EXPECT_LT(r->eroded, r->elements - 20) << (r == &d ? "device" : "host");
        // Faces of eroded elements left in play would close the hole.
        EXPECT_GT(r->through, 20) << (r == &d ? "device" : "host");
        EXPECT_EQ(r->inside, 0) << (r == &d ? "device" : "host");
    }
    EXPECT_NEAR(d.eroded, h.eroded, 0.15 * h.eroded);
}

// A rigid sphere into a column of SPH water, its particles on a host device.
std::string sphere_into_water(const std::string& gpu) {
    return "*GPU\n" + gpu + "\n" +
           slurp(TERVANE_SOURCE_DIR "/tests/decks/particles/sph_sphere_impact.k");
}

TEST(ParticleContactRun, ContactFileIsTheSameForThreadsAndDeviceRequests) {
    const auto plate_deck = [](const std::string& gpu) { return plate(gpu, "0"); };
    for (const auto& deck :
         std::vector<std::string (*)(const std::string&)>{plate_deck, sphere_into_water}) {
        std::string files[3];
        const std::string runs[3][2] = {
            {"0, 0, 1", "*SMP\n1\n"}, {"0, 0, 1", "*SMP\n8\n"}, {"0, 0, 2", "*SMP\n4\n"}};
        for (int k = 0; k < 3; ++k) {
            DeckRun r;
            run_deck_text(r, with_before_end(deck(runs[k][0]), runs[k][1]));
            ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
            files[k] = r.file("particle_contact.out");
        }
        EXPECT_FALSE(files[0].empty());
        EXPECT_EQ(files[0], files[1]);
        EXPECT_EQ(files[0], files[2]);
    }
}

// The device contact pushes SPH particles out by penalty too: the sphere's loss of x-momentum
// is the impulse that the water's particles passed to it, booked in the SPH columns. With 900
// coarser particles one of them lies near more than 100 of the sphere's polygons.
TEST(ParticleContactRun, SphereLosesTheMomentumTheWaterTook) {
    for (const char* count : {"1000", "900"}) {
        SCOPED_TRACE(count);
        std::string deck = sphere_into_water("0, 0, 1");
        const std::string from = "P, 1, 1000,";
        deck.replace(deck.find(from), from.size(), std::string("P, 1, ") + count + ",");
        DeckRun r;
        run_deck_text(r, deck);
        ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
        std::vector<double> first, last;
        for (const std::string& l : data_lines(r.file("part.out"))) {
            const auto v = fields(l);
            if (v.size() <= 17 || v[1] != 1) continue;
            if (first.empty()) first = v;
            last = v;
        }
        std::vector<double> total;
        for (const std::string& l : data_lines(r.file("particle_contact.out"))) {
            const auto v = fields(l);
            if (v.size() == 24 && v[1] == 0) total = v;
        }
        ASSERT_FALSE(last.empty());
        ASSERT_FALSE(total.empty());
        const double lost = last[15] - first[15], impulse = total[2], sph = total[14];
        EXPECT_LT(impulse, -0.05 * first[15]); // the water slowed it by more than 5 %
        EXPECT_NEAR(lost, impulse, 0.02 * std::abs(impulse));
        EXPECT_EQ(sph, impulse); // all of it from the SPH particles
    }
}

// With a solver object on the host devices, the timing report lists the contact pass's rows
// behind the particle module's.
TEST(ParticleContactRun, TimingReportListsTheContactRows) {
    DeckRun r;
    run_deck_text(r, plate("0, 0, 1, 1", "0"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("gpu.info");
    std::size_t from = info.find("\n  Particles ", info.find("[ GPU TIMING INFO ]"));
    ASSERT_NE(from, std::string::npos) << info;
    for (const char* row : {"\n   ps sort ", "\n   ps broad ", "\n   ps fine ", "\n   ps force "}) {
        const std::size_t next = info.find(row, from);
        ASSERT_NE(next, std::string::npos) << row << info;
        from = next;
    }
    EXPECT_EQ(info.find("ps ascii"), std::string::npos); // only under its debug option
}

} // namespace
