#include "model/entity_selection.hpp"

#include "app/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "model/command_words.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/sets.hpp"

#include <cstdio>

namespace tervane {

namespace {

constexpr std::int32_t kInvalidElementId = 9;
constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kEmptySet = 32;
constexpr std::int32_t kPartSetMissing = 277;

} // namespace

[[noreturn]] void not_available(std::string_view command, std::string_view what) {
    const std::string line = "Error in command *" + std::string(command) + ": " + std::string(what);
    std::printf("\n %s\n\n", line.c_str());
    std::fflush(stdout);
    if (echo_enabled) echo_write_line(" " + line);
    program_exit_(1);
}

std::string entity_type_name(std::int32_t type) {
    std::string_view name;
    switch (type) {
    case entity_node:
        name = "Node";
        break;
    case entity_node_set:
        name = "Node set";
        break;
    case entity_material:
        name = "Material";
        break;
    case entity_face_set:
        name = "Face set";
        break;
    case entity_element:
        name = "Element";
        break;
    case entity_element_set:
        name = "Element set";
        break;
    case entity_part:
        name = "Part";
        break;
    case entity_part_set:
        name = "Part set";
        break;
    case entity_geometry_set:
        name = "Geometry set";
        break;
    case entity_geometry:
        name = "Geometry";
        break;
    case entity_all:
        name = "ALL";
        break;
    case entity_discrete_particle:
        name = "Discrete particle";
        break;
    case entity_sph:
        name = "SPH";
        break;
    case entity_cfd:
        name = "CFD";
        break;
    case entity_path:
        name = "Path";
        break;
    default:
        break;
    }
    return text::field(name, 20);
}

void set_lookup(std::int32_t& id, std::int32_t keyword, std::int64_t& first, std::int64_t& last) {
    const std::int64_t length = cmd::int_length(keyword);
    std::int32_t k = 0;
    for (std::int64_t j = 1; j <= length;) {
        ++k;
        const std::int32_t record_id = cmd::int_word(keyword, j);
        std::int64_t end = j + 1;
        while (end <= length && cmd::int_word(keyword, end) != cmd::kListEnd)
            ++end;
        if (record_id == id) {
            first = j + 1;
            last = end - 1;
            if (keyword == cmd::kSetNode) {
                if (last < first) msg_error(cmd::kSetNode, k, 0, 0, kEmptySet, 1);
                for (std::int64_t m = first; m <= last; ++m) {
                    const std::int32_t node = cmd::int_word(keyword, m);
                    if (node == 0) continue;
                    if (node < 1 || node > node_id_max || at(ip_node_u2i, node) == 0)
                        msg_error_entity(cmd::kSetNode, k, 1, 1, kInvalidNodeId, 1, node, 0, 0);
                }
            }
            return;
        }
        j = end + 1;
    }
    id = -1;
    first = last = 0;
}

void set_member_flags(std::int32_t& id, std::int32_t keyword, std::span<std::int32_t> out) {
    if (keyword != cmd::kSetNode && keyword != cmd::kSetFace && keyword != cmd::kSetElement) return;
    std::int64_t first = 0, last = 0;
    set_lookup(id, keyword, first, last);
    if (id == -1) return;
    if (keyword == cmd::kSetFace) {
        not_available("SET_FACE", "face sets need the face tables, which this build does not "
                                  "have yet");
    }
    std::size_t pair = 0;
    for (std::int64_t m = first; m <= last; ++m) {
        const std::int32_t member = cmd::int_word(keyword, m);
        if (member == 0) continue;
        if (keyword == cmd::kSetNode) {
            if (member < 1 || member > node_id_max || at(ip_node_u2i, member) == 0)
                msg_error_entity(cmd::kSetNode, 0, 0, 0, kInvalidNodeId, 1, member, 0, 0);
            const std::size_t k = static_cast<std::size_t>(at(ip_node_u2i, member));
            if (k <= out.size()) out[k - 1] = 1;
            continue;
        }
        std::int32_t index = 0, type = 0;
        element_u2i(member, index, type);
        if (index == 0)
            msg_error_entity(cmd::kSetElement, 0, 0, 0, kInvalidElementId, 1, member, 0, 0);
        if (pair + 2 > out.size()) return;
        out[pair++] = index;
        out[pair++] = type;
    }
}

void entity_part_list(std::vector<std::int32_t>& parts, std::int32_t type, std::int32_t id,
                      std::int32_t keyword) {
    if (type == entity_part) {
        parts.assign(1, id);
        return;
    }
    part_set_parts(parts, id, keyword);
}

void part_set_parts(std::vector<std::int32_t>& parts, std::int32_t& id, std::int32_t keyword) {
    parts.clear();
    if (id == kAllPartsWithMaterial) {
        for (std::int32_t p = 1; p <= part_total; ++p) {
            const std::int32_t m = at(ip_part_matid, p);
            if (m != 0 && m <= material_total) parts.push_back(at(ip_part_i2u, p));
        }
        return;
    }
    for (std::int32_t s = 1; s <= part_set_total; ++s) {
        if (at(ip_part_set_id, s) != id) continue;
        for (std::int32_t k = at(ip_part_set_ptr, s); k < at(ip_part_set_ptr, s + 1); ++k)
            parts.push_back(at(ip_part_set_list, k));
        return;
    }
    if (keyword == 0) {
        id = -1;
        return;
    }
    msg_error_entity(keyword, 0, 0, 0, kPartSetMissing, 1, id, 0, 0);
}

} // namespace tervane
