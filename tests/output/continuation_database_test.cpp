// Reading a continuation database back, and its record framing: the run state, the pools and the command counts of the
// run that wrote it, and a clear stop on a database of another layout or a damaged one.
#include "core/attn_log.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/run_state_registry.hpp"
#include "model/model_counts.hpp"
#include "output/continuation_database.hpp"
#include "output/durable_file.hpp"
#include "output/result_output.hpp"

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

using namespace tervane;
using tervane::testing::run_program;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Database 02 of the bar deck (written at 1.0e-3), made once.
class DatabaseRead : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        fs::create_directory(dir_->path() / "A");
        const auto res = run_program(
            TERVANE_EXE, {"-i", std::string(TERVANE_TEST_DECKS) + "/output/bar_dump.k", "-o", "A"},
            dir_->str());
        ASSERT_EQ(res.exitCode, 0) << res.out << res.err;
        bytes_ = slurp((dir_->path() / "A" / "tervane_database02.bin").string());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // A copy of the database with one change, and its path.
    static std::string damaged(const std::string& bytes) {
        const std::string path = (dir_->path() / "damaged.bin").string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::int32_t int_at(const std::string& b, std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }

    // Offset of the last word of the integer run state: after the version text, the pool sizes,
    // 50,000 slot records and 10,000 command-count records comes the real record, then the
    // integer one.
    static std::size_t fingerprint_offset(const std::string& b) {
        const std::size_t reals = 28 + 168 + 50000 * 24 + 10000 * 52;
        const std::size_t integers = reals + 8 + static_cast<std::size_t>(int_at(b, reals));
        return integers + 4 + static_cast<std::size_t>(int_at(b, integers)) - 4;
    }

    // Offset of the first word of a named entry of the integer run state.
    static std::size_t integer_entry_offset(const std::string& b, std::string_view name) {
        const std::size_t reals = 28 + 168 + 50000 * 24 + 10000 * 52;
        std::size_t at = reals + 8 + static_cast<std::size_t>(int_at(b, reals)) + 4;
        for (const RunStateEntry& e : run_state_table()) {
            if (e.name == name) return at;
            switch (e.kind) {
            case StateKind::real:
            case StateKind::single: break;
            case StateKind::long_int: at += 8 * static_cast<std::size_t>(e.count); break;
            case StateKind::text: at += 4 * ((static_cast<std::size_t>(e.count) + 3) / 4); break;
            default: at += 4 * static_cast<std::size_t>(e.count); break;
            }
        }
        ADD_FAILURE() << "no entry " << name;
        return 0;
    }

    // Pool r's slot count in the pool sizes, and the payload of its slot record s: after the
    // version text, pool sizes and slot records go slot after slot, pools in the order i, r,
    // s, c, l.
    static constexpr std::size_t kPoolRSlotCount = 28 + 4 + 8 * 11;
    static std::size_t pool_r_slot_offset(std::int64_t s) {
        return 28 + 168 + static_cast<std::size_t>((s - 1) * 5 + 1) * 24 + 4;
    }

    static TempDir* dir_;
    static std::string bytes_;
};
TempDir* DatabaseRead::dir_ = nullptr;
std::string DatabaseRead::bytes_;

} // namespace

TEST_F(DatabaseRead, RestoresTheRunWhereItStood) {
    output_folder = dir_->str() + "/";
    database_read((dir_->path() / "A" / "tervane_database02.bin").string());
    EXPECT_NEAR(time_data[kCurrentTime], 1.0e-3, 2.0e-5);
    EXPECT_EQ(dump_index, 2);
    EXPECT_EQ(node_total, 21 * 3 * 3);
    EXPECT_EQ(keyword_counts[10 - 1], 1) << "one *PART";
    ASSERT_GE(room(ip_node_coord), 3 * std::int64_t{node_total});
    // The bar of 1 m rings after the hit by a few millimetres: its nodes stay near their places.
    const double* x = ptr(ip_node_coord);
    for (std::int32_t n = 0; n < node_total; ++n) {
        EXPECT_GT(x[3 * n], -0.05) << n;
        EXPECT_LT(x[3 * n], 1.05) << n;
    }
}

TEST_F(DatabaseRead, DatabaseOfAnEarlierBuildGetsTheNewestNameEmpty) {
    // As a build without pool r's newest name wrote it: the end marker in that name's slot,
    // the slot behind it never touched.
    std::string older = bytes_;
    std::int64_t count = 0, marker[2] = {}, newest[2] = {};
    std::memcpy(&count, older.data() + kPoolRSlotCount, 8);
    ASSERT_EQ(count, ip_rend.slot);
    std::memcpy(marker, older.data() + pool_r_slot_offset(ip_rend.slot), 16);
    std::memcpy(newest, older.data() + pool_r_slot_offset(ip_section_offset.slot), 16);
    ASSERT_EQ(newest[0], marker[0]) << "the bar has no section: its offsets stay empty";
    ASSERT_GT(marker[0], 1);
    count = ip_rend.slot - 1;
    std::memcpy(older.data() + kPoolRSlotCount, &count, 8);
    const std::int64_t untouched[2] = {1, 0};
    std::memcpy(older.data() + pool_r_slot_offset(ip_rend.slot), untouched, 16);

    output_folder = dir_->str() + "/";
    database_read(damaged(older));
    EXPECT_EQ(node_total, 21 * 3 * 3);
    EXPECT_EQ(room(ip_section_offset), 0);
    EXPECT_EQ(pool_record(Pool::r).slot(ip_rend.slot).start, marker[0]);
    // The pool grows as before: the array before the new name keeps its values.
    const std::int64_t before = room(ip_pric_uvec);
    db_resize(ip_section_offset, 0, 3);
    EXPECT_EQ(room(ip_section_offset), 3);
    EXPECT_EQ(room(ip_pric_uvec), before);
    EXPECT_EQ(pool_record(Pool::r).slot(ip_rend.slot).start, marker[0] + 3);
}

TEST_F(DatabaseRead, OtherLayoutOrDamageStopsTheRunClearly) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    std::string fingerprint = bytes_;
    fingerprint[fingerprint_offset(bytes_)] ^= 1;
    std::string version = bytes_;
    version[4 + 3] = version[4 + 3] == '9' ? '8' : '9';
    std::string sizes = bytes_;
    std::memcpy(sizes.data() + 32 + 40, sizes.data() + 32, 8); // pool i: used = capacity
    std::string newer = bytes_;
    const std::int64_t more_names = ip_rend.slot + 1;
    std::memcpy(newer.data() + kPoolRSlotCount, &more_names, 8);
    std::string python = bytes_;
    // One code block that the database does not hold.
    python[integer_entry_offset(bytes_, "python_counts")] = 1;
    const Case cases[] = {
        {"a Python registry it lacks", python, "its Python code registry is damaged"},
        {"another run-state layout", fingerprint,
         "written by another version of the solver.*lists other variables"},
        {"another version text", version, "written by another version of the solver"},
        {"names this build lacks", newer,
         "written by another version of the solver.*arrays this one lacks"},
        {"used length at the capacity", sizes, "its pool sizes are damaged"},
        {"cut inside the pools", bytes_.substr(0, bytes_.size() - 1000),
         "Can not read binary database file .*ends"},
        {"no database at all", "", "Can not read binary database file"},
    };
    for (const Case& c : cases) {
        const std::string path = damaged(c.bytes);
        EXPECT_EXIT(database_read(path), ::testing::ExitedWithCode(1), c.message) << c.what;
    }
}

// A host that outlives the run's stops (the fuzz target) gets every file back: a refused
// database leaves no descriptor open behind the stop.
struct Stopped {};
[[noreturn]] void stop_by_unwinding(int) {
    throw Stopped{};
}

std::size_t open_descriptors() {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(DatabaseRead, ARefusedDatabaseLeavesNoFileOpen) {
    const std::string path = damaged(bytes_.substr(0, bytes_.size() - 1000));
    const std::size_t before = open_descriptors();
    program_exit_intercept(stop_by_unwinding);
    for (int k = 0; k < 20; ++k)
        EXPECT_THROW(database_read(path), Stopped);
    program_exit_intercept(nullptr);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(DatabaseRead, OtherLayoutLeavesItsTraceInTheLog) {
    std::string bytes = bytes_;
    bytes[fingerprint_offset(bytes_)] ^= 1;
    const std::string path = damaged(bytes);
    const std::string log = (dir_->path() / "tervane.attn").string();
    EXPECT_EXIT(
        {
            attn_open(log);
            database_read(path);
        },
        ::testing::ExitedWithCode(1), "another version");
    const std::string entry = slurp(log);
    EXPECT_NE(entry.find("This version of the solver differs from the one generating the "
                         "database file"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("database_version"), std::string::npos) << entry;
}

TEST(DatabaseRecord, LongPayloadGoesAsChainedSubrecords) {
    TempDir dir;
    const std::string path = (dir.path() / "record.bin").string();
    DurableWriter out;
    ASSERT_TRUE(out.open(path));
    ASSERT_TRUE(detail::database_record_write(out, "0123456789", 10, 4));
    ASSERT_TRUE(detail::database_record_write(out, "", 0, 4));
    ASSERT_TRUE(out.finish());

    const std::string bytes = slurp(path);
    ASSERT_EQ(bytes.size(), 3 * 8 + 10 + 8u);
    const auto marker = [&](std::size_t at) {
        std::int32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // head, payload, tail of each piece: continued heads and continuing tails are negative.
    EXPECT_EQ(marker(0), -4);
    EXPECT_EQ(bytes.substr(4, 4), "0123");
    EXPECT_EQ(marker(8), 4);
    EXPECT_EQ(marker(12), -4);
    EXPECT_EQ(marker(20), -4);
    EXPECT_EQ(marker(24), 2);
    EXPECT_EQ(bytes.substr(28, 2), "89");
    EXPECT_EQ(marker(30), -2);
    EXPECT_EQ(marker(34), 0) << "an empty record is two zero markers";
    EXPECT_EQ(marker(38), 0);

    // The pools' scratch records use the same convention and read it back whole.
    const int fd = ::open(path.c_str(), O_RDONLY);
    char back[10] = {};
    EXPECT_TRUE(detail::scratch_read(fd, back, sizeof back));
    ::close(fd);
    EXPECT_EQ(std::string(back, 10), "0123456789");
}
