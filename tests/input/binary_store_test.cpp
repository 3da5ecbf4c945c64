// The named binary-data store on record-framed files as the state-file writer frames them:
// values read piece by piece within a record, sub-records joined, and every malformed or cut
// file ending the run with its one line on standard error.
#include "input/binary_store.hpp"
#include "output/durable_file.hpp"
#include "support/temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace tervane;
using tervane::testing::TempDir;

namespace {

// One logical record to write: its payload bytes and the longest piece the writer may cut it into.
struct Record {
    std::string bytes;
    // In bytes, not values: with 8, a payload of 20 bytes goes out as sub-records of 8, 8 and 4.
    std::size_t max_sub = kMaxRecordBytes;
};

// Copies the values' memory as it stands, in the byte order of the machine, so T has to be a plain
// number type. Three std::int32_t give a payload of 12 bytes.
template <class T> Record values(std::vector<T> v, std::size_t max_sub = kMaxRecordBytes) {
    return {std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)), max_sub};
}

class BinaryStore : public ::testing::Test {
  protected:
    // The store is reached through free functions, so its entries outlast the fixture object. A
    // load under a held name does nothing, hence each test has to leave the store empty.
    void TearDown() override { bindata_clear_(); }

    // A file of the records as the shared writer frames them; returns its path.
    std::string file(const std::string& name, const std::vector<Record>& records) {
        const std::string path = (dir_.path() / name).string();
        DurableWriter w;
        EXPECT_TRUE(w.open(path));
        for (const Record& r : records)
            EXPECT_TRUE(framed_record_write(w, r.bytes.data(), r.bytes.size(), r.max_sub));
        EXPECT_TRUE(w.finish());
        return path;
    }
    // Writes the bytes without any framing, so a test can build wrong or cut markers by hand. The
    // stream is a temporary that closes at the end of its statement, so the file is complete when
    // the path is returned.
    std::string raw(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_.path() / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string load(const std::string& path) {
        // A value neither outcome reports: 0 is success and 1 a file that cannot be loaded. If the
        // name were already held, status would stay at -5 and the check below would fail.
        std::int32_t status = -5;
        bindata_load_(path.c_str(), nullptr, 0, status);
        EXPECT_EQ(status, 0);
        return path;
    }
    TempDir dir_;
};

// A record marker as it lies in the file: four bytes in the machine's byte order. It serves
// equally to write one integer value, as in marker(4) + marker(7) + marker(4), a record holding 7.
std::string marker(std::int32_t m) {
    return std::string(reinterpret_cast<const char*>(&m), 4);
}

TEST_F(BinaryStore, ValuesOfTwoRecordsThenTheEnd) {
    const std::string f =
        load(file("a.bin", {values<std::int32_t>({7}), values<double>({1.5, -2.0, 3.25})}));
    // Starting from -1 shows that the read really sets end to 0 while another record follows; it
    // becomes 1 only with the last value of the last record.
    std::int32_t end = -1, i = 0;
    bindata_read_int_(f.c_str(), end, &i, 1);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(end, 0);
    double r[3] = {};
    bindata_read_real_(f.c_str(), end, r, 3);
    EXPECT_EQ(r[0], 1.5);
    EXPECT_EQ(r[2], 3.25);
    EXPECT_EQ(end, 1);
    // Reading past the end is no error: end is set to 1 again and the caller's buffer keeps its
    // 99.
    r[0] = 99.0;
    end = 0;
    bindata_read_real_(f.c_str(), end, r, 1);
    EXPECT_EQ(end, 1);
    EXPECT_EQ(r[0], 99.0);
}

TEST_F(BinaryStore, OneRecordReadInPiecesAndCountZero) {
    const std::string f =
        load(file("a.bin", {values<std::int32_t>({4, 5, 6}), values<std::int32_t>({8})}));
    std::int32_t end = 0, v = 0;
    bindata_read_int_(f.c_str(), end, &v, 0); // the marker only
    // The request for no values consumed nothing, so 4 still comes first. Going from 6 to 8
    // crosses into the second record without any step by the caller.
    for (std::int32_t want : {4, 5, 6, 8}) {
        bindata_read_int_(f.c_str(), end, &v, 1);
        EXPECT_EQ(v, want);
    }
    EXPECT_EQ(end, 1);
}

TEST_F(BinaryStore, SubRecordsJoinWhateverTheRequests) {
    // 12 bytes written as sub-records of 8 and 4, with 20 bytes and a plain record after them.
    std::vector<std::int32_t> a{1, 2, 3}, b{10, 11, 12, 13, 14};
    const std::string f =
        load(file("s.bin", {values(a, 8), values(b, 8), values<std::int32_t>({99})}));
    std::int32_t end = 0, got[5] = {};
    // These 12 bytes span the sub-records of 8 and 4, so the join happens within one request.
    bindata_read_int_(f.c_str(), end, got, 3);
    EXPECT_EQ(std::vector<std::int32_t>(got, got + 3), a);
    // A request that ends exactly at the end of a continued sub-record goes on with the next.
    bindata_read_int_(f.c_str(), end, got, 2);
    // The two values before took the first 8 bytes of b; these three cover its remaining
    // sub-records of 8 and 4.
    bindata_read_int_(f.c_str(), end, got + 2, 3);
    EXPECT_EQ(std::vector<std::int32_t>(got, got + 5), b);
    bindata_read_int_(f.c_str(), end, got, 1);
    EXPECT_EQ(got[0], 99);
    EXPECT_EQ(end, 1);
}

TEST_F(BinaryStore, EntriesByNameLoadFindClear) {
    const std::string f = file("a.bin", {values<std::int32_t>({7})});
    load(f);
    // Any value other than 0 and 1 would do; it has to survive the second load untouched.
    std::int32_t status = 42;
    bindata_load_(f.c_str(), nullptr, 0, status); // held: nothing happens
    EXPECT_EQ(status, 42);
    bindata_load_((dir_.str() + "/missing.bin").c_str(), nullptr, 0, status);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(bindata_exists_((dir_.str() + "/missing.bin").c_str()));
    // Names are compared exactly: a trailing blank or another letter case makes a different entry.
    EXPECT_FALSE(bindata_exists_((f + " ").c_str()));
    EXPECT_FALSE(bindata_exists_((dir_.str() + "/A.bin").c_str()));
    // For an entry loaded from a file, find drops it from the store, unlike the memory entry
    // below, which stays and starts again from its first byte.
    bindata_find_(f.c_str());
    EXPECT_FALSE(bindata_exists_(f.c_str()));

    // A memory entry is rewound, and serves the pre-pass its bytes.
    const std::string rec = marker(4) + marker(7) + marker(4);
    bindata_load_("mem", rec.data(), static_cast<std::int32_t>(rec.size()), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bindata_bytes("mem"), rec);
    std::int32_t end = 0, v = 0;
    bindata_read_int_("mem", end, &v, 1);
    EXPECT_EQ(end, 1);
    bindata_find_("mem");
    // Reset so that the 7 can only come from the second read, which needs the rewind: the first
    // one had already reached the end.
    v = 0;
    bindata_read_int_("mem", end, &v, 1);
    EXPECT_EQ(v, 7);
    bindata_clear_();
    EXPECT_FALSE(bindata_exists_("mem"));
    load(f);
    EXPECT_TRUE(bindata_exists_(f.c_str()));
}

// Each malformed case ends the run with exit code 1 and its line on standard error.
TEST_F(BinaryStore, MalformedDataEndTheRun) {
    const std::string twelve = marker(12) + std::string(12, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::int32_t count;
        std::int32_t width;
        std::string message;
    } cases[] = {
        {"beyond its record", twelve + marker(12), 4, 4,
         "File override! Trying to read 16 which is larger than 12"},
        {"trailing marker differs", marker(12) + std::string(12, 'x') + marker(8), 3, 4,
         "Unmatched record marker size! 8 != 12"},
        {"cut inside the payload", marker(12) + std::string(6, 'x'), 1, 4,
         "binary data end inside a record"},
        {"cut inside the trailing marker", twelve + "ab", 3, 4, "binary data end inside a record"},
        {"cut inside a marker", std::string("ab"), 1, 4, "binary data end inside a record"},
        {"negative count", twelve + marker(12), -1, 4, "asked for -1 values of 4 bytes"},
        {"negative width", twelve + marker(12), 1, -4, "asked for 1 values of -4 bytes"},
    };
    for (const Case& c : cases) {
        // Loading checks no framing: every one of these files is accepted with status 0, and the
        // fault shows only when values are read.
        const std::string f = load(raw("bad.bin", c.bytes));
        std::int32_t end = 0;
        char buffer[64];
        // The read runs in a child process, so the exit leaves the test itself alive and its store
        // unchanged. In the case of the cut payload the requested 4 bytes are present among the 6,
        // yet the run ends, because the marker promises 12.
        EXPECT_EXIT(readBinaryValues(f.c_str(), end, buffer, c.count, c.width),
                    ::testing::ExitedWithCode(1), ::testing::HasSubstr(c.message))
            << c.what;
        // The file name is the same for every case. Without dropping the entry, the next load
        // would find the name held and leave status at -5.
        bindata_find_(f.c_str());
    }
    std::int32_t end = 0, v = 0;
    EXPECT_EXIT(bindata_read_int_("nothing held", end, &v, 1), ::testing::ExitedWithCode(1),
                "^ Binary data not available!\n");
}

} // namespace
