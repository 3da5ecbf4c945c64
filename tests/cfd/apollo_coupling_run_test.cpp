// Whole runs coupled with a stand-in for the outside blast solver: a thread of the test answers
// every structure file with a pressure on each triangle, or with a wrong count, or not at all.
#include "support/deck_run.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tervane::testing::data_lines;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;

const std::string kDeck = TERVANE_SOURCE_DIR "/tests/decks/cfd/apollo_block.k";

std::int32_t int_at(const std::string& b, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Answers each "<stem>.fsi" in folder: removes it and writes "<stem>.pre" whole at once, with
// the pressure on every triangle and count + extra_count as the triangle count.
struct Peer {
    fs::path folder;
    float pressure = 1.0e5f, dt_a = 1.0f, length = 0.0f;
    std::int32_t steps = 1, extra_count = 0;
    std::atomic<bool> stop{false};
    std::vector<std::int32_t> counts, subcycles;
    std::vector<std::size_t> sizes;
    std::thread thread;

    void start() {
        thread = std::thread([this] {
            const fs::path fsi = folder / "exchange.fsi", pre = folder / "exchange.pre";
            while (!stop) {
                std::error_code ec;
                if (!fs::exists(fsi, ec)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
                const std::string b = slurp(fsi.string());
                fs::remove(fsi, ec);
                if (b.size() < 24) continue;
                float t;
                std::memcpy(&t, b.data(), 4);
                const std::int32_t n = int_at(b, 20);
                counts.push_back(n);
                subcycles.push_back(int_at(b, 16));
                sizes.push_back(b.size());
                std::string out(20 + 4 * static_cast<std::size_t>(n), '\0');
                const float head[3] = {t, dt_a, length};
                std::memcpy(out.data(), head, 12);
                const std::int32_t ints[2] = {steps, n + extra_count};
                std::memcpy(out.data() + 12, ints, 8);
                for (std::int32_t k = 0; k < n; ++k)
                    std::memcpy(out.data() + 20 + 4 * k, &pressure, 4);
                const fs::path part = folder / "exchange.pre.part";
                std::ofstream(part, std::ios::binary) << out;
                fs::rename(part, pre, ec);
            }
        });
    }
    ~Peer() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

std::vector<double> fields(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    for (double x; in >> x;)
        v.push_back(x);
    return v;
}

// Runs the block deck (with the card line replaced when given) from model/deck.k under a
// temporary folder, so that the exchange files land beside the deck, not in the working folder.
tervane::testing::ProgramResult run_block(const TempDir& dir, Peer* peer,
                                          const std::string& card = "") {
    std::string deck = slurp(kDeck);
    if (!card.empty()) {
        const std::string from = "3, 1, 0, 0.0, 0.0, 5.0, 0.0, 0.0";
        deck.replace(deck.find(from), from.size(), card);
    }
    fs::create_directories(dir.path() / "model");
    fs::create_directories(dir.path() / "out");
    std::ofstream(dir.path() / "model" / "deck.k") << deck;
    if (peer != nullptr) {
        peer->folder = dir.path() / "model";
        peer->start();
    }
    auto r = run_program(TERVANE_EXE, {"-i", "model/deck.k", "-o", "out"}, dir.str());
    if (peer != nullptr) {
        peer->stop = true;
        peer->thread.join();
    }
    return r;
}

// 1e5 Pa on every triangle of the held 0.1 x 0.1 m top face: a force of 1000 N. The peer's
// answer at t_A = 0 with a step of 1 s asks for one exchange only; its length 0 sets no cap.
TEST(ApolloCouplingRun, HeldFaceTakesThePeersPressure) {
    TempDir dir;
    Peer peer;
    const auto r = run_block(dir, &peer);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(peer.counts.size(), 1u);
    EXPECT_EQ(peer.counts[0], 8); // four quadrilaterals, two triangles each
    EXPECT_EQ(peer.sizes[0], 24u + 88u * 8u);
    EXPECT_EQ(peer.subcycles[0], 1); // 0 on the card
    EXPECT_FALSE(fs::exists(dir.path() / "model" / "exchange.pre"));
    const std::vector<std::string> lines =
        data_lines(slurp((dir.path() / "out" / "apollo.out").string()));
    ASSERT_GT(lines.size(), 2u);
    const std::vector<double> v = fields(lines.back());
    ASSERT_EQ(v.size(), 7u) << lines.back();
    EXPECT_GT(v[0], 0.5e-4); // the last cycle's time
    EXPECT_NEAR(std::hypot(v[1], v[2], v[3]), 1000.0, 1.0e-5 * 1000.0);
    EXPECT_NEAR(v[3], 1000.0, 1.0e-5 * 1000.0); // the face's outward normal is +z
    EXPECT_NEAR(v[4], 1.0e5, 1.0);
    EXPECT_NEAR(v[5], 1.0e5, 1.0);
    EXPECT_NEAR(v[6], 0.01, 1.0e-7);
    // The echo: the end time 0 stands for no end, the subcycles as given.
    const std::string info = slurp((dir.path() / "out" / "tervane.info").string());
    EXPECT_NE(info.find("[ APOLLO COUPLING ]"), std::string::npos);
    const std::size_t end = info.find("  Coupling end time");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(info.substr(end, 60).find("E+20"), std::string::npos) << info.substr(end, 60);
}

// The peer's step caps the time step: n_A dt_A = 2e-6 s while the block alone would take
// about 9e-6 s.
TEST(ApolloCouplingRun, PeersStepCapsTheTimeStep) {
    TempDir dir;
    Peer peer;
    peer.dt_a = 2.0e-6f;
    peer.length = 1.0f;
    peer.steps = 1;
    // An exchange every 2e-6 s up to the coupling end time of 1e-5 s; the cap stays after it.
    const auto r = run_block(dir, &peer, "3, 1, 0, 0.0, 1.0e-5, 5.0, 0.0, 0.0");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_GE(peer.counts.size(), 2u);
    const std::vector<std::string> lines =
        data_lines(slurp((dir.path() / "out" / "apollo.out").string()));
    ASSERT_GT(lines.size(), 10u);
    const double t1 = fields(lines[lines.size() / 2])[0];
    const double t2 = fields(lines[lines.size() / 2 + 1])[0];
    EXPECT_GT(t2 - t1, 0.0);
    EXPECT_LE(t2 - t1, 2.0e-6 * (1.0 + 1.0e-6));
}

TEST(ApolloCouplingRun, WrongCountOrNoAnswerEndTheRun) {
    {
        TempDir dir;
        Peer peer;
        peer.extra_count = 1;
        const auto r = run_block(dir, &peer);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("Error: Mismatch in triangle count TERVANE/APOLLO"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("exchange.pre"), std::string::npos) << r.out;
    }
    {
        TempDir dir;
        const auto r = run_block(dir, nullptr, "3, 1, 0, 0.0, 0.0, 0.0, 0.0, 0.0");
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(" Waiting for APOLLO at time"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Error: no answer from APOLLO in"), std::string::npos) << r.out;
        // The structure file stays for the peer that never came.
        EXPECT_TRUE(fs::exists(dir.path() / "model" / "exchange.fsi"));
    }
    {
        // A structure file nobody took is never overwritten.
        TempDir dir;
        fs::create_directories(dir.path() / "model");
        std::ofstream(dir.path() / "model" / "exchange.fsi") << "old";
        const auto r = run_block(dir, nullptr);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("exchange.fsi is still there"), std::string::npos) << r.out;
        EXPECT_EQ(slurp((dir.path() / "model" / "exchange.fsi").string()), "old");
    }
}

} // namespace
