// UNC working directories: which texts count as one, their admission, and the layout
// buffer byte for byte.

#include "python/direct_unc.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tervane;
using namespace tervane::testing;
namespace fs = std::filesystem;

TEST(DirectUnc, OnlyTwoBackslashesBeforeAServerMakeANativeUncPath) {
    struct Case {
        const wchar_t* path;
        bool unc;
    };
    const Case cases[] = {
        {LR"(\\srv\share\run)", true},
        {LR"(\\a\b)", true},
        {LR"(\\a\)", false},
        {L"", false},
        {LR"(\\?\UNC\srv\share)", false},
        {LR"(\\.\pipe\x)", false},
        {LR"(\\?\c:\run)", false},
        {LR"(Z:\share\run)", false},
        {L"//srv/share/run", false},
        {L"/home/user/run", false},
        {LR"(\srv\share)", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isNativeUncPath(std::wstring(c.path)), c.unc) << fs::path(c.path).string();
        EXPECT_EQ(isNativeUncPath(fs::path(c.path)), c.unc) << fs::path(c.path).string();
    }
    // A name of this system that is no text at all is no UNC path either.
    EXPECT_FALSE(isNativeUncPath(fs::path("\\\\\xff\\share")));
}

TEST(DirectUnc, AdmissionStopsAtTheFirstFailingStep) {
    std::string message;
    for (const wchar_t* p : {L"/srv/share/run", LR"(\\?\UNC\srv\share)", LR"(Z:\run)"}) {
        EXPECT_FALSE(checkUncWorkingDirectory(p, message));
        EXPECT_EQ(message, "sandboxed Python requires a canonical native UNC working directory; "
                           "mapped remote drives are not supported");
    }
    EXPECT_FALSE(checkUncWorkingDirectory(LR"(\\srv\share\missing)", message));
    EXPECT_EQ(message,
              "sandboxed Python could not canonicalize the UNC working directory for confinement");
    // A folder that exists under that name resolves to another place than the text names.
    TempDir dir;
    const ScopedCwd cwd(dir.path());
    fs::create_directory(R"(\\srv\share)");
    EXPECT_FALSE(checkUncWorkingDirectory(LR"(\\srv\share)", message));
    EXPECT_EQ(message, "sandboxed Python requires the UNC working directory and confinement root "
                       "to be the same canonical path");

    EXPECT_FALSE(probeDirectUncSupport(message));
    EXPECT_EQ(message, "sandboxed Python cannot safely use this UNC working directory: "
                       "processmodel.dll is unavailable");
}

namespace {

void u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<std::uint8_t>((v >> (8 * k)) & 0xFFU));
}

void bytes(std::vector<std::uint8_t>& b, const std::string& s, std::size_t zeros) {
    b.insert(b.end(), s.begin(), s.end());
    b.insert(b.end(), zeros, 0);
}

} // namespace

TEST(DirectUnc, TheLayoutBufferHoldsTheFoldersAtTheirPositions) {
    SandboxLayout layout;
    layout.workingDirectory = R"(\\server\abc)"; // 12 bytes
    layout.runtimeFolders = {"/r", "/usr/lib"};
    std::vector<std::uint8_t> buffer;
    std::string message = "old";
    ASSERT_TRUE(buildDirectUncSpecification(layout, buffer, message));
    EXPECT_TRUE(message.empty());

    std::vector<std::uint8_t> e;
    u32(e, 32);
    bytes(e, "SBOX", 0);
    for (std::uint16_t v : {22, 20, 4, 16, 0, 0, 0, 0, 0, 8, 12, 0}) {
        e.push_back(static_cast<std::uint8_t>(v));
        e.push_back(0);
    }
    u32(e, 24);     // 32: back to the vtable
    u32(e, 16);     // 36: version at 52
    u32(e, 24);     // 40: writable paths at 64
    u32(e, 48);     // 44: read-only paths at 92
    e.push_back(1); // 48: flag
    bytes(e, "", 3);
    u32(e, 5); // 52
    bytes(e, "0.1.0", 1);
    bytes(e, "", 2);
    u32(e, 1); // 64
    u32(e, 4);
    u32(e, 12); // 72: the working directory, to 88
    bytes(e, R"(\\server\abc)", 1);
    bytes(e, "", 3);
    u32(e, 2); // 92
    u32(e, 8);
    u32(e, 12);
    u32(e, 2); // 104
    bytes(e, "/r", 1);
    bytes(e, "", 1);
    u32(e, 8); // 112
    bytes(e, "/usr/lib", 1);
    EXPECT_EQ(buffer, e);
}

TEST(DirectUnc, TheLayoutBufferRefusesFoldersItCannotCarry) {
    struct Case {
        const char* working;
        std::vector<fs::path> runtime;
        const char* message;
    };
    const Case cases[] = {
        {"/srv/run", {"/usr/lib"}, "invalid direct-UNC sandbox layout paths"},
        {R"(\\srv\share)", {}, "invalid direct-UNC sandbox layout paths"},
        {R"(\\srv\share)",
         {"/usr/lib", "lib"},
         "direct-UNC sandbox runtime paths must be local absolute paths"},
        {R"(\\srv\share)",
         {R"(\\srv\python)"},
         "direct-UNC sandbox runtime paths must be local absolute paths"},
    };
    for (const Case& c : cases) {
        SandboxLayout layout;
        layout.workingDirectory = c.working;
        layout.runtimeFolders = c.runtime;
        std::vector<std::uint8_t> buffer{1, 2};
        std::string message;
        EXPECT_FALSE(buildDirectUncSpecification(layout, buffer, message)) << c.working;
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(buffer.empty());
    }
}
