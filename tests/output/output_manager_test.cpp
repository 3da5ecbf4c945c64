/*
 * Runs OutputManager against a real temporary folder: naming files, reading settings, cleaning old
 * output, and writing a database with its state files. ManagerTest makes the temporary folder the
 * working directory and puts an output folder below it; ManagerRunTest adds a tiny model whose
 * views point at the fixture's arrays. A run calls setUp, then writeGeometry, then writeState, and
 * the files are parsed again to compare tags, state numbers and values. The database holds the
 * geometry and a pair of chunks, 1000 and 1021, for each state, while the state's fields go to a
 * file of their own. Cases that end the process run as death tests.
 */
#include "output/output_manager.hpp"

#include "id_fixture.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace trv_output;
namespace fs = std::filesystem;
using outtest::tags;
using outtest::words;
using tervane::testing::ScopedCwd;

namespace {

// The temporary stream is destroyed at the end of the statement, so the file is written and closed
// before the caller goes on. An existing file is overwritten, and the parent folder has to exist.
void touch(const fs::path& p) {
    std::ofstream(p) << "x";
}

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}

// A cleanup whose removal fails the first `failures` times.
struct FlakyCleanup {
    int failures = 0;
    int removals = 0;
    int waits = 0;
    // Both hooks capture this, so the object must outlive them. The second one only counts, which
    // lets the locked case run through all its waits without spending any time.
    FolderCleanup hooks() {
        return {[this](const fs::path& p, std::error_code& ec) {
                    // The counter is compared before it goes up: with failures = 2, calls one and
                    // two report a busy file and call three removes it.
                    if (removals++ < failures)
                        ec = std::make_error_code(std::errc::device_or_resource_busy);
                    else
                        fs::remove(p, ec);
                },
                [this] { ++waits; }};
    }
};

class ManagerTest : public outtest::IdFixture {
  protected:
    // The base set-up comes first, then dir_ becomes the working directory. Tests rely on that
    // when they place _attr.conf in dir_ or pass relative folders.
    void SetUp() override {
        IdFixture::SetUp();
        cwd_ = std::make_unique<ScopedCwd>(dir_);
        out_ = dir_ / "out";
        fs::create_directories(out_);
    }
    void TearDown() override {
        // Undone in reverse order: the working directory is given back before the base fixture is
        // torn down.
        cwd_.reset();
        IdFixture::TearDown();
    }
    // The trailing slash matters, because file paths are formed by putting the file name straight
    // behind this string.
    std::string folder() const { return out_.string() + "/"; }

    std::unique_ptr<ScopedCwd> cwd_;
    fs::path out_;
};

} // namespace

TEST_F(ManagerTest, StateFileNames) {
    OutputManager m(folder(), "tervane.trv");
    // The number is padded to at least four digits and never cut, so state 10000 simply gets a
    // longer name.
    const std::pair<std::int32_t, const char*> cases[] = {{0, "tervane_0000.trv"},
                                                          {7, "tervane_0007.trv"},
                                                          {123, "tervane_0123.trv"},
                                                          {10000, "tervane_10000.trv"},
                                                          {12345, "tervane_12345.trv"}};
    for (const auto& [k, name] : cases)
        EXPECT_EQ(m.stateFileName(k), name);
    // Backslashes in the folder are turned into slashes.
    EXPECT_EQ(OutputManager("a\\b\\", "tervane.trv").folder(), "a/b/");
}

TEST_F(ManagerTest, SettingsFileInWorkingDirectory) {
    {
        // With no settings file the defaults hold, and acceleration is off by default. The file is
        // created only after this manager, since settings are read on construction.
        OutputManager none(folder(), "tervane.trv");
        EXPECT_FALSE(attributeWritten(none.settings(), AttributeSetting::FeVectorAcceleration));
    }
    writeText(dir_ / "_attr.conf",
              "[fe.vector]\nacceleration = \"enabled\"\nvelocity = \"disabled\"\n"
              "[fe.scalar]\nDamage = \"enabled\"\n");
    ::testing::internal::CaptureStderr();
    // The unknown tag costs one warning, and the valid entries of the same file still take effect.
    OutputManager m(folder(), "tervane.trv");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Warning: Unknown attribute tag 'Damage' in group 'fe.scalar'.\n");
    EXPECT_TRUE(attributeWritten(m.settings(), AttributeSetting::FeVectorAcceleration));
    EXPECT_FALSE(attributeWritten(m.settings(), AttributeSetting::FeVectorVelocity));
}

TEST_F(ManagerTest, SettingsFileParseError) {
    // The value is missing on the second line, which is the line the message has to name.
    writeText(dir_ / "_attr.conf", "[fe.vector]\nacceleration = \n");
    ::testing::internal::CaptureStderr();
    OutputManager m(folder(), "tervane.trv");
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(err.rfind("TOML parse error: ", 0), 0u) << err;
    EXPECT_NE(err.find("\n  Line: 2  Column: "), std::string::npos) << err;
    // A file that cannot be parsed leaves the defaults in force, so velocity is still written.
    EXPECT_TRUE(attributeWritten(m.settings(), AttributeSetting::FeVectorVelocity));

    toml::table root;
    std::string message;
    EXPECT_TRUE(parseTomlFile((dir_ / "missing.conf").string(), root, message) == false);
    EXPECT_EQ(message.rfind("TOML parse error: ", 0), 0u);
    // A file that cannot be opened has no position to report, so the message carries the usual
    // prefix but no line.
    EXPECT_EQ(message.find("Line:"), std::string::npos) << message;
}

TEST_F(ManagerTest, CleanOutputFolder) {
    // The extension is matched by case, so OLD.TRV has to survive next to old.trv.
    for (const char* f : {"old.trv", "tervane_0003.trv", "OLD.TRV", "keep.txt"})
        touch(out_ / f);
    // Things that must be left alone although their names match: a folder called x.trv, a file one
    // level below surface, and a symbolic link.
    fs::create_directories(out_ / "x.trv");
    fs::create_directories(out_ / "surface" / "deep");
    touch(out_ / "surface" / "x.tsurf");
    touch(out_ / "surface" / "deep" / "y.tsurf");
    fs::create_symlink(out_ / "keep.txt", out_ / "link.trv");

    OutputManager m(folder(), "tervane.trv");
    ::testing::internal::CaptureStderr();
    // The return value tells of failure, so false means that the folder was cleaned.
    EXPECT_FALSE(m.cleanOutputFolder());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(out_ / "old.trv"));
    EXPECT_FALSE(fs::exists(out_ / "tervane_0003.trv"));
    EXPECT_FALSE(fs::exists(out_ / "surface" / "x.tsurf"));
    for (const fs::path& p : {out_ / "OLD.TRV", out_ / "keep.txt", out_ / "x.trv",
                              out_ / "surface" / "deep" / "y.tsurf"})
        EXPECT_TRUE(fs::exists(p)) << p;
    // is_symlink looks at the link itself, whereas exists would follow it to keep.txt.
    EXPECT_TRUE(fs::is_symlink(out_ / "link.trv"));

    // No subfolder surface: success without a word.
    fs::remove_all(out_ / "surface");
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m.cleanOutputFolder());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // A missing output folder is reported and is a failure.
    OutputManager missing((dir_ / "nowhere").string() + "/", "tervane.trv");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(missing.cleanOutputFolder());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), " Error: Folder does not exist.\n");
}

TEST_F(ManagerTest, WithoutOutputFolderTheWorkingDirectoryIsCleaned) {
    touch(dir_ / "a.trv");
    fs::create_directories(dir_ / "surface");
    touch(dir_ / "surface" / "b.tsurf");
    // An empty folder name stands for the working directory, both for the .trv files and for the
    // subfolder surface.
    OutputManager m("", "tervane.trv");
    EXPECT_FALSE(m.cleanOutputFolder());
    EXPECT_FALSE(fs::exists(dir_ / "a.trv"));
    EXPECT_FALSE(fs::exists(dir_ / "surface" / "b.tsurf"));
    // A relative folder is taken below the working directory.
    touch(out_ / "c.trv");
    EXPECT_FALSE(removeFilesWithExtension("out", ".trv", false));
    EXPECT_FALSE(fs::exists(out_ / "c.trv"));
}

TEST_F(ManagerTest, LockedFilesAreRetriedThenReported) {
    struct Case {
        int failures;
        bool failed;
        int waits;
    };
    // Two busy replies are survived with two waits. A file that stays locked is given up after 59
    // waits, and only then is the error printed.
    for (const Case c : {Case{2, false, 2}, Case{1000, true, 59}}) {
        SCOPED_TRACE(c.failures);
        // Made anew for each case, because the first case ends with the file removed.
        touch(out_ / "old.trv");
        FlakyCleanup flaky{c.failures};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(removeFilesWithExtension(out_.string(), ".trv", false, flaky.hooks()), c.failed);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(flaky.waits, c.waits);
        EXPECT_EQ(fs::exists(out_ / "old.trv"), c.failed);
        EXPECT_EQ(err, c.failed ? " Error: Unable to remove old output files (.trv) because they "
                                  "are locked by another process.\n"
                                  "        Please close the other process and try again.\n"
                                : "");
    }
}

TEST_F(ManagerTest, SetUp) {
    touch(out_ / "old.trv");
    {
        OutputManager fresh(folder(), "tervane.trv");
        // A zero third argument sets kFlagReducedPoints; the continued run below passes 1 and gets
        // no flags.
        fresh.setUp(0, 0, 0);
        EXPECT_EQ(fresh.flags(), kFlagReducedPoints);
        EXPECT_TRUE(fresh.newDatabase());
        EXPECT_FALSE(fs::exists(out_ / "old.trv"));
    }
    // A continued run with its database keeps everything and appends.
    touch(out_ / "tervane.trv");
    // This old state file shows which path was taken: it stays when the run appends and goes when
    // a new database is started.
    touch(out_ / "tervane_0003.trv");
    {
        OutputManager continued(folder(), "tervane.trv");
        continued.setUp(1, 7, 1);
        EXPECT_EQ(continued.flags(), 0);
        EXPECT_FALSE(continued.newDatabase());
        // Appending needs no restart number, so it stays 0 although state 7 was passed in.
        EXPECT_EQ(continued.restartStateNumber(), 0);
        EXPECT_TRUE(fs::exists(out_ / "tervane_0003.trv"));
    }
    // Without its database: a new one, starting again at state 0 before state 7.
    fs::remove(out_ / "tervane.trv");
    OutputManager restarted(folder(), "tervane.trv");
    // Same arguments as before, but the database is gone: old states are cleaned away and 7 is
    // kept as the restart state.
    restarted.setUp(1, 7, 1);
    EXPECT_TRUE(restarted.newDatabase());
    EXPECT_EQ(restarted.restartStateNumber(), 7);
    EXPECT_FALSE(fs::exists(out_ / "tervane_0003.trv"));
}

TEST_F(ManagerTest, FileSystemErrorsStop) {
    // A path component of 5000 characters is beyond what the file system accepts, so the existence
    // check fails with an error instead of answering no.
    const std::string tooLong = folder() + std::string(5000, 'a') + "/";
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run.
    EXPECT_EXIT(
        {
            OutputManager m(tooLong, "tervane.trv");
            m.setUp(1, 0, 0);
        },
        ::testing::ExitedWithCode(1), " Error: File system operation exists failed");
    // A working directory that was removed cannot be read back.
    const fs::path gone = dir_ / "gone";
    // The change of directory also happens in the child, so the parent keeps its working
    // directory.
    EXPECT_EXIT(
        {
            fs::create_directories(gone);
            fs::current_path(gone);
            fs::remove(gone);
            removeFilesWithExtension("", ".trv", false);
        },
        ::testing::ExitedWithCode(1), " Error: File system operation current_path\\(\\) failed");
}

// A model of 3 nodes, 2 springs and 2 exterior faces of one part, without elements.
class ManagerRunTest : public ManagerTest {
  protected:
    void SetUp() override {
        ManagerTest::SetUp();
        ids(3, 1);
        // All four arrays get the same values, as the tests on this model look at tags, counts and
        // state numbers and not at nodal values.
        for (int i = 0; i < 9; ++i)
            coords[i] = velos[i] = accs[i] = forces[i] = 0.5 * i;
        NodeView& n = views.nodes;
        n.nodeCount = 3;
        n.coordinates = coords;
        n.initialCoordinates = coords;
        n.velocities = velos;
        n.accelerations = accs;
        n.contactForces = forces;
        n.contactPenetration = scalars;
        n.addedMass = scalars;
        n.freeNodes = freeFlags;
        n.splitMap = freeFlags;
        for (ElementView& e : views.elements)
            e.partCount = 1;
        views.springs = SpringView{2, springIds, springSlaves, springMasters, springFailed};
        views.faces = FaceView{2,         exterior,   faceNodes, faceElements,
                               faceParts, faceValues, faceNames, faceSwitches};
        std::strcpy(faceNames, "Pressure");
        std::strcpy(metaKeys, "Solver Version");
        std::strcpy(metaValues, "1.0");
        geometry.meta = MetaEntries{3, metaKeys, metaValues}; // the third slot is empty
        // These assignments copy the views as they stand, so they come after everything above is
        // filled in. A later change to views does not reach geometry.
        geometry.nodes = views.nodes;
        geometry.elements = views.elements;
        geometry.springs = views.springs;
        geometry.faces = views.faces;
    }

    StateViews views;
    GeometryViews geometry;
    double coords[9], velos[9], accs[9], forces[9];
    float scalars[3] = {0, 0, 0};
    std::int32_t freeFlags[3] = {0, 0, 0};
    std::int32_t springIds[2] = {1, 2}, springSlaves[2] = {1, 2}, springMasters[2] = {2, 3};
    std::int32_t springFailed[2] = {0, 1};
    // Each face takes six words, and a triangle repeats its third node: 1, 2, 3, 3, then two
    // zeros.
    std::int32_t exterior[2] = {1, 1}, faceNodes[12] = {1, 2, 3, 3, 0, 0, 3, 2, 1, 1, 0, 0};
    std::int32_t faceElements[2] = {11, 12}, faceParts[2] = {1, 1};
    // Room for 13 fields on 2 faces. Only the first field is named and switched on; its values 4
    // and 6 come back as the minimum and maximum in the database.
    float faceValues[26] = {4, 6};
    char faceNames[13 * 40] = {};
    std::int32_t faceSwitches[13] = {1};
    char metaKeys[300] = {}, metaValues[300] = {};
};

TEST_F(ManagerRunTest, GeometryThenStatesIndexedByFrames) {
    OutputManager m(folder(), "tervane.trv");
    m.setUp(0, 0, 0);
    m.writeGeometry(geometry);
    m.writeState(0.0f, 1e-6f, 0, views);
    m.writeState(0.25f, 1e-6f, 1, views);

    const auto db = trv_reader::readDatabase((out_ / "tervane.trv").string());
    EXPECT_EQ(db.version, 5);
    EXPECT_EQ(db.flags, kFlagReducedPoints);
    // Four geometry chunks, then two for each state, so indices 6 and 7 below belong to the second
    // state.
    EXPECT_EQ(tags(db.chunks),
              (std::vector<std::uint32_t>{1022, 1004, 1026, 1066, 1000, 1021, 1000, 1021}));
    const auto meta = trv_reader::parseMeta(db.chunks[0]);
    ASSERT_EQ(meta.size(), 1u); // the empty third entry is left out
    EXPECT_EQ(meta[0].key, "Solver Version");
    EXPECT_EQ(trv_reader::f32At(db.chunks[6].payload, 8), 0.25f);
    EXPECT_EQ(db.chunks[6].state, 1u);
    const auto ranges = trv_reader::parseRanges(db.chunks[7]);
    EXPECT_EQ(ranges.entriesPerBlock, 1); // one part, one layer
    ASSERT_EQ(ranges.entries.size(), 1u);
    EXPECT_EQ(ranges.entries[0].name, "Pressure");
    EXPECT_EQ(ranges.entries[0].owner, 10);
    EXPECT_EQ(ranges.entries[0].minimum, 4.0f);
    EXPECT_EQ(ranges.entries[0].maximum, 6.0f);

    for (const char* name : {"tervane_0000.trv", "tervane_0001.trv"}) {
        SCOPED_TRACE(name);
        // The state file is read with the flags found in the database.
        const auto state = trv_reader::readStateFile((out_ / name).string(), db.flags);
        EXPECT_EQ(tags(state),
                  (std::vector<std::uint32_t>{1007, 1007, 1020, 1020, 1027, 1066, 1067}));
    }
}

TEST_F(ManagerRunTest, CompressedDatabaseReadsBack) {
    OutputManager m(folder(), "tervane.trv");
    m.setUp(0, 0, 1);
    // Set after setUp here and before it in the next test; both work, as long as it comes before
    // the geometry is written.
    m.setCompressed(true);
    m.writeGeometry(geometry);
    m.writeState(0.5f, 1e-6f, 0, views);
    const auto db = trv_reader::readDatabase((out_ / "tervane.trv").string());
    EXPECT_EQ(db.flags, kFlagCompressed);
    EXPECT_TRUE(db.chunks[1].compressed);
    EXPECT_EQ(words(db.chunks[1]), (std::vector<std::int32_t>{101, 102, 103}));
    const auto state = trv_reader::readStateFile((out_ / "tervane_0000.trv").string(), db.flags);
    EXPECT_EQ(state.size(), 7u);
}

TEST_F(ManagerRunTest, ContinuedDatabaseGetsOnlyFrames) {
    {
        // The block ends the first manager before the second one opens the same database.
        OutputManager first(folder(), "tervane.trv");
        first.setCompressed(true);
        first.setUp(0, 0, 0);
        first.writeGeometry(geometry);
        first.writeState(0.0f, 0.0f, 0, views);
    }
    // The old size is where the first appended chunk must start, which shows that nothing already
    // there was rewritten.
    const auto before = fs::file_size(out_ / "tervane.trv");
    // This run asks for plain chunks, but appends in the database's compressed form.
    OutputManager next(folder(), "tervane.trv");
    next.setUp(1, 5, 0);
    // The compressed flag comes from the existing database, since this manager never asked for it.
    EXPECT_EQ(next.flags(), kFlagCompressed | kFlagReducedPoints);
    // Called as in a fresh run, but it adds nothing to a continued database: the tags below list
    // the geometry once.
    next.writeGeometry(geometry);
    next.writeState(1.0f, 0.0f, 5, views);
    const auto db = trv_reader::readDatabase((out_ / "tervane.trv").string());
    EXPECT_EQ(tags(db.chunks),
              (std::vector<std::uint32_t>{1022, 1004, 1026, 1066, 1000, 1021, 1000, 1021}));
    EXPECT_EQ(db.chunks[6].offset, before);
    EXPECT_EQ(db.chunks[6].state, 5u);
    EXPECT_TRUE(db.chunks[7].compressed);
    EXPECT_TRUE(fs::exists(out_ / "tervane_0000.trv"));
    EXPECT_EQ(trv_reader::readStateFile((out_ / "tervane_0005.trv").string(), db.flags).size(), 7u);
}

// A built state whose database append fails (the database stands on a full device) leaves no
// state file either, and the failure names the database.
TEST_F(ManagerRunTest, StateWithoutItsFrameIsRemoved) {
    OutputManager m(folder(), "tervane.trv");
    m.setUp(0, 0, 0);
    m.writeGeometry(geometry);
    StateFiles files;
    m.buildState(0.5f, 1e-6f, 2, views, files);
    EXPECT_EQ(files.statePath, folder() + "tervane_0002.trv");
    EXPECT_EQ(files.frames.chunkCount(), 2u);
    // On Linux this device can be opened but refuses each write for lack of space, so the failure
    // comes at the append and not at opening.
    files.databasePath = "/dev/full";
    ByteBuffer scratch;
    EXPECT_EQ(writeStateFiles(files, scratch),
              " Error: Unable to write data to disk.\n        /dev/full: No space left on "
              "device\n");
    // Neither the final name nor the temporary one may remain, or a reader would find a state that
    // the database does not list.
    EXPECT_FALSE(fs::exists(out_ / "tervane_0002.trv"));
    EXPECT_FALSE(fs::exists(out_ / "tervane_0002.trv.tmp"));
    files.databasePath = folder() + "tervane.trv";
    // An empty string means success. The same built state can be written again after a failure,
    // once the path is right.
    EXPECT_EQ(writeStateFiles(files, scratch), "");
    const auto db = trv_reader::readDatabase((out_ / "tervane.trv").string());
    EXPECT_EQ(db.chunks.back().state, 2u);
    EXPECT_EQ(trv_reader::readStateFile((out_ / "tervane_0002.trv").string(), db.flags).size(), 7u);
}

// States keep their bytes, plain and compressed, framed by the writer or packed beforehand
// (every other state), and no write leaves a descriptor open.
TEST_F(ManagerRunTest, PackedStatesKeepTheBytesAndNoDescriptorLeaks) {
    const auto openDescriptors = [] {
        // Listing the folder opens a descriptor of its own, but each call counts it alike, so
        // equal counts still mean that nothing leaked.
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        // Each form starts in an empty folder, so no file of the plain pass can stand in for one
        // of the compressed pass.
        fs::remove_all(out_);
        fs::create_directories(out_);
        OutputManager m(folder(), "tervane.trv");
        m.setCompressed(compressed);
        m.setUp(0, 0, 0);
        m.writeGeometry(geometry);
        const auto before = openDescriptors();
        {
            StateFiles files;
            ByteBuffer scratch, expected;
            for (std::int32_t state = 1; state <= 5; ++state) {
                m.buildState(0.1f * static_cast<float>(state), 1e-6f, state, views, files);
                const ByteBuffer& framed = files.state.framed(files.flags, expected);
                // The expected bytes are copied out before packing or writing, so later use of the
                // buffers cannot change them.
                const std::vector<unsigned char> want(framed.begin(), framed.end());
                // States 1, 3 and 5 are packed beforehand, 2 and 4 are not. One StateFiles serves
                // all five, so packed bytes left over from state 1 would show up in state 2.
                if (state % 2 == 1) packStateFile(files);
                ASSERT_EQ(writeStateFiles(files, scratch), "");
                EXPECT_EQ(openDescriptors(), before);
                std::ifstream in(files.statePath, std::ios::binary);
                const std::vector<unsigned char> got((std::istreambuf_iterator<char>(in)),
                                                     std::istreambuf_iterator<char>());
                EXPECT_EQ(got, want);
                EXPECT_FALSE(fs::exists(files.statePath + ".tmp"));
            }
        }
        EXPECT_EQ(openDescriptors(), before);
        const auto db = trv_reader::readDatabase((out_ / "tervane.trv").string());
        EXPECT_EQ(db.chunks.back().state, 5u);
        // All five files are read once more at the end, to see that writing a later state left the
        // earlier ones intact.
        for (std::int32_t state = 1; state <= 5; ++state)
            EXPECT_EQ(trv_reader::readStateFile(folder() + m.stateFileName(state), db.flags).size(),
                      7u);
    }
}

TEST_F(ManagerRunTest, UnopenedFilesStop) {
    OutputManager m(folder(), "tervane.trv");
    m.setUp(0, 0, 0);
    m.writeGeometry(geometry);
    fs::create_directories(out_ / "tervane_0004.trv"); // a folder where the state file goes
    EXPECT_EXIT(m.writeState(0.0f, 0.0f, 4, views), ::testing::ExitedWithCode(1),
                "Failed to open .*/out/tervane_0004.trv");
    // This folder was never created and setUp is not called, so opening the database is the first
    // thing that can fail.
    OutputManager gone((dir_ / "gone").string() + "/", "tervane.trv");
    EXPECT_EXIT(gone.writeGeometry(geometry), ::testing::ExitedWithCode(1),
                "Failed to open .*/gone/tervane.trv");
}

TEST_F(ManagerRunTest, CheckMaskAndOutputWordSelectTheDomainWriters) {
    OutputManager m(folder(), "tervane.trv");
    m.setUp(0, 0, 0);
    m.writeGeometry(geometry);
    // One sub-domain of two particles and a CFD grid of one cell.
    const std::int32_t records[10] = {3, 1001, 2};
    const std::int32_t removed[2] = {0, 0};
    const float xyz[8] = {}, values[4] = {};
    const std::int32_t dims[3] = {1, 1, 1};
    struct Case {
        std::int32_t mask, cfdWord;
        std::size_t particleChunks, cfdChunks;
    };
    // Mask 8 alone drops nothing; the last case changes mask and output word together and expects
    // neither kind of chunk.
    const Case cases[] = {{0, 0, 1, 1}, {8, 0, 1, 1}, {2, 3, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // Works on a copy, so the particle and grid settings of one case do not carry over into
        // the next.
        StateViews v = views;
        v.checkMask = c.mask;
        PdomainView& p = v.particles;
        p.particleCount = 2;
        p.subdomainCount = 1;
        p.subdomains = records;
        p.removed = removed;
        // The two particles share one zeroed array for all these fields, since only the number of
        // chunks is checked.
        p.coordinates = p.initialCoordinates = p.velocities = p.surfaceDetection = xyz;
        p.surfacePressure = p.burnFraction = p.temperature = values;
        v.cfd.domainCount = 1;
        v.cfd.outputWord = c.cfdWord;
        v.cfd.gridDimensions = dims;
        v.cfd.gridBlockA = v.cfd.gridBlockB = values;
        v.cfd.pressure = v.cfd.velocity = v.cfd.material = v.cfd.gasDensity =
            v.cfd.temperature = values;
        // Each case writes state 1 again, so the file read next holds the chunks of this case
        // alone.
        m.writeState(0.0f, 0.0f, 1, v);
        const auto chunks = trv_reader::readStateFile((out_ / "tervane_0001.trv").string(), 0);
        EXPECT_EQ(trv_reader::chunksWithTag(chunks, 1050).size(), c.particleChunks);
        EXPECT_EQ(trv_reader::chunksWithTag(chunks, 1068).size(), c.cfdChunks);
    }
}
