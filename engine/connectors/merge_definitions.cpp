// *MERGE definitions and their lists: titles, the checks of the command values, the slave and
// master entities resolved into node and face lists with the merge level of every slave node,
// the heading of merge.out, the internal definition of a refined region or mixed-order
// interface, and the nodes of the MERGE_NODE_TO_FACE records.
#include "connectors/merge_common.hpp"
#include "connectors/merge_failure.hpp"

#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/result_files.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "model/command_titles.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace tervane {

// Turns the MERGE commands into packed lists of slave and master nodes and faces, running the same
// selection code twice. merge_definitions_input sets the counts and runs one Definitions object
// per pass: pass 1 counts entries, stores titles and writes merge.out, pass 2 fills the lists.
// Both passes must therefore pick the same nodes and faces. A command's nodes are flagged in the
// shared scratch array ip_scratch_1, read off in ascending order and cleared for the next user. If
// merge_interface has slaves, one internal definition follows the commands and takes its lists
// from there.
std::int32_t merge_command_count = 0;
std::int32_t merge_definition_count = 0;
std::int32_t node_to_face_record_count = 0;
MergeInterfaceLists merge_interface;

// These variables keep their values for the life of the program. A leftover interface list would
// make merge_definitions_input count one definition too many for the next model, so the lists go
// back to empty together with the counts and the failure data.
void merges_reset() {
    merge_command_count = 0;
    merge_definition_count = 0;
    node_to_face_record_count = 0;
    merge_interface = MergeInterfaceLists{};
    merge_failure_reset();
}

namespace merge {

// ip_split_n2g needs two words per node and ip_split_n2m one, so 1000 nodes need 2000 and 1000.
// The room tests keep split_master and each_split_member from indexing arrays that are too short
// for the present node count.
bool split_active() {
    return split_group_count > 0 && room(ip_split_n2g) >= 2 * std::int64_t{node_total} &&
           room(ip_split_n2m) >= node_total;
}

std::string definition_title(std::int32_t k) {
    std::string t(kTitleLength, ' ');
    // Titles lie one after another, 80 characters each, indexed from 1: for k = 2, first is 80 and
    // the title is characters 81 to 160. If the array is too short for definition k the result is
    // 80 blanks, so callers can take a substring without checking the length.
    const std::int64_t first = std::int64_t{kTitleLength} * (k - 1);
    if (room(ip_merge_title) < first + kTitleLength) return t;
    for (std::int32_t j = 0; j < kTitleLength; ++j)
        t[static_cast<std::size_t>(j)] = at(ip_merge_title, first + j + 1);
    return t;
}

} // namespace merge

namespace {

using namespace merge;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidNodeSet = 7;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidFailure = 70;
constexpr std::int32_t kMsgNegativeTolerance = 74;
constexpr std::int32_t kMsgSphMaster = 313;
constexpr std::int32_t kKindPart = 3;
constexpr std::int32_t kKindGeometry = 5;
constexpr std::int32_t kRigidNoteTag = 16;

// Merge levels of the higher-order nodes of a face, in the order of ip_face_5, by FaceKind.
std::int32_t higher_order_level(std::int32_t kind, std::int32_t j) {
    // j counts from 0 along the face's higher-order nodes. For kind 4, j = 3 still gives level 2
    // and j = 4 gives level 3. Corner nodes do not come through here; slaves() gives them level 1.
    switch (kind) {
    case 4:
        return j < 4 ? 2 : 3;
    case 5:
        return j < 6 ? 2 : 3;
    case 6:
        return j < 8 ? 2 : 3;
    default:
        return 2;
    }
}

// A face record is six words: words 0 to 3 are the corner nodes, with 0 in an empty fourth, and
// word 4 is the kind that higher_order_level expects. Face 3 starts 12 words into the array.
const std::int32_t* corners_of(std::int32_t f) {
    return ptr(ip_face_1) + 6 * std::int64_t{f - 1};
}

// The higher-order nodes of face f and their count.
std::span<const std::int32_t> higher_order_nodes(std::int32_t f) {
    // ip_face_4 holds half-open ranges counted from 1: first = 11 and end = 15 give the four
    // entries 11 to 14 of ip_face_5. The max turns a reversed pair into an empty span instead of a
    // huge unsigned count.
    const std::int32_t first = at(ip_face_4, f), end = at(ip_face_4, f + 1);
    return {ptr(ip_face_5) + (first - 1), static_cast<std::size_t>(std::max(end - first, 0))};
}

// Every corner entry flagged, the third standing in for an empty fourth.
bool all_corners(const std::int32_t* c, const std::int32_t* flags) {
    // Corners 5, 6, 7, 0 are tested as 5, 6, 7, 7, so an empty fourth corner cannot fail a face
    // whose real corners are all flagged.
    for (int j = 0; j < 4; ++j) {
        const std::int32_t n = c[j] != 0 ? c[j] : c[2];
        if (n <= 0 || flags[n - 1] == 0) return false;
    }
    return true;
}
// One flagged corner is enough here, and empty corners are skipped. Master faces of node sets and
// geometries are picked this way, while the matching slave faces need all their corners flagged.
bool any_corner(const std::int32_t* c, const std::int32_t* flags) {
    for (int j = 0; j < 4; ++j)
        if (c[j] > 0 && flags[c[j] - 1] != 0) return true;
    return false;
}

// A node whose split-group master node carries the given flag takes it too.
void split_extend(std::int32_t* flags, bool any_value) {
    if (!split_active()) return;
    for (std::int32_t n = 1; n <= node_total; ++n) {
        const std::int32_t m = split_master(n);
        if (m < 1 || m == n) continue;
        // With any_value any non-zero flag is passed on, as node sets need. Without it only level
        // 1 is, so a split master node with level 2 or 3 hands nothing to its copies. The copy
        // receives 1, not the value of its master node.
        const std::int32_t v = flags[m - 1];
        if (any_value ? v != 0 : v == 1) flags[n - 1] = 1;
    }
}

// n and every node copy of its split group are flagged.
void flag_with_copies(std::int32_t n, std::vector<std::int32_t>& flags) {
    // Unknown user ids arrive here as 0 from the id conversion and are dropped by this test before
    // the split arrays are indexed.
    if (n < 1 || n > node_total) return;
    each_split_member(n, [&](std::int32_t m) {
        if (m >= 1 && m <= node_total) flags[static_cast<std::size_t>(m - 1)] = 1;
    });
}

// A part list held as one flag per internal part (user ids through ip_part_i2u).
std::vector<std::uint8_t> part_flags(const std::vector<std::int32_t>& ids) {
    // Entry 0 stays unused so that the internal part number is the index. Sorting a copy of the
    // ids allows a binary search per part; repeated ids, and ids that match no part, have no
    // effect on the flags.
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(part_total) + 1, 0);
    std::vector<std::int32_t> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    for (std::int32_t p = 1; p <= part_total; ++p)
        flags[static_cast<std::size_t>(p)] =
            std::binary_search(sorted.begin(), sorted.end(), at(ip_part_i2u, p)) ? 1 : 0;
    return flags;
}

// A face with exactly one owner lies on the outside of the mesh. The count has to be tested before
// first_owner, which reads the first entry of the face's owner range and would read another face's
// entry if the range were empty.
bool external_face_of(std::int32_t f, const std::vector<std::uint8_t>& parts) {
    if (owner_count(f) != 1) return false;
    std::int32_t e = 0, t = 0;
    first_owner(f, e, t);
    const std::int32_t p = element_part(e, t);
    return p >= 1 && p <= part_total && parts[static_cast<std::size_t>(p)] != 0;
}

// The automatic title of a command without one: "Slave P12 - Master PS3".
std::string automatic_title(std::int32_t slave_type, std::int32_t slave_id,
                            std::int32_t master_type, std::int32_t master_id) {
    const auto tag = [](std::int32_t type, bool slave) -> std::string {
        switch (type) {
        case entity_node_set:
            return slave ? "Slave NS" : " - Master NS";
        case entity_part:
            return slave ? "Slave P" : " - Master P";
        case entity_part_set:
            return slave ? "Slave PS" : " - Master PS";
        case entity_geometry:
            return slave ? "Slave G" : " - Master G";
        case entity_all:
            return slave ? "Slave ALL" : " - Master ALL";
        case entity_discrete_particle:
            return slave ? "Slave DP" : " - Master DP";
        case entity_sph:
            return slave ? "Slave SPH" : "";
        default:
            return "";
        }
    };
    // The number is written eight columns wide, moved left and trimmed, so 12 comes out as two
    // characters with no padding.
    const auto id_text = [](std::int32_t id) {
        return std::string(text::trim_right(text::adjustl(ffmt::I(id, 8))));
    };
    std::string t = tag(slave_type, true);
    // A slave id of 0 leaves one blank and a master id of 0 adds nothing, so ALL on both sides
    // reads "Slave ALL", two blanks, then "- Master ALL".
    t += slave_id != 0 ? id_text(slave_id) : std::string(" ");
    t += tag(master_type, false);
    if (master_id != 0) t += id_text(master_id);
    return text::field(t, kTitleLength);
}

// The title must have at least 80 characters, since each position is copied without a length test,
// and the title array needs room for 80 * k characters already in pass 1.
void store_title(std::int32_t k, const std::string& title) {
    const std::int64_t first = std::int64_t{kTitleLength} * (k - 1);
    for (std::int32_t j = 0; j < kTitleLength; ++j)
        at(ip_merge_title, first + j + 1) = title[static_cast<std::size_t>(j)];
}

int merge_unit() {
    return output_file_unit(OutputFile::MergeOut);
}

// merge.out: the unit-system line and the heading of the title table.
void listing_open() {
    const int unit = merge_unit();
    // A unit that cannot be opened is not an error here. listing_row and the closing line in run()
    // test whether the unit is open, so the set-up goes on without a listing.
    if (!io::unit_open(unit, output_file_path(OutputFile::MergeOut), io::OpenMode::Replace)) return;
    write_unit_system_line(unit);
    const std::string rule = "#" + std::string(82, '-') + "|--------|";
    io::unit_write(unit, rule);
    // The heading has 38 blanks, 5 letters and 39 blanks, together the 82 columns of dashes in the
    // rule.
    io::unit_write(unit,
                   "#" + std::string(38, ' ') + "title" + std::string(39, ' ') + "|   id   |");
    io::unit_write(unit, rule);
}

void listing_row(std::string_view label, std::int32_t id) {
    if (io::unit_is_open(merge_unit()))
        io::unit_write(merge_unit(), "#%" + text::field(label, kTitleLength) + ffmt::I(id, 10));
}

// The per-definition work of both passes.
class Definitions {
  public:
    // The four totals are references to the caller's variables, so numbering runs on from one
    // definition to the next and the caller holds the list lengths when run() returns.
    Definitions(std::int32_t pass, std::int32_t& sn, std::int32_t& mn, std::int32_t& sf,
                std::int32_t& mf)
        : pass_(pass), sn_(sn), mn_(mn), sf_(sf), mf_(mf), n_(static_cast<std::size_t>(node_total)),
          slave_set_(n_, 0), master_set_(n_, 0) {}

    // The order of calls matters. interface_sides() prepares the flags that interface_lists()
    // reads, title() comes before definition() because the rigid part note quotes the stored
    // title, and pointers() follows each definition, also one that returned early, so that its
    // range is closed.
    void run() {
        const std::int32_t K = merge_definition_count;
        const bool interface = !merge_interface.slaves.empty();
        if (interface) interface_sides();
        // Entry 1 is the start of the first definition. The room test covers a model without
        // definitions, whose pointer arrays may be empty. pointers() has no such test and needs K
        // + 1 entries in pass 1 as well as in pass 2.
        for (auto a : {ip_merge_ptr_sn, ip_merge_ptr_mn, ip_merge_ptr_sf, ip_merge_ptr_mf})
            if (K >= 0 && room(a) >= 1) at(a, 1) = 1;
        const bool listing = pass_ == 1 && echo_enabled != 0 && K > 0;
        for (std::int32_t k = 1; k <= K; ++k) {
            if (listing && k == 1) listing_open();
            // The internal definition is the last number and has no command words behind it, so
            // definition() must not be called for it.
            const bool refine = interface && k == K;
            if (pass_ == 1) title(k, refine);
            if (!refine) definition(k);
            if (refine) interface_lists();
            pointers(k + 1);
        }
        if (listing) {
            if (K > 1) listing_row("TOTAL", 0);
            if (io::unit_is_open(merge_unit())) io::unit_write(merge_unit(), "#");
        }
        node_to_face();
    }

  private:
    std::int32_t* work() { return ptr(ip_scratch_1); }

    // Entry j is one past the last item stored so far, which makes entries k and k + 1 the
    // half-open range of definition k. If the first definition adds 5 slave nodes, entry 1 is 1
    // and entry 2 is 6; a definition that adds nothing repeats the previous value.
    void pointers(std::int32_t j) {
        at(ip_merge_ptr_sn, j) = sn_ + 1;
        at(ip_merge_ptr_mn, j) = mn_ + 1;
        at(ip_merge_ptr_sf, j) = sf_ + 1;
        at(ip_merge_ptr_mf, j) = mf_ + 1;
    }

    void title(std::int32_t k, bool refine) {
        std::string t;
        if (refine) {
            t = text::field("refined region merged to base mesh", kTitleLength);
        } else {
            std::int32_t flag = 0;
            t = title_normalize(command_title(k), kTitleLength, flag);
            // A flag of 0 marks a command without a title of its own. The automatic title uses the
            // raw command words, so ALL appears as ALL and not as the part set it is replaced by
            // in definition().
            if (flag == 0)
                t = automatic_title(command_int(k, 2), command_int(k, 3), command_int(k, 4),
                                    command_int(k, 5));
        }
        store_title(k, t);
        listing_row(title_label(t, k, kTitleLength).substr(0, kTitleLength), k);
    }

    // Gives the line number within the command that messages point at. In pass 1 a command with an
    // id and a title gives 1 + 1 + 1 = 3, and one with neither gives 1.
    std::int32_t line(std::int32_t k) const {
        std::int32_t l = 1 + (command_int(k, 1) != 0 ? 1 : 0);
        if (pass_ == 1) {
            std::int32_t flag = 0;
            (void)title_normalize(command_title(k), kTitleLength, flag);
            l += flag != 0 ? 1 : 0;
        }
        return l;
    }

    void definition(std::int32_t k) {
        msg_context_set(kMergeKeyword, k, -1, -1);
        const std::int32_t l = line(k);
        std::int32_t slave_type = command_int(k, 2), slave_id = command_int(k, 3);
        std::int32_t master_type = command_int(k, 4), master_id = command_int(k, 5);
        const std::int32_t include = command_int(k, 10);
        if (master_type == entity_sph) msg_error(kMergeKeyword, k, l, 5, kMsgSphMaster, 1);
        // Particle merges are tied by the particle domain set-up.
        if (slave_type == entity_discrete_particle || slave_type == entity_sph ||
            master_type == entity_discrete_particle)
            return;
        // ALL is treated as a part set with a reserved number, so the switches below need no case
        // of their own for it. Only the local copies change; the stored command still says ALL.
        if (slave_type == entity_all) {
            slave_type = entity_part_set;
            slave_id = kAllPartsWithMaterial;
        }
        if (master_type == entity_all) {
            master_type = entity_part_set;
            master_id = kAllPartsWithMaterial;
        }
        if (command_real(k, 1) < 0.0) msg_error(kMergeKeyword, k, l, 5, kMsgNegativeTolerance, 1);

        GeometryShape shape{};
        std::int32_t geometry = command_int(k, 7), geometry_kind = 0;
        if (geometry != 0) {
            // geometry_fetch overwrites its first argument and leaves -1 on failure, so the user's
            // id is saved first for the message.
            const std::int32_t id = geometry;
            geometry_fetch(geometry, geometry_kind, shape, 0);
            if (geometry == -1)
                msg_error_entity(kMergeKeyword, k, l, 7, kMsgInvalidGeometry, 1, id, include,
                                 kKindGeometry);
        }
        // Failure ids are looked up in pass 1 alone, so a missing one is reported once and not
        // again when the lists are filled.
        if (pass_ == 1 && command_int(k, 6) != 0 && !failure_defined(command_int(k, 6)))
            msg_error_entity(kMergeKeyword, k, l, 6, kMsgInvalidFailure, 1, command_int(k, 6),
                             include, kKindGeometry);

        std::vector<std::int32_t> slave_parts;
        switch (slave_type) {
        case entity_node_set:
            node_set(slave_id, slave_set_, k, l, 2);
            break;
        case entity_part:
        case entity_part_set:
            part_list(slave_id, slave_type, slave_parts, k, l, 2, include, true);
            break;
        case entity_geometry:
            break;
        default:
            msg_error(kMergeKeyword, k, l, 1, kMsgInvalidEntityType, 1);
        }
        if (pass_ == 1 && (slave_type == entity_part || slave_type == entity_part_set))
            rigid_slave_check(k, slave_parts);
        slaves(k, l, slave_type, slave_id, slave_parts, geometry, geometry_kind, shape);

        std::vector<std::int32_t> master_parts;
        // The master flags may go into the scratch array only now, after slaves() has read off and
        // cleared its own. Geometry flags are written straight into it, while a node set stays in
        // master_set_ and merely serves to pick faces.
        std::int32_t* w = work();
        switch (master_type) {
        case entity_node_set:
            node_set(master_id, master_set_, k, l, 4);
            break;
        case entity_part:
        case entity_part_set:
            part_list(master_id, master_type, master_parts, k, l, 4, include, false);
            break;
        case entity_geometry: {
            std::int32_t id = master_id;
            geometry_node_flags(id, std::span<std::int32_t>(w, n_), 0);
            if (id == -1) msg_error(kMergeKeyword, k, l, 4, kMsgInvalidGeometry, 1);
            break;
        }
        default:
            msg_error(kMergeKeyword, k, l, 3, kMsgInvalidEntityType, 1);
        }
        masters(master_type, master_parts);
    }

    bool failure_defined(std::int32_t id) const {
        for (std::int32_t r = 1; r <= cmd::count(kMergeFailureKeyword); ++r)
            if (int_word(kMergeFailureKeyword, r, 1) == id) return true;
        return false;
    }

    void node_set(std::int32_t id, std::vector<std::int32_t>& flags, std::int32_t k, std::int32_t l,
                  std::int32_t field) {
        std::fill(flags.begin(), flags.end(), 0);
        set_member_flags(id, cmd::kSetNode, flags);
        if (id == -1) msg_error(kMergeKeyword, k, l, field, kMsgInvalidNodeSet, 1);
        // A set that names only the split master node thereby takes in the other copies of the
        // group as well.
        split_extend(flags.data(), true);
    }

    // The user part ids of a part (type 6) or part set (type 7); a slave part set that names
    // nothing shows its id, a master one does not.
    void part_list(std::int32_t id, std::int32_t type, std::vector<std::int32_t>& parts,
                   std::int32_t k, std::int32_t l, std::int32_t field, std::int32_t include,
                   bool slave) {
        parts.clear();
        if (type == entity_part) {
            if (part_u2i(id, 0) == 0)
                msg_error_entity(kMergeKeyword, k, l, field, kMsgInvalidPart, 1, id, include,
                                 kKindPart);
            // An unknown part id is reported but still listed. It does no harm later, because
            // part_flags finds no internal part with that user id and no face is selected for it.
            parts.push_back(id);
            return;
        }
        std::int32_t set = id;
        // The call sets its second argument to -1 when the set names nothing, so it works on a
        // copy and id stays available for the message.
        part_set_parts(parts, set, 0);
        if (set != -1) return;
        if (slave)
            msg_error_entity(kMergeKeyword, k, l, field, kMsgInvalidPartSet, 1, id, include,
                             kKindGeometry);
        else
            msg_error(kMergeKeyword, k, l, field, kMsgInvalidPartSet, 1);
    }

    // A rigid slave part turns the command's ties into penalty springs, noted once.
    void rigid_slave_check(std::int32_t k, const std::vector<std::int32_t>& parts) {
        for (std::int32_t id : parts) {
            const std::int32_t p = part_u2i(id, kMergeKeyword);
            // Parts that are unknown or not rigid are passed over. So is everything once word 8 is
            // non-zero, whether the user set it or the line below did for an earlier part, which
            // is what limits the note to one per command.
            if (p == 0 || part_mat_type(p) != kRigidMaterial || command_int(k, 8) != 0) continue;
            const std::int64_t w = keyword_record_sizes[kMergeKeyword - 1].ints;
            cmd::int_word_ref(kMergeKeyword, w * (k - 1) + 8) = 1;
            attn_begin(kRigidNoteTag);
            attn_add_string("note", "Rigid slave part in *MERGE, shifting to penatly based method");
            attn_add_string("merge_title", definition_title(k).substr(0, 40));
            attn_add_int("merge_id", k);
            attn_add_int("part_id", id);
            attn_end();
        }
    }

    void slaves(std::int32_t k, std::int32_t l, std::int32_t type, std::int32_t id,
                const std::vector<std::int32_t>& parts, std::int32_t geometry,
                std::int32_t geometry_kind, const GeometryShape& shape) {
        std::int32_t* w = work();
        if (type == entity_geometry) {
            std::int32_t g = id;
            geometry_node_flags(g, std::span<std::int32_t>(w, n_), 0);
            if (g == -1) msg_error_entity(kMergeKeyword, k, l, 2, kMsgInvalidGeometry, 1, id, 0, 0);
        }
        if (type == entity_node_set) std::copy(slave_set_.begin(), slave_set_.end(), w);
        // Node set and geometry slaves work from node flags and need no part flags. For an entity
        // type that was rejected above the part list is empty, so no face and no node is selected.
        const std::vector<std::uint8_t> flagged = type == entity_node_set || type == entity_geometry
                                                      ? std::vector<std::uint8_t>{}
                                                      : part_flags(parts);
        const double* x = ptr(ip_node_coord);
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const std::int32_t* c = corners_of(f);
            bool slave = false;
            if (type == entity_node_set || type == entity_geometry) {
                // Here the node flags are given and the faces follow from them: a face counts when
                // all its corners are flagged, external or not. The geometry limit of the command
                // is not applied to these two types.
                slave = all_corners(c, w);
            } else if (external_face_of(f, flagged)) {
                // For parts it is the other way round: the external face is chosen first, within
                // the limiting geometry if there is one, and then flags its nodes. The value
                // written is the merge level, 1 for corners and 2 or 3 for higher-order nodes.
                slave = geometry == 0 || inside(c, x, shape, geometry_kind);
                if (slave) {
                    for (int j = 0; j < 4; ++j)
                        if (c[j] > 0) w[c[j] - 1] = 1;
                    const auto h = higher_order_nodes(f);
                    for (std::size_t j = 0; j < h.size(); ++j)
                        if (h[j] > 0)
                            w[h[j] - 1] = higher_order_level(c[4], static_cast<std::int32_t>(j));
                }
            }
            if (!slave) continue;
            ++sf_;
            // Pass 1 only advances the counter; the face is stored once the list has its length.
            if (pass_ == 2) at(ip_merge_sface, sf_) = f;
        }
        // Node sets are left out because node_set() has already extended them. The extension must
        // come after the face loop, since part slaves have no flagged nodes before it.
        if (type != entity_node_set) split_extend(w, false);
        // Reading in node order gives an ascending list without repeats, however many faces share
        // a node. Clearing each flag leaves the scratch array zero for masters(). The level is
        // stored per node, not per definition, so a later definition with the same node overwrites
        // it.
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (w[n - 1] == 0) continue;
            ++sn_;
            if (pass_ == 2) {
                at(ip_merge_snode, sn_) = n;
                at(ip_merge_level, n) = w[n - 1];
            }
            w[n - 1] = 0;
        }
    }

    static bool inside(const std::int32_t* c, const double* x, const GeometryShape& shape,
                       std::int32_t kind) {
        // All corners have to be inside, with the third tested again in place of an empty fourth,
        // so a face that straddles the boundary is left out. Higher-order nodes are not tested.
        for (int j = 0; j < 4; ++j) {
            const std::int32_t n = c[j] != 0 ? c[j] : c[2];
            std::int32_t in = 0;
            geometry_contains(x + 3 * std::int64_t{n - 1}, shape, kind, in, 0.0);
            if (in == 0) return false;
        }
        return true;
    }

    void masters(std::int32_t type, const std::vector<std::int32_t>& parts) {
        std::int32_t* w = work();
        const std::vector<std::uint8_t> flagged = type == entity_part || type == entity_part_set
                                                      ? part_flags(parts)
                                                      : std::vector<std::uint8_t>{};
        // A geometry master's own nodes stay master nodes; its faces are found before any face
        // node is added to the flags.
        std::vector<std::int32_t> geometry_flags;
        if (type == entity_geometry) geometry_flags.assign(w, w + n_);
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const std::int32_t* c = corners_of(f);
            bool master = false;
            // Node sets and geometries take any face that touches one of their nodes, inner faces
            // included, whereas parts take only external faces. With a set holding just node 7,
            // each face with corner 7 becomes a master face and brings in its other nodes too.
            if (type == entity_node_set)
                master = any_corner(c, master_set_.data());
            else if (type == entity_geometry)
                master = any_corner(c, geometry_flags.data());
            else
                master = external_face_of(f, flagged);
            if (!master) continue;
            ++mf_;
            if (pass_ == 2) at(ip_merge_mface, mf_) = f;
            for (int j = 0; j < 4; ++j)
                if (c[j] > 0) w[c[j] - 1] = 1;
            for (std::int32_t h : higher_order_nodes(f))
                if (h > 0) w[h - 1] = 1;
        }
        // For a node set the flags come from the chosen faces alone, so a set node that lies on
        // none of them is not listed. The flags are cleared here for the next definition.
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (w[n - 1] == 0) continue;
            ++mn_;
            if (pass_ == 2) at(ip_merge_mnode, mn_) = n;
            w[n - 1] = 0;
        }
    }

    // The refined side and the base side of the interface, each as ascending node lists.
    void interface_sides() {
        refine_.assign(n_, 0);
        base_.assign(n_, 0);
        for (std::int32_t n : merge_interface.slaves)
            flag_with_copies(n, refine_);
        for (std::int32_t n : merge_interface.masters)
            flag_with_copies(n, base_);
        // Interface lists name corner nodes, so the higher-order nodes of the refined side are
        // added from its faces. Two refined corners are enough, which also catches faces that
        // touch the interface along an edge; faces lying wholly on base nodes are passed over.
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const std::int32_t* c = corners_of(f);
            std::int32_t refined = 0;
            for (int j = 0; j < 4; ++j)
                refined += c[j] > 0 && refine_[static_cast<std::size_t>(c[j] - 1)] != 0 ? 1 : 0;
            if (refined < 2 || all_corners(c, base_.data())) continue;
            for (std::int32_t h : higher_order_nodes(f))
                if (h > 0) refine_[static_cast<std::size_t>(h - 1)] = 1;
        }
        // The lists are built only after the face loop, so that the higher-order nodes just
        // flagged are part of the refined list.
        refine_list_.clear();
        base_list_.clear();
        for (std::int32_t n = 1; n <= node_total; ++n) {
            if (refine_[static_cast<std::size_t>(n - 1)] != 0) refine_list_.push_back(n);
            if (base_[static_cast<std::size_t>(n - 1)] != 0) base_list_.push_back(n);
        }
    }

    void interface_lists() {
        // Nodes of the internal definition get level 1, higher-order ones included, unlike those
        // of a part slave.
        for (std::int32_t n : refine_list_) {
            ++sn_;
            if (pass_ == 2) {
                at(ip_merge_snode, sn_) = n;
                at(ip_merge_level, n) = 1;
            }
        }
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const std::int32_t* c = corners_of(f);
            std::int32_t refined = 0;
            for (int j = 0; j < 4; ++j)
                refined += c[j] > 0 && refine_[static_cast<std::size_t>(c[j] - 1)] != 0 ? 1 : 0;
            // A slave face needs two refined corners, not all of them: corners with flags 1, 1, 0,
            // 0 qualify and 1, 0, 0, 0 do not.
            if (refined < 2) continue;
            ++sf_;
            if (pass_ == 2) at(ip_merge_sface, sf_) = f;
        }
        for (std::int32_t n : base_list_) {
            ++mn_;
            if (pass_ == 2) at(ip_merge_mnode, mn_) = n;
        }
        for (std::int32_t f = 1; f <= face_total; ++f) {
            const std::int32_t* c = corners_of(f);
            bool all = true;
            for (int j = 0; j < 4 && all; ++j)
                all = c[j] == 0 || base_[static_cast<std::size_t>(c[j] - 1)] != 0;
            if (!all) continue;
            ++mf_;
            if (pass_ == 2) at(ip_merge_mface, mf_) = f;
            // These nodes are appended behind the base list, so the master nodes of this
            // definition are not in ascending order as a whole, unlike those that masters()
            // writes.
            for (std::int32_t h : higher_order_nodes(f)) {
                if (h <= 0) continue;
                ++mn_;
                if (pass_ == 2) at(ip_merge_mnode, mn_) = h;
                base_[static_cast<std::size_t>(h - 1)] = 1;
            }
        }
    }

    // The automatic merge: its echo lines in pass 1, the levels of its nodes in pass 2.
    void node_to_face() {
        const std::int32_t records = node_to_face_record_count;
        if (records <= 0) return;
        // Pass 1 only echoes. The records are resolved and checked in pass 2, where levels are
        // stored, so a bad corner id is reported once.
        if (pass_ == 1) {
            if (merge_definition_count == 0) {
                echo_title("[ MERGE DEFINITIONS ]", 0, 21, 0);
                echo_blank();
            }
            line_int("  COMMAND ID", merge_definition_count + 1);
            line_text("  TITLE", "automatic merge");
            echo_blank();
            return;
        }
        for (std::int32_t r = 1; r <= records; ++r) {
            const std::int32_t s = node_u2i(int_word(kNodeToFaceKeyword, r, 1), 0);
            if (s == 0) continue;
            // Word 1 of a record is the slave node and words 2 to 5 are the face corners. A corner
            // left at 0 stays 0, which allows a triangular face.
            std::int32_t corners[4] = {};
            for (int j = 0; j < 4; ++j) {
                const std::int32_t id = int_word(kNodeToFaceKeyword, r, 2 + j);
                if (id == 0) continue;
                corners[j] = node_u2i(id, 0);
                if (corners[j] == 0)
                    msg_error_entity(kNodeToFaceKeyword, r, 1, 2 + j, kMsgInvalidNode, 1, id, 0, 0);
            }
            // Without a matching face there is nothing to tie to, so the node gets no level.
            // Otherwise the node and its split copies get level 1, replacing any level a MERGE
            // definition gave them.
            if (face_find_by_nodes(corners, 0) == 0) continue;
            each_split_member(s, [](std::int32_t m) {
                if (m >= 1 && m <= node_total) at(ip_merge_level, m) = 1;
            });
        }
    }

    std::int32_t pass_;
    std::int32_t &sn_, &mn_, &sf_, &mf_;
    std::size_t n_;
    std::vector<std::int32_t> slave_set_, master_set_;
    std::vector<std::int32_t> refine_, base_, refine_list_, base_list_;
};

} // namespace

void merge_definitions_input(std::int32_t pass, std::int32_t& slave_nodes,
                             std::int32_t& master_nodes, std::int32_t& slave_faces,
                             std::int32_t& master_faces) {
    merge_command_count = cmd::count(kMergeKeyword);
    // The interface lists must be filled and hold internal node numbers before this call, because
    // their presence alone decides whether the extra definition exists. They must not change
    // between the passes.
    merge_definition_count = merge_command_count + (merge_interface.slaves.empty() ? 0 : 1);
    node_to_face_record_count = cmd::count(kNodeToFaceKeyword);
    // The totals start from zero in each pass, so pass 2 ends with the same lengths that pass 1
    // reported and writes its entries from position 1.
    slave_nodes = master_nodes = slave_faces = master_faces = 0;
    Definitions(pass, slave_nodes, master_nodes, slave_faces, master_faces).run();
}

} // namespace tervane
