/*
 * Restores stored penetrations and contact vectors into the contact point arrays. User node ids
 * are first turned into internal nodes, and the records are grouped by their first slave node and
 * by their first master node. One pass over the contact triangles then finds each record's two
 * triangles through these groups, without comparing every record with every triangle. A last pass
 * checks the slot and writes master, penetration and vector at the slave triangle's point.
 */
#include "contact/initial_contact.hpp"

#include "contact/contact.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "model/command_words.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kInitialContact = 116;
// A record's integers are the slot, three slave nodes and three master nodes; its reals are the
// penetration and the three vector components.
constexpr std::int32_t kRecordInts = 7;
constexpr std::int32_t kRecordReals = 4;
constexpr std::int32_t kInvalidNodeId = 16;
constexpr std::int32_t kInvalidNumber = 202;

// Smallest node and node sum: the key under which a triangle's three nodes are compared.
struct TriangleKey {
    std::int32_t low;
    // Summed in 64 bits, as three large node numbers can exceed 32 bits.
    std::int64_t sum;
    bool operator==(const TriangleKey&) const = default;
};

// The order of the nodes does not matter: 7, 3, 9 and 7, 9, 3 both give low 3 and sum 19.
TriangleKey key_of(const std::int32_t* n) {
    return {std::min({n[0], n[1], n[2]}), std::int64_t{n[0]} + n[1] + n[2]};
}

// Records grouped by a node (their first slave or first master node): the records of node i
// at list[start[i] .. start[i + 1]).
struct Buckets {
    std::vector<std::int32_t> start, list;

    // Counting sort over nodes 0 to n, which needs n + 2 starts. With n = 2 and first nodes 2, 1,
    // 2 the starts become 0, 0, 1, 3, so node 2 owns list[1] and list[2], holding records 0 and 2.
    Buckets(const std::vector<std::array<std::int32_t, 6>>& nodes, int first, std::int32_t n) {
        start.assign(static_cast<std::size_t>(n) + 2, 0);
        for (const auto& r : nodes)
            ++start[static_cast<std::size_t>(r[static_cast<std::size_t>(first)]) + 1];
        for (std::size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        list.resize(nodes.size());
        // The filling positions advance in a copy, so that start keeps the row bounds.
        std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t r = 0; r < nodes.size(); ++r)
            list[static_cast<std::size_t>(
                fill[static_cast<std::size_t>(nodes[r][static_cast<std::size_t>(first)])]++)] =
                static_cast<std::int32_t>(r);
    }
};

} // namespace

void initial_contact_input() {
    const std::int32_t records = cmd::count(kInitialContact);
    if (records <= 0) return;
    const std::int32_t n = node_total;
    const bool split = split_group_count != 0 && room(ip_split_n2m) >= n;

    // Internal nodes of each record: slave 1-3, then master 1-3.
    std::vector<std::array<std::int32_t, 6>> nodes(static_cast<std::size_t>(records));
    for (std::int32_t r = 1; r <= records; ++r) {
        auto& rec = nodes[static_cast<std::size_t>(r - 1)];
        // Slave and master nodes are checked in turn, which decides the unknown id that is
        // reported first.
        for (int k : {0, 3, 1, 4, 2, 5}) {
            const std::int32_t id =
                cmd::int_word(kInitialContact, std::int64_t{r - 1} * kRecordInts + 2 + k);
            rec[static_cast<std::size_t>(k)] = node_u2i(id, 0);
            if (rec[static_cast<std::size_t>(k)] == 0)
                msg_error(kInitialContact, r, 1, 2 + k, kInvalidNodeId, 1);
        }
    }
    const Buckets slave(nodes, 0, n), master(nodes, 3, n);

    std::vector<std::int32_t> slave_of(static_cast<std::size_t>(records), 0);
    std::vector<std::int32_t> master_of(static_cast<std::size_t>(records), 0);
    const std::int32_t triangles = contact_triangle_count;
    const std::int32_t* conn = ptr(ip_csup_conn);
    for (std::int32_t t = 1; t <= triangles; ++t) {
        std::int32_t c[3];
        for (int k = 0; k < 3; ++k) {
            c[k] = conn[3 * std::int64_t{t - 1} + k];
            if (split && c[k] >= 1 && c[k] <= n && at(ip_split_n2m, c[k]) != 0)
                c[k] = at(ip_split_n2m, c[k]);
        }
        // The first corner indexes the bucket starts, so a number outside 1 to n must not get
        // through.
        if (c[0] < 1 || c[0] > n) continue;
        const TriangleKey key = key_of(c);
        const auto a = static_cast<std::size_t>(c[0]);
        for (std::int32_t j = slave.start[a]; j < slave.start[a + 1]; ++j) {
            const std::int32_t r = slave.list[static_cast<std::size_t>(j)];
            // If several triangles match, the last one is kept.
            if (key_of(nodes[static_cast<std::size_t>(r)].data()) == key)
                slave_of[static_cast<std::size_t>(r)] = t;
        }
        for (std::int32_t j = master.start[a]; j < master.start[a + 1]; ++j) {
            const std::int32_t r = master.list[static_cast<std::size_t>(j)];
            if (key_of(nodes[static_cast<std::size_t>(r)].data() + 3) == key)
                master_of[static_cast<std::size_t>(r)] = t;
        }
    }

    // The pointer counts from 0 while triangles count from 1, so triangle ts starts at first[ts -
    // 1] and ends before first[ts].
    const std::int32_t* first = ptr(ip_csup_ptr_pene);
    for (std::int32_t r = 1; r <= records; ++r) {
        const std::int32_t ts = slave_of[static_cast<std::size_t>(r - 1)];
        const std::int32_t tm = master_of[static_cast<std::size_t>(r - 1)];
        if (ts == 0 || tm == 0) continue;
        const std::int32_t h =
            cmd::int_word(kInitialContact, std::int64_t{r - 1} * kRecordInts + 1);
        // A slot beyond the triangle's own would land among the next triangle's.
        if (h < 1 || h > first[ts] - first[ts - 1])
            msg_error(kInitialContact, r, 1, 1, kInvalidNumber, 1);
        // With a row starting at 11 and the next at 14, slots 1 to 3 are valid and slot 2 is point
        // 12. Two records for the same slot leave the values of the later one.
        const std::int64_t w = std::int64_t{first[ts - 1]} + h - 1;
        const std::int64_t r0 = std::int64_t{r - 1} * kRecordReals;
        at(ip_csup_master, w) = tm;
        at(ip_csup_pene, w) = static_cast<float>(cmd::real_word(kInitialContact, r0 + 1));
        for (int k = 0; k < 3; ++k)
            at(ip_csup_fvec, 3 * (w - 1) + k + 1) =
                static_cast<float>(cmd::real_word(kInitialContact, r0 + 2 + k));
    }
}

} // namespace tervane
