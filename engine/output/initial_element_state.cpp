/*
 * Puts supplied integration point states into the arrays of the solid families at the start of a
 * run. initial_element_state_apply decodes each command into an IntegrationPointState and finds
 * the element by its user id; element_point_state_set then stores the state, and can also be
 * called directly with a state from elsewhere. The storing routine does no range checks of its
 * own, so its caller must have validated type and point.
 */
#include "output/initial_element_state.hpp"

#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/polar_split.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"

#include <algorithm>

namespace tervane {

namespace {

constexpr std::int32_t kInitialState = 60;
constexpr std::int32_t kStateInts = 5;
// One volume, 9 values of F, 6 stresses, 6 strains, 23 history values and one energy make the 46
// reals, read below at words 1, 2, 11, 17, 23 and 46.
constexpr std::int32_t kStateReals = 46;
constexpr std::int32_t kStateHistory = 23;
constexpr std::int32_t kWrongElementType = 98;
constexpr std::int32_t kInvalidNumber = 202;
constexpr std::int32_t kEntityElement = 2;

} // namespace

std::int32_t point_history_count(std::int32_t material_type) {
    const auto& column = material_type_table.history_count;
    return material_type >= 0 && material_type < static_cast<std::int32_t>(column.size())
               ? column[static_cast<std::size_t>(material_type)]
               : 0;
}

std::int32_t solid_state_points(std::int32_t type) {
    return is_solid_type(type) ? solid_descriptor(type).points : 0;
}

void element_point_state_set(std::int32_t k, std::int32_t type, std::int32_t p,
                             std::int32_t written_type, const IntegrationPointState& s) {
    const SolidFamilyArrays& a = solid_family(type);
    const std::int64_t points = solid_descriptor(type).points;
    // With 8 points per element, point 2 of element 3 is q = 8 * 2 + 1 = 17. The per-point arrays
    // below are all addressed through q, except the history.
    const std::int64_t q = points * (k - 1) + (p - 1); // point of the family, from 0
    const std::int32_t part = at(a.pid, k);
    const std::int32_t material_type = part_mat_type(part);
    const std::int32_t h = point_history_count(material_type);
    const bool deforms = material_type != kRigidMaterial && material_type != kPowderBurnMaterial;

    at(a.inifmat_flg, k) = 1;
    ptr(a.inivol)[q] = s.volume;
    std::copy(s.f, s.f + 9, ptr(a.ini_fmat) + 9 * q);
    // The current F starts equal to the initial one, so the element begins in its deformed state.
    std::copy(s.f, s.f + 9, ptr(a.fmat) + 9 * q);
    if (deforms) std::copy(s.stress, s.stress + 6, ptr(a.stress) + 6 * q);
    std::copy(s.strain, s.strain + 6, ptr(a.strain) + 6 * q);
    if (deforms) {
        // The inverse stretch is kept beside U so that the two never disagree.
        double r[9], u[6], u_inv[6];
        defgrad_polar_decompose(s.f, r, u, u_inv);
        std::copy(u, u + 6, ptr(a.umat) + 6 * q);
        std::copy(r, r + 9, ptr(a.rmat) + 9 * q);
        // The inverse stretch is stored only if its array reaches this point.
        if (room(a.uinv) >= 6 * (q + 1)) std::copy(u_inv, u_inv + 6, ptr(a.uinv) + 6 * q);
    }
    // History positions have a meaning only within one material type, so values written for
    // another type are not copied. The shorter of the two lengths limits the copy. lochis is the
    // 1-based start of the element's history: with 101, h = 6 and p = 3, the values go to offset
    // 100 + 12 = 112.
    if (material_type == written_type && h > 0) {
        const std::int32_t c = std::min(h, s.history_count);
        if (c > 0)
            std::copy(s.history, s.history + c,
                      ptr(a.history) + (at(a.lochis, k) - 1) + std::int64_t{h} * (p - 1));
    }
    float& eint = ptr(a.eint)[q];
    // A point that already holds energy keeps it, and the part's internal work is then not raised
    // a second time.
    if (eint == 0.0f) {
        eint = static_cast<float>(s.energy);
        part_real(part, PartReal::internal_work) += s.energy;
    }
}

void initial_element_state_apply() {
    const std::int32_t n = cmd::count(kInitialState);
    for (std::int32_t m = 1; m <= n; ++m) {
        const std::int64_t i0 = std::int64_t{m - 1} * kStateInts;
        const std::int64_t r0 = std::int64_t{m - 1} * kStateReals;
        const std::int32_t id = cmd::int_word(kInitialState, i0 + 1);
        const std::int32_t type = cmd::int_word(kInitialState, i0 + 2);
        const std::int32_t p = cmd::int_word(kInitialState, i0 + 3);
        const std::int32_t written_type = cmd::int_word(kInitialState, i0 + 4);
        const std::int32_t transform = cmd::int_word(kInitialState, i0 + 5);
        auto real = [&](std::int64_t j) { return cmd::real_word(kInitialState, r0 + j); };

        const std::int64_t slot = element_u2i_map.slot(id);
        const std::int32_t k = slot != 0 ? element_u2i_map.word(slot, 1) : 0;
        // An element id that is not in the model is passed over silently.
        if (k == 0) continue;
        // Checked before anything is stored, because type selects the family whose arrays are
        // written with k.
        if (type != element_u2i_map.word(slot, 2))
            msg_error_entity(kInitialState, m, 1, 2, kWrongElementType, 1, id, 0, kEntityElement);
        if (!is_solid_type(type)) continue;
        if (p < 1 || p > solid_state_points(type))
            msg_error(kInitialState, m, 1, 3, kInvalidNumber, 1);

        IntegrationPointState s;
        s.volume = real(1);
        // Word 3, which is F12 (row 0, col 1), goes to f[3].
        for (int row = 0; row < 3; ++row) // given row by row, held column by column
            for (int col = 0; col < 3; ++col)
                s.f[3 * col + row] = real(2 + 3 * row + col);
        include_matrix_rotate(s.f, transform);
        for (int c = 0; c < 6; ++c) {
            s.stress[c] = real(11 + c);
            s.strain[c] = real(17 + c);
        }
        double history[kStateHistory];
        for (int j = 0; j < kStateHistory; ++j)
            history[j] = real(23 + j);
        // Points at the local array, which lives until the state has been copied into the family
        // arrays below.
        s.history = history;
        s.history_count = kStateHistory;
        s.energy = real(46);
        element_point_state_set(k, type, p, written_type, s);
    }
}

} // namespace tervane
