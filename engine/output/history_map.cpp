#include "output/history_map.hpp"

#include "materials/material_registry.hpp"

#include <array>

namespace trv_output {

namespace {

constexpr int kMaxChannel = 102;
constexpr int kMaxType = 73;

// Channel -> index per material type, from the channels of the material descriptors; a type
// that lists none shows history variable 1 as channel 1. Row 0 stands for every type without
// a descriptor.
using Table = std::array<std::array<std::int8_t, kMaxChannel + 1>, kMaxType + 1>;

Table buildTable() {
    Table t{};
    for (auto& row : t) {
        for (auto& v : row)
            v = -1;
        row[1] = 0;
    }
    for (std::int32_t type = 1; type <= kMaxType; ++type) {
        const tervane::MaterialDescriptor* d = tervane::material_descriptor(type);
        if (d == nullptr || d->channels.empty()) continue;
        auto& row = t[static_cast<std::size_t>(type)];
        row[1] = -1;
        for (const tervane::HistoryChannel& c : d->channels)
            row[static_cast<std::size_t>(c.channel)] = static_cast<std::int8_t>(c.position - 1);
    }
    return t;
}

const Table& table() {
    static const Table t = buildTable();
    return t;
}

} // namespace

std::int32_t historyVariableIndex(std::int32_t channel, std::int32_t materialType) {
    if (channel < 0 || channel > kMaxChannel) return -1;
    const std::int32_t type = (materialType >= 1 && materialType <= kMaxType) ? materialType : 0;
    return table()[static_cast<std::size_t>(type)][static_cast<std::size_t>(channel)];
}

} // namespace trv_output
