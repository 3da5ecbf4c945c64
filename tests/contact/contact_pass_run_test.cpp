// Whole runs with penalty contact: a bar bouncing off a held block and two bars meeting end to
// end. The checks are physical: momentum reversal within the restitution range, no energy
// gained beyond a small allowance, the impulse through the held nodes equal to the momentum
// change, and penetration bounded by the penalty stiffness.

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using tervane::testing::run_program;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kDecks = TERVANE_TEST_DECKS;

// Bar: 0.01 x 0.01 x 0.05 m of steel at 10 m/s.
constexpr double kBarMass = 7850.0 * 0.01 * 0.01 * 0.05;
constexpr double kBarMomentum = kBarMass * 10.0;
constexpr double kBarEnergy = 0.5 * kBarMass * 100.0;

struct DeckRun {
    TempDir dir;
    tervane::testing::ProgramResult res;
    // Data rows of a text result file, split into fields.
    std::vector<std::vector<std::string>> rows(const std::string& name) const {
        std::ifstream in(dir.str() + "/out/" + name);
        std::vector<std::vector<std::string>> out;
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '#') continue;
            std::istringstream s(l);
            std::vector<std::string> f;
            for (std::string w; s >> w;) f.push_back(w);
            out.push_back(f);
        }
        return out;
    }
};

void run_deck(DeckRun& r, const std::string& deck) {
    fs::create_directory(r.dir.path() / "out");
    r.res = run_program(TERVANE_EXE, {"-i", kDecks + "/contact/" + deck, "-o", "out"}, r.dir.str());
}

// The deck with texts replaced (pairs of from, to), run from the run's folder.
void run_changed_deck(DeckRun& r, const std::string& deck,
                      const std::vector<std::pair<std::string, std::string>>& changes) {
    std::ifstream in(kDecks + "/contact/" + deck);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    for (const auto& [from, to] : changes) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    fs::create_directory(r.dir.path() / "out");
    std::ofstream(r.dir.path() / "deck.k") << text;
    r.res = run_program(TERVANE_EXE, {"-i", "deck.k", "-o", "out"}, r.dir.str());
}

double num(const std::vector<std::string>& row, std::size_t k) {
    return std::stod(row.at(k));
}

// part.out fields: 6 kinetic energy, 9 elastic energy, 15..17 momentum x, y, z.
constexpr std::size_t kKinetic = 6, kElastic = 9, kMomX = 15, kMomY = 16, kMomZ = 17;

// energy.out fields: 14..16 contact elastic, friction and damping energy; the balance is last.
constexpr std::size_t kContactElastic = 14, kContactFriction = 15, kContactDamping = 16;

// The energy balance (last field of energy.out) starts at the bodies' kinetic energy. What the
// bodies hand to the contact, stored in its springs or dissipated by its damping and friction,
// is booked in the contact columns, so the balance stays near its start before, during and
// after contact; left out, it would fall by the contact's energy (6 % of the incoming energy
// for the two bars, 13 % for the bar on the block). The band allows for the sharp impact's
// ringing in these coarse bars. Apart from that, contact never creates energy: the bodies' own
// energy (the balance without the contact columns) never rises above what they brought in by
// more than the integration's own small fluctuation.
void expect_balance_kept(const DeckRun& r, double incoming) {
    const auto rows = r.rows("energy.out");
    ASSERT_GT(rows.size(), 10u);
    EXPECT_NEAR(num(rows.front(), rows.front().size() - 1), incoming, 1e-3 * incoming);
    double dissipated = 0.0;
    for (const auto& row : rows) {
        const double balance = num(row, row.size() - 1);
        EXPECT_NEAR(balance, incoming, 0.06 * incoming) << "at " << row[0];
        const double contact =
            num(row, kContactElastic) + num(row, kContactFriction) + num(row, kContactDamping);
        EXPECT_LE(balance - contact, 1.02 * incoming) << "at " << row[0];
        // Dissipated contact work is a running total: it never shrinks.
        const double d = num(row, kContactFriction) + num(row, kContactDamping);
        EXPECT_GE(d, dissipated * (1.0 - 1e-5)) << "at " << row[0];
        dissipated = std::max(dissipated, d);
    }
    EXPECT_GT(dissipated, 0.0);
}

} // namespace

TEST(ContactPassRun, BarBouncesOffAHeldBlock) {
    DeckRun r;
    run_deck(r, "bar_onto_block.k");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    EXPECT_NE(r.res.out.find(" contact update"), std::string::npos) << r.res.out;

    std::vector<std::vector<std::string>> bar;
    for (const auto& row : r.rows("part.out"))
        if (row.at(1) == "1") bar.push_back(row);
    ASSERT_GT(bar.size(), 10u);
    for (const auto& row : bar) {
        EXPECT_LE(std::fabs(num(row, kMomX)), 4e-5) << row[0];
        EXPECT_LE(std::fabs(num(row, kMomY)), 4e-5) << row[0];
    }
    const auto& last = bar.back();
    // Restitution between 0.8 and 1.
    EXPECT_GE(num(last, kMomZ), 0.8 * kBarMomentum);
    EXPECT_LE(num(last, kMomZ), kBarMomentum);
    EXPECT_LE(num(last, kKinetic) + num(last, kElastic), 1.02 * kBarEnergy);
    expect_balance_kept(r, kBarEnergy);

    // The impulse through the held block's nodes is the bar's momentum change.
    const auto held = r.rows("prescribed.out");
    ASSERT_GT(held.size(), 10u);
    double impulse = 0.0;
    for (std::size_t k = 1; k < held.size(); ++k)
        impulse += 0.5 * (num(held[k], 8) + num(held[k - 1], 8)) * (num(held[k], 0) - num(held[k - 1], 0));
    const double change = num(last, kMomZ) - num(bar.front(), kMomZ);
    EXPECT_NEAR(impulse, change, 0.02 * std::fabs(change));

    // The bar's lowest corner never sinks deeper than the penalty allows.
    const auto node = r.rows("node.out");
    ASSERT_FALSE(node.empty());
    for (const auto& row : node) EXPECT_GE(num(row, 4), -2.0e-5) << row[0];

    // contact.out: one line of the 20 columns per text-output time for contact 1. The z force
    // carries the same momentum change; while the bodies press, the penetration, the node that
    // penetrates most (a bar node: ids 1 to 99), the node setting the step, the stored energy
    // and the area are there; no heat crosses this contact.
    const auto lines = r.rows("contact.out");
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines.size(), r.rows("energy.out").size());
    double contact_impulse = 0.0;
    int pressing = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto& row = lines[k];
        ASSERT_EQ(row.size(), 20u) << row[0];
        EXPECT_EQ(row[1], "1");
        EXPECT_EQ(num(row, 18), 0.0) << row[0];
        if (k > 0)
            contact_impulse +=
                0.5 * (num(row, 4) + num(lines[k - 1], 4)) * (num(row, 0) - num(lines[k - 1], 0));
        if (num(row, 4) == 0.0) continue;
        ++pressing;
        EXPECT_GT(num(row, 14), 0.0) << row[0];
        EXPECT_GE(std::stoi(row[16]), 1) << row[0];
        EXPECT_LE(std::stoi(row[16]), 99) << row[0];
        EXPECT_GE(std::stoi(row[17]), 1) << row[0];
        EXPECT_LT(num(row, 13), 1.0e-5) << row[0];
        EXPECT_GE(num(row, 5), 0.0) << row[0];
        EXPECT_GT(num(row, 19), 0.0) << row[0];
    }
    EXPECT_GT(pressing, 10);
    EXPECT_NEAR(contact_impulse, change, 0.05 * std::fabs(change));
}

TEST(ContactPassRun, TwoBarsMeetingKeepMomentumBalanced) {
    DeckRun r;
    run_deck(r, "two_bars.k");
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    std::map<std::string, std::map<std::string, double>> at_time;
    std::vector<std::string> times;
    for (const auto& row : r.rows("part.out")) {
        if (at_time.find(row[0]) == at_time.end()) times.push_back(row[0]);
        at_time[row[0]][row[1]] = num(row, kMomZ);
    }
    ASSERT_GT(times.size(), 10u);
    for (const auto& t : times) {
        const auto& m = at_time[t];
        ASSERT_TRUE(m.count("1") && m.count("2")) << t;
        EXPECT_NEAR(m.at("1") + m.at("2"), 0.0, 4e-5) << t;
    }
    // Each bar reverses with a restitution between 0.8 and 1: never more than it brought in.
    const auto& end = at_time[times.back()];
    EXPECT_GE(end.at("1"), 0.8 * kBarMomentum);
    EXPECT_LE(end.at("1"), kBarMomentum);
    EXPECT_LE(end.at("2"), -0.8 * kBarMomentum);
    EXPECT_GE(end.at("2"), -kBarMomentum);
    expect_balance_kept(r, 2.0 * kBarEnergy);
}

// A contact acts only between its activation and deactivation times: the bar (impact at about
// 10 us) is stopped by a contact active then, and sinks into the block when it is not.
TEST(ContactPassRun, ActivationWindowDecidesWhetherTheBarIsStopped) {
    const struct {
        const char* window; // activation, deactivation time
        bool stopped;
    } cases[] = {
        {"5.0e-6, 1.0", true},
        {"0.0, 5.0e-6", false},  // switched off before the impact
        {"3.0e-5, 1.0", false},  // switched on once the bar is deep inside
    };
    for (const auto& c : cases) {
        DeckRun r;
        run_changed_deck(r, "bar_onto_block.k",
                         {{"P, 1, P, 2, 0.0, 1.0e14", std::string("P, 1, P, 2, 0.0, 1.0e14, ") + c.window}});
        ASSERT_EQ(r.res.exitCode, 0) << c.window << r.res.out << r.res.err;
        double lowest = 1.0;
        for (const auto& row : r.rows("node.out")) lowest = std::min(lowest, num(row, 4));
        if (c.stopped) {
            EXPECT_GE(lowest, -2.0e-5) << c.window;
        } else {
            EXPECT_LT(lowest, -2.0e-4) << c.window;
        }
    }
}

// A bar striking the block obliquely (2 m/s along x): without friction it keeps its sliding
// momentum; with Coulomb friction it loses some, never more than the friction coefficient times
// the normal impulse.
TEST(ContactPassRun, FrictionBoundsTheSlidingMomentumLoss) {
    const double slide = kBarMass * 2.0;
    for (const double mu : {0.0, 0.3}) {
        DeckRun oblique;
        char contact[64];
        std::snprintf(contact, sizeof contact, "P, 1, P, 2, %.1f, 1.0e14", mu);
        run_changed_deck(oblique, "bar_onto_block.k",
                         {{"P, 1, P, 2, 0.0, 1.0e14", contact},
                          {"P, 1, 0.0, 0.0, -10.0", "P, 1, 2.0, 0.0, -10.0"}});
        ASSERT_EQ(oblique.res.exitCode, 0) << mu << oblique.res.err;

        std::vector<std::vector<std::string>> bar;
        for (const auto& row : oblique.rows("part.out"))
            if (row.at(1) == "1") bar.push_back(row);
        ASSERT_GT(bar.size(), 10u);
        const double loss = slide - num(bar.back(), kMomX);
        const double normal = num(bar.back(), kMomZ) - num(bar.front(), kMomZ);
        EXPECT_GT(normal, 0.8 * kBarMomentum) << mu;
        // Friction work is booked only when there is friction.
        const auto energy = oblique.rows("energy.out");
        ASSERT_FALSE(energy.empty());
        const double friction_work = num(energy.back(), kContactFriction);
        if (mu == 0.0) {
            EXPECT_NEAR(loss, 0.0, 0.01 * slide);
            EXPECT_EQ(friction_work, 0.0);
        } else {
            EXPECT_GT(loss, 0.1 * slide) << mu;
            EXPECT_LE(loss, mu * normal) << mu;
            EXPECT_GT(friction_work, 0.0);
        }
    }
}

namespace {

// The deck with `from` replaced by `to`, or as it is when from is empty.
void run_sliding(DeckRun& r, const std::string& from = "", const std::string& to = "") {
    if (from.empty())
        run_deck(r, "bar_sliding.k");
    else
        run_changed_deck(r, "bar_sliding.k", {{from, to}});
}

std::string out_file(const DeckRun& r, const std::string& name) {
    return tervane::testing::slurp(r.dir.str() + "/out/" + name);
}

} // namespace

// The friction function runs in the contact task's own evaluator context: a function of value
// 0.3 gives the run of the coefficient 0.3, bit for bit, and one that reads the point's contact
// pressure (always positive here) sees it: min(pres, 0) is no friction at all.
TEST(ContactPassRun, FrictionFunctionsReadThePointsValues) {
    DeckRun by_function, by_value, by_pressure;
    run_sliding(by_function);
    run_sliding(by_value, "fcn(5)", "0.3");
    run_sliding(by_pressure, "\n0.3\n", "\nmin(pres, 0)\n");
    for (const DeckRun* r : {&by_function, &by_value, &by_pressure})
        ASSERT_EQ(r->res.exitCode, 0) << r->res.out << r->res.err;
    EXPECT_EQ(out_file(by_function, "part.out"), out_file(by_value, "part.out"));

    const auto last_x = [](const DeckRun& r) {
        double x = 0.0;
        for (const auto& row : r.rows("part.out"))
            if (row.at(1) == "1") x = num(row, kMomX);
        return x;
    };
    const double slide = kBarMass * 4.0;
    EXPECT_NEAR(last_x(by_pressure), slide, 0.01 * slide);
    EXPECT_LT(last_x(by_value), 0.9 * slide);
}

// Wear function 1 (of pressure and sliding speed) wears the bar's struck face: the worn
// geometry file moves nodes of the bar's end into the bar (up), the block's not at all.
TEST(ContactPassRun, WearFunctionWearsTheStrikingFace) {
    DeckRun worn;
    run_sliding(worn);
    ASSERT_EQ(worn.res.exitCode, 0) << worn.res.out << worn.res.err;
    std::ifstream in(worn.dir.str() + "/out/_contact_wear.k");
    ASSERT_TRUE(in.good());
    int moved = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("N, ", 0) != 0) continue;
        ++moved;
        // N, id, [ux*%wear_sf], [uy*%wear_sf], [uz*%wear_sf]
        std::vector<double> u;
        for (std::size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1))
            u.push_back(std::stod(line.substr(at + 1)));
        ASSERT_EQ(u.size(), 3u) << line;
        EXPECT_GT(u[2], 0.0) << line; // the bar's end face looks down: worn inwards is up
        EXPECT_LT(std::hypot(u[0], u[1]), 0.05 * u[2]) << line;
        EXPECT_LE(std::stoi(line.substr(3)), 9) << line; // the bar's lowest node layer, 3 x 3
    }
    EXPECT_GT(moved, 0);
}

// A stop raised inside the contact task (here by a friction function that only the main thread
// may evaluate) is carried out on the main thread after the wait: its message, exit status 1.
TEST(ContactPassRun, AStopInTheContactTaskEndsTheRunAfterTheWait) {
    DeckRun r;
    run_sliding(r, "\n0.3\n", "\nrnd(1)\n");
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out << r.res.err;
    EXPECT_NE(r.res.out.find("Error: Intrinsic function rnd needs the main thread"),
              std::string::npos)
        << r.res.out;
}

// dt.out without its wall-clock column (the last of every data line).
std::string without_clock(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') line.erase(line.find_last_not_of(' ', line.rfind(' ')) + 1);
        out += line + '\n';
    }
    return out;
}

// The pass on its worker beside the element phases and the same pass on the main thread
// (the test-only synchronous mode) write the same result files, bit for bit.
TEST(ContactPassRun, WorkerAndMainThreadPassesWriteTheSameFiles) {
    for (const char* deck : {"two_bars.k", "bar_sliding.k"}) {
        DeckRun worker, main_thread;
        run_deck(worker, deck);
        ::setenv("TERVANE_CONTACT_SYNC", "1", 1);
        run_deck(main_thread, deck);
        ::unsetenv("TERVANE_CONTACT_SYNC");
        ASSERT_EQ(worker.res.exitCode, 0) << deck << worker.res.err;
        ASSERT_EQ(main_thread.res.exitCode, 0) << deck << main_thread.res.err;
        for (const char* file : {"energy.out", "part.out", "dt.out", "node.out", "prescribed.out",
                                 "_contact_wear.k"}) {
            std::string a = out_file(worker, file), b = out_file(main_thread, file);
            if (std::string(file) == "dt.out") {
                a = without_clock(a);
                b = without_clock(b);
            }
            EXPECT_TRUE(a == b) << deck << ": " << file << " differs";
        }
        EXPECT_FALSE(out_file(worker, "part.out").empty()) << deck;
    }
}

// The balance's swing during the impact at the usual step is the central difference's own
// error on the penalty spring, which sets the step (at 0.9 of its stable step the kinetic
// energy of the staggered velocities is far from the spring's): at a third of that step the
// swing shrinks to about 1 %, while the contact's damping work alone is 6 % of the incoming
// energy. So nothing the contact takes or gives is left out of the balance.
TEST(ContactPassRun, AtASmallStepTheBalanceHoldsTightly) {
    DeckRun r;
    run_changed_deck(r, "two_bars.k", {{"*TIME\n6.0e-5\n", "*TIME\n6.0e-5, 0.3\n"}});
    ASSERT_EQ(r.res.exitCode, 0) << r.res.out << r.res.err;
    const auto rows = r.rows("energy.out");
    ASSERT_GT(rows.size(), 10u);
    const double incoming = 2.0 * kBarEnergy;
    for (const auto& row : rows)
        EXPECT_NEAR(num(row, row.size() - 1), incoming, 0.02 * incoming) << "at " << row[0];
    EXPECT_GT(num(rows.back(), kContactDamping), 0.03 * incoming);
}
