#include "model/restart_parts.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"

#include <vector>

namespace tervane {

std::int32_t restart_part_count = 0;

namespace {

constexpr std::int32_t kOutput = 36;
constexpr std::int32_t kPart = 6;
constexpr std::int32_t kPartSet = 7;
constexpr std::int32_t kAllParts = 100;

} // namespace

void restart_part_list(std::int32_t* list, std::int32_t pass) {
    RunSettings& rs = run_settings;
    std::vector<std::int32_t> ids;
    ids.reserve(static_cast<std::size_t>(part_total) + 1);
    if (rs.restart_entity_type == kAllParts) {
        // Stays rewritten: the echo and a second call see the part set of all parts.
        rs.restart_entity_type = kPartSet;
        rs.restart_entity_id = -100;
    }
    switch (rs.restart_entity_type) {
    case kPart:
        if (part_u2i(rs.restart_entity_id, 0) == 0) msg_error(kOutput, 1, 2, 4, 1, 1);
        ids.push_back(rs.restart_entity_id);
        break;
    case kPartSet: {
        std::int32_t id = rs.restart_entity_id;
        part_set_parts(ids, id, 0);
        if (id == -1) msg_error(kOutput, 1, 2, 4, 2, 1);
        break;
    }
    default:
        msg_error(kOutput, 1, 2, 3, 11, 1);
    }
    restart_part_count = static_cast<std::int32_t>(ids.size());
    if (pass != 2) return;
    for (std::size_t i = 0; i < ids.size(); ++i)
        list[i] = part_u2i(ids[i], kOutput);
}

void restart_parts_setup() {
    const RunSettings& rs = run_settings;
    restart_part_count = 0;
    if (rs.restart_entity_id == 0 && rs.restart_entity_type != kAllParts) return;
    restart_part_list(nullptr, 1);
    db_resize(ip_restart_list, 0, restart_part_count);
    restart_part_list(ptr(ip_restart_list) + room(ip_restart_list) - restart_part_count, 2);
}

void restart_parts_rebuild() {
    const RunSettings& rs = run_settings;
    restart_part_count = 0;
    if (rs.restart_entity_id != 0 || rs.restart_entity_type == kAllParts)
        restart_part_list(nullptr, 1);
    db_resize(ip_restart_list, 0, restart_part_count - room(ip_restart_list));
    if (restart_part_count > 0) restart_part_list(ptr(ip_restart_list), 2);
}

void restart_parts_reset() {
    restart_part_count = 0;
}

} // namespace tervane
