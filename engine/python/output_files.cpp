/*
 * Keeps one folder open as a descriptor and lets callers write or read whole files in it by name.
 * openOutputDirectory must bind the folder first; the descriptor and the size limit it sets are
 * shared by all later calls. Both transfers validate the name, open it relative to the descriptor,
 * check with fstat what was really opened, and then loop until all bytes have moved. Failures
 * return false with a message.
 */
#include "python/output_files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tervane {

namespace {

int directory_fd = -1;
std::string directory_path;
bool size_limit = false;

// Code 0 means that no system error is known, and the text then stands alone.
std::string with_errno(const char* text, int code) {
    if (code == 0) return text;
    return std::string(text) + " (Windows error " + std::to_string(static_cast<unsigned>(code)) +
           ")";
}

} // namespace

bool openOutputDirectory(const std::string& path, bool sizeLimit) {
    // Set before any step that can fail, so the new limit holds even when no folder gets bound.
    size_limit = sizeLimit;
    // The old folder is released first, so a failed rebinding leaves nothing bound instead of the
    // previous folder.
    if (directory_fd >= 0) ::close(directory_fd);
    directory_fd = -1;
    directory_path.clear();
    if (path.empty()) return true;
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) return false;
    // Links were resolved by canonical above, so O_NOFOLLOW refuses only a last component that is
    // a link at the moment of opening.
    const int fd = ::open(canonical.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    directory_fd = fd;
    directory_path = canonical.string();
    return true;
}

bool validateOutputFileName(std::string_view name, std::string& fileName) {
    fileName.clear();
    if (name.find('\0') != std::string_view::npos) return false;
    // A directory part is dropped, not refused: "out/run.csv" becomes "run.csv", whereas "out/"
    // leaves an empty name and fails.
    const std::size_t sep = name.find_last_of("/\\");
    const std::string_view f = sep == std::string_view::npos ? name : name.substr(sep + 1);
    if (f.empty() || f == "." || f == "..") return false;
    if (f.find_first_of("<>:\"/\\|?*") != std::string_view::npos) return false;
    if (f.back() == ' ' || f.back() == '.') return false;
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 text would otherwise be
    // negative and be refused as control characters.
    for (char c : f)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    // Only the part before the first dot is compared, without regard to ASCII case. "nul.tar.gz"
    // and "com1.txt" are refused, while "COM0" and "COM10" pass.
    std::string stem(f.substr(0, f.find('.')));
    for (char& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return false;
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        stem[3] >= '1' && stem[3] <= '9')
        return false;
    fileName = std::string(f);
    return true;
}

// Expects a name already passed by validateOutputFileName, since openat would follow directory
// parts and ignore the descriptor for an absolute path.
int openOutputFile(const std::string& fileName, bool forWrite) {
    if (directory_fd < 0) return -1;
    // Not truncated at the open: what the name holds is checked first, and a FIFO must not
    // block the open.
    const int flags =
        (forWrite ? O_WRONLY | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // The mode applies only to a newly created file and is reduced by the process umask.
    const int fd = ::openat(directory_fd, fileName.c_str(), flags, 0666);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeOutputFile(std::string_view name, std::string_view content, std::string& error) {
    error.clear();
    // Tested before the open, so oversized content neither creates nor empties a file. Exactly
    // 1048576 bytes still pass.
    if (size_limit && content.size() > kSandboxFileLimit) {
        error = "output content exceeds the sandbox limit";
        return false;
    }
    std::string file;
    if (!validateOutputFileName(name, file)) {
        error = "invalid output filename";
        return false;
    }
    if (directory_fd < 0) {
        error = "output directory is not available";
        return false;
    }
    const int fd = openOutputFile(file, true);
    if (fd < 0) {
        error = "could not open output file";
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // errno is saved first because close may overwrite it.
        const int code = errno;
        ::close(fd);
        error = with_errno("could not write output file", code);
        return false;
    }
    // Must come before the truncation and the writing, so that a device or FIFO of that name
    // receives nothing.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "could not write output file";
        return false;
    }
    // From here on the old content is gone; a later write error leaves the file empty or partly
    // written.
    if (::ftruncate(fd, 0) != 0) {
        const int code = errno;
        ::close(fd);
        error = with_errno("could not write output file", code);
        return false;
    }
    std::size_t done = 0;
    // write may accept fewer bytes than offered, so the loop continues from the count done. An
    // interrupted call is repeated, and a return of 0 is a failure without an error code.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : 0;
            ::close(fd);
            error = with_errno("could not write output file", code);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // close can report a write error that was delayed until now, so its result decides success
    // too.
    if (::close(fd) != 0) {
        error = with_errno("could not write output file", errno);
        return false;
    }
    return true;
}

bool readOutputFile(std::string_view name, std::string& content, std::string& error) {
    content.clear();
    error.clear();
    std::string file;
    if (!validateOutputFileName(name, file)) {
        error = "invalid output filename";
        return false;
    }
    if (directory_fd < 0) {
        error = "output directory is not available";
        return false;
    }
    const int fd = openOutputFile(file, false);
    if (fd < 0) {
        error = "could not open output file";
        return false;
    }
    struct stat st {};
    // The size is checked before it determines the allocation below.
    bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
                (!size_limit || static_cast<std::size_t>(st.st_size) <= kSandboxFileLimit);
    if (good) {
        content.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        // Reads exactly the size seen by fstat. Bytes added later are not returned, and a file
        // that shrank meanwhile ends in a read of 0 and fails. An empty file skips the loop and
        // succeeds.
        while (good && done < content.size()) {
            const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                good = false;
            else
                done += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    if (!good) {
        // Drops what was read before the failure, so callers never receive partial content.
        content.clear();
        error = "could not read output file";
        return false;
    }
    return true;
}

} // namespace tervane
