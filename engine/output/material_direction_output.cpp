/*
 * Collects, per material, unit direction vectors of solid elements for a result state. The
 * counting pass and the filling pass each build the same element list afresh, so the caller counts
 * first, sizes the tables from the counts and then fills them. Materials, parameters and failure
 * flags must not change between the two passes, or the tables no longer fit. An element's vector
 * is the normalized sum of its point directions, which come from the point history and are turned
 * by the deformation gradient.
 */
#include "output/material_direction_output.hpp"

#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kAngleWord = 15;
constexpr std::int32_t kBisectorType = 33;
constexpr std::int32_t kAngleType = 26;
// Points whose directions are summed per element, by family (the quadratic and cubic families
// use their first points only).
constexpr std::int32_t kSummedPoints[10] = {0, 1, 8, 4, 8, 4, 8, 6, 6, 6};

// Parameters lie in blocks of kMatParmWords per material, so word 15 of material 3 is entry 2 *
// kMatParmWords + 15.
double parm(std::int32_t m, std::int32_t word) {
    return at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + word);
}

// The user id is kept beside the internal index and family, because the tables list user ids while
// the point data is read by (e, t).
struct Counted {
    std::int32_t id, e, t;
};

// The counted elements of each material (index m at [m - 1]) by ascending user id; empty lists
// for materials without directions.
std::vector<std::vector<Counted>> counted_elements() {
    std::vector<std::vector<Counted>> lists(static_cast<std::size_t>(std::max(material_total, 0)));
    std::vector<std::int32_t> per(lists.size());
    // The counts are looked up once per material, so the element loop below tests an array instead
    // of reading parameters again.
    for (std::int32_t m = 1; m <= material_total; ++m)
        per[static_cast<std::size_t>(m - 1)] = material_directions_per_element(m);
    // Every result state asks; most models have no material with directions.
    if (std::all_of(per.begin(), per.end(), [](std::int32_t n) { return n == 0; })) return lists;
    // Going through the user ids upward gives the ascending order without a sort. An id that names
    // no element comes back with e = 0 and is passed over.
    for (std::int32_t id = 1; id <= element_id_max; ++id) {
        std::int32_t e = 0, t = 0;
        element_u2i(id, e, t);
        if (e == 0 || !is_solid_type(t) || element_fail(e, t) == 1) continue;
        const std::int32_t m = element_mat(e, t);
        // The range test comes first because m - 1 indexes both per and lists.
        if (m < 1 || m > material_total || per[static_cast<std::size_t>(m - 1)] == 0) continue;
        lists[static_cast<std::size_t>(m - 1)].push_back({id, e, t});
    }
    return lists;
}

} // namespace

std::int32_t material_directions_per_element(std::int32_t m) {
    const std::int32_t type = at(ip_mat_type, m);
    switch (type) {
    case 3:
    case 6:
    case 9:
    case 33:
    case 44: {
        // A type whose history has no frame takes no part.
        if (material_type_entry(material_type_table.material_direction, type) == 0) return 0;
        if (type != 44) return 3;
        std::int32_t n = 0;
        // Values 1, 0.5, 0 and 0 in parameters 19 to 22 give two directions; a zero or negative
        // value adds none.
        for (std::int32_t w = 19; w <= 22; ++w)
            n += parm(m, w) > 0.0 ? 1 : 0;
        return n;
    }
    case kAngleType:
        // The parameter is rounded and cut off at zero: 2.6 gives 3 directions, -1 gives none.
        return static_cast<std::int32_t>(std::max(0L, std::lround(parm(m, kAngleWord))));
    default:
        return 0;
    }
}

void material_direction_at_point(std::int32_t e, std::int32_t t, std::int32_t q, std::int32_t m,
                                 std::int32_t j, double* out) {
    const std::int32_t type = at(ip_mat_type, m);
    double v[3];
    if (type == kAngleType) {
        double h[6];
        ip_history_copy(e, t, q, 2, 7, h);
        const double a = parm(m, kAngleWord) + j;
        for (int i = 0; i < 3; ++i)
            v[i] = std::cos(a) * h[i] + std::sin(a) * h[3 + i];
    } else {
        const std::int32_t h0 = material_type_entry(material_type_table.material_direction, type);
        // The vectors lie back to back, three words each: when the first starts at word 5,
        // direction 2 is words 8 to 10.
        ip_history_copy(e, t, q, h0 + 3 * j - 3, h0 + 3 * j - 1, v);
    }
    double f[9];
    if (time_data[kCurrentTime] != time_start)
        ip_fmat(e, t, q, f);
    else
        ip_ini_fmat(e, t, q, f);
    // The gradient is stored by columns, so f[0..2] belongs to v[0]. The product still carries the
    // stretch; normalizing it gives each point the same weight in the element sum.
    for (int i = 0; i < 3; ++i)
        out[i] = f[i] * v[0] + f[i + 3] * v[1] + f[i + 6] * v[2];
    double length = 0.0;
    vec_normalize(out, length);
}

void material_directions_count(std::int32_t& elements, std::int32_t& vectors,
                               std::int32_t& materials) {
    elements = vectors = materials = 0;
    const auto lists = counted_elements();
    // Materials without a counted element are skipped here exactly as in the fill, which keeps the
    // three totals in step with the tables.
    for (std::int32_t m = 1; m <= material_total; ++m) {
        const auto& list = lists[static_cast<std::size_t>(m - 1)];
        if (list.empty()) continue;
        ++materials;
        elements += static_cast<std::int32_t>(list.size());
        vectors += static_cast<std::int32_t>(list.size()) * material_directions_per_element(m);
    }
}

void material_directions_fill(MaterialDirectionTables& d) {
    const auto lists = counted_elements();
    // Starts are one-based and have a closing entry after the last material. Two materials with 4
    // and 2 elements and three directions each give element starts 1, 5, 7 and vector starts 1,
    // 13, 19.
    d.element_starts[0] = d.vector_starts[0] = 1;
    std::int32_t nm = 0, elements = 0, vectors = 0;
    for (std::int32_t m = 1; m <= material_total; ++m) {
        const auto& list = lists[static_cast<std::size_t>(m - 1)];
        if (list.empty()) continue;
        const std::int32_t per = material_directions_per_element(m);
        d.material_ids[static_cast<std::size_t>(nm)] = mat_i2u(m);
        d.direction_counts[static_cast<std::size_t>(nm)] = per;
        ++nm;
        for (const Counted& c : list) {
            d.element_ids[static_cast<std::size_t>(elements++)] = c.id;
            // Remembers where this element's vectors begin, since vectors has moved past them when
            // the bisector step needs them.
            double* first = d.vectors.data() + 3 * static_cast<std::ptrdiff_t>(vectors);
            for (std::int32_t j = 1; j <= per; ++j) {
                double sum[3] = {};
                for (std::int32_t q = 1; q <= kSummedPoints[c.t]; ++q) {
                    double x[3];
                    material_direction_at_point(c.e, c.t, q, m, j, x);
                    for (int i = 0; i < 3; ++i)
                        sum[i] += x[i];
                }
                double length = 0.0;
                vec_normalize(sum, length);
                std::copy(sum, sum + 3,
                          d.vectors.data() + 3 * static_cast<std::ptrdiff_t>(vectors));
                ++vectors;
            }
            if (at(ip_mat_type, m) == kBisectorType) {
                // (d1, d2, d3) become (d1, unit(d1 + d2), d2).
                double* d2 = first + 3;
                double mid[3] = {first[0] + d2[0], first[1] + d2[1], first[2] + d2[2]};
                double length = 0.0;
                vec_normalize(mid, length);
                std::copy(d2, d2 + 3, first + 6);
                std::copy(mid, mid + 3, d2);
            }
        }
        d.element_starts[static_cast<std::size_t>(nm)] = elements + 1;
        d.vector_starts[static_cast<std::size_t>(nm)] = vectors + 1;
    }
    d.material_count = nm;
}

} // namespace tervane
