/*
 * Checks the way of an input line from the file to the stored command lists and back. Lines are
 * read from a file or a preloaded buffer, shifted, stripped of comments and measured. They are
 * then appended to the main list or the repeat list together with their file, line and context.
 * Narrow lines take 80 characters of storage and wide ones 160, but a reader gets 160 back in both
 * cases. Context and concealment are global state, saved with each line and restored when it is
 * fetched.
 */
#include "core/named_arrays.hpp"
#include "core/pool_fixture.hpp"
#include "core/text.hpp"
#include "input/command_records.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace tervane;

namespace {

class CommandRecords : public pooltest::PoolFixture {
  protected:
    std::string file(const std::string& name, const std::string& content) {
        const std::string p = (dir_ / name).string();
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

TEST_F(CommandRecords, AppendAndReadBack) {
    // Set before the first append, because each line stores the context in force at that moment.
    command_context = {3, 2, 1, 0};
    command_append("*NODE", 1, 10, 0, 0);
    // The depth at the time of the append marks the line as concealed; the fourth member of
    // command_context is 0 throughout.
    concealment_depth = 1;
    command_append("1,\t2" + std::string(90, ' ') + "tail", 2, 11, 1, 0);
    concealment_depth = 0;
    command_append("body", 1, 12, 0, 1); // a ~repeat body line
    // The last argument conceals this line on its own, although the depth is back at 0.
    command_append("kept", 1, 13, 0, 1, 1);

    EXPECT_EQ(command_lists.main_count, 2);
    EXPECT_EQ(command_lists.repeat_count, 2);
    // One narrow and one wide line: 80 + 160 = 240 characters.
    EXPECT_EQ(command_lists.main_position, 240);
    // Record words of the second main line: file, line, wide, position lo/hi, context.
    const std::int32_t want[9] = {2, 11, 1, 80, 0, 3, 2, 1, 1};
    for (int w = 1; w <= 9; ++w)
        EXPECT_EQ(command_record_word(kMainListSub, 2, w), want[w - 1]) << w;

    std::string text;
    std::int32_t f = 0, l = 0, wide = 0;
    // Cleared so that the scope of 3 seen below can only come from the stored record.
    command_context = CommandContext{};
    command_next(text, f, l, wide);
    EXPECT_EQ(text, text::field("*NODE", 160)); // 80 stored, 81-160 read back blank
    EXPECT_EQ(wide, 0);
    EXPECT_EQ(command_context.scope, 3);
    command_next(text, f, l, wide);
    EXPECT_EQ(text, text::field("1, 2" + std::string(90, ' ') + "tail", 160));
    EXPECT_EQ(f, 2);
    EXPECT_EQ(l, 11);
    EXPECT_EQ(command_context.concealed, 1);
    // The tab is gone from the list itself.
    EXPECT_EQ(at(sub(ip_ckey, kMainListSub), 81 + 2), ' ');

    // Repeat lines are fetched by index in any order. Taking 2 before 1 also shows that concealed
    // is set back to 0 and not only raised.
    repeat_line_fetch(2, text, f, l, wide);
    EXPECT_EQ(text::trim_right(text), "kept");
    EXPECT_EQ(command_context.concealed, 1);
    repeat_line_fetch(1, text, f, l, wide);
    EXPECT_EQ(command_context.concealed, 0);
    EXPECT_EQ(l, 12);

    std::int32_t lo = 0, hi = 0;
    // Positions can outgrow a 32-bit integer, so they are split at 2,000,000,000: 2 *
    // 2,000,000,000 + 100,000,123 = 4,100,000,123.
    text_position_split(4'100'000'123, lo, hi);
    EXPECT_EQ(lo, 100'000'123);
    EXPECT_EQ(hi, 2);
}

TEST_F(CommandRecords, SignificantLength) {
    struct Case {
        std::string record;
        std::int32_t want;
    };
    // Leading and trailing blanks do not count, and a comment ends the count at its sign, which is
    // included: 149 + 1 = 150, and "*KEY $" gives 6. A closing quoted description is left out, so
    // the fourth case ends at its comma. With an x behind the quotes the whole line counts: 8 +
    // 200 + 1 + 2 = 211.
    const Case cases[] = {
        {std::string(160, '1'), 160},
        {std::string(161, '1'), 161},
        {std::string(149, '2') + "#" + std::string(50, 'c'), 150},
        {"a = 5, \"" + std::string(200, 'd') + "\"", 6},
        {"a = 5, \"" + std::string(200, 'd') + "\" x", 211},
        {"   *KEY $ note" + std::string(200, ' '), 6},
        {"1, 2   ", 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line_significant_length(c.record), c.want) << c.record.substr(0, 20);
}

TEST_F(CommandRecords, LineReadShiftsStripsAndMeasures) {
    CommandFile unit;
    ASSERT_TRUE(unit.open(file("a.k", "\xEF\xBB\xBF   *key\r\n"
                                      "1, \"a#b\" # comment\r\n" +
                                          std::string(85, 'x') + "\n" + "  # " +
                                          std::string(100, 'c') + "\n" + "\"title\"\nname.k\n")));
    LineBufferState state;
    std::string buffer;
    std::int32_t eof = 0, counter = 0, wide = 0;
    std::int32_t too_long = 0;
    // The check comes before any read and must leave the file at its start, as the next call still
    // gets the first line. The byte order mark, the leading blanks and the carriage return are
    // gone from what is read.
    line_length_check(unit, 160, 0, too_long);
    EXPECT_EQ(too_long, 0);
    line_read(buffer, unit, state, eof, counter, wide);
    EXPECT_EQ(text::trim_right(buffer), "*key");
    EXPECT_EQ(wide, 0);
    // The # inside the quotes stays; only the one outside starts a comment.
    line_read(buffer, unit, state, eof, counter, wide);
    EXPECT_EQ(text::trim_right(buffer), "1, \"a#b\"");
    line_read(buffer, unit, state, eof, counter, wide);
    EXPECT_EQ(wide, 1);
    line_read(buffer, unit, state, eof, counter, wide);
    EXPECT_EQ(buffer.substr(0, 2), "# ");
    EXPECT_EQ(wide, 0); // a comment line is never wide
    line_peek_name(buffer, unit, 1);
    EXPECT_EQ(text::trim_right(buffer), "name.k"); // the title passed over, nothing consumed
    line_read(buffer, unit, state, eof, counter, wide);
    EXPECT_EQ(text::trim_right(buffer), "\"title\"");
    line_read(buffer, unit, state, eof, counter, wide);
    EXPECT_EQ(counter, 6);
    // At the end of the file wide is 1 and the counter stays at the 6 lines read, so a caller has
    // to look at eof before it uses wide.
    line_read(buffer, unit, state, eof, counter, wide);
    EXPECT_EQ(eof, 1);
    EXPECT_EQ(wide, 1);
    EXPECT_EQ(counter, 6);
}

TEST_F(CommandRecords, BufferedLinesAreEightyWide) {
    // One unformatted record of 2 x 80 characters.
    std::string payload = text::field("*NODE", 80) + text::field("1, 2, 3", 80);
    std::string bytes;
    // The marker holds the payload length, 2 * 80 = 160 bytes, and stands both before and after
    // the payload.
    const std::int32_t size = 160;
    bytes.append(reinterpret_cast<const char*>(&size), 4);
    bytes += payload;
    bytes.append(reinterpret_cast<const char*>(&size), 4);
    std::FILE* f = std::fopen(file("u.bin", bytes).c_str(), "rb");
    ASSERT_TRUE(line_buffer_load(f, 2));
    std::fclose(f);

    // Never opened: while the state is buffered, the lines come from the loaded buffer and the
    // file is not needed.
    CommandFile none;
    LineBufferState state{1, 0, 2};
    std::string buffer;
    std::int32_t eof = 0, counter = 0, wide = 1;
    line_read(buffer, none, state, eof, counter, wide);
    EXPECT_EQ(buffer, text::field("*NODE", 160));
    EXPECT_EQ(wide, 0);
    line_read(buffer, none, state, eof, counter, wide);
    EXPECT_EQ(text::trim_right(buffer), "1, 2, 3");
    // The read after the second line reports the end and also switches buffered off; the counter
    // stays at 2.
    line_read(buffer, none, state, eof, counter, wide);
    EXPECT_EQ(eof, 1);
    EXPECT_EQ(state.buffered, 0);
    EXPECT_EQ(counter, 2);
}

TEST_F(CommandRecords, SplitWordsAndDots) {
    char fields[4 * 160];
    std::int32_t count = 0;
    // Quotes protect a comma, text between the closing quote and the next comma is dropped, and an
    // empty item becomes "0". The limit of 4 fields leaves the e out.
    EXPECT_EQ(split_words_("a,  \"b, c\" dropped, , d, e", fields, count, 4), 4);
    EXPECT_EQ(text::from_field(fields, 160), "a");
    EXPECT_EQ(text::from_field(fields + 160, 160), "b, c");
    EXPECT_EQ(text::from_field(fields + 320, 160), "0");
    EXPECT_EQ(text::from_field(fields + 480, 160), "d");

    std::string name = "a.b.c.d";
    // Columns count from one and both ends are included: the dots in columns 2 and 4 change, the
    // one in column 6 stays.
    dots_to_underscores(name, 2, 5);
    EXPECT_EQ(name, "a_b_c.d");
}

} // namespace
