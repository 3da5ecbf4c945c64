/*
 * Opens the text result files for models with particle or CFD domains and checks the prefix in
 * front of the column labels, "#!" for a column the model uses and "#." for one it does not, along
 * with which files come into being. A test fills global counters and pool arrays, calls
 * result_files_open(0) and then reads the files back, mostly through prefixes(). The model data
 * must be complete before that call, since the prefixes follow from it. Reading through prefixes()
 * closes the file's unit first.
 */
#include "input/keyword_table.hpp"
#include "model/feature_counts.hpp"
#include "core/io_units.hpp"
#include "core/pool_fixture.hpp"
#include "core/units.hpp"
#include "build/model_build.hpp"
#include "core/result_files.hpp"
#include "output/result_text_files.hpp"
#include "support/run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

using namespace tervane;
namespace fs = std::filesystem;

namespace {

// Files of a model with particle domains, whose kinds decide the prefixes.
class ParticleResultFiles : public pooltest::PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        current_unit_system = 1;
        unit_name_temperature = "K";
        unit_systems_init();
        result_file_names();
        // particles() writes cells 1 to 4 of this array, so it has to be sized before a test calls
        // it.
        db_resize(ip_pdomain_idata, 0, 40);
        pdomain_count = 1;
    }
    // A count of 0 means the domain has none of that kind, which turns the columns of the kind to
    // "#.".
    static void particles(std::int32_t air, std::int32_t he, std::int32_t soil, std::int32_t sph) {
        at(ip_pdomain_idata, 1) = air;
        at(ip_pdomain_idata, 2) = he;
        at(ip_pdomain_idata, 3) = soil;
        at(ip_pdomain_idata, 4) = sph;
    }
    // The prefix of each label line of a file, by label.
    static std::map<std::string, std::string> prefixes(OutputFile file) {
        // Closed before reading, so that lines still held in the unit's buffer are in the file.
        io::unit_close(output_file_unit(file));
        std::map<std::string, std::string> out;
        std::istringstream in(tervane::testing::slurp(output_file_path(file)));
        for (std::string line; std::getline(in, line);) {
            // A label line has two prefix characters and then a blank, as in "#! Total impulse".
            // Caption lines have a blank or a dash right after the "#" and drop out; the size test
            // comes first because it guards the index accesses.
            if (line.size() < 4 || line[2] != ' ' || line[1] == ' ') continue;
            // The label runs from position 3 to the unit in braces: in "#! abc {m}" the brace is
            // found at 6, so 6 - 3 = 3 characters, "abc", are taken. Without a unit the rest of
            // the line is the label.
            const std::size_t brace = line.find(" {");
            out[line.substr(3, brace == std::string::npos ? std::string::npos : brace - 3)] =
                line.substr(0, 2);
        }
        return out;
    }
};

} // namespace

TEST_F(ParticleResultFiles, DomainsWithAirAndExplosiveOnly) {
    particles(100, 20, 0, 0);
    particle_domains_ready = 1;
    for (OutputFile f : {OutputFile::ParticleSubDomainOut, OutputFile::ParticleContactOut})
        ASSERT_TRUE(io::unit_open(output_file_unit(f), output_file_path(f), io::OpenMode::Replace));
    result_files_open(0);

    auto domain = prefixes(OutputFile::ParticleDomainOut);
    // Inactive columns keep their label line, so all 29 are there although soil and SPH are
    // absent. The size is checked before the lookups because operator[] adds an empty entry for a
    // missing label, which then fails its comparison.
    ASSERT_EQ(domain.size(), 29u);
    EXPECT_EQ(domain["Kinetic energy - air"], "#!");
    EXPECT_EQ(domain["Chemical energy - high explosive"], "#!");
    EXPECT_EQ(domain["Z-momentum - high explosive"], "#!");
    EXPECT_EQ(domain["Kinetic energy - soil"], "#.");
    EXPECT_EQ(domain["Plastic energy - SPH"], "#.");
    EXPECT_EQ(domain["Z-momentum - SPH"], "#.");

    auto contact = prefixes(OutputFile::ParticleContactOut);
    EXPECT_EQ(contact["Impulse in X-direction from HE"], "#!");
    EXPECT_EQ(contact["Impulse in X-direction from soil"], "#.");
    EXPECT_EQ(contact["Force in Z-direction from SPH"], "#.");

    auto dt = prefixes(OutputFile::DtOut);
    EXPECT_EQ(dt["Discrete particle time step size"], "#!");
    EXPECT_EQ(dt["Surface SPH time step size"], "#.");
    EXPECT_EQ(dt["Contact time step size"], "#!");
    EXPECT_EQ(prefixes(OutputFile::EnergyOut)["Particle - internal energy"], "#!");
    // Ready domains have their own files; the blast files are not written.
    EXPECT_FALSE(fs::exists(output_file_path(OutputFile::PblastContactOut)));
    EXPECT_FALSE(fs::exists(output_file_path(OutputFile::PblastOut)));
}

TEST_F(ParticleResultFiles, SoilOrBlastVariantsShareTheirUnits) {
    // The soil count is 50 in both passes; the keyword count alone decides between the soil and
    // the blast files.
    particles(0, 0, 50, 0);
    for (bool soil : {false, true}) {
        keyword_counts.fill(0);
        // Keyword codes count from 1, the array from 0.
        if (soil) keyword_counts[keyword_code_of("POWDER_BURN_SHAPE_FUNCTION") - 1] = 1;
        result_files_open(0);
        const OutputFile contact =
            soil ? OutputFile::PsoilContactOut : OutputFile::PblastContactOut;
        const OutputFile energies = soil ? OutputFile::PsoilOut : OutputFile::PblastOut;
        EXPECT_EQ(result_unit_file(107), contact);
        EXPECT_EQ(result_unit_file(110), energies);
        // Both variants use units 107 and 110, so they are released here for the next pass, and
        // before the text is read.
        io::unit_close(107);
        io::unit_close(110);
        const std::string text = tervane::testing::slurp(output_file_path(contact));
        EXPECT_NE(text.find(soil ? "#! Impulse in X-direction from soil {Impulse [Ns]}\n"
                                 : "#! Total impulse in X-direction {Impulse [Ns]}\n"),
                  std::string::npos)
            << text;
        // The leading "#" line of the caption block: padded to 63 in the soil file only.
        EXPECT_NE(text.find(soil ? "\n#" + std::string(62, ' ') + "\n" : "\n#\n"),
                  std::string::npos);
        EXPECT_TRUE(fs::exists(output_file_path(energies)));
    }
}

TEST_F(ParticleResultFiles, CfdDomainColumnsAndFiles) {
    // Undoes the one particle domain of SetUp, so that the particle energy column must come out
    // inactive.
    pdomain_count = 0;
    cfd_domain_count = 1;
    db_resize(ip_cfd_idata, 0, 10);
    for (std::int32_t contact : {0, 1}) {
        at(ip_cfd_idata, 6) = contact;
        // What the CFD domain set-up opens in a fresh run.
        for (OutputFile f : {OutputFile::CfdOut, OutputFile::CfdContactOut}) {
            if (f == OutputFile::CfdContactOut && contact == 0) continue;
            ASSERT_TRUE(
                io::unit_open(output_file_unit(f), output_file_path(f), io::OpenMode::Replace));
        }
        result_files_open(0);
        auto energy = prefixes(OutputFile::EnergyOut);
        for (const char* label :
             {"CFD - internal energy", "CFD - kinetic energy", "CFD - undetonated energy",
              "CFD - energy flux across boundary", "CFD - cooling energy"})
            EXPECT_EQ(energy[label], "#!") << label;
        EXPECT_EQ(energy["Particle - internal energy"], "#.");
        EXPECT_EQ(prefixes(OutputFile::DtOut)["CFD time step size"], "#!");
        // Without contact the file was never opened, and prefixes() must find no label at all.
        EXPECT_EQ(prefixes(OutputFile::CfdContactOut).size(), contact == 1 ? 9u : 0u);
        io::unit_close(159);
        io::unit_close(163);
        // Removing a file that does not exist is no error for fs::remove, so the pass without
        // contact gets through here too.
        fs::remove(output_file_path(OutputFile::CfdContactOut));
    }
}
