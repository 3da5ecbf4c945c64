/*
 * Pairs each coarse face with the fine faces that lie on it and writes their corners and owners as
 * integer records. The node lists in merge_interface pick the faces: its masters mark coarse
 * nodes, its slaves fine ones. Both passes run the same search, so the size from pass 1 fits pass
 * 2 as long as the faces and lists do not change in between.
 */
#include "mesh/refine_interfaces.hpp"

#include "connectors/merges.hpp"
#include "core/named_arrays.hpp"
#include "core/node_ids.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <cmath>
#include <vector>

namespace tervane {

namespace {

// The corners of face f, through the split groups' starting nodes when node splitting is on.
void corners_of(std::int32_t f, bool split, std::int32_t* c) {
    // A face takes six integers, corners first: corner 1 of face 3 is entry 13. A corner of 0 must
    // not index ip_split_n2m and stays 0.
    for (int j = 0; j < 4; ++j) {
        const std::int32_t n = at(ip_face_1, 6 * std::int64_t{f - 1} + j + 1);
        c[j] = split && n > 0 ? at(ip_split_n2m, n) : n;
    }
}

// ip_face_2 leads to a pair in ip_face_3, element then type: a value of 5 reads words 9 and 10.
std::int32_t owner_user_id(std::int32_t f) {
    const std::int64_t e = at(ip_face_2, f);
    const std::int32_t element = at(ip_face_3, 2 * e - 1);
    const std::int32_t type = at(ip_face_3, 2 * e);
    return element_i2u_(element, type);
}

} // namespace

void refine_interface_setup(std::int32_t pass, std::int32_t& size) {
    refine_interface_count = 0;
    size = 1;
    const auto n = static_cast<std::size_t>(node_total);
    std::vector<std::uint8_t> coarse(n + 1, 0), fine(n + 1, 0);
    for (std::int32_t k : merge_interface.masters)
        if (k >= 1 && k <= node_total) coarse[static_cast<std::size_t>(k)] = 1;
    for (std::int32_t k : merge_interface.slaves)
        if (k >= 1 && k <= node_total) fine[static_cast<std::size_t>(k)] = 1;
    const bool split = split_group_count > 0 && room(ip_split_n2m) >= node_total;

    std::vector<std::int32_t> slaves;
    for (std::int32_t u = 1; u <= face_total; ++u) {
        std::int32_t c[4];
        corners_of(u, split, c);
        bool candidate = true;
        for (int j = 0; j < 4 && candidate; ++j)
            candidate = c[j] == 0 || coarse[static_cast<std::size_t>(c[j])] != 0;
        if (!candidate) continue;
        // The allowed distance grows with the face: an area of 4 allows 2.0e-4.
        const double limit = 1.0e-4 * std::sqrt(at(ip_face_area, u));
        slaves.clear();
        for (std::int32_t i = 1; i <= face_total; ++i) {
            std::int32_t d[4];
            corners_of(i, split, d);
            bool touches = false;
            for (int j = 0; j < 4 && !touches; ++j)
                touches = d[j] != 0 && fine[static_cast<std::size_t>(d[j])] != 0;
            if (!touches) continue;
            double centre[3], xi[3] = {0.0, 0.0, 0.0}, distance = 0.0, outside = 0.0;
            for (int a = 0; a < 3; ++a)
                centre[a] = at(ip_face_center, 3 * std::int64_t{i - 1} + a + 1);
            face_project_point(centre, u, xi, distance, outside, 0);
            if (outside == 0.0 && std::abs(distance) < limit) slaves.push_back(i);
        }
        if (slaves.empty()) continue;
        ++refine_interface_count;
        const auto j = static_cast<std::int32_t>(slaves.size());
        if (pass == 2) {
            std::int64_t p = size;
            const auto put = [&](std::int32_t v) { at(ip_refine_interface, p++) = v; };
            put(j);
            for (int k = 0; k < 4; ++k)
                put(c[k] != 0 ? node_i2u(c[k]) : 0);
            for (std::int32_t i : slaves) {
                std::int32_t d[4];
                corners_of(i, split, d);
                for (int k = 0; k < 4; ++k)
                    put(d[k] != 0 ? node_i2u(d[k]) : 0);
            }
            put(owner_user_id(u));
            for (std::int32_t i : slaves)
                put(owner_user_id(i));
        }
        // One count, 4 master corners, 4 j slave corners and 1 + j owners: j = 4 takes 26
        // integers. size starts at 1, so it is also the next write position.
        size += 5 * j + 6;
    }
}

} // namespace tervane
