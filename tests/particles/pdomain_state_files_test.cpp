// The particle and blast state files: what the writer leaves out and renumbers (leaked
// particles, empty sub-domains, SPH records, material ids, detonation times), the reader that
// puts the particles back under an include transformation from the top of each range down,
// its stops, and the point list reader.
#include "model/part_set_fixture.hpp"

#include "core/include_transforms.hpp"
#include "core/io_units.hpp"
#include "core/text.hpp"
#include "input/binary_store.hpp"
#include "model/feature_counts.hpp"
#include "output/result_output.hpp"
#include "output/state_files.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_state_files.hpp"
#include "particles/pdomain_state_read.hpp"
#include "support/deck_run.hpp"
#include "support/fuzz_inputs.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tervane;

constexpr std::int32_t kIncludeBinary = 108;

// The records a write hands out, payloads as bytes.
struct Records {
    std::vector<std::string> r;
    StateRecordSink sink() {
        return [this](const void* d, std::size_t n) {
            r.emplace_back(static_cast<const char*>(d), n);
        };
    }
    template <class T> std::vector<T> values(std::size_t k) const {
        std::vector<T> v(r.at(k).size() / sizeof(T));
        std::memcpy(v.data(), r.at(k).data(), v.size() * sizeof(T));
        return v;
    }
    // The records framed as an unformatted sequential file.
    std::string framed() const {
        std::string out;
        for (const std::string& p : r) {
            const auto n = static_cast<std::int32_t>(p.size());
            out.append(reinterpret_cast<const char*>(&n), 4)
                .append(p)
                .append(reinterpret_cast<const char*>(&n), 4);
        }
        return out;
    }
};

// A domain of particles owned by the test, seen through a ParticleStateView.
struct Domain {
    std::int32_t n[4] = {0, 0, 0, 0};
    std::vector<float> rdata = std::vector<float>(100, 0.0f);
    std::vector<std::int32_t> leak, active, type, id, isph, ipart, subid;
    std::vector<float> coord, velo, rad, eint, mass, xi, eta, edet, cinit, tdet, pres;
    std::vector<float> soil, sph, stress, hist;
    std::string title;

    Domain(std::int32_t n1, std::int32_t n2, std::int32_t n3, std::int32_t n4) : n{n1, n2, n3, n4} {
        const std::size_t t = static_cast<std::size_t>(n1 + n2 + n3 + n4);
        for (auto* a : {&leak, &active, &type, &id})
            a->assign(t, 0);
        for (auto* a : {&rad, &eint, &mass, &xi, &eta, &tdet, &pres})
            a->assign(t, 0.0f);
        coord.assign(8 * t, 0.0f);
        velo.assign(8 * t, 0.0f);
        edet.assign(5 * t, 0.0f);
        cinit.assign(5 * t, 0.0f);
        soil.assign(5 * static_cast<std::size_t>(n3), 0.0f);
        sph.assign(3 * static_cast<std::size_t>(n4), 0.0f);
        stress.assign(6 * static_cast<std::size_t>(n4), 0.0f);
        hist.assign(23 * static_cast<std::size_t>(n4), 0.0f);
        for (std::size_t p = 0; p < t; ++p) {
            const float f = static_cast<float>(p + 1);
            for (int k = 0; k < 3; ++k) {
                coord[8 * p + k] = f + 0.1f * static_cast<float>(k + 1);
                velo[8 * p + k] = 10.0f * f + static_cast<float>(k + 1);
            }
            rad[p] = 0.01f * f;
            mass[p] = 2.0f * f;
            eint[p] = 3.0f * f;
            tdet[p] = 1e10f;
            active[p] = 1;
        }
    }
    // A sub-domain record (id, code, count) with its title and list id.
    void record(std::int32_t sub_id, std::int32_t code, std::int32_t count, const std::string& t,
                std::int32_t list_id) {
        const std::int32_t w[10] = {sub_id, code, count, 0, 0, 0, 0, 0, 0, 0};
        ipart.insert(ipart.end(), w, w + 10);
        title += text::field(t, 100);
        subid.push_back(list_id);
    }
    ParticleStateView view(double time) const {
        ParticleStateView v;
        std::copy(n, n + 4, v.n);
        v.rdata = rdata.data();
        v.leak = leak.data();
        v.active = active.data();
        v.type = type.data();
        v.id = id.data();
        v.coord = coord.data();
        v.velo = velo.data();
        v.coord_stride = 8;
        v.rad = rad.data();
        v.eint = eint.data();
        v.mass = mass.data();
        v.xi = xi.data();
        v.eta = eta.data();
        v.edet = edet.data();
        v.cinit = cinit.data();
        v.tdet = tdet.data();
        v.pres = pres.data();
        v.soil = soil.data();
        v.soil_blocks = 5;
        v.sph = sph.data();
        v.stress = stress.data();
        v.hist = hist.data();
        v.isph = isph.data();
        v.sph_records = static_cast<std::int32_t>(isph.size() / 100);
        v.ipart = ipart.data();
        v.title = title.data();
        v.subid = subid.data();
        v.records_a = static_cast<std::int32_t>(subid.size());
        v.step_bound = 2.5e-6;
        v.contact_slots = 100;
        v.time = time;
        v.material_user_id = [](std::int32_t m) { return m == 3 ? 12 : m + 100; };
        return v;
    }
};

// Two air particles (the second leaked, the only one of its sub-domain), one high explosive,
// one soil, three SPH (the middle one leaked). Sub-domain records by index: 1 air (id 10),
// 2 air (id 20), 3 explosive (id 30), 4 soil (id 40), 5 SPH of material 3 (id 50); the list of
// ids is not in ascending order.
Domain mixed_domain() {
    Domain d(2, 1, 1, 3);
    d.type = {1, 2, 3, 4, 5, 5, 5};
    d.id = {1, 2, 3, 4, 5, 5, 5};
    d.leak = {0, 1, 0, 2, 0, 1, 0};
    d.tdet[2] = 0.5f;
    d.record(10, 1001, 1, "air one", 30);
    d.record(20, 1002, 1, "air two", 10);
    d.record(30, 2001, 1, "charge", 50);
    d.record(40, 3001, 1, "sand", 20);
    d.record(50, 4003, 3, "water", 40);
    d.isph.assign(100, 0);
    d.isph[0] = 3;
    d.isph[1] = 7;
    d.isph[2] = 1;
    d.isph[3] = 3;
    for (std::size_t k = 0; k < 5; ++k)
        d.soil[k] = 100.0f + static_cast<float>(k);
    for (std::size_t q = 0; q < 3; ++q) {
        d.pres[4 + q] = 1000.0f * static_cast<float>(q + 1);
        d.stress[6 * q] = 1.0f; // xx, yy, zz, xy
        d.stress[6 * q + 1] = 2.0f;
        d.stress[6 * q + 2] = 3.0f;
        d.stress[6 * q + 3] = 0.5f;
        for (std::size_t b = 0; b < 23; ++b)
            d.hist[3 * b + q] = static_cast<float>(b) + 0.1f * static_cast<float>(q);
        for (std::size_t b = 0; b < 3; ++b)
            d.sph[3 * b + q] = 7.0f * static_cast<float>(b + 1) + static_cast<float>(q);
    }
    d.rdata[44] = 1.0f;
    d.rdata[45] = 2.0f;
    d.rdata[46] = 3.0f;
    d.rdata[47] = 4.0f;
    return d;
}

TEST(PdomainStateWrite, LeakedParticlesAndEmptySubdomainsAreLeftOutAndIdsRenumbered) {
    const Domain d = mixed_domain();
    Records out;
    pdomain_state_file_write(d.view(0.2), true, out.sink());
    ASSERT_EQ(out.r.size(), 24u);
    EXPECT_EQ(out.values<std::int32_t>(0), std::vector<std::int32_t>{18});
    // Written per group 1, 1, 1, 2; sub-domain 2 lost its only particle; one SPH record.
    EXPECT_EQ(out.values<std::int32_t>(1), (std::vector<std::int32_t>{1, 1, 1, 2, 4, 0, 1, 100}));
    EXPECT_EQ(out.values<double>(2), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 2.5e-6}));
    EXPECT_EQ(out.values<std::int32_t>(3), (std::vector<std::int32_t>{0, 0, 2, 0, 0}));
    const std::vector<float> coords = out.values<float>(5);
    ASSERT_EQ(coords.size(), 20u);
    EXPECT_EQ(coords[4], d.coord[8 * 2]); // the second written is particle 3
    EXPECT_EQ(coords[16], d.coord[8 * 6]);
    // Detonation time 0.5 at t = 0.2 is stored as the difference; the particle keeps its own.
    EXPECT_FLOAT_EQ(out.values<float>(13)[1], 0.3f);
    EXPECT_EQ(d.tdet[2], 0.5f);
    // Ids through the ascending list of the records' ids.
    EXPECT_EQ(out.values<std::int32_t>(15), (std::vector<std::int32_t>{10, 30, 40, 50, 50}));
    // Soil as 5 blocks of 1; SPH values, pressures, stresses and history of the two written.
    EXPECT_EQ(out.values<float>(16), (std::vector<float>{100, 101, 102, 103, 104}));
    EXPECT_EQ(out.values<float>(17), (std::vector<float>{7, 9, 14, 16, 21, 23}));
    EXPECT_EQ(out.values<float>(18), (std::vector<float>{1000, 3000}));
    EXPECT_EQ(out.values<float>(19), (std::vector<float>{1, 1, 2, 2, 3, 3, 0.5, 0.5, 0, 0, 0, 0}));
    EXPECT_EQ(out.values<float>(20).size(), 46u);
    EXPECT_FLOAT_EQ(out.values<float>(20)[45], 22.2f);
    const std::vector<std::int32_t> sph = out.values<std::int32_t>(21);
    ASSERT_EQ(sph.size(), 100u);
    EXPECT_EQ(sph[0], 12);
    EXPECT_EQ(sph[1], 7);
    EXPECT_EQ(sph[2], 1);
    EXPECT_EQ(sph[3], 2);
    // Records 1, 3, 4, 5 move up with their titles; counts are the written ones; 4003 -> 4012.
    const std::vector<std::int32_t> rec = out.values<std::int32_t>(22);
    ASSERT_EQ(rec.size(), 40u);
    EXPECT_EQ(rec[10], 30);
    EXPECT_EQ(rec[30], 50);
    EXPECT_EQ(rec[31], 4012);
    EXPECT_EQ(rec[32], 2);
    ASSERT_EQ(out.r[23].size(), 400u);
    EXPECT_EQ(out.r[23].substr(100, 6), "charge");
    EXPECT_EQ(out.r[23].substr(300, 5), "water");
}

// Particles put back from a state file carry their record's number as index, and the records
// stand by kind (explosive id 2 before soil id 1): each keeps its own record's id (the ascending
// list of ids swapped them, so a third run had a soil charge and an explosive bed).
TEST(PdomainStateWrite, ParticlesKeepTheirOwnRecordsIdWhenRecordsAreNotInIdOrder) {
    Domain d(0, 1, 1, 0);
    d.type = {1, 2};
    d.id = {1, 2};
    d.record(2, 2001, 1, "charge", 2);
    d.record(1, 3001, 1, "sand", 1);
    Records out;
    pdomain_state_file_write(d.view(0.0), true, out.sink());
    ASSERT_GE(out.r.size(), 16u);
    EXPECT_EQ(out.values<std::int32_t>(15), (std::vector<std::int32_t>{2, 1}));
}

TEST(PdomainStateWrite, AllParticlesLeakedGiveEmptyRecordsAndNoGroupRecords) {
    Domain d(2, 0, 0, 0);
    d.leak = {1, 1};
    d.type = {1, 1};
    d.id = {1, 1};
    d.record(10, 1001, 2, "air", 10);
    Records out;
    pdomain_state_file_write(d.view(0.0), true, out.sink());
    ASSERT_EQ(out.r.size(), 18u); // records 17 to 22 absent
    EXPECT_EQ(out.values<std::int32_t>(1), (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 100}));
    for (std::size_t k = 3; k < 18; ++k)
        EXPECT_TRUE(out.r[k].empty()) << "record " << k + 1;
}

TEST(PdomainStateWrite, BlastFileHoldsEveryParticleOfTheFirstThreeGroups) {
    Domain d(1, 1, 1, 1);
    d.leak = {0, 1, 0, 0};
    d.eta = {0.1f, 0.2f, 0.3f, 0.4f};
    Records out;
    pdomain_state_file_write(d.view(0.0), false, out.sink());
    ASSERT_EQ(out.r.size(), 9u);
    EXPECT_EQ(out.values<std::int32_t>(0), std::vector<std::int32_t>{10});
    EXPECT_EQ(out.values<std::int32_t>(1), (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(out.values<std::int32_t>(2), (std::vector<std::int32_t>{0, 1, 0}));
    const std::vector<float> v = out.values<float>(4);
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[4], d.velo[8]);
    EXPECT_EQ(out.values<float>(8), (std::vector<float>{0.1f, 0.2f, 0.3f}));
}

TEST(PdomainStateWrite, SphRecordsCompactOverTheWrittenParticles) {
    // SPH positions 1-4, 5-9 with 7 leaked, 10-11 all leaked, an empty record, 12.
    std::vector<std::int32_t> leak(12, 0), isph(5 * 100, 0);
    leak[6] = leak[9] = leak[10] = 1;
    const std::int32_t ranges[5][2] = {{1, 4}, {5, 9}, {10, 11}, {12, 11}, {12, 12}};
    for (int r = 0; r < 5; ++r) {
        isph[100 * r] = r == 4 ? 0 : 3;
        isph[100 * r + 2] = ranges[r][0];
        isph[100 * r + 3] = ranges[r][1];
        isph[100 * r + 99] = r + 1;
    }
    std::vector<std::int32_t> out(5 * 100, -1);
    const std::int32_t n = pdomain_isph_compact(
        leak.data(), isph.data(), 5, 12, 0, [](std::int32_t m) { return m == 3 ? 12 : -1; },
        out.data());
    ASSERT_EQ(n, 3);
    const std::int32_t expected[3][4] = {{12, 1, 4, 1}, {12, 5, 8, 2}, {0, 9, 9, 5}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(out[100 * r], expected[r][0]) << r;
        EXPECT_EQ(out[100 * r + 2], expected[r][1]) << r;
        EXPECT_EQ(out[100 * r + 3], expected[r][2]) << r;
        EXPECT_EQ(out[100 * r + 99], expected[r][3]) << r;
    }
}

std::vector<std::string> file_records(const std::string& bytes);

// The reader on files in the binary-data store, into particle arrays sized as the header pass
// sizes them.
class PdomainStateRead : public modeltest::CommandDataFixture {
  protected:
    void SetUp() override {
        modeltest::CommandDataFixture::SetUp();
        pdomain_setup_state = PdomainSetupState{};
    }
    void TearDown() override {
        bindata_clear_();
        modeltest::CommandDataFixture::TearDown();
    }
    static void arrays(std::int32_t n1, std::int32_t n2, std::int32_t n3, std::int32_t n4,
                       std::int32_t sph_records, std::int32_t records) {
        db_resize(ip_pdomain_idata, 0, 100);
        db_resize(ip_pdomain_rdata, 0, 100);
        const std::int32_t n[4] = {n1, n2, n3, n4};
        for (int g = 0; g < 4; ++g)
            at(ip_pdomain_idata, g + 1) = n[g];
        at(ip_pdomain_idata, 40) = sph_records;
        const std::int64_t t = n1 + n2 + n3 + n4;
        for (auto a : {ip_pdomain_coord, ip_pdomain_velo})
            db_resize(a, 0, 8 * t);
        for (auto a : {ip_pdomain_rad, ip_pdomain_eint, ip_pdomain_mass, ip_pdomain_xi,
                       ip_pdomain_eta, ip_pdomain_tdet, ip_pdomain_tdeath, ip_pdomain_pres})
            db_resize(a, 0, t);
        for (auto a : {ip_pdomain_leak, ip_pdomain_active, ip_pdomain_type})
            db_resize(a, 0, t);
        db_resize(ip_pdomain_edet, 0, 5 * t);
        db_resize(ip_pdomain_cinit, 0, 5 * t);
        db_resize(ip_pdomain_cmat_soil, 0, 5 * std::int64_t{n3});
        db_resize(ip_pdomain_cmat_sph, 0, 3 * std::int64_t{n4});
        db_resize(ip_pdomain_stress, 0, 6 * std::int64_t{n4});
        db_resize(ip_pdomain_hist, 0, 23 * std::int64_t{n4});
        db_resize(ip_pdomain_isph, 0, 100 * std::int64_t{sph_records});
        db_resize(ip_pdomain_ipart, 0, 10 * std::int64_t{records});
        db_resize(ip_pdomain_title, 0, 100 * std::int64_t{records});
        pdomain_module.records = records;
    }
    // The file held in the store under name, listed by an *INCLUDE_BINARY instance.
    static void include(const std::string& name, const Records& file, std::int32_t transform) {
        const std::string bytes = file.framed();
        std::int32_t status = 0;
        bindata_load_(name.c_str(), bytes.data(), static_cast<std::int32_t>(bytes.size()), status);
        ASSERT_EQ(status, 0);
        modeltest::add(kIncludeBinary, {transform, 0}, {}, text::field(name, 160));
    }
    // Scale 2, a quarter turn about z, geometry ids offset by 100.
    static std::int32_t turned_and_doubled() {
        IncludeOwnData own;
        own.offsets[4] = 100;
        own.scale = {2.0, 2.0, 2.0};
        own.e1 = {0.0, 1.0, 0.0};
        own.e2 = {-1.0, 0.0, 0.0};
        return include_record_compose(0, own);
    }
    // A file of n air particles of sub-domain id sub_id, bound r5.
    static Records air_file(std::int32_t n, std::int32_t sub_id, double r5) {
        Domain d(n, 0, 0, 0);
        d.type.assign(static_cast<std::size_t>(n), 1);
        d.id.assign(static_cast<std::size_t>(n), 1);
        for (std::int32_t p = 0; p < n; ++p)
            d.coord[8 * static_cast<std::size_t>(p)] = static_cast<float>(sub_id);
        d.record(sub_id, 1001, n, "air", sub_id);
        ParticleStateView v = d.view(0.0);
        v.step_bound = r5;
        Records out;
        pdomain_state_file_write(v, true, out.sink());
        return out;
    }
};

TEST_F(PdomainStateRead, RoundTripUnderATransformation) {
    modeltest::materials({5, 7, 12});
    const Domain d = mixed_domain();
    Records file;
    pdomain_state_file_write(d.view(0.2), true, file.sink());
    arrays(1, 1, 1, 2, 1, 4);
    at(ip_pdomain_rdata, 47) = 0.0f; // taken as 1.0e20, then lowered
    at(ip_pdomain_rdata, 46) = 5.0f;
    pdomain_setup_state.particle_step = 1.0;
    include("state.bin", file, turned_and_doubled());
    EXPECT_EQ(binary_include_particle_read(0), 1);

    // Positions: (x, y, z) -> 2 (-y, x, z); the fourth value the radius.
    const float* x = ptr(ip_pdomain_coord);
    EXPECT_FLOAT_EQ(x[8], -2.0f * d.coord[8 * 2 + 1]);
    EXPECT_FLOAT_EQ(x[9], 2.0f * d.coord[8 * 2]);
    EXPECT_FLOAT_EQ(x[10], 2.0f * d.coord[8 * 2 + 2]);
    EXPECT_EQ(x[11], d.rad[2]);
    // Velocities turned, not scaled; the fourth value the mass.
    const float* v = ptr(ip_pdomain_velo);
    EXPECT_FLOAT_EQ(v[8 * 4], -d.velo[8 * 6 + 1]);
    EXPECT_FLOAT_EQ(v[8 * 4 + 1], d.velo[8 * 6]);
    EXPECT_EQ(v[8 * 4 + 3], d.mass[6]);
    // Detonation time as written, sub-domain ids with the offset, no death time.
    EXPECT_FLOAT_EQ(at(ip_pdomain_tdet, 2), 0.3f);
    for (std::int64_t p = 1; p <= 5; ++p)
        EXPECT_EQ(at(ip_pdomain_tdeath, p), 1.0e20f);
    EXPECT_EQ(at(ip_pdomain_type, 1), 110);
    EXPECT_EQ(at(ip_pdomain_type, 5), 150);
    // SPH stresses turned: xx and yy swap, xy changes sign.
    const float* s = ptr(ip_pdomain_stress);
    EXPECT_NEAR(s[6], 2.0f, 1e-6f);
    EXPECT_NEAR(s[7], 1.0f, 1e-6f);
    EXPECT_NEAR(s[8], 3.0f, 1e-6f);
    EXPECT_NEAR(s[9], -0.5f, 1e-6f);
    EXPECT_EQ(at(ip_pdomain_pres, 5), 3000.0f);
    EXPECT_FLOAT_EQ(at(ip_pdomain_hist, 2 * 22 + 2), 22.2f);
    EXPECT_EQ(at(ip_pdomain_cmat_sph, 2 * 2 + 1), 21.0f);
    EXPECT_EQ(at(ip_pdomain_cmat_soil, 5), 104.0f);
    // Records: the SPH material back to its index, ids offset, word 10 set, 4012 -> 4003.
    EXPECT_EQ(at(ip_pdomain_isph, 1), 3);
    EXPECT_EQ(at(ip_pdomain_ipart, 1), 110);
    EXPECT_EQ(at(ip_pdomain_ipart, 10), 1);
    EXPECT_EQ(at(ip_pdomain_ipart, 32), 4003);
    EXPECT_EQ(std::string(ptr(ip_pdomain_title) + 300, 5), "water");
    // Bounds: min, max, min, min with 0 taken as 1.0e20; the step bound lowered by r5.
    EXPECT_EQ(at(ip_pdomain_rdata, 45), 0.0f);
    EXPECT_EQ(at(ip_pdomain_rdata, 46), 5.0f);
    EXPECT_EQ(at(ip_pdomain_rdata, 47), 3.0f);
    EXPECT_EQ(at(ip_pdomain_rdata, 48), 4.0f);
    EXPECT_EQ(pdomain_setup_state.particle_step, 2.5e-6);
}

// A dump of a model without parts: the particle state file when the particle-domain input set
// the particles up, else the blast state file, numbered by the dump, written alone.
TEST_F(PdomainStateRead, DumpSevenWritesTheParticleOrTheBlastFileAlone) {
    namespace fs = std::filesystem;
    arrays(2, 1, 0, 0, 0, 1);
    db_resize(ip_pdomain_id, 0, 3);
    db_resize(ip_pdomain_subid, 0, 1);
    pdomain_count = 1;
    dump_index = 7;
    const struct {
        std::int32_t present;
        const char* name;
        std::int32_t kind;
    } cases[] = {{1, "tervane_state_particle07.bin", 18}, {0, "tervane_state_blast07.bin", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pdomain_module.present = c.present;
        state_files_write();
        const fs::path file = dir_ / c.name;
        ASSERT_TRUE(fs::exists(file));
        const std::vector<std::string> r = file_records(tervane::testing::slurp(file.string()));
        ASSERT_FALSE(r.empty());
        std::int32_t kind = 0;
        ASSERT_EQ(r[0].size(), 4u);
        std::memcpy(&kind, r[0].data(), 4);
        EXPECT_EQ(kind, c.kind);
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name.rfind("tervane_state", 0) != 0 || name == c.name) << name;
            EXPECT_NE(e.path().extension(), ".tmp") << name;
        }
        fs::remove(file);
    }
}

TEST_F(PdomainStateRead, LaterFilesFillTheSlotsBelowAndLargerBoundsAreKept) {
    arrays(15, 0, 0, 0, 0, 2);
    pdomain_setup_state.particle_step = 1.0e-6;
    include("first.bin", air_file(10, 7, 2.0e-6), 0);
    include("second.bin", air_file(5, 8, 3.0e-6), 0);
    EXPECT_EQ(binary_include_particle_read(0), 2);
    EXPECT_EQ(at(ip_pdomain_coord, 8 * 5 + 1), 7.0f);  // particle 6 from the first
    EXPECT_EQ(at(ip_pdomain_coord, 8 * 14 + 1), 7.0f); // particle 15
    EXPECT_EQ(at(ip_pdomain_coord, 8 * 4 + 1), 8.0f);  // particle 5 from the second
    EXPECT_EQ(at(ip_pdomain_ipart, 11), 7);            // record 2 from the first
    EXPECT_EQ(at(ip_pdomain_ipart, 1), 8);
    EXPECT_EQ(pdomain_setup_state.particle_step, 1.0e-6);
}

TEST_F(PdomainStateRead, StopsOnDuplicateIdsMissingFilesUnknownMaterialsAndOverfullFiles) {
    struct Case {
        const char* what;
        std::int32_t second_id; // 0: no second file
        std::int32_t n1;        // room for group 1
        bool missing, unknown_material;
        const char* message;
    };
    const Case cases[] = {
        {"the same sub-domain id in two files", 7, 15, false, false,
         " Multiply defined sub-domain ID"},
        {"more particles than the arrays hold", 8, 12, false, false,
         " Error: second.bin: the file holds more particles of group 1"},
        {"a file that is not there", 0, 10, true, false, " Can not find file"},
        {"an SPH sub-domain of an undefined material", 0, 10, false, true,
         " SPH particles in binary state file reference to an undefined material ID (9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        arrays(c.n1, 0, 0, 0, 0, 2);
        modeltest::materials({5});
        Records first = air_file(10, 7, 1.0);
        if (c.unknown_material) {
            // Word 2 of the sub-domain record: SPH of material id 9.
            const std::int32_t code = 4009;
            std::memcpy(first.r[first.r.size() - 2].data() + 4, &code, 4);
        }
        if (c.missing)
            modeltest::add(kIncludeBinary, {0, 0}, {}, text::field("/nonexistent/p.bin", 160));
        else
            include("first.bin", first, 0);
        if (c.second_id != 0) include("second.bin", air_file(5, c.second_id, 1.0), 0);
        EXPECT_EQ(fuzzing::run_catching_stops([] { binary_include_particle_read(0); }), 1);
        EXPECT_NE((messages() + echo_file()).find(c.message), std::string::npos);
    }
}

TEST_F(PdomainStateRead, PointListsCountedThenReadUnderTheTransformation) {
    tervane::testing::TempDir dir;
    const std::string path = dir.str() + "/list.bin";
    const std::int32_t kind = kPointListKind, n = 2, ids[2] = {1, 2};
    const float xyz[6] = {1, 0, 0, 0, 1, 0}, lengths[2] = {0.5f, 0.25f};
    ASSERT_TRUE(io::unit_open(40, path, io::OpenMode::Replace, true));
    ASSERT_TRUE(io::unit_write_record(40, &kind, 4) && io::unit_write_record(40, &n, 4) &&
                io::unit_write_record(40, ids, 8) && io::unit_write_record(40, xyz, 24) &&
                io::unit_write_record(40, lengths, 8));
    io::unit_close(40);
    // A particle state file listed first is passed over.
    fuzzing::write_file(dir.str() + "/state.bin", air_file(1, 7, 1.0).framed());
    modeltest::add(kIncludeBinary, {0, 0}, {}, text::field(dir.str() + "/state.bin", 160));
    modeltest::add(kIncludeBinary, {turned_and_doubled(), 0}, {}, text::field(path, 160));
    db_resize(ip_restart_idata, 0, 2);

    std::int32_t count = -1;
    particle_state_read(1, count, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(count, 2);
    std::vector<std::int32_t> got_ids(2);
    std::vector<float> len(2), x(2), y(2), z(2);
    particle_state_read(2, count, got_ids.data(), len.data(), x.data(), y.data(), z.data());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(got_ids, (std::vector<std::int32_t>{101, 102}));
    EXPECT_EQ(len, (std::vector<float>{1.0f, 0.5f}));
    EXPECT_NEAR(x[0], 0.0f, 1e-6f);
    EXPECT_NEAR(y[0], 2.0f, 1e-6f);
    EXPECT_NEAR(x[1], -2.0f, 1e-6f);
    EXPECT_EQ(at(ip_restart_idata, 1), 0);
    EXPECT_EQ(at(ip_restart_idata, 2), 1);

    // A list that grew since it was counted stops instead of writing past the arrays.
    count = 1;
    EXPECT_EQ(fuzzing::run_catching_stops([&] {
                  particle_state_read(2, count, got_ids.data(), len.data(), x.data(), y.data(),
                                      z.data());
              }),
              1);
}

// The records of an unformatted sequential file (no split records).
std::vector<std::string> file_records(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        std::int32_t n = 0;
        std::memcpy(&n, bytes.data() + at, 4);
        if (n < 0 || at + 8 + static_cast<std::size_t>(n) > bytes.size()) break;
        out.push_back(bytes.substr(at + 4, static_cast<std::size_t>(n)));
        at += 8 + static_cast<std::size_t>(n);
    }
    return out;
}

TEST(PdomainStateRun, EveryDumpSavesTheParticlesWithTheSet) {
    namespace fs = std::filesystem;
    using tervane::testing::slurp;
    // A plate over a charge in air, with its state saved at every dump.
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/plate_over_blast.k");
    const auto replace = [&](const std::string& from, const std::string& to) {
        ASSERT_NE(deck.find(from), std::string::npos) << from;
        deck.replace(deck.find(from), from.size(), to);
    };
    replace("P, 1, 20000", "P, 1, 2000");
    replace("*TIME\n5.0e-4\n", "*TIME\n2.0e-5\n");
    replace("*END", "*OUTPUT\n1.0e-5, 2.0e-6, 1.0e-5\n*OUTPUT_STATE\n100\n*END");
    tervane::testing::TempDir dir;
    // An output folder whose path is longer than 200 characters: the files land in it.
    const std::string folder = "out/" + std::string(220, 'o');
    fs::create_directories(dir.path() / folder);
    std::ofstream(dir.path() / "t5.k") << deck;
    const auto res =
        tervane::testing::run_program(TERVANE_EXE, {"-i", "t5.k", "-o", folder}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const fs::path out = dir.path() / folder;
    EXPECT_FALSE(fs::exists(out / "tervane_state_blast01.bin"));
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();

    // The history marks its columns by the kinds present: air and explosive, no soil or SPH.
    std::istringstream history(slurp((out / "particle_domain.out").string()));
    std::int32_t marked = 0, unmarked = 0;
    for (std::string line; std::getline(history, line);) {
        if (line.rfind("#!", 0) != 0 && line.rfind("#.", 0) != 0) continue;
        const bool on = line[1] == '!';
        const bool absent_kind = line.find("soil") != std::string::npos ||
                                 line.find("SPH") != std::string::npos || line.find("#. Time") == 0;
        EXPECT_EQ(on, !absent_kind) << line;
        (on ? marked : unmarked) += 1;
    }
    EXPECT_EQ(marked, 14); // 5 energies, flux, contact, 6 momenta, collisions
    EXPECT_EQ(unmarked, 15);

    const std::vector<std::string> r =
        file_records(slurp((out / "tervane_state_particle01.bin").string()));
    ASSERT_EQ(r.size(), 18u); // neither soil nor SPH: records 17 to 22 absent
    std::int32_t kind = 0, c[8] = {};
    ASSERT_EQ(r[0].size(), 4u);
    std::memcpy(&kind, r[0].data(), 4);
    EXPECT_EQ(kind, 18);
    ASSERT_EQ(r[1].size(), 32u);
    std::memcpy(c, r[1].data(), 32);
    EXPECT_GT(c[0], 0);
    EXPECT_GT(c[1], 0);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(c[3], 0);
    EXPECT_EQ(c[4] + c[5], 2); // the air and the charge
    EXPECT_EQ(c[6], 0);
    EXPECT_EQ(c[7], 10);
    const std::size_t written = static_cast<std::size_t>(c[0] + c[1]);
    EXPECT_EQ(r[2].size(), 40u);
    EXPECT_EQ(r[5].size(), 16 * written);
    EXPECT_EQ(r[15].size(), 4 * written);
    EXPECT_EQ(r[16].size(), 40u * 2);
    EXPECT_EQ(r[17].size(), 100u * 2);
    // The charge was lit at its centre at the start: some detonation times lie in the past.
    std::vector<float> tdet(written);
    std::memcpy(tdet.data(), r[13].data(), 4 * written);
    EXPECT_TRUE(std::any_of(tdet.begin() + c[0], tdet.end(), [](float t) { return t < 0.0f; }));
}

// A charge in air with no structure has no part to select, yet each dump saves its particles
// (and writes no main state file, which would hold nothing).
TEST(PdomainStateRun, ABlastWithoutPartsSavesItsParticlesAtEveryDump) {
    namespace fs = std::filesystem;
    using tervane::testing::slurp;
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/blast_box.k");
    const auto replace = [&](const std::string& from, const std::string& to) {
        ASSERT_NE(deck.find(from), std::string::npos) << from;
        deck.replace(deck.find(from), from.size(), to);
    };
    replace("0, 0, 20000", "0, 0, 2000");
    replace("*TIME\n1.0e-3\n", "*TIME\n2.0e-5\n");
    replace("1.0e-3, 2.0e-6, 1.0\n", "1.0e-5, 2.0e-6, 1.0e-5\n");
    tervane::testing::TempDir dir;
    const auto res = tervane::testing::run_deck_in(dir.path(), deck);
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const fs::path out = dir.path() / "out";
    EXPECT_FALSE(fs::exists(out / "tervane_state01.k"));
    for (const auto& e : fs::directory_iterator(out))
        EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    std::int32_t saved = 0;
    for (const char* name : {"tervane_state_particle01.bin", "tervane_state_particle02.bin"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(out / name));
        const std::vector<std::string> r = file_records(slurp((out / name).string()));
        ASSERT_EQ(r.size(), 18u);
        std::int32_t c[8] = {};
        ASSERT_EQ(r[1].size(), 32u);
        std::memcpy(c, r[1].data(), 32);
        EXPECT_GT(c[0], 0); // air
        EXPECT_GT(c[1], 0); // explosive
        // The box is closed: the second dump saves every particle the first one did.
        if (saved == 0) saved = c[0] + c[1];
        EXPECT_EQ(c[0] + c[1], saved);
        EXPECT_GE(saved, 2000);
    }
}

// The same blast continued with -d from its first dump: the histories are the uninterrupted
// run's, and the continued run's own dump saves the particles as the uninterrupted run did.
TEST(PdomainStateRun, ABlastWithoutPartsContinuedFromItsDumpGivesTheUninterruptedRun) {
    namespace fs = std::filesystem;
    using tervane::testing::slurp;
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/blast_box.k");
    const auto replace = [&](const std::string& from, const std::string& to) {
        ASSERT_NE(deck.find(from), std::string::npos) << from;
        deck.replace(deck.find(from), from.size(), to);
    };
    replace("0, 0, 20000", "0, 0, 2000");
    replace("*TIME\n1.0e-3\n", "*TIME\n2.0e-5\n");
    replace("1.0e-3, 2.0e-6, 1.0\n", "1.0e-5, 2.0e-6, 1.0e-5\n");
    tervane::testing::TempDir dir;
    const auto a = tervane::testing::run_deck_in(dir.path() / "A", deck);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    fs::create_directories(dir.path() / "B");
    const auto b = tervane::testing::run_program(
        TERVANE_EXE, {"-d", "A/out/tervane_database01.bin", "-o", "B"}, dir.str());
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    for (const char* name : {"particle_domain.out", "particle_sub_domain.out",
                             "tervane_state_particle02.bin"}) {
        const std::string first = slurp((dir.path() / "A" / "out" / name).string());
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == slurp((dir.path() / "B" / name).string())) << name << " differs";
    }
    // The continued run starts past the first dump and does not write it again.
    EXPECT_FALSE(fs::exists(dir.path() / "B" / "tervane_state_particle01.bin"));
}

// The explosively driven liner (an explosive core in an SPH copper pipe, no parts) cut to 2000
// particles with a dump half-way: the history marks the explosive and SPH columns and the
// totals, and the dump's particle file holds the charge and the liner. Continued with -d from
// that dump, the run saves at its end the particles the uninterrupted run saved, to the bit
// (the liner's stress deviators lost their mean a second time when the continued run set up
// its SPH workspace, and the file differed in the last digits).
TEST(PdomainStateRun, TheLinerBenchmarkSavesItsChargeAndLinerAndGoesOnFromItsDump) {
    namespace fs = std::filesystem;
    using tervane::testing::slurp;
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/benchmark/t5.k");
    const auto replace = [&](const std::string& from, const std::string& to) {
        ASSERT_NE(deck.find(from), std::string::npos) << from;
        deck.replace(deck.find(from), from.size(), to);
    };
    replace("term = 3.2e-5", "term = 4.0e-6");
    replace("N    = 2.5e5", "N    = 2000");
    replace("[%term*2]", "[%term/2]");
    tervane::testing::TempDir dir;
    std::ofstream(dir.path() / "t5.k") << deck;
    fs::create_directories(dir.path() / "out");
    const auto res =
        tervane::testing::run_program(TERVANE_EXE, {"-i", "t5.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const fs::path out = dir.path() / "out";

    std::istringstream history(slurp((out / "particle_domain.out").string()));
    std::int32_t marked = 0, unmarked = 0;
    for (std::string line; std::getline(history, line);) {
        if (line.rfind("#!", 0) != 0 && line.rfind("#.", 0) != 0) continue;
        const bool on = line[1] == '!';
        const bool absent_kind = line.find("air") != std::string::npos ||
                                 line.find("soil") != std::string::npos ||
                                 line.find("#. Time") == 0;
        EXPECT_EQ(on, !absent_kind) << line;
        (on ? marked : unmarked) += 1;
    }
    EXPECT_EQ(marked, 16); // 3 + 4 energies, flux, contact, 3 + 3 momenta, collisions
    EXPECT_EQ(unmarked, 13);

    const std::vector<std::string> r =
        file_records(slurp((out / "tervane_state_particle01.bin").string()));
    // No soil: record 17 absent; SPH values, pressures, stresses, history and one SPH record.
    ASSERT_EQ(r.size(), 23u);
    std::int32_t kind = 0, c[8] = {};
    ASSERT_EQ(r[0].size(), 4u);
    std::memcpy(&kind, r[0].data(), 4);
    EXPECT_EQ(kind, 18);
    ASSERT_EQ(r[1].size(), 32u);
    std::memcpy(c, r[1].data(), 32);
    EXPECT_EQ(c[0], 0);
    EXPECT_GT(c[1], 0);
    EXPECT_EQ(c[2], 0);
    EXPECT_GT(c[3], 0);
    EXPECT_EQ(c[4] + c[5], 2); // the liner and the charge
    EXPECT_EQ(c[6], 1);
    EXPECT_EQ(c[7], 100); // contact slots of a domain with SPH particles
    const auto w = static_cast<std::size_t>(c[1] + c[3]), n4 = static_cast<std::size_t>(c[3]);
    EXPECT_EQ(r[16].size(), 12 * n4);  // SPH values
    EXPECT_EQ(r[17].size(), 4 * n4);   // pressures
    EXPECT_EQ(r[18].size(), 24 * n4);  // stresses
    EXPECT_EQ(r[19].size(), 92 * n4);  // history
    EXPECT_EQ(r[20].size(), 400u);     // the SPH record
    EXPECT_EQ(r[21].size(), 40u * 2);  // sub-domain records
    EXPECT_EQ(r[22].size(), 100u * 2); // titles
    // Detonation times are saved less the dump time: the liner's particles, never lit (0),
    // all hold minus the dump time, and the charge lit at its end at the start holds lighting
    // times before and after the dump.
    ASSERT_EQ(r[13].size(), 4 * w);
    std::vector<float> tdet(w);
    std::memcpy(tdet.data(), r[13].data(), 4 * w);
    const float dumped = -tdet.back();
    EXPECT_GE(dumped, 2.0e-6f);
    EXPECT_LT(dumped, 2.1e-6f);
    for (std::size_t k = static_cast<std::size_t>(c[1]); k < w; ++k)
        ASSERT_EQ(tdet[k], -dumped) << k;
    const auto lit = std::count_if(tdet.begin(), tdet.begin() + c[1], [](float t) { return t < 0; });
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, c[1] / 2);

    fs::create_directories(dir.path() / "B");
    const auto b = tervane::testing::run_program(
        TERVANE_EXE, {"-d", "out/tervane_database01.bin", "-o", "B"}, dir.str());
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    for (const char* name : {"particle_domain.out", "tervane_state_particle02.bin"}) {
        const std::string first = slurp((out / name).string());
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == slurp((dir.path() / "B" / name).string())) << name << " differs";
    }
}

// A blast saved at a dump goes on in a later run that lists the file and gives the same
// sub-domain ids with no particles of their own (a "VOID" air and three charges that each ask
// for less than half of a domain total of 0): the particles come back with the count, mass and
// energies they had at the dump, and the run carries on from them.
TEST(PdomainStateRun, ALaterRunPutsTheSavedParticlesBackAndGoesOn) {
    namespace fs = std::filesystem;
    using tervane::testing::data_lines;
    using tervane::testing::slurp;
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/plate_over_blast.k");
    const auto replace = [&](const std::string& from, const std::string& to) {
        ASSERT_NE(deck.find(from), std::string::npos) << from;
        deck.replace(deck.find(from), from.size(), to);
    };
    replace("P, 1, 20000", "P, 1, 2000");
    replace("*TIME\n5.0e-4\n", "*TIME\n2.0e-5\n");
    replace("*END", "*OUTPUT\n1.0e-5, 2.0e-6, 1.0e-5\n*OUTPUT_STATE\n100\n*END");
    tervane::testing::TempDir dir;
    const auto a = tervane::testing::run_deck_in(dir.path() / "A", deck);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    const fs::path out_a = dir.path() / "A" / "out";
    ASSERT_TRUE(fs::exists(out_a / "tervane_state_particle01.bin"));
    fs::create_directories(dir.path() / "B");
    fs::copy_file(out_a / "tervane_state_particle01.bin", dir.path() / "B" / "particles.bin");

    const std::string later =
        "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n*OUTPUT\n1.0e-5, 2.0e-6, 1.0\n*PARTICLE_DOMAIN\n"
        "0, 0, 0\n0, 0, 0, 1, 1, 1\n0, 0, 0, 0, 0, 0\n*PARTICLE_AIR\n1\nVOID\n"
        "*PARTICLE_HE\n2\nTNT, 1\n*PARTICLE_HE\n3\nTNT, 2\n*PARTICLE_HE\n4\nTNT, 3\n"
        "*GEOMETRY_BOX\n1\n0.1, 0.1, 0.1, 0.2, 0.2, 0.2\n*GEOMETRY_BOX\n2\n"
        "0.5, 0.1, 0.1, 0.6, 0.2, 0.2\n*GEOMETRY_BOX\n3\n0.1, 0.5, 0.1, 0.2, 0.6, 0.2\n"
        "*INCLUDE_BINARY\nparticles.bin\n*END\n";
    const auto b = tervane::testing::run_deck_in(dir.path() / "B", later);
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    const fs::path out_b = dir.path() / "B" / "out";

    const auto columns = [](const std::string& line) {
        std::istringstream in(line);
        std::vector<double> v;
        for (double x; in >> x;)
            v.push_back(x);
        return v;
    };
    // The saved state: A's first rows at or past the dump time.
    const auto dumped = [](double t) { return t >= 1.0e-5 * (1.0 - 1e-6); };
    const std::vector<std::string> sub_a =
        data_lines(slurp((out_a / "particle_sub_domain.out").string()));
    const std::vector<std::string> dom_a =
        data_lines(slurp((out_a / "particle_domain.out").string()));
    const std::vector<std::string> dom_b =
        data_lines(slurp((out_b / "particle_domain.out").string()));
    ASSERT_GT(dom_b.size(), 1u); // B goes on past its start
    std::vector<double> at_dump;
    for (const std::string& l : dom_a)
        if (const auto v = columns(l); at_dump.empty() && !v.empty() && dumped(v[0])) at_dump = v;
    ASSERT_FALSE(at_dump.empty());
    const std::vector<double> first_b = columns(dom_b.front());
    ASSERT_EQ(first_b.size(), at_dump.size());
    EXPECT_EQ(first_b[0], 0.0);
    // Kinetic and thermal energy of the air, kinetic, thermal and chemical of the explosive.
    for (std::size_t k = 1; k <= 5; ++k)
        EXPECT_NEAR(first_b[k], at_dump[k], 1e-4 * std::fabs(at_dump[k]) + 1e-9) << k;

    // B's echo of the records read: count and mass of each sub-domain as A had them.
    const std::string info = slurp((out_b / "tervane.info").string());
    const std::size_t block = info.find("[ PARTICLE SUB-DOMAINS ]");
    ASSERT_NE(block, std::string::npos);
    for (const std::int32_t id : {1, 2}) {
        std::vector<double> row;
        for (const std::string& l : sub_a)
            if (const auto v = columns(l);
                row.empty() && v.size() >= 13 && dumped(v[0]) && v[1] == id)
                row = v;
        ASSERT_FALSE(row.empty()) << id;
        const std::string key = "  Sub-domain ID               ";
        std::size_t at = info.find(key, block);
        for (; at != std::string::npos; at = info.find(key, at + 1))
            if (std::stoi(info.substr(at + key.size())) == id) break;
        ASSERT_NE(at, std::string::npos) << id;
        const auto value = [&](const std::string& label) {
            const std::size_t w = info.find(label, at);
            return w == std::string::npos ? -1.0 : std::stod(info.substr(w + label.size()));
        };
        EXPECT_EQ(value("  Number of particles         "), row[12]) << id;
        // A's table gives the mass with five digits (0.ddddd E+yy).
        const double half_digit = 0.5e-5 * std::pow(10.0, std::floor(std::log10(row[2])) + 1.0);
        EXPECT_NEAR(value("  Mass                        "), row[2], half_digit) << id;
    }
}

// Soil saved from a charge buried in a soil bed (a model without parts) comes back in a later
// run with its count, mass and energies, beside the explosive it was saved with, and the run
// goes on from them.
// Run A: a charge in a soil bed, no parts, cut to 2000 particles and 2e-5 s with a dump at
// 1e-5 s; the particle file of that dump is copied to <dir>/B/particles.bin.
static void run_soil_charge_with_dump(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    using tervane::testing::slurp;
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/soil_charge_box.k");
    const auto replace = [&](const std::string& from, const std::string& to) {
        ASSERT_NE(deck.find(from), std::string::npos) << from;
        deck.replace(deck.find(from), from.size(), to);
    };
    replace("0, 0, 5000", "0, 0, 2000");
    replace("*TIME\n1.0e-4\n", "*TIME\n2.0e-5\n");
    replace("1.0e-4, 1.0e-9, 1.0\n", "1.0e-5, 2.0e-6, 1.0e-5\n");
    const auto a = tervane::testing::run_deck_in(dir / "A", deck);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    fs::create_directories(dir / "B");
    fs::copy_file(dir / "A" / "out" / "tervane_state_particle01.bin", dir / "B" / "particles.bin");
}

TEST(PdomainStateRun, SavedSoilComesBackWithTheCharge) {
    namespace fs = std::filesystem;
    using tervane::testing::data_lines;
    using tervane::testing::slurp;
    tervane::testing::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(run_soil_charge_with_dump(dir.path()));
    const fs::path out_a = dir.path() / "A" / "out";
    // The same sub-domain ids and no particles of their own: three charges that each ask for
    // less than half of a domain total of 0.
    const auto b = tervane::testing::run_deck_in(
        dir.path() / "B",
        "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n*OUTPUT\n1.0e-5, 2.0e-6, 1.0\n*PARTICLE_DOMAIN\n"
        "0, 0, 0\n0.0, 0.0, 0.0, 1.0, 1.0, 1.0\n1, 1, 1, 1, 1, 1\n*PARTICLE_SOIL\n1\ndry, 1\n"
        "*PARTICLE_HE\n2\nc4, 2\n*PARTICLE_HE\n3\nc4, 3\n*PARTICLE_HE\n4\nc4, 4\n"
        "*GEOMETRY_BOX\n1\n0.1, 0.1, 0.1, 0.2, 0.2, 0.2\n*GEOMETRY_BOX\n2\n"
        "0.5, 0.1, 0.1, 0.6, 0.2, 0.2\n*GEOMETRY_BOX\n3\n0.1, 0.5, 0.1, 0.2, 0.6, 0.2\n"
        "*GEOMETRY_BOX\n4\n0.5, 0.5, 0.5, 0.6, 0.6, 0.6\n*INCLUDE_BINARY\nparticles.bin\n*END\n");
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    const fs::path out_b = dir.path() / "B" / "out";

    const auto columns = [](const std::string& line) {
        std::istringstream in(line);
        std::vector<double> v;
        for (double x; in >> x;)
            v.push_back(x);
        return v;
    };
    const auto dumped = [](double t) { return t >= 1.0e-5 * (1.0 - 1e-6); };
    std::vector<double> at_dump;
    for (const std::string& l : data_lines(slurp((out_a / "particle_domain.out").string())))
        if (const auto v = columns(l); at_dump.empty() && !v.empty() && dumped(v[0])) at_dump = v;
    const std::vector<std::string> dom_b =
        data_lines(slurp((out_b / "particle_domain.out").string()));
    ASSERT_FALSE(at_dump.empty());
    ASSERT_GT(dom_b.size(), 1u);
    const std::vector<double> first_b = columns(dom_b.front());
    ASSERT_EQ(first_b.size(), at_dump.size());
    EXPECT_EQ(first_b[0], 0.0);
    // The explosive's kinetic, thermal and chemical energy, then the soil's kinetic energy.
    for (std::size_t k = 3; k <= 6; ++k)
        EXPECT_NEAR(first_b[k], at_dump[k], 1e-4 * std::fabs(at_dump[k]) + 1e-9) << k;

    // Each sub-domain's row at B's start is A's row at the dump: id, mass, momenta, count.
    std::vector<std::vector<double>> rows_a, rows_b;
    for (const std::string& l : data_lines(slurp((out_a / "particle_sub_domain.out").string())))
        if (const auto v = columns(l); v.size() >= 13 && dumped(v[0]) && rows_a.size() < 2)
            rows_a.push_back(v);
    for (const std::string& l : data_lines(slurp((out_b / "particle_sub_domain.out").string())))
        if (const auto v = columns(l); v.size() >= 13 && v[0] == 0.0) rows_b.push_back(v);
    ASSERT_EQ(rows_a.size(), 2u);
    ASSERT_EQ(rows_b.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t k = 1; k < rows_a[r].size(); ++k)
            EXPECT_NEAR(rows_b[r][k], rows_a[r][k], 1e-4 * std::fabs(rows_a[r][k]) + 1e-9)
                << "row " << r << " column " << k;
}

// A later run that gives the loaded charge's id particles of its own as well: the new charge
// and the loaded one are two records of one id, and the soil behind them keeps its own id
// (the new and loaded charge particles ran together into one group, so the soil's row took
// the id of the loaded charge's record).
TEST(PdomainStateRun, ANewChargeBesideALoadedOneOfItsIdKeepsEveryRowsId) {
    namespace fs = std::filesystem;
    using tervane::testing::data_lines;
    using tervane::testing::slurp;
    tervane::testing::TempDir dir;
    ASSERT_NO_FATAL_FAILURE(run_soil_charge_with_dump(dir.path()));
    const auto b = tervane::testing::run_deck_in(
        dir.path() / "B",
        "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n*OUTPUT\n1.0e-5, 2.0e-6, 5.0e-6\n*PARTICLE_DOMAIN\n"
        "0, 0, 1\n0.0, 0.0, 0.0, 1.0, 1.0, 1.0\n1, 1, 1, 1, 1, 1\n*PARTICLE_SOIL\n1\ndry, 1\n"
        "*PARTICLE_HE\n2\nc4, 2\n*GEOMETRY_BOX\n1\n0.1, 0.1, 0.1, 0.2, 0.2, 0.2\n"
        "*GEOMETRY_BOX\n2\n0.5, 0.1, 0.1, 0.6, 0.2, 0.2\n*INCLUDE_BINARY\nparticles.bin\n*END\n");
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    const fs::path out_a = dir.path() / "A" / "out", out_b = dir.path() / "B" / "out";
    // Particle count by sub-domain id at A's dump and at B's start.
    const auto counts = [](const fs::path& file, bool (*keep)(double)) {
        std::vector<std::pair<int, long>> rows;
        for (const std::string& l : data_lines(slurp(file.string()))) {
            std::istringstream in(l);
            std::vector<double> v;
            for (double x; in >> x;)
                v.push_back(x);
            if (v.size() >= 13 && keep(v[0]))
                rows.emplace_back(static_cast<int>(v[1]), std::lround(v[12]));
        }
        return rows;
    };
    const auto a_rows = counts(out_a / "particle_sub_domain.out",
                               [](double t) { return t >= 1.0e-5 * (1.0 - 1e-6); });
    ASSERT_GE(a_rows.size(), 2u);
    const std::pair<int, long> charge = a_rows[0], soil = a_rows[1];
    ASSERT_EQ(charge.first, 2);
    ASSERT_EQ(soil.first, 1);
    const auto b_rows =
        counts(out_b / "particle_sub_domain.out", [](double t) { return t == 0.0; });
    ASSERT_EQ(b_rows.size(), 3u);
    // The new charge's own particles, then the loaded charge and soil as A left them.
    EXPECT_EQ(b_rows[0].first, 2);
    EXPECT_GT(b_rows[0].second, 0);
    EXPECT_EQ(b_rows[1], charge);
    EXPECT_EQ(b_rows[2], soil);

    // A third run from B's dump: B's two charge records come back as one sub-domain 2 with
    // both their particles, and the soil bed is still id 1 (the saved ids were swapped between
    // the kinds, and the second charge record took the soil's row).
    fs::create_directories(dir.path() / "C");
    fs::copy_file(out_b / "tervane_state_particle01.bin", dir.path() / "C" / "particles.bin");
    const auto c = tervane::testing::run_deck_in(
        dir.path() / "C",
        "*UNIT_SYSTEM\nSI\n*TIME\n2.0e-6\n*OUTPUT\n2.0e-6, 1.0e-6, 1.0\n*PARTICLE_DOMAIN\n"
        "0, 0, 0\n0.0, 0.0, 0.0, 1.0, 1.0, 1.0\n1, 1, 1, 1, 1, 1\n*PARTICLE_SOIL\n1\ndry, 1\n"
        "*PARTICLE_HE\n2\nc4, 2\n*GEOMETRY_BOX\n1\n0.1, 0.1, 0.1, 0.2, 0.2, 0.2\n"
        "*GEOMETRY_BOX\n2\n0.5, 0.1, 0.1, 0.6, 0.2, 0.2\n*INCLUDE_BINARY\nparticles.bin\n*END\n");
    ASSERT_EQ(c.exitCode, 0) << c.out << c.err;
    const auto c_rows = counts(dir.path() / "C" / "out" / "particle_sub_domain.out",
                               [](double t) { return t == 0.0; });
    ASSERT_FALSE(c_rows.empty());
    EXPECT_EQ(c_rows.back(), soil);
    const std::pair<int, long> saved_charges{2, b_rows[0].second + charge.second};
    EXPECT_NE(std::find(c_rows.begin(), c_rows.end(), saved_charges), c_rows.end());
    for (const auto& row : c_rows)
        EXPECT_TRUE(row.first == 1 || row.first == 2) << row.first;
}

namespace {

// A row rb of particle_domain.out of a run continued from a particle state file against the
// row ra of the saved run, whose first rows are a0 and b0: SPH kinetic energy and x momentum as
// the saved run's. The stored elastic and plastic energies are booked step by step over the
// volumes the forces work with, running sums the file does not hold: they start from what the
// loaded particles store over their volumes (within 0.2 %) and go on by the saved run's
// increments.
void expect_sph_row_goes_on(const std::vector<double>& ra, const std::vector<double>& rb,
                            const std::vector<double>& a0, const std::vector<double>& b0) {
    for (const std::size_t k : {10u, 25u})
        EXPECT_NEAR(rb[k], ra[k], 1e-4 * std::fabs(ra[k])) << "column " << k;
    for (const std::size_t k : {11u, 13u}) {
        EXPECT_NEAR(rb[k], ra[k], 2e-3 * std::fabs(ra[k])) << "column " << k;
        EXPECT_NEAR(rb[k] - b0[k], ra[k] - a0[k], 1e-4 * std::fabs(ra[k])) << "column " << k;
    }
}

} // namespace

// A water column saved at its dump and put back alone: the first step is the SPH step of the
// saved particles (it was unbounded, so the run took its whole end time in one step), the
// first pass catches the stresses up to the dump (they stood one pass behind, so B's first row
// was A's row of the cycle before) and the particles A held at the walls are held again (they
// slid along the walls). B ends where A does, so that both take the same steps and B's rows
// go on as A's. The SPH damping work is a running sum that the file does not hold: B's carries
// what A's gained from the dump on.
TEST(PdomainStateRun, SavedSphColumnComesBackAtTheDump) {
    namespace fs = std::filesystem;
    using tervane::testing::data_lines;
    using tervane::testing::slurp;
    const std::string deck =
        slurp(std::string(TERVANE_TEST_DECKS) + "/particles/sph_column_dump.k");
    tervane::testing::TempDir dir;
    const auto a = tervane::testing::run_deck_in(dir.path() / "A", deck);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    const fs::path out_a = dir.path() / "A" / "out";
    fs::create_directories(dir.path() / "B");
    fs::copy_file(out_a / "tervane_state_particle01.bin", dir.path() / "B" / "particles.bin");
    // The same sub-domain id with no particles of its own: three sub-domains that each ask for
    // less than half of a domain total of 0.
    std::string later =
        "*UNIT_SYSTEM\nSI\n*TIME\n1.6e-6\n*OUTPUT\n2.0e-7, 2.0e-7, 1.0\n*MAT_FLUID\n"
        "1, 1000, 2.25e9\n*PARTICLE_DOMAIN\n0, 0, 0\n0, 0, 0, 0.2, 0.02, 0.02\n"
        "1, 1, 1, 1, 1, 1\n";
    for (int k = 1; k <= 3; ++k) {
        const std::string i = std::to_string(k), x = "0.1" + std::to_string(4 + k);
        later += "*PARTICLE_SPH\n" + i + "\n1, " + i + "\n*GEOMETRY_BOX\n" + i + "\n" + x +
                 ", 0.0, 0.0, " + x + "1, 0.001, 0.001\n";
    }
    later += "*INCLUDE_BINARY\nparticles.bin\n*END\n";
    const auto b = tervane::testing::run_deck_in(dir.path() / "B", later);
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    const fs::path out_b = dir.path() / "B" / "out";

    const auto rows = [](const fs::path& file) {
        std::vector<std::vector<double>> r;
        for (const std::string& l : data_lines(slurp(file.string()))) {
            std::istringstream in(l);
            std::vector<double> v;
            for (double x; in >> x;)
                v.push_back(x);
            if (!v.empty()) r.push_back(v);
        }
        return r;
    };
    const auto dom_a = rows(out_a / "particle_domain.out");
    const auto dom_b = rows(out_b / "particle_domain.out");
    // The dump is written after the cycle that reaches 2e-6; that state is printed with the
    // next cycle's row.
    std::size_t d = 0;
    while (d < dom_a.size() && dom_a[d][0] < 2.0e-6)
        ++d;
    ASSERT_LT(d, dom_a.size());
    ASSERT_GE(d, 1u);
    ASSERT_FALSE(dom_b.empty());
    ASSERT_EQ(dom_b.size(), dom_a.size() - d);
    EXPECT_EQ(dom_b.front()[0], 0.0);
    EXPECT_GT(dom_a[d][11], dom_a[d - 1][11] * 1.5); // the rows a stale file mixed up differ
    for (std::size_t r = 0; r < dom_b.size(); ++r) {
        const auto& ra = dom_a[d + r];
        const auto& rb = dom_b[r];
        ASSERT_EQ(rb.size(), ra.size());
        expect_sph_row_goes_on(ra, rb, dom_a[d], dom_b.front());
        const double damping = ra[12] - dom_a[d - 1][12];
        EXPECT_NEAR(rb[12], damping, 2e-3 * damping) << "row " << r;
    }

    // B's first step is A's step at the dump.
    const auto dt_a = rows(out_a / "dt.out");
    const auto dt_b = rows(out_b / "dt.out");
    ASSERT_GT(dt_a.size(), d);
    ASSERT_FALSE(dt_b.empty());
    EXPECT_NEAR(dt_b.front()[1], dt_a[d][1], 1e-6 * dt_a[d][1]);
}

// The saved water column of the test above put back beside a new block of water at rest: the
// saved particles share the SPH group with the new ones, which lie below them, and the first
// cycle gives each its own step. The column goes on as A's from the dump (a half first step
// left it a step behind, with half its first damping work) and the block starts at rest; the
// two stand far apart, so every SPH sum is the column's. On the GPU particle step as well,
// whose step at time zero returned nothing, so that saved particles stood still for a cycle
// (also without a block).
TEST(PdomainStateRun, SavedSphColumnBesideANewBlockGoesOnFromTheDump) {
    namespace fs = std::filesystem;
    using tervane::testing::data_lines;
    using tervane::testing::slurp;
    struct Case {
        const char* what;
        bool gpu, block;
    };
    const Case cases[] = {
        {"host step, new block", false, true},
        {"GPU step, new block", true, true},
        {"GPU step, saved particles alone", true, false},
    };
    const auto rows = [](const fs::path& file) {
        std::vector<std::vector<double>> r;
        for (const std::string& l : data_lines(slurp(file.string()))) {
            std::istringstream in(l);
            std::vector<double> v;
            for (double x; in >> x;)
                v.push_back(x);
            if (!v.empty()) r.push_back(v);
        }
        return r;
    };
    const auto of_id = [](const std::vector<std::vector<double>>& all, double id) {
        std::vector<std::vector<double>> r;
        for (const auto& v : all)
            if (v.size() >= 13 && v[1] == id) r.push_back(v);
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string gpu = c.gpu ? "*GPU\n0, 0, 1\n" : "";
        const std::string deck =
            gpu + slurp(std::string(TERVANE_TEST_DECKS) + "/particles/sph_column_dump.k");
        tervane::testing::TempDir dir;
        const auto a = tervane::testing::run_deck_in(dir.path() / "A", deck);
        ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
        const fs::path out_a = dir.path() / "A" / "out";
        fs::create_directories(dir.path() / "B");
        fs::copy_file(out_a / "tervane_state_particle01.bin", dir.path() / "B" / "particles.bin");
        // The saved ids with no particles of their own, and block 4 of 400 particles, about
        // the column's spacing.
        std::string later = gpu +
                            "*UNIT_SYSTEM\nSI\n*TIME\n1.6e-6\n*OUTPUT\n2.0e-7, 2.0e-7, 1.0\n"
                            "*MAT_FLUID\n1, 1000, 2.25e9\n*PARTICLE_DOMAIN\n0, 0, " +
                            (c.block ? "400" : "0") +
                            "\n0, 0, 0, 0.2, 0.02, 0.02\n1, 1, 1, 1, 1, 1\n";
        for (int k = 1; k <= 3; ++k) {
            const std::string i = std::to_string(k), x = "0.1" + std::to_string(4 + k);
            later += "*PARTICLE_SPH\n" + i + "\n1, " + i + "\n*GEOMETRY_BOX\n" + i + "\n" + x +
                     ", 0.0, 0.0, " + x + "1, 0.001, 0.001\n";
        }
        if (c.block)
            later +=
                "*PARTICLE_SPH\n4\n1, 4\n*GEOMETRY_BOX\n4\n0.175, 0.0, 0.0, 0.195, 0.02, 0.02\n";
        later += "*INCLUDE_BINARY\nparticles.bin\n*END\n";
        const auto b = tervane::testing::run_deck_in(dir.path() / "B", later);
        ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
        const fs::path out_b = dir.path() / "B" / "out";

        const auto dom_a = rows(out_a / "particle_domain.out");
        const auto dom_b = rows(out_b / "particle_domain.out");
        std::size_t d = 0;
        while (d < dom_a.size() && dom_a[d][0] < 2.0e-6)
            ++d;
        ASSERT_LT(d, dom_a.size());
        ASSERT_GE(d, 1u);
        ASSERT_EQ(dom_b.size(), dom_a.size() - d);
        for (std::size_t r = 0; r < dom_b.size(); ++r) {
            const auto& ra = dom_a[d + r];
            const auto& rb = dom_b[r];
            ASSERT_EQ(rb.size(), ra.size());
            expect_sph_row_goes_on(ra, rb, dom_a[d], dom_b.front());
            const double damping = ra[12] - dom_a[d - 1][12];
            EXPECT_NEAR(rb[12], damping, 2e-3 * damping) << "row " << r;
        }

        // Rows of the sub-domains: the column's as A's from the dump on, the block's at rest.
        const auto sub_a = of_id(rows(out_a / "particle_sub_domain.out"), 1.0);
        const auto sub_b = rows(out_b / "particle_sub_domain.out");
        const auto column = of_id(sub_b, 1.0), block = of_id(sub_b, 4.0);
        ASSERT_EQ(sub_a.size(), dom_a.size());
        ASSERT_EQ(column.size(), dom_b.size());
        ASSERT_EQ(block.size(), c.block ? dom_b.size() : 0u);
        for (std::size_t r = 0; r < column.size(); ++r) {
            const auto& ra = sub_a[d + r];
            const auto& rb = column[r];
            EXPECT_EQ(rb.back(), ra.back()) << "row " << r; // count
            // Mass, x velocity, x momentum, kinetic energy.
            for (const std::size_t k : {2u, 3u, 6u, 9u})
                EXPECT_NEAR(rb[k], ra[k], 1e-4 * std::fabs(ra[k]))
                    << "row " << r << " column " << k;
            if (!c.block) continue;
            EXPECT_GT(block[r].back(), 300.0);
            EXPECT_EQ(block[r][9], 0.0) << "row " << r;
        }

        const auto dt_a = rows(out_a / "dt.out");
        const auto dt_b = rows(out_b / "dt.out");
        ASSERT_GT(dt_a.size(), d);
        ASSERT_FALSE(dt_b.empty());
        EXPECT_NEAR(dt_b.front()[1], dt_a[d][1], 1e-6 * dt_a[d][1]);
    }
}

// Saved air put back under a prescribed state: the slots kept for the state lie below the
// loaded air and stay free until the event copies particles into them (before, they stood
// live at the origin and the collision search never finished), and the copies count with
// the loaded air's sub-domain.
TEST(PdomainStateRun, LoadedAirTakesAPrescribedState) {
    namespace fs = std::filesystem;
    using tervane::testing::data_lines;
    using tervane::testing::slurp;
    std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + "/particles/prescribed_air.k");
    const std::string held = deck.substr(deck.find("*CURVE"));
    deck = deck.substr(0, deck.find("*CURVE")) + "*END\n";
    deck.replace(deck.find("1.0e-5, 1.0e-6, 1.0\n"), 20, "1.0e-5, 1.0e-6, 1.0e-5\n");
    tervane::testing::TempDir dir;
    const auto a = tervane::testing::run_deck_in(dir.path() / "A", deck);
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    fs::create_directories(dir.path() / "B");
    fs::copy_file(dir.path() / "A" / "out" / "tervane_state_particle01.bin",
                  dir.path() / "B" / "particles.bin");
    std::string later = deck;
    later.replace(later.find("0, 0, 4000"), 10, "0, 0, 0");
    later.replace(later.find("AIR, 1"), 6, "VOID");
    later.replace(later.find("1.0e-5, 1.0e-6, 1.0e-5\n"), 23, "1.0e-5, 1.0e-6, 1.0\n");
    later.replace(later.find("*END"), 4,
                  held.substr(0, held.find("*END")) + "*INCLUDE_BINARY\nparticles.bin\n*END");
    const auto b = tervane::testing::run_deck_in(dir.path() / "B", later);
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;

    std::vector<std::vector<double>> rows;
    for (const std::string& l :
         data_lines(slurp((dir.path() / "B" / "out" / "particle_sub_domain.out").string()))) {
        std::istringstream in(l);
        std::vector<double> v;
        for (double x; in >> x;)
            v.push_back(x);
        if (v.size() >= 13) rows.push_back(v);
    }
    ASSERT_GE(rows.size(), 2u);
    // One sub-domain, the loaded one, before and after the event.
    for (const auto& r : rows)
        EXPECT_EQ(r[1], 1.0) << r[0];
    EXPECT_EQ(rows[0][0], 0.0);
    EXPECT_EQ(rows[0].back(), 4036.0);
    // The held region (an eighth of the air) at five times the ambient pressure gains copies.
    const double change = (rows[1].back() - rows[0].back()) / (4036.0 / 8.0);
    EXPECT_GT(change, 0.5);
    EXPECT_LT(change, 3.0);
}

// Points of a list file become SPH particles of the sub-domain they name: size and smoothing
// length from the saved size, mass from the material's density; a point of no sub-domain is
// passed over.
TEST(PdomainStateRun, PointListsFillAnSphSubdomainWithoutGeometry) {
    namespace fs = std::filesystem;
    tervane::testing::TempDir dir;
    {
        std::ofstream f(dir.path() / "points.bin", std::ios::binary);
        const auto record = [&](const void* d, std::int32_t n) {
            f.write(reinterpret_cast<const char*>(&n), 4);
            f.write(static_cast<const char*>(d), n);
            f.write(reinterpret_cast<const char*>(&n), 4);
        };
        const std::int32_t kind = kPointListKind, n = 3, ids[3] = {1, 1, 2};
        const float xyz[9] = {0.05f, 0.05f, 0.05f, 0.06f, 0.05f, 0.05f, 0.5f, 0.5f, 0.5f};
        const float sizes[3] = {0.01f, 0.02f, 0.01f};
        record(&kind, 4);
        record(&n, 4);
        record(ids, 12);
        record(xyz, 36);
        record(sizes, 12);
    }
    fs::create_directories(dir.path() / "out");
    std::ofstream(dir.path() / "d.k") << "*UNIT_SYSTEM\nSI\n*TIME\n1.0e-5\n*MAT_FLUID\n"
                                         "1, 1000.0, 2.25e9\n*PARTICLE_DOMAIN\n0, 0, 1000\n"
                                         "-0.1, -0.1, -0.1, 0.2, 0.2, 0.2\n*PARTICLE_SPH\n1\n"
                                         "1, 0\n*INCLUDE_BINARY\npoints.bin\n*END\n";
    const auto res =
        tervane::testing::run_program(TERVANE_EXE, {"-i", "d.k", "-o", "out"}, dir.str());
    const std::string info =
        tervane::testing::slurp((dir.path() / "out" / "tervane.info").string());
    const std::size_t block = info.find("[ PARTICLE SUB-DOMAINS ]");
    ASSERT_NE(block, std::string::npos) << res.out << res.err;
    const auto value = [&](const std::string& label) {
        const std::size_t at = info.find(label, block);
        return at == std::string::npos ? -1.0 : std::stod(info.substr(at + label.size()));
    };
    EXPECT_EQ(value("  Number of particles         "), 2.0);
    EXPECT_NEAR(value("  Volume                      "), 9.0e-6, 1e-9);
    EXPECT_NEAR(value("  Particle mass (min)         "), 0.001, 1e-6);
    EXPECT_NEAR(value("  Particle mass (max)         "), 0.008, 1e-6);
    EXPECT_NEAR(value("  Smoothing length (max)      "), 0.05, 1e-6);
}

} // namespace
