#include "core/io_units.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include <sys/resource.h>

using namespace tervane;
using tervane::testing::TempDir;

namespace {

struct FailureReset {
    FailureReset() { io::unit_write_failure_reset(); }
    ~FailureReset() {
        io::unit_close_all();
        io::unit_write_failure_reset();
    }
};

// Files of this process may grow to 100 bytes while it lives, as on a disk that fills up:
// a write beyond fails (EFBIG) instead of raising SIGXFSZ.
struct SmallDisk {
    rlimit old{};
    void (*old_handler)(int) = nullptr;
    SmallDisk() {
        getrlimit(RLIMIT_FSIZE, &old);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~SmallDisk() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
    }
};

const std::string kLong(200, 'x');

} // namespace

// A line is taken into the stream's buffer and refused at the flush, as by a disk that fills up
// during a run.
TEST(IoUnits, BytesThatDoNotReachTheFileAreKeptAsTheFirstFailure) {
    struct Case {
        const char* what;
        void (*lose)(int unit);
    };
    const Case cases[] = {
        {"flush of one unit", [](int u) { io::unit_flush(u); }},
        {"flush of a range", [](int u) { io::unit_flush_range(u, u); }},
        {"flush of all", [](int) { io::unit_flush_all(); }},
        {"close", [](int u) { io::unit_close(u); }},
        {"close of all", [](int) { io::unit_close_all(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailureReset reset;
        TempDir dir;
        const std::string good = dir.str() + "/good.out";
        const std::string big = dir.str() + "/big.out";
        SmallDisk disk;
        ASSERT_TRUE(io::unit_open(101, good, io::OpenMode::Replace));
        ASSERT_TRUE(io::unit_open(102, big, io::OpenMode::Replace));
        io::unit_write(101, "kept");
        io::unit_write(102, kLong);
        EXPECT_FALSE(io::unit_write_failed()) << "a buffered line is not yet lost";
        c.lose(102);
        EXPECT_TRUE(io::unit_write_failed());
        EXPECT_EQ(io::unit_write_failure(), " Error: writing " + big + " failed: File too large");
        io::unit_close_all();
        std::ifstream in(good);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "kept");
    }
}

TEST(IoUnits, ReadUnitsAndDeletedFilesNeverCountAsLostResults) {
    FailureReset reset;
    TempDir dir;
    const std::string path = dir.str() + "/in.txt";
    std::ofstream(path) << "a line\n";
    SmallDisk disk;
    ASSERT_TRUE(io::unit_open(101, path, io::OpenMode::Read));
    ASSERT_TRUE(io::unit_open(102, dir.str() + "/scratch.out", io::OpenMode::Replace));
    io::unit_flush_range(101, 101);
    io::unit_close(101);
    EXPECT_FALSE(io::unit_write_failed());
    EXPECT_EQ(io::unit_write_failure(), "");
    // A file thrown away on purpose: what it could not hold is not lost.
    io::unit_write(102, kLong);
    io::unit_close(102, true);
    EXPECT_FALSE(io::unit_write_failed());

    // The first failure is the one reported; a reset clears it for the next model.
    ASSERT_TRUE(io::unit_open(103, dir.str() + "/first.out", io::OpenMode::Replace));
    io::unit_write(103, kLong);
    io::unit_flush(103);
    ASSERT_TRUE(io::unit_open(104, dir.str() + "/second.out", io::OpenMode::Replace));
    io::unit_write(104, kLong);
    io::unit_close(104);
    EXPECT_NE(io::unit_write_failure().find("first.out"), std::string::npos);
    io::unit_close_all();
    io::unit_write_failure_reset();
    EXPECT_FALSE(io::unit_write_failed());
}
