/*
 * Gives access to the node command records by record number and finds a record from its user id.
 * The map is a snapshot: it must be rebuilt to see records added or renumbered later, while
 * changed coordinates do not affect it.
 */
#include "mesh/node_records.hpp"

#include "model/command_words.hpp"

#include <algorithm>

namespace tervane {

std::int32_t node_record_id(std::int32_t record) {
    return cmd::int_word(kNodeKeyword, record);
}

double& node_record_real(std::int32_t record, std::int32_t w) {
    return at(sub(ip_rkey, kNodeKeyword), std::int64_t{record - 1} * kNodeRecordReals + w);
}

void NodeRecordMap::build() {
    const std::int32_t n = cmd::count(kNodeKeyword);
    largest_ = 0;
    for (std::int32_t r = 1; r <= n; ++r)
        largest_ = std::max(largest_, node_record_id(r));
    direct_.clear();
    sorted_.clear();
    // With 1,000 records the direct table is used up to id 73,536; a larger id selects the sorted
    // list.
    if (std::int64_t{largest_} <= 8 * std::int64_t{n} + 65536) {
        direct_.assign(static_cast<std::size_t>(largest_) + 1, 0);
        // Runs backwards so that the first record of a repeated id is written last and stays.
        for (std::int32_t r = n; r >= 1; --r)
            if (const std::int32_t id = node_record_id(r); id >= 1)
                direct_[static_cast<std::size_t>(id)] = r;
        return;
    }
    sorted_.reserve(static_cast<std::size_t>(n));
    for (std::int32_t r = 1; r <= n; ++r)
        if (const std::int32_t id = node_record_id(r); id >= 1) sorted_.emplace_back(id, r);
    // Stability keeps equal ids in record order, so the lower bound finds the first record.
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::int32_t NodeRecordMap::record(std::int32_t id) const {
    if (id < 1 || id > largest_) return 0;
    if (sorted_.empty()) return direct_.empty() ? 0 : direct_[static_cast<std::size_t>(id)];
    const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), id,
                                     [](const auto& e, std::int32_t v) { return e.first < v; });
    return it != sorted_.end() && it->first == id ? it->second : 0;
}

} // namespace tervane
