/*
 * Checks the table that gives each OutputFile entry its name, unit and path. The table and the
 * output folder are global state: a test calls engine_reset, sets output_folder if it needs one,
 * and then calls result_file_names, which completes the folder in place and names the entries.
 * Lookups by output_file_path come after that, and output_file_number rewrites the name of a
 * numbered entry.
 */
#include "app/engine_reset.hpp"
#include "core/run_state.hpp"
#include "core/result_files.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace tervane;

TEST(OutputFileTable, PathsInTheOutputFolder) {
    // folder_after is the folder as result_file_names leaves it, and length is its length without
    // trailing blanks.
    struct Case {
        const char* folder;
        const char* folder_after;
        std::int32_t length;
        const char* echo;
    };
    // Trailing blanks are cut before the "/" is added, inner ones stay: "/tmp/run 1  " becomes 10
    // characters plus "/", so 11. A blank folder keeps its text but has length 0, and the paths
    // get no prefix.
    const Case cases[] = {
        {"", "", 0, "tervane.info"},
        {"   ", "   ", 0, "tervane.info"},
        {"results", "results/", 8, "results/tervane.info"},
        {"results/", "results//", 9, "results//tervane.info"}, // "/" appended regardless
        {"/tmp/run 1  ", "/tmp/run 1/", 11, "/tmp/run 1/tervane.info"},
    };
    for (const Case& c : cases) {
        engine_reset();
        output_folder = c.folder;
        // Has to follow the assignment, since it reads the folder and changes it. A second call on
        // the same value would add another "/", as the "results/" case shows.
        result_file_names();
        EXPECT_EQ(output_folder, c.folder_after) << c.folder;
        EXPECT_EQ(output_folder_length, c.length) << c.folder;
        EXPECT_EQ(output_file_path(OutputFile::EchoFile), c.echo) << c.folder;
    }
    // These checks use the folder of the last case, which is still in force after the loop.
    EXPECT_EQ(output_file_path(OutputFile::BinaryInfoFile), "/tmp/run 1/tervane.bnfo");
    EXPECT_EQ(output_file_path(OutputFile::MessageFile), "/tmp/run 1/tervane.err");
    EXPECT_EQ(output_file_path(OutputFile::IndexFile), "/tmp/run 1/tervane.idx");
    EXPECT_EQ(output_file_path(OutputFile::ErodedElements), "/tmp/run 1/eroded_elements.info");
    EXPECT_EQ(output_file_unit(OutputFile::EchoFile), 7);
    EXPECT_EQ(output_file_unit(OutputFile::BinaryInfoFile), 98);
    EXPECT_EQ(output_file_unit(OutputFile::MessageFile), 14);
    EXPECT_EQ(output_file_unit(OutputFile::IndexFile), -1);
    // A long folder is not cut short into another file's name.
    engine_reset();
    // The full path has 995 + 1 + 20 = 1016 characters.
    output_folder = std::string(995, 'f');
    result_file_names();
    EXPECT_EQ(output_file_path(OutputFile::ErodedElements),
              std::string(995, 'f') + "/eroded_elements.info");
    // Puts the globals back so that the long folder does not reach a later test.
    engine_reset();
}

TEST(OutputFileTable, EveryEntryInTableOrderWithItsUnit) {
    // Spot checks across the table: first and last, the shared units, the stems, the folder.
    const struct {
        OutputFile file;
        const char* name;
        int unit;
    } cases[] = {
        {OutputFile::EnergyOut, "energy.out", 100},
        {OutputFile::PblastOut, "pblast.out", 110},
        {OutputFile::PsoilOut, "psoil.out", 110},
        {OutputFile::PsoilContactOut, "psoil_contact.out", 107},
        {OutputFile::LauncherFile, "tervane.launcher", 1},
        {OutputFile::DtOut, "dt.out", 108},
        {OutputFile::DatabaseFile, "tervane_database00.bin", 11},
        {OutputFile::LoadThermalBodyOut, "load_thermal_body.out", 147},
        {OutputFile::SphJetStem, "sph_jet", -1},
        {OutputFile::VaOut, "va.out", 469},
        {OutputFile::CommandFileK, "_command_file.k", 555},
        {OutputFile::NodeContactProjectStem, "_node_contact_project_", 444},
        {OutputFile::CfdFaceDataK, "_cfd_face_data.k", 334},
        {OutputFile::OutputFolder, "", -1},
        {OutputFile::PowderBurnShapeFunctionOut, "powder_burn_shape_function.out", 166},
    };
    engine_reset();
    output_folder = "out";
    result_file_names();
    for (const auto& c : cases) {
        EXPECT_EQ(output_file_name(c.file), c.name);
        EXPECT_EQ(output_file_unit(c.file), c.unit) << c.name;
        // The OutputFolder entry has an empty name, so its path is the folder itself, "out/".
        EXPECT_EQ(output_file_path(c.file), std::string("out/") + c.name);
    }
    // The loop below casts 0 to 98 to OutputFile, so the enumerators have to run without gaps. A
    // new entry changes this count.
    EXPECT_EQ(kOutputFileCount, 99);
    // No two files that are opened share a name, and the text result files have their own units
    // except the soil and blast variants.
    std::set<std::string> names;
    std::map<int, int> on_unit;
    for (int i = 0; i < kOutputFileCount; ++i) {
        const auto f = static_cast<OutputFile>(i);
        // insert reports false for a name already in the set, which is how a duplicate shows.
        EXPECT_TRUE(names.insert(std::string(output_file_name(f))).second) << output_file_name(f);
        // Counts only .out files on units 100 to 199; va.out on 469, for example, stays out.
        if (output_file_name(f).ends_with(".out") && output_file_unit(f) >= 100 &&
            output_file_unit(f) < 200)
            ++on_unit[output_file_unit(f)];
    }
    // Units 107 and 110 carry two files each, the others found here exactly one.
    for (const auto& [unit, n] : on_unit)
        EXPECT_EQ(n, unit == 107 || unit == 110 ? 2 : 1) << unit;
    // The number goes behind the stem and ".k" is added; unlike the numbered templates it is not
    // padded to two digits.
    EXPECT_EQ(node_contact_project_path(12), "out/_node_contact_project_12.k");
    engine_reset();
}

TEST(OutputFileTable, NumberedTemplatesChangeInPlace) {
    engine_reset();
    output_folder = "res";
    result_file_names();
    // Order matters for StateKeywordFile: 12 is followed by 3, which must give 03, so both digits
    // are rewritten and nothing of the earlier number remains.
    const struct {
        OutputFile file;
        int number;
        const char* path;
    } cases[] = {
        {OutputFile::StateBinaryFile, 7, "res/tervane_state07.bin"},
        {OutputFile::StateKeywordFile, 12, "res/tervane_state12.k"},
        {OutputFile::StateKeywordFile, 3, "res/tervane_state03.k"},
        {OutputFile::DatabaseFile, 0, "res/tervane_database00.bin"},
        {OutputFile::ParticleStateFile, 99, "res/tervane_state_particle99.bin"},
        {OutputFile::SpringStateFile, 10, "res/tervane_state_spring10.k"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(output_file_numbered(c.file));
        EXPECT_EQ(output_file_number(c.file, c.number), c.path);
        EXPECT_EQ(output_file_path(c.file), c.path); // the entry holds the name last written
    }
    EXPECT_FALSE(output_file_numbered(OutputFile::EnergyOut));
    EXPECT_FALSE(output_file_numbered(OutputFile::FragmentList)); // "0000.info" is no template
    // A new start names the templates afresh.
    output_folder = "res";
    result_file_names();
    // The entry last held 03 and is back at 00.
    EXPECT_EQ(output_file_path(OutputFile::StateKeywordFile), "res/tervane_state00.k");
    engine_reset();
}

// EXPECT_EXIT runs the call in a child process and matches the pattern against its stderr, so the
// exit does not end the test program.
TEST(OutputFileTableDeath, NumbersBeyondTwoDigitsAndPlainFilesStop) {
    engine_reset();
    result_file_names();
    // 100 is the first number that two digits cannot hold; 99 is accepted in the test above. The
    // message shows the entry's current name, still 00.
    EXPECT_EXIT(output_file_number(OutputFile::StateKeywordFile, 100), ::testing::ExitedWithCode(1),
                "no numbered name 100 for tervane_state00.k");
    // A name without a number field is refused for any number, even a small one.
    EXPECT_EXIT(output_file_number(OutputFile::DtOut, 1), ::testing::ExitedWithCode(1),
                "no numbered name 1 for dt.out");
}
