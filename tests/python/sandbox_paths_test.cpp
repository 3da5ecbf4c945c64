// What the sandboxed worker may touch: the path rules, the layout of the runtime beside the
// program, and the scans of the working directory and the runtime on trees with links, FIFOs
// and a mount point.

#include "python/sandbox_paths.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace tervane;
using tervane::testing::TempDir;
namespace fs = std::filesystem;

// The checks are tested from the bottom up: comparison of path text, then single paths resolved on
// disk, then the whole layout of program, runtime and working directory. The layout tests start
// from an installation that passes, break one thing, compare the exact message and mend it before
// the next step. The order of those steps therefore matters, since a leftover defect could be
// reported in place of the next one. The last test covers the listing of module names from a
// folder beside the program.
TEST(SandboxPaths, WithinIsLexicalElementWiseAndCaseExact) {
    // The paths need not exist. Dots are folded before comparing, so "/srv/work/../other" counts
    // as "/srv/other" and falls outside. "/srv/workshop" begins with the same characters as
    // "/srv/work" but differs as an element.
    const struct {
        const char *base, *candidate;
        bool within;
    } cases[] = {
        {"/srv/run", "/srv/run/out", true},
        {"/srv/run", "/srv/run", true},
        {"/srv/run/", "/srv/run", true},
        {"/srv/run", "/srv/./run/a/../b", true},
        {"/srv/run", "/srv/Run", false},
        {"/srv/work", "/srv/workshop", false},
        {"/srv/work", "/srv/work/../other", false},
        {"/srv/run/out", "/srv/run", false},
        {"rel", "rel/x", true},
        {"/", "/anything", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathWithin(c.base, c.candidate), c.within) << c.base << " " << c.candidate;
    // A device path is known by its leading backslash form alone. A network share also starts with
    // two backslashes but is not one, "\?" is too short to match, and "/dev/null" does not count
    // under this rule.
    for (const char* p : {"\\\\?\\C:\\sandbox", "\\\\.\\C:\\sandbox", "\\??\\x"})
        EXPECT_TRUE(isDevicePath(p)) << p;
    for (const char* p : {"/dev/null", "\\\\server\\share", "\\?"})
        EXPECT_FALSE(isDevicePath(p)) << p;
}

TEST(SandboxPaths, WorkingDirectoryAndPathChecks) {
    TempDir dir, outside;
    // Results come back resolved, so the expected paths must be built from the canonical form in
    // case the temporary folder is itself reached through a link.
    const fs::path wd = fs::canonical(dir.path());
    fs::create_directory(wd / "out");
    std::ofstream(wd / "file.txt") << "x";
    // The link lies inside the working directory by its text and outside it by its target, which
    // separates the two kinds of check below.
    fs::create_directory_symlink(outside.path(), wd / "link");

    EXPECT_EQ(resolveSandboxWorkingDirectory("").message,
              "Python sandbox working directory is empty");
    EXPECT_EQ(resolveSandboxWorkingDirectory("\\\\?\\C:\\sandbox").message,
              "Python sandbox working directory uses a device path");
    const std::string file = (wd / "file.txt").string();
    EXPECT_EQ(resolveSandboxWorkingDirectory(file).message,
              "Python sandbox working directory is not an accessible directory: " + file);
    const std::string none = (wd / "none").string();
    // rfind with position 0 tests for a prefix. The rest of the message is left uncompared because
    // it carries the reason for the failure.
    EXPECT_EQ(resolveSandboxWorkingDirectory(none).message.rfind(
                  "Could not resolve Python sandbox working directory '" + none + "': ", 0),
              0u);
    const PathCheckResult ok = resolveSandboxWorkingDirectory(dir.str() + "/out/..");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.path, wd);

    EXPECT_EQ(checkSandboxPath({}, "", SandboxEntryKind::Directory, false).message,
              "Python sandbox working directory is not initialized");
    PathCheckResult r = checkSandboxPath(wd, "out", SandboxEntryKind::Directory, true);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, wd / "out");
    EXPECT_EQ(checkSandboxPath(wd, "../x", SandboxEntryKind::Directory, false).message,
              "Python sandbox path is outside the working directory: ../x");
    // On Linux this text is an ordinary relative name that would land inside the working
    // directory, so only the separate device check can refuse it.
    EXPECT_EQ(checkSandboxPath(wd, "\\\\.\\pipe", SandboxEntryKind::Directory, false).message,
              "Python sandbox path uses a device path: \\\\.\\pipe");
    const std::string link = (wd / "link").string();
    // The last argument decides whether the disk is consulted. With false the link passes on its
    // text alone; with true it is followed and its target refused.
    EXPECT_TRUE(checkSandboxPath(wd, link, SandboxEntryKind::Directory, false).ok);
    EXPECT_EQ(checkSandboxPath(wd, link, SandboxEntryKind::Directory, true).message,
              "Python sandbox path resolves outside the working directory: " + link);
    EXPECT_EQ(checkSandboxPath(wd, "file.txt", SandboxEntryKind::Directory, true).message,
              "Python sandbox path has an unsupported or inaccessible type: file.txt");
    EXPECT_TRUE(checkSandboxPath(wd, "file.txt", SandboxEntryKind::FileOrDirectory, true).ok);
    // Without the disk check the kind is not enforced either: a regular file passes where a
    // directory was asked for, and the path is still joined to the working directory.
    r = checkSandboxPath(wd, "file.txt", SandboxEntryKind::Directory, false);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.path, wd / "file.txt");
    EXPECT_EQ(checkSandboxPath(wd, "none", SandboxEntryKind::Directory, true)
                  .message.rfind("Could not resolve Python sandbox path 'none': ", 0),
              0u);
}

namespace {

// A program folder with the runtime beside it, and a working directory apart from it.
struct Installation {
    TempDir root;
    fs::path bin, work, exe;
    Installation() {
        // The layout reports resolved paths, and the tests compare them with these members
        // directly.
        const fs::path r = fs::canonical(root.path());
        bin = r / "bin";
        work = r / "work";
        exe = bin / "tervane";
        fs::create_directories(bin / "pylibs" / "RestrictedPython");
        fs::create_directories(bin / "pymodules");
        fs::create_directories(work);
        std::ofstream(exe) << "program";
    }
    bool check(SandboxLayout& layout, std::string& message, const std::string& out = {}) const {
        return checkSandboxLayout(work.string(), out, exe.string(), layout, message);
    }
    // For refusals only. It uses a fresh layout each time, and an unexpected success is recorded
    // without stopping the test, so cleanup in the caller still runs.
    std::string message(const std::string& out = {}) const {
        SandboxLayout layout;
        std::string m;
        EXPECT_FALSE(check(layout, m, out));
        return m;
    }
};

} // namespace

TEST(SandboxLayoutCheck, LayoutAndItsRefusals) {
    Installation in;
    SandboxLayout layout;
    // The old text must be gone after a success, so a caller may reuse one string across calls.
    std::string message = "old";
    ASSERT_TRUE(in.check(layout, message)) << message;
    EXPECT_EQ(message, "");
    // No output folder was given, so the working directory serves as the output directory too.
    EXPECT_EQ(layout.outputDirectory, layout.workingDirectory);
    EXPECT_EQ(layout.executablePath, in.exe);
    ASSERT_GE(layout.runtimeFolders.size(), 2u);
    // The order is part of the result: the program's folder first, then the first folder of the
    // installed standard library.
    EXPECT_EQ(layout.runtimeFolders[0], in.bin);
    EXPECT_EQ(layout.runtimeFolders[1], fs::canonical(installedPythonRuntime()[0]));

    fs::create_directory(in.work / "out");
    ASSERT_TRUE(in.check(layout, message, "out"));
    EXPECT_EQ(layout.outputDirectory, in.work / "out");
    EXPECT_EQ(in.message(in.bin.string()),
              "Python sandbox path is outside the working directory: " + in.bin.string());

    SandboxLayout same;
    // The trailing "/." shows that the two folders are compared after resolving, not as typed.
    EXPECT_FALSE(checkSandboxLayout(in.bin.string() + "/.", "", in.exe.string(), same, message));
    EXPECT_EQ(message, "Python runtime and writable working directory must be separate");
    EXPECT_FALSE(
        checkSandboxLayout(in.work.string(), "", (in.bin / "none").string(), same, message));
    EXPECT_EQ(message.rfind("Could not resolve the bundled Python runtime: ", 0), 0u);
    // A folder in place of the program exists and resolves, so it gets past the previous refusal
    // and fails on its type.
    EXPECT_FALSE(checkSandboxLayout(in.work.string(), "", in.bin.string(), same, message));
    EXPECT_EQ(message,
              "Python sandbox executable is not an accessible regular file: " + in.bin.string());

    fs::remove(in.bin / "pymodules");
    EXPECT_EQ(in.message(),
              "Bundled Python standard library, RestrictedPython, or pymodules are incomplete");
    fs::create_directory(in.bin / "pymodules");
    fs::remove(in.bin / "pylibs" / "RestrictedPython");
    // An entry with the right name is not enough; it has to be a directory.
    std::ofstream(in.bin / "pylibs" / "RestrictedPython") << "not a folder";
    EXPECT_EQ(in.message(),
              "Bundled Python standard library, RestrictedPython, or pymodules are incomplete");
    fs::remove(in.bin / "pylibs" / "RestrictedPython");
    fs::create_directory(in.bin / "pylibs" / "RestrictedPython");

    // A standard library that others may change is refused; a missing one is incomplete.
    TempDir lib;
    ::chmod(lib.path().c_str(), 0777);
    // The last argument replaces the installed standard library folders. Mode 0777 fails the rule
    // even when the tests run as root and therefore own the folder.
    EXPECT_FALSE(
        checkSandboxLayout(in.work.string(), "", in.exe.string(), same, message, {lib.str()}));
    EXPECT_EQ(message, "Python standard library must be owned by root and not writable by the "
                       "engine's user: " +
                           lib.str());
    EXPECT_FALSE(checkSandboxLayout(in.work.string(), "", in.exe.string(), same, message,
                                    {lib.str() + "/none"}));
    EXPECT_EQ(message,
              "Bundled Python standard library, RestrictedPython, or pymodules are incomplete");
}

TEST(SandboxLayoutCheck, ScansOfLinksAndSpecialObjects) {
    Installation in;
    SandboxLayout layout;
    std::string message;
    ASSERT_TRUE(in.check(layout, message)) << message;
    TempDir elsewhere;

    // Links into the runtime are fine from the working directory; a folder reached only
    // through a link is not walked.
    fs::create_directory(in.bin / "pymodules" / "inner");
    // The FIFO sits in the runtime and the working directory only links to its folder. Scanning
    // the working directory alone passes because the link is not walked, while the full check
    // walks the runtime as well and reports the FIFO under its real path.
    ASSERT_EQ(::mkfifo((in.bin / "pymodules" / "inner" / "fifo").c_str(), 0600), 0);
    fs::create_directory_symlink(in.bin / "pymodules" / "inner", in.work / "to_runtime");
    EXPECT_TRUE(scanSandboxContent(layout, in.work, true, "working directory", message)) << message;
    EXPECT_EQ(in.message(), "Python sandbox contains a special filesystem object: " +
                                (in.bin / "pymodules" / "inner" / "fifo").string());
    fs::remove(in.bin / "pymodules" / "inner" / "fifo");

    const std::string away = (in.work / "away").string();
    fs::create_symlink(elsewhere.path(), away);
    EXPECT_EQ(in.message(),
              "Python sandbox symbolic link escapes the permitted working directory: " + away);
    fs::remove(away);
    const std::string back = (in.bin / "back").string();
    // The permission runs one way: the working directory may link into the runtime, but the
    // runtime may not link into the working directory.
    fs::create_symlink(in.work, back);
    EXPECT_EQ(in.message(), "Python sandbox symbolic link escapes the permitted runtime: " + back);
    fs::remove(back);
    const std::string dangling = (in.work / "sub" / "dangling").string();
    fs::create_directory(in.work / "sub");
    // The missing target would lie inside the working directory, so the refusal comes from the
    // link being unresolved and not from where it points.
    fs::create_symlink(in.work / "nothing", dangling);
    EXPECT_EQ(in.message(), "Python sandbox contains an unresolved symbolic link: " + dangling);
    fs::remove(dangling);
    const std::string fifo = (in.work / "sub" / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(in.message(), "Python sandbox contains a special filesystem object: " + fifo);
    fs::remove(fifo);
    // Passing again shows that every earlier defect was removed, so the refusal below can only
    // come from the mount.
    ASSERT_TRUE(in.check(layout, message)) << message;

    // A folder mounted inside: another file system joined in.
    const fs::path mounted = in.work / "mnt";
    fs::create_directory(mounted);
    // Mounting needs privileges. A bind mount is tried first and a tmpfs second, and the test is
    // skipped only when both fail.
    if (::mount(elsewhere.str().c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0 &&
        ::mount("none", mounted.c_str(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "no mount allowed here";
    // The message is kept and compared after the unmount, so the mount is gone before the
    // temporary folders are cleaned up.
    const std::string m = in.message();
    ::umount2(mounted.c_str(), MNT_DETACH);
    EXPECT_EQ(m, "Python sandbox contains an unsupported reparse point: " + mounted.string());
}

TEST(SandboxLayoutCheck, BuiltinModuleNames) {
    Installation in;
    const fs::path mods = in.bin / "pymodules";
    // Regular files keep their full names, with or without an extension. "__init__.py" and
    // "old.pyc" must not be listed.
    for (const char* f : {"abc", "tools.py", "__init__.py", "old.pyc"})
        std::ofstream(mods / f) << "";
    fs::create_directories(mods / "data");
    fs::create_directories(mods / "__pycache__");
    std::ofstream(mods / "data" / "deep.py") << "";
    // Names are appended, so the entry already present must stay in front.
    std::vector<std::string> names = {"test"};
    std::string message;
    ASSERT_TRUE(collectBuiltinModuleNames(in.exe.string(), "pymodules", names, message)) << message;
    // Directory iteration has no fixed order. Sorting starts after the first element so that its
    // position is still tested. The result holds the folder "data" itself and "deep.py" from
    // within it by its bare name.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"test", "abc", "data", "deep.py", "tools.py"}));

    names = {};
    EXPECT_TRUE(collectBuiltinModuleNames(in.exe.string(), "none", names, message));
    // A missing folder and a folder that is itself a link both succeed and add nothing, although
    // the link leads to a folder full of modules.
    fs::create_directory_symlink(mods, in.bin / "linked");
    EXPECT_TRUE(collectBuiltinModuleNames(in.exe.string(), "linked", names, message));
    EXPECT_TRUE(names.empty());
    // A folder that cannot be looked at fails with a message rather than passing silently.
    fs::create_symlink(in.bin / "loop", in.bin / "loop");
    EXPECT_FALSE(collectBuiltinModuleNames((in.bin / "loop" / "tervane").string(), "pymodules",
                                           names, message));
    EXPECT_FALSE(message.empty());
}
