#pragma once
// The NODE command records as the set-up mesh edits see them, before any node table exists:
// one integer (the node id) and five reals (x, y, z, constraint code, include index) per
// record. Main thread only.

#include "core/named_arrays.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kNodeKeyword = 1;
inline constexpr std::int32_t kNodeRecordReals = 5;

std::int32_t node_record_id(std::int32_t record);
// Real w (1..5) of a record.
double& node_record_real(std::int32_t record, std::int32_t w);

// Room in keyword k's sub-array of ip_ikey or ip_rkey for n more values behind its used end.
template <Pool P> void command_records_room(NamedArray<P> a, std::int32_t k, std::int64_t n) {
    const NamedArray<P> s = sub(a, k);
    const std::int64_t need = used_length(s) + n - room(s);
    if (need > 0) db_resize(a, k, need);
}

// Node user id -> record (from 1) over the records as they stand when built. Dense ids take a
// direct table, sparse ones a sorted list, so that room follows the node count, not the ids.
// An id given twice maps to its first record (the node tables stop on it later).
class NodeRecordMap {
  public:
    void build();
    // 0 for an id that no record has.
    std::int32_t record(std::int32_t id) const;
    std::int32_t largest_id() const { return largest_; }

  private:
    std::int32_t largest_ = 0;
    std::vector<std::int32_t> direct_;
    std::vector<std::pair<std::int32_t, std::int32_t>> sorted_;
};

} // namespace tervane
