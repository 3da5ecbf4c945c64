// The result archive: what a pack takes along and how, and an extraction that checks the whole
// archive and its database before it changes the folder.
#include "output/durable_file.hpp"
#include "output/result_archive.hpp"

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tervane;
using tervane::testing::slurp;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" and zero bytes as given. The stream is a temporary that closes at the
// end of the statement, so the file is complete when the function returns; an existing file is
// replaced.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The order of a directory_iterator is unspecified, so the names are sorted to compare with a
// fixed list. Subfolders are listed by name too, but not entered.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An archive built record by record, with a trailer that fits it and the database beside it.
class ArchiveBuilder {
  public:
    // Appends one record: 8 bytes of length, 4 of type, the name field filled up with zeros, then
    // the payload. The length does not count its own 8 bytes, so a payload of 2 bytes gives 4 +
    // kArchiveNameField + 2. The name is not checked, which lets a test store one that extraction
    // must refuse.
    ArchiveBuilder& record(std::int32_t type, const std::string& name, const std::string& payload) {
        std::string r(8 + 4 + kArchiveNameField, '\0');
        const std::uint64_t length = 4 + kArchiveNameField + payload.size();
        std::memcpy(r.data(), &length, 8);
        std::memcpy(r.data() + 8, &type, 4);
        std::memcpy(r.data() + 12, name.data(), std::min(name.size(), kArchiveNameField));
        bytes_ += r + payload;
        ++records_;
        return *this;
    }
    ArchiveBuilder& header(std::int32_t version = 2) {
        return record(kArchiveHeader, "TERVANE DATABASE DATA",
                      std::string(reinterpret_cast<const char*>(&version), 4));
    }
    // Writes database and archive (database path's ".bin" as ".dat").
    void write(const fs::path& database, const std::string& database_bytes) {
        write_file(database, database_bytes);
        // The trailer payload holds the record count at 0, the database length at 8, the database
        // checksum at 16 and the archive checksum at 20.
        std::string t(24, '\0');
        const std::uint64_t length = database_bytes.size();
        const std::uint32_t db_crc = crc32_update(0, database_bytes.data(), database_bytes.size());
        // Taken before the trailer is appended, so checksum and record count cover only the
        // records ahead of it: a header and one file count as 2.
        const std::uint32_t crc = crc32_update(0, bytes_.data(), bytes_.size());
        std::memcpy(t.data(), &records_, 8);
        std::memcpy(t.data() + 8, &length, 8);
        std::memcpy(t.data() + 16, &db_crc, 4);
        std::memcpy(t.data() + 20, &crc, 4);
        // record() also extends bytes_ and records_, so a builder is good for one write; a second
        // would put another trailer behind the first.
        record(kArchiveTrailer, "TERVANE DATABASE END", t);
        write_file(result_archive_path(database.string()), bytes_);
    }

  private:
    std::string bytes_;
    std::uint64_t records_ = 0;
};

} // namespace

TEST(ResultArchive, NamesMustBePlainFileNames) {
    struct Row {
        const char* name;
        bool valid;
    };
    // Device names are refused in any case and with an extension or a blank after them, as
    // "Com1.txt" and "lpt9 x" show. "com0.out" is accepted, since 0 is not among the device
    // numbers.
    const Row rows[] = {
        {"energy.out", true}, {"tervane.info", true}, {"console.out", true},
        {"com0.out", true},   {"..\\x.out", false},   {"C:x.out", false},
        {"a/b.out", false},   {".", false},           {"..", false},
        {"", false},          {"aux.out", false},     {"NUL", false},
        {"Com1.txt", false},  {"lpt9 x", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(archive_name_valid(r.name), r.valid) << r.name;
    // 127 characters is the longest name accepted.
    EXPECT_TRUE(archive_name_valid(std::string(127, 'a')));
    EXPECT_FALSE(archive_name_valid(std::string(128, 'a')));
}

TEST(ResultArchive, PackedResultsComeBackAsTextLinesAndExactBytes) {
    TempDir dir;
    const fs::path from = dir.path() / "from";
    const fs::path to = dir.path() / "to";
    fs::create_directories(from);
    fs::create_directories(to);
    // Text files come back with "\n" for "\r\n" and with a line end added to the last line, as the
    // comparison after extraction shows.
    write_file(from / "energy.out", "# head\r\n1.0 2.0\r\nlast without end");
    write_file(from / "tervane.info", "echo\n");
    write_file(from / "node.out", "");        // empty: not packed
    write_file(from / "plan.outline", "a\n"); // ".out" anywhere in the name
    write_file(from / "deck.k", "*END\n");    // no result file
    // 130 + 4 = 134 characters, over the limit of 127, so the file is left out and the pack still
    // succeeds.
    write_file(from / (std::string(130, 'n') + ".out"), "too long a name\n");
    // The explicit length of 5 keeps the zero byte and what follows it; a plain literal would end
    // there. The "\r\n" inside shows that no line ends are converted in this file.
    const std::string binary("\x01\r\n\0\xff", 5);
    write_file(from / "tervane.trv", binary);
    write_file(from / "tervane.bnfo", "info"); // tervane_0000.trv missing: skipped
    // Curve files keep their bytes, also with ".out" in the name.
    const std::string curve("\x04\0\0\0BOUT\r\n\x00", 11);
    write_file(from / "sensor_path.bout", curve);
    // One byte longer than the other curve file, so that mixing up the two would show.
    write_file(from / "jet.out.bout", curve + "x");
    write_file(from / "empty.bout", ""); // empty: not packed
    write_file(from / "tervane_database01.bin", "database bytes");

    std::string error;
    const std::string db = (from / "tervane_database01.bin").string();
    // The pack is told the length and checksum of the database, 14 bytes here, and extraction
    // later holds the database file against such values.
    ASSERT_TRUE(result_archive_pack(from.string() + "/", result_archive_path(db), 14,
                                    crc32_update(0, "database bytes", 14), error))
        << error;
    EXPECT_TRUE(error.empty());
    ASSERT_TRUE(result_archive_extract(to.string() + "/", db, error)) << error;

    // Neither the database nor the deck is among the extracted files.
    EXPECT_EQ(listing(to), (std::vector<std::string>{"energy.out", "jet.out.bout", "plan.outline",
                                                     "sensor_path.bout", "tervane.bnfo",
                                                     "tervane.info", "tervane.trv"}));
    EXPECT_EQ(slurp((to / "sensor_path.bout").string()), curve);
    EXPECT_EQ(slurp((to / "jet.out.bout").string()), curve + "x");
    EXPECT_EQ(slurp((to / "energy.out").string()), "# head\n1.0 2.0\nlast without end\n");
    EXPECT_EQ(slurp((to / "tervane.trv").string()), binary);
    EXPECT_EQ(slurp((to / "tervane.bnfo").string()), "info");
}

TEST(ResultArchive, ExtractionRefusesBeforeItChangesTheFolder) {
    TempDir dir;
    const fs::path db = dir.path() / "tervane_database01.bin";
    const fs::path to = dir.path() / "to";
    struct Case {
        const char* what;
        ArchiveBuilder archive;
        const char* reason;
    };
    // Each archive first holds a good record, so that a refusal after it shows.
    const auto good = [] { return ArchiveBuilder().header().record(2, "a.out", "1\n"); };
    std::vector<Case> cases;
    cases.push_back({"parent folder", good().record(2, "..\\x.out", "x"), "no plain file name"});
    cases.push_back({"path", good().record(3, "a/b.out", "x"), "no plain file name"});
    cases.push_back({"device", good().record(2, "aux.out", "x"), "no plain file name"});
    cases.push_back({"old header", ArchiveBuilder().header(1).record(2, "a.out", "1\n"),
                     "not that of a result archive"});
    cases.push_back({"no header", ArchiveBuilder().record(2, "a.out", "1\n"),
                     "does not begin with the archive header"});
    cases.push_back({"folder of that name", good().record(2, "sub", "x"), "holds a folder"});
    // Not const, because write() adds the trailer to the builder of the case.
    for (Case& c : cases) {
        // Each case starts from the same folder: an old a.out, which the good record would
        // overwrite with "1\n", and a folder "sub", which the last case collides with.
        fs::remove_all(to);
        fs::create_directories(to / "sub");
        write_file(to / "a.out", "old\n");
        c.archive.write(db, "db");
        std::string reason;
        EXPECT_FALSE(result_archive_extract(to.string() + "/", db.string(), reason)) << c.what;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
        EXPECT_EQ(listing(to), (std::vector<std::string>{"a.out", "sub"})) << c.what;
        EXPECT_EQ(slurp((to / "a.out").string()), "old\n") << c.what;
    }

    // A database changed after its archive was written.
    good().write(db, "db");
    // Same length as "db", so only the checksum can tell the two apart.
    write_file(db, "dB");
    std::string reason;
    EXPECT_FALSE(result_archive_extract(to.string() + "/", db.string(), reason));
    EXPECT_NE(reason.find("does not belong to the database"), std::string::npos) << reason;
}

TEST(ResultArchive, UnknownRecordsAreSkippedAndLaterOnesWin) {
    TempDir dir;
    const fs::path db = dir.path() / "tervane_database01.bin";
    const fs::path to = dir.path() / "to";
    fs::create_directories(to);
    // Longer than either record of that name, so a tail left over from the old file would show
    // after extraction.
    write_file(to / "a.out", "older and longer\n");
    // The record of type 7 leaves no file but still counts in the trailer, which says 5 here: the
    // header and four more.
    ArchiveBuilder()
        .header()
        .record(2, "a.out", "first\n")
        .record(7, "whatever", "skipped")
        .record(2, "a.out", "second\n")
        .record(3, "b.trv", std::string("\0\1", 2))
        .write(db, "db");
    std::string reason;
    ASSERT_TRUE(result_archive_extract(to.string() + "/", db.string(), reason)) << reason;
    EXPECT_EQ(listing(to), (std::vector<std::string>{"a.out", "b.trv"}));
    EXPECT_EQ(slurp((to / "a.out").string()), "second\n");
    EXPECT_EQ(slurp((to / "b.trv").string()), std::string("\0\1", 2));
}
