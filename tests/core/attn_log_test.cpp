/*
 * Writes the attention log through the free attn_ functions and parses the file back with toml++,
 * so the checks fall on what a reader gets and not on how it was written. The functions take no
 * handle, so the open log and the entry in progress are state shared across the process. An entry
 * goes through begin, adds and end, and the file is read once an end has written it. Key order is
 * checked on the raw text, the values on the parsed tables.
 */
#include "app/engine_reset.hpp"
#include "core/attn_log.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <toml++/toml.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace tervane;
using tervane::testing::slurp;

namespace {

// Each test gets its own directory, which outlives TearDown because a member is destroyed only
// with the fixture.
class AttnLog : public ::testing::Test {
  protected:
    // The reset on both sides keeps an open log from reaching the next test; Lifecycle relies on
    // starting with none open.
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
    std::string path() const { return dir_.str() + "/tervane.attn"; }
    toml::table parsed() const {
        try {
            return toml::parse_file(path());
        } catch (const toml::parse_error& e) {
            // ASSERT macros cannot be used in a function that returns a value, so the failure is
            // recorded with the file text and an empty table goes back. The callers' own ASSERTs
            // on its contents then stop the test.
            ADD_FAILURE() << e << "\n" << slurp(path());
            return {};
        }
    }
    tervane::testing::TempDir dir_;
};

// Where each key line begins in the file text, so that their order can be compared.
std::vector<std::size_t> key_positions(const std::string& text,
                                       const std::vector<std::string>& keys, std::size_t from) {
    std::vector<std::size_t> at;
    // The leading newline ties the match to the start of a line, and the " = " keeps node_set_id
    // from matching node_set_id_2. A key that is absent gives npos.
    for (const std::string& k : keys)
        at.push_back(text.find("\n" + k + " = ", from));
    return at;
}

} // namespace

TEST_F(AttnLog, TwoEntriesReadBackFieldByField) {
    // User text that looks like keys, tables and the ordering prefixes must come back as text.
    const std::string tricky = "tag = 5, pre_001_note\n[[log]]\nnote = \"x\" 'y' '''z'''";
    // The build is passed as text but is expected back as an integer.
    attn_log_open(path(), "11.0.2", "5791");
    attn_begin(12);
    // The trailing blanks of both name and value are padding and must be gone when read back.
    attn_add_string("note     ", "Suspicious time step scale factor    ");
    attn_add_real("dt_sf", 1.5);
    attn_end();
    attn_begin();
    attn_add_string("note", "Empty node set");
    attn_add_string("user text", tricky);
    const std::int32_t elements[] = {1, 2, 3, 4, 5};
    // Five values in rows of 2 give {1, 2}, {3, 4} and a short last row {5}.
    attn_add_int_array("elements", elements, 5, 2);
    const double xyz[] = {0.5, -2.0, 1.0e20};
    attn_add_real_array("xyz", xyz, 3);
    attn_add_int("node_set_id", 7);
    attn_add_int("node_set_id", 8); // a name given twice keeps both values
    attn_add_int("pre_000_tag", 3);
    attn_end();

    const toml::table doc = parsed();
    // The as_table() and as_array() calls below return null for another type, so the kinds are
    // asserted before anything is dereferenced.
    ASSERT_TRUE(doc["engine"].is_table() && doc["log"].is_array());
    const toml::table& engine = *doc["engine"].as_table();
    EXPECT_EQ(engine["description"].value<std::string>(),
              "This is a log file that reports suspicious input parameters");
    EXPECT_EQ(engine["engine_version"].value<std::string>(), "11.0.2");
    EXPECT_EQ(engine["engine_build"].value<std::int64_t>(), 5791);
    ASSERT_TRUE(engine["timestamp"].is_date_time());
    const toml::date_time ts = *engine["timestamp"].value<toml::date_time>();
    // The time stamp carries its UTC offset and whole seconds only.
    EXPECT_TRUE(ts.offset.has_value());
    EXPECT_EQ(ts.time.nanosecond, 0u);

    const toml::array& log = *doc["log"].as_array();
    ASSERT_EQ(log.size(), 2u);
    const toml::table& first = *log[0].as_table();
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(first["tag"].value<std::int64_t>(), 12);
    EXPECT_EQ(first["note"].value<std::string>(), "Suspicious time step scale factor");
    EXPECT_EQ(first["dt_sf"].value<double>(), 1.5);

    const toml::table& second = *log[1].as_table();
    // An attn_begin without a number leaves the tag key out altogether.
    EXPECT_FALSE(second.contains("tag"));
    EXPECT_EQ(second["note"].value<std::string>(), "Empty node set");
    // The blank in the name "user text" becomes an underscore, since a bare TOML key cannot hold
    // one.
    EXPECT_EQ(second["user_text"].value<std::string>(), tricky);
    const toml::array& rows = *second["elements"].as_array();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[0].as_array(), (toml::array{1, 2}));
    EXPECT_EQ(*rows[1].as_array(), (toml::array{3, 4}));
    EXPECT_EQ(*rows[2].as_array(), (toml::array{5}));
    EXPECT_EQ(*second["xyz"].as_array(), (toml::array{0.5, -2.0, 1.0e20}));
    EXPECT_EQ(second["node_set_id"].value<std::int64_t>(), 7);
    EXPECT_EQ(second["node_set_id_2"].value<std::int64_t>(), 8);
    EXPECT_EQ(second["pre_000_tag"].value<std::int64_t>(), 3);

    // Keys stand in the order they were added, in the engine table and in every entry.
    const std::string text = slurp(path());
    // A toml++ table keeps its keys sorted, so the order of adding shows only in the text. A
    // missing key counts as out of order.
    const auto in_order = [](const std::vector<std::size_t>& at) {
        for (std::size_t k = 0; k < at.size(); ++k) {
            if (at[k] == std::string::npos || (k > 0 && at[k] < at[k - 1])) return false;
        }
        return true;
    };
    EXPECT_TRUE(in_order(
        key_positions(text, {"description", "engine_version", "engine_build", "timestamp"}, 0)));
    const std::size_t log1 = text.find("[[log]]");
    // The user text also contains "[[log]]", but it belongs to the second entry, so the second
    // match is still that entry's header.
    const std::size_t log2 = text.find("[[log]]", log1 + 1);
    EXPECT_TRUE(in_order(key_positions(text, {"tag", "note", "dt_sf"}, log1)));
    EXPECT_TRUE(in_order(key_positions(
        text,
        {"note", "user_text", "elements", "xyz", "node_set_id", "node_set_id_2", "pre_000_tag"},
        log2)));
}

TEST_F(AttnLog, ValueShapes) {
    attn_log_open(path(), "11.0.2", "5791");
    attn_begin(1);
    const std::int32_t one[] = {42};
    attn_add_int_array("plain", one, 1);
    // Giving a row width makes even a single value an array of rows, [[42]], where the call
    // without one gives the plain 42.
    attn_add_int_array("row", one, 1, 2);
    attn_add_int_array("nothing", one, 0);
    attn_add_int_array("clamped", one, 5); // never more than the values given
    // Cut into pieces of 4 characters: "ab  ", "cd\t " and "ef". Trailing blanks and tabs are
    // dropped from each, whereas the single piece below keeps its blanks.
    attn_add_string_array("pieces", "ab  cd\t ef", 3, 4);
    attn_add_string_array("whole", "ab  ", 1, 4);
    attn_end();
    const toml::table doc = parsed();
    ASSERT_TRUE(doc["log"][0].is_table());
    const toml::table& e = *doc["log"][0].as_table();
    EXPECT_EQ(e["plain"].value<std::int64_t>(), 42);
    ASSERT_TRUE(e["row"].is_array() && e["row"][0].is_array());
    EXPECT_EQ(e["row"].as_array()->size(), 1u);
    EXPECT_EQ(*e["row"][0].as_array(), (toml::array{42}));
    EXPECT_FALSE(e.contains("nothing"));
    EXPECT_EQ(e["clamped"].value<std::int64_t>(), 42);
    EXPECT_EQ(*e["pieces"].as_array(), (toml::array{"ab", "cd", "ef"}));
    EXPECT_EQ(e["whole"].value<std::string>(), "ab  ");
}

TEST_F(AttnLog, BuildTexts) {
    struct Case {
        const char* build;
        std::optional<std::int64_t> number; // otherwise the text itself
    };
    const Case cases[] = {
        {"5791", 5791},     {"  -42", -42},         {"+7", 7},
        {"5791beta", 5791}, {"beta", std::nullopt}, {"99999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case reopens the same path, so the engine table read back must come from this open
        // and not from the case before. The empty entry is there to get the file written.
        attn_log_open(path(), "11.0.2", c.build);
        attn_begin();
        attn_end();
        const toml::table doc = parsed();
        if (c.number) {
            // Leading blanks and a sign are accepted and the digits end at the first other
            // character, so "5791beta" gives 5791. 99999999999 would fit the 64-bit value read
            // here, yet it is expected to stay text.
            EXPECT_EQ(doc["engine"]["engine_build"].value<std::int64_t>(), c.number) << c.build;
        } else {
            EXPECT_EQ(doc["engine"]["engine_build"].value<std::string>(), c.build) << c.build;
        }
    }
}

TEST_F(AttnLog, Lifecycle) {
    // Before the log is opened (a run with the echo off) nothing happens.
    attn_begin(1);
    attn_add_int("a", 1);
    attn_end();
    EXPECT_FALSE(std::filesystem::exists(path()));

    attn_open(path());
    attn_end(); // no entry begun
    EXPECT_FALSE(std::filesystem::exists(path()));

    attn_add_int("outside", 1); // ignored outside an entry
    attn_begin(1);
    attn_add_int("dropped", 1);
    attn_begin(2); // drops the unfinished entry
    attn_add_int("kept", 2);
    attn_end();
    // With the entry closed, this add and the second end must leave no trace; the size checks on
    // the first file below would show them.
    attn_add_int("late", 3);
    attn_end();

    // A file that cannot be written is skipped; the next entry writes them all.
    const std::string nested = dir_.str() + "/later/tervane.attn";
    // Opening a second path starts a separate log: entry 3 must appear in this file only, and the
    // first file keeps its one entry.
    attn_log_open(nested, "11.0.2", "5791");
    attn_begin(3);
    attn_end();
    EXPECT_FALSE(std::filesystem::exists(nested));
    std::filesystem::create_directory(dir_.path() / "later");
    attn_begin(4);
    for (int k = 0; k < 1001; ++k) // order holds beyond a thousand keys
        attn_add_int("k" + std::to_string(k), k);
    attn_end();

    const toml::table doc = parsed();
    ASSERT_TRUE(doc["log"].is_array());
    ASSERT_EQ(doc["log"].as_array()->size(), 1u);
    const toml::table& e = *doc["log"][0].as_table();
    // Just tag and kept: the values added outside an entry, in the dropped one and after the end
    // are all absent.
    EXPECT_EQ(e.size(), 2u);
    EXPECT_EQ(e["tag"].value<std::int64_t>(), 2);
    EXPECT_EQ(e["kept"].value<std::int64_t>(), 2);
    EXPECT_EQ(doc["engine"]["engine_version"].value<std::string>(), "11.0.2");
    EXPECT_EQ(doc["engine"]["engine_build"].value<std::int64_t>(), 5791);

    const toml::table later = toml::parse_file(nested);
    ASSERT_TRUE(later["log"].is_array());
    const toml::array& log = *later["log"].as_array();
    // Entry 3 was held in memory when its write failed, so the end of entry 4 writes both.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(later["log"][0]["tag"].value<std::int64_t>(), 3);
    EXPECT_EQ(later["log"][1]["k1000"].value<std::int64_t>(), 1000);
    const std::string text = slurp(nested);
    // Compared as text, 1000 sorts before 999, so ordering by a three-digit counter would put
    // k1000 too early.
    EXPECT_LT(text.find("\nk999 = "), text.find("\nk1000 = "));
    EXPECT_LT(text.find("\ntag = 4"), text.find("\nk0 = "));
}
