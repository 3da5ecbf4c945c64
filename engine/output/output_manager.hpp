#pragma once
// The one owner of a run's result database: output folder and file name, format version and
// flags, the attribute settings read from "_attr.conf" in the working directory, the attribute
// table and the per-family element quantity lists. It removes the result files an earlier run
// left, writes header and geometry once and one state per output time; every pass opens,
// writes and closes its files.

#include "output/attribute_settings.hpp"
#include "output/attribute_table.hpp"
#include "output/contour_history.hpp"
#include "output/element_writer.hpp"
#include "output/output_writer.hpp"
#include "output/result_views.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace trv_output {

// Element views in the solver core's family order: linear, quadratic, cubic tetrahedron and
// hexahedron interleaved as the solver numbers them (types 1 to 9), then the triangular and
// quadrilateral shells and the combined shell list.
inline constexpr int kElementViewCount = 12;
using ElementViews = std::array<ElementView, kElementViewCount>;

struct GeometryViews {
    MetaEntries meta;
    ElementViews elements;
    MaterialView materials;
    SpringView springs;
    SprView sprs;
    NodeView nodes;
    VaaView vaa;
    RebarView rebars;
    FaceView faces;
    RefinementView refinement;
};

struct StateViews {
    NodeView nodes;
    ElementViews elements;
    PdomainView particles;
    SpringView springs;
    SprView sprs;
    RebarView rebars;
    std::int32_t fragmentMode = 0;
    GlueView glue;
    SpotWeldView welds;
    MaterialDirectionView directions;
    CfdView cfd;
    FaceView faces;
    MaterialView materials;
    MergeFailureView ties;
    std::int32_t checkMask = 0;
};

// Parses a TOML file into root; on failure message holds "TOML parse error: ..." (with line and
// column when known) or "Error reading TOML: ...", and false is returned.
bool parseTomlFile(const std::string& path, toml::table& root, std::string& message);

// How the clean-up removes a file and waits between attempts; tests replace both.
struct FolderCleanup {
    std::function<void(const std::filesystem::path&, std::error_code&)> remove;
    std::function<void()> wait;
};
// Plain removal and a one-second wait.
const FolderCleanup& defaultFolderCleanup();

inline constexpr int kCleanupAttempts = 60;

// Removes the regular files of folder (not its subfolders) whose extension equals extension
// exactly; relative folders are taken below the working directory, an empty one is the working
// directory. A missing folder is success when optional, else " Error: Folder does not exist.".
// A removal failure retries the whole walk up to 60 times, then reports the locked files.
// Returns true on failure.
bool removeFilesWithExtension(const std::string& folder, const std::string& extension,
                              bool optional, const FolderCleanup& cleanup = defaultFolderCleanup());

// One state as built, before anything of it is on disk: the state file's chunks and the
// database's frame chunks, with their paths and the framing flags; the state file framed
// already (packed) when statePacked is set.
struct StateFiles {
    ChunkSink state;
    ChunkSink frames;
    std::string statePath;
    std::string databasePath;
    std::int32_t flags = 0;
    bool statePacked = false;
    ByteBuffer packed;
    ChunkSink::PackRoom packRoom;
};

// Frames the state file of a built state on the *SMP threads into files.packed, the bytes
// writeStateFiles would frame itself (compressed chunks are what take it long). Main thread.
void packStateFile(StateFiles& files);

// Writes a built state: the state file under its path + ".tmp", renamed into place once
// complete, then the frame chunks appended to the database, which is cut back to its length
// when they cannot all be written. Nothing of a state that fails is left. Returns an empty
// text, or the lines that say what failed and name the file. Any thread; scratch is the
// caller's room for compressed chunks.
std::string writeStateFiles(const StateFiles& files, ByteBuffer& scratch);

// Opens a result file in binary mode, truncating or appending, with failures of later writes
// raised as exceptions. A file that does not open ends the process: "Failed to open " and the
// path, exit code 1.
void openResultFile(std::ofstream& file, const std::string& path, bool append);

class OutputManager {
  public:
    OutputManager(const std::string& folder, const std::string& fileName);
    OutputManager(const OutputManager&) = delete;
    OutputManager& operator=(const OutputManager&) = delete;

    // Continued run or not, the state number of the first output and the full-point switch.
    // A continued run that appends to its database keeps the database's compression.
    void setUp(std::int32_t continued, std::int32_t state, std::int32_t fullPoints);
    // Removes "*.trv" of the output folder, then "*.tsurf" of its subfolder surface when that
    // exists. True on failure.
    bool cleanOutputFolder();
    std::int32_t restartStateNumber() const { return restartState_; }

    void writeGeometry(const GeometryViews& views);
    // Builds a state and writes it at once; a failure ends the process with exit code 1.
    void writeState(float time, float timeStep, std::int32_t state, const StateViews& views);
    // Builds a state into files (its chunks, every one computed from the views now), for
    // writeStateFiles to write later, on any thread.
    void buildState(float time, float timeStep, std::int32_t state, const StateViews& views,
                    StateFiles& files);

    std::string stateFileName(std::int32_t state) const;

    // Compressed chunks in the database and every state file (the command line's choice);
    // called before setUp.
    void setCompressed(bool on);

    void setFolderCleanup(FolderCleanup cleanup) { cleanup_ = std::move(cleanup); }

    const std::string& folder() const { return folder_; }
    std::int32_t flags() const { return flags_; }
    bool newDatabase() const { return newDatabase_; }
    const OutputAttributeSettings& settings() const { return settings_; }

  private:
    void adoptDatabaseCompression();

    std::string folder_;
    std::string fileName_;
    std::int32_t restartState_ = 0;
    bool newDatabase_ = true;
    std::int32_t version_ = 5;
    std::int32_t flags_ = 0;
    // Quantity lists of the families in the database's family order (linear, quadratic,
    // cubic tetrahedron, hexahedron, pentahedron, then the two shells), built at the first
    // output; the combined shell list would be the twelfth and is never filled.
    std::array<std::vector<ContourHistory>, kElementViewCount> histories_;
    ElementScratch elementScratch_; // the element passes' room, kept from state to state
    OutputAttributeSettings settings_;
    OutputAttributeTable table_;
    FolderCleanup cleanup_ = defaultFolderCleanup();
};

} // namespace trv_output
