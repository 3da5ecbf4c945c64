#include "components/material_directions.hpp"

#include "components/nodal_mapping.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/vector_tensor.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"

#include <string_view>

namespace tervane {

namespace {

constexpr std::int32_t kNodeDirections = 96;
constexpr std::int32_t kMsgInvalidNode = 16;

} // namespace

void direction_point_store(std::int32_t e, std::int32_t t, std::int32_t q, const double* frame) {
    const std::int32_t d =
        material_type_entry(material_type_table.material_direction, element_mat_type(e, t));
    if (d == 0) return;
    for (std::int32_t i = 0; i < 9; ++i)
        ip_history_set(e, t, q, d + i, frame[i]);
}

void material_direction_nodes_input() {
    const std::int32_t lines = cmd::count(kNodeDirections);
    constexpr std::string_view kTitle = "[ INITIAL MATERIAL DIRECTION ]";
    echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
    echo_blank();
    echo_string(echo_label("  Direction type"), "node values", 30, 11);
    echo_title(echo_label("  Number of nodes"), lines, 30, 1);
    echo_blank();

    NodalFieldBuffer b(node_total);
    for (std::int32_t k = 1; k <= lines; ++k) {
        const std::int32_t n = node_u2i(cmd::int_word(kNodeDirections, k), 0);
        if (n == 0) {
            msg_error_plain(kNodeDirections, k, 1, 1, kMsgInvalidNode);
            continue;
        }
        double v[6];
        for (std::int64_t j = 0; j < 6; ++j)
            v[j] = cmd::real_word(kNodeDirections, 6 * std::int64_t{k - 1} + j + 1);
        b.set(n, v, 1);
    }
    nodal_mapping_walk(b, [](std::int32_t e, std::int32_t t, std::int32_t q, const double* v) {
        double frame[9] = {v[0], v[1], v[2], v[3], v[4], v[5]};
        vec_cross(frame, frame + 3, frame + 6);
        direction_point_store(e, t, q, frame);
    });
}

} // namespace tervane
