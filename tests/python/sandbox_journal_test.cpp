// The journal of a worker identity: its bytes, the directory it lives in, and the recovery
// that validates and removes the journals a dead run left behind.

#include "python/sandbox_journal.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

using namespace tervane;
using namespace tervane::testing;
namespace fs = std::filesystem;

namespace {

// These tests drive the journal writer and the recovery through their public calls, with an
// environment variable naming the directory. The helpers build the expected bytes by hand, so
// reader and writer are both checked against one independent layout. That layout is a four-byte
// magic, a path count, two identity texts and then the paths. A good journal is removed by
// recovery, a bad one stays and gives a message, and one still held by its writer is passed over.
struct JournalEnv : ScopedEnv {
    explicit JournalEnv(const std::string& dir)
        : ScopedEnv("TERVANE_PYTHON_SANDBOX_JOURNAL_DIR", dir) {}
};

// Least significant byte first, whatever the host's byte order: 66 becomes 42 00 00 00 in hex.
std::string u32(std::uint32_t v) {
    std::string s;
    for (int k = 0; k < 4; ++k)
        s.push_back(static_cast<char>((v >> (8 * k)) & 0xFFU));
    return s;
}

// The length counts characters, not bytes, and each character takes two bytes, low byte first.
// "/a" becomes 2 0 0 0 '/' 0 'a' 0. This widening holds for ASCII input only.
std::string text(const std::string& ascii) {
    std::string s = u32(static_cast<std::uint32_t>(ascii.size()));
    for (char c : ascii) {
        s.push_back(c);
        s.push_back('\0');
    }
    return s;
}

// The count in the header and the number of paths written are separate arguments, so a case can
// set either one alone.
std::string journal(std::uint32_t count, std::size_t paths, const std::string& name = "p.1.2") {
    std::string s = "ACL1" + u32(count) + text(name) + text("linux-sandbox:" + name);
    for (std::size_t k = 0; k < paths; ++k)
        s += text("/a");
    return s;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(SandboxJournal, StaleJournalsAreValidatedAndRemoved) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message; // "" : recovered and deleted
    };
    const std::string good = journal(2, 2);
    // Each bad entry departs from the good bytes in one respect. Cutting at 14 keeps the magic,
    // the count, the name's length and one of its five characters. Dropping the last byte halves
    // the final character of the last path, which is reported as truncated rather than malformed.
    // Count 66 is refused although all 66 paths are present.
    const Case cases[] = {
        {"good", good, ""},
        {"wrong magic", "ACL2" + good.substr(4), "an AppContainer ACL journal is malformed"},
        {"count 0", journal(0, 0), "an AppContainer ACL journal is malformed"},
        {"count 66", journal(66, 66), "an AppContainer ACL journal is malformed"},
        {"cut in the name", good.substr(0, 14), "an AppContainer ACL journal is malformed"},
        {"cut in the paths", good.substr(0, good.size() - 1),
         "an AppContainer ACL journal is truncated"},
        {"one byte more", good + "x", "an AppContainer ACL journal has trailing data"},
        {"other identity", "ACL1" + u32(1) + text("p.1.2") + text("p.1.2") + text("/a"),
         "an AppContainer ACL journal contains an invalid identity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path journals = fs::canonical(dir.path()) / "j";
        // A directory with the journal suffix and a file with the suffix in capitals must both
        // survive, whatever happens to the stale journal.
        fs::create_directories(journals / "folder.acl");
        fs::create_directories(dir.path() / "w");
        std::ofstream(journals / "stale.acl", std::ios::binary) << c.bytes;
        std::ofstream(journals / "other.ACL", std::ios::binary) << "junk";
        JournalEnv env(journals.string());
        std::string message;
        // An empty expected message stands for success, so this one field also decides the return
        // value and whether the file is gone.
        EXPECT_EQ(prepareJournals(dir.path() / "w", message), *c.message == '\0');
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(fs::exists(journals / "stale.acl"), *c.message != '\0');
        EXPECT_TRUE(fs::exists(journals / "other.ACL"));
        EXPECT_TRUE(fs::exists(journals / "folder.acl"));
    }
}

TEST(SandboxJournal, ALiveJournalIsWrittenLockedAndSkipped) {
    TempDir dir;
    const fs::path journals = fs::canonical(dir.path()) / "j";
    JournalEnv env(journals.string());
    std::string message;
    // Nothing has created the journal directory yet, so the writer has to. The same path is passed
    // twice and must be recorded twice, with a count of 2.
    ASSERT_TRUE(writeAclJournal("p.1.2", "linux-sandbox:p.1.2", {"/a", "/a"}, message)) << message;
    EXPECT_EQ(activeJournalPath(), journals / "p.1.2.acl");
    EXPECT_EQ(slurp(journals / "p.1.2.acl"), journal(2, 2));
    EXPECT_FALSE(fs::exists(journals / "p.1.2.acl.tmp"));
    // Another launch finds it held and leaves it.
    EXPECT_TRUE(prepareJournals(dir.path() / "w", message)) << message;
    EXPECT_TRUE(fs::exists(journals / "p.1.2.acl"));
    const int fd = ::open((journals / "p.1.2.acl").c_str(), O_RDONLY);
    // A flock belongs to the open file description, so a second open conflicts with the first even
    // inside one process. LOCK_NB turns the wait into an immediate failure.
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    removeAclJournal();
    EXPECT_FALSE(fs::exists(journals / "p.1.2.acl"));
    EXPECT_TRUE(activeJournalPath().empty());

    // The writer refuses the same count of 66 that recovery refuses.
    EXPECT_FALSE(writeAclJournal("q", "linux-sandbox:q", std::vector<fs::path>(66, "/a"), message));
    EXPECT_EQ(message, "invalid AppContainer ACL journal state");
    EXPECT_FALSE(
        writeAclJournal("q", "linux-sandbox:q", {fs::path(std::string(32769, 'a'))}, message));
    EXPECT_EQ(message, "failed to persist the AppContainer ACL journal");
    // Neither failed write may leave a journal or a temporary file behind.
    EXPECT_TRUE(fs::is_empty(journals));
}

TEST(SandboxJournal, TheDirectoryIsAbsoluteAndOutsideTheWorkingDirectory) {
    TempDir dir;
    const fs::path wd = fs::canonical(dir.path());
    std::string message;
    {
        JournalEnv env("relative/j");
        EXPECT_FALSE(prepareJournals(wd, message));
        EXPECT_EQ(message, "the AppContainer ACL journal directory must be an absolute path");
    }
    {
        JournalEnv env((wd / "j").string());
        EXPECT_FALSE(prepareJournals(wd, message));
        EXPECT_EQ(message, "the AppContainer ACL journal directory cannot be inside the writable "
                           "Python working directory");
    }
    // With the override and LOCALAPPDATA both unset, XDG_STATE_HOME decides the location.
    const ScopedEnv own("TERVANE_PYTHON_SANDBOX_JOURNAL_DIR", std::nullopt);
    const ScopedEnv local("LOCALAPPDATA", std::nullopt);
    const ScopedEnv state("XDG_STATE_HOME", "/s");
    EXPECT_EQ(journalDirectory(), fs::path("/s/tervane/PythonSandboxJournals"));
}
