/*
 * Decides which folders a sandboxed worker may be given, by bringing configured paths to canonical
 * form and testing containment element by element. checkSandboxLayout drives the work: it resolves
 * the working directory first, because the output folder is judged against it, then the program's
 * folder and the system library folders. It fills the layout before scanSandboxContent walks the
 * working directory and the program's folder, since the scan reads the permitted link targets from
 * it. The first failure ends the check with its message. No state is kept between calls; results
 * travel in return values and the caller's references. collectBuiltinModuleNames stands apart and
 * just lists names.
 */
#include "python/sandbox_paths.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace tervane {

namespace fs = std::filesystem;

namespace {

// The elements of the lexically normal form, without the empty one a trailing separator
// leaves.
std::vector<std::string> elements(const fs::path& p) {
    // Normalising first removes "." and ".." textually, without asking the disk: "/w/a/../b/"
    // becomes the elements "/", "w", "b". An empty path counts as ".".
    fs::path n = p.lexically_normal();
    if (n.empty()) n = ".";
    std::vector<std::string> out;
    for (const fs::path& e : n)
        if (!e.empty()) out.push_back(e.string());
    if (out.empty()) out.push_back(".");
    return out;
}

// The head passed in ends with an opening quote; the closing one is added here, between the text
// and the system's reason.
std::string with_description(const std::string& head, const std::string& text,
                             const std::error_code& ec) {
    return head + text + "': " + ec.message();
}

// The status must come from a call that follows links, made on a canonical path, so a link is
// judged by what it leads to. A kind outside the enumeration matches nothing.
bool is_kind(const fs::file_status& s, SandboxEntryKind kind) {
    switch (kind) {
    case SandboxEntryKind::FileOrDirectory:
        return fs::is_regular_file(s) || fs::is_directory(s);
    case SandboxEntryKind::Directory:
        return fs::is_directory(s);
    case SandboxEntryKind::RegularFile:
        return fs::is_regular_file(s);
    }
    return false;
}

// Whether a folder is the root of a mount inside its parent's: a bind mount keeps the device
// number of its source, so the mount ids are compared where the kernel gives them.
bool is_mount_point(const fs::path& folder, const fs::path& parent, bool& failed) {
    struct statx a {
    }, b{};
    // Neither path is followed when it is a link, so the entry itself is compared and not its
    // target.
    const unsigned flags = AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, folder.c_str(), flags, STATX_MNT_ID, &a) != 0 ||
        ::statx(AT_FDCWD, parent.c_str(), flags, STATX_MNT_ID, &b) != 0) {
        // The caller must look at failed when the answer is false: false alone doesn't tell an
        // ordinary folder from one that could not be examined.
        failed = true;
        return false;
    }
    // The ids count only when the kernel filled them in for both folders; otherwise the fields
    // hold no answer.
    if ((a.stx_mask & b.stx_mask & STATX_MNT_ID) != 0 && a.stx_mnt_id != b.stx_mnt_id) return true;
    // Reached with equal mount ids as well as with absent ones, so a differing device number alone
    // is enough to call the folder a mount point.
    return a.stx_dev_major != b.stx_dev_major || a.stx_dev_minor != b.stx_dev_minor;
}

PathCheckResult success(fs::path p) {
    PathCheckResult r;
    r.ok = true;
    r.path = std::move(p);
    return r;
}

PathCheckResult failure(std::string message) {
    PathCheckResult r;
    pathCheckFailure(r, std::move(message));
    return r;
}

} // namespace

// Comparing whole elements and not characters keeps "/w/data2" out of "/w/data", while "/w/data/x"
// is inside it. A relative path is not within an absolute one, because the first element of the
// absolute path is the root. Links are not resolved here, so a caller that cares about them passes
// canonical paths.
bool pathWithin(const fs::path& base, const fs::path& candidate) {
    const std::vector<std::string> b = elements(base), c = elements(candidate);
    if (c.size() < b.size()) return false;
    for (std::size_t k = 0; k < b.size(); ++k)
        if (b[k] != c[k]) return false;
    return true;
}

// A backslash is an ordinary character in a file name on this system, so without this test such a
// text would pass as a relative name below the working directory. Texts shorter than the
// four-character prefix can't carry it.
bool isDevicePath(const fs::path& path) {
    const std::string& s = path.native();
    if (s.size() < 4) return false;
    std::string head = s.substr(0, 4);
    for (char& ch : head)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return head == "\\\\.\\" || head == "\\??\\" || head == "\\\\?\\";
}

// The path is cleared so that a caller who overlooks ok does not go on with a path that was
// refused.
void pathCheckFailure(PathCheckResult& result, std::string message) {
    result.ok = false;
    result.path.clear();
    result.message = std::move(message);
}

// The directory must already exist, because canonical fails on a missing path. The result is
// absolute and free of links, which checkSandboxPath relies on when it compares canonical paths
// with it.
PathCheckResult resolveSandboxWorkingDirectory(const std::string& text) {
    if (text.empty()) return failure("Python sandbox working directory is empty");
    const fs::path p(text);
    if (isDevicePath(p)) return failure("Python sandbox working directory uses a device path");
    std::error_code ec;
    const fs::path canonical = fs::canonical(p, ec);
    if (ec)
        return failure(
            with_description("Could not resolve Python sandbox working directory '", text, ec));
    const fs::file_status s = fs::status(canonical, ec);
    if (ec || !fs::is_directory(s))
        return failure("Python sandbox working directory is not an accessible directory: " + text);
    return success(canonical);
}

// Containment is tested twice: on the text alone, then again once links are resolved. With the
// working directory "/w", "../x" joins to "/x" and fails the first test, while "/w/l", a link to
// "/etc", passes it and fails the second. Without resolve the path need not exist, and neither its
// links nor its kind are looked at. The working directory must be canonical, or entries truly
// inside it would fail the second test.
PathCheckResult checkSandboxPath(const fs::path& workingDirectory, const std::string& text,
                                 SandboxEntryKind kind, bool resolve) {
    if (workingDirectory.empty())
        return failure("Python sandbox working directory is not initialized");
    const fs::path p(text);
    if (isDevicePath(p)) return failure("Python sandbox path uses a device path: " + text);
    // An absolute text is taken as it stands, a relative one from the working directory and not
    // from the process's current one. An empty text therefore names the working directory itself.
    const fs::path joined = (p.is_absolute() ? p : workingDirectory / p).lexically_normal();
    if (!pathWithin(workingDirectory, joined))
        return failure("Python sandbox path is outside the working directory: " + text);
    if (!resolve) return success(joined);
    std::error_code ec;
    const fs::path canonical = fs::canonical(joined, ec);
    if (ec) return failure(with_description("Could not resolve Python sandbox path '", text, ec));
    if (!pathWithin(workingDirectory, canonical))
        return failure("Python sandbox path resolves outside the working directory: " + text);
    // The kind is read from the canonical path, so a link inside the working directory to a
    // regular file counts as a regular file.
    const fs::file_status s = fs::status(canonical, ec);
    if (ec || !is_kind(s, kind))
        return failure("Python sandbox path has an unsupported or inaccessible type: " + text);
    return success(canonical);
}

std::vector<std::string> installedPythonRuntime() {
    std::vector<std::string> folders{TERVANE_PYTHON_STDLIB};
    const std::string dynload = TERVANE_PYTHON_DYNLOAD;
    // The extension folder is listed separately only when it lies outside the standard library
    // folder; inside it, the first entry already covers it.
    if (!dynload.empty() && !pathWithin(folders[0], dynload)) folders.push_back(dynload);
    return folders;
}

// The order matters: the output folder needs the resolved working directory, and the scans need a
// filled layout. A scan that fails therefore leaves the layout filled, so the caller must go by
// the returned flag. On success the message is cleared, dropping text from an earlier attempt.
bool checkSandboxLayout(const std::string& workingDirectory, const std::string& outputFolder,
                        const std::string& executable, SandboxLayout& layout, std::string& message,
                        const std::vector<std::string>& systemRuntime) {
    const PathCheckResult wd = resolveSandboxWorkingDirectory(workingDirectory);
    if (!wd.ok) {
        message = wd.message;
        return false;
    }
    // An empty output folder means the working directory itself, which passes the containment
    // check because a path lies within itself.
    const std::string out_text = outputFolder.empty() ? wd.path.string() : outputFolder;
    const PathCheckResult out =
        checkSandboxPath(wd.path, out_text, SandboxEntryKind::Directory, true);
    if (!out.ok) {
        message = out.message;
        return false;
    }
    std::error_code ec;
    // Links are resolved before the parent is taken, so the runtime folder is where the program
    // really lies and not where a link to it was placed.
    const fs::path exe = fs::canonical(executable, ec);
    if (ec) {
        message = "Could not resolve the bundled Python runtime: " + ec.message();
        return false;
    }
    if (!fs::is_regular_file(fs::status(exe, ec)) || ec) {
        message = "Python sandbox executable is not an accessible regular file: " + executable;
        return false;
    }
    const fs::path runtime = fs::canonical(exe.parent_path(), ec);
    if (ec) {
        message = "Could not resolve the bundled Python runtime: " + ec.message();
        return false;
    }
    // The runtime folder becomes readable for the worker as a whole, so a program lying directly
    // in "/" would open up the entire file system.
    if (runtime == runtime.root_path()) {
        message = "Python runtime directory cannot be a filesystem or volume root";
        return false;
    }
    // Two paths lie within each other just when they are equal, so this is an equality test on
    // normal forms. The same folder can't be both the writable and the read-only one.
    if (pathWithin(runtime, wd.path) && pathWithin(wd.path, runtime)) {
        message = "Python runtime and writable working directory must be separate";
        return false;
    }
    const auto is_dir = [](const fs::path& p) {
        std::error_code e;
        return fs::is_directory(fs::status(p, e)) && !e;
    };
    if (!is_dir(runtime / "pylibs" / "RestrictedPython") || !is_dir(runtime / "pymodules")) {
        message = "Bundled Python standard library, RestrictedPython, or pymodules are incomplete";
        return false;
    }
    std::vector<fs::path> system_folders;
    // These folders are not walked by the scan, so their owner and permissions stand in for it.
    for (const std::string& folder : systemRuntime) {
        const fs::path canonical = fs::canonical(folder, ec);
        struct stat st {};
        if (ec || ::stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            message =
                "Bundled Python standard library, RestrictedPython, or pymodules are incomplete";
            return false;
        }
        // Code the worker reads from there runs unchecked, so no one but root may change it.
        const bool writable_by_others = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // Root is exempt here because access grants it writing whatever the mode bits say, so the
        // test would refuse each folder when the engine runs as root.
        const bool writable_by_us = ::geteuid() != 0 && ::access(canonical.c_str(), W_OK) == 0;
        if (st.st_uid != 0 || writable_by_others || writable_by_us) {
            message = "Python standard library must be owned by root and not writable by the "
                      "engine's user: " +
                      folder;
            return false;
        }
        system_folders.push_back(canonical);
    }
    layout.workingDirectory = wd.path;
    layout.outputDirectory = out.path;
    layout.executablePath = exe;
    // The program's folder comes first and the system folders follow in the order given; the scans
    // accept links into each of them.
    layout.runtimeFolders = {runtime};
    layout.runtimeFolders.insert(layout.runtimeFolders.end(), system_folders.begin(),
                                 system_folders.end());
    // The two scans differ in the writable flag: a link in the working directory may lead back
    // into the working directory or to a runtime folder, a link in the runtime only to a runtime
    // folder.
    if (!scanSandboxContent(layout, layout.workingDirectory, true, "working directory", message))
        return false;
    if (!scanSandboxContent(layout, runtime, false, "runtime", message)) return false;
    message.clear();
    return true;
}

// Walks the tree below folder and stops at the first entry it can't accept. The iterator doesn't
// descend through directory links, so a link is judged by its target alone and a loop of links
// can't keep the walk going. The start folder is not an entry of its own listing, so it may itself
// be a mount point.
bool scanSandboxContent(const SandboxLayout& layout, const fs::path& folder, bool writable,
                        const std::string& label, std::string& message) {
    const std::string enumerate = "could not enumerate the Python sandbox " + label;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    if (ec) {
        message = enumerate;
        return false;
    }
    for (const fs::recursive_directory_iterator end; it != end;) {
        const fs::directory_entry& entry = *it;
        const std::string path = entry.path().string();
        const std::string inspect = "could not inspect a Python sandbox entry: " + path;
        struct stat st {};
        // lstat describes the link and not its target, which is what lets links be recognised
        // further down.
        if (::lstat(entry.path().c_str(), &st) != 0) {
            message = inspect;
            return false;
        }
        // The listing's own idea of the entry's type must agree: an entry that changes while
        // it is looked at is not trusted.
        const fs::file_status listed = entry.symlink_status(ec);
        if (ec || fs::is_symlink(listed) != S_ISLNK(st.st_mode) ||
            fs::is_directory(listed) != S_ISDIR(st.st_mode)) {
            message = inspect;
            return false;
        }
        bool failed = false;
        if (S_ISDIR(st.st_mode) &&
            is_mount_point(entry.path(), entry.path().parent_path(), failed)) {
            // Another file system, or another view of one, joined in: what lies there is not
            // this folder's to grant.
            message = "Python sandbox contains an unsupported reparse point: " + path;
            return false;
        }
        if (failed) {
            message = inspect;
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            // The whole chain of links is followed to its end, so a link to a link is judged by
            // the final target. A dangling link or a loop has no canonical form and is refused.
            const fs::path target = fs::canonical(entry.path(), ec);
            if (ec) {
                message = "Python sandbox contains an unresolved symbolic link: " + path;
                return false;
            }
            // With "/w" as working directory, a link to "/w/a" starts out permitted in the
            // writable scan but not in the runtime scan, where only the runtime folders below can
            // admit it.
            bool permitted = writable && pathWithin(layout.workingDirectory, target);
            for (const fs::path& r : layout.runtimeFolders)
                permitted = permitted || pathWithin(r, target);
            if (!permitted) {
                message =
                    "Python sandbox symbolic link escapes the permitted " + label + ": " + path;
                return false;
            }
        } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            // This covers sockets, named pipes and device nodes, which reach beyond plain stored
            // content.
            message = "Python sandbox contains a special filesystem object: " + path;
            return false;
        }
        it.increment(ec);
        // A failed step turns the iterator into the end iterator, so without this test a walk cut
        // short would pass as a complete one.
        if (ec) {
            message = enumerate;
            return false;
        }
    }
    return true;
}

// Names are appended, so the caller's earlier entries stay, and a failure midway leaves those
// found so far. Only the last path element is kept, with its extension: "pkg/util.py" adds
// "util.py", and "pkg" is added as well.
bool collectBuiltinModuleNames(const std::string& programPath, const std::string& modulesFolder,
                               std::vector<std::string>& names, std::string& message) {
    const fs::path folder = fs::path(programPath).parent_path() / modulesFolder;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        // Each of these errors means that no such folder can exist, which is an ordinary case and
        // not a failure.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return true;
        message = "could not inspect the Python module folder: " + std::string(strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) return true; // a link or a file
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Skipping a folder's name does not keep the iterator out of it, so the content of
        // "__pycache__" is still visited; the next test drops the compiled files found there.
        if (name.compare(0, 2, "__") == 0) continue;
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".pyc") == 0) continue;
        names.push_back(name);
    }
    // An error from opening the folder or from a later step ends the loop, and both are reported
    // here.
    if (ec) {
        message = "could not list the Python module folder: " + ec.message();
        return false;
    }
    return true;
}

} // namespace tervane
