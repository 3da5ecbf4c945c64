/*
 * Turns records of user node ids into face numbers and sets their flags, working only within the
 * entries that both the face count and the flag array cover.
 */
#include "build/refine_faces.hpp"

#include "core/named_arrays.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"

#include <algorithm>

namespace tervane {

void refine_faces_mark(std::initializer_list<std::span<const std::int32_t>> lists) {
    const std::int64_t faces = std::min<std::int64_t>(face_total, room(ip_face_refine));
    std::fill_n(ptr(ip_face_refine), faces, 0);
    for (std::span<const std::int32_t> list : lists)
        for (std::size_t r = 0; r + 3 < list.size(); r += 4) {
            std::int32_t corners[4];
            bool known = true;
            for (std::size_t k = 0; k < 4; ++k) {
                const std::int32_t id = list[r + k];
                // A fourth id of 0 stays corner 0 and keeps the record, as in 7, 8, 9, 0; a zero
                // corner from any other id drops it.
                corners[k] = id == 0 && k == 3 ? 0 : node_u2i(id, 0);
                known = known && (corners[k] != 0 || (k == 3 && id == 0));
            }
            if (!known) continue;
            const std::int32_t f = face_find_by_nodes(corners, 0);
            if (f >= 1 && f <= faces) at(ip_face_refine, f) = 1;
        }
}

} // namespace tervane
