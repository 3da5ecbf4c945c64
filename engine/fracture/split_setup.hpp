#pragma once
// Node-splitting set-up: the mesh of every part whose damage property splits nodes is separated
// into element-private node copies, and each base node forms a split group with its copies.
//
//   ip_split_ptr    groups + 1; rows of group g are ptr(g) .. ptr(g + 1) - 1, ptr(1) = 1
//   ip_split_list   12 per node (SplitCopyRecord, words below)
//   ip_split_idata  10 per group (SplitGroupRecord)
//   ip_split_rdata  15 per group (SplitGroupRealRecord; word 14 the split increment)
//   ip_split_n2g    2 per node: the node's row and group, both 0 for a node in no group
//
// Rows of a group stand in ascending order of the members' node records: the base node first,
// its copies in the order they were made. Set-up code, main thread.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tervane {

// Words (from 1) of a SplitCopyRecord.
namespace split_copy {
inline constexpr std::int32_t kWords = 12;
inline constexpr std::int32_t kNode = 1;
inline constexpr std::int32_t kPiece = 2;
inline constexpr std::int32_t kSplitLevel = 3;
inline constexpr std::int32_t kElement = 4;
inline constexpr std::int32_t kElementType = 5;
inline constexpr std::int32_t kDamagePoint = 6;
inline constexpr std::int32_t kFaces = 7; // 7, 8, 9
inline constexpr std::int32_t kCrackFront = 10;
inline constexpr std::int32_t kSecondPoint = 11;
} // namespace split_copy

// Words of a SplitGroupRecord and of a SplitGroupRealRecord.
namespace split_group {
inline constexpr std::int32_t kWords = 10;
inline constexpr std::int32_t kPieces = 1;
inline constexpr std::int32_t kKind = 2;
inline constexpr std::int32_t kRandomDirection = 5;
inline constexpr std::int32_t kHasSplit = 6;
inline constexpr std::int32_t kPending = 8;
inline constexpr std::int32_t kRealWords = 15;
inline constexpr std::int32_t kSplitIncrement = 14;
} // namespace split_group

// Crack-direction mode of a material from its parameters 81 (failure type) and 98 (material
// interface cracks not allowed): the failure type rounded, negated when interface cracks are
// not allowed. A part splits nodes when the rounded failure type is above 1.
std::int32_t split_mode_of(double failure_type, double interface_locked);
bool splits_nodes(double failure_type);

// The node and element command records as split_data_build reads and rewrites them.
struct SplitMeshRecords {
    std::vector<std::int32_t> node_ids; // per node record
    std::vector<double> node_reals;     // 5 per node record: x, y, z, boundary code, include
    // Per ElementType 1..9 (index t - 1): records of element id, part id, node ids.
    std::array<std::vector<std::int32_t>, 9> elements;
};

// A record that stops the set-up: message number (107 bad connectivity, 1 invalid part id),
// the element type, record (from 1), field (from 1) and the value the message shows.
struct SplitRecordError {
    std::int32_t number = 0;
    std::int32_t type = 0;
    std::int32_t record = 0;
    std::int32_t field = 0;
    std::int32_t value = 0;
};

// Groups as split_data_build makes them: rows of (node user id, element user id).
struct SplitGroupsBuilt {
    std::int32_t copies = 0;
    std::vector<std::int32_t> ptr{1}; // groups + 1 row starts, from 1
    std::vector<std::int32_t> node; // per row
    std::vector<std::int32_t> element;
    std::vector<std::int32_t> kind; // per group
    std::optional<SplitRecordError> error;
    std::int32_t group_count() const {
        return ptr.empty() ? 0 : static_cast<std::int32_t>(ptr.size()) - 1;
    }
};

// Crack-direction mode of a part id (a magnitude below 2 does not split nodes), nullopt for an
// unknown part id.
using SplitPartMode = std::function<std::optional<std::int32_t>(std::int32_t part_id)>;

// Separates the splitting parts of the records: copies get user ids above the largest node id
// (node_id_max) and node records appended after the existing ones; elements of splitting parts
// refer to their copies. A node where elements of a splitting part meet only along an edge or
// at a point, and a node also used by another part, stays shared. On an error the records are
// left as they were.
SplitGroupsBuilt split_data_build(SplitMeshRecords& records, std::int32_t node_id_max,
                                  const SplitPartMode& part_mode);

// Pass 1 counts the copies and sets split_group_count; pass 2 rewrites the node and element
// command records (the node commands grown by the copies) and fills ip_split_ptr, ip_split_list
// and ip_split_idata. Bad records stop the run naming the element command, record and field.
void split_data_setup(std::int32_t& copies, std::int32_t pass);

// Both passes of split_data_setup; the node count and the largest node id grow by the copies.
void split_copies_create();

// After faces and edges exist (node splitting on): ip_split_list room for the nodes added since
// the copies, ip_split_n2g and the split damage arrays, the node map of the groups, and the
// face and edge neighbours and member faces of split_face_neighbours_setup, split_copy_setup
// and split_edge_neighbours_setup.
void split_arrays_after_faces(std::int32_t nodes_at_copies);

// Member nodes from user ids to internal indices, piece 1, split level 0, and ip_split_n2g.
void split_node_map_setup();

// Groups of coincident higher-order nodes on the faces of splitting elements (kind 0: they
// never split). Pass 1 counts the new rows and groups; pass 2 appends them after the existing
// ones and maps their nodes in ip_split_n2g.
void split_coincident_groups_setup(std::int32_t& new_rows, std::int32_t& new_groups,
                                   std::int32_t pass);

// Cohesive constants of split faces whose single owner is of material type 21 or 34.
void split_face_softening_setup();

// Faces that lie against each other across a split: ip_split_face_neigh (one per face, zero
// on entry) gets both directions. Corners without a group match only themselves.
void split_face_neighbours_setup();

// Per member row: the faces of its element that hold the member (up to three), then the
// element's internal index and type in place of its user id.
void split_copy_setup();

// Pass 1 counts the split edge neighbours; pass 2 fills ip_split_edge_ptr (edges + 1) and
// ip_split_edge_neigh: for a global edge whose end nodes both have groups, the edges of the
// other members' elements that join members of those two groups.
void split_edge_neighbours_setup(std::int32_t& count, std::int32_t pass);

// Per member row the integration points whose damage drives it: 1 in a linear tetrahedron,
// else the member's local node number; in a cubic hexahedron also that number plus 56.
void split_copy_positions_setup();

// One common normal per group: the normalised sum of its members' normals.
void split_group_vector_average();

// crack_front of every row of a group whose members have two external faces facing each other
// (normals with dot product below -0.9): such a group sits on a pre-existing slit.
void split_opposed_faces_setup();

// split_increment of each group from the material of its first member's element (1.0 when
// the material leaves it 0).
void split_group_material_value();

} // namespace tervane
