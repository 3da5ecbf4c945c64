// Runs that dump and runs continued from a dump: a continued run must give the results of the
// uninterrupted one, and a database that does not fit its archive must be refused before
// anything lands in the output folder.
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A copper bar of 20 x 2 x 2 hexahedra hit at 100 m/s, run to 2.0e-3 with a dump every 5.0e-4.
const std::string kDeck = std::string(TERVANE_TEST_DECKS) + "/output/bar_dump.k";

std::vector<std::string> names_in(const fs::path& folder, const std::string& part) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().find(part) != std::string::npos)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every line of a text file without its last blank-separated column (the wall clock).
std::string without_last_column(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') {
            const std::size_t end = line.find_last_not_of(' ');
            const std::size_t cut = line.find_last_of(' ', end);
            line.resize(cut == std::string::npos ? 0 : cut);
        }
        out += line + '\n';
    }
    return out;
}

// One uninterrupted run, shared by the tests that continue from its dumps.
class ContinuationRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fs::create_directory(dir_->path() / "A");
        const auto res = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "A"}, dir_->str());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static fs::path a() { return dir_->path() / "A"; }

    // Runs with the arguments into a fresh output folder of that name.
    static tervane::testing::ProgramResult run_into(const std::string& out,
                                                    std::vector<std::string> args) {
        fs::remove_all(dir_->path() / out);
        fs::create_directory(dir_->path() / out);
        args.insert(args.end(), {"-o", out});
        return run_program(TERVANE_EXE, args, dir_->str());
    }

    static TempDir* dir_;
};
TempDir* ContinuationRun::dir_ = nullptr;

TEST_F(ContinuationRun, DumpsAreDatabasePairsWithNothingTemporaryLeft) {
    EXPECT_EQ(names_in(a(), "tervane_database"),
              (std::vector<std::string>{"tervane_database01.bin", "tervane_database01.dat",
                                        "tervane_database02.bin", "tervane_database02.dat",
                                        "tervane_database03.bin", "tervane_database03.dat",
                                        "tervane_database04.bin", "tervane_database04.dat"}));
    EXPECT_TRUE(names_in(a(), ".tmp").empty());
}

TEST_F(ContinuationRun, ContinuedRunGivesTheResultsOfTheUninterruptedOne) {
    const auto res = run_into("B", {"-d", "A/tervane_database02.bin"});
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const fs::path b = dir_->path() / "B";
    for (const char* name : {"energy.out", "part.out", "node.out", "element.out", "tervane.trv"}) {
        const std::string mine = slurp((b / name).string());
        EXPECT_FALSE(mine.empty()) << name;
        EXPECT_TRUE(mine == slurp((a() / name).string())) << name << " differs";
    }
    EXPECT_EQ(without_last_column(slurp((b / "dt.out").string())),
              without_last_column(slurp((a() / "dt.out").string())));
    // The ring goes on from the saved number.
    EXPECT_EQ(names_in(b, "tervane_database"),
              (std::vector<std::string>{"tervane_database03.bin", "tervane_database03.dat",
                                        "tervane_database04.bin", "tervane_database04.dat"}));
}

TEST_F(ContinuationRun, LaterTerminationTimeRunsOnFromTheLastDump) {
    std::ofstream(dir_->path() / "more.k") << "*TIME\n3.0e-3\n*END\n";
    const auto res = run_into("C", {"-i", "more.k", "-d", "A/tervane_database04.bin"});
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_NE(res.out.find(" Termination at time    3.0000000000000001E-003"), std::string::npos)
        << res.out;
    const fs::path c = dir_->path() / "C";
    EXPECT_EQ(names_in(c, ".bin"),
              (std::vector<std::string>{"tervane_database05.bin", "tervane_database06.bin"}));
    // The earlier lines came along and the new ones follow them.
    const std::string energy = slurp((c / "energy.out").string());
    EXPECT_EQ(energy.compare(0, fs::file_size(a() / "energy.out"), slurp((a() / "energy.out").string())), 0);
    EXPECT_GT(energy.size(), fs::file_size(a() / "energy.out"));
}

TEST_F(ContinuationRun, ContinuedOutputCommandFollowsTheRulesOfAFreshRun) {
    // A dump interval of 0 means none but the one at the end, as in a fresh run: taken as it
    // stands it would dump every cycle. The schedule of states and text lines stays.
    std::ofstream(dir_->path() / "zero.k") << "*OUTPUT\n2.0e-5, 2.0e-5, 0\n*END\n";
    const auto res = run_into("Z", {"-i", "zero.k", "-d", "A/tervane_database02.bin"});
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    const fs::path z = dir_->path() / "Z";
    EXPECT_EQ(names_in(z, ".bin"), (std::vector<std::string>{"tervane_database03.bin"}));
    EXPECT_TRUE(slurp((z / "energy.out").string()) == slurp((a() / "energy.out").string()));
}

TEST_F(ContinuationRun, DatabaseThatDoesNotFitItsArchiveIsRefused) {
    const fs::path x = dir_->path() / "X";
    struct Case {
        const char* what;
        std::string bin_from; // copied to X/tervane_database02.bin
        std::string dat_from; // copied to X/tervane_database02.dat; "" none
        std::uintmax_t bin_cut = 0, dat_cut = 0; // keep only so many bytes (0: all)
        const char* reason;
    };
    const std::string bin2 = (a() / "tervane_database02.bin").string();
    const std::string bin3 = (a() / "tervane_database03.bin").string();
    const std::string dat2 = (a() / "tervane_database02.dat").string();
    const Case cases[] = {
        {"another dump's archive", bin3, dat2, 0, 0, "does not belong to the database"},
        {"database cut in half", bin2, dat2, fs::file_size(bin2) / 2, 0,
         "does not belong to the database"},
        {"no archive", bin2, "", 0, 0, "No such file or directory"},
        {"archive cut short", bin2, dat2, 0, fs::file_size(dat2) - 10, "runs past the end"},
    };
    for (const Case& c : cases) {
        fs::remove_all(x);
        fs::create_directory(x);
        const auto copy = [](const std::string& from, const fs::path& to, std::uintmax_t cut) {
            fs::copy_file(from, to);
            if (cut != 0) fs::resize_file(to, cut);
        };
        copy(c.bin_from, x / "tervane_database02.bin", c.bin_cut);
        if (!c.dat_from.empty()) copy(c.dat_from, x / "tervane_database02.dat", c.dat_cut);
        const auto res = run_into("R", {"-d", "X/tervane_database02.bin"});
        EXPECT_EQ(res.exitCode, 1) << c.what;
        EXPECT_NE(res.out.find(" Error: X/tervane_database02.dat: "), std::string::npos)
            << c.what << ": " << res.out;
        EXPECT_NE(res.out.find(c.reason), std::string::npos) << c.what << ": " << res.out;
        EXPECT_NE(res.out.find(" Error: archive extraction failed; refusing to continue"),
                  std::string::npos)
            << c.what;
        EXPECT_TRUE(fs::is_empty(dir_->path() / "R")) << c.what << ": the output folder changed";
    }
}

TEST(ContinuedLoads, PrescribedMotionAndLoadsGoOnAsInTheUninterruptedRun) {
    // The loads and the prescribed motion keep their counts outside the pools: a continued run
    // that lost them would leave the bar coasting and unloaded after the dump. The rigid block
    // must not take the extra step that starts a fresh run.
    TempDir dir;
    const std::string deck = std::string(TERVANE_TEST_DECKS) + "/output/loads_dump.k";
    for (const char* out : {"A", "B"})
        fs::create_directory(dir.path() / out);
    const auto a = run_program(TERVANE_EXE, {"-i", deck, "-o", "A"}, dir.str());
    ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
    const auto b =
        run_program(TERVANE_EXE, {"-d", "A/tervane_database01.bin", "-o", "B"}, dir.str());
    ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
    for (const char* name : {"node.out", "prescribed.out", "rigid.out", "load_force.out",
                             "load_pressure.out", "energy.out", "tervane.trv"}) {
        const std::string first = slurp((dir.path() / "A" / name).string());
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == slurp((dir.path() / "B" / name).string())) << name << " differs";
    }
}

// What only a new run's set-up decides must come with the dump. Higher-order hexahedra and
// *MERGE ties move their dependent nodes through the weight lists of the level set-up: a
// continued run that lost its outcome moved every node by itself from the first cycle after
// the dump. The quadrilateral shells' warping energy of the last cycle stands in the first
// energy line after the dump. SPH particles tied to faces keep their ties (their count is the
// set-up's), or the continued run's merge forces are 0. Water thrown at its reflecting walls
// faster than its pressure holds it loses energy at every crossing: the running loss ("Wcont"
// of particle_domain.out, nonzero from the first line) goes on from the dumped run's.
TEST(ContinuedSetUp, HigherOrderBarsAndTiedPartsGoOnAsInTheUninterruptedRun) {
    struct Case {
        const char* what;
        const char* deck;
        std::vector<std::pair<std::string, std::string>> edits;
        std::vector<const char*> files;
        bool wall_loss = false; // the first particle_domain.out line holds a wall loss
    };
    const std::vector<const char*> bar_files = {"node.out", "element.out", "energy.out",
                                                "tervane.trv"};
    const std::vector<Case> cases = {
        {"quadratic bar",
         "/output/bar_dump.k",
         {{"*TIME\n2.0e-3\n", "*TIME\n1.0e-3\n"}, {"*PART\n", "*CHANGE_P-ORDER\nP, 1, 2\n*PART\n"}},
         bar_files},
        {"cubic bar",
         "/output/bar_dump.k",
         {{"*TIME\n2.0e-3\n", "*TIME\n1.0e-3\n"}, {"*PART\n", "*CHANGE_P-ORDER\nP, 1, 3\n*PART\n"}},
         bar_files},
        {"shell strip tied to a block",
         "/shells/junction.k",
         {{"0.01, 2.0e-4, 1.0\n", "0.01, 2.0e-4, 0.01\n"}},
         {"node.out", "merge.out", "part.out", "energy.out", "tervane.trv"}},
        {"SPH block tied to a plate",
         "/particles/sph_tied_plate.k",
         {{"2.0e-5, 2.0e-5, 1.0\n", "2.0e-5, 2.0e-5, 1.0e-4\n"}},
         {"merge.out", "part.out", "particle_domain.out", "energy.out", "tervane.trv"}},
        {"SPH column through its walls",
         "/particles/sph_column_dump.k",
         {{"-9, 1, -10\n", "-9, 1, -1500\n"}},
         {"particle_domain.out", "energy.out"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string deck = slurp(std::string(TERVANE_TEST_DECKS) + c.deck);
        for (const auto& [from, to] : c.edits) {
            const std::size_t at = deck.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            deck.replace(at, from.size(), to);
        }
        TempDir dir;
        std::ofstream(dir.path() / "deck.k") << deck;
        for (const char* out : {"A", "B"})
            fs::create_directory(dir.path() / out);
        const auto a = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "A"}, dir.str());
        ASSERT_EQ(a.exitCode, 0) << a.out << a.err;
        const auto b =
            run_program(TERVANE_EXE, {"-d", "A/tervane_database01.bin", "-o", "B"}, dir.str());
        ASSERT_EQ(b.exitCode, 0) << b.out << b.err;
        if (c.wall_loss) {
            std::istringstream in(slurp((dir.path() / "A" / "particle_domain.out").string()));
            std::string line;
            while (std::getline(in, line) && (line.empty() || line[0] == '#')) {
            }
            std::istringstream words(line);
            std::vector<double> v;
            for (double x; words >> x;)
                v.push_back(x);
            ASSERT_GT(v.size(), 15u) << line;
            EXPECT_GT(v[15], 0.0) << line;
        }
        for (const char* name : c.files) {
            const std::string first = slurp((dir.path() / "A" / name).string());
            EXPECT_FALSE(first.empty()) << name;
            EXPECT_TRUE(first == slurp((dir.path() / "B" / name).string())) << name << " differs";
        }
        EXPECT_EQ(without_last_column(slurp((dir.path() / "B" / "dt.out").string())),
                  without_last_column(slurp((dir.path() / "A" / "dt.out").string())));
    }
}

TEST(DumpSchedule, ZeroDumpIntervalWritesOneDatabaseAtTheEnd) {
    TempDir dir;
    std::string deck = slurp(kDeck);
    const std::string output = "2.0e-5, 2.0e-5, 5.0e-4";
    deck.replace(deck.find(output), output.size(), "2.0e-5, 2.0e-5, 0");
    std::ofstream(dir.path() / "zero.k") << deck;
    fs::create_directory(dir.path() / "out");
    const auto res = run_program(TERVANE_EXE, {"-i", "zero.k", "-o", "out"}, dir.str());
    ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
    EXPECT_EQ(names_in(dir.path() / "out", "tervane_database"),
              (std::vector<std::string>{"tervane_database01.bin", "tervane_database01.dat"}));
}

TEST(DumpSchedule, DumpThatCannotBeWrittenStopsTheRunWithoutAPartialPair) {
    TempDir dir;
    // The temporary name of database 02 is taken by a folder.
    fs::create_directories(dir.path() / "out" / "tervane_database02.bin.tmp");
    const auto res = run_program(TERVANE_EXE, {"-i", kDeck, "-o", "out"}, dir.str());
    EXPECT_EQ(res.exitCode, 1);
    EXPECT_NE(res.err.find(" Error: dump 02 at time 1.00"), std::string::npos) << res.err;
    EXPECT_NE(res.err.find("could not be written: out/tervane_database02.bin.tmp: Is a directory"),
              std::string::npos)
        << res.err;
    EXPECT_EQ(names_in(dir.path() / "out", "tervane_database"),
              (std::vector<std::string>{"tervane_database01.bin", "tervane_database01.dat",
                                        "tervane_database02.bin.tmp"}));
}

} // namespace
