/*
 * Writes the state set of a dump: nodes and elements of the selected parts as keyword text, plus
 * the companion files the model calls for. node_selection() runs first and marks parts and nodes;
 * the node lines, velocities, element blocks, integration points and feature writers then all work
 * from those marks. The node marks live in the shared array ip_scratch_1, so nothing may resize or
 * overwrite it until the set is written. A StateSet owns the open files under temporary names,
 * commit() swaps them for the old ones, and write errors seen here go through fail(), which does
 * not return.
 */
#include "output/state_files.hpp"

#include "cfd/cfd_step.hpp"
#include "core/command_source.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/run_settings.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"
#include "output/continuation_database.hpp"
#include "output/durable_file.hpp"
#include "output/result_output.hpp"
#include "output/state_binary.hpp"
#include "output/state_feature_writers.hpp"
#include "output/state_joint_sensor.hpp"
#include "output/state_lines.hpp"
#include "particles/pdomain_state_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tervane {

namespace {

namespace fs = std::filesystem;

// Command codes whose presence opens a per-feature file.
constexpr std::int32_t kMergeCommand = 35;
constexpr std::int32_t kMergeFailureCommand = 83;
constexpr std::int32_t kJointCommand = 49;
constexpr std::int32_t kSensorCommand = 100;

// The files of a state set, in the order their old copies are cleared.
constexpr OutputFile kSetFiles[] = {
    OutputFile::StateKeywordFile, OutputFile::VelocityStateFile, OutputFile::StateBinaryFile,
    OutputFile::BoltStateFile,    OutputFile::RebarStateFile,    OutputFile::MergeStateFile,
    OutputFile::SensorStateFile,  OutputFile::MeshStateFile,     OutputFile::ContactStateFile,
    OutputFile::SpringStateFile,  OutputFile::ParticleStateFile, OutputFile::BlastStateFile};

// Codes count from 1, so code 35 reads entry 34 of keyword_counts. Code 0 must not be passed: the
// index would wrap to a huge value.
std::int32_t command_count(std::int32_t code) {
    return keyword_counts[static_cast<std::size_t>(code - 1)];
}

// Records of width w an array holds (0 while it does not exist).
template <Pool P> std::int32_t records(NamedArray<P> a, std::int64_t w) {
    // Integer division drops a partial record at the end: 250 entries of width 100 count as 2
    // records.
    return static_cast<std::int32_t>(room(a) / w);
}

// ---- names ------------------------------------------------------------------------------------

// ---- the set of files -------------------------------------------------------------------------

struct SetFile {
    std::string path; // final name
    DurableWriter writer;
    // Writes through a pointer to the writer above. Members are destroyed in reverse order, so
    // declaring text after writer lets it go first.
    std::unique_ptr<StateText> text;
    // Set to false when a feature turns out to have nothing usable to write; commit() then
    // abandons the file instead of renaming it.
    bool keep = true;
};

// Owns the open files of one dump number. Each SetFile sits on the heap, so references and
// pointers handed out by open() and file() stay good while further files are opened; they end with
// commit(), which releases the files.
class StateSet {
  public:
    explicit StateSet(std::int32_t number) : number_(number) {}
    StateSet(const StateSet&) = delete;
    StateSet& operator=(const StateSet&) = delete;

    // Opens "<name>.tmp" of the numbered entry.
    SetFile& open(OutputFile f) {
        // Opening the same kind twice would destroy the first SetFile and leave earlier references
        // to it dangling, so each kind is opened once per set.
        auto& slot = files_[index(f)];
        slot = std::make_unique<SetFile>();
        slot->path = state_file_safe_path(output_file_number(f, number_));
        if (!slot->writer.open(slot->path + ".tmp")) fail(slot->writer.error());
        slot->text = std::make_unique<StateText>(&slot->writer);
        return *slot;
    }
    // Null when this kind was not opened. state_set_write() uses that as its test of whether a
    // feature takes part, so the conditions for opening stand in one place.
    SetFile* file(OutputFile f) { return files_[index(f)].get(); }
    StateText& text(OutputFile f) { return *files_[index(f)]->text; }

    // Every file finished; the previous lap's files removed (the main keyword file first, so
    // that no main file stands beside companions of another lap) and the new ones moved into
    // place, the main keyword file last.
    void commit() {
        // All files are finished before an old one is touched: an error up to here leaves the
        // previous lap's set as it was. Both the text layer and the writer below it have to report
        // success.
        for (auto& f : files_)
            if (f && (!f->text->ok() || !f->writer.finish())) fail(f->writer.error());
        for (auto& f : files_)
            if (f && !f->keep) f->writer.abandon();
        std::string folder;
        // Covers every kind in kSetFiles, not just the ones opened now. If the last lap wrote a
        // bolt file and this one has none, the old bolt file still goes; a kind with no old file
        // gives ENOENT, which is fine.
        for (OutputFile f : kSetFiles) {
            const std::string old = state_file_safe_path(output_file_number(f, number_));
            // Taken from the name alone, so the folder is known even for a set that holds nothing
            // but particles and has no main file open.
            if (f == OutputFile::StateKeywordFile) folder = folder_of(old);
            if (::unlink(old.c_str()) != 0 && errno != ENOENT)
                fail(old + ": " + std::strerror(errno));
        }
        for (OutputFile f : kSetFiles) {
            if (f == OutputFile::StateKeywordFile) continue;
            move_into_place(file(f));
        }
        move_into_place(file(OutputFile::StateKeywordFile));
        std::string error;
        // One sync after the last rename covers the directory entries of the whole set, which are
        // all expected in the main file's folder.
        if (!folder_sync(folder, error)) fail(error);
        files_ = {};
    }

    // Abandons the files still open before reporting, since dump_write_failed() ends the run and
    // no later code could clean up. Callers rely on this not returning and carry no error path of
    // their own.
    [[noreturn]] void fail(const std::string& where) {
        for (auto& f : files_)
            if (f) f->writer.abandon();
        dump_write_failed(number_, where);
    }

  private:
    // Position in kSetFiles, which is also the slot in files_. A kind missing from that list would
    // give the index one past the end, so a new state file has to be added there before it can be
    // opened.
    static std::size_t index(OutputFile f) {
        return static_cast<std::size_t>(std::find(std::begin(kSetFiles), std::end(kSetFiles), f) -
                                        std::begin(kSetFiles));
    }
    // Skips kinds that were never opened (null) and those dropped through keep, so commit() can
    // call it for the whole list.
    void move_into_place(SetFile* f) {
        if (f == nullptr || !f->keep) return;
        if (std::rename((f->path + ".tmp").c_str(), f->path.c_str()) != 0)
            fail(f->path + ": " + std::strerror(errno));
    }

    std::int32_t number_;
    // Parallel to kSetFiles; a null slot means the kind is not part of this set.
    std::array<std::unique_ptr<SetFile>, std::size(kSetFiles)> files_;
};

// ---- selection --------------------------------------------------------------------------------

struct Selection {
    // Sized part_total + 1 so that the 1-based part index is used directly: with 5 parts there are
    // 6 entries, and 1 marks a selected part.
    std::vector<std::int32_t> parts; // by internal part index, entry 0 unused
    bool split = false;              // node splitting active
};

// Fills sel.parts and one flag per node in ip_scratch_1. The steps build on each other: nodes of
// the listed parts, then whole node-defined bodies, then removal of split copies.
void node_selection(Selection& sel) {
    const std::int64_t n = node_total;
    sel.parts.assign(static_cast<std::size_t>(part_total) + 1, 0);
    // Grows the array only by what is missing. The span below is taken after this, because a
    // resize may move the data.
    if (room(ip_scratch_1) < n) db_resize(ip_scratch_1, 0, n - room(ip_scratch_1));
    std::span<std::int32_t> flags(ptr(ip_scratch_1), static_cast<std::size_t>(n));
    std::fill(flags.begin(), flags.end(), 0);
    const std::int32_t* list = ptr(ip_restart_list);
    const std::int64_t listed = room(ip_restart_list);
    for (std::int64_t k = 0; k < listed; ++k) {
        const std::int32_t p = list[k];
        // Entries outside 1..part_total are passed over, which also protects the index into
        // sel.parts. A part listed twice just sets the same marks again.
        if (p < 1 || p > part_total) continue;
        sel.parts[static_cast<std::size_t>(p)] = 1;
        part_node_flags(part_i2u(p), flags);
    }
    // A body defined by nodes goes along whole once any of its nodes is in the state.
    const std::int32_t bodies = std::min<std::int32_t>(
        {rigid_body_count, records(ip_rigid_pid, 1), records(ip_rigid_nptr, 1) - 1});
    // nptr holds 1-based starts into rnode, with one entry more than there are bodies, hence the
    // -1 in the count above. With nptr = 1, 4, 9 body 1 owns entries 1 to 3 and body 2 entries 4
    // to 8.
    const std::int32_t* nptr = ptr(ip_rigid_nptr);
    const std::int32_t* rnode = ptr(ip_rigid_node);
    const std::int64_t rnodes = room(ip_rigid_node);
    for (std::int32_t b = 1; b <= bodies; ++b) {
        // Bodies with a part index of 1 or more are not handled here; their nodes come in through
        // the part list.
        if (at(ip_rigid_pid, b) >= 1) continue;
        // The end is capped at the size of rnode, so a start table that reaches too far cannot
        // lead to reads beyond the array.
        const std::int64_t first = nptr[b - 1], last = std::min<std::int64_t>(nptr[b] - 1, rnodes);
        bool any = false;
        for (std::int64_t j = first; j <= last && !any; ++j)
            any = rnode[j - 1] >= 1 && rnode[j - 1] <= n && flags[rnode[j - 1] - 1] != 0;
        if (any)
            for (std::int64_t j = first; j <= last; ++j)
                if (rnode[j - 1] >= 1 && rnode[j - 1] <= n) flags[rnode[j - 1] - 1] = 1;
    }
    sel.split = split_group_count != 0 && room(ip_split_n2m) >= n;
    // Clears the copies that node splitting made, after the body step so that it cannot set them
    // again. If entry 12 of the table holds 5, node 12 loses its flag; an entry of 0 or of the
    // node's own number leaves the flag alone. Elements still find a node because
    // ElementBlocks::node() goes through master() first.
    if (sel.split) {
        const std::int32_t* split = ptr(ip_split_n2m);
        for (std::int64_t i = 1; i <= n; ++i)
            if (split[i - 1] != 0 && split[i - 1] != i) flags[i - 1] = 0;
    }
}

// A view of raw pointers, not a copy: node_selection() must have run, and none of these arrays may
// move while the view is in use. split stays null unless splitting is active and its table covers
// all nodes.
StateNodes state_nodes(const Selection& sel) {
    StateNodes v;
    v.flags = ptr(ip_scratch_1);
    v.split = sel.split ? ptr(ip_split_n2m) : nullptr;
    v.user_ids = ptr(ip_node_i2u);
    v.count = node_total;
    return v;
}

// The range check comes before the lookup, so an element with part 0 or an index beyond the table
// counts as not selected instead of reading outside it.
bool element_selected(const Selection& sel, std::int32_t part) {
    return part >= 1 && part <= part_total && sel.parts[static_cast<std::size_t>(part)] != 0;
}

// ---- element blocks ---------------------------------------------------------------------------

struct FamilyLayout {
    // One row per solid family. The main file gets the element's full node list, while the mesh
    // file gets only corners, written as an eight-node entry in which shorter shapes repeat nodes.
    std::int32_t type;
    const char* main_header;
    const char* mesh_header;
    // Numbers count from 1 within the element, so corner_line() subtracts 1 before indexing.
    std::array<std::int32_t, 8> mesh_nodes; // local nodes of the eight corner entries
};

// Nodes 10, 11, 12, 13 of a tetrahedron come out as 10, 11, 12, 13, 13, 13, 13, 13. Only the first
// four local nodes are used, whatever the order of the element.
constexpr std::array<std::int32_t, 8> kTetCorners{1, 2, 3, 4, 4, 4, 4, 4};
constexpr std::array<std::int32_t, 8> kHexCorners{1, 2, 3, 4, 5, 6, 7, 8};
// Local nodes 5 and 6 each appear twice, which fills eight entries from six corners.
constexpr std::array<std::int32_t, 8> kPrismCorners{1, 2, 3, 4, 5, 5, 6, 6};

// These families share one keyword, which is why linear() writes a single header for all of them.
// The families in kHigher have their own main keyword each and get a header per family.
constexpr FamilyLayout kLinear[] = {
    {kTetLinear, "*ELEMENT_SOLID", "*ELEMENT_SOLID", kTetCorners},
    {kHexLinear, "*ELEMENT_SOLID", "*ELEMENT_SOLID", kHexCorners},
    {kPrismLinear, "*ELEMENT_SOLID", "*ELEMENT_SOLID", kPrismCorners},
};
constexpr FamilyLayout kHigher[] = {
    {kTetQuadratic, "*ELEMENT_QTET", "*ELEMENT_LTET", kTetCorners},
    {kHexQuadratic, "*ELEMENT_QHEX", "*ELEMENT_SOLID", kHexCorners},
    {kTetCubic, "*ELEMENT_CTET", "*ELEMENT_LTET", kTetCorners},
    {kHexCubic, "*ELEMENT_CHEX", "*ELEMENT_SOLID", kHexCorners},
    {kPrismQuadratic, "*ELEMENT_QPRISM", "*ELEMENT_SOLID", kPrismCorners},
    {kPrismCubic, "*ELEMENT_CPRISM", "*ELEMENT_SOLID", kPrismCorners},
};

// Writes the element blocks to the main file and, if mesh is not null, a corner-only copy to the
// mesh file. It keeps references to the selection and node view, which must outlive it. Headers
// are written just before the first element that qualifies, so a block without elements leaves no
// empty keyword behind.
class ElementBlocks {
  public:
    ElementBlocks(const Selection& sel, const StateNodes& nodes, StateText& main, StateText* mesh)
        : sel_(sel), nodes_(nodes), main_(main), mesh_(mesh) {}

    void shells() {
        const std::int32_t count = std::min(element_count(kShellList), records(ip_shell_pid, 1));
        bool header = false;
        for (std::int32_t s = 1; s <= count; ++s) {
            const std::int32_t part = at(ip_shell_pid, s);
            if (!element_selected(sel_, part)) continue;
            if (!header) both_keyword("*ELEMENT_SHELL");
            header = true;
            std::string line =
                state_int(element_i2u_(s, kShellList), 10) + "," + state_int(part_i2u(part), 10);
            // Four node entries per shell: shell 3 uses entries 9 to 12. The product is taken in
            // 64 bits so that large models do not overflow it.
            for (int k = 1; k <= 4; ++k)
                line += "," + node(at(ip_shell_node, 4 * std::int64_t{s - 1} + k));
            both_direct(line);
        }
    }

    void linear() {
        // Declared outside the family loop on purpose: the first element found in one of the
        // families writes the header and the others continue the same block.
        bool header = false;
        for (const FamilyLayout& f : kLinear)
            family(f, [&](std::int32_t e, const std::int32_t* nodes, std::int32_t part) {
                if (!header) both_keyword("*ELEMENT_SOLID");
                header = true;
                both_direct(corner_line(e, f, nodes, part));
            });
    }

    void higher() {
        for (const FamilyLayout& f : kHigher) {
            bool header = false;
            const std::int32_t count = solid_descriptor(f.type).nodes;
            family(f, [&](std::int32_t e, const std::int32_t* nodes, std::int32_t part) {
                if (!header) {
                    state_line_write(f.main_header, main_);
                    if (mesh_ != nullptr) state_line_write(f.mesh_header, *mesh_);
                }
                header = true;
                const std::string id = state_int(element_user_id(e, f.type), 10);
                const std::string pid = state_int(part_i2u(part), 10);
                std::int32_t next = 0;
                // This family puts its first eight nodes on the line with the ids; the others have
                // only the ids there. next carries on from 8, so the loop below writes just the
                // rest. The family must have at least eight nodes, as this loop does not check
                // count.
                if (f.type == kPrismQuadratic) {
                    std::string line = id + "," + pid;
                    for (; next < 8; ++next)
                        line += "," + node(nodes[next]);
                    main_.direct(line);
                } else {
                    state_line_write(id + "," + pid, main_);
                }
                // At most ten nodes per line. An element with 27 nodes left to write gives lines
                // of 10, 10 and 7.
                while (next < count) {
                    std::string line = node(nodes[next++]);
                    for (int k = 1; k < 10 && next < count; ++k)
                        line += "," + node(nodes[next++]);
                    main_.direct(line);
                }
                if (mesh_ != nullptr) mesh_->direct(corner_line(e, f, nodes, part));
            });
        }
    }

  private:
    static std::int32_t element_user_id(std::int32_t e, std::int32_t t) {
        return at(solid_family(t).i2u, e);
    }

    // Calls visit(e, nodes, part) for every element of the family that has not failed and
    // whose part is in the state.
    template <class Visit> void family(const FamilyLayout& f, Visit visit) {
        const SolidFamilyArrays& a = solid_family(f.type);
        const std::int32_t n = solid_descriptor(f.type).nodes;
        const std::int32_t count = element_count(f.type);
        for (std::int32_t e = 1; e <= count; ++e) {
            if (at(a.fail, e) == 1) continue;
            const std::int32_t part = at(a.pid, e);
            if (!element_selected(sel_, part)) continue;
            visit(e, ptr(a.node) + std::int64_t{e - 1} * n, part);
        }
    }

    // Order matters: the internal number is first mapped to its master, then to the user id.
    // Swapping them would print ids of split copies that have no node line.
    std::string node(std::int32_t n) const { return state_int(nodes_.user(nodes_.master(n)), 10); }

    std::string corner_line(std::int32_t e, const FamilyLayout& f, const std::int32_t* nodes,
                            std::int32_t part) const {
        std::string line =
            state_int(element_user_id(e, f.type), 10) + "," + state_int(part_i2u(part), 10);
        for (std::int32_t k : f.mesh_nodes)
            line += "," + node(nodes[k - 1]);
        return line;
    }

    void both_keyword(std::string_view line) {
        state_line_write(line, main_);
        if (mesh_ != nullptr) state_line_write(line, *mesh_);
    }
    void both_direct(std::string_view line) {
        main_.direct(line);
        if (mesh_ != nullptr) mesh_->direct(line);
    }

    const Selection& sel_;
    const StateNodes& nodes_;
    StateText& main_;
    StateText* mesh_;
};

// ---- binary data ------------------------------------------------------------------------------

PointMaterial point_material() {
    return {ptr(ip_part_matid), ptr(ip_mat_type), material_type_table.history_count.data()};
}

// Must apply the same failed and selected tests as solid_group_write(), which sizes its buffers
// from this total and packs without a further bound check.
std::int64_t solid_point_count(const Selection& sel) {
    std::int64_t total = 0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const SolidFamilyArrays& a = solid_family(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (at(a.fail, e) != 1 && element_selected(sel, at(a.pid, e)))
                total += solid_descriptor(t).points;
    }
    return total;
}

// Counterpart for shells, tied in the same way to the element loop of shell_group_write().
std::int64_t shell_point_count(const Selection& sel) {
    std::int64_t total = 0;
    for (std::int32_t t : {kShellTri, kShellQuad}) {
        const ShellFamilyArrays& a = shell_family(t);
        for (std::int32_t e = 1; e <= element_count(t); ++e)
            if (at(a.fail, e) != 1 && element_selected(sel, at(a.pid, e)))
                total += points_per_element(t);
    }
    return total;
}

void solid_group_write(StateSet& set, DurableWriter& out, const Selection& sel,
                       std::int64_t points) {
    // The record count is stored as a 32-bit number, so a larger total is refused before the cast
    // below could cut it.
    if (points > std::numeric_limits<std::int32_t>::max())
        set.fail(out.path() + ": too many points");
    const auto n = static_cast<std::int32_t>(points);
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n) * kPointKeyInts);
    std::vector<double> reals(static_cast<std::size_t>(n) * kSolidPointReals);
    const PointMaterial material = point_material();
    std::int32_t count = 0;
    for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t) {
        const SolidFamilyArrays& a = solid_family(t);
        const SolidPointSource src{ptr(a.inivol), ptr(a.fmat),    ptr(a.stress), ptr(a.strain),
                                   ptr(a.lochis), ptr(a.history), ptr(a.eint)};
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t part = at(a.pid, e);
            if (at(a.fail, e) == 1 || !element_selected(sel, part)) continue;
            // count is the number of points packed so far; the packer starts there and returns the
            // new total. If an element brings 8 points and count is 16, it fills points 16 to 23
            // and returns 24.
            count = solid_point_state_pack(e, at(a.i2u, e), t, solid_descriptor(t).points, part,
                                           count, keys.data(), reals.data(), material, src);
        }
    }
    if (!state_group_write(out, kSolidPointRecord, n, keys, reals)) set.fail(out.error());
}

void shell_group_write(StateSet& set, DurableWriter& out, const Selection& sel,
                       std::int64_t points) {
    if (points > std::numeric_limits<std::int32_t>::max())
        set.fail(out.path() + ": too many points");
    const auto n = static_cast<std::int32_t>(points);
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n) * kPointKeyInts);
    std::vector<double> reals(static_cast<std::size_t>(n) * kShellPointReals);
    const PointMaterial material = point_material();
    std::int32_t count = 0;
    for (std::int32_t t : {kShellTri, kShellQuad}) {
        const ShellFamilyArrays& a = shell_family(t);
        // Thickness lies in separate arrays for triangles and quads, outside the family record, so
        // it is chosen here by type.
        const ShellPointSource src{ptr(t == kShellTri ? ip_shellt_thick : ip_shellq_thick),
                                   ptr(a.stress),
                                   ptr(a.strain),
                                   ptr(a.lochis),
                                   ptr(a.history),
                                   ptr(a.eint)};
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int32_t part = at(a.pid, e);
            if (at(a.fail, e) == 1 || !element_selected(sel, part)) continue;
            // User ids belong to the common shell list, not to the triangle or quad family, so the
            // family index is first turned into a shell index.
            const std::int32_t shell = at(a.to_shell, e);
            count =
                shell_point_state_pack(e, element_i2u_(shell, kShellList), t, points_per_element(t),
                                       part, count, keys.data(), reals.data(), material, src);
        }
    }
    if (!state_group_write(out, kShellPointRecord, n, keys, reals)) set.fail(out.error());
}

void velocity_write(StateSet& set, DurableWriter& out, const StateNodes& nodes) {
    std::vector<std::int32_t> ids;
    std::vector<double> velocities;
    const double* v = ptr(ip_node_velo);
    for (std::int32_t i = 1; i <= nodes.count; ++i) {
        // Same flag test as the node lines, so the ids in this file match the nodes of the main
        // file. Node 4 takes values 9 to 11 of the velocity array, counted from 0.
        if (!nodes.flagged(i)) continue;
        ids.push_back(nodes.user(i));
        velocities.insert(velocities.end(), v + 3 * std::int64_t{i - 1},
                          v + 3 * std::int64_t{i - 1} + 3);
    }
    // The file kind goes out as a frame of its own ahead of the group. If that write fails the
    // group is not tried, and fail() gets the writer's error.
    const std::int32_t kind = kStateFileKind;
    if (!framed_record_write(out, &kind, sizeof kind) ||
        !state_group_write(out, kVelocityRecord, static_cast<std::int32_t>(ids.size()), ids,
                           velocities))
        set.fail(out.error());
}

// ---- per-feature files ------------------------------------------------------------------------

StatePartLookup part_lookup(const Selection& sel) {
    // Ids of 0 or below map to index 0 without a lookup, and index 0 is never selected.
    return {sel.parts, [](std::int32_t id) { return id > 0 ? part_u2i(id, 0) : 0; },
            [](std::int32_t index) { return part_i2u(index); },
            [](std::int32_t index) { return curve_i2u(index); },
            [](std::int32_t e, std::int32_t t) { return element_part(e, t); }};
}

// The particles go with the set: written under the temporary name and moved into place with
// the other files, so that a failed dump leaves no particle file of another lap beside them.
void particle_file_write(StateSet& set) {
    const bool particle = pdomain_state_is_particle_file();
    // Exactly one of the two kinds is opened per dump, and the same flag is passed on so that
    // content and file name agree.
    SetFile& f = set.open(particle ? OutputFile::ParticleStateFile : OutputFile::BlastStateFile);
    pdomain_state_file_write(pdomain_state_view(time_data[kCurrentTime]), particle,
                             [&](const void* data, std::size_t bytes) {
                                 if (!framed_record_write(f.writer, data, bytes))
                                     set.fail(f.writer.error());
                             });
}

} // namespace

// Gathers counts, opens the files, writes their contents, then commits. Which files exist depends
// mainly on what the model holds, while the output switches decide about contents: with the
// velocity switch off, for example, the velocity file is still part of the set but gets no records
// here.
void state_set_write(std::int32_t number) {
    const RunSettings& rs = run_settings;
    if (room(ip_restart_list) == 0) return;
    // An output switch of 0 means on; other values turn that output off.
    const bool velocities = rs.state_output[0] == 0;
    const bool binary = rs.state_output[1] == 0;
    const bool contact_switch = rs.state_output[2] == 0;
    const bool merge_switch = rs.state_output[3] == 0;

    // Has to come before state_nodes() and the point counts, as both read what it sets.
    Selection sel;
    node_selection(sel);

    const std::int32_t contacts = contact_count;
    const bool merges = command_count(kMergeCommand) > 0 || command_count(kMergeFailureCommand) > 0;
    const std::int32_t bolts = records(ip_bolt_idata, 10);
    const std::int32_t rebar_nodes = records(ip_rebar_inode, 100);
    const std::int32_t springs = std::min(spring_total, records(ip_spring_fail, 1));
    const std::int32_t sensors =
        command_count(kSensorCommand) > 0
            ? std::min(records(ip_sensor_idata, 20), records(ip_sensor_rdata, 100))
            : 0;
    const bool has_elements =
        std::any_of(std::begin(element_counts.solid), std::end(element_counts.solid),
                    [](std::int32_t c) { return c > 0; }) ||
        element_counts.shell > 0;

    StateSet set(number);
    StateText& main = *set.open(OutputFile::StateKeywordFile).text;
    SetFile& velo = set.open(OutputFile::VelocityStateFile);
    if (bolts > 0) set.open(OutputFile::BoltStateFile);
    if (rebar_nodes > 0) set.open(OutputFile::RebarStateFile);
    if (merges) set.open(OutputFile::MergeStateFile);
    if (command_count(kSensorCommand) > 0) set.open(OutputFile::SensorStateFile);
    if (has_elements) set.open(OutputFile::MeshStateFile);
    if (contacts > 0) set.open(OutputFile::ContactStateFile);
    if (spring_total > 0) set.open(OutputFile::SpringStateFile);
    const StateNodes nodes = state_nodes(sel);

    std::int64_t solid_points = 0, shell_points = 0;
    SetFile* bin = nullptr;
    if (binary) {
        solid_points = solid_point_count(sel);
        shell_points = shell_point_count(sel);
        // With no points at all the binary file is not opened, and then the include line must be
        // missing too, or the new run would look for a file that does not exist.
        if (solid_points > 0 || shell_points > 0) {
            bin = &set.open(OutputFile::StateBinaryFile);
            // Named as written, so that a later run includes this file and no other.
            state_line_write("*INCLUDE_BINARY", main);
            // Uses the final name, not the temporary one, because the file is renamed before
            // anyone reads the set. The folder is cut off, so the line holds the bare file name.
            state_line_write(bin->path.substr(folder_of(bin->path).size()), main);
        }
    }

    SetFile* mesh_file = set.file(OutputFile::MeshStateFile);
    StateText* mesh = mesh_file != nullptr ? mesh_file->text.get() : nullptr;
    bool header = false;
    const double* x = ptr(ip_node_coord);
    for (std::int32_t i = 1; i <= nodes.count; ++i) {
        if (!nodes.flagged(i)) continue;
        if (!header) {
            state_line_write("*NODE", main);
            if (mesh != nullptr) state_line_write("*NODE", *mesh);
        }
        header = true;
        std::string line = state_int(nodes.user(i), 10);
        for (int d = 0; d < 3; ++d)
            line += "," + state_real(x[3 * std::int64_t{i - 1} + d], 16, 8, 3);
        main.direct(line);
        if (mesh != nullptr) mesh->direct(line);
    }

    if (velocities) velocity_write(set, velo.writer, nodes);

    // The array holds two blocks of one value per node and only the second is used, so it must be
    // at least twice the node count. With 100 nodes, node 1 is entry 100, counted from 0. Nodes
    // with thickness 0 get no line.
    if (forming_output == 1 && room(ip_forming_thick) >= 2 * std::int64_t{nodes.count}) {
        const float* initial = ptr(ip_forming_thick) + nodes.count;
        bool thick_header = false;
        for (std::int32_t i = 1; i <= nodes.count; ++i) {
            const float h = initial[i - 1];
            if (!nodes.flagged(i) || h == 0.0f) continue;
            if (!thick_header) state_line_write("*INITIAL_THICKNESS", main);
            thick_header = true;
            state_line_write(state_int(nodes.user(i), 10) + "," + state_real(h, 10, 3), main);
        }
    }

    ElementBlocks blocks(sel, nodes, main, mesh);
    blocks.shells();
    blocks.linear();
    blocks.higher();
    // The mesh file is complete here; everything written further down goes to the other files.
    if (mesh != nullptr) mesh->direct("*END");

    const StatePartLookup lookup = part_lookup(sel);
    if (command_count(kJointCommand) > 0) {
        // The count is limited by the shortest of the three arrays, so that each joint passed on
        // has its integers, reals and title.
        const std::int32_t joints =
            std::min({records(ip_joint_idata, 100), records(ip_joint_rdata, 100),
                      records(ip_joint_title, 80)});
        joint_state_write({ptr(ip_joint_idata), ptr(ip_joint_rdata), ptr(ip_joint_title), joints},
                          lookup, main);
    }
    if (SetFile* f = set.file(OutputFile::SensorStateFile))
        sensor_state_write({ptr(ip_sensor_idata), ptr(ip_sensor_rdata), ptr(ip_sensor_title),
                            std::min(sensors, records(ip_sensor_title, 80))},
                           lookup, *f->text);

    // Layout is the kind frame, then solids, then shells. A group without points is left out
    // entirely, so a reader cannot count on both being there.
    if (bin != nullptr) {
        const std::int32_t kind = kStateFileKind;
        if (!framed_record_write(bin->writer, &kind, sizeof kind)) set.fail(bin->writer.error());
        if (solid_points > 0) solid_group_write(set, bin->writer, sel, solid_points);
        if (shell_points > 0) shell_group_write(set, bin->writer, sel, shell_points);
    }

    if (SetFile* f = set.file(OutputFile::ContactStateFile); f != nullptr && contact_switch) {
        ContactStateArrays c;
        // The pointer table has one entry more than there are triangles, hence the -1; without the
        // table the result is -1, meaning no triangles.
        c.triangles = std::min({records(ip_csup_conn, 3), records(ip_csup_ptr_pene, 1) - 1});
        c.ptr_pene = ptr(ip_csup_ptr_pene);
        c.master = ptr(ip_csup_master);
        c.conn = ptr(ip_csup_conn);
        c.pene = ptr(ip_csup_pene);
        c.fvec = ptr(ip_csup_fvec);
        contact_state_write(c, nodes, *f->text);
    }
    if (merge_switch) {
        if (SetFile* f = set.file(OutputFile::MergeStateFile)) {
            const MergeStateArrays m{ptr(ip_merge_n2f), ptr(ip_face_1), ptr(ip_node_merge_face),
                                     ptr(ip_node_refmerge)};
            const bool usable = node_total > 0 && room(ip_merge_n2f) >= node_total &&
                                room(ip_node_merge_face) >= node_total &&
                                room(ip_node_refmerge) >= node_total;
            // The writer runs only if all three node tables cover every node, since it looks nodes
            // up in them. If they do not, or it returns false, commit() drops the file.
            f->keep = usable && merge_state_write(m, nodes, main, *f->text);
        }
        // Goes into the main file and does not depend on a merge file being open, only on the
        // switch and on a table that covers all faces.
        if (room(ip_face_refine) >= face_total && face_total > 0)
            refine_interface_state_write(ptr(ip_face_refine), ptr(ip_face_1), face_total, nodes,
                                         main);
    }
    if (SetFile* f = set.file(OutputFile::BoltStateFile))
        bolt_state_write(ptr(ip_bolt_idata), bolts, nodes, *f->text);
    if (SetFile* f = set.file(OutputFile::RebarStateFile)) {
        RebarStateArrays r;
        r.itruss = ptr(ip_rebar_itruss);
        r.rtruss = ptr(ip_rebar_rtruss);
        r.trusses = std::min(records(ip_rebar_itruss, 100), records(ip_rebar_rtruss, 100));
        r.inode = ptr(ip_rebar_inode);
        r.rebar_nodes = rebar_nodes;
        r.coord = ptr(ip_node_coord);
        rebar_state_write(r, nodes, *f->text);
    }
    if (SetFile* f = set.file(OutputFile::SpringStateFile)) {
        SpringStateArrays s;
        s.data = ptr(ip_spring_data);
        s.i2u = ptr(ip_spring_i2u);
        s.ptr_sn = ptr(ip_spring_ptr_sn);
        s.sn = ptr(ip_spring_sn);
        s.ptr_mn = ptr(ip_spring_ptr_mn);
        s.mn = ptr(ip_spring_mn);
        s.fail = ptr(ip_spring_fail);
        // Cut again to the records in the data array: springs was only limited by the total and
        // the fail array.
        s.springs = std::min(springs, records(ip_spring_data, 20));
        spring_state_write(
            s, nodes, [](std::int32_t i) { return curve_i2u(i); }, *f->text);
    }
    if (pdomain_count != 0) particle_file_write(set);
    // Closes the main file, so text for it has to be written before this point. Nothing is visible
    // under its final name until the commit.
    state_line_write("*END", main);
    set.commit();
}

// Either branch commits at most one set for this dump. The CFD step comes afterwards and is
// outside that set, so a failure there does not undo the state files already in place.
void state_files_write() {
    // The gas is saved at every dump, whether or not parts are selected for the state set.
    if (room(ip_restart_list) != 0) {
        state_set_write(dump_index);
    } else if (pdomain_count != 0) {
        // A model without selected parts (a blast in air alone) still saves its particles.
        StateSet set(dump_index);
        particle_file_write(set);
        set.commit();
    }
    if (cfd_domain_count > 0) cfd_step(3, dump_index);
}

} // namespace tervane
