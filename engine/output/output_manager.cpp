/*
 * Prepares the output folder, writes the geometry database once and then adds each result state as
 * a state file plus a frame in the database. Setup comes first, because it decides whether a
 * database is started or continued and which flags frame the chunks. The geometry step follows and
 * also builds the contour histories that later states read. A state is first encoded in memory,
 * may be packed, and is then written, with the state file put in place before its frame is
 * appended.
 */
#include "output/output_manager.hpp"

#include "core/run_state.hpp"
#include "output/cfd_writer.hpp"
#include "output/connector_writers.hpp"
#include "output/contour_history.hpp"
#include "output/element_writer.hpp"
#include "output/face_writer.hpp"
#include "output/fragment_writer.hpp"
#include "output/frame_writer.hpp"
#include "output/joint_writers.hpp"
#include "output/node_writer.hpp"
#include "output/output_writer.hpp"
#include "output/particle_domain_writer.hpp"
#include "output/vaa_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trv_output {

namespace fs = std::filesystem;

namespace {

// A relative path, so the settings are looked up in the working directory and not in the output
// folder.
constexpr const char* kSettingsFile = "_attr.conf";

// Ends the run, so callers need no branch for a failed query. An empty path is left out of the
// message.
[[noreturn]] void fileSystemFailed(const char* operation, const fs::path& path,
                                   const std::error_code& ec) {
    std::cerr << " Error: File system operation " << operation << " failed";
    if (!path.empty()) std::cerr << " for '" << path.string() << "'";
    std::cerr << ": " << ec.message() << "\n";
    tervane::program_exit_(1);
}

// A missing path is a normal false. An error means the question could not be answered, for example
// because a parent folder may not be searched, and that ends the run.
bool pathExists(const fs::path& path) {
    std::error_code ec;
    const bool found = fs::exists(path, ec);
    if (ec) fileSystemFailed("exists", path, ec);
    return found;
}

fs::path workingDirectory() {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) fileSystemFailed("current_path()", {}, ec);
    return cwd;
}

// Families in the order the database lists them: code, view index (solver family order),
// nodes per element, integration points, reduced points.
struct FamilyRow {
    ElementType code;
    int view;
    std::int32_t nodes;
    std::int32_t points;
    std::int32_t reduced;
};
// The row order is the order of the chunks in the database and also the index into histories_,
// while view is the index into the element views. The cubic tetrahedron, for instance, is row 2
// but view 4, so the two must not be swapped.
constexpr FamilyRow kFamilies[] = {
    {ElementType::LinearTetrahedron, 0, 4, 1, 1},
    {ElementType::QuadraticTetrahedron, 2, 10, 4, 4},
    {ElementType::CubicTetrahedron, 4, 20, 10, 4},
    {ElementType::LinearHexahedron, 1, 8, 8, 8},
    {ElementType::QuadraticHexahedron, 3, 27, 27, 8},
    {ElementType::CubicHexahedron, 5, 64, 64, 8},
    {ElementType::LinearPentahedron, 6, 6, 6, 6},
    {ElementType::QuadraticPentahedron, 7, 18, 9, 6},
    {ElementType::CubicPentahedron, 8, 40, 28, 6},
    {ElementType::TriangularShell, 9, 3, 3, 1},
    {ElementType::QuadrilateralShell, 10, 4, 4, 4},
};

void oneSecond() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

} // namespace

// Returns false with a message instead of throwing; root is then left as the caller passed it. The
// parse error is caught ahead of the general exception because it carries a position, which is
// added when its line number is not 0.
bool parseTomlFile(const std::string& path, toml::table& root, std::string& message) {
    try {
        root = toml::parse_file(path);
        return true;
    } catch (const toml::parse_error& e) {
        message = "TOML parse error: " + std::string(e.description());
        const auto& begin = e.source().begin;
        if (begin.line != 0)
            message += "\n  Line: " + std::to_string(begin.line) +
                       "  Column: " + std::to_string(begin.column);
    } catch (const std::exception& e) {
        message = std::string("Error reading TOML: ") + e.what();
    }
    return false;
}

// The remove and wait steps are passed in as functions, so a caller can replace the file removal
// and the one-second pause. This default set is built on first use and shared afterwards.
const FolderCleanup& defaultFolderCleanup() {
    static const FolderCleanup cleanup{
        [](const fs::path& p, std::error_code& ec) { fs::remove(p, ec); }, oneSecond};
    return cleanup;
}

// The result is true on failure and false on success. A missing folder counts as success only when
// it is optional. Each attempt lists the folder again, so files removed by an earlier attempt are
// no longer in its list.
bool removeFilesWithExtension(const std::string& folder, const std::string& extension,
                              bool optional, const FolderCleanup& cleanup) {
    const fs::path given(folder);
    const fs::path target = folder.empty()        ? workingDirectory()
                            : given.is_absolute() ? given
                                                  : workingDirectory() / given;
    for (int attempt = 0; attempt < kCleanupAttempts; ++attempt) {
        if (!pathExists(target)) {
            if (optional) return false;
            std::cerr << " Error: Folder does not exist.\n";
            return true;
        }
        // List first, remove afterwards: removing while the directory is read may skip entries.
        std::error_code ec;
        std::vector<fs::path> doomed;
        // The error code forms are used throughout, so a failure ends the loop and leads to
        // another attempt instead of an exception.
        for (fs::directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code sec;
            // The status is that of the entry itself, not of a link's target, so a symbolic link
            // with the right extension is not removed.
            const fs::file_status status = it->symlink_status(sec);
            if (sec) {
                ec = sec;
                break;
            }
            if (fs::is_regular_file(status) && it->path().extension().string() == extension)
                doomed.push_back(it->path());
        }
        // Stops at the first error, and removes nothing when the listing itself failed, since the
        // list may be incomplete.
        for (const fs::path& p : doomed) {
            if (ec) break;
            cleanup.remove(p, ec);
        }
        if (!ec) return false;
        // The last attempt reports and returns without waiting: n attempts pause at most n - 1
        // times.
        if (attempt == kCleanupAttempts - 1) {
            std::cerr << " Error: Unable to remove old output files (" << extension
                      << ") because they are locked by another process.\n"
                      << "        Please close the other process and try again.\n";
            return true;
        }
        cleanup.wait();
    }
    return true;
}

// The exception mask is set before opening and stays on the stream, so later write errors throw
// instead of passing unnoticed. A failed open is caught here and ends the run with a plain
// message.
void openResultFile(std::ofstream& file, const std::string& path, bool append) {
    file.exceptions(std::ios::badbit | std::ios::failbit | std::ios::eofbit);
    try {
        file.open(path,
                  std::ios::binary | std::ios::out | (append ? std::ios::app : std::ios::trunc));
    } catch (const std::ios_base::failure&) {
        // reported below
    }
    if (!file.is_open()) {
        std::cerr << "Failed to open " << path << "\n";
        tervane::program_exit_(1);
    }
}

// File names are appended to folder_ as plain text, so a folder that is not empty has to end with
// a separator. Without a settings file the default attributes stay in force.
OutputManager::OutputManager(const std::string& folder, const std::string& fileName)
    : folder_(folder), fileName_(fileName) {
    std::replace(folder_.begin(), folder_.end(), '\\', '/');
    if (!pathExists(kSettingsFile)) return;
    toml::table root;
    std::string message;
    if (!parseTomlFile(kSettingsFile, root, message)) std::cerr << message << "\n";
    const auto warn = [](std::string_view text) { std::cerr << "Warning: " << text << "\n"; };
    // After a failed parse root is still an empty table, and the settings are then read from that;
    // the run goes on.
    if (!parseAttributeSettings(settings_, root, warn))
        std::cerr << "Error: failed to load output attribute settings.\n";
}

// Call this before setUp: when a database is continued, the flag in its header replaces the one
// chosen here.
void OutputManager::setCompressed(bool on) {
    if (on)
        flags_ |= kFlagCompressed;
    else
        flags_ &= ~kFlagCompressed;
}

// There are three cases. A fresh run cleans the folder and starts a database. A continued run that
// finds its database appends to it and removes nothing. A continued run without one starts a new
// database, cleans the folder and remembers the state it restarted from.
void OutputManager::setUp(std::int32_t continued, std::int32_t state, std::int32_t fullPoints) {
    if (fullPoints == 0) flags_ |= kFlagReducedPoints;
    restartState_ = 0;
    newDatabase_ = continued == 0;
    if (continued == 0) {
        cleanOutputFolder();
        return;
    }
    if (pathExists(folder_ + fileName_)) {
        adoptDatabaseCompression();
        return;
    }
    newDatabase_ = true;
    restartState_ = state;
    cleanOutputFolder();
}

void OutputManager::adoptDatabaseCompression() {
    // States appended to an existing database must be framed as its header says, whatever
    // this run's command line asked for.
    std::ifstream file(folder_ + fileName_, std::ios::binary);
    char header[kHeaderLength] = {};
    // A file that is too short or starts with other bytes leaves the flags as they were.
    if (!file.read(header, sizeof header) || std::memcmp(header, "TRDB", 4) != 0) return;
    std::int32_t flags = 0;
    // The flags are the four bytes from offset 12, copied out because the character buffer need
    // not be aligned for an integer.
    std::memcpy(&flags, header + 12, sizeof flags);
    // Takes over only the compression bit. If this run asked for compression and the header has
    // the bit clear, it is cleared here, while the reduced-points bit keeps this run's value.
    flags_ = (flags_ & ~kFlagCompressed) | (flags & kFlagCompressed);
}

// True means that a cleanup failed, as in the function it calls. The surface folder is optional,
// so its absence is no error.
bool OutputManager::cleanOutputFolder() {
    if (removeFilesWithExtension(folder_, ".trv", false, cleanup_)) return true;
    // Joined as paths: without an output folder this is "surface" below the working directory.
    return removeFilesWithExtension((fs::path(folder_) / "surface").string(), ".tsurf", true,
                                    cleanup_);
}

std::string OutputManager::stateFileName(std::int32_t state) const {
    // The qualified name is needed: unqualified, it would find this member function first.
    return trv_output::stateFileName(fileName_, state);
}

void OutputManager::writeGeometry(const GeometryViews& v) {
    // A continued database already holds its geometry, so the chunks are written only for a new
    // one. The histories further down are built in both cases.
    if (newDatabase_) {
        std::ofstream file;
        openResultFile(file, folder_ + fileName_, false);
        // The header has to come first, because a continued run reads the flags at a fixed offset
        // from the start of the file.
        writeDatabaseHeader(file, version_, flags_);
        MetaWriter(version_, flags_, settings_, table_).writeMeta(file, 0, v.meta);
        if (v.nodes.nodeCount != 0)
            NodeWriter(version_, flags_, settings_, table_)
                .writeGeometry(file, 0, v.nodes.nodeCount);
        if (v.springs.count != 0)
            SpringWriter(version_, flags_, settings_, table_).writeGeometry(file, 0, v.springs);
        if (v.sprs.count != 0)
            SprWriter(version_, flags_, settings_, table_).writeGeometry(file, 0, v.sprs);
        if (v.rebars.count > 0)
            RebarWriter(version_, flags_, settings_, table_).writeGeometry(file, 0, v.rebars);
        if (v.faces.count != 0)
            FaceWriter(version_, flags_, settings_, table_).writeGeometry(file, 0, v.faces);
        ElementWriter elements(version_, flags_, settings_, table_);
        for (const FamilyRow& f : kFamilies) {
            const ElementView& view = v.elements[static_cast<std::size_t>(f.view)];
            if (view.elementCount != 0)
                elements.writeGeometry(file, view, v.nodes, f.nodes, f.code);
        }
        if (v.vaa.runFlag > 0)
            VaaWriter(version_, flags_, settings_, table_).writeData(file, v.vaa);
        if (v.refinement.count != 0)
            FaceWriter(version_, flags_, settings_, table_)
                .writeRefinementInterfaces(file, 0, v.refinement);
        closeResultFile(file);
    }
    // Indexed by table row, just as buildState reads them, so this step must run before the first
    // state even when no geometry is written.
    for (std::size_t i = 0; i < std::size(kFamilies); ++i) {
        const ElementView& view = v.elements[static_cast<std::size_t>(kFamilies[i].view)];
        if (view.elementCount != 0)
            histories_[i] = buildContourHistories(settings_, view, v.materials, view.elementCount);
    }
}

// Builds and writes a state in one go and ends the run on failure. A caller that uses the separate
// steps gets the failure text from writeStateFiles and has to act on it itself.
void OutputManager::writeState(float time, float timeStep, std::int32_t state,
                               const StateViews& v) {
    StateFiles files;
    buildState(time, timeStep, state, v, files);
    ByteBuffer scratch;
    const std::string failure = writeStateFiles(files, scratch);
    if (!failure.empty()) {
        std::cerr << failure;
        tervane::program_exit_(1);
    }
}

// Encodes the state into files without touching the disk. The paths and flags are copied into
// files, so the later steps need nothing from the manager.
void OutputManager::buildState(float time, float timeStep, std::int32_t state, const StateViews& v,
                               StateFiles& files) {
    // A mask of 0 allows everything; otherwise bit 8 must be set. Mask 12 lets the particle chunk
    // through, mask 4 does not.
    const bool particlesAllowed = v.checkMask == 0 || (v.checkMask & 8) != 0;

    const std::int32_t groups =
        v.rebars.count != 0 ? static_cast<std::int32_t>(rebarGroups(v.rebars).size()) : 0;
    // One range table serves parts, sprs, subdomains, domains and rebar groups, so it needs as
    // many slots as the largest of them. Counts of 12, 3, 0, 1 and 2 give 12 slots. The part count
    // is read from view 0.
    const std::int32_t slots = std::max({v.elements[0].partCount, v.sprs.count,
                                         v.particles.subdomainCount, v.cfd.domainCount, groups});
    RangeTable ranges(static_cast<std::size_t>(std::max(slots, 0)));
    // Views 9 and 10 are the two shell families. One shell element is enough to give the whole
    // range table three layers, though solid families are still written with one.
    const bool shells = v.elements[9].elementCount + v.elements[10].elementCount > 0;
    const std::int32_t layers = shells ? 3 : 1;
    const std::int32_t thicknessPoints = shells ? 5 : 1;

    files.statePath = folder_ + stateFileName(state);
    files.databasePath = folder_ + fileName_;
    files.flags = flags_;
    // Clearing first lets the same StateFiles object be used again for the next state.
    files.state.clear();
    files.frames.clear();
    ChunkSink& file = files.state;
    ChunkSink* sink = &files.state;
    // Without nodes the node, connector, face and element chunks are all skipped, while particles,
    // fragments and domains are still considered below.
    if (v.nodes.nodeCount != 0) {
        NodeWriter(version_, flags_, settings_, table_, sink)
            .writeState(file, state, v.nodes, v.ties, v.particles);
        if (v.springs.count > 0)
            SpringWriter(version_, flags_, settings_, table_, sink)
                .writeState(file, state, v.springs);
        if (v.sprs.count > 0)
            SprWriter(version_, flags_, settings_, table_, sink)
                .writeState(file, state, ranges, v.sprs);
        if (v.rebars.count > 0)
            RebarWriter(version_, flags_, settings_, table_, sink)
                .writeState(file, state, ranges, v.rebars, v.nodes);
        if (v.glue.count > 0)
            GlueWriter(version_, flags_, settings_, table_, sink).writeData(file, state, v.glue);
        if (v.directions.count > 0)
            MaterialWriter(version_, flags_, settings_, table_, sink)
                .writeData(file, state, v.directions);
        if (v.welds.count > 0)
            SpotWeldWriter(version_, flags_, settings_, table_, sink)
                .writeData(file, state, v.welds);
        if (v.faces.count != 0)
            FaceWriter(version_, flags_, settings_, table_, sink)
                .writeState(file, state, ranges, slots, v.faces);
        ElementWriter elements(version_, flags_, settings_, table_, sink);
        // The scratch belongs to the manager, because the element writer itself is created anew
        // for each state.
        elements.keepScratch(elementScratch_);
        for (std::size_t i = 0; i < std::size(kFamilies); ++i) {
            const FamilyRow& f = kFamilies[i];
            const ElementView& view = v.elements[static_cast<std::size_t>(f.view)];
            if (view.elementCount == 0) continue;
            const bool shell =
                f.code == ElementType::TriangularShell || f.code == ElementType::QuadrilateralShell;
            elements.writeData(file, state, ranges, histories_[i], view, v.nodes, v.materials,
                               v.particles, slots, f.nodes, f.points, f.reduced,
                               shell ? thicknessPoints : 1, shell ? layers : 1, timeStep, f.code);
        }
    }

    if (particlesAllowed && v.particles.particleCount != 0)
        ParticleDomainWriter(version_, flags_, settings_, table_, sink)
            .writeData(file, state, ranges, v.particles);
    if (v.fragmentMode != 0)
        FragmentWriter(version_, flags_, settings_, table_, sink)
            .writeData(file, state, v.fragmentMode, v.nodes, v.elements.data(), v.particles,
                       v.materials);
    if (v.cfd.domainCount != 0 && v.cfd.outputWord == 0)
        CfdWriter(version_, flags_, settings_, table_, sink).writeData(file, state, ranges, v.cfd);

    // The frame comes last because the writers above are handed ranges to fill; written earlier,
    // the table would lack their values. It goes to its own buffer, since it ends up in the
    // database and not in the state file.
    FrameWriter frames(version_, flags_, settings_, table_, &files.frames);
    frames.writeStateHeader(files.frames, state, time);
    frames.writeRangeTable(files.frames, state, ranges, slots, layers);
    // Marks packed bytes from an earlier state as out of date; otherwise writeStateFiles would
    // write those instead of the new ones.
    files.statePacked = false;
}

// An optional step between building and writing. It does the framing ahead of time, so that
// writeStateFiles only has to write the bytes. Call it again after each build.
void packStateFile(StateFiles& files) {
    files.state.framedOnThreads(files.flags, files.packed, files.packRoom);
    files.statePacked = true;
}

namespace {

// The first failure of a file written by writeStateFiles, as the lines that report it.
std::string diskFailure(const std::string& path) {
    return " Error: Unable to write data to disk.\n        " + path + ": " +
           std::generic_category().message(errno) + "\n";
}

// A write may take only part of the data, so the loop goes on from where it stopped: if 4096 of
// 10000 bytes are taken, 5904 remain. An interrupted call is repeated. A return of 0 sets no
// errno, so EIO is set for the message.
bool writeAll(int fd, const unsigned char* data, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::write(fd, data, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        data += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// The bytes go to a temporary file that is renamed when whole, so a reader finds either the
// complete state file or none under the final name. An existing file of that name is replaced in
// one step.
std::string writeStateFile(const std::string& path, const ByteBuffer& bytes) {
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return "Failed to open " + path + "\n";
    std::string failure;
    if (!writeAll(fd, bytes.data(), bytes.size())) failure = diskFailure(path);
    // Closing can report a write error that was held back until then. An earlier failure is kept,
    // as it is the first cause.
    if (::close(fd) != 0 && failure.empty()) failure = diskFailure(path);
    // A path that cannot take the file (a folder stands there) cannot be opened either.
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = "Failed to open " + path + "\n";
    // On failure the temporary file is removed, so no partial file is left for the next attempt.
    if (!failure.empty()) ::unlink(temporary.c_str());
    return failure;
}

std::string appendFrames(const std::string& path, const ByteBuffer& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return "Failed to open " + path + "\n";
    // Zeroed so that a failed fstat leaves a mode that is not a regular file. The truncation below
    // is then skipped and cannot cut the database to length 0.
    struct stat before {};
    std::string failure;
    if (::fstat(fd, &before) != 0 || !writeAll(fd, bytes.data(), bytes.size())) {
        // The message is made before the file is cut back, because ftruncate may change errno.
        failure = diskFailure(path);
        // A reader of the database must never meet half a chunk at its end.
        if (S_ISREG(before.st_mode) && ::ftruncate(fd, before.st_size) != 0) {
            // The error above is what the run reports.
        }
    }
    if (::close(fd) != 0 && failure.empty()) failure = diskFailure(path);
    return failure;
}

} // namespace

// Returns an empty string on success and the text to print otherwise; it does not end the run. The
// state file goes first, so a frame is appended only for a state whose file is in place.
std::string writeStateFiles(const StateFiles& files, ByteBuffer& scratch) {
    // Without packing, state may refer to scratch itself, so it must be written out before scratch
    // is used again for the frames.
    const ByteBuffer& state =
        files.statePacked ? files.packed : files.state.framed(files.flags, scratch);
    std::string failure = writeStateFile(files.statePath, state);
    if (!failure.empty()) return failure;
    // The frames are framed with the flags stored at build time, the same ones used for the state
    // file, so both agree on compression.
    failure = appendFrames(files.databasePath, files.frames.framed(files.flags, scratch));
    // A state file without its frame in the database belongs to no state.
    if (!failure.empty()) ::unlink(files.statePath.c_str());
    return failure;
}

} // namespace trv_output
