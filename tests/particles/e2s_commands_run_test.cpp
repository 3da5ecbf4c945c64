// The set-up of SPH-driven erosion criteria and of fragment clean-up commands in whole runs:
// their echo with the substituted values, their input errors, and criteria ignored without a
// sub-domain that takes converted elements.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <string>

using tervane::testing::DeckRun;
using tervane::testing::run_deck_text;

namespace {

// A metal cube (part 1) meshed 4 x 4 x 4 whose elements an SPH sub-domain takes (mode e2s), a
// second single-element part 2, and the extra commands.
std::string deck(const std::string& extra, int e2s = 1) {
    return "*UNIT_SYSTEM\nSI\n*TIME\n2.0e-6\n"
           "*COMPONENT_BOX\n1, 1, 4, 4, 4\n0, 0, 0, 0.01, 0.01, 0.01\n"
           "*COMPONENT_BOX\n2, 2, 1, 1, 1\n0.012, 0, 0, 0.014, 0.002, 0.002\n"
           "*MAT_METAL\n1, 7800, 2.0e11, 0.3\n1\n*CURVE\n1\n0, 200e6\n1, 200e6\n"
           "*PART\n1, 1\n*PART\n2, 1\n"
           "*PARTICLE_DOMAIN\n0, 0, 1000\n-0.01, -0.01, -0.01, 0.02, 0.02, 0.02\n"
           "*GEOMETRY_PART\n5\n1\n"
           "*PARTICLE_SPH\n1\n1, 5, 200, 0, 0, " +
           std::to_string(e2s) + "\n" + extra + "*END\n";
}

// Title, command ID 3 and one data line, which makes four lines with the keyword. The data fields
// are part, damage trigger, plastic strain trigger, distance, xi and update interval, in the order
// the echo prints them.
std::string criterion(const std::string& line) {
    return "*EROSION_CRITERION_SPH_DRIVEN\n\"drive\"\n3\n" + line + "\n";
}

// Between them the two records cover each substitution. In the first, damage 1.0 is echoed as
// 0.99, and the zeros for plastic strain, xi and interval become 1.0E+20, 1.0 and 5. In the
// second, a zero damage trigger becomes 1.0E+20, while 0.5, 2.5 and 2 stay as given.
TEST(SphDrivenErosionSetup, EchoShowsTheValuesAfterTheirDefaults) {
    DeckRun r;
    run_deck_text(r, deck(criterion("1, 1.0, 0.0, 0.002, 0.0, 0") +
                          "*EROSION_CRITERION_SPH_DRIVEN\n4\n1, 0.0, 0.5, 0.003, 2.5, 2\n"));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string info = r.file("tervane.info");
    // One contiguous block, so the order of the records, the column widths and the single heading
    // over both are checked too. The SPH ID is not a field of the command: it is the 1 given under
    // *PARTICLE_SPH.
    const std::string want = "[ EROSION CRITERION SPH DRIVEN ]\n\n"
                             "  COMMAND ID                  3\n"
                             "  TITLE                       drive\n"
                             "  Part ID                     1\n"
                             "  SPH ID                      1\n"
                             "  D_trig                      0.99\n"
                             "  epsp_trig                   1.0000E+20\n"
                             "  dist_trig                   0.002\n"
                             "  xi_trig                     1.0\n"
                             "  Update interval             5\n\n"
                             "  COMMAND ID                  4\n"
                             "  TITLE                       -no title-\n"
                             "  Part ID                     1\n"
                             "  SPH ID                      1\n"
                             "  D_trig                      1.0000E+20\n"
                             "  epsp_trig                   0.5\n"
                             "  dist_trig                   0.003\n"
                             "  xi_trig                     2.5\n"
                             "  Update interval             2\n\n";
    EXPECT_NE(info.find(want), std::string::npos) << info;
}

// Each case breaks a single rule and keeps the other fields valid, so the message found can only
// come from that rule.
TEST(SphDrivenErosionSetup, InputErrorsStopTheRun) {
    const struct {
        const char* name;
        std::string line;
        const char* text;
    } cases[] = {
        {"UnknownPart", "9, 1.0, 0.0, 0.002, 0.0, 0", " Invalid part ID (9)"},
        {"PartNotConverted", "2, 1.0, 0.0, 0.002, 0.0, 0",
         " The part is not active in E2S mapping"},
        {"NoTrigger", "1, 0.0, 0.0, 0.002, 0.0, 0",
         " Both triggers (damage and plastic strain) can not be zero"},
        {"NoDistance", "1, 1.0, 0.0, 0.0, 0.0, 0",
         " Element erosion distance must be larger than zero"},
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_deck_text(r, deck(criterion(c.line)));
        // Both streams are joined, so the test does not depend on which of them carries the
        // message.
        const std::string all = r.res.out + r.res.err;
        EXPECT_EQ(r.res.exitCode, 1) << c.name << all;
        EXPECT_NE(all.find(c.text), std::string::npos) << c.name << all;
        EXPECT_NE(all.find("*EROSION_CRITERION_SPH_DRIVEN at line 34"), std::string::npos)
            << c.name << all;
    }
}

// This line would break three of the rules above at once: part 2 is not converted, both triggers
// are zero and so is the distance. With the last *PARTICLE_SPH field at 0 the run still ends
// normally, which shows that the criterion is dropped before its values are checked.
TEST(SphDrivenErosionSetup, IgnoredWithoutASubdomainTakingElements) {
    DeckRun r;
    run_deck_text(r, deck(criterion("2, 0.0, 0.0, 0.0, 0.0, 0"), 0));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_EQ(r.file("tervane.info").find("EROSION CRITERION SPH DRIVEN"), std::string::npos);
}

// Unlike the erosion criterion, zeros here are legal and echoed as 0.0, with no default put in
// their place. The second record also leaves out the quoted title line, so its ID follows the
// keyword directly.
TEST(FragmentCleanupSetup, RecordsAreEchoedAndAnUnknownPartStops) {
    const std::string two = "*FRAGMENT_CLEANUP\n\"Light ones\"\n7\n1, 1.0e-5, 0.01, 5.0\n"
                            "*FRAGMENT_CLEANUP\n8\n1, 0.0, 0.0, 0.0\n";
    DeckRun r;
    run_deck_text(r, deck(two));
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const std::string want = "[ FRAGEMENT CLEANUP ]\n\n"
                             "  COMMAND ID                  7\n"
                             "  TITLE                       Light ones\n"
                             "  Part ID                     1\n"
                             "  Cleanup time                0.00001\n"
                             "  Minimum fragment mass       0.01\n"
                             "  Minimum kinetic energy      5.0\n\n"
                             "  COMMAND ID                  8\n"
                             "  TITLE                       -no title-\n"
                             "  Part ID                     1\n"
                             "  Cleanup time                0.0\n"
                             "  Minimum fragment mass       0.0\n"
                             "  Minimum kinetic energy      0.0\n\n";
    const std::string info = r.file("tervane.info");
    EXPECT_NE(info.find(want), std::string::npos) << info;

    DeckRun bad;
    run_deck_text(bad, deck("*FRAGMENT_CLEANUP\n\"t\"\n7\n9, 0.0, 0.0, 0.0\n"));
    const std::string all = bad.res.out + bad.res.err;
    EXPECT_EQ(bad.res.exitCode, 1) << all;
    EXPECT_NE(all.find(" Error in command *FRAGMENT_CLEANUP at line 34,1"), std::string::npos)
        << all;
    EXPECT_NE(all.find(" Invalid part ID (9)"), std::string::npos) << all;
}

} // namespace
