/*
 * Keeps a locked record on disk for a sandbox launch and clears away records left behind by
 * earlier runs. writeAclJournal builds the record under a temporary name, renames it into place
 * and holds a lock on it until removeAclJournal. prepareJournals scans the same folder: a journal
 * locked elsewhere is passed over, and one it can lock is checked by recover and deleted. The
 * layout is a tag, a path count, the profile name, the identity and the paths, so the writer and
 * recover must change together.
 */
#include "python/sandbox_journal.hpp"

#include "python/sandbox_paths.hpp"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

namespace tervane {

namespace fs = std::filesystem;

namespace {

// The path and the lock descriptor describe one journal at a time. writeAclJournal overwrites
// both, so removeAclJournal belongs between two writes.
fs::path journal_path;
int journal_lock = -1;

// An unset variable and an empty one look the same to the caller.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

// UTF-8 to UTF-16 units; an invalid byte stands for itself, so a name is never lost.
std::u16string to_utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = c;
        std::size_t n = 1;
        // The size tests keep the lookahead inside the string. A lone 0xC3 as last byte passes
        // none of them, so it stays one unit, 0x00C3.
        if (c >= 0xF0 && i + 3 < s.size()) {
            cp = ((c & 0x07U) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3FU) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3FU) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3FU);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0FU) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3FU) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3FU);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < s.size()) {
            cp = ((c & 0x1FU) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3FU);
            n = 2;
        }
        // Above 0xFFFF a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
        // and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FFU)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

// Low byte first on any host: 258 is stored as 02 01 00 00.
void put32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<char>((v >> (8 * k)) & 0xFFU));
}

// The limit counts UTF-16 units, not bytes, and is tested before anything is appended.
bool put_string(std::string& out, const std::string& text) {
    const std::u16string u = to_utf16(text);
    if (u.size() > kJournalStringLimit) return false;
    put32(out, static_cast<std::uint32_t>(u.size()));
    for (char16_t c : u) {
        out.push_back(static_cast<char>(c & 0xFFU));
        out.push_back(static_cast<char>((c >> 8) & 0xFFU));
    }
    return true;
}

struct Cursor {
    const std::string& data;
    std::size_t at = 0;
    bool get32(std::uint32_t& v) {
        // at never passes data.size(), so this subtraction cannot wrap around.
        if (data.size() - at < 4) return false;
        v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + k])) << (8 * k);
        at += 4;
        return true;
    }
    // The units are kept as they are (two bytes each); only their count matters here.
    bool get_string(std::string& units) {
        std::uint32_t n = 0;
        // The count comes from the file, so it is checked against the limit and the bytes left
        // before it sizes a copy. Three units need six bytes.
        if (!get32(n) || n > kJournalStringLimit || data.size() - at < 2 * std::size_t{n})
            return false;
        units = data.substr(at, 2 * std::size_t{n});
        at += 2 * std::size_t{n};
        return true;
    }
};

bool read_all(int fd, std::string& data) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) return false;
        if (n == 0) return true;
        data.append(buf, static_cast<std::size_t>(n));
    }
}

// One stale journal, already locked by us: validated, then deleted.
bool recover(const fs::path& file, int fd, std::string& message) {
    std::string data;
    if (!read_all(fd, data)) {
        message = "an AppContainer ACL journal is malformed";
        return false;
    }
    Cursor in{data};
    std::uint32_t magic = 0, count = 0;
    std::string profile, identity, path;
    // Fields are read in the order they were written, and the chain stops at the first bad one. A
    // count of zero is refused here just as writeAclJournal refuses an empty list.
    if (!in.get32(magic) || magic != 0x314C4341U || !in.get32(count) || count == 0 ||
        count > kJournalPathLimit || !in.get_string(profile) || !in.get_string(identity)) {
        message = "an AppContainer ACL journal is malformed";
        return false;
    }
    // The paths are read only to prove that count whole strings are there; their contents are not
    // used.
    for (std::uint32_t k = 0; k < count; ++k)
        if (!in.get_string(path)) {
            message = "an AppContainer ACL journal is truncated";
            return false;
        }
    if (in.at != data.size()) {
        message = "an AppContainer ACL journal has trailing data";
        return false;
    }
    // The identity is "linux-sandbox:" and the profile name, in UTF-16LE.
    std::string prefix;
    // get_string leaves raw two-byte units, so each ASCII character gets a zero high byte before
    // the comparison: "l" becomes 6C 00. writeAclJournal stores the identity it is given, so its
    // caller must supply this form.
    for (char c : std::string("linux-sandbox:")) {
        prefix.push_back(c);
        prefix.push_back('\0');
    }
    if (identity != prefix + profile) {
        message = "an AppContainer ACL journal contains an invalid identity";
        return false;
    }
    std::error_code ec;
    // remove returns false without an error when the file is already gone, and that counts as a
    // failure too.
    if (!fs::remove(file, ec) || ec) {
        message = "failed to remove a recovered AppContainer ACL journal";
        return false;
    }
    return true;
}

} // namespace

// The first variable that is set wins. The dedicated one is taken as the folder itself, while the
// others get subfolders appended.
fs::path journalDirectory() {
    if (const std::string d = env("TERVANE_PYTHON_SANDBOX_JOURNAL_DIR"); !d.empty()) return d;
    if (const std::string d = env("LOCALAPPDATA"); !d.empty())
        return fs::path(d) / "TERVANE" / "PythonSandboxJournals";
    // Where Linux keeps per-user state: without it every launch would fail here.
    if (const std::string d = env("XDG_STATE_HOME"); !d.empty())
        return fs::path(d) / "tervane" / "PythonSandboxJournals";
    if (const std::string d = env("HOME"); !d.empty())
        return fs::path(d) / ".local" / "state" / "tervane" / "PythonSandboxJournals";
    // An empty path tells prepareJournals that there is no usable place, and it then refuses to go
    // on.
    return {};
}

bool prepareJournals(const fs::path& workingDirectory, std::string& message) {
    const fs::path dir = journalDirectory();
    if (dir.empty() || !dir.is_absolute()) {
        message = "the AppContainer ACL journal directory must be an absolute path";
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        message = "failed to create the AppContainer ACL journal directory";
        return false;
    }
    // canonical needs an existing path, so the folder is created first. Symbolic links are
    // resolved so that the check below compares the real location.
    const fs::path canonical = fs::canonical(dir, ec);
    if (ec) {
        message = "failed to resolve the AppContainer ACL journal directory";
        return false;
    }
    if (pathWithin(workingDirectory, canonical)) {
        message = "the AppContainer ACL journal directory cannot be inside the writable Python "
                  "working directory";
        return false;
    }
    const fs::file_status st = fs::status(dir, ec);
    if (ec || !fs::is_directory(st)) {
        message = "could not inspect the AppContainer ACL journal directory";
        return false;
    }
    fs::directory_iterator it(dir, ec);
    if (ec) {
        message = "could not enumerate the AppContainer ACL journal directory";
        return false;
    }
    // A failed increment sets ec and makes the iterator equal to the end, so the loop just stops
    // and the test after it reports the error.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path file = it->path();
        std::error_code sec;
        // symlink_status does not follow links, so a link named like a journal is skipped. So is a
        // leftover "x.acl.tmp", whose extension is ".tmp".
        if (file.extension() != ".acl" || !fs::is_regular_file(fs::symlink_status(file, sec)) ||
            sec)
            continue;
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            message = "could not lock a stale AppContainer ACL journal";
            return false;
        }
        // LOCK_NB returns at once instead of waiting for a running engine to finish. The lock
        // belongs to the open file, so a journal this process itself holds also counts as live.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is read before close, which may change it.
            const bool live = errno == EWOULDBLOCK;
            ::close(fd);
            if (live) continue; // a running engine's worker
            message = "could not lock a stale AppContainer ACL journal";
            return false;
        }
        const bool ok = recover(file, fd, message);
        ::close(fd);
        // The first journal that fails ends the scan; those before it are already deleted and the
        // rest stay untouched.
        if (!ok) return false;
    }
    if (ec) {
        message = "could not enumerate the AppContainer ACL journal directory";
        return false;
    }
    return true;
}

bool writeAclJournal(const std::string& profileName, const std::string& identity,
                     const std::vector<fs::path>& entries, std::string& message) {
    const fs::path dir = journalDirectory();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (dir.empty() || ec) {
        message = "failed to create the AppContainer ACL journal directory";
        return false;
    }
    journal_path = dir / (profileName + ".acl");
    // Also deletes whatever stands under the final name, even a file from before this call, and
    // leaves no active path behind.
    auto failed = [&](const char* text) {
        std::error_code ignored;
        fs::remove(journal_path, ignored);
        journal_path.clear();
        message = text;
        return false;
    };
    if (entries.empty() || entries.size() > kJournalPathLimit)
        return failed("invalid AppContainer ACL journal state");
    // Written beside its final name, so the rename stays within one folder and a scan does not
    // meet a half-written ".acl" file.
    const fs::path tmp = journal_path.string() + ".tmp";
    fs::remove(tmp, ec);
    if (ec) return failed("failed to clear a temporary AppContainer ACL journal");
    std::string data;
    put32(data, 0x314C4341U);
    put32(data, static_cast<std::uint32_t>(entries.size()));
    bool ok = put_string(data, profileName) && put_string(data, identity);
    for (const fs::path& p : entries)
        ok = ok && put_string(data, p.string());
    // When a string was too long, nothing is opened and the failure is reported by the persist
    // check below.
    const int fd = ok ? ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    std::size_t done = 0;
    // write may accept only part of the data, so the loop resumes at done; an early stop shows up
    // as done != data.size().
    while (fd >= 0 && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The data is forced to disk before the rename, so that the final name does not appear ahead
    // of its contents.
    if (fd < 0 || done != data.size() || ::fsync(fd) != 0) {
        if (fd >= 0) ::close(fd);
        fs::remove(tmp, ec);
        return failed("failed to persist the AppContainer ACL journal");
    }
    if (::close(fd) != 0) {
        fs::remove(tmp, ec);
        return failed("failed to close the AppContainer ACL journal");
    }
    if (::rename(tmp.c_str(), journal_path.c_str()) != 0) {
        fs::remove(tmp, ec);
        return failed("failed to commit the AppContainer ACL journal");
    }
    // This descriptor stays open on success, because closing it would drop the lock and make the
    // journal look stale. O_CLOEXEC keeps it out of programs started by exec.
    journal_lock = ::open(journal_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (journal_lock >= 0 && ::flock(journal_lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(journal_lock);
        journal_lock = -1;
    }
    if (journal_lock < 0) return failed("failed to lock the AppContainer ACL journal");
    return true;
}

void removeAclJournal() {
    // The file goes before the lock is released, otherwise another engine's scan could lock it in
    // between. With no active journal the call does nothing.
    if (!journal_path.empty()) {
        std::error_code ec;
        fs::remove(journal_path, ec);
    }
    if (journal_lock >= 0) ::close(journal_lock);
    journal_lock = -1;
    journal_path.clear();
}

// Empty while no journal is active. The reference is to the shared variable, so later writes and
// removals show through it.
const fs::path& activeJournalPath() {
    return journal_path;
}

} // namespace tervane
