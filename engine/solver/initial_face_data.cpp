// *INITIAL_FACE_DATA: the records' values onto their faces.
#include "solver/initial_face_data.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "model/command_words.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"

namespace tervane {
namespace {

// Resolves each record's four node ids to a face and writes the record's four reals, as floats, to
// both the initial and the current face values; when two records name the same face, the later one
// wins.
constexpr std::int32_t kKeyword = 222;
constexpr std::int32_t kInvalidNode = 16;
constexpr int kValues = 4;

} // namespace

void initial_face_data_setup() {
    const std::int32_t records = cmd::count(kKeyword);
    const std::int64_t faces = face_total;
    if (records <= 0 || faces <= 0) return;
    // The highest index written below is 3 * faces + faces, so both arrays need four entries per
    // face before any record is handled.
    if (room(ip_face_ini_val) < kValues * faces || room(ip_face_val) < kValues * faces) return;
    for (std::int32_t r = 1; r <= records; ++r) {
        std::int32_t tuple[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j) {
            // Words count from 1 across records: record 2 reads words 5 to 8, for the ids here and
            // the reals below.
            const std::int32_t id = cmd::int_word(kKeyword, 4 * std::int64_t{r - 1} + j + 1);
            if (id == 0) continue;
            tuple[j] = node_u2i(id, 0);
            // An unresolved id is reported but does not end the loop, so the record's other ids
            // are still checked.
            if (tuple[j] == 0) msg_error_entity(kKeyword, r, 1, j + 1, kInvalidNode, 1, id, 0, 1);
        }
        // An internal or unknown face has no values to take.
        const std::int32_t f = face_find_by_nodes(tuple, 0);
        if (f == 0 || room(ip_face_ext) < f || at(ip_face_ext, f) == 0) continue;
        for (int k = 0; k < kValues; ++k) {
            const float v =
                static_cast<float>(cmd::real_word(kKeyword, 4 * std::int64_t{r - 1} + k + 1));
            // Values are grouped by component, not by face: with 10 faces, component k = 2 of face
            // 3 lands at index 23.
            at(ip_face_ini_val, k * faces + f) = v;
            at(ip_face_val, k * faces + f) = v;
        }
    }
}

} // namespace tervane
