// The particle domain input check: the budget's shares and grid, the entries in id order with
// their codes and records, the sampled volumes, the domain records; and, in whole runs, the
// numbered stops, the penalty-stiffness note and the head of particle_contact.out.
#include "model/part_set_fixture.hpp"

#include "core/echo.hpp"
#include "input/field_reader.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/material_type_table.hpp"
#include "particles/particle_domain.hpp"
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tervane;
using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;

std::vector<std::int32_t> shares(const std::vector<double>& w,
                                 const std::vector<std::int32_t>& fixed, std::int64_t total) {
    std::vector<std::int32_t> codes(w.size(), 1001), counts;
    pdomain_shares(w, codes, fixed, total, counts);
    return counts;
}

TEST(ParticleBudget, SharesFollowTheWeightsAndTrimToTheTotal) {
    // N = 1000: N' = 1020 and three equal weights share 1021.
    EXPECT_EQ(shares({2.0, 2.0, 2.0}, {0, 0, 0}, 1020), (std::vector<std::int32_t>{340, 340, 340}));
    // N = 1: shares 2 and 1 exceed N' + 1 = 2; one trimming round with q = 2/3 leaves none.
    EXPECT_EQ(shares({3.0, 1.0}, {0, 0}, 1), (std::vector<std::int32_t>{0, 0}));
    // A wanted count stays as it is and takes no part in the shares.
    EXPECT_EQ(shares({1.0, 5.0}, {0, 250}, 1020), (std::vector<std::int32_t>{1021, 250}));
    // A weight of 0 (a "VOID" air sub-domain) gets nothing.
    EXPECT_EQ(shares({0.0, 1.0}, {0, 0}, 1020), (std::vector<std::int32_t>{0, 1021}));
}

TEST(ParticleBudget, GridHoldsAboutAThousandParticlesPerCell) {
    const double unit[3] = {1.0, 1.0, 1.0};
    EXPECT_EQ(pdomain_grid_cells(1020, unit), (std::array<std::int32_t, 3>{2, 2, 2}));
    // N = 1e9 is capped at 10,000,000 particles.
    EXPECT_EQ(pdomain_grid_cells(1020000000, unit), (std::array<std::int32_t, 3>{22, 22, 22}));
    // A long thin box would get 21,544,347 cells along x: shrunk to no more than 1,000,000.
    const double thin[3] = {1.0e6, 1.0e-3, 1.0e-3};
    const auto c = pdomain_grid_cells(1020000000, thin);
    EXPECT_LE(c[0], 1000000);
    EXPECT_GT(c[0], 100000);
    EXPECT_EQ(c[1], 1);
    EXPECT_EQ(c[2], 1);
}

// The commands stored as the command reader leaves them.
class PdomainCheck : public modeltest::CommandDataFixture {
  protected:
    void SetUp() override {
        modeltest::CommandDataFixture::SetUp();
        keyword_record_sizes[kPdomainKeyword - 1] = {11, 13, 0};
        keyword_record_sizes[kSubdomainKeyword - 1] = {5, 23, 80};
        keyword_record_sizes[kE2sControlKeyword - 1] = {1, 3, 0};
        keyword_record_sizes[kGeometryKeyword - 1] = {4, 20, 80};
        echo_enabled = 0;
    }
    static void domain(double total, std::vector<double> box) {
        std::vector<double> r{total, 0, 0, 0, 0, 0};
        r.insert(r.end(), box.begin(), box.end());
        r.push_back(0.0);
        modeltest::add(kPdomainKeyword, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, r);
    }
    // kind 1..4, material as the reader codes it, geometry id, wanted count, record words.
    static void subdomain(std::int32_t id, std::int32_t kind, std::int32_t material,
                          std::int32_t geometry = 0, double wanted = 0.0,
                          std::vector<double> record = {}) {
        record.resize(kSubdomainRecordWords, 0.0);
        std::vector<double> r{wanted};
        r.insert(r.end(), record.begin(), record.end());
        modeltest::add(kSubdomainKeyword, {id, kind, 0, material, geometry}, r,
                       std::string(80, ' '));
    }
    static void box_geometry(std::int32_t id, std::vector<double> corners) {
        std::vector<double> r(20, 0.0);
        std::copy(corners.begin(), corners.end(), r.begin() + 5);
        modeltest::add(kGeometryKeyword, {id, 0, geo_kind::box, 0}, r, std::string(80, ' '));
    }
};

TEST_F(PdomainCheck, EntriesComeInIdOrderWithCodesCountsAndRecords) {
    domain(1000.0, {0, 0, 0, 1, 1, 1});
    subdomain(30, subdomain_kind::air, -2);                                             // "AIR"
    subdomain(10, subdomain_kind::explosive, -1, 0, 250.4, {0, 0, 0, 0, 0, 0, 1600.0}); // "USER"
    subdomain(20, subdomain_kind::soil, -3);                                            // "WET"
    PdomainSizes s;
    pdomain_input_check(1, s);

    const SubDomainEntries& e = pdomain_entries;
    EXPECT_EQ(e.id, (std::vector<std::int32_t>{10, 20, 30}));
    EXPECT_EQ(at(ip_pdomain_subid, 1), 2);
    EXPECT_EQ(at(ip_pdomain_subid, 2), 3);
    EXPECT_EQ(at(ip_pdomain_subid, 3), 1);
    EXPECT_EQ(e.code, (std::vector<std::int32_t>{2001, 3003, 1002}));
    EXPECT_EQ(e.record[0][16], 250.0); // the wanted count, rounded
    EXPECT_EQ(e.record[0][6], 1600.0);
    // No geometries: the last entry without one takes the whole box.
    EXPECT_EQ(e.volume[0], 0.0);
    EXPECT_EQ(e.volume[1], 0.0);
    EXPECT_NEAR(e.volume[2], 1.0, 0.01);
    EXPECT_EQ(e.count, (std::vector<std::int32_t>{250, 0, 1021}));
    EXPECT_EQ(s.kinds, (std::array<std::int64_t, 4>{1021, 250, 0, 0}));
    EXPECT_EQ(pdomain_module.candidates, 30); // a soil sub-domain
    EXPECT_EQ(pdomain_step_switch, 1);

    const std::int32_t* id = ptr(ip_pdomain_idata);
    EXPECT_EQ(id[0], 1021);
    EXPECT_EQ(id[1], 250);
    EXPECT_EQ(id[34], 2); // occupancy grid 2 x 2 x 2
    EXPECT_EQ(id[35], 2);
    EXPECT_EQ(id[36], 2);
    const float* rd = ptr(ip_pdomain_rdata);
    EXPECT_EQ(rd[3], 1.0f);
    EXPECT_EQ(rd[18], -9999999827968.0f); // the default stiffness, SI
    EXPECT_EQ(rd[25], 1e20f);

    // Pass 2 gives the same counts from the volumes of pass 1.
    pdomain_arrays_size(s);
    PdomainSizes again;
    pdomain_input_check(2, again);
    EXPECT_EQ(again.kinds, s.kinds);
}

TEST_F(PdomainCheck, VolumesComeFromGeometriesAndSmallOnesAreSampledAgain) {
    domain(1000.0, {0, 0, 0, 1, 1, 1});
    box_geometry(1, {0, 0, 0, 0.5, 0.5, 0.5});
    box_geometry(2, {0.7, 0.7, 0.7, 0.8, 0.8, 0.8});
    subdomain(1, subdomain_kind::air, -2);
    subdomain(2, subdomain_kind::explosive, -2, 1); // "TNT" in geometry 1
    subdomain(3, subdomain_kind::soil, -2, 2);      // "DRY" in geometry 2
    PdomainSizes s;
    pdomain_input_check(1, s);
    const SubDomainEntries& e = pdomain_entries;
    EXPECT_NEAR(e.volume[0], 0.874, 0.874 * 0.01);
    EXPECT_NEAR(e.volume[1], 0.125, 0.125 * 0.01);
    // At most 1 % of the box: its own box sampled, every point inside.
    EXPECT_NEAR(e.volume[2], 0.001, 1e-8);
    // The soil box lies in cell (2, 2, 2) of the 2 x 2 x 2 grid only.
    const std::vector<std::int32_t> soil(e.occupancy.begin() + 16, e.occupancy.begin() + 24);
    EXPECT_EQ(soil, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 1}));
    // The weights: 10 x density x volume for air and high explosive, density x volume for soil.
    const double air = 10 * 1.2f * e.volume[0], he = 10 * 1630.0 * e.volume[1],
                 dry = 1620.0 * e.volume[2], X = (air + he + dry) / 1021;
    EXPECT_EQ(e.count[1], std::lround(he / X));
    EXPECT_EQ(e.count[2], std::lround(dry / X));

    // The same seed gives the same volumes.
    const std::vector<double> first = e.volume;
    pdomain_input_check(1, s);
    EXPECT_EQ(pdomain_entries.volume, first);
}

TEST_F(PdomainCheck, ResultFilesBeginWithTheUnitLineAndTheContactTitleTable) {
    echo_enabled = 1;
    domain(1000.0, {0, 0, 0, 1, 1, 1});
    subdomain(1, subdomain_kind::air, -2);
    PdomainSizes s;
    pdomain_input_check(1, s);
    for (int unit : {130, 131})
        io::unit_flush(unit);
    const std::string rule = "#" + std::string(102, '-') + "|--------|\n";
    const std::string contact =
        tervane::testing::slurp(output_file_path(OutputFile::ParticleContactOut));
    EXPECT_EQ(contact, "# UNIT SYSTEM: undefined\n#\n" + rule + "#" + std::string(48, ' ') +
                           "title" + std::string(49, ' ') + "|   id   |\n" + rule + "#%TOTAL" +
                           std::string(95 + 9, ' ') + "0\n#\n");
    EXPECT_EQ(tervane::testing::slurp(output_file_path(OutputFile::ParticleSubDomainOut)),
              "# UNIT SYSTEM: undefined\n#\n");
}

TEST_F(PdomainCheck, SphEntriesGetRecordsListedSlotsAndLongerCandidateLists) {
    keyword_record_sizes[kSphListKeyword - 1] = {2, 0, 0};
    modeltest::materials({7});
    at(ip_mat_parm, 1) = 1000.0; // density
    db_resize(ip_mat_type, 0, 1);
    at(ip_mat_type, 1) = 2;
    domain(1000.0, {0, 0, 0, 1, 1, 1});
    subdomain(5, subdomain_kind::sph, 7, 0, 0.0, {0, 5.0}); // smoothing-length factor 5
    for (int k = 0; k < 3; ++k)
        modeltest::add(kSphListKeyword, {5, 0});
    PdomainSizes s;
    pdomain_input_check(1, s);
    EXPECT_EQ(pdomain_entries.code[0], 4001);
    EXPECT_EQ(pdomain_module.candidates, 800); // round(100 (0.4 x 5)^3)
    // The whole share plus one slot per listed particle.
    EXPECT_EQ(s.kinds, (std::array<std::int64_t, 4>{0, 0, 0, 1024}));
    EXPECT_EQ(s.sph_records, 1);
    const std::int64_t per_point = material_type_entry(material_type_table.history_count, 2);
    EXPECT_EQ(s.sph_history, 1024 * per_point);
    pdomain_arrays_size(s);
    pdomain_input_check(2, s);
    const std::int32_t* r = ptr(ip_pdomain_isph);
    EXPECT_EQ((std::vector<std::int32_t>{r[0], r[1], r[2], r[3]}),
              (std::vector<std::int32_t>{1, 2, 1, 1024}));
    EXPECT_EQ(at(ip_pdomain_idata, 40), 1);
    EXPECT_EQ(at(ip_pdomain_idata, 4), 1024);
}

TEST_F(PdomainCheck, E2sControlDefaultsAndPrescribedStateSlots) {
    domain(1000.0, {0, 0, 0, 1, 1, 1});
    subdomain(1, subdomain_kind::air, -2);
    modeltest::add(kE2sControlKeyword, {1}, {0.0, -1.0, 3.0});
    for (int k = 0; k < 2; ++k)
        modeltest::add(kPrescribeStateKeyword, {0});
    PdomainSizes s;
    pdomain_input_check(1, s);
    // Each prescribed state reserves 1,000,000 air slots.
    EXPECT_EQ(s.kinds[0], 2000000 + 1021);
    EXPECT_EQ(at(ip_pdomain_idata, 50), 1);
    EXPECT_EQ(at(ip_pdomain_rdata, 90), 0.15f);
    EXPECT_EQ(at(ip_pdomain_rdata, 91), 2.5f);
    EXPECT_EQ(at(ip_pdomain_rdata, 92), 3.0f);
}

TEST_F(PdomainCheck, SphPresenceFlags) {
    domain(1000.0, {0, 0, 0, 1, 1, 1});
    subdomain(1, subdomain_kind::air, -2);
    subdomain(2, subdomain_kind::soil, -2);
    EXPECT_EQ(pdomain_has_sph(), 0);
    EXPECT_EQ(pdomain_mixed_flag(), 0);
    subdomain(3, subdomain_kind::sph, 1, 0, 0.0, {0, 0, 0, 0.4});
    EXPECT_EQ(pdomain_has_sph(), 1);    // no interacting structure
    EXPECT_EQ(pdomain_mixed_flag(), 0); // E2S mode 0.4 rounds to 0
    subdomain(4, subdomain_kind::sph, 1, 0, 0.0, {0, 0, 0, 0.6});
    EXPECT_EQ(pdomain_mixed_flag(), 1);
    at(sub(ip_ikey, kPdomainKeyword), 1) = 6; // the entity type: a part
    EXPECT_EQ(pdomain_has_sph(), 2);
}

// ---- whole runs --------------------------------------------------------------------------

const std::string kHead = R"(*UNIT_SYSTEM
SI
*TIME
1.0e-5
*COMPONENT_BOX
1, 1, 2, 2, 2
2, 2, 2, 2.5, 2.5, 2.5
*MAT_JC
2, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*MAT_ELASTIC
3, 7800, 2.1e11, 0.3
*PART
1, 2
)";

std::string deck(const std::string& domain_line, const std::string& rest) {
    return kHead + "*PARTICLE_DOMAIN\n" + domain_line + "\n0, 0, 0, 1, 1, 1\n" + rest + "*END\n";
}

const std::string kAir = "*PARTICLE_AIR\n1\nAIR\n";

// A run stopped in the build discards its result files; in check mode they stay.
tervane::testing::ProgramResult run_checked(DeckRun& r, const std::string& text) {
    std::filesystem::create_directories(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << text;
    return tervane::testing::run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out", "m=255"},
                                         r.dir.str());
}

TEST(PdomainRun, SingleAirPassesTheCheckAndRuns) {
    DeckRun r;
    run_deck_text(r, deck("0, 0, 1000", kAir));
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(r.file("tervane.attn").find("Suspicious contact penalty"), std::string::npos);

    // The structure part 1 has a row of its own before the total; the run's columns follow.
    DeckRun c;
    c.res = run_checked(c, deck("6, 1, 1000", kAir));
    const std::string contact = c.file("particle_contact.out");
    EXPECT_EQ(contact.rfind("# UNIT SYSTEM: ", 0), 0u) << contact;
    const std::string tail =
        "#%" + std::string(109, ' ') + "1\n#%TOTAL" + std::string(104, ' ') + "0\n#\n";
    const std::size_t table = contact.find(tail);
    ASSERT_NE(table, std::string::npos) << contact;
    EXPECT_NE(contact.find("total impulse", table + tail.size()), std::string::npos) << contact;
}

TEST(PdomainRun, LowPenaltyStiffnessIsNotedAndTheRunGoesOn) {
    DeckRun r;
    run_deck_text(r, deck("0, 0, 1000, 0.0, 1.0e8", kAir));
    EXPECT_NE(
        r.file("tervane.attn").find("Suspicious contact penalty stiffness in *PARTICLE_DOMAIN"),
        std::string::npos);
    EXPECT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
}

TEST(PdomainRun, BadInputStopsWithItsMessage) {
    struct StopCase {
        const char* name;
        std::string deck;
        std::string message;
    };
    const std::vector<StopCase> cases = {
        {"two sub-domains with id 5",
         deck("0, 0, 1000", "*PARTICLE_AIR\n5\nAIR\n*PARTICLE_AIR\n5\nAIR\n"),
         " Error in command *PARTICLE_AIR at line 19,1 in file deck.k\n"
         " Multiply defined sub-domain ID"},
        {"x0 = x1", kHead + "*PARTICLE_DOMAIN\n0, 0, 1000\n0, 0, 0, 0, 1, 1\n" + kAir + "*END\n",
         " Error in command *PARTICLE_DOMAIN at line 17,1 in file deck.k\n"
         " Invalid global domain dimensions"},
        {"SPH with an elastic material", deck("0, 0, 1000", "*PARTICLE_SPH\n1\n3\n"),
         " Invalid material type"},
        {"E2S without a part geometry", deck("0, 0, 1000", "*PARTICLE_SPH\n1\n2, 0, 0, 0, 0, 1\n"),
         " E2S requires *GEOMETRY_PART"},
        {"two E2S controls", deck("0, 0, 1000", kAir + "*E2S_CONTROL\n1\n*E2S_CONTROL\n1\n"),
         " Only one global domain is allowed"},
        {"an id the ordering cannot take", deck("0, 0, 1000", "*PARTICLE_AIR\n9999999\nAIR\n"),
         " Invalid value"},
        {"an explosive outside the table", deck("0, 0, 1000", "*PARTICLE_HE\n1\n-18\n"),
         " Invalid material type"},
        {"a USER soil without a density",
         deck("0, 0, 1000", "*PARTICLE_SOIL\n1\nUSER, 0, 0, 0, 0, 0, 0, 0\n0, 5e8, 0.6\n"),
         " Error in command *PARTICLE_SOIL at line 21,1 in file deck.k\n Invalid density"},
        {"two sub-domains in one sphere",
         deck("0, 0, 1000", "*PARTICLE_AIR\n1\nAIR, 1\n*PARTICLE_HE\n2\nTNT, 1\n"
                            "*GEOMETRY_SPHERE\n1\n0.5, 0.5, 0.5, 0.2\n"),
         " Geometry outside global domain or completely overlapped by other sub-domain"},
    };
    for (const StopCase& c : cases) {
        DeckRun r;
        run_deck_text(r, c.deck);
        EXPECT_EQ(r.res.exitCode, 1) << c.name << "\n" << r.res.out;
        EXPECT_NE(r.res.out.find(c.message), std::string::npos) << c.name << "\n" << r.res.out;
    }
}

} // namespace
