/*
 * Runs the echo writers against real files and compares the complete contents, blanks included.
 * The fixture opens a text unit and a binary unit in a temporary directory, a test calls the
 * writers, and echo() or bnfo() flushes the unit and reads its file back. Output piles up during a
 * test, so the order of the calls fixes the expected text. The two global switches and the node id
 * map are shared state; engine_reset runs before and after each fixture test.
 */
#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/node_ids.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace tervane;
using tervane::testing::slurp;

namespace {

// The length equals the label width of 30 passed below, so the label is neither padded nor cut,
// and its trailing blanks leave a column for a minus sign.
const std::string kLabel = "  Number of nodes             "; // 30 characters

// Empty pools holding just the node id map ip_node_i2u (user id of internal node k at k).
void node_ids_set(const std::vector<std::int32_t>& ids) {
    // Clears every pool, not just the map, so nothing a test stored earlier may be needed after
    // this call.
    pools_reset();
    if (ids.empty()) return;
    db_resize(ip_node_i2u, 0, static_cast<std::int64_t>(ids.size()));
    // Pool entries count from 1 and ids from 0: with {101, 102, 103}, node 1 gets 101 and node 3
    // gets 103.
    for (std::size_t k = 0; k < ids.size(); ++k)
        at(ip_node_i2u, static_cast<std::int64_t>(k) + 1) = ids[k];
}

class Echo : public ::testing::Test {
  protected:
    // A failed open is a fatal failure in SetUp, after which GoogleTest skips the test body, so no
    // test writes to a unit that did not open.
    void SetUp() override {
        engine_reset();
        ASSERT_TRUE(io::unit_open(kEchoUnit, dir_.str() + "/tervane.info", io::OpenMode::Replace));
        ASSERT_TRUE(io::unit_open(kBinaryInfoUnit, dir_.str() + "/tervane.bnfo",
                                  io::OpenMode::Replace, true));
    }
    void TearDown() override { engine_reset(); }
    // The flush has to come before the read, because slurp sees only what has reached the file.
    // The unit stays open, so a test can write more and call this again.
    std::string echo() {
        io::unit_flush(kEchoUnit);
        return slurp(dir_.str() + "/tervane.info");
    }
    std::string bnfo() {
        io::unit_flush(kBinaryInfoUnit);
        return slurp(dir_.str() + "/tervane.bnfo");
    }

    // As a member it is destroyed after TearDown, so the directory still exists while engine_reset
    // runs.
    tervane::testing::TempDir dir_;
};

// Expected texts are what gfortran writes for the same rule (f12.d with trailing zeros
// removed, or 1p,e12.4).
TEST(EchoRealText, FixedOrExponentForm) {
    struct Case {
        double x;
        const char* want;
    };
    // The form is chosen from the value before rounding: 9999.9999 is below 1.0e4, so it stays
    // fixed and prints as 10000.0, while 1.0e4 itself takes the exponent form. At the small end
    // 1.0e-5 is still fixed and 5.0e-6 is not. Stripping zeros leaves one digit after the point,
    // and a three-digit exponent pushes out the E, as in 1.0000+100.
    const Case cases[] = {
        {0.0, "0.0"},
        {1.5, "1.5"},
        {9999.0, "9999.0"},
        {1234.5, "1234.5"},
        {0.001, "0.001"},
        {-2.5e-5, "-0.000025"},
        {1.0e4, "1.0000E+04"},
        {1.0e-5, "0.00001"},
        {5.0e-6, "5.0000E-06"},
        {-1.5, "-1.5"},
        {9999.9999, "10000.0"},
        {0.1, "0.1"},
        {123.456789, "123.457"},
        {3.14159265358979, "3.14159"},
        {-0.000123456789, "-0.00012346"},
        {2.0e4, "2.0000E+04"},
        {-3.14159e-6, "-3.1416E-06"},
        {1.0e100, "1.0000+100"},
        {-1.0e-100, "-1.0000-100"},
        {12345678.9, "1.2346E+07"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(echo_real_text(c.x), c.want) << c.x;
}

TEST_F(Echo, LabelledLinesAndTitles) {
    // With 0 as the last argument only the text is written; the calls with 20 add the value.
    echo_title("[ GEOMETRIES ]", 0, 14, 0);
    echo_blank();
    echo_title(kLabel, 12, 30, 20);
    // The minus sign replaces the last blank of the label, in column 30, so the digits of -7 start
    // in column 31 just like those of 12.
    echo_title(kLabel, -7, 30, 20);
    // The ten digits and sign of this value do not fit, so ten asterisks follow the full label.
    echo_title(kLabel, std::numeric_limits<std::int32_t>::min(), 30, 20);
    echo_real(kLabel, 1.5, 30);
    echo_real(kLabel, -1.5, 30);
    echo_real("  Scale", 2.0e4, 10); // a short label is right-aligned
    echo_real("  A very long label that is cut", 1.0, 8);
    echo_title("ignored", 0, 0, 0); // width 0: an empty line
    // Blanks around the text are dropped. The last argument limits how much of it is read: 6 keeps
    // MMTONS out of the longer text below, and an all-blank text leaves the bare label with its
    // trailing blanks.
    echo_string(kLabel, "   MMTONS   ", 30, 12);
    echo_string(kLabel, "MMTONS and more", 30, 6);
    echo_string(kLabel, "      ", 30, 6);
    echo_string(kLabel, "-negative text", 30, 14); // no minus rule for texts
    const double v[] = {1.0, -2.5, 3.0e-7};
    // Lists use the exponent form even for 1.0, which echo_real would print as 1.0. Values after
    // the first fill 12 columns each, and a leading negative value again puts its sign in column
    // 30.
    echo_real_list(kLabel, v, 30, 3);
    echo_real_list(kLabel, std::span<const double>(v + 1, 1), 30, 1);
    EXPECT_EQ(echo(), "[ GEOMETRIES ]\n"
                      "\n"
                      "  Number of nodes             12\n"
                      "  Number of nodes            -7\n"
                      "  Number of nodes             **********\n"
                      "  Number of nodes             1.5\n"
                      "  Number of nodes            -1.5\n"
                      "     Scale2.0000E+04\n"
                      "  A very1.0\n"
                      "\n"
                      "  Number of nodes             MMTONS\n"
                      "  Number of nodes             MMTONS\n"
                      "  Number of nodes             \n"
                      "  Number of nodes             -negative text\n"
                      "  Number of nodes             1.0000E+00 -2.5000E+00  3.0000E-07\n"
                      "  Number of nodes            -2.5000E+00\n");
}

TEST_F(Echo, SwitchesSilenceTheWriters) {
    const std::int32_t ids[] = {1, 2, 3};
    // Muting stops titles, reals and strings, but blank lines, integer ranges and binary records
    // are still written.
    echo_muted = 1;
    echo_title("[ MUTED ]", 0, 9, 0);
    echo_real(kLabel, 1.0, 30);
    echo_string(kLabel, "x", 30, 1);
    echo_blank();
    echo_int_ranges(ids, 1, 3, 0);
    bnfo_write_ints(2001, 1, ids, 3);
    EXPECT_EQ(echo(), "\n  1..3" + std::string(96, ' ') + "\n");
    // One record: a 4-byte length, two 4-byte header words, three 4-byte integers and the length
    // again, 28 bytes in all.
    EXPECT_EQ(bnfo().size(), 4u + 8 + 12 + 4);

    echo_muted = 0;
    // This switch stops the text and binary writers called below, so both files must still hold
    // just what the muted half wrote. It is left at 0 when the test ends.
    echo_enabled = 0;
    const double v[] = {1.0};
    echo_title("[ OFF ]", 0, 7, 0);
    echo_real(kLabel, 1.0, 30);
    echo_string(kLabel, "x", 30, 1);
    echo_blank();
    echo_real_list(kLabel, v, 30, 1);
    echo_int_list(ids, 1, 3, 0);
    echo_int_ranges(ids, 1, 3, 0);
    bnfo_write_ints(2001, 1, ids, 3);
    bnfo_write_reals(4004, 0, std::vector<float>{1.0f}, 1);
    EXPECT_EQ(echo(), "\n  1..3" + std::string(96, ' ') + "\n");
    EXPECT_EQ(bnfo().size(), 4u + 8 + 12 + 4);
}

TEST_F(Echo, IntegerListsEightToALine) {
    std::vector<std::int32_t> v;
    for (int i = 1; i <= 9; ++i)
        v.push_back(i * 11);
    // Each value takes 10 columns, so nine values fill one line of eight and leave one for a
    // second line.
    echo_int_list(v, 1, 9, 0);
    echo_int_list(v, 9, 1, 0); // falling order
    echo_int_list(v, 1, 0, 0); // last index 0: nothing
    echo_int_list(v, 1, 2, 2); // unknown mode: nothing
    node_ids_set({101, 102, 103});
    const std::int32_t nodes[] = {3, 0, 1};
    echo_int_list(nodes, 1, 3, 1); // node indices as user ids, index 0 as 0
    // -2000000000 needs 11 characters and becomes ten asterisks; 2147483647 fills its 10 columns
    // exactly, with no blank before it.
    const std::int32_t wide[] = {-2000000000, 2147483647};
    echo_int_list(wide, 1, 2, 0);
    EXPECT_EQ(echo(), "        11        22        33        44        55        66        77"
                      "        88\n"
                      "        99\n"
                      "        99        88        77        66        55        44        33"
                      "        22\n"
                      "        11\n"
                      "       103         0       101\n"
                      "**********2147483647\n");
}

TEST_F(Echo, IntegerRanges) {
    const auto lines = [this](std::vector<std::int32_t> v, std::int32_t first, std::int32_t last,
                              std::int32_t ids = 0) {
        // Reopening with Replace empties the file, so each call returns only the lines it wrote
        // itself.
        io::unit_close(kEchoUnit);
        io::unit_open(kEchoUnit, dir_.str() + "/tervane.info", io::OpenMode::Replace);
        echo_int_ranges(v, first, last, ids);
        std::string e = echo();
        // Each line is two blanks and a 100-character text; give back the texts trimmed.
        std::string out;
        for (std::size_t p = 0; p < e.size();) {
            const std::size_t q = e.find('\n', p);
            EXPECT_EQ(q - p, 102u);
            std::string t = e.substr(p + 2, q - p - 2);
            // For an all-blank text find_last_not_of gives npos, and npos + 1 wraps to 0, so the
            // whole text is erased.
            t.erase(t.find_last_not_of(' ') + 1);
            out += t + "|";
            p = q + 1;
        }
        return out;
    };
    // Three or more consecutive values collapse to a range; a pair such as 9, 10 is written out.
    EXPECT_EQ(lines({3, 4, 5, 6, 9, 10, 12}, 1, 7), "3..6, 9, 10, 12|");
    EXPECT_EQ(lines({1, 2, 4, 5, 6, 8}, 1, 6), "1, 2, 4..6, 8|");
    EXPECT_EQ(lines({42}, 1, 1), "42|");
    EXPECT_EQ(lines({6, 5, 4, 3}, 4, 1), "3..6|"); // falling index order, rising values
    EXPECT_EQ(lines({1, 2, 3}, 1, 0), "");
    // A value has 8 characters at most: 123456789 has nine digits and -12345678 nine with its
    // sign, so both become asterisks.
    EXPECT_EQ(lines({123456789, -12345678, 7}, 1, 3), "********, ********, 7|");
    node_ids_set({10, 11, 12, 40});
    // Runs are found in the user ids, not in the indices: nodes 1 to 4 are consecutive, but their
    // ids break before 40.
    EXPECT_EQ(lines({1, 2, 3, 4}, 1, 4, 1), "10..12, 40|");

    // A long list wraps before the value that starts a run once 71 characters are reached;
    // every value appears exactly once.
    std::vector<std::int32_t> v;
    // Steps of 3 keep the values from forming a run, so each one is written separately.
    for (int i = 0; i < 40; ++i)
        v.push_back(1000 + 3 * i);
    const std::string got = lines(v, 1, 40);
    std::string want, line;
    for (int i = 0; i < 40; ++i) {
        // The length is tested before a value is added. Twelve values take 4 + 11 * 6 = 70
        // characters, so a thirteenth still joins and makes 76; the next one starts a new line.
        if (line.size() >= 71) {
            want += line + "|";
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + std::to_string(1000 + 3 * i);
    }
    want += line + "|";
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.substr(0, 77), "1000, 1003, 1006, 1009, 1012, 1015, 1018, 1021, 1024, 1027, "
                                 "1030, 1033, 1036|");
}

TEST_F(Echo, BinaryInfoRecords) {
    const std::int32_t ints[] = {7, -8, 9};
    const float reals[] = {1.5f, -2.0f};
    bnfo_write_ints(2001, 12, ints, 3);
    // A count of zero or below still writes a record, holding only the two header words, so its
    // length is 8.
    bnfo_write_ints(1001, 0, ints, 0);
    bnfo_write_ints(1001, 0, ints, -4);
    bnfo_write_reals(4004, 3, reals, 2);
    const std::string b = bnfo();
    std::vector<std::int32_t> words(b.size() / 4);
    // Must hold before the copy: words has the size rounded down to whole words, and leftover
    // bytes would be written past its end.
    ASSERT_EQ(b.size() % 4, 0u);
    std::memcpy(words.data(), b.data(), b.size());
    float r[2];
    // The records before the reals take 7 + 4 + 4 words, and the last record's length and header
    // three more, so the first real is word 18.
    std::memcpy(r, b.data() + 4 * 18, 8);
    const std::vector<std::int32_t> head = {20, 2001, 12, 7,    -8, 9, 20, 8,    1001,
                                            0,  8,    8,  1001, 0,  8, 16, 4004, 3};
    EXPECT_EQ(std::vector<std::int32_t>(words.begin(), words.begin() + 18), head);
    EXPECT_EQ(r[0], 1.5f);
    EXPECT_EQ(r[1], -2.0f);
    EXPECT_EQ(words.back(), 16);
    EXPECT_EQ(words.size(), 21u);
}

} // namespace
