#include "python/output_files.hpp"

#include "support/run_program.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tervane;
namespace fs = std::filesystem;
using tervane::testing::slurp;
using tervane::testing::TempDir;

namespace {

struct Bound {
    TempDir dir;
    explicit Bound(bool limit) { EXPECT_TRUE(openOutputDirectory(dir.str(), limit)); }
    ~Bound() { openOutputDirectory("", false); }
    std::string read(const std::string& name) const { return slurp(dir.str() + "/" + name); }
};

} // namespace

TEST(OutputFiles, FileNames) {
    const std::pair<std::string, const char*> rows[] = {
        {"a.txt", "a.txt"},
        {"sub/a.txt", "a.txt"},
        {"sub\\a.txt", "a.txt"},
        {"COM0", "COM0"},
        {"COM10", "COM10"},
        {"console", "console"},
        {"conf.txt", "conf.txt"},
        {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
        {"a.txt.", nullptr},
        {"a.txt ", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {"sub/", nullptr},
        {"con.txt", nullptr},
        {"nul", nullptr},
        {"COM1", nullptr},
        {"lpt9.log", nullptr},
        {"Aux.dat", nullptr},
        {"a:b", nullptr},
        {"a*b", nullptr},
        {"a\x01"
         "b",
         nullptr},
        {std::string("a\0b", 3), nullptr},
    };
    for (const auto& [name, want] : rows) {
        std::string file;
        EXPECT_EQ(validateOutputFileName(name, file), want != nullptr) << name;
        if (want) {
            EXPECT_EQ(file, want) << name;
        }
    }
}

TEST(OutputFiles, WriteAndReadInTheBoundFolderOnly) {
    std::string error, content;
    // Unbound: the name is checked first.
    EXPECT_FALSE(writeOutputFile("a.txt", "x", error));
    EXPECT_EQ(error, "output directory is not available");
    EXPECT_FALSE(readOutputFile("a.", content, error));
    EXPECT_EQ(error, "invalid output filename");
    EXPECT_FALSE(openOutputDirectory("/no/such/folder", false));

    Bound b(false);
    EXPECT_TRUE(writeOutputFile("sub/a.txt", "hello", error)) << error;
    EXPECT_EQ(b.read("a.txt"), "hello");
    EXPECT_TRUE(writeOutputFile("a.txt", "", error)); // replaced whole, may be empty
    EXPECT_TRUE(fs::exists(b.dir.path() / "a.txt"));
    EXPECT_EQ(fs::file_size(b.dir.path() / "a.txt"), 0u);
    EXPECT_TRUE(writeOutputFile("a.txt", "x", error));
    EXPECT_TRUE(readOutputFile("a.txt", content, error));
    EXPECT_EQ(content, "x");
    // Case matters on this file system.
    EXPECT_FALSE(readOutputFile("A.TXT", content, error));
    EXPECT_EQ(error, "could not open output file");
    EXPECT_FALSE(readOutputFile("missing.txt", content, error));
    EXPECT_EQ(error, "could not open output file");
    fs::create_directory(b.dir.path() / "sub");
    EXPECT_FALSE(readOutputFile("sub", content, error));
    EXPECT_EQ(error, "could not open output file");
    EXPECT_FALSE(writeOutputFile("sub", "x", error));
    EXPECT_EQ(error, "could not open output file");

    // Links are never followed, neither for writing nor for reading.
    TempDir outside;
    std::ofstream(outside.path() / "target.txt") << "secret";
    fs::create_symlink(outside.path() / "target.txt", b.dir.path() / "link.txt");
    EXPECT_FALSE(writeOutputFile("link.txt", "overwritten", error));
    EXPECT_EQ(error, "could not open output file");
    EXPECT_FALSE(readOutputFile("link.txt", content, error));
    EXPECT_EQ(slurp(outside.str() + "/target.txt"), "secret");
    // Nor is a FIFO opened (it would block).
    ASSERT_EQ(::mkfifo((b.dir.path() / "pipe").c_str(), 0600), 0);
    EXPECT_FALSE(writeOutputFile("pipe", "x", error));
    EXPECT_FALSE(readOutputFile("pipe", content, error));
    EXPECT_EQ(error, "could not read output file");
}

TEST(OutputFiles, SandboxSizeLimit) {
    const std::string full(kSandboxFileLimit, 'a');
    const std::string over(kSandboxFileLimit + 1, 'a');
    std::string error, content;
    {
        Bound b(true);
        EXPECT_TRUE(writeOutputFile("full.txt", full, error)) << error;
        EXPECT_FALSE(writeOutputFile("a.txt.", over, error)); // the size is checked first
        EXPECT_EQ(error, "output content exceeds the sandbox limit");
        std::ofstream(b.dir.path() / "big.txt") << over;
        EXPECT_TRUE(readOutputFile("full.txt", content, error));
        EXPECT_EQ(content.size(), kSandboxFileLimit);
        EXPECT_FALSE(readOutputFile("big.txt", content, error));
        EXPECT_EQ(error, "could not read output file");
        EXPECT_TRUE(content.empty());
    }
    Bound b(false);
    EXPECT_TRUE(writeOutputFile("big.txt", over, error));
    EXPECT_TRUE(readOutputFile("big.txt", content, error));
    EXPECT_EQ(content.size(), over.size());
}

TEST(OutputFiles, TheBoundFolderStaysWhenItIsMoved) {
    TempDir root;
    fs::create_directory(root.path() / "a");
    ASSERT_TRUE(openOutputDirectory((root.path() / "a").string(), false));
    fs::rename(root.path() / "a", root.path() / "b");
    std::string error;
    EXPECT_TRUE(writeOutputFile("x.txt", "moved", error));
    EXPECT_EQ(slurp((root.path() / "b" / "x.txt").string()), "moved");
    openOutputDirectory("", false);
}
