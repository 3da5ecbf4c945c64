/*
 * Resolves the output commands into lists of elements and nodes, counting in pass 1 and filling in
 * pass 2. Both passes treat a command alike: include offsets are added to single ids, while sets
 * are expanded by set_member_flags. Elements are appended as they are found, whereas nodes are
 * first marked in arrays with one entry per node, which removes repeats and gives ascending order.
 * The counts are globals that callers read afterwards; pass 2 leaves them untouched when
 * error_level is already nonzero.
 */
#include "model/output_selections.hpp"

#include "core/command_source.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"

#include <algorithm>
#include <vector>

namespace tervane {

std::int32_t output_element_count = 0;
std::int32_t output_node_count = 0;
std::int32_t motion_node_count = 0;

namespace {

constexpr std::int32_t kOutputElement = 28;
constexpr std::int32_t kOutputNode = 29;
constexpr std::int32_t kCommandInts = 4;

constexpr std::int32_t kMsgInvalidNodeSet = 7;
constexpr std::int32_t kMsgInvalidElement = 9;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidElementSet = 144;

struct OutputCommand {
    std::int32_t type, id, motion, include;
};

// Commands follow each other in blocks of four words, so command 3 is read from words 9 to 12.
OutputCommand command_words(std::int32_t keyword, std::int32_t i) {
    const std::int64_t base = static_cast<std::int64_t>(i - 1) * kCommandInts;
    return {cmd::int_word(keyword, base + 1), cmd::int_word(keyword, base + 2),
            cmd::int_word(keyword, base + 3), cmd::int_word(keyword, base + 4)};
}

// Elements of the model: the room of the scratch pair list.
std::int64_t model_element_count() {
    // Shells and rebars are counted apart from the solid codes 1..9, so they are added separately
    // to cover element sets that contain them.
    std::int64_t n = element_counts.shell + element_counts.rebar;
    for (std::int32_t t = 1; t <= 9; ++t)
        n += element_count(t);
    return n;
}

} // namespace

void output_selections_reset() {
    output_element_count = 0;
    output_node_count = 0;
    motion_node_count = 0;
}

void output_element_select(std::int32_t pass) {
    if (pass == 2 && error_level.load() != 0) return;
    output_element_count = 0;
    // One pair per element of the model: a set lists each of its members at most that often
    // before set_member_flags stops at the end of the room.
    std::vector<std::int32_t> pairs(
        static_cast<std::size_t>(2 * std::max<std::int64_t>(model_element_count(), 1)));
    const std::int32_t commands = cmd::count(kOutputElement);
    // Pass 2 repeats the count itself, so the room fits even if no pass 1 was run before. The
    // count then returns to 0 because it also serves as the write position in the loop below.
    if (pass == 2) {
        // The counts of pass 1 size the list.
        output_element_select(1);
        db_room_at_least(ip_output_element, 2 * static_cast<std::int64_t>(output_element_count));
        output_element_count = 0;
    }
    for (std::int32_t i = 1; i <= commands; ++i) {
        const OutputCommand c = command_words(kOutputElement, i);
        std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;
        include_id_offsets(node_offset, element_offset, part_offset, c.include);
        // The loop at the end takes every nonzero index, so pairs left over from the previous
        // command would be listed again.
        std::fill(pairs.begin(), pairs.end(), 0);
        if (c.type == entity_element) {
            std::int32_t index = 0, type = 0;
            element_u2i(c.id + element_offset, index, type);
            if (index == 0) msg_error(kOutputElement, i, 1, 2, kMsgInvalidElement, 1);
            pairs[0] = index;
            pairs[1] = type;
        } else if (c.type == entity_element_set) {
            // A copy, because an unknown set is signalled by -1 written into this variable.
            std::int32_t id = c.id;
            set_member_flags(id, cmd::kSetElement, pairs);
            if (id == -1) msg_error(kOutputElement, i, 1, 2, kMsgInvalidElementSet, 1);
        } else {
            msg_error(kOutputElement, i, 1, 1, kMsgInvalidEntityType, 1);
        }
        // A single element fills just the first pair and a set as many as it has members; the
        // remaining pairs hold index 0 and are skipped.
        for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
            if (pairs[k] == 0) continue;
            ++output_element_count;
            if (pass == 2) {
                // Entry m takes words 2m - 1 and 2m, so the third element goes to words 5 and 6.
                // The count was raised just before, which makes it the 1-based entry number here.
                at(ip_output_element, 2 * static_cast<std::int64_t>(output_element_count) - 1) =
                    pairs[k];
                at(ip_output_element, 2 * static_cast<std::int64_t>(output_element_count)) =
                    pairs[k + 1];
            }
        }
    }
}

void output_node_select(std::int32_t pass) {
    if (pass == 2 && error_level.load() != 0) return;
    const std::size_t nodes = static_cast<std::size_t>(std::max(node_total, 0));
    // All three arrays are indexed by internal node number minus 1. The first and last gather
    // results over all commands, while set_marks serves one command at a time.
    std::vector<std::int32_t> selected(nodes, 0), set_marks(nodes, 0), motion(nodes, 0);
    const std::int32_t commands = cmd::count(kOutputNode);
    for (std::int32_t i = 1; i <= commands; ++i) {
        const OutputCommand c = command_words(kOutputNode, i);
        std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;
        include_id_offsets(node_offset, element_offset, part_offset, c.include);
        if (c.type == entity_node) {
            const std::int32_t k = node_u2i(c.id + node_offset, 0);
            if (k == 0) msg_error(kOutputNode, i, 1, 2, kMsgInvalidNode, 1);
            selected[static_cast<std::size_t>(k - 1)] = 1;
            // The last command that names a node decides its motion value: 7 followed by 0 leaves
            // the node selected but takes it off the motion list.
            motion[static_cast<std::size_t>(k - 1)] = c.motion;
        } else if (c.type == entity_node_set) {
            // Marks of an earlier set would otherwise select its nodes again and overwrite their
            // motion values with this command's.
            std::fill(set_marks.begin(), set_marks.end(), 0);
            std::int32_t id = c.id;
            set_member_flags(id, cmd::kSetNode, set_marks);
            if (id == -1) msg_error(kOutputNode, i, 1, 2, kMsgInvalidNodeSet, 1);
            for (std::size_t k = 0; k < nodes; ++k)
                if (set_marks[k] == 1) {
                    selected[k] = 1;
                    motion[k] = c.motion;
                }
        } else {
            msg_error(kOutputNode, i, 1, 1, kMsgInvalidEntityType, 1);
        }
    }
    // Counting waits until all commands are marked, so a node named by several commands counts
    // once. Selection marks are 0 or 1 and can be summed; motion values can be other numbers, so
    // each nonzero one adds 1.
    output_node_count = 0;
    motion_node_count = 0;
    for (std::size_t k = 0; k < nodes; ++k) {
        output_node_count += selected[k];
        motion_node_count += motion[k] != 0 ? 1 : 0;
    }
    if (pass != 2) return;
    db_room_at_least(ip_output_inode, output_node_count);
    db_room_at_least(ip_node_icurve, 2 * static_cast<std::int64_t>(motion_node_count));
    // Separate write positions, since the lists differ in length. If nodes 2 and 5 are selected
    // with motion values 0 and 7, ip_output_inode receives 2, 5 and ip_node_icurve receives 5, 7.
    std::int64_t out = 0, moving = 0;
    for (std::size_t k = 0; k < nodes; ++k) {
        const std::int32_t n = static_cast<std::int32_t>(k + 1);
        if (selected[k] == 1) at(ip_output_inode, ++out) = n;
        if (motion[k] != 0) {
            ++moving;
            at(ip_node_icurve, 2 * moving - 1) = n;
            at(ip_node_icurve, 2 * moving) = motion[k];
        }
    }
}

} // namespace tervane
