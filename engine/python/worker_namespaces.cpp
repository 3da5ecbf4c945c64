#include "python/worker_namespaces.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace tervane {

namespace fs = std::filesystem;

namespace {

// The journal holds at most 65 paths; the null device comes on top.
constexpr std::size_t kMaxBinds = 80;

bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::write(fd, text.data(), text.size());
    const int error = errno;
    ::close(fd);
    errno = error;
    return n == static_cast<ssize_t>(text.size());
}

bool write_maps(const NamespaceRoot& r) {
    // An unprivileged process may write its group map only once setgroups is refused.
    if (!write_text("/proc/self/setgroups", "deny") && errno != ENOENT) return false;
    return write_text("/proc/self/uid_map", r.uidMap) && write_text("/proc/self/gid_map", r.gidMap);
}

bool mount_base(const NamespaceRoot& r) {
    // Nothing done here may propagate back into the engine's mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    return ::mount("tmpfs", r.base.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m") ==
           0;
}

// "/proc/self/fd/N", made without the allocator: the child of a threaded engine may hold none
// of its locks.
void fd_path(char (&buf)[32], int fd) {
    constexpr char prefix[] = "/proc/self/fd/";
    std::size_t n = 0;
    for (; prefix[n] != '\0'; ++n)
        buf[n] = prefix[n];
    char digits[12];
    std::size_t k = 0;
    do {
        digits[k++] = static_cast<char>('0' + fd % 10);
        fd /= 10;
    } while (fd > 0 && k < sizeof digits);
    while (k > 0)
        buf[n++] = digits[--k];
    buf[n] = '\0';
}

// A bind mount inside a user namespace keeps the locked flags of its source; a remount that
// dropped one would be refused, so they are carried over.
bool source_flags(const char* path, unsigned long& flags) {
    struct statfs s {};
    if (::statfs(path, &s) != 0) return false;
    const auto f = static_cast<unsigned long>(s.f_flags);
    flags = 0;
    if (f & ST_RDONLY) flags |= MS_RDONLY;
    if (f & ST_NOSUID) flags |= MS_NOSUID;
    if (f & ST_NODEV) flags |= MS_NODEV;
    if (f & ST_NOEXEC) flags |= MS_NOEXEC;
    if (f & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (f & ST_NOATIME)
        flags |= MS_NOATIME;
    else if (f & ST_RELATIME)
        flags |= MS_RELATIME;
    else
        flags |= MS_STRICTATIME;
    return true;
}

bool drop_capabilities() {
    // Root in the namespace gains nothing by running a program either.
    if (::prctl(PR_SET_SECUREBITS,
                SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                    SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED |
                    SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED,
                0, 0, 0) != 0)
        return false;
    for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

NamespaceRoot planNamespaceRoot(const std::vector<std::pair<fs::path, bool>>& grants) {
    NamespaceRoot r;
    r.uidMap = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
    r.gidMap = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";
    // Any real folder serves as the mount point: its own content is hidden only inside the
    // worker's mount namespace, and the binds reach their sources through descriptors.
    r.base = "/tmp";
    for (const char* candidate : {"/tmp", "/mnt", "/run", "/var/tmp"}) {
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(candidate, ec))) {
            r.base = candidate;
            break;
        }
    }
    std::set<std::string> folders;
    auto add_folders = [&](const std::string& path, bool self) {
        for (std::size_t i = 1; i < path.size(); ++i)
            if (path[i] == '/') folders.insert(r.base + path.substr(0, i));
        if (self) folders.insert(r.base + path);
    };
    std::set<std::string> first_names;
    for (const auto& [path, writable] : grants) {
        const std::string p = path.string();
        add_folders(p, true);
        const unsigned long flags =
            writable ? (MS_NOSUID | MS_NODEV | MS_NOEXEC) : (MS_RDONLY | MS_NOSUID | MS_NODEV);
        r.binds.push_back({p, r.base + p, flags, false});
        const auto e = path.begin() == path.end() ? path.end() : std::next(path.begin());
        if (e != path.end()) first_names.insert(e->string());
    }
    add_folders("/dev/null", false);
    r.files.push_back(r.base + "/dev/null");
    r.binds.push_back({"/dev/null", r.base + "/dev/null", MS_NOSUID | MS_NOEXEC, true});
    // The loader's own path (/lib64/...) and the links below it run through the top-level
    // links of a merged /usr; they are made again, pointing as they do outside.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/", ec)) {
        std::error_code ec2;
        if (!e.is_symlink(ec2) || ec2) continue;
        const std::string name = e.path().filename().string();
        if (first_names.count(name) != 0 || name == "dev") continue;
        const fs::path target = fs::read_symlink(e.path(), ec2);
        if (!ec2) r.links.emplace_back(target.string(), r.base + "/" + name);
    }
    r.folders.assign(folders.begin(), folders.end()); // a parent sorts before its children
    // An enclosing grant is bound first, so that one inside it lands on top.
    std::stable_sort(r.binds.begin(), r.binds.end(),
                     [](const NamespaceBind& a, const NamespaceBind& b) {
                         return a.target.size() < b.target.size();
                     });
    return r;
}

unsigned long workerNamespaceFlags() {
    return CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWUTS | CLONE_NEWNET;
}

pid_t cloneIntoNamespaces() {
    // A clone without a new stack continues on a copy of the caller's, as fork does.
    return static_cast<pid_t>(
        ::syscall(SYS_clone, workerNamespaceFlags() | SIGCHLD, nullptr, nullptr, nullptr, 0UL));
}

bool userNamespacesUsable() {
    static int known = -1;
    if (known >= 0) return known == 1;
    const NamespaceRoot r = planNamespaceRoot({});
    const pid_t child = cloneIntoNamespaces();
    if (child < 0) {
        known = 0;
        return false;
    }
    if (child == 0) _exit(write_maps(r) && mount_base(r) ? 0 : 1);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    known = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
    return known == 1;
}

bool enterNamespaceRoot(const NamespaceRoot& r) {
    if (r.binds.size() > kMaxBinds) {
        errno = E2BIG;
        return false;
    }
    if (!write_maps(r)) return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // Opened before the tmpfs hides anything: the mount point may lie above a source.
    int sources[kMaxBinds];
    for (std::size_t i = 0; i < r.binds.size(); ++i) {
        sources[i] = ::open(r.binds[i].source.c_str(),
                            O_PATH | O_CLOEXEC | (r.binds[i].file ? 0 : O_DIRECTORY));
        if (sources[i] < 0) return false;
    }
    if (!mount_base(r)) return false;
    for (const std::string& f : r.folders)
        if (::mkdir(f.c_str(), 0755) != 0 && errno != EEXIST) return false;
    for (const std::string& f : r.files) {
        const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
    }
    for (const auto& [target, link] : r.links)
        if (::symlink(target.c_str(), link.c_str()) != 0) return false;
    for (std::size_t i = 0; i < r.binds.size(); ++i) {
        const NamespaceBind& b = r.binds[i];
        char source[32];
        fd_path(source, sources[i]);
        if (::mount(source, b.target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            return false;
        unsigned long kept = 0;
        if (!source_flags(b.target.c_str(), kept)) return false;
        if (::mount(nullptr, b.target.c_str(), nullptr, MS_REMOUNT | MS_BIND | kept | b.flags,
                    nullptr) != 0)
            return false;
        ::close(sources[i]);
    }
    // The old root goes entirely; the new one becomes read-only once built.
    if (::chdir(r.base.c_str()) != 0) return false;
    if (::syscall(SYS_pivot_root, ".", ".") != 0) return false;
    if (::umount2(".", MNT_DETACH) != 0) return false;
    if (::chdir("/") != 0) return false;
    if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
                nullptr) != 0)
        return false;
    constexpr char host[] = "tervane-python";
    if (::sethostname(host, sizeof host - 1) != 0) return false;
    return drop_capabilities();
}

} // namespace tervane
