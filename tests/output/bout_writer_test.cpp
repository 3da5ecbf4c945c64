/*
 * Drives the bout_ calls against real files in a temporary folder, then reads the results back
 * through trv_reader or as raw bytes. The usual path is create, add attributes and ids, begin a
 * time block, fill id blocks, end the time block, after which the block must be readable from
 * disk. These calls share no handle: the file name ties them to one writer whose state lasts from
 * call to call. Header comparison and header parsing are tested apart from that, on BoutHeader
 * objects and in-memory streams. Error paths compare the complete stderr text, so an added or
 * reworded message fails a test.
 */
#include "app/engine_reset.hpp"
#include "output/bout_writer.hpp"
#include "output/trv_reader.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

using namespace tervane;
using trv_output::BoutHeader;

namespace {

class BoutTest : public ::testing::Test {
  protected:
    // The writers are reached by file name rather than through an object of this fixture, so state
    // could outlive a test; the reset therefore runs on both sides of it.
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }

    // The sensor file of the format checks: one independent column, id 12 untitled.
    void describeSensorFile(const char* unitSystem = "m/kg/s/K") {
        bout_create_(file.c_str(), unitSystem);
        bout_add_attribute_(file.c_str(), 0, "Relative position", "Position", "-");
        bout_set_id_name_(file.c_str(), "Sensor");
        bout_add_id_(file.c_str(), 12, "");
    }

    // Writes one complete time block with a single id block. The callee gets a bare pointer, so
    // values must hold at least k * r doubles, row after row, with k columns and r rows.
    void block(double time, std::int32_t id, std::vector<double> values, std::int32_t k,
               std::int32_t r) {
        bout_begin_time_block_(file.c_str(), time);
        bout_begin_id_block_(file.c_str(), id, values.data(), k, r);
        bout_end_time_block_(file.c_str());
    }

    // Must stay declared before file: members are initialised in declaration order, and file is
    // built from dir.path().
    tervane::testing::TempDir dir;
    std::string file = (dir.path() / "sensor_path.bout").string();
};

// Binary mode keeps the byte count exact on platforms that translate line ends. A file that cannot
// be opened yields an empty string, not an error.
std::string bytesOfFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

TEST_F(BoutTest, HeaderAndBlockBytes) {
    describeSensorFile();
    block(0.5, 12, {1.0, 2.0}, 1, 2);
    // The writer is still open here, so ending a time block has to leave the bytes visible to
    // another reader without a close.
    const std::string bytes = bytesOfFile(file);
    // Each text takes 4 length bytes plus its characters. Signature 8, version 4, unit system 12,
    // attribute count 4, id name 10 and id count 4 make 42; the attribute adds 4 + 21 + 12 + 5 =
    // 42 and the id 4 + 6 = 10, giving 94. The 6 is the title "12", which replaces the empty one.
    ASSERT_EQ(bytes.size(), 94u + 36u);
    // Length 4 in little-endian order, the characters B O U T, then version 2.
    const unsigned char start[] = {0x04, 0, 0, 0, 0x42, 0x4F, 0x55, 0x54, 0x02, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes.data(), start, sizeof start), 0);

    const auto f = trv_reader::readBout(file);
    EXPECT_EQ(f.headerSize, 94u);
    EXPECT_EQ(f.version, 2u);
    EXPECT_EQ(f.unitSystem, "m/kg/s/K");
    EXPECT_EQ(f.idName, "Sensor");
    ASSERT_EQ(f.attributes.size(), 1u);
    EXPECT_EQ(f.attributes[0].type, 0u);
    EXPECT_EQ(f.attributes[0].name, "Relative position");
    EXPECT_EQ(f.attributes[0].quantity, "Position");
    EXPECT_EQ(f.attributes[0].unit, "-");
    EXPECT_EQ(f.ids, (std::vector<std::int32_t>{12}));
    EXPECT_EQ(f.titles, (std::vector<std::string>{"12"}));
    ASSERT_EQ(f.blocks.size(), 1u);
    // The stored size counts the whole block: 20 bytes for a block with one empty slot, plus two
    // rows of one 8-byte double.
    EXPECT_EQ(f.blocks[0].size, 36u);
    EXPECT_EQ(f.blocks[0].time, 0.5);
    EXPECT_EQ(f.blocks[0].slots[0], (std::vector<std::vector<double>>{{1.0}, {2.0}}));
}

TEST_F(BoutTest, SlotsRowsAndIds) {
    bout_create_(file.c_str(), "mm/ton/s/K");
    // Type 7 is outside the known range 0 to 2 and is expected back as 2, while the declared order
    // of the attributes is kept.
    for (int type : {0, 2, 1, 7})
        bout_add_attribute_(file.c_str(), type, "c", "q", "u");
    bout_add_id_(file.c_str(), 5, "five");
    bout_add_id_(file.c_str(), 6, "");
    bout_add_id_(file.c_str(), 5, "again"); // keeps slot 0; slot 2 stays empty
    bout_add_id_(file.c_str(), -3, "");     // digits of the id read unsigned

    const std::vector<double> rows = {1, 2, 3, 4, 5, 6, 7, 8};
    bout_begin_time_block_(file.c_str(), 1.0);
    bout_begin_id_block_(file.c_str(), 6, rows.data(), 4, 2);
    // Ids are filled in another order than they were declared; the slot follows from the id, not
    // from the order of the calls. This row starts at the fifth value, so it is 5 to 8.
    bout_begin_id_block_(file.c_str(), 5, rows.data() + 4, 4, 1);
    bout_begin_id_block_(file.c_str(), -1, rows.data(), 4, 1); // stays in slot 0
    bout_end_time_block_(file.c_str());
    // Ending does not clear the collected rows, so a second end appends an identical block. The
    // next begin is what empties the slots.
    bout_end_time_block_(file.c_str()); // the same block again
    bout_begin_time_block_(file.c_str(), 2.0);
    bout_end_time_block_(file.c_str()); // every slot empty

    const auto f = trv_reader::readBout(file);
    std::vector<std::uint32_t> types;
    for (const auto& a : f.attributes)
        types.push_back(a.type);
    EXPECT_EQ(types, (std::vector<std::uint32_t>{0, 2, 1, 2}));
    EXPECT_EQ(f.ids, (std::vector<std::int32_t>{5, 6, 5, -3}));
    // An empty title becomes the id in decimal. For -3 the unsigned reading gives 4294967296 - 3 =
    // 4294967293, although the id itself reads back as -3.
    EXPECT_EQ(f.titles, (std::vector<std::string>{"five", "6", "again", "4294967293"}));
    ASSERT_EQ(f.blocks.size(), 3u);
    for (int b = 0; b < 2; ++b) {
        const auto& slots = f.blocks[b].slots;
        EXPECT_EQ(f.blocks[b].time, 1.0);
        ASSERT_EQ(slots.size(), 4u);
        // Slot 0 received two id blocks, 5 to 8 under id 5 and then 1 to 4 under id -1. Rows
        // within a slot are appended in call order.
        EXPECT_EQ(slots[0], (std::vector<std::vector<double>>{{5, 6, 7, 8}, {1, 2, 3, 4}}));
        EXPECT_EQ(slots[1], (std::vector<std::vector<double>>{{1, 2, 3, 4}, {5, 6, 7, 8}}));
        EXPECT_TRUE(slots[2].empty());
        EXPECT_TRUE(slots[3].empty());
    }
    EXPECT_EQ(f.blocks[2].time, 2.0);
    for (const auto& slot : f.blocks[2].slots)
        EXPECT_TRUE(slot.empty());
}

TEST_F(BoutTest, FileWithoutIdsOrAttributes) {
    bout_create_(file.c_str(), "ips");
    bout_begin_time_block_(file.c_str(), 3.0);
    const double none[1] = {0.0};
    bout_begin_id_block_(file.c_str(), -1, none, 0, 2);
    bout_end_time_block_(file.c_str());
    const auto f = trv_reader::readBout(file);
    EXPECT_TRUE(f.attributes.empty());
    EXPECT_TRUE(f.ids.empty());
    ASSERT_EQ(f.blocks.size(), 1u);
    ASSERT_EQ(f.blocks[0].slots.size(), 1u);
    // Even without ids a block has one slot. Two rows of zero columns add no data bytes, so the 20
    // bytes of an empty one-slot block remain.
    EXPECT_EQ(f.blocks[0].size, 8u + 8u + 4u);
}

TEST_F(BoutTest, AppendOnlyToAnEqualHeader) {
    describeSensorFile();
    // Starts at a value that is not expected back, so the 0 below proves that the call has set it.
    std::int32_t opened = -1;
    bout_append_(file.c_str(), opened); // no file yet: a new one holding the header alone
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(trv_reader::readBout(file).blocks.empty());
    EXPECT_EQ(trv_reader::readBout(file).headerSize, 94u);
    block(1.0, 12, {1.0}, 1, 1);
    // Ends the first run's writer, so that the description below has to meet the file on disk as a
    // restarted program would.
    bout_close_all_();

    // A continued run with the same header appends; no second header.
    describeSensorFile();
    std::int32_t status = -1;
    bout_append_(file.c_str(), status);
    EXPECT_EQ(status, 0);
    block(2.0, 12, {2.0}, 1, 1);
    auto f = trv_reader::readBout(file);
    ASSERT_EQ(f.blocks.size(), 2u);
    EXPECT_EQ(f.blocks[1].time, 2.0);
    bout_close_all_();

    // One attribute more, another unit system or another title: the file starts anew.
    const std::vector<std::function<void()>> changes = {
        [&] { bout_add_attribute_(file.c_str(), 2, "X-coordinate", "Coordinate", "m"); },
        [&] {},
        [&] { bout_add_id_(file.c_str(), 13, "thirteen"); },
    };
    // No bout_append_ is called in this loop: writing the first block has to compare the headers
    // by itself and replace the file when they differ. One block at time 3.0 proves that the old
    // ones are gone.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        describeSensorFile(i == 1 ? "mm/kg/ms/K" : "m/kg/s/K");
        changes[i]();
        ::testing::internal::CaptureStderr();
        // Two values serve each pass: the first has two attributes and so one row of two columns,
        // the others read just the first value.
        block(3.0, 12, std::vector<double>(2, 3.0), i == 0 ? 2 : 1, 1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), ""); // a mismatch is silent
        f = trv_reader::readBout(file);
        ASSERT_EQ(f.blocks.size(), 1u);
        EXPECT_EQ(f.blocks[0].time, 3.0);
        bout_close_all_();
    }
}

TEST_F(BoutTest, OpenAllPutsEveryDeclaredHeaderOnDisk) {
    describeSensorFile();
    block(1.0, 12, {1.0}, 1, 1);
    const std::string second = (dir.path() / "cfd_sensor_path.bout").string();
    bout_create_(second.c_str(), "m/kg/s/K");
    bout_add_attribute_(second.c_str(), 0, "Relative position", "Position", "-");
    // Taken before the call, since opening everything must neither truncate nor extend a file that
    // already has blocks.
    const std::string before = bytesOfFile(file);
    bout_open_all_();
    // The written file stays as it was; the one without blocks now holds its header.
    EXPECT_EQ(bytesOfFile(file), before);
    const auto f = trv_reader::readBout(second);
    EXPECT_TRUE(f.blocks.empty());
    // Header size equal to file size means that nothing follows the header.
    EXPECT_EQ(f.headerSize, bytesOfFile(second).size());
    // Its first block follows that header; no second header.
    bout_begin_time_block_(second.c_str(), 2.0);
    bout_end_time_block_(second.c_str());
    ASSERT_EQ(trv_reader::readBout(second).blocks.size(), 1u);
    EXPECT_EQ(trv_reader::readBout(second).blocks[0].time, 2.0);
}

// The comparison is exact: a trailing space or a change of case counts as a difference. Indices in
// the messages start at zero.
TEST_F(BoutTest, CheckHeaderNamesTheFirstDifference) {
    BoutHeader a;
    a.unitSystem = "m/kg/s/K";
    a.idName = "Sensor";
    a.attributes = {{0, "p", "Position", "-"}, {2, "x", "Coordinate", "m"}};
    trv_output::boutAddId(a, 1, "one");
    trv_output::boutAddId(a, 2, "two");
    struct Case {
        std::function<void(BoutHeader&)> change;
        const char* message;
    };
    // Removing an id leaves two titles behind, yet the id count is what gets reported, so counts
    // are compared before the entries.
    const Case cases[] = {
        {[](BoutHeader& h) { h.unitSystem += " "; }, "unit system mismatch"},
        {[](BoutHeader& h) { h.idName = "sensor"; }, "id name mismatch"},
        {[](BoutHeader& h) { h.attributes.pop_back(); }, "attribute count mismatch"},
        {[](BoutHeader& h) { h.attributes[1].type = 1; }, "attribute[1] mismatch"},
        {[](BoutHeader& h) { h.attributes[0].unit = ""; }, "attribute[0] mismatch"},
        {[](BoutHeader& h) { h.ids.pop_back(); }, "id count mismatch"},
        {[](BoutHeader& h) { h.ids[1] = 3; }, "id[1] mismatch"},
        {[](BoutHeader& h) { h.titles[0] = "One"; }, "title[0] mismatch"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps the changes from adding up; otherwise later cases would
        // report an earlier difference.
        BoutHeader b = a;
        c.change(b);
        std::string message;
        EXPECT_FALSE(trv_output::bout_check_header(a, b, &message));
        EXPECT_EQ(message, c.message);
    }
    std::string message;
    EXPECT_TRUE(trv_output::bout_check_header(a, a, &message));
    EXPECT_FALSE(trv_output::bout_check_header(a, BoutHeader{})); // no message asked for
}

namespace {

// Builds a text as the header stores it: a 4-byte length without terminator, then the characters.
// text("ips") is 7 bytes. The explicit count of 4 is needed because the length contains zero
// bytes, which would end a C string early. The bytes are in the machine's own order.
std::string text(std::string_view s) {
    std::uint32_t n = static_cast<std::uint32_t>(s.size());
    return std::string(reinterpret_cast<const char*>(&n), 4) + std::string(s);
}
std::string u32(std::uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

} // namespace

TEST(BoutReadHeader, MessagesAndDamagedCounts) {
    const std::string v2 = text("BOUT") + u32(2) + text("ips");
    struct Case {
        std::string bytes;
        const char* message;
    };
    // The inputs grow field by field, each ending just before the field its message names. This
    // pins the reading order: signature, version, unit system, attribute count, id name, id count,
    // then the attribute records, then the id records. Both counts therefore precede the data they
    // describe.
    const Case cases[] = {
        {"", "Error reading signature\n"},
        {text("BOUX"), "Wrong signature: got 'BOUX', expected 'BOUT'.\n"},
        {text("BOUTS"), "Wrong signature: got 'BOUTS', expected 'BOUT'.\n"},
        {text("BOUT"), "Error reading version\n"},
        {text("BOUT") + u32(3), "File version mismatch: got 3, expected 2\n"},
        {text("BOUT") + u32(2), "Error reading unit system\n"},
        {v2, "Error reading attribute count\n"},
        {v2 + u32(1), "Error reading id name\n"},
        {v2 + u32(1) + text("S"), "Error reading id count\n"},
        {v2 + u32(1) + text("S") + u32(0), "Error reading attribute type\n"},
        {v2 + u32(1) + text("S") + u32(0) + u32(3), "Unknown attribute type: 3\n"},
        {v2 + u32(1) + text("S") + u32(0) + u32(2), "Error reading attribute name\n"},
        {v2 + u32(1) + text("S") + u32(0) + u32(2) + text("a"),
         "Error reading attribute quantity\n"},
        {v2 + u32(1) + text("S") + u32(0) + u32(2) + text("a") + text("q"),
         "Error reading attribute unit\n"},
        {v2 + u32(0) + text("S") + u32(1), "Error reading id\n"},
        {v2 + u32(0) + text("S") + u32(1) + u32(7), "Error reading title\n"},
        // Damaged counts larger than the file fail instead of reserving their size.
        {text("BOUT") + u32(2) + u32(0xFFFFFFF0u) + "ips", "Error reading unit system\n"},
        {v2 + u32(0xFFFFFFFFu) + text("S") + u32(0), "Error reading attribute type\n"},
        {v2 + u32(0) + text("S") + u32(0x7FFFFFFFu), "Error reading id\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::istringstream in(c.bytes);
        BoutHeader h;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(trv_output::bout_read_header(in, h));
        // Equality with the whole output also proves that reading stops at the first failure,
        // without follow-up messages.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    }

    // Version 1: no id name, no ids. nA = nI = 0 is a valid header.
    const std::string goodCases[] = {
        text("BOUT") + u32(1) + text("ips") + u32(1) + u32(0) + text("a") + text("q") + text("u"),
        v2 + u32(0) + text("") + u32(0),
        v2 + u32(0) + text("S") + u32(1) + u32(9) + text(""),
    };
    for (const std::string& bytes : goodCases) {
        std::istringstream in(bytes);
        BoutHeader h;
        std::uint32_t version = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(trv_output::bout_read_header(in, h, &version));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // In version 1 the attribute records follow directly after the attribute count. Reading an
        // id name there would take the type and the texts for something else.
        if (version == 1) {
            EXPECT_TRUE(h.idName.empty());
            EXPECT_TRUE(h.ids.empty());
            EXPECT_EQ(h.attributes.size(), 1u);
        }
    }
    std::istringstream in(goodCases[2]);
    BoutHeader h;
    ASSERT_TRUE(trv_output::bout_read_header(in, h));
    // The stored title is empty, and reading replaces it with the digits of id 9. Headers read
    // from disk thus compare equal to declared ones.
    EXPECT_EQ(h.titles, (std::vector<std::string>{"9"})); // added as the entry point adds ids
}

TEST_F(BoutTest, DamagedFileIsReplaced) {
    {
        // The inner scope closes the stream, so the damaged bytes are on disk before the writer
        // looks at them.
        std::ofstream f(file, std::ios::binary);
        // The unit system claims 0x7FFFFFFF characters but four follow, so the header cannot be
        // read.
        f << text("BOUT") << u32(2) << u32(0x7FFFFFFFu) << "m/kg";
    }
    describeSensorFile();
    ::testing::internal::CaptureStderr();
    block(1.0, 12, {4.0}, 1, 1);
    // An unreadable header is reported, unlike a readable one that merely differs; in both cases
    // the file starts anew.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error reading unit system\n");
    const auto f = trv_reader::readBout(file);
    EXPECT_EQ(f.unitSystem, "m/kg/s/K");
    ASSERT_EQ(f.blocks.size(), 1u);
}

TEST_F(BoutTest, FaultsOfTheCaller) {
    describeSensorFile();
    const double rows[2] = {7.0, 8.0};
    // Before any block begins there is no slot to fill.
    ::testing::internal::CaptureStderr();
    bout_begin_id_block_(file.c_str(), 12, rows, 1, 1);
    bout_begin_id_block_(file.c_str(), -1, rows, 1, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to begin id block\nFailed to begin id block\n");

    bout_begin_time_block_(file.c_str(), 1.0);
    // The open block keeps the slot count it had at its begin, but the header still takes the id
    // in: the block reads back with a second, empty slot.
    bout_add_id_(file.c_str(), 14, ""); // after the begin: no slot in this block
    ::testing::internal::CaptureStderr();
    // An unknown id is reported and its row is stored all the same, whereas the next call is
    // reported and loses its row. That is why slot 0 holds 7 and the 8 appears nowhere.
    bout_begin_id_block_(file.c_str(), 13, rows, 1, 1);     // unknown: rows go to slot 0
    bout_begin_id_block_(file.c_str(), 14, rows + 1, 1, 1); // dropped
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to begin id block\nFailed to begin id block\n");
    bout_end_time_block_(file.c_str());
    const auto f = trv_reader::readBout(file);
    ASSERT_EQ(f.blocks.size(), 1u);
    EXPECT_EQ(f.blocks[0].slots[0], (std::vector<std::vector<double>>{{7.0}}));
    EXPECT_TRUE(f.blocks[0].slots[1].empty());

    // An id added once the file is written has no slot in it; the file stays readable.
    bout_add_id_(file.c_str(), 15, "");
    bout_begin_time_block_(file.c_str(), 2.0);
    // Id 14 was known when this block began, so its row now lands in slot 1.
    bout_begin_id_block_(file.c_str(), 14, rows, 1, 1);
    bout_end_time_block_(file.c_str());
    const auto later = trv_reader::readBout(file);
    ASSERT_EQ(later.blocks.size(), 2u);
    EXPECT_EQ(later.blocks[1].slots[1], (std::vector<std::vector<double>>{{7.0}}));

    // The call ends the process, so the check runs it in a child process and matches exit code and
    // stderr there.
    EXPECT_EXIT(bout_add_id_("never_created.bout", 1, ""), ::testing::ExitedWithCode(1),
                "^ Error: File not found: never_created.bout\n$");
}

TEST_F(BoutTest, CreateRemoveAndOpenFailures) {
    // Created twice: only the second writer counts.
    bout_create_(file.c_str(), "first");
    bout_create_(file.c_str(), "second");
    bout_begin_time_block_(file.c_str(), 0.0);
    bout_end_time_block_(file.c_str());
    EXPECT_EQ(trv_reader::readBout(file).unitSystem, "second");

    ::testing::internal::CaptureStderr();
    // Removing drops the file from disk as well, not just the writer.
    bout_remove_(file.c_str());
    bout_remove_(file.c_str()); // gone already: nothing happens
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(file));

    // A file in a missing folder cannot be written: the block stays and the run goes on.
    const std::string lost = (dir.path() / "missing" / "x.bout").string();
    bout_create_(lost.c_str(), "ips");
    // Starts at 0, the success value, so that the 1 expected below must come from the failed
    // append.
    std::int32_t status = 0;
    ::testing::internal::CaptureStderr();
    bout_append_(lost.c_str(), status);
    bout_begin_time_block_(lost.c_str(), 1.0);
    // The file is tried again for the block, hence the second open message, followed by the one
    // for the block itself.
    bout_end_time_block_(lost.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Failed to open file (truncate): " + lost +
                  "\nFailed to open file (truncate): " + lost + "\nFailed to end time block\n");
    EXPECT_EQ(status, 1);

    // A relative name is written where the working directory was when the file was opened.
    {
        tervane::testing::ScopedCwd cwd(dir.path());
        bout_create_("rel.bout", "ips");
        bout_begin_time_block_("rel.bout", 0.0);
        bout_end_time_block_("rel.bout");
    }
    // Checked by full path after the working directory has been restored, so a file written
    // elsewhere would not be found.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "rel.bout"));
}
