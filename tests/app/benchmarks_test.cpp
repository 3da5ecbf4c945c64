/*
 * Checks how a benchmark id becomes a test number and a GPU device, and how these two select the
 * deck text that a run reads. The id parser is tried alone on a table of ids, the registry's text
 * is compared with the fixture decks, and benchmark_input joins both steps by writing the deck to
 * a new file. That file lands in the current directory, so the tests that call it first move into
 * a temporary folder.
 */
#include "app/benchmarks.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace tervane;
using tervane::testing::ScopedCwd;
using tervane::testing::slurp;
using tervane::testing::TempDir;

TEST(Benchmarks, IdParsing) {
    struct Row { const char* id; int test; int device; const char* error; };
    // A bare g gives device 0, a number after g is kept even when negative (g-5t3 gives -5), and a
    // prefix without g, as in xyzt4, leaves -1. Digits stop at the first other character, so t2abc
    // is test 2. t99 parses: whether the test exists is settled later, by the registry.
    const Row rows[] = {
        {"t1", 1, -1, nullptr},   {"gt1", 1, 0, nullptr},   {"g2t1", 1, 2, nullptr},
        {"g-1t3", 3, -1, nullptr}, {"g-5t3", 3, -5, nullptr}, {"xyzt4", 4, -1, nullptr},
        {"t2abc", 2, -1, nullptr}, {"t99", 99, -1, nullptr},
        {"", 0, 0, "Invalid benchmark test id"},   {"x", 0, 0, "Invalid benchmark test id"},
        {"t0", 0, 0, "Invalid benchmark test id"}, {"t-3", 0, 0, "Invalid benchmark test id"},
        {"tx", 0, 0, "Invalid benchmark test id"}, {"t", 0, 0, "No benchmark test selected"},
        {"t1g", 0, 0, "Invalid benchmark device configuration"},
        {"g2xt1", 0, 0, "Invalid benchmark device configuration"},
    };
    for (const Row& r : rows) {
        if (r.error) {
            try {
                BenchmarkId::parse(r.id);
                // ADD_FAILURE does not leave the test, so the rows after a wrongly accepted id are
                // still tried.
                ADD_FAILURE() << r.id << " accepted";
            } catch (const BenchmarkError& e) {
                EXPECT_STREQ(e.what(), r.error) << r.id;
            }
            continue;
        }
        const BenchmarkId id = BenchmarkId::parse(r.id);
        EXPECT_EQ(id.testId, r.test) << r.id;
        EXPECT_EQ(id.device, r.device) << r.id;
    }
}

// The decks must read exactly as the fixture files, byte for byte (blanks at line ends too).
TEST(Benchmarks, DecksMatchFixtures) {
    BenchmarkRegistry reg;
    for (int k = 1; k <= 8; ++k) {
        std::string text;
        ASSERT_TRUE(reg.deckText(k, -1, text));
        const std::string want =
            slurp(std::string(TERVANE_TEST_DECKS) + "/benchmark/t" + std::to_string(k) + ".k");
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(text, want) << "test " << k;
    }
    std::string text;
    EXPECT_FALSE(reg.deckText(9, -1, text));
    ASSERT_TRUE(reg.deckText(1, 0, text));
    // Device 0 adds only the *GPU block; a device number above it, here 2, also gets a *GPU_DEVICE
    // block.
    EXPECT_EQ(text.substr(0, 16), "*GPU\n1, 1, 1, 1\n");
    EXPECT_EQ(text.find("*GPU_DEVICE"), std::string::npos);
    ASSERT_TRUE(reg.deckText(1, 2, text));
    EXPECT_EQ(text.substr(0, 30), "*GPU\n1, 1, 1, 1\n*GPU_DEVICE\n2\n");
}

TEST(Benchmarks, GeneratedFile) {
    TempDir dir;
    ScopedCwd cwd(dir.path());
    const std::string a = benchmark_input("g2t1");
    const std::string b = benchmark_input("t1");
    ASSERT_EQ(a.size(), 20u);
    // Names differ from call to call, so two decks made in one folder do not overwrite each other.
    EXPECT_NE(a, b);
    for (char c : a) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << a;
    EXPECT_EQ(a.find('.'), std::string::npos);
    std::string want;
    BenchmarkRegistry().deckText(1, 2, want);
    EXPECT_EQ(slurp(a), want);
    EXPECT_THROW(benchmark_input("t9"), BenchmarkError);
}

TEST(Benchmarks, UnwritableFolderIsAnError) {
    TempDir dir;
    const auto sub = dir.path() / "gone";
    std::filesystem::create_directory(sub);
    ScopedCwd cwd(sub);
    // The process now stands in a removed directory, where no file can be created.
    std::filesystem::remove(sub);
    EXPECT_THROW(benchmark_input("t1"), BenchmarkError);
}

TEST(Benchmarks, Listing) {
    std::ostringstream out;
    print_benchmark_usage(out);
    EXPECT_EQ(out.str(),
              "Usage: tervane --benchmark [options]\n\n"
              "Options:\n"
              "  t<id>            Start test <id>\n"
              "  gt<id>           Start test <id> with GPU acceleration\n"
              "  g<device>t<id>   Start test <id> with GPU acceleration on device <device>\n\n"
              "Tests (8):\n"
              "  1: Linear elements\n"
              "  2: Quadratic elements\n"
              "  3: Cubic elements\n"
              "  4: Particle blast with element structure\n"
              "  5: Particle blast without element structure\n"
              "  6: Smoothed-particle hydrodynamics\n"
              "  7: Contact test 1\n"
              "  8: Contact test 2\n");
}
