/*
 * Keeps the user ids in one vector that each set replaces whole; lookups shift the 1-based index
 * down by one.
 */
#include "model/node_ids.hpp"

#include <utility>

namespace tervane {
namespace {
std::vector<std::int32_t> node_user_ids;
} // namespace

void node_i2u_map_set(std::vector<std::int32_t> user_ids) {
    node_user_ids = std::move(user_ids);
}

std::int32_t node_i2u(std::int32_t index) {
    if (index < 1 || static_cast<std::size_t>(index) > node_user_ids.size()) return 0;
    return node_user_ids[static_cast<std::size_t>(index) - 1];
}

} // namespace tervane
