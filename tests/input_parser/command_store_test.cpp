// The entry functions through which the solver core takes the parsed deck: command walk,
// instance records by byte layout, nodes and elements by the two-call protocol.

#include "deck_support.hpp"

#include "input_parser/command_store.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ip = tervane::input_parser;
using namespace parsertest;
using tervane::testing::TempDir;

namespace {

std::string text(const char* field) {
    return std::string(field, ip::kRecordTextWidth);
}

std::string padded(const std::string& s) {
    return s + std::string(ip::kRecordTextWidth - s.size(), ' ');
}

void parse_slots(const std::vector<std::string>& files) {
    std::string slots;
    for (const std::string& f : files)
        slots += f + std::string(200 - f.size(), ' ');
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parse_input_deck_(slots.data(), "", static_cast<std::int32_t>(files.size()), 2, 0, 100);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

} // namespace

// Runs first in this program: no parse has happened yet.
TEST(CommandStore, WithoutAParserEveryAccessorGivesNothing) {
    std::int32_t type = -7, count = -7, ints = 0;
    EXPECT_EQ(parser_next_command_(&type, &count), 1);
    EXPECT_EQ(type, -7);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(parser_get_instance_(0, 0), nullptr);
    EXPECT_EQ(parser_count_instances_(188), 0);
    EXPECT_EQ(parser_get_nodes_(&count, nullptr, nullptr), 1);
    EXPECT_EQ(parser_get_elements_(2, &count, &ints, nullptr), 1);
}

TEST(CommandStore, TheDeckIsHandedOverCommandByCommand) {
    TempDir dir;
    write(dir.path() / "a.k", "*NODE\n1, 0, 0, 0\n2, 1, 0, 0\n*SET_PART\n7\n1, 2\n"
                              "*INCLUDE\nb.k\n1, 1, 1\n0, 0, 0, 3, 4, 5\n");
    write(dir.path() / "b.k", "*NODE\n3, 1, 1, 0\n*TIME\n1.5\n*TIME\n2.5\n");
    write(dir.path() / "c.k", "*ELEMENT_SOLID\n1, 1, 1, 2, 3, 3, 3, 3, 3, 3\n");
    // Trailing white space pads a slot.
    parse_slots({(dir.path() / "a.k").string(), (dir.path() / "c.k").string() + "\t"});

    std::vector<std::int32_t> types;
    std::int32_t timeType = -1, timeCount = 0;
    for (;;) {
        std::int32_t type = 0, count = -1;
        if (parser_next_command_(&type, &count) != 0) break;
        types.push_back(type);
        if (count != -1) {
            timeType = type;
            timeCount = count;
        }
    }
    // A reused command moves to the end of the list: SET_, INCLUDE, NODE, TIME, ELEMENT_.
    // Only the Generic one tells its count.
    EXPECT_EQ(types, (std::vector<std::int32_t>{180, 81, 122, timeType, 54}));
    EXPECT_EQ(timeCount, 2);
    EXPECT_EQ(parser_count_instances_(timeType), 2);
    std::int32_t type = 0, count = -1;
    EXPECT_EQ(parser_next_command_(&type, &count), 1);

    ip::CommandInstanceRecord* r = parser_get_instance_(timeType, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(text(r->src_file), padded((dir.path() / "b.k").string()));
    EXPECT_EQ(r->line, 6);
    ASSERT_GE(r->real_count, 1);
    EXPECT_DOUBLE_EQ(r->reals[0], 2.5);
    // Column by column: the translation is column 3.
    EXPECT_DOUBLE_EQ(r->transform[12], 3.0);
    EXPECT_DOUBLE_EQ(r->transform[13], 4.0);
    EXPECT_DOUBLE_EQ(r->transform[14], 5.0);
    EXPECT_DOUBLE_EQ(r->transform[3], 0.0);
    EXPECT_EQ(parser_get_instance_(timeType, 2), r);
    EXPECT_EQ(r->status, 2);
    EXPECT_EQ(r->line, 6); // only the status is rewritten on failure
    EXPECT_EQ(parser_get_instance_(9999, 0)->status, 2);

    const std::int32_t setType = 180;
    ASSERT_EQ(parser_count_instances_(setType), 1);
    r = parser_get_instance_(setType, 0);
    EXPECT_EQ(r->status, 0);
    EXPECT_EQ(std::vector<std::int32_t>(r->ints, r->ints + r->int_count),
              (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(r->reals, nullptr);
    // Node and element commands have no instances of their own.
    EXPECT_EQ(parser_count_instances_(122), 0);

    std::int32_t nodes = 0;
    ASSERT_EQ(parser_get_nodes_(&nodes, nullptr, nullptr), 0);
    ASSERT_EQ(nodes, 3);
    std::vector<std::int32_t> ids(3);
    std::vector<double> values(15);
    ASSERT_EQ(parser_get_nodes_(&nodes, ids.data(), values.data()), 0);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<double>(values.begin() + 10, values.end()),
              (std::vector<double>{4, 5, 5, 0, 0}));

    std::int32_t elements = 0, ints = 0;
    ASSERT_EQ(parser_get_elements_(1, &elements, &ints, nullptr), 0);
    ASSERT_EQ(elements, 1);
    ASSERT_EQ(ints, 6);
    std::vector<std::int32_t> conn(6);
    ASSERT_EQ(parser_get_elements_(1, &elements, &ints, conn.data()), 0);
    EXPECT_EQ(conn, (std::vector<std::int32_t>{1, 1, 1, 2, 3, 3}));
}
