/*
 * Packs a run's result files into one archive beside a continuation database and unpacks them
 * again. Packing writes a header record, the text files, the fixed binary files, the curve files
 * and last a trailer that ties the archive to its database by length and CRC-32. Extraction first
 * walks the whole archive by record lengths and collects only names and offsets, then checks the
 * database, and only then copies the payloads to temporary files and renames them. Both directions
 * share the little-endian helpers and the fixed 140-byte record head, so a change of layout has to
 * be made on both sides.
 */
#include "output/result_archive.hpp"

#include "output/durable_file.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tervane {

namespace {

constexpr const char* kHeaderName = "TERVANE DATABASE DATA";
constexpr const char* kTrailerName = "TERVANE DATABASE END";
constexpr std::int32_t kArchiveVersion = 2;
// The length L does not count its own 8 bytes, so a record takes 8 + 132 + payload bytes in the
// archive. The header record with its 4-byte payload has L = 136 and takes 144 bytes.
constexpr std::uint64_t kFixedBytes = 4 + kArchiveNameField; // type and name, counted in L
// Two 8-byte and two 4-byte numbers: record count, database length, database CRC and archive CRC,
// at offsets 0, 8, 16 and 20.
constexpr std::uint64_t kTrailerPayload = 24;
// 8 MiB, the most that the checksum and copy loops hold in memory at a time, however large the
// archive or database is.
constexpr std::size_t kChunk = std::size_t{8} << 20;

std::string reason_of(int err) {
    return std::strerror(err);
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    // A copy would own the same descriptor and close it a second time, perhaps after the number
    // had been given to another file.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        // A negative value stands for a failed open, or for a descriptor that was taken out to be
        // closed by hand.
        if (fd >= 0) ::close(fd);
    }
};

// Shifts give the low byte first on any machine, so archives do not depend on the host's byte
// order. The header record's length 136 becomes 88 hex followed by seven zero bytes.
void put_u64(unsigned char* p, std::uint64_t v) {
    for (int k = 0; k < 8; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}
void put_u32(unsigned char* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<unsigned char>(v >> (8 * k));
}
// Goes from the last byte down, so that the first byte ends up lowest, the reverse of put_u64.
std::uint64_t get_u64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = (v << 8) | p[k];
    return v;
}
std::uint32_t get_u32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k)
        v = (v << 8) | p[k];
    return v;
}

// L, type and name field of a record with a payload of n bytes.
std::array<unsigned char, 8 + kFixedBytes> record_head(std::int32_t type, std::string_view name,
                                                       std::uint64_t n) {
    // The braces zero the whole head. That supplies both the end of the name and the fill after
    // it, and keeps the bytes, and so the CRC, the same for the same input.
    std::array<unsigned char, 8 + kFixedBytes> head{};
    put_u64(head.data(), kFixedBytes + n);
    put_u32(head.data() + 8, static_cast<std::uint32_t>(type));
    // At most 127 bytes are copied, which leaves at least one zero in the 128-byte field.
    // archive_check refuses a name field without one.
    std::memcpy(head.data() + 12, name.data(), std::min(name.size(), kArchiveNameField - 1));
    return head;
}

// Reads a whole file; false with errno-style reason. A missing file sets missing.
bool read_file(const std::string& path, std::vector<unsigned char>& bytes, bool& missing,
               std::string& error) {
    missing = false;
    Fd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) {
        // Only a file that does not exist counts as missing. Other failures, such as a denied
        // permission, leave it false, so that the packer can skip the first kind and stop on the
        // second.
        missing = errno == ENOENT;
        error = path + ": " + reason_of(errno);
        return false;
    }
    bytes.clear();
    std::vector<unsigned char> chunk(1 << 20);
    // The size is not asked for beforehand: the loop reads until read gives 0, so a file that
    // grows meanwhile is taken as far as it reaches then. A call interrupted by a signal is
    // repeated.
    for (;;) {
        const ssize_t n = ::read(f.fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = path + ": " + reason_of(errno);
            return false;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + n);
    }
    return true;
}

// Lines ended by one line feed each, a carriage return before it dropped.
std::vector<unsigned char> text_lines(const std::vector<unsigned char>& raw) {
    std::vector<unsigned char> out;
    // Only a last line without a line feed can make the text longer, and by one byte, so this is
    // enough for the whole result.
    out.reserve(raw.size() + 1);
    std::size_t begin = 0;
    while (begin < raw.size()) {
        std::size_t end = begin;
        while (end < raw.size() && raw[end] != '\n')
            ++end;
        std::size_t stop = end;
        // Just one carriage return is dropped, and only directly before the line end. The input
        // "a\r\nb" gives "a\nb\n": the first line loses its carriage return and the last one gains
        // a line feed.
        if (stop > begin && raw[stop - 1] == '\r') --stop;
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(begin),
                   raw.begin() + static_cast<std::ptrdiff_t>(stop));
        out.push_back('\n');
        // Steps over the line feed. When the input ends with one, begin equals the size here and
        // no empty extra line is added.
        begin = end + 1;
    }
    return out;
}

bool is_curve_file(const std::string& name) {
    constexpr std::string_view kCurve = ".bout";
    // The name has to be longer than the ending, so a file called just ".bout" is no curve file.
    // "a.out.bout" is one, while "a.bout.out" is taken as text.
    return name.size() > kCurve.size() &&
           name.compare(name.size() - kCurve.size(), kCurve.size(), kCurve) == 0;
}

// The folder's text result files and curve files by name, each list sorted so that archives do
// not depend on the order of the directory listing. A curve file is binary even when ".out"
// occurs in its name.
bool result_names(const std::string& folder, std::vector<std::string>& text,
                  std::vector<std::string>& curves, std::string& error) {
    // opendir needs a name for the working directory, but the paths below are still built from
    // folder itself, which is empty or ends in "/".
    const std::string dir = folder.empty() ? "." : folder;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        error = dir + ": " + reason_of(errno);
        return false;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const bool curve = is_curve_file(name);
        // The text endings may stand anywhere in the name, so "energy.out" and "energy.out_1" both
        // count.
        if (!curve && name.find(".out") == std::string::npos &&
            name.find(".info") == std::string::npos)
            continue;
        // stat follows links, so a link to a regular file is taken. Directories and entries that
        // cannot be examined are left out without an error.
        struct stat st {};
        if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        (curve ? curves : text).push_back(name);
    }
    ::closedir(d);
    std::sort(text.begin(), text.end());
    std::sort(curves.begin(), curves.end());
    return true;
}

bool name_fits(const std::string& name) {
    if (name.size() < kArchiveNameField) return true;
    std::cerr << " Warning: " << name
              << " is not put into the result archive: its name is longer than 127 bytes\n";
    return false;
}

} // namespace

std::string result_archive_path(const std::string& database_path) {
    // Guards the subtraction below, which would wrap round for a shorter path. The four characters
    // cut off are not compared with ".bin": "run/dump.bin" gives "run/dump.dat".
    if (database_path.size() < 4) return {};
    return database_path.substr(0, database_path.size() - 4) + ".dat";
}

bool archive_name_valid(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() >= kArchiveNameField)
        return false;
    if (name.find_first_of("/\\:") != std::string_view::npos) return false;
    if (name.find('\0') != std::string_view::npos) return false;
    // Device names are reserved with any extension, so only the part before the first "." or blank
    // is compared: "com1.out" gives "COM1" and is refused. Without either character the whole name
    // is the stem.
    std::string stem(name.substr(0, name.find_first_of(". ")));
    for (char& ch : stem)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return false;
    // The length test comes first because stem[3] is read afterwards. It also lets "COM10"
    // through, and the digit range lets "COM0" through.
    if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
        stem[3] >= '1' && stem[3] <= '9')
        return false;
    return true;
}

bool result_archive_pack(const std::string& folder, const std::string& archive_path,
                         std::uint64_t database_length, std::uint32_t database_crc,
                         std::string& error) {
    DurableWriter out;
    if (!out.open(archive_path)) {
        error = out.error();
        return false;
    }
    std::uint64_t records = 0;
    // Writes one record, head then payload, and counts it. Records have to go through here, or the
    // count in the trailer would not agree with the one archive_check makes.
    const auto add = [&](std::int32_t type, std::string_view name, const void* payload,
                         std::uint64_t n) {
        const auto head = record_head(type, name, n);
        ++records;
        return out.write(head.data(), head.size()) && out.write(payload, n);
    };
    // Ends a failed pack: the reason is stored before the writer is abandoned, and the false
    // result lets a caller return the call itself.
    const auto give_up = [&](const std::string& why) {
        error = why;
        out.abandon();
        return false;
    };

    unsigned char version[4];
    put_u32(version, kArchiveVersion);
    if (!add(kArchiveHeader, kHeaderName, version, 4)) return give_up(out.error());

    std::vector<std::string> names, curves;
    if (!result_names(folder, names, curves, error)) return give_up(error);
    std::vector<unsigned char> bytes;
    bool missing = false;
    for (const std::string& name : names) {
        if (!name_fits(name)) continue;
        if (!read_file(folder + name, bytes, missing, error)) return give_up(error);
        const std::vector<unsigned char> text = text_lines(bytes);
        // A text is empty only when its file is, since a single byte already yields a line. Empty
        // files get no record, so extraction does not create them.
        if (!text.empty() && !add(kArchiveText, name, text.data(), text.size()))
            return give_up(out.error());
    }
    for (const char* name : {"tervane.trv", "tervane_0000.trv", "tervane.bnfo"}) {
        if (!read_file(folder + name, bytes, missing, error)) {
            // Only these three fixed names may be absent. Names from the folder listing were seen
            // a moment ago, so for them a failed read ends the pack.
            if (missing) continue; // a run without result states has none
            return give_up(error);
        }
        if (!bytes.empty() && !add(kArchiveBinary, name, bytes.data(), bytes.size()))
            return give_up(out.error());
    }
    // The curve files too: without them a run continued from this dump would append its blocks
    // after those the earlier run wrote past the dump, or start the files without the blocks
    // before it.
    for (const std::string& name : curves) {
        if (!name_fits(name)) continue;
        if (!read_file(folder + name, bytes, missing, error)) return give_up(error);
        if (!bytes.empty() && !add(kArchiveBinary, name, bytes.data(), bytes.size()))
            return give_up(out.error());
    }

    unsigned char trailer[kTrailerPayload];
    // Read before add counts the trailer, so the number covers the header and the file records
    // only. With two files packed it is 3.
    put_u64(trailer, records);
    put_u64(trailer + 8, database_length);
    put_u32(trailer + 16, database_crc);
    // The CRC has to be taken before the trailer is written, because the checker computes it over
    // the bytes up to the trailer's start.
    put_u32(trailer + 20, out.crc()); // every byte before the trailer
    if (!add(kArchiveTrailer, kTrailerName, trailer, sizeof trailer))
        return give_up(out.error());
    if (!out.finish()) return give_up(out.error());
    error.clear(); // a skipped missing file is no failure
    return true;
}

namespace {

// A payload is kept as a place in the archive, not as bytes, so the check needs little memory even
// for large results.
struct FileRecord {
    std::int32_t type = 0;
    std::string name;
    std::uint64_t offset = 0; // of the payload
    std::uint64_t length = 0;
};

bool pread_all(int fd, void* data, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        // pread takes its own offset and leaves the descriptor's position alone, so reads of
        // heads, checksums and payloads can be mixed in any order. A short read goes on where it
        // stopped, and reaching the end of the file early is a failure.
        const ssize_t k = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<std::size_t>(k);
        offset += static_cast<std::uint64_t>(k);
    }
    return true;
}

// CRC-32 of bytes [offset, offset + n) of fd.
bool crc_of_range(int fd, std::uint64_t offset, std::uint64_t n, std::uint32_t& crc) {
    std::vector<unsigned char> chunk(kChunk);
    crc = 0;
    while (n > 0) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk));
        if (!pread_all(fd, chunk.data(), k, offset)) return false;
        // The running value goes from chunk to chunk, so 20 MiB are taken as 8, 8 and 4 MiB for
        // one checksum of the whole range.
        crc = crc32_update(crc, chunk.data(), k);
        offset += k;
        n -= k;
    }
    return true;
}

// Walks the archive and checks its structure, trailer and CRC; fills the file records.
bool archive_check(int fd, std::uint64_t size, std::vector<FileRecord>& files,
                   std::uint64_t& database_length, std::uint32_t& database_crc,
                   std::string& reason) {
    std::uint64_t at = 0;
    std::uint64_t records = 0;
    bool trailer_seen = false;
    // Files collected here count only once the function returns true, since the CRC is not
    // compared until the trailer is reached.
    while (at < size) {
        if (trailer_seen) {
            reason = "data after its end record";
            return false;
        }
        unsigned char head[8 + kFixedBytes];
        if (size - at < sizeof head) {
            reason = "cut short inside a record header at byte " + std::to_string(at);
            return false;
        }
        if (!pread_all(fd, head, sizeof head, at)) {
            reason = "cannot be read: " + reason_of(errno);
            return false;
        }
        const std::uint64_t length = get_u64(head);
        const auto type = static_cast<std::int32_t>(get_u32(head + 8));
        // Has to come before the payload length is formed below, as length minus 132 would wrap
        // round for a smaller value.
        if (length < kFixedBytes) {
            reason = "a record at byte " + std::to_string(at) + " is shorter than its header";
            return false;
        }
        // Written as a subtraction because at + 8 + length could overflow for a huge length. The
        // right side cannot wrap, since at least 140 bytes are known to remain.
        if (length > size - at - 8) {
            reason = "a record at byte " + std::to_string(at) + " runs past the end of the file";
            return false;
        }
        const char* field = reinterpret_cast<const char*>(head + 12);
        const void* zero = std::memchr(field, 0, kArchiveNameField);
        if (!zero) {
            reason = "a record name at byte " + std::to_string(at) + " has no end";
            return false;
        }
        const std::string name(field, static_cast<const char*>(zero));
        const std::uint64_t payload = at + sizeof head;
        const std::uint64_t n = length - kFixedBytes;
        if (records == 0 && type != kArchiveHeader) {
            reason = "it does not begin with the archive header";
            return false;
        }
        switch (type) {
        case kArchiveHeader: {
            unsigned char v[4] = {};
            // Refuses a second header as well as a wrong name or version. A payload longer than 4
            // bytes is accepted and its rest ignored.
            if (records != 0 || name != kHeaderName || n < 4 || !pread_all(fd, v, 4, payload) ||
                get_u32(v) != static_cast<std::uint32_t>(kArchiveVersion)) {
                reason = "its header record is not that of a result archive";
                return false;
            }
            break;
        }
        case kArchiveText:
        case kArchiveBinary:
            // Extraction uses these names as targets in its folder, so a name with a path
            // separator, or "..", must not get into the list.
            if (!archive_name_valid(name)) {
                reason = "a record names \"" + name + "\", which is no plain file name";
                return false;
            }
            files.push_back(FileRecord{type, name, payload, n});
            break;
        case kArchiveTrailer: {
            unsigned char t[kTrailerPayload];
            if (n != kTrailerPayload || !pread_all(fd, t, sizeof t, payload)) {
                reason = "its end record is damaged";
                return false;
            }
            std::uint32_t crc = 0;
            // Covers the bytes from 0 to the start of this record, the same range the packer had
            // written when it took its CRC.
            if (!crc_of_range(fd, 0, at, crc)) {
                reason = "cannot be read: " + reason_of(errno);
                return false;
            }
            // The counter is raised after the switch, so it does not yet include the trailer here,
            // which agrees with the stored number.
            if (get_u64(t) != records || get_u32(t + 20) != crc) {
                reason = "its contents do not match its checksum";
                return false;
            }
            database_length = get_u64(t + 8);
            database_crc = get_u32(t + 16);
            trailer_seen = true;
            break;
        }
        default:
            break; // a record of a later kind: skipped
        }
        ++records;
        // Equals at + 8 + length. From the header at 0 with a payload of 4 bytes the next record
        // is at 144.
        at = payload + n;
    }
    // Also catches an empty file, for which the loop does not run at all.
    if (!trailer_seen) {
        reason = "it has no end record (the archive is cut short)";
        return false;
    }
    return true;
}

bool copy_range(int from, std::uint64_t offset, std::uint64_t n, int to) {
    // Sized for the smaller of payload and chunk, so small files do not cost 8 MiB each. An empty
    // payload copies nothing and succeeds.
    std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk)));
    while (n > 0) {
        const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, kChunk));
        if (!pread_all(from, chunk.data(), k, offset)) return false;
        const unsigned char* p = chunk.data();
        std::size_t left = k;
        while (left > 0) {
            // write may take fewer bytes than asked for, so the rest is offered again until the
            // chunk is out.
            const ssize_t w = ::write(to, p, left);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            left -= static_cast<std::size_t>(w);
        }
        offset += k;
        n -= k;
    }
    return true;
}

} // namespace

bool result_archive_extract(const std::string& folder, const std::string& database_path,
                            std::string& reason) {
    const std::string archive = result_archive_path(database_path);
    if (archive.empty()) {
        reason = "the database name is too short";
        return false;
    }
    Fd in(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0) {
        reason = reason_of(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    std::vector<FileRecord> files;
    std::uint64_t database_length = 0;
    std::uint32_t database_crc = 0;
    if (!archive_check(in.fd, static_cast<std::uint64_t>(st.st_size), files, database_length,
                       database_crc, reason))
        return false;

    // The database must be the one this archive was written with.
    {
        Fd db(::open(database_path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat ds {};
        std::uint32_t crc = 0;
        if (db.fd < 0 || ::fstat(db.fd, &ds) != 0) {
            reason = "its database " + database_path + " cannot be read: " + reason_of(errno);
            return false;
        }
        // The length is compared first because it is cheap: a database of another size is refused
        // without reading it through.
        if (static_cast<std::uint64_t>(ds.st_size) != database_length ||
            !crc_of_range(db.fd, 0, database_length, crc) || crc != database_crc) {
            reason = "it does not belong to the database " + database_path +
                     " (length or checksum differ)";
            return false;
        }
    }

    const std::string dir = folder.empty() ? "." : folder;
    // The steps below go through this descriptor and not the path, so they act on the same
    // directory even if its path is changed meanwhile.
    Fd folder_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder_fd.fd < 0) {
        reason = "the folder " + dir + " cannot be opened: " + reason_of(errno);
        return false;
    }
    // A file cannot be renamed onto a directory. Looking for that now finds the conflict before
    // anything is written.
    for (const FileRecord& f : files) {
        struct stat ts {};
        if (::fstatat(folder_fd.fd, f.name.c_str(), &ts, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(ts.st_mode)) {
            reason = "the folder holds a folder named " + f.name;
            return false;
        }
    }

    // Every file under a temporary name first; only when all are written are they renamed.
    std::vector<std::string> temps;
    const auto drop_temps = [&] {
        for (const std::string& t : temps)
            ::unlinkat(folder_fd.fd, t.c_str(), 0);
    };
    for (std::size_t k = 0; k < files.size(); ++k) {
        const FileRecord& f = files[k];
        // Numbered instead of derived from the file's name, so the temporary name stays short even
        // for a name of 127 bytes. A leftover of the same name is removed first, because O_EXCL
        // refuses an existing file.
        const std::string temp = ".tervane_extract_" + std::to_string(k) + ".tmp";
        ::unlinkat(folder_fd.fd, temp.c_str(), 0);
        Fd out(::openat(folder_fd.fd, temp.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.fd < 0) {
            reason = dir + "/" + f.name + ": " + reason_of(errno);
            drop_temps();
            return false;
        }
        // Entered only after the file was created, so drop_temps removes just what this call made.
        // The position also pairs temps[k] with files[k] for the renaming.
        temps.push_back(temp);
        struct stat os {};
        // The data is forced to disk before the rename, so that a crash does not leave the final
        // name on a file whose contents were not stored.
        if (::fstat(out.fd, &os) != 0 || !S_ISREG(os.st_mode) ||
            !copy_range(in.fd, f.offset, f.length, out.fd) || ::fsync(out.fd) != 0) {
            reason = dir + "/" + f.name + ": " + reason_of(errno);
            drop_temps();
            return false;
        }
        // Taken out of the guard so that its destructor does not close the number again. The close
        // is done by hand because it can report a write error that the destructor would drop.
        const int fd = out.fd;
        out.fd = -1;
        if (::close(fd) != 0) {
            reason = dir + "/" + f.name + ": " + reason_of(errno);
            drop_temps();
            return false;
        }
    }
    // An existing file of the same name is replaced by its archived state.
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (::renameat(folder_fd.fd, temps[k].c_str(), folder_fd.fd, files[k].name.c_str()) !=
            0) {
            reason = dir + "/" + files[k].name + ": " + reason_of(errno);
            drop_temps();
            return false;
        }
    }
    // The renames are entries of the directory, so the directory has to be synced too before they
    // are sure to outlast a crash.
    if (::fsync(folder_fd.fd) != 0) {
        reason = dir + ": " + reason_of(errno);
        return false;
    }
    return true;
}

} // namespace tervane
