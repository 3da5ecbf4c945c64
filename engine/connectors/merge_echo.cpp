// Around the *MERGE set-up: the interface node lists of a refined region or of faces where
// quadratic and cubic solids meet, the binary info lists of the ties, and the echo block.
#include "connectors/merge_common.hpp"
#include "connectors/springs.hpp"

#include "core/echo.hpp"
#include "core/node_ids.hpp"
#include "core/text.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

using namespace merge;

// Prepares the interface node lists before the merge set-up and reports the result after it.
// merge_node_lists_expand turns the lists in merge_interface into internal node numbers and adds
// the nodes where cubic and quadratic faces coincide. Once the ties are known, merge_tie_lists
// sorts the filled slots by definition and writes paired node and face lists, and merge_echo
// prints the definitions with their merged node counts. The last two rely on
// merge_definition_count and on data that the set-up left behind.
constexpr std::int32_t kTagTiedNodes = 4001;
constexpr std::int32_t kTagTiedFaces = 4002;
constexpr std::int32_t kOrderCubic = 3;
constexpr std::int32_t kOrderQuadratic = 2;

std::int32_t solid_elements(std::initializer_list<std::int32_t> types) {
    std::int32_t n = 0;
    for (std::int32_t t : types)
        n += element_count(t);
    return n;
}

void higher_order_flags(std::int32_t f, std::vector<std::int32_t>& flags) {
    for (std::int32_t j = at(ip_face_4, f); j < at(ip_face_4, f + 1); ++j) {
        const std::int32_t h = at(ip_face_5, j);
        if (h >= 1 && h <= node_total) flags[static_cast<std::size_t>(h - 1)] = 1;
    }
}

// The failure definition of the id, 0 for none.
std::int32_t failure_record(std::int32_t id) {
    for (std::int32_t r = 1; r <= cmd::count(kMergeFailureKeyword); ++r)
        if (int_word(kMergeFailureKeyword, r, 1) == id) return r;
    return 0;
}

void failure_lines(std::int32_t id) {
    // Id 0 and an id without a record both print nothing. A missing record has already been
    // reported when the definitions were checked.
    const std::int32_t r = id != 0 ? failure_record(id) : 0;
    if (r == 0) return;
    const auto real = [r](std::int32_t j) { return real_word(kMergeFailureKeyword, r, j); };
    switch (int_word(kMergeFailureKeyword, r, 2)) {
    case 1:
        line_int("  Failure ID", id);
        line_text("  Failure type", "cohesive");
        line_real("  sig_fail", real(1));
        line_real("  tau_fail", real(2));
        line_real("  GI", real(3));
        line_real("  GII", real(4));
        line_real("  Reference length", real(5));
        break;
    case 2:
    case 4:
        line_int("  Failure ID", id);
        line_text("  Failure type",
                  int_word(kMergeFailureKeyword, r, 2) == 2 ? "force" : "blind hole bolt");
        line_real("  Tensile failure force", real(1));
        line_real("  Shear failure force", real(2));
        break;
    // Any other type prints nothing, not even the failure id.
    default:
        break;
    }
}

} // namespace

std::int32_t merge_node_lists_expand() {
    std::vector<std::int32_t>& slaves = merge_interface.slaves;
    std::vector<std::int32_t>& masters = merge_interface.masters;
    // Ids are converted in place, so the function may run only once per filled list; a second call
    // would take internal numbers for user ids. Unknown ids become 0.
    for (std::int32_t& id : slaves)
        id = node_u2i(id, 0);
    for (std::int32_t& id : masters)
        id = node_u2i(id, 0);
    // Coinciding faces of different order need both cubic and quadratic solids. Without both, the
    // converted lists are returned in their given order, and the count includes ids that became 0.
    if (solid_elements({kTetCubic, kHexCubic, kPrismCubic}) == 0 ||
        solid_elements({kTetQuadratic, kHexQuadratic, kPrismQuadratic}) == 0)
        return static_cast<std::int32_t>(slaves.size());

    const auto n = static_cast<std::size_t>(node_total);
    std::vector<std::int32_t> slave(n, 0), master(n, 0);
    for (std::int32_t k : slaves)
        if (k >= 1) slave[static_cast<std::size_t>(k - 1)] = 1;
    for (std::int32_t k : masters)
        if (k >= 1) master[static_cast<std::size_t>(k - 1)] = 1;
    for (std::int32_t f = 1; f <= face_total; ++f) {
        const std::int32_t* c = ptr(ip_face_1) + 6 * std::int64_t{f - 1};
        // A face of kind 3 or 4 is paired with a cubic face on the same corners. The corners and
        // higher-order nodes of the first become masters, and only the higher-order nodes of the
        // cubic face become slaves, since the corners are shared.
        if (c[4] != 3 && c[4] != 4) continue;
        const std::int32_t g = face_find_by_nodes(c, kOrderCubic);
        if (g == 0) continue;
        for (int j = 0; j < 4; ++j)
            if (c[j] >= 1) master[static_cast<std::size_t>(c[j] - 1)] = 1;
        higher_order_flags(f, master);
        higher_order_flags(g, slave);
    }
    // Rebuilding from the flags gives ascending lists without repeats or zeros. A node flagged on
    // both sides appears in both lists.
    slaves.clear();
    masters.clear();
    for (std::int32_t k = 1; k <= node_total; ++k) {
        if (slave[static_cast<std::size_t>(k - 1)] != 0) slaves.push_back(k);
        if (master[static_cast<std::size_t>(k - 1)] != 0) masters.push_back(k);
    }
    return static_cast<std::int32_t>(slaves.size());
}

void merge_tie_lists(const MergeWork& work) {
    const std::int32_t K = merge_definition_count;
    if (K <= 0) return;
    std::vector<std::vector<std::int32_t>> nodes(static_cast<std::size_t>(K) + 1),
        faces(static_cast<std::size_t>(K) + 1);
    for (std::int32_t n = 1; n <= node_total; ++n)
        for (std::int32_t j = 1; j <= kMergeSlots; ++j) {
            const std::int32_t k = slot_int(work, n, j, merge_slot::definition);
            // Empty slots have kind 0. Numbers outside 1 to K are skipped, because the vectors
            // have entries 0 to K.
            if (slot_int(work, n, j, merge_slot::kind) == 0 || k < 1 || k > K) continue;
            std::int32_t corners[4];
            for (int c = 0; c < 4; ++c)
                corners[c] = slot_int(work, n, j, c + 1);
            // The quadratic face is preferred when several share these corners. A face that is not
            // found is still stored as 0, which keeps the two lists in step, entry by entry.
            std::int32_t f = face_find_by_nodes(corners, kOrderQuadratic);
            if (f == 0) f = face_find_by_nodes(corners, 0);
            // Nodes are written with user ids, faces with internal numbers. A node with two ties
            // to one definition is listed twice.
            nodes[static_cast<std::size_t>(k)].push_back(node_i2u(n));
            faces[static_cast<std::size_t>(k)].push_back(f);
        }
    for (std::int32_t k = 1; k <= K; ++k) {
        const auto& a = nodes[static_cast<std::size_t>(k)];
        if (a.empty()) continue;
        const auto count = static_cast<std::int32_t>(a.size());
        bnfo_write_ints(kTagTiedNodes, k, a, count);
        bnfo_write_ints(kTagTiedFaces, k, faces[static_cast<std::size_t>(k)], count);
    }
}

void merge_echo() {
    const std::int32_t K = merge_definition_count;
    if (K == 0 && node_to_face_record_count == 0) return;
    echo_title("[ MERGE DEFINITIONS ]", 0, 21, 0);
    echo_blank();
    const std::int32_t interface = static_cast<std::int32_t>(merge_interface.slaves.size());
    // Merged nodes per definition: the nodes marked with its number and its tie springs.
    std::vector<std::int32_t> merged(static_cast<std::size_t>(K) + 1, 0);
    const auto count = [&](long k) {
        if (k >= 1 && k <= K) ++merged[static_cast<std::size_t>(k)];
    };
    // ip_scratch_1 must still hold the definition number of each merged node at this point, so
    // nothing may reuse it between the tie search and this echo.
    for (std::int32_t n = 1; n <= node_total; ++n)
        count(at(ip_scratch_1, n));
    // Merge springs are numbered after the input springs: with 10 input and 3 merge springs, 11 to
    // 13 are read. The definition number is stored as a real, hence the rounding.
    for (std::int32_t c = spring_input_count + 1; c <= spring_input_count + merge_spring_count; ++c)
        count(std::lround(
            at(ip_spring_data, std::int64_t{kSpringWords} * (c - 1) + spring_word::merge)));
    for (std::int32_t k = 1; k <= K; ++k) {
        // The internal definition has no command words to print.
        if (k == K && interface > 0) continue;
        // A command without a positive id is shown under its position in the input.
        line_int("  COMMAND ID", command_int(k, 1) > 0 ? command_int(k, 1) : k);
        const std::string title = definition_title(k);
        line_text("  TITLE", text::trim(title).empty() ? "-no title-" : title);
        line_text("  Slave type", entity_type_name(command_int(k, 2)));
        line_int("  Slave ID", command_int(k, 3));
        line_text("  Master type", entity_type_name(command_int(k, 4)));
        line_int("  Master ID", command_int(k, 5));
        line_real("  Tolerance", command_real(k, 1));
        line_text("  Self merge turned off", command_int(k, 9) != 0 ? "yes" : "no");
        line_int("  Number of merged nodes", merged[static_cast<std::size_t>(k)]);
        failure_lines(command_int(k, 6));
        if (command_int(k, 7) != 0) line_int(" Geometry ID", command_int(k, 7));
        echo_blank();
    }
    if (node_to_face_record_count > 0) {
        // The automatic merge takes the number after the last definition, the same one that the
        // set-up echoes for it.
        line_int("  COMMAND ID", K + 1);
        line_text("  TITLE", "automatic merge");
        echo_blank();
    }
}

} // namespace tervane
